// The registry of the simulated machines: connections and their refusals, rights kept per handle, the
// two-call size protocol, key creation, enumeration and deletion written back to the hive file, hives
// loaded from a machine's drive, and the registry object built on it.
#include "platform/win/registry.h"
#include "platform/win/registryobject.h"
#include "tests/common/filesizelimit.h"
#include "tests/platform/win/registrynetwork.h"

#include <QFile>
#include <cstring>
#include <vector>

using regnet::RegistryNetworkTest;

namespace {

// Reads a REG_SZ value as text through the two-call protocol.
QString QueryText(HKEY key, const QString& name) {
    // First call: a null buffer asks only for the type and the size in bytes; any failure here,
    // such as a missing value, yields the "<missing>" marker that tests compare against.
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return QStringLiteral("<missing>");
    // Two zero bytes beyond the reported size guarantee a UTF-16 terminator even if the stored
    // data lacks one; "Example" reports 16 bytes and gets an 18-byte buffer.
    std::vector<BYTE> data(size + 2, 0);
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    // The conversion stops at the first zero character, so the stored terminator is not part of
    // the text.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.data()));
}

// Each test starts from the shared simulated network and must close every key and connection it
// opens; TearDown fails the test when the open handle count differs from what it was after setup.
class Registry : public RegistryNetworkTest {
protected:
    void SetUp() override {
        RegistryNetworkTest::SetUp();
        // Taken after the base setup so that handles the network setup itself holds are not
        // counted as leaks.
        Baseline = RegOpenHandleCount();
    }
    void TearDown() override { EXPECT_EQ(RegOpenHandleCount(), Baseline) << "a registry handle was not closed"; }

    int Baseline = 0;
};

} // namespace

