// User profiles, hives and a machine's environment: logged-on and interactive users on NT 4, XP and Vista,
// hives loaded from a machine's drive and held open, the machine variables, and the special-folder values
// read directly or through the program's own exported functions.
#include "core/files.h"
#include "core/log.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "core/security.h"
#include "platform/win/sysinfo.h"
#include "tests/core/profilenetwork.h"

#include <QElapsedTimer>

using profilenet::ProfileNetworkTest;
using profilenet::SetMachineValue;

namespace {

// Relative path of the per-user shell folder values. It is appended to a SID under HKEY_USERS to
// prove that a loaded hive is mounted. It is also passed as the key to GetShellFolderValue.
const QString kShellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// Adds no members of its own. Each TEST_F below gets the simulated machines, Machine(), Net and
// SidOf through ProfileNetworkTest.
class Profiles : public ProfileNetworkTest {};

} // namespace

// With its second argument true, IsSidText accepts only user-account SIDs; with false it accepts
// any account. The table shows that the "S" prefix is matched ignoring case and that "_Classes"
// keys are refused in both modes. S-1-5-18 passes only when any account is allowed, and "S-1-5" is
// refused in both modes.
TEST(SidTexts, OnlyProfileKeysCount) {
    // UserAccounts is the expected answer when the second argument is true; AnyAccount is the
    // expected answer when it is false.
    struct Case {
        const char* Text;
        bool UserAccounts;
        bool AnyAccount;
    } const cases[] = {
        {"S-1-5-21-1-2-3-1001", true, true},
        {"s-1-5-21-1-2-3-1001", true, true},
        {"S-1-5-21-1-2-3-1001_Classes", false, false},
        {"S-1-5-18", false, true},
        {".DEFAULT", false, false},
        {"S-1-5-21-1-2-.default", false, false},
        {"S-1-5", false, false},
        {"X-1-5-18", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSidText(QString::fromLatin1(c.Text), true), c.UserAccounts) << c.Text;
        EXPECT_EQ(IsSidText(QString::fromLatin1(c.Text), false), c.AnyAccount) << c.Text;
    }
}

// Variables are given as "%NAME%=value" lines and names match ignoring case. A value that names
// another variable is expanded too: %WINDIR% gives %SYSTEMROOT%, which gives C:\WINDOWS. A lone
// percent sign without a closing one stays literal. An unknown name makes the call fail and leaves
// the text as it was.
TEST(Variables, ExpandFromTheListIgnoringCase) {
    const QStringList variables{QStringLiteral("%SYSTEMROOT%=C:\\WINDOWS"), QStringLiteral("%SYSTEMDRIVE%=C:"),
                                QStringLiteral("%WINDIR%=%SYSTEMROOT%")};
    struct Case {
        const char* Text;
        bool Ok;
        const char* Result;
    } const cases[] = {
        {"%SystemRoot%\\system32", true, "C:\\WINDOWS\\system32"},
        {"%systemdrive%\\Users\\%SYSTEMDRIVE%", true, "C:\\Users\\C:"},
        {"%WINDIR%\\x", true, "C:\\WINDOWS\\x"}, // a value naming another variable
        {"no variables", true, "no variables"},
        {"50% done", true, "50% done"},
        {"%NOSUCH%\\x", false, "%NOSUCH%\\x"},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.Text);
        // A success must not overwrite the last error, so the code read afterwards is still the
        // ecCallerText from this report. A failure replaces it with ERROR_NO_TOKEN.
        ReportErrorText(QStringLiteral("sentinel"));
        EXPECT_EQ(ExpandVariables(text, variables), c.Ok) << c.Text;
        EXPECT_EQ(text, QString::fromLatin1(c.Result)) << c.Text;
        EXPECT_EQ(GetLastErrorCode(), c.Ok ? DWORD(ecCallerText) : ERROR_NO_TOKEN) << c.Text;
    }
    // With an empty list, a text without percent signs still counts as expanded.
    QString text = QStringLiteral("plain");
    EXPECT_TRUE(ExpandVariables(text, {}));
}

