// Registry access and the remote registry: local names, connections refused for each reason, the typed
// readers, machine facts, the generic value operations and the registry write-access check with and without
// alternate credentials.
#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/network.h"
#include "core/registry.h"
#include "platform/win/sysinfo.h"
#include "tests/core/profilenetwork.h"

#include <QCoreApplication>

using profilenet::ProfileNetworkTest;
using profilenet::SetMachineValue;

namespace {

// Test key filled on PC-XP by SetUp. The typed readers and the generic value operations read from
// it.
const QString kVendorKey = QStringLiteral("SOFTWARE\\Karvelo Tests");

// Adds values of each kind the readers must handle, plus helpers that look at the simulated
// machines directly.
class RemoteRegistry : public ProfileNetworkTest {
protected:
    void SetUp() override {
        ProfileNetworkTest::SetUp();
        simnet::TSimMachine* pc = Machine("PC-XP");
        // Each value serves a reader case. Multi is a type the string reader refuses, and Expand
        // must come back unexpanded. Number is a DWORD, and Nothing is zero-length binary that
        // reads as empty text. Small is a string the integer reader refuses, and Long is 8-byte
        // binary that makes ReadIntegerEX raise.
        SetMachineValue(pc, kVendorKey, QStringLiteral("Multi"), simnet::regtype::MultiSz,
                        simnet::RegMultiStringData({QStringLiteral("a"), QStringLiteral("b")}));
        SetMachineValue(pc, kVendorKey, QStringLiteral("Expand"), simnet::regtype::ExpandSz,
                        simnet::RegStringData(QStringLiteral("%SystemRoot%\\x")));
        SetMachineValue(pc, kVendorKey, QStringLiteral("Number"), simnet::regtype::Dword, simnet::RegDwordData(42));
        SetMachineValue(pc, kVendorKey, QStringLiteral("Nothing"), simnet::regtype::Binary, QByteArray());
        SetMachineValue(pc, kVendorKey, QStringLiteral("Small"), simnet::regtype::Sz, simnet::RegStringData("x"));
        SetMachineValue(pc, kVendorKey, QStringLiteral("Long"), simnet::regtype::Binary, QByteArray(8, '\1'));
    }

    // Whether the probe key exists on the machine now.
    bool ProbeKeyExists(const char* machine) {
        // Reads the simulated tree under the machine's mutex instead of through a registry
        // connection, so asking does not change the connection or handle counts checked in the
        // tests.
        simnet::TSimMachine* m = Machine(machine);
        QMutexLocker lock(&m->Mutex());
        return bool(m->LocalMachineKey()->Find(RegistryProbeKey));
    }

    // Puts a known error text in place so a later check can tell whether a call replaced the last
    // error.
    void Sentinel() { ReportErrorText(QStringLiteral("sentinel")); }
};

} // namespace