TEST_F(Registry, ConnectionsAnswerAsTheMachineAndItsRemoteRegistryServiceAllow) {
    struct Case {
        const char* Machine;
        LONG Expected;
    } const cases[] = {
        {"\\\\PC1", ERROR_SUCCESS},
        {"pc1", ERROR_SUCCESS},
        {"10.0.0.11", ERROR_SUCCESS},
        {"\\\\STOPPED", ERROR_BAD_NETPATH},  // Remote Registry not running
        {"\\\\NT4BOX", ERROR_SUCCESS},       // NT 4 has no such service and always answers
        {"\\\\OFFPC", ERROR_BAD_NETPATH},    // offline
        {"\\\\NOSUCHPC", ERROR_BAD_NETPATH}, // unknown
        {"\\\\HOMEPC", ERROR_ACCESS_DENIED}, // does not accept CORP\admin
        {"\\\\adminpc", ERROR_SUCCESS},      // this computer, without its service
        {"", ERROR_SUCCESS},
    };
    // Each machine is tried for both HKEY_LOCAL_MACHINE and HKEY_USERS, and a failed connection
    // must leave the key null.
    for (const Case& c : cases) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS}) {
            HKEY key = nullptr;
            EXPECT_EQ(RegConnectRegistry(QString::fromLatin1(c.Machine), root, &key), c.Expected) << c.Machine;
            EXPECT_EQ(key != nullptr, c.Expected == ERROR_SUCCESS) << c.Machine;
            // A success must be the only open connection at that moment; closing it at once lets
            // the next case start again from zero.
            if (key) {
                EXPECT_EQ(RegOpenConnectionCount(), 1);
                EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
            }
        }
    }
    HKEY key = nullptr;
    // HKEY_CURRENT_USER cannot be connected on another machine; the key stays null, and closing a
    // null key is refused as well.
    EXPECT_EQ(RegConnectRegistry(QStringLiteral("\\\\PC1"), HKEY_CURRENT_USER, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, AStartedServiceAndAnInjectedFaultChangeTheAnswer) {
    HKEY key = nullptr;
    {
        // The simulated machine is shared, so its service state is changed only under its mutex.
        QMutexLocker lock(&Machine("STOPPED")->Mutex());
        Machine("STOPPED")->FindService(QStringLiteral("RemoteRegistry"))->State = 4; // running
    }
    EXPECT_EQ(RegConnectRegistry(QStringLiteral("\\\\STOPPED"), HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The injected fault answers only the next call, as the second connect below succeeds.
    Machine("PC1")->SetFault(QStringLiteral("RegConnectRegistry"), simnet::TSimFault{ERROR_ACCESS_DENIED, {}, 1});
    EXPECT_EQ(RegConnectRegistry(QStringLiteral("\\\\PC1"), HKEY_LOCAL_MACHINE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegConnectRegistry(QStringLiteral("\\\\PC1"), HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registry, ValuesFollowTheTwoCallSizeProtocol) {
    HKEY remote = nullptr;
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    HKEY key = nullptr;
    // The 64-bit view flag is accepted alongside the read right.
    ASSERT_EQ(RegOpenKeyEx(remote, QStringLiteral("SOFTWARE\\Vendor"), 0, KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call succeeds and reports only the type and the size the value needs.
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("Name"), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 16u); // "Example" and its NUL in UTF-16
    BYTE small[4];
    size = sizeof(small);
    // A 4-byte buffer is too small: the call fails with ERROR_MORE_DATA and still reports the full
    // 16 bytes.
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("Name"), nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    // The lowercase name still finds "Name", so value names match regardless of case.
    EXPECT_EQ(QueryText(key, QStringLiteral("name")), QStringLiteral("Example"));

    DWORD count = 0;
    size = sizeof(count);
    // A DWORD value reads straight into a variable whose size is given in bytes.
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("Count"), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("Missing"), nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Subkeys come in name order; a name buffer without room for the terminator is too small.
    QString name;
    // Six characters hold "alpha" (5) and its terminator.
    DWORD nameSize = 6;
    EXPECT_EQ(RegEnumKeyEx(key, 0, &name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, QStringLiteral("alpha"));
    // "Beta" has 4 characters, so a size of 4 leaves no room for the terminator; the call asks for
    // 5.
    nameSize = 4;
    EXPECT_EQ(RegEnumKeyEx(key, 1, &name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(nameSize, 5u);
    QStringList names;
    // The size is reset before each call because every call overwrites it with the length of the
    // name it returned.
    for (DWORD i = 0;; ++i) {
        nameSize = 260;
        const LONG rc = RegEnumKeyEx(key, i, &name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        names.append(name);
    }
    // The order ignores case: "alpha" sorts before "Beta" although a lowercase letter has a higher
    // code.
    EXPECT_EQ(names, QStringList({"alpha", "Beta", "Gamma Delta"}));

    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                              &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // The longest subkey name, "Gamma Delta", has 11 characters, counted without the terminator.
    EXPECT_EQ(maxSubKey, 11u);
    EXPECT_EQ(values, 3u);
    // The longest value name is "Count" at 5 characters; "Name" and "Blob" have 4, and "Name"'s 16
    // bytes are the largest data.
    EXPECT_EQ(maxValueName, 5u);
    EXPECT_EQ(maxData, 16u);

    DWORD valueNameSize = 260;
    size = 0;
    // Index 2 holds "Blob", the last of the three values, so values are not enumerated in name
    // order here.
    EXPECT_EQ(RegEnumValue(key, 2, &name, &valueNameSize, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(name, QStringLiteral("Blob"));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 5u);
    // Three values use indexes 0 to 2; index 3 is past the end.
    EXPECT_EQ(RegEnumValue(key, 3, &name, &valueNameSize, nullptr, &type, nullptr, &size), ERROR_NO_MORE_ITEMS);

    RegCloseKey(key);
    RegCloseKey(remote);
}

TEST_F(Registry, EachHandleKeepsItsRightsAndWritesNeedAnAdministrator) {
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    const DWORD value = 1;
    // The caller is an administrator, but this handle was opened with read rights only, so setting
    // a value through it is refused.
    EXPECT_EQ(RegSetValueEx(readOnly, QStringLiteral("x"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_ACCESS_DENIED);
    HKEY created = nullptr;
    // Creating a subkey also needs a write right on the parent handle, which this one lacks.
    EXPECT_EQ(RegCreateKeyEx(readOnly, QStringLiteral("New"), 0, {}, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &created, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);

    // A session as a plain domain user. From Windows 2000 on the remote registry admits only administrators
    // (and backup operators); NT 4 lets any valid account read, but grants no write right.
    const QString clerk = QStringLiteral("CORP\\clerk");
    const QString password = QStringLiteral("clerkpw");
    HKEY remote = nullptr;
    for (const char* name : {"PC1", "NT4BOX"}) {
        simnet::TSimMachine* machine = Machine(name);
        // Each machine gets a session with the clerk's credentials before its registry is
        // connected.
        ASSERT_EQ(Net->AddConnection(*machine, &clerk, &password), ERROR_SUCCESS);
    }
    // PC1 refuses a user who is neither administrator nor backup operator, and leaves the key
    // null.
    EXPECT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &remote), ERROR_ACCESS_DENIED);
    EXPECT_EQ(remote, nullptr);
    for (simnet::TSimGroup& group : Machine("PC1")->LocalGroups) {
        // The group with RID 545 is replaced in place by a Backup Operators group with RID 551
        // that holds the clerk, which is enough for the next connect to succeed.
        if (group.Rid == 545) // a backup operator connects
            group = simnet::TSimGroup{QStringLiteral("PC1"), QStringLiteral("Backup Operators"), {}, 551, {}, {clerk}};
    }
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    RegCloseKey(remote);

    // NT4BOX admits the clerk, but only for reading, as the next calls show.
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("NT4BOX"), HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    const QString version = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(remote, version, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // Asking for write rights fails the whole open, not just the write part.
    EXPECT_EQ(RegOpenKeyEx(remote, version, 0, KEY_READ | KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyEx(remote, QStringLiteral("SOFTWARE\\Probe"), 0, {}, REG_OPTION_NON_VOLATILE, KEY_READ,
                             nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(remote, version), ERROR_ACCESS_DENIED);
    // The most a caller may have: reading.
    ASSERT_EQ(RegOpenKey(remote, version, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, QStringLiteral("x"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    RegCloseKey(remote);
    // The clerk's sessions are cancelled so that later tests connect with the logon's credentials
    // again.
    for (const char* name : {"PC1", "NT4BOX"})
        Net->CancelConnection(*Machine(name));
}

TEST_F(Registry, ThisComputersMachineKeysAreWrittenByItsAdministratorsOnly) {
    const DWORD value = 1;
    const auto setValue = [&](HKEY key) {
        return RegSetValueEx(key, QStringLiteral("x"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    };
    HKEY key = nullptr;
    // The logon is still an administrator of this computer, so it can create and write machine
    // keys.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Karvelo"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(setValue(key), ERROR_SUCCESS);
    RegCloseKey(key);

    // The logon is no longer an administrator of this computer: HKEY_LOCAL_MACHINE only reads.
    for (simnet::TSimGroup& group : Net->LocalMachine()->LocalGroups) {
        // Leaving only "Administrator" in the group with RID 544 removes the logon from it.
        if (group.Rid == 544)
            group.Members = QStringList{QStringLiteral("Administrator")};
    }
    // Creating, opening for writing, setting on the predefined key and deleting are all refused
    // once the logon is not an administrator.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Other"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Karvelo"), 0, KEY_WRITE, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(setValue(HKEY_LOCAL_MACHINE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Karvelo")), ERROR_ACCESS_DENIED);
    // Without named rights the open still succeeds, but it grants only reading, so the write
    // through it fails.
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Karvelo"), &key), ERROR_SUCCESS);
    EXPECT_EQ(setValue(key), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    // The logon's own hive stays writable.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Karvelo"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // HKEY_CURRENT_USER belongs to the logon, so the loss of administrator rights does not reach
    // it.
    EXPECT_EQ(setValue(key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registry, CreatedDeletedAndChangedKeysAreWrittenBackToTheHiveFile) {
    HKEY remote = nullptr;
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Every missing key on the path is created in one call, and the disposition reports a new key.
    ASSERT_EQ(RegCreateKeyEx(remote, QStringLiteral("SOFTWARE\\Karvelo\\Deep\\Key"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const QString text = QStringLiteral("kept");
    // The size counts the terminator in UTF-16: "kept" has 4 characters, so 5 × 2 = 10 bytes.
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("Note"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.utf16()),
                            DWORD(text.size() + 1) * 2),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The same path in another case opens the existing key, so key names match regardless of case.
    ASSERT_EQ(RegCreateKeyEx(remote, QStringLiteral("software\\KARVELO\\deep\\key"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(QueryText(key, QStringLiteral("Note")), text);

    // A key with subkeys is not deleted; an open handle to a deleted key fails afterwards.
    EXPECT_EQ(RegDeleteKey(remote, QStringLiteral("SOFTWARE\\Karvelo")), ERROR_ACCESS_DENIED);
    // The leaf has no subkeys and goes; its parent "Karvelo" still had "Deep" below it, so it was
    // refused.
    EXPECT_EQ(RegDeleteKey(remote, QStringLiteral("SOFTWARE\\Karvelo\\Deep\\Key")), ERROR_SUCCESS);
    // The handle opened before the delete stays valid as a handle but answers every call with
    // ERROR_KEY_DELETED.
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("Note"), nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKey(remote, QStringLiteral("SOFTWARE\\Karvelo\\Deep\\Key")), ERROR_FILE_NOT_FOUND);
    // The stale handle must still be closed, or the fixture's handle count check fails.
    RegCloseKey(key);

    HKEY vendor = nullptr;
    ASSERT_EQ(RegOpenKeyEx(remote, QStringLiteral("SOFTWARE\\Vendor"), 0, KEY_ALL_ACCESS, &vendor), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(vendor, QStringLiteral("Blob")), ERROR_SUCCESS);
    // The second delete finds nothing and reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteValue(vendor, QStringLiteral("Blob")), ERROR_FILE_NOT_FOUND);
    RegCloseKey(vendor);
    RegCloseKey(remote);

    // Opened again from the folder, the machine has what was written.
    QString error;
    // A fresh load from the network's folder reads only what was written to the hive files, so it
    // proves the changes reached disk.
    auto reopened = simnet::TSimNetwork::Load(Dir.path(), &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    simnet::TSimMachine* pc1 = reopened->FindMachine(u"PC1");
    // Keys of a loaded machine are read under its mutex.
    QMutexLocker lock(&pc1->Mutex());
    const simnet::TRegKeyPtr hklm = pc1->LocalMachineKey();
    EXPECT_TRUE(hklm->Find(QStringLiteral("SOFTWARE\\Karvelo\\Deep")));
    EXPECT_FALSE(hklm->Find(QStringLiteral("SOFTWARE\\Karvelo\\Deep\\Key")));
    EXPECT_FALSE(hklm->Find(QStringLiteral("SOFTWARE\\Vendor"))->FindValue(QStringLiteral("Blob")));
}

TEST_F(Registry, CreatingWithSecurityAttributesChecksTheDescriptor) {
    // A buffer of filler bytes is not a valid security descriptor, and the create is refused
    // before any key is made.
    std::vector<BYTE> garbage(64, 0xAB);
    SECURITY_ATTRIBUTES attributes;
    attributes.lpSecurityDescriptor = garbage.data();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Secured"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, &attributes, &key, nullptr),
              ERROR_INVALID_SECURITY_DESCR);
    SECURITY_DESCRIPTOR descriptor;
    // An initialized empty descriptor is valid, so the same create succeeds.
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    attributes.lpSecurityDescriptor = &descriptor;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Secured"), 0, {}, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, &attributes, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The key is deleted so the machine's hive is left as the test found it.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Secured")), ERROR_SUCCESS);
}

TEST_F(Registry, CurrentUserIsTheLogonsHiveOnThisComputer) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Karvelo"), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(key, QStringLiteral("Greeting")), QStringLiteral("hello"));
    RegCloseKey(key);
    // The same hive is reached under HKEY_USERS by the logon's SID, and gives the same value.
    ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, QString::fromLatin1(regnet::kAdminSid) + QStringLiteral("\\Software\\Karvelo"),
                           0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryText(key, QStringLiteral("Greeting")), QStringLiteral("hello"));
    RegCloseKey(key);
}

TEST_F(Registry, AHiveLoadsFromTheMachinesDriveAndIsHeldOpenUntilUnloaded) {
    const QString file = QStringLiteral("C:\\Documents and Settings\\jsmith\\NTUSER.DAT");
    const QString sid = QString::fromLatin1(regnet::kJsmithSid);
    simnet::TSimMachine* pc1 = Machine("PC1");
    HKEY users = nullptr;
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_USERS, &users), ERROR_SUCCESS);
    // A path that is not on the machine's drive fails, and nothing is loaded under the SID.
    EXPECT_EQ(RegLoadKey(users, sid, QStringLiteral("C:\\nothing\\here.dat")), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegLoadKey(users, sid, file), ERROR_SUCCESS);
    // While loaded, the hive's file on the machine's drive is held open.
    EXPECT_TRUE(pc1->IsHeldOpen(file));
    // A second load under a SID already in use fails.
    EXPECT_NE(RegLoadKey(users, sid, file), ERROR_SUCCESS);

    HKEY folders = nullptr;
    ASSERT_EQ(RegOpenKeyEx(users,
                           sid + QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                                "Shell Folders"),
                           0, KEY_READ, &folders),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryText(folders, QStringLiteral("Desktop")),
              QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop"));
    // The hive's root goes only with an unload.
    EXPECT_EQ(RegDeleteKey(users, sid), ERROR_ACCESS_DENIED);

    // While a key of the hive is open, it stays loaded, as on Windows.
    EXPECT_EQ(RegUnLoadKey(users, sid), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(pc1->IsHeldOpen(file));
    EXPECT_EQ(QueryText(folders, QStringLiteral("Desktop")),
              QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop"));
    RegCloseKey(folders);
    // Once the last key of the hive is closed the unload succeeds and the file is let go.
    EXPECT_EQ(RegUnLoadKey(users, sid), ERROR_SUCCESS);
    EXPECT_FALSE(pc1->IsHeldOpen(file));
    // Unloading a SID that is no longer loaded fails.
    EXPECT_NE(RegUnLoadKey(users, sid), ERROR_SUCCESS);

    // Hives load under HKEY_USERS only, and over a connection only for an administrator.
    HKEY machine = nullptr;
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &machine), ERROR_SUCCESS);
    // RegLoadKey accepts only an HKEY_USERS connection; an HKEY_LOCAL_MACHINE one is an invalid
    // parameter.
    EXPECT_EQ(RegLoadKey(machine, sid, file), ERROR_INVALID_PARAMETER);
    RegCloseKey(machine);
    const QString clerk = QStringLiteral("CORP\\clerk");
    const QString password = QStringLiteral("clerkpw");
    // The logon's registry connection is given up before other credentials connect.
    EXPECT_EQ(Net->AddConnection(*pc1, &clerk, &password), ERROR_SESSION_CREDENTIAL_CONFLICT);
    EXPECT_EQ(Net->CancelConnection(*pc1), ERROR_SUCCESS);
    ASSERT_EQ(Net->AddConnection(*pc1, &clerk, &password), ERROR_SUCCESS);
    // The clerk is not an administrator of PC1, so loading a hive over this connection is refused.
    EXPECT_EQ(RegLoadKey(users, sid, file), ERROR_ACCESS_DENIED);
    Net->CancelConnection(*pc1);
    // The HKEY_USERS handle is closed last so the handle count returns to its baseline.
    RegCloseKey(users);
}

TEST_F(Registry, AChangeTheHiveFileCannotTakeFailsAndIsTakenBack) {
    // The hive file of PC1's HKEY_LOCAL_MACHINE inside the network's folder.
    const QString hklmFile = Dir.path() + QStringLiteral("/machines/PC1/HKLM.reg");
    const QByteArray before = testsupport::ReadFile(hklmFile);
    // Room for part of the file only: each change must fail with the write's error and leave the machine's
    // registry as it was, in memory and on disk.
    const int step = testsupport::RunWithFileSizeLimit(rlim_t(before.size() / 2), [] {
        // Runs in a child with a file size limit of half the hive file; each failing step returns
        // its own number so the parent can tell which went wrong, and 0 means all behaved.
        HKEY remote = nullptr;
        if (RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &remote) != ERROR_SUCCESS)
            return 1;
        HKEY key = nullptr;
        // The write of the hive cannot complete, so the create fails with ERROR_CANTWRITE.
        if (RegCreateKeyEx(remote, QStringLiteral("SOFTWARE\\New\\Deeper"), 0, {}, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr) != LONG(ERROR_CANTWRITE))
            return 2;
        // The intermediate key "New" must not remain in memory after the failed create.
        if (RegOpenKeyEx(remote, QStringLiteral("SOFTWARE\\New"), 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND)
            return 3;
        HKEY vendor = nullptr;
        if (RegOpenKeyEx(remote, QStringLiteral("SOFTWARE\\Vendor"), 0, KEY_ALL_ACCESS, &vendor) != ERROR_SUCCESS)
            return 4;
        const QString text = QStringLiteral("Changed");
        const auto* bytes = reinterpret_cast<const BYTE*>(text.utf16());
        const DWORD size = DWORD(text.size() + 1) * 2;
        // A failed change of a value must leave the old text readable.
        if (RegSetValueEx(vendor, QStringLiteral("Name"), 0, REG_SZ, bytes, size) != LONG(ERROR_CANTWRITE) ||
            QueryText(vendor, QStringLiteral("Name")) != QStringLiteral("Example"))
            return 5;
        // A failed addition must leave no value behind.
        if (RegSetValueEx(vendor, QStringLiteral("Added"), 0, REG_SZ, bytes, size) != LONG(ERROR_CANTWRITE) ||
            QueryText(vendor, QStringLiteral("Added")) != QStringLiteral("<missing>"))
            return 6;
        // A failed value delete must leave the value in place.
        if (RegDeleteValue(vendor, QStringLiteral("Name")) != LONG(ERROR_CANTWRITE) ||
            QueryText(vendor, QStringLiteral("Name")) != QStringLiteral("Example"))
            return 7;
        // A failed key delete must leave the subkey openable.
        if (RegDeleteKey(vendor, QStringLiteral("Beta")) != LONG(ERROR_CANTWRITE) ||
            RegOpenKeyEx(vendor, QStringLiteral("Beta"), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 8;
        return 0;
    });
    EXPECT_EQ(step, 0) << "the step of the child that went wrong";
    // The parent compares the file byte for byte: nothing the child tried was written.
    EXPECT_EQ(testsupport::ReadFile(hklmFile), before);
}

TEST_F(Registry, AHiveWhoseFileIsDamagedRefusesEveryCallAndIsNeverWrittenOver) {
    const QString adminHive = QStringLiteral("/machines/ADMINPC/drives/C/Documents and Settings/admin/NTUSER.DAT");
    struct Case {
        const char* Name;
        QString File; // below the network's folder
        HKEY Root;    // a predefined key of this computer, or null for PC1's HKEY_LOCAL_MACHINE
        const char* SubKey;
    } const cases[] = {
        {"the logon's own hive", adminHive, HKEY_CURRENT_USER, "Software\\Karvelo"},
        {"the logon's own hive under HKEY_USERS", adminHive, HKEY_USERS, "S-1-5-21-100-200-300-1000\\Software"},
        {"this computer's machine hive", QStringLiteral("/machines/ADMINPC/HKLM.reg"), HKEY_LOCAL_MACHINE,
         "SOFTWARE\\Microsoft"},
        {"the classes of this computer's machine hive", QStringLiteral("/machines/ADMINPC/HKLM.reg"),
         HKEY_CLASSES_ROOT, ".txt"},
        {"another machine's machine hive", QStringLiteral("/machines/PC1/HKLM.reg"), nullptr, "SOFTWARE\\Vendor"},
    };
    // Three kinds of damage: bytes that are not a hive file at all, a file cut in the middle of a
    // value, and a file cut after a whole line but before its end line.
    const QByteArray damages[] = {
        QByteArray("\xde\xad\xbe\xef binary junk\n"),
        regnet::RegFile("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n\"Name\"=\"Exa"), // cut short
        // A saved hive cut at the end of a line, before its end line.
        QByteArray("Windows Registry Editor Version 5.00\n; A complete file ends with the line \"; End of file\".\n\n"
                   "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n"
                   "\"Name\"=\"Example\"\n"),
    };
    for (const Case& c : cases) {
        for (const QByteArray& damage : damages) {
            const QString file = Dir.path() + c.File;
            // The damage is written over the hive file before the network is opened again, so the
            // hive loads from the damaged file.
            testsupport::WriteFile(file, damage);
            ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Dir.path()));
            HKEY root = c.Root;
            // A null root stands for PC1's HKEY_LOCAL_MACHINE, which needs a connection of its
            // own.
            if (!root) {
                ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
            }
            HKEY key = nullptr;
            // Opening a key of the damaged hive fails with ERROR_REGISTRY_CORRUPT instead of
            // finding an empty hive.
            EXPECT_EQ(RegOpenKeyEx(root, QString::fromLatin1(c.SubKey), 0, KEY_READ, &key),
                      LONG(ERROR_REGISTRY_CORRUPT))
                << c.Name;
            EXPECT_EQ(RegCreateKeyEx(root, QStringLiteral("Written\\Below"), 0, {}, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      c.Root == HKEY_USERS ? LONG(ERROR_SUCCESS) : LONG(ERROR_REGISTRY_CORRUPT))
                << c.Name; // HKEY_USERS itself is kept in memory only
            // Below HKEY_USERS itself the create works, but a key inside the logon's damaged hive
            // under its SID is refused.
            if (c.Root == HKEY_USERS) {
                RegCloseKey(key);
                EXPECT_EQ(RegCreateKeyEx(root, QStringLiteral("S-1-5-21-100-200-300-1000\\New"), 0, {},
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                          LONG(ERROR_REGISTRY_CORRUPT))
                    << c.Name;
            }
            const DWORD one = 1;
            // Setting a value on the root follows the same rule as creating a key below it.
            EXPECT_EQ(RegSetValueEx(root, QStringLiteral("Probe"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                    sizeof one),
                      c.Root == HKEY_USERS ? LONG(ERROR_SUCCESS) : LONG(ERROR_REGISTRY_CORRUPT))
                << c.Name;
            // Only the connection made for a null root is closed; predefined keys of this computer
            // are not.
            if (!c.Root)
                RegCloseKey(root);
            // The machine whose load error is checked is chosen from the path of the damaged file.
            simnet::TSimMachine* machine = Machine(c.File.contains(QLatin1StringView("/PC1/")) ? "PC1" : "ADMINPC");
            // The load error must name the damaged file.
            EXPECT_TRUE(machine->RegistryLoadError().contains(c.File)) << c.Name << ": "
                                                                        << qPrintable(machine->RegistryLoadError());
            // Nor is the file written when the network goes.
            ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Dir.path()));
            // Reopening the network drops the previous one, and the damaged file must still hold
            // exactly the damage.
            EXPECT_EQ(testsupport::ReadFile(file), damage) << c.Name;
        }
    }

    // A damaged hive file does not load under HKEY_USERS at all.
    const QString jsmith = QStringLiteral("/machines/PC1/drives/C/Documents and Settings/jsmith/NTUSER.DAT");
    // The cut-short damage is written over jsmith's hive on PC1's drive.
    testsupport::WriteFile(Dir.path() + jsmith, damages[1]);
    HKEY users = nullptr;
    ASSERT_EQ(RegConnectRegistry(QStringLiteral("PC1"), HKEY_USERS, &users), ERROR_SUCCESS);
    // A damaged hive file is refused with ERROR_BADDB, and nothing appears under the SID.
    EXPECT_EQ(RegLoadKey(users, QString::fromLatin1(regnet::kJsmithSid),
                         QStringLiteral("C:\\Documents and Settings\\jsmith\\NTUSER.DAT")),
              LONG(ERROR_BADDB));
    RegCloseKey(users);
    // The refused load leaves the file as it was.
    EXPECT_EQ(testsupport::ReadFile(Dir.path() + jsmith), damages[1]);
}

// ---- the registry object ----------------------------------------------------------------------------

TEST_F(Registry, ObjectKeyPathsAreRelativeToTheCurrentKeyOrAbsolute) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // With the create flag the key is made if missing and becomes the current key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Tests"), true));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Tests"));
    // A path without a leading backslash is taken below the current key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Inner"), true));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Tests\\Inner"));
    // A leading backslash makes the path start at the root key again.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Microsoft"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Microsoft"));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Nowhere"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Microsoft")); // a failed open keeps the key
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\SOFTWARE\\Tests\\Inner")));
    // A relative name is looked up below the current key, here SOFTWARE\Microsoft.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Windows NT")));

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Tests"), false));
    QStringList names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names, QStringList{QStringLiteral("Inner")});
    // After CloseKey there is no current key, so the delete path is taken from the root key.
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("SOFTWARE\\Tests"))); // with everything below it
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("SOFTWARE\\Tests")));
}

TEST_F(Registry, ObjectReadersRaiseWhereTheClassicRegistryClassRaises) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Typed"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("abc"));
    reg.WriteString(QStringLiteral("Empty"), QString());
    reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%SystemRoot%\\x"));
    reg.WriteInteger(QStringLiteral("Number"), -5);
    reg.WriteBool(QStringLiteral("Flag"), true);
    const BYTE blob[3] = {9, 8, 7};
    reg.WriteBinaryData(QStringLiteral("Blob"), blob, 3);
    // The date-time is stored as a double and must come back exactly.
    reg.WriteDateTime(QStringLiteral("When"), 39448.5);

    EXPECT_EQ(reg.ReadString(QStringLiteral("Text")), QStringLiteral("abc"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Expand")), QStringLiteral("%SystemRoot%\\x")); // not expanded
    // A missing value reads as an empty string, with no exception.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Number")), -5);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Flag")));
    BYTE buffer[8] = {};
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Blob"), buffer, sizeof(buffer)), 3);
    EXPECT_EQ(buffer[2], 7);
    // A missing binary value reads as 0 bytes, with no exception.
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Missing"), buffer, sizeof(buffer)), 0);
    EXPECT_DOUBLE_EQ(reg.ReadDateTime(QStringLiteral("When")), 39448.5);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Expand")), rdExpandString);
    // "abc" and its terminator in UTF-16 take 8 bytes.
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Text")), 8);
    // A missing value reports a size of -1.
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Missing")), -1);

    // Runs a read and returns the message of the registry exception it raised, or a marker when it
    // raised none.
    auto message = [](auto&& read) -> QString {
        try {
            read();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return QStringLiteral("<no exception>");
    };
    // A missing value makes an integer read raise, unlike a string or binary read.
    EXPECT_EQ(message([&] { reg.ReadInteger(QStringLiteral("Missing")); }),
              QStringLiteral("Failed to get data for 'Missing'"));
    // An empty string is still a string value, so it is the wrong type for an integer.
    EXPECT_EQ(message([&] { reg.ReadInteger(QStringLiteral("Empty")); }),
              QStringLiteral("Invalid data type for 'Empty'"));
    EXPECT_EQ(message([&] { reg.ReadInteger(QStringLiteral("Text")); }), // 8 bytes do not fit an integer
              QStringLiteral("Failed to get data for 'Text'"));
    EXPECT_EQ(message([&] { reg.ReadString(QStringLiteral("Number")); }),
              QStringLiteral("Invalid data type for 'Number'"));
    EXPECT_EQ(message([&] { reg.ReadBinaryData(QStringLiteral("Text"), buffer, sizeof(buffer)); }),
              QStringLiteral("Invalid data type for 'Text'"));
    EXPECT_EQ(message([&] { reg.ReadDateTime(QStringLiteral("Blob")); }),
              QStringLiteral("Invalid data type for 'Blob'"));

    QStringList values;
    reg.GetValueNames(values);
    // Seven values were written: Text, Empty, Expand, Number, Flag, Blob and When.
    EXPECT_EQ(values.size(), 7);
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("Text")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Text")));

    // An object opened read-only cannot write, and the write raises instead of returning a result.
    TRegistry readOnly(KEY_READ);
    readOnly.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(readOnly.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Typed")));
    EXPECT_EQ(message([&] { readOnly.WriteInteger(QStringLiteral("Number"), 1); }),
              QStringLiteral("Failed to set data for 'Number'"));
}

TEST_F(Registry, ObjectConnectedToAMachineClosesItsConnection) {
    {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The service on STOPPED is not running, so the connect fails.
        EXPECT_FALSE(reg.RegistryConnect(QStringLiteral("\\\\STOPPED")));
        ASSERT_TRUE(reg.RegistryConnect(QStringLiteral("\\\\PC1")));
        // A connection is counted for PC1 while the object holds it.
        EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC1")), 1);
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Vendor")));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("Count")), 7);
        // Another root closes the connection made for the first one.
        reg.SetRootKey(HKEY_USERS);
        EXPECT_EQ(RegOpenConnectionCount(), 0);
        // This connection is left open on purpose; the object's destruction at the end of the
        // block must close it.
        ASSERT_TRUE(reg.RegistryConnect(QStringLiteral("\\\\PC1")));
    }
    EXPECT_EQ(RegOpenConnectionCount(), 0);
}