// A variable naming itself (PATH), and two variables naming each other (A and B, reached here as
// "%a%"), must both end with false and ERROR_NO_TOKEN instead of expanding without end.
TEST(Variables, AValueNamingItselfFailsInsteadOfLoopingForever) {
    struct Case {
        QStringList Variables;
        const char* Text;
    } const cases[] = {
        {{QStringLiteral("%PATH%=C:\\bin;%PATH%")}, "x%path%"},
        {{QStringLiteral("%A%=a%B%"), QStringLiteral("%B%=b%A%")}, "%a%"},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.Text);
        EXPECT_FALSE(ExpandVariables(text, c.Variables)) << c.Text;
        EXPECT_EQ(GetLastErrorCode(), ERROR_NO_TOKEN);
    }
}

// A through K each name the next letter four times, and only L holds a plain value. So %G% passes
// through five levels (G to K) and becomes 4^5 = 1024 copies of "C:\x", which is 4096 characters.
// %A% would need 4^11 copies.
TEST(Variables, ValuesNamingEachOtherStopAtTheLengthOfAPath) {
    // Twelve values, each naming the next four times: a few hundred bytes that would grow to 33 million
    // characters.
    QStringList variables;
    // The condition stops before 'L', so this loop writes only the values that name another
    // variable. L's plain value is added after it.
    for (char name = 'A'; name < 'L'; ++name)
        variables.append(QStringLiteral("%%1%=").arg(QChar(name)) +
                         QStringLiteral("%%1%").arg(QChar(name + 1)).repeated(4));
    variables.append(QStringLiteral("%L%=C:\\x"));
    // The timer requires the expansion to stop early once it passes the limit, and not only to
    // report failure after building the whole text.
    QElapsedTimer timer;
    timer.start();
    QString text = QStringLiteral("%A%");
    EXPECT_FALSE(ExpandVariables(text, variables));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NO_TOKEN);
    // Even after a failure, the partly expanded text left in the argument must not exceed the
    // longest path.
    EXPECT_LE(text.size(), MaxLongPathLength);
    EXPECT_LT(timer.elapsed(), 10000); // milliseconds
    // Five levels down fit.
    text = QStringLiteral("%G%");
    // The expected 1024 copies come from four names per level over five levels.
    ASSERT_TRUE(ExpandVariables(text, variables));
    EXPECT_EQ(text, QStringLiteral("C:\\x").repeated(1024));
}

// The list is built from the machine's registry in a fixed order: SYSTEMROOT, SYSTEMDRIVE, TMP,
// TEMP, WINDIR, COMSPEC. The same form is used by ExpandVariables. PC-STOPPED yields no list at
// all.
TEST_F(Profiles, MachineEnvironmentIsReadFromItsRegistry) {
    QStringList variables;
    ASSERT_TRUE(GetMachineEnvironment(QStringLiteral("PC-NT4"), variables));
    EXPECT_EQ(variables,
              QStringList({"%SYSTEMROOT%=C:\\WINNT", "%SYSTEMDRIVE%=C:", "%TMP%=C:\\WINNT\\Temp",
                           "%TEMP%=C:\\WINNT\\Temp", "%WINDIR%=C:\\WINNT", "%COMSPEC%=C:\\WINNT\\system32\\cmd.exe"}));
    QString text = QStringLiteral("%SystemDrive%\\Users");
    EXPECT_TRUE(ExpandMachineVariables(QStringLiteral("PC-VISTA"), text));
    EXPECT_EQ(text, QStringLiteral("C:\\Users"));
    EXPECT_FALSE(GetMachineEnvironment(QStringLiteral("PC-STOPPED"), variables));

    // Without "SystemRoot" nothing expands, not even a text without variables.
    profilenet::DeleteMachineValue(Machine("PC-XP"), QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                                   QStringLiteral("SystemRoot"));
    // With SystemRoot deleted, even a text without variables fails. So the machine's environment
    // must be read completely before any expansion is tried.
    text = QStringLiteral("plain");
    EXPECT_FALSE(ExpandMachineVariables(QStringLiteral("PC-XP"), text));
    // A "comspec" that names itself.
    SetMachineValue(Machine("PC-LAST"),
                    QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
                    QStringLiteral("ComSpec"), simnet::regtype::ExpandSz, simnet::RegStringData("%ComSpec%\\x"));
    // ComSpec comes last in the order shown above, so the failure happens after the five earlier
    // lines were appended. The caller gets those five in variables together with ERROR_NO_TOKEN.
    EXPECT_FALSE(GetMachineEnvironment(QStringLiteral("PC-LAST"), variables));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NO_TOKEN);
    EXPECT_EQ(variables.size(), 5); // the lines before the failing one stay

    // A SystemRoot and a windir that name each other double the text with every second replacement.
    SetMachineValue(Machine("PC-NT4"), QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                    QStringLiteral("SystemRoot"), simnet::regtype::Sz, simnet::RegStringData("%WINDIR%%%WINDIR%%"));
    // This windir refers back to SystemRoot, whose new value names windir twice. Each round of
    // replacement therefore makes the text longer.
    SetMachineValue(Machine("PC-NT4"),
                    QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
                    QStringLiteral("windir"), simnet::regtype::ExpandSz, simnet::RegStringData("%SystemRoot"));
    // As with the letter chain above, the growth must stop at the path limit and within ten
    // seconds, and the call must report ERROR_NO_TOKEN.
    QElapsedTimer timer;
    timer.start();
    text = QStringLiteral("%SystemRoot%\\x");
    EXPECT_FALSE(ExpandMachineVariables(QStringLiteral("PC-NT4"), text));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NO_TOKEN);
    EXPECT_LE(text.size(), MaxLongPathLength);
    EXPECT_LT(timer.elapsed(), 10000); // milliseconds

    // PC-NT4's SystemRoot is broken and its earlier root was C:\WINNT, yet this call gives
    // C:\WINDOWS. So ExpandLocalEnvironment does not read the remote machine's values.
    text = QStringLiteral("%SystemRoot%\\x");
    EXPECT_TRUE(ExpandLocalEnvironment(text));
    EXPECT_EQ(text, QStringLiteral("C:\\WINDOWS\\x"));
}