// Empty names, a bare "\\" and this computer's own name in any case, with or without the prefix,
// all count as local. "ADMINPC2" does not, so the whole name must match.
TEST_F(RemoteRegistry, EmptyAndOwnNamesMeanTheLocalRegistryWithoutAConnection) {
    for (const char* name : {"", "\\\\", "ADMINPC", "adminpc", "\\\\AdminPC"})
        EXPECT_TRUE(IsLocalMachine(QString::fromLatin1(name))) << name;
    for (const char* name : {"PC-XP", "\\\\PC-XP", "ADMINPC2"})
        EXPECT_FALSE(IsLocalMachine(QString::fromLatin1(name))) << name;
    EXPECT_EQ(LocalMachineUncName(), QStringLiteral("\\\\ADMINPC"));

    // A fault on this computer's remote registry would show if the object connected.
    Net->SetFault(QString(), QStringLiteral("RegConnectRegistry"), simnet::TSimFault{ERROR_ACCESS_DENIED, {}, -1});
    // Connecting to this computer's own name keeps the predefined HKEY_LOCAL_MACHINE as the root
    // and opens no connection. If it did connect, the fault set above would make the connection
    // fail.
    for (const char* name : {"\\\\adminpc", "\\\\ADMINPC"}) {
        auto* registry = new TQvyRegistry(KEY_READ);
        registry->SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(registry->ConnectToMachine(QString::fromLatin1(name)));
        EXPECT_EQ(registry->RootKey(), HKEY_LOCAL_MACHINE);
        EXPECT_EQ(RegOpenConnectionCount(), 0);
        EXPECT_TRUE(registry->OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")));
        registry->CloseAndFree(true);
    }
    Net->ClearFaults();
}

// Each form of connection must report the same code for each machine. ConnectMachineRegistry and
// RegConnectMachine return it. TQvyRegistry::ConnectToMachine returns a bool and records the code
// as the last error; on success it leaves the sentinel's ecCallerText in place.
TEST_F(RemoteRegistry, ConnectionsFailForEachReasonAndRecordTheCode) {
    struct Case {
        const char* Machine;
        DWORD Code;
    } const cases[] = {
        {"PC-XP", ERROR_SUCCESS},
        {"\\\\PC-NT4", ERROR_SUCCESS},        // NT 4 always answers
        {"PC-STOPPED", ERROR_BAD_NETPATH},    // Remote Registry stopped
        {"PC-OFF", ERROR_BAD_NETPATH},        // offline
        {"NO-SUCH-PC", ERROR_BAD_NETPATH},    // unknown
        {"PC-STRANGER", ERROR_ACCESS_DENIED}, // refuses the caller
    };
    for (const Case& c : cases) {
        const QString machine = QString::fromLatin1(c.Machine);
        EXPECT_EQ(CanConnectRemoteRegistry(machine), c.Code == ERROR_SUCCESS) << c.Machine;
        HKEY key = nullptr;
        EXPECT_EQ(DWORD(ConnectMachineRegistry(machine, HKEY_USERS, key)), c.Code) << c.Machine;
        // A key is closed only when a connection was actually handed back.
        if (key)
            RegCloseKey(key);
        // The scans' form of the same connection.
        key = nullptr;
        EXPECT_EQ(DWORD(RegConnectMachine(&machine, HKEY_LOCAL_MACHINE, key)), c.Code) << c.Machine;
        EXPECT_EQ(key != nullptr, c.Code == ERROR_SUCCESS) << c.Machine;
        if (key)
            RegCloseKey(key);
        Sentinel();
        auto* registry = new TQvyRegistry(KEY_READ);
        registry->SetRootKey(HKEY_LOCAL_MACHINE);
        // ConnectToMachine is given the name in its prefixed form, for bare and prefixed case
        // entries alike.
        EXPECT_EQ(registry->ConnectToMachine(IncludeUncPrefix(machine)), c.Code == ERROR_SUCCESS);
        EXPECT_EQ(GetLastErrorCode(), c.Code == ERROR_SUCCESS ? DWORD(ecCallerText) : c.Code) << c.Machine;
        registry->CloseAndFree(true);
    }
    // Without a machine the scans' connection is this computer's own registry, not a remote one.
    HKEY local = nullptr;
    // A null machine pointer means this computer. The call succeeds and opens no connection to
    // PC-XP.
    ASSERT_EQ(RegConnectMachine(nullptr, HKEY_LOCAL_MACHINE, local), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-XP")), 0);
    TQvyRegistry reader(KEY_READ);
    reader.SetRootKey(local);
    EXPECT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")));
    // TQvyRegistry::CloseKey also drops the root, as the next test shows. The base class's
    // CloseKey is named here so that only the open key is closed, and the root is closed by
    // RegCloseKey below.
    reader.TRegistry::CloseKey();
    RegCloseKey(local);

    // Once the service runs, the machine answers.
    {
        // The service record is edited under the machine's mutex, which is released before the
        // connection is tried.
        QMutexLocker lock(&Machine("PC-STOPPED")->Mutex());
        Machine("PC-STOPPED")->FindService(QStringLiteral("RemoteRegistry"))->State = 4;
    }
    EXPECT_TRUE(CanConnectRemoteRegistry(QStringLiteral("PC-STOPPED")));
}

// With false, CloseAndFree closes the current key but keeps the connected root, so one connection
// and one handle above the fixture's Handles stay behind. The caller must then close that root
// itself.
TEST_F(RemoteRegistry, CloseAndFreeKeepsAConnectedRootOnlyWhenAsked) {
    auto* registry = new TQvyRegistry(KEY_READ);
    registry->SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry->ConnectToMachine(QStringLiteral("\\\\PC-XP")));
    const HKEY root = registry->RootKey();
    ASSERT_TRUE(registry->OpenKeyReadOnly(kVendorKey));
    registry->CloseAndFree(false);
    EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-XP")), 1);
    EXPECT_EQ(RegOpenHandleCount(), Handles + 1); // the current key is closed, the connection is not
    EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);

    registry = new TQvyRegistry(KEY_READ);
    registry->SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry->ConnectToMachine(QStringLiteral("\\\\PC-XP")));
    // TQvyRegistry::CloseKey also releases a connected root: RootKey becomes null and no
    // connection remains.
    registry->CloseKey();
    EXPECT_EQ(registry->RootKey(), nullptr);
    EXPECT_EQ(RegOpenConnectionCount(), 0);
    registry->CloseAndFree(true);
}