// An empty machine name means this computer. XP and NT 4 answer from Winlogon's default user,
// Vista from LogonUI, and a local Vista account comes back with the domain ".". PC-LAST keeps
// reporting its last user after logoff, and an unreachable machine fails.
TEST_F(Profiles, LastLoggedOnUserOnEachKindOfSystem) {
    struct Case {
        const char* Machine;
        bool Ok;
        const char* User;
        const char* Domain;
    } const cases[] = {
        {"", true, "netadmin", "CORP"},    // this computer
        {"PC-XP", true, "jsmith", "CORP"}, // Winlogon's default user
        {"PC-NT4", true, "jsmith", "CORP"},
        {"PC-LAST", true, "mjones", "CORP"},  // no longer logged on, still the last user
        {"PC-VISTA", true, "jsmith", "CORP"}, // LogonUI
        {"HOMEPC", true, "Owner", "."},       // a local account on Vista
        {"PC-OFF", false, "", ""},
    };
    for (const Case& c : cases) {
        QString user;
        QString domain;
        EXPECT_EQ(GetLoggedOnUser(QString::fromLatin1(c.Machine), user, domain), c.Ok) << c.Machine;
        EXPECT_EQ(user, QString::fromLatin1(c.User)) << c.Machine;
        EXPECT_EQ(domain, QString::fromLatin1(c.Domain)) << c.Machine;
    }

    // XP with a user name and no domain name.
    profilenet::DeleteMachineValue(Machine("PC-XP"),
                                   QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"),
                                   QStringLiteral("DefaultDomainName"));
    // Without DefaultDomainName the call fails but still returns the user name. The domain is
    // overwritten with an empty string, not left as "old", and the error text says what is
    // missing.
    QString user;
    QString domain = QStringLiteral("old");
    EXPECT_FALSE(GetLoggedOnUser(QStringLiteral("PC-XP"), user, domain));
    EXPECT_EQ(user, QStringLiteral("jsmith"));
    EXPECT_EQ(domain, QString());
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("No Default User/Domain name available."));

    // Vista without the LogonUI key, and with a value that is no text.
    {
        // The direct edit of the simulated key tree is made under the machine's mutex. The lock
        // ends with the block, before GetLoggedOnUser talks to the machine.
        simnet::TSimMachine* vista = Machine("PC-VISTA");
        QMutexLocker lock(&vista->Mutex());
        vista->LocalMachineKey()
            ->Find(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication"))
            ->DeleteSubKey(QStringLiteral("LogonUI"));
    }
    EXPECT_FALSE(GetLoggedOnUser(QStringLiteral("PC-VISTA"), user, domain));
    // The error text shows the missing key with its leading part shortened to "..".
    EXPECT_TRUE(GetLastErrorText().contains(QStringLiteral("..\\Windows\\CurrentVersion\\Authentication\\LogonUI")));
    SetMachineValue(Machine("PC-VISTA"),
                    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI"),
                    QStringLiteral("LastLoggedOnSAMUser"), simnet::regtype::Dword, simnet::RegDwordData(1));
    // Both outputs start as "old" so the test can show that a value of the wrong type clears them,
    // instead of leaving earlier text that would look like an answer.
    user = domain = QStringLiteral("old");
    EXPECT_FALSE(GetLoggedOnUser(QStringLiteral("PC-VISTA"), user, domain));
    EXPECT_EQ(user, QString());
    EXPECT_EQ(domain, QString());
    EXPECT_TRUE(GetLastErrorText().contains(QStringLiteral("LastLoggedOnSAMUser")));
}

// The three queries must agree. GetInteractiveUser returns false on PC-LAST but still fills the
// SID of the last user, whereas GetInteractiveUserSidOrEmpty leaves the SID empty there. HOMEPC's
// local account resolves against HOMEPC itself.
TEST_F(Profiles, InteractiveUsersOnNT4XPAndVista) {
    struct Case {
        const char* Machine;
        bool Interactive;
        // A QString field, since the expected SIDs come from SidOf at run time and cannot be
        // literals.
        QString Sid;
    } const cases[] = {
        {"PC-XP", true, SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith"))},
        {"PC-NT4", true, SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith"))}, // NT 4: no "_Classes" hive
        {"PC-VISTA", true, SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith"))},
        // The local account ".\Owner" is the target machine's own, not this computer's.
        {"HOMEPC", true, SidOf(QStringLiteral("HOMEPC"), QStringLiteral("Owner"))},
        {"PC-LAST", false, SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"))}, // nobody logged on
        {"PC-OFF", false, QString()},
    };
    for (const Case& c : cases) {
        const QString machine = QString::fromLatin1(c.Machine);
        QString user;
        QString domain;
        QString sid;
        EXPECT_EQ(GetInteractiveUser(machine, user, domain, sid), c.Interactive) << c.Machine;
        EXPECT_EQ(sid, c.Sid) << c.Machine;
        EXPECT_EQ(IsInteractiveUserLoggedOn(machine), c.Interactive) << c.Machine;
        // sid still holds GetInteractiveUser's output here. The following check expects empty text
        // when nobody is interactive, so this call must clear it rather than leave it.
        GetInteractiveUserSidOrEmpty(machine, sid);
        EXPECT_EQ(sid, c.Interactive ? c.Sid : QString()) << c.Machine;
    }

    // A hive another program loaded is no interactive logon.
    const QString mjones = SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"));
    QString file;
    ASSERT_TRUE(GetUserHiveFileName(QStringLiteral("PC-LAST"), mjones, file));
    ASSERT_TRUE(LoadUserHive(QStringLiteral("PC-LAST"), file, mjones));
    EXPECT_TRUE(HiveKeyExists(QStringLiteral("PC-LAST"), mjones));
    EXPECT_FALSE(IsInteractiveUserLoggedOn(QStringLiteral("PC-LAST")));
    EXPECT_TRUE(UnloadUserHive(QStringLiteral("PC-LAST"), mjones));
}

// GetUserHiveFileName accepts the machine with a "\\" prefix and returns the hive's path on that
// machine's own drive. Loading it holds the file open, is refused a second time, and is undone by
// UnloadUserHive. Each refusal carries its own error code.
TEST_F(Profiles, AHiveLoadsUnderItsSidAndItsFileIsHeldOpenUntilUnloaded) {
    const QString sid = SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"));
    QString file;
    ASSERT_TRUE(GetUserHiveFileName(QStringLiteral("\\\\PC-XP"), sid, file));
    EXPECT_EQ(file, QStringLiteral("C:\\Documents and Settings\\mjones\\ntuser.dat"));
    simnet::TSimMachine* pc = Machine("PC-XP");
    EXPECT_FALSE(pc->IsHeldOpen(file));

    QString share;
    // ToAdminSharePath gives the network form of the same file. The locking checks below are then
    // seen from this computer and not only inside the simulation.
    ToAdminSharePath(QStringLiteral("PC-XP"), file, share);
    EXPECT_FALSE(IsFileLocked(share));
    ASSERT_TRUE(LoadUserHive(QStringLiteral("PC-XP"), file, sid));
    EXPECT_TRUE(pc->IsHeldOpen(file));
    EXPECT_TRUE(IsFileLocked(share)); // the administrative share sees the hive held open
    // A hive that is held open cannot be deleted through the share.
    EXPECT_FALSE(DeleteFilePath(share));
    EXPECT_TRUE(HiveKeyExists(QStringLiteral("PC-XP"), sid));
    QString path;
    HKEY users = nullptr;
    // The hive's contents must appear under HKEY_USERS\<sid> on the remote machine. The connection
    // is closed right after the check.
    ASSERT_EQ(ConnectMachineRegistry(QStringLiteral("PC-XP"), HKEY_USERS, users), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExistsUnder(users, sid + u'\\' + kShellFolders));
    RegCloseKey(users);

    // A second load under the same SID fails, and the message names the SID.
    EXPECT_FALSE(LoadUserHive(QStringLiteral("PC-XP"), file, sid));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The Hive for user: %1 is already loaded.").arg(sid));

    QStringList sids;
    ASSERT_TRUE(GetProfileSids(sids, QStringLiteral("PC-XP")));
    // Both profile SIDs on PC-XP are listed, in this order.
    EXPECT_EQ(sids, QStringList({SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith")), sid}));

    ASSERT_TRUE(UnloadUserHive(QStringLiteral("PC-XP"), sid));
    EXPECT_FALSE(pc->IsHeldOpen(file));
    EXPECT_FALSE(IsFileLocked(share));
    EXPECT_FALSE(HiveKeyExists(QStringLiteral("PC-XP"), sid));
    // Unloading a hive that is no longer loaded gives ERROR_INVALID_PARAMETER, which is a
    // different code from the access refusal just below.
    EXPECT_FALSE(UnloadUserHive(QStringLiteral("PC-XP"), sid));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    // The hive of a logged-on user stays.
    EXPECT_FALSE(UnloadUserHive(QStringLiteral("PC-XP"), SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith"))));
    EXPECT_EQ(GetLastErrorCode(), ERROR_ACCESS_DENIED);
    // Loading fails with ERROR_BAD_NETPATH on an unreachable machine and with ERROR_FILE_NOT_FOUND
    // when the hive file is absent.
    EXPECT_FALSE(LoadUserHive(QStringLiteral("PC-OFF"), file, sid));
    EXPECT_EQ(GetLastErrorCode(), ERROR_BAD_NETPATH);
    EXPECT_FALSE(LoadUserHive(QStringLiteral("PC-XP"), QStringLiteral("C:\\nowhere\\ntuser.dat"), sid));
    EXPECT_EQ(GetLastErrorCode(), ERROR_FILE_NOT_FOUND);
}

// With ExportedResolverRootKey as the root, the value name selects one of the program's exported
// functions and the key stays empty. The "\ignored" suffix never reaches the path. Whenever the
// result is not sfrFound, the path is emptied rather than left as "old".
TEST_F(Profiles, ProfilePathsThroughTheProgramsOwnExports) {
    ASSERT_NE(GetProgramProcAddress("QvyGetProfileImagePath"), nullptr);
    ASSERT_NE(GetProgramProcAddress("QvyGetProfilesDirectory"), nullptr);
    struct Case {
        const char* Machine;
        const char* Export;
        int Result;
        const char* Path;
    } const cases[] = {
        {"PC-XP", "QvyGetProfileImagePath", sfrFound, "C:\\Documents and Settings\\jsmith"},
        {"PC-XP", "QvyGetProfilesDirectory", sfrFound, "C:\\Documents and Settings"},
        {"PC-NT4", "QvyGetProfileImagePath", sfrFound, "C:\\WINNT\\Profiles\\jsmith"},
        {"PC-VISTA", "QvyGetProfileImagePath", sfrFound, "C:\\Users\\jsmith"},
        {"HOMEPC", "QvyGetProfilesDirectory", sfrFound, "C:\\Users"},
        {"", "QvyGetProfileImagePath", sfrFound, "C:\\Documents and Settings\\netadmin"},
        {"PC-XP", "QvyNoSuchExport", sfrFailed, ""},
        {"PC-LAST", "QvyGetProfileImagePath", sfrNoInteractiveUser, ""},
    };
    for (const Case& c : cases) {
        QString path = QStringLiteral("old");
        EXPECT_EQ(GetShellFolderValue(QString::fromLatin1(c.Machine), ExportedResolverRootKey, QString(),
                                      QString::fromLatin1(c.Export), QStringLiteral("\\ignored"), path),
                  c.Result)
            << c.Machine << " " << c.Export;
        EXPECT_EQ(path, QString::fromLatin1(c.Path)) << c.Machine << " " << c.Export;
    }

    // The exported function itself: a SID without a profile leaves the path alone.
    char16_t buffer[260] = u"untouched";
    EXPECT_FALSE(QvyGetProfileImagePath(u"PC-XP", u"S-1-5-21-1-2-3-4", buffer, 260));
    EXPECT_EQ(QString::fromUtf16(buffer), QStringLiteral("untouched"));
    const QString mjones = SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"));
    EXPECT_TRUE(QvyGetProfileImagePath(u"PC-XP", reinterpret_cast<const char16_t*>(mjones.utf16()), buffer, 260));
    EXPECT_EQ(QString::fromUtf16(buffer), QStringLiteral("C:\\Documents and Settings\\mjones"));
    // A buffer too small for the path gets no shorter path that looks valid.
    EXPECT_FALSE(QvyGetProfileImagePath(u"PC-XP", reinterpret_cast<const char16_t*>(mjones.utf16()), buffer, 10));
    EXPECT_EQ(QString::fromUtf16(buffer), QString());

    // Long profile folders come through whole up to the longest path; a longer one is refused, never cut.
    const QString jsmithKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") +
                              SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith"));
    // "C:\" plus length-3 letters makes the folder exactly length characters long. For example,
    // 2000 gives 3 + 1997. The last case is one character over MaxLongPathLength.
    for (const qsizetype length : {qsizetype(2000), MaxLongPathLength, MaxLongPathLength + 1}) {
        const QString folder = QStringLiteral("C:\\") + QString(length - 3, u'p');
        SetMachineValue(Machine("PC-XP"), jsmithKey, QStringLiteral("ProfileImagePath"), simnet::regtype::ExpandSz,
                        simnet::RegStringData(folder));
        QString path;
        const int result = GetShellFolderValue(QStringLiteral("PC-XP"), ExportedResolverRootKey, QString(),
                                               QStringLiteral("QvyGetProfileImagePath"), QString(), path);
        // The folder at exactly the limit comes back whole. One character more gives sfrFailed
        // with an empty path, never a shortened one.
        EXPECT_EQ(result, length <= MaxLongPathLength ? sfrFound : sfrFailed) << length;
        EXPECT_EQ(path, length <= MaxLongPathLength ? folder : QString()) << length;
    }
}

// With HKEY_USERS as the root, the key is read from the interactive user's hive and the suffix is
// appended to the value found. A missing value gives sfrEmpty but a missing key gives sfrFailed.
// With HKEY_LOCAL_MACHINE, PC-LAST answers without an interactive user.
TEST_F(Profiles, ShellFolderValuesOfTheInteractiveUser) {
    struct Case {
        const char* Machine;
        HKEY Root;
        const char* Key;
        const char* Value;
        const char* Suffix;
        int Result;
        const char* Path;
    } const cases[] = {
        {"PC-XP", HKEY_USERS, "", "Desktop", "", sfrFound, "C:\\Documents and Settings\\jsmith\\Desktop"},
        {"PC-VISTA", HKEY_USERS, "", "Desktop", "\\Links", sfrFound, "C:\\Users\\jsmith\\Desktop\\Links"},
        {"PC-XP", HKEY_USERS, "", "NoSuchFolder", "", sfrEmpty, ""},
        {"PC-XP", HKEY_USERS, "\\Missing", "Desktop", "", sfrFailed, ""},
        {"PC-LAST", HKEY_USERS, "", "Desktop", "", sfrNoInteractiveUser, ""},
        {"PC-OFF", HKEY_USERS, "", "Desktop", "", sfrFailed, ""},
        {"PC-STOPPED", HKEY_LOCAL_MACHINE, "", "Common Desktop", "", sfrFailed, ""},
        {"PC-LAST", HKEY_LOCAL_MACHINE, "", "Common Desktop", "", sfrFound,
         "C:\\Documents and Settings\\All Users\\Desktop"},
    };
    for (const Case& c : cases) {
        // The Key column is appended to kShellFolders, so "\Missing" names a subkey that is not
        // there.
        QString key = kShellFolders + QString::fromLatin1(c.Key);
        QString path = QStringLiteral("old");
        EXPECT_EQ(GetShellFolderValue(QString::fromLatin1(c.Machine), c.Root, key, QString::fromLatin1(c.Value),
                                      QString::fromLatin1(c.Suffix), path),
                  c.Result)
            << c.Machine << " " << c.Value;
        EXPECT_EQ(path, QString::fromLatin1(c.Path)) << c.Machine << " " << c.Value;
    }
    // A folder value that is present but empty, also with a suffix (which alone would be no path).
    HKEY users = nullptr;
    ASSERT_EQ(ConnectMachineRegistry(QStringLiteral("PC-XP"), HKEY_USERS, users), ERROR_SUCCESS);
    HKEY folders = nullptr;
    ASSERT_EQ(RegOpenKeyEx(users, SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith")) + u'\\' + kShellFolders, 0,
                           KEY_SET_VALUE, &folders),
              ERROR_SUCCESS);
    // A single zero char16_t, so the 2-byte REG_SZ below holds only the terminator, that is, an
    // empty string.
    const char16_t empty = 0;
    ASSERT_EQ(RegSetValueEx(folders, QStringLiteral("Empty"), 0, REG_SZ, reinterpret_cast<const BYTE*>(&empty), 2),
              ERROR_SUCCESS);
    RegCloseKey(folders);
    RegCloseKey(users);
    QString path;
    // Even with the suffix "\x" the result is sfrEmpty. A suffix on its own is not treated as a
    // folder.
    EXPECT_EQ(GetShellFolderValue(QStringLiteral("PC-XP"), HKEY_USERS, kShellFolders, QStringLiteral("Empty"),
                                  QStringLiteral("\\x"), path),
              sfrEmpty);
}

// The fault makes RegLoadKey raise. The exception must pass through LoadUserHive, not be turned
// into false, and the connection to PC-XP must be closed on the way out.
TEST_F(Profiles, ALoadThatRaisesLeavesNoConnectionOpen) {
    simnet::TSimFault fault;
    fault.Raise = true;
    ASSERT_TRUE(Net->SetFault(QStringLiteral("PC-XP"), QStringLiteral("RegLoadKey"), fault));
    const QString sid = SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"));
    EXPECT_THROW(
        LoadUserHive(QStringLiteral("PC-XP"), QStringLiteral("C:\\Documents and Settings\\mjones\\ntuser.dat"), sid),
        simnet::ESimFault);
    EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-XP")), 0);
}

TEST_F(Profiles, AnUnloadThatRaisesLeavesNoConnectionOpen) {
    const QString sid = SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"));
    QString file;
    ASSERT_TRUE(GetUserHiveFileName(QStringLiteral("PC-XP"), sid, file));
    // The hive is loaded before the fault is set, so the load succeeds and the unload reaches
    // RegUnLoadKey, where it raises.
    ASSERT_TRUE(LoadUserHive(QStringLiteral("PC-XP"), file, sid));
    simnet::TSimFault fault;
    fault.Raise = true;
    ASSERT_TRUE(Net->SetFault(QStringLiteral("PC-XP"), QStringLiteral("RegUnLoadKey"), fault));
    EXPECT_THROW(UnloadUserHive(QStringLiteral("PC-XP"), sid), simnet::ESimFault);
    // After the exception no registry connection to PC-XP remains open.
    EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-XP")), 0);
}