// A value of the wrong type gives false, an empty output, and a message naming the allowed types
// and the key and value. A missing value gives false but leaves the last error as it was. Expand
// strings come back unexpanded, and zero-length binary reads as an empty string.
TEST_F(RemoteRegistry, TypedReadersAnswerWithMessagesInsteadOfExceptions) {
    auto* registry = new TQvyRegistry(KEY_READ);
    registry->SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry->ConnectToMachine(QStringLiteral("\\\\PC-XP")));
    ASSERT_TRUE(registry->OpenKeyReadOnly(kVendorKey));
    QString text = QStringLiteral("old");
    EXPECT_FALSE(registry->ReadStringEX(QStringLiteral("Multi"), text));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("ReadStringEX Error: The data must be [rdString, rdExpandString] in "
                                                 "\"SOFTWARE\\Karvelo Tests\\Multi\""));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ecCallerText));
    EXPECT_TRUE(registry->ReadStringEX(QStringLiteral("Expand"), text));
    EXPECT_EQ(text, QStringLiteral("%SystemRoot%\\x"));
    EXPECT_TRUE(registry->ReadStringEX(QStringLiteral("Nothing"), text));
    EXPECT_EQ(text, QString());
    Sentinel();
    EXPECT_FALSE(registry->ReadStringEX(QStringLiteral("Missing"), text));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("sentinel"));

    qint32 value = -1;
    EXPECT_TRUE(registry->ReadIntegerEX(QStringLiteral("Number"), value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(registry->ReadIntegerEX(QStringLiteral("Missing"), value));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("sentinel"));
    EXPECT_FALSE(registry->ReadIntegerEX(QStringLiteral("Small"), value));
    EXPECT_EQ(
        GetLastErrorText(),
        QStringLiteral("ReadIntegerEX Error: The data must be [rdInteger] in \"SOFTWARE\\Karvelo Tests\\Small\""));
    // The 8-byte binary value is the one case here where the integer reader raises instead of
    // answering false.
    EXPECT_THROW(registry->ReadIntegerEX(QStringLiteral("Long"), value), ERegistryException);
    registry->CloseAndFree(true);
}

// On failure the kind stays as it was, "unchanged". An empty name means this computer. PC-LAST
// fails because its Pcmcia service key is absent.
TEST_F(RemoteRegistry, MachineKindAndMemory) {
    struct Case {
        const char* Machine;
        bool Ok;
        const char* Kind;
    } const cases[] = {
        {"PC-XP", true, "Laptop"},      {"PC-VISTA", true, "Workstation"},
        {"CORPDC1", true, "Server"},    {"PC-LAST", false, "unchanged"}, // no Pcmcia service key
        {"PC-OFF", false, "unchanged"}, {"", true, "Workstation"},
    };
    for (const Case& c : cases) {
        QString kind = QStringLiteral("unchanged");
        EXPECT_EQ(GetMachineKind(QString::fromLatin1(c.Machine), kind), c.Ok) << c.Machine;
        EXPECT_EQ(kind, QString::fromLatin1(c.Kind)) << c.Machine;
    }
    // A laptop does not need a product type at all.
    profilenet::DeleteMachineValue(Machine("PC-XP"),
                                   QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ProductOptions"),
                                   QStringLiteral("ProductType"));
    // After ProductType is deleted, PC-XP is still reported as a laptop, so the laptop answer does
    // not depend on the product type.
    QString kind;
    EXPECT_TRUE(GetMachineKind(QStringLiteral("PC-XP"), kind));
    EXPECT_EQ(kind, QStringLiteral("Laptop"));

    qint32 mb = 0;
    // The sizes come from each machine's registry, in megabytes.
    ASSERT_TRUE(GetPhysicalMemoryFromRegistry(QStringLiteral("PC-XP"), mb));
    EXPECT_EQ(mb, 1024);
    ASSERT_TRUE(GetPhysicalMemoryFromRegistry(QStringLiteral("PC-LAST"), mb));
    EXPECT_EQ(mb, 256);
    const QString memoryKey = QStringLiteral("HARDWARE\\RESOURCEMAP\\System Resources\\Physical Memory");
    struct Memory {
        QByteArray Data;
        qint32 Mb;
    } const memories[] = {
        {QByteArray("\x01\x02", 2), 16},                        // too short for a length
        {simnet::RegDwordData(512u * 1048576u), 528},           // 528.5 goes to the even 528
        {simnet::RegDwordData(511u * 1048576u), 528},           // 527.5 goes to the even 528
        {simnet::RegDwordData(511u * 1048576u + 700000u), 528}, // 528.17
    };
    for (const Memory& m : memories) {
        SetMachineValue(Machine("PC-XP"), memoryKey, QStringLiteral(".Translated"), simnet::regtype::ResourceList,
                        m.Data);
        ASSERT_TRUE(GetPhysicalMemoryFromRegistry(QStringLiteral("PC-XP"), mb));
        EXPECT_EQ(mb, m.Mb);
    }
    profilenet::DeleteMachineValue(Machine("PC-XP"), memoryKey, QStringLiteral(".Translated"));
    ASSERT_TRUE(GetPhysicalMemoryFromRegistry(QStringLiteral("PC-XP"), mb));
    EXPECT_EQ(mb, 16);
    // A machine whose registry cannot be reached gives false.
    EXPECT_FALSE(GetPhysicalMemoryFromRegistry(QStringLiteral("PC-STOPPED"), mb));
}

// ReadRegistryValueText renders a DWORD as decimal text and an expand string without expanding it.
// Binary comes back as empty text with success. A missing key and a missing value each produce
// their own message.
TEST_F(RemoteRegistry, GenericValueOperationsOnAConnectedRoot) {
    HKEY root = nullptr;
    ASSERT_EQ(ConnectMachineRegistry(QStringLiteral("PC-XP"), HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    QString text;
    EXPECT_TRUE(ReadRegistryValueText(root, kVendorKey, QStringLiteral("Number"), text));
    EXPECT_EQ(text, QStringLiteral("42"));
    EXPECT_TRUE(ReadRegistryValueText(root, kVendorKey, QStringLiteral("Expand"), text));
    EXPECT_EQ(text, QStringLiteral("%SystemRoot%\\x"));
    EXPECT_TRUE(ReadRegistryValueText(root, kVendorKey, QStringLiteral("Long"), text));
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(ReadRegistryValueText(root, QStringLiteral("SOFTWARE\\Nowhere"), QStringLiteral("x"), text));
    EXPECT_EQ(GetLastErrorText(),
              QStringLiteral("The registry key \"\\SOFTWARE\\Nowhere\" cannot be opened or does not exist."));
    EXPECT_FALSE(ReadRegistryValueText(root, kVendorKey, QStringLiteral("Missing"), text));
    EXPECT_EQ(GetLastErrorText(), ValueNotFoundText(kVendorKey, QStringLiteral("Missing")));

    // The subkey "New" does not exist before this write, so WriteRegistryString creates it. The
    // lookup with "v" finds "V", so value names match ignoring case.
    EXPECT_TRUE(WriteRegistryString(root, QStringLiteral("SOFTWARE\\Karvelo Tests\\New"), QStringLiteral("V"),
                                    QStringLiteral("written")));
    EXPECT_TRUE(RegistryValueExists(root, QStringLiteral("SOFTWARE\\Karvelo Tests\\New"), QStringLiteral("v")));
    EXPECT_TRUE(DeleteRegistryValue(root, QStringLiteral("SOFTWARE\\Karvelo Tests\\New"), QStringLiteral("V")));
    // Deleting the same value a second time gives false.
    EXPECT_FALSE(DeleteRegistryValue(root, QStringLiteral("SOFTWARE\\Karvelo Tests\\New"), QStringLiteral("V")));
    EXPECT_FALSE(RegistryValueExists(root, QStringLiteral("SOFTWARE\\Karvelo Tests\\New"), QStringLiteral("V")));
    // On this computer the predefined HKEY_LOCAL_MACHINE is not 64-bit, while the root connected
    // to PC-VISTA is.
    EXPECT_TRUE(Is64BitRegistry(HKEY_LOCAL_MACHINE) == false);
    RegCloseKey(root);

    ASSERT_EQ(ConnectMachineRegistry(QStringLiteral("PC-VISTA"), HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    EXPECT_TRUE(Is64BitRegistry(root));
    RegCloseKey(root);
}

// ---- the write-access check ------------------------------------------------------------------------------

TEST_F(RemoteRegistry, WriteAccessUnderTheCurrentLogonNeedsNoCredentials) {
    // With no credential rows the check answers through the current logon, and index becomes -1.
    // The probe key is removed afterwards. The open connection is handed to the caller, who must
    // close it.
    HKEY root = nullptr;
    int index = 99;
    ASSERT_TRUE(CheckRegistryWriteAccess(QStringLiteral("PC-XP"), root, {}, index, false));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(ProbeKeyExists("PC-XP"));
    EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-XP")), 1); // handed to the caller
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(root, QStringLiteral("SOFTWARE"), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(root);

    bool used = true;
    // When the current logon already has access, the given account is not used and used is set to
    // false.
    ASSERT_TRUE(CheckRegistryWriteAccessAs(QStringLiteral("PC-XP"), root, true, QStringLiteral("PC-USER\\Owner"),
                                           QStringLiteral("Own3r"), used, false));
    EXPECT_FALSE(used);
    RegCloseKey(root);

    // This computer: the predefined key, no connection.
    ASSERT_TRUE(CheckRegistryWriteAccess(QString(), root, {}, index, false));
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(ProbeKeyExists("ADMINPC"));
}

// The last argument allows the write probe to be skipped. On XP the check then only connects, so
// it succeeds despite the create fault. Vista probes anyway, and fails with ERROR_CANTWRITE.
TEST_F(RemoteRegistry, TheProbeIsSkippedOnlyWhereAllowed) {
    // A failure of the key creation shows whether the probe ran.
    auto failCreate = [&](const char* machine) {
        Machine(machine)->SetFault(QStringLiteral("RegCreateKeyEx"), simnet::TSimFault{ERROR_CANTWRITE, {}, -1});
    };
    failCreate("PC-XP");
    failCreate("PC-VISTA");
    HKEY root = nullptr;
    int index = 0;
    ASSERT_TRUE(CheckRegistryWriteAccess(QStringLiteral("PC-XP"), root, {}, index, true)); // XP: connect only
    RegCloseKey(root);
    EXPECT_FALSE(CheckRegistryWriteAccess(QStringLiteral("PC-XP"), root, {}, index, false));
    EXPECT_EQ(GetLastErrorCode(), ERROR_CANTWRITE);
    EXPECT_FALSE(CheckRegistryWriteAccess(QStringLiteral("PC-VISTA"), root, {}, index, true)); // Vista: probes
    EXPECT_EQ(GetLastErrorCode(), ERROR_CANTWRITE);
    EXPECT_EQ(RegOpenConnectionCount(), 0);

    // A local computer outside the NT family makes no probe at all.
    simnet::TSimMachine* local = Net->LocalMachine();
    {
        QMutexLocker lock(&local->Mutex());
        // This computer's registry is made to look like a system outside the NT family. The create
        // fault on PC-VISTA is still set, so the success below shows that no probe ran.
        local->LocalMachineKey()
            ->Find(QStringLiteral("SOFTWARE\\Microsoft"))
            ->DeleteSubKey(QStringLiteral("Windows NT"));
    }
    SetMachineValue(local, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                    QStringLiteral("VersionNumber"), simnet::regtype::Sz, simnet::RegStringData("4.10.2222"));
    ASSERT_TRUE(CheckRegistryWriteAccess(QStringLiteral("PC-VISTA"), root, {}, index, false));
    RegCloseKey(root);
}

// A probe key left behind, even one that holds a value, is opened and deleted by the check.
TEST_F(RemoteRegistry, AProbeKeyLeftBehindIsOpenedAndDeleted) {
    SetMachineValue(Machine("PC-XP"), RegistryProbeKey, QStringLiteral("left"), simnet::regtype::Sz,
                    simnet::RegStringData("over"));
    ASSERT_TRUE(ProbeKeyExists("PC-XP"));
    HKEY root = nullptr;
    int index = 0;
    ASSERT_TRUE(CheckRegistryWriteAccess(QStringLiteral("PC-XP"), root, {}, index, false));
    EXPECT_FALSE(ProbeKeyExists("PC-XP"));
    RegCloseKey(root);
}

// Each cause of failure must leave index at -1 and no open connection, and must record its own
// code as the last error.
TEST_F(RemoteRegistry, EveryFailedAttemptClosesItsConnection) {
    HKEY root = nullptr;
    int index = 0;
    struct Case {
        const char* Machine;
        const char* FaultMachine; // "" for this computer
        const char* Call;
        DWORD Code;
    } const cases[] = {
        {"PC-XP", "PC-XP", "RegDeleteKey", ERROR_CANTWRITE},       // the probe key cannot be deleted
        {"PC-XP", "PC-XP", "RegCreateKeyEx", ERROR_ACCESS_DENIED}, // nor created
        {"PC-XP", "", "LookupAccountName", ERROR_NONE_MAPPED},     // the descriptor cannot be built
        {"PC-STOPPED", "", "", ERROR_BAD_NETPATH},
        {"PC-OFF", "", "", ERROR_BAD_NETPATH},
        {"PC-USER", "", "", ERROR_ACCESS_DENIED}, // netadmin is no administrator there
    };
    for (const Case& c : cases) {
        // Faults are cleared first so that one case's fault cannot affect the next. Cases without
        // a call fail through the machine's own state.
        Net->ClearFaults();
        if (*c.Call)
            Net->SetFault(QString::fromLatin1(c.FaultMachine), QString::fromLatin1(c.Call),
                          simnet::TSimFault{c.Code, {}, -1});
        EXPECT_FALSE(CheckRegistryWriteAccess(QString::fromLatin1(c.Machine), root, {}, index, false)) << c.Machine;
        EXPECT_EQ(index, -1);
        EXPECT_EQ(RegOpenConnectionCount(), 0) << c.Machine << " " << c.Call;
        EXPECT_EQ(GetLastErrorCode(), c.Code) << c.Machine << " " << c.Call;
    }
    Net->ClearFaults();
}

TEST_F(RemoteRegistry, AnExceptionInTheCheckClosesWhatItOpened) {
    // A version stored as a number makes the Vista test of the skipped probe raise.
    for (const char* machine : {"PC-XP", "PC-USER"}) {
        // CurrentVersion is stored as a DWORD on both machines, because the second half of this
        // test targets PC-USER.
        SetMachineValue(Machine(machine), QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                        QStringLiteral("CurrentVersion"), simnet::regtype::Dword, simnet::RegDwordData(6));
    }
    HKEY root = nullptr;
    int index = 0;
    // The exception comes through to the caller, but the connection and handle counts are back at
    // the fixture's baseline.
    EXPECT_THROW(CheckRegistryWriteAccess(QStringLiteral("PC-XP"), root, {}, index, true), ERegistryException);
    EXPECT_EQ(RegOpenConnectionCount(), 0);
    EXPECT_EQ(RegOpenHandleCount(), Handles);

    // Under a credential row (the logon's own attempt refused once) the row's network connection goes too.
    Machine("PC-USER")->SetFault(QStringLiteral("RegConnectRegistry"), simnet::TSimFault{ERROR_ACCESS_DENIED, {}, 1});
    // The current logon is refused, so the check goes on to the credential row. After the
    // exception neither the registry connection nor the network session to PC-USER may remain.
    const TAltCredentials credentials{{true, QStringLiteral("PC-USER\\Owner"), QStringLiteral("Own3r")}};
    EXPECT_THROW(CheckRegistryWriteAccess(QStringLiteral("PC-USER"), root, credentials, index, true),
                 ERegistryException);
    EXPECT_EQ(RegOpenConnectionCount(), 0);
    EXPECT_EQ(RegOpenHandleCount(), Handles);
    QMutexLocker lock(&Machine("PC-USER")->Mutex());
    EXPECT_FALSE(Machine("PC-USER")->Session.has_value());
}

TEST_F(RemoteRegistry, AlternateCredentialsAreTriedInTurn) {
    const TAltCredentials credentials{
        {true, QStringLiteral("PC-USER\\Owner"), QStringLiteral("wrong")},
        {false, QStringLiteral("PC-USER\\netadmin"), QStringLiteral("Adm1n!")}, // valid, but no administrator
        {false, QStringLiteral("PC-USER\\Owner"), QStringLiteral("Own3r")},
    };
    HKEY root = nullptr;
    int index = 0;
    // The rows are tried in turn: a wrong password, then a valid account that is not an
    // administrator, then the right one. Index 2 is the third row. The session for that row is
    // left open for the caller, who closes the root and disconnects.
    ASSERT_TRUE(CheckRegistryWriteAccess(QStringLiteral("PC-USER"), root, credentials, index, false));
    EXPECT_EQ(index, 2); // disabled rows are tried too
    simnet::TSimMachine* pc = Machine("PC-USER");
    EXPECT_EQ(Net->EffectiveAccount(*pc).Name, QStringLiteral("Owner")); // the session stays for the caller
    EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-USER")), 1);
    RegCloseKey(root);
    EXPECT_TRUE(DisconnectMachine(QStringLiteral("PC-USER"), true));

    bool used = false;
    // When the credentials are needed and work, used is set to true.
    ASSERT_TRUE(CheckRegistryWriteAccessAs(QStringLiteral("PC-USER"), root, true, QStringLiteral("PC-USER\\Owner"),
                                           QStringLiteral("Own3r"), used, false));
    EXPECT_TRUE(used);
    RegCloseKey(root);
    EXPECT_TRUE(DisconnectMachine(QStringLiteral("PC-USER"), true));

    // Nothing works: no registry connection and no network connection stay behind.
    used = true;
    // used was true before the call and stays true, so a failed attempt does not write it. The
    // call also leaves no connection and no session behind.
    EXPECT_FALSE(CheckRegistryWriteAccessAs(QStringLiteral("PC-USER"), root, true, QStringLiteral("PC-USER\\netadmin"),
                                            QStringLiteral("Adm1n!"), used, false));
    EXPECT_TRUE(used); // not written on failure
    EXPECT_EQ(GetLastErrorCode(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenConnectionCount(), 0);
    QMutexLocker lock(&pc->Mutex());
    EXPECT_FALSE(pc->Session.has_value());
}

TEST_F(RemoteRegistry, TheOperatingSystemKindOfThisComputerAndOfRemoteMachines) {
    // This computer's kind is read from its registry at each call. After CurrentVersion is set to
    // 6.0 below, it reports Vista, not the result of the first call.
    EXPECT_EQ(GetOSKind(), osXP);
    struct Case {
        const char* Machine;
        TOSKind Kind;
    } const cases[] = {
        {"", osXP}, {"PC-NT4", osNT4}, {"PC-XP", osXP}, {"CORPDC1", os2003}, {"PC-VISTA", osVista}, {"HOMEPC", osVista},
    };
    for (const Case& c : cases) {
        TOSKind kind = osUnknown;
        // An empty name means this computer. Each reachable machine reports its own kind, and an
        // unreachable one gives false.
        EXPECT_TRUE(GetRemoteOSKind(QString::fromLatin1(c.Machine), kind)) << c.Machine;
        EXPECT_EQ(kind, c.Kind) << c.Machine;
    }
    TOSKind kind = osXP;
    EXPECT_FALSE(GetRemoteOSKind(QStringLiteral("PC-OFF"), kind));
    EXPECT_TRUE(IsRemoteWindowsNT4(QStringLiteral("PC-NT4")));
    EXPECT_FALSE(IsRemoteWindowsNT4(QStringLiteral("PC-XP")));
    bool is64 = false;
    // The optional pointer receives whether the Vista machine is 64-bit.
    EXPECT_TRUE(IsRemoteWindowsVista(QStringLiteral("PC-VISTA"), &is64));
    EXPECT_TRUE(is64);

    // This computer reports Vista once its registry says 6.0.
    SetMachineValue(Net->LocalMachine(), QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                    QStringLiteral("CurrentVersion"), simnet::regtype::Sz, simnet::RegStringData("6.0"));
    EXPECT_EQ(GetOSKind(), osVista);
}
