// Special folders of remote machines: every folder of the table on each system kind with and without a user
// logged on, shell-folder variables in folder values (nested, repeated, unknown, referring to themselves),
// and the Windows folder on another drive.
#include "core/log.h"
#include "core/profiles.h"
#include "core/shellfolders.h"
#include "tests/core/folderkindsnetwork.h"

#include <QElapsedTimer>
#include <QSet>

using folderkinds::FolderKindsTest;

namespace {

// Checks how special folders of simulated remote machines resolve, driven by two tables:
// kExpectations gives each folder's path as a pattern per profile layout, and kKinds gives each
// machine kind's layout and root folders. Expected combines one row of each into a full path.
// Tests change the fixture's network through SetUserValue and SetMachineValue, writing folder
// values under kShellFolders. Tests that try several value sets call SetUp again, so each case
// starts from the generated network.
const QString kShellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// Adds nothing to FolderKindsTest; these tests get their own suite name while using that fixture's
// network and its SetUp.
class SpecialFolders : public FolderKindsTest {};

// What a folder resolves to on the three profile layouts. "P\" stands for jsmith's profile, "A\" for the All
// Users profile, "W\" for the Windows folder; "#code" for the failure recorded.
struct TFolderExpectation {
    // Each row names its folder, so rows need not follow the enum order; the first test checks
    // only that there are as many rows as folders.
    TRemoteSpecialFolder Folder;
    const char* Xp; // also 2000 and 2003
    const char* Nt4;
    const char* Vista;
};

// A pattern starting with P, A or W gets its prefix replaced by Expected, and "P\\.." stands for
// the profiles folder itself. Anything else, such as "C:\\Program Files" or a "#" code, is
// compared as written.
const TFolderExpectation kExpectations[] = {
    {rsfDeskTop, "P\\Desktop", "P\\Desktop", "P\\Desktop"},
    {rsfPrograms, "P\\Start Menu\\Programs", "P\\Start Menu\\Programs",
     "P\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {rsfPersonal, "P\\My Documents", "P\\Personal", "P\\Documents"},
    {rsfFavorites, "P\\Favorites", "P\\Favorites", "P\\Favorites"},
    {rsfStartup, "P\\Start Menu\\Programs\\Startup", "P\\Start Menu\\Programs\\Startup",
     "P\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {rsfRecent, "P\\Recent", "P\\Recent", "P\\AppData\\Roaming\\Microsoft\\Windows\\Recent"},
    {rsfSendTo, "P\\SendTo", "P\\SendTo", "P\\AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
    {rsfStartMenu, "P\\Start Menu", "P\\Start Menu", "P\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {rsfDesktopDirectory, "P\\Desktop", "P\\Desktop", "P\\Desktop"},
    {rsfNetHood, "P\\NetHood", "P\\NetHood", "P\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
    {rsfFonts, "W\\Fonts", "W\\Fonts", "W\\Fonts"},
    {rsfTemplates, "P\\Templates", "#1203", "P\\AppData\\Roaming\\Microsoft\\Windows\\Templates"},
    {rsfCommonStartmenu, "A\\Start Menu", "A\\Start Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
    {rsfCommonPrograms, "A\\Start Menu\\Programs", "A\\Start Menu\\Programs",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
    {rsfCommonStartup, "A\\Start Menu\\Programs\\Startup", "A\\Start Menu\\Programs\\Startup",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {rsfCommonDesktopDirectory, "A\\Desktop", "A\\Desktop", "C:\\Users\\Public\\Desktop"},
    {rsfAppdata, "P\\Application Data", "P\\Application Data", "P\\AppData\\Roaming"},
    {rsfPrintHood, "P\\PrintHood", "P\\PrintHood", "P\\AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts"},
    {rsfLocalAppData, "P\\Local Settings\\Application Data", "#1203", "P\\AppData\\Local"},
    {rsfCommonFavorites, "A\\Favorites", "#1203", "C:\\Users\\Public\\Favorites"},
    {rsfInternetCache, "P\\Local Settings\\Temporary Internet Files", "#1203",
     "P\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files"},
    {rsfCookies, "P\\Cookies", "#1203", "P\\AppData\\Roaming\\Microsoft\\Windows\\Cookies"},
    {rsfHistory, "P\\Local Settings\\History", "#1203", "P\\AppData\\Local\\Microsoft\\Windows\\History"},
    {rsfCommonAppData, "A\\Application Data", "#1203", "C:\\ProgramData"},
    {rsfWindows, "W", "W", "W"},
    {rsfSystem, "W\\System32", "W\\System32", "W\\System32"},
    {rsfProgramFiles, "C:\\Program Files", "C:\\Program Files", "C:\\Program Files"},
    {rsfMyPictures, "P\\My Documents\\My Pictures", "#1203", "P\\Pictures"},
    {rsfUserProfile, "P", "P", "P"},
    {rsfProgramFilesX86, "#1203", "#1203", "C:\\Program Files (x86)"}, // the Vista machines are 64-bit
    {rsfCommonTemplates, "A\\Templates", "#1203", "C:\\ProgramData\\Microsoft\\Windows\\Templates"},
    {rsfCommonDocuments, "A\\Documents", "#1203", "C:\\Users\\Public\\Documents"},
    {rsfCommonAdmintools, "A\\Start Menu\\Programs\\Administrative Tools", "#1203",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    {rsfAdmintools, "P\\Start Menu\\Programs\\Administrative Tools", "#1203",
     "P\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    {rsfProfileDirectory, "P\\..", "P\\..", "P\\.."},
    {rsfTasks, "W\\Tasks", "#1016", "W\\Tasks"}, // NT 4 has no task scheduler key; the value holds %SystemRoot%
    {rsfQuickLaunch, "P\\Application Data\\Microsoft\\Internet Explorer\\Quick Launch", "#1016",
     "P\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch"},
};

// One simulated machine kind: its name plus "-ON" or "-IDLE" gives the machine with or without a
// user logged on, and the three folders replace the W, P and A prefixes of a pattern.
struct TMachineKind {
    const char* Name;
    const char* Layout; // "xp", "nt4" or "vista": the column of kExpectations
    const char* Windows;
    const char* Profiles;
    // Empty for VISTA, whose column has no A pattern; its common folders are written out in full.
    const char* AllUsers;
};

// W2K, XP and SRV share the xp column but not the Windows folder, so "W\\Fonts" becomes
// "C:\\WINNT\\Fonts" on W2K and "C:\\WINDOWS\\Fonts" on XP.
const TMachineKind kKinds[] = {
    {"NT4", "nt4", "C:\\WINNT", "C:\\WINNT\\Profiles", "C:\\WINNT\\Profiles\\All Users"},
    {"W2K", "xp", "C:\\WINNT", "C:\\Documents and Settings", "C:\\Documents and Settings\\All Users"},
    {"XP", "xp", "C:\\WINDOWS", "C:\\Documents and Settings", "C:\\Documents and Settings\\All Users"},
    {"SRV", "xp", "C:\\WINDOWS", "C:\\Documents and Settings", "C:\\Documents and Settings\\All Users"},
    {"VISTA", "vista", "C:\\Windows", "C:\\Users", ""},
};

// A folder counts as per-user when its entry's registry root is HKEY_USERS or
// ExportedResolverRootKey; only these folders are expected to fail with ERROR_NOT_LOGGED_ON on an
// idle machine.
bool IsPerUser(TRemoteSpecialFolder folder) {
    const HKEY root = GetSpecialFolderEntry(folder).RootKey;
    return root == HKEY_USERS || root == ExportedResolverRootKey;
}

// Picks the column from the kind's layout, using Xp for any layout other than nt4 and vista, then
// swaps the one-letter prefix for that kind's folder. For example, "W\\Fonts" on VISTA becomes
// "C:\\Windows\\Fonts", and "A\\Desktop" on NT4 becomes "C:\\WINNT\\Profiles\\All Users\\Desktop".
QString Expected(const TFolderExpectation& e, const TMachineKind& kind) {
    const QString layout = QString::fromLatin1(kind.Layout);
    QString text = QString::fromLatin1(layout == u"nt4" ? e.Nt4 : layout == u"vista" ? e.Vista : e.Xp);
    const QString profile = QString::fromLatin1(kind.Profiles) + QStringLiteral("\\jsmith");
    // Checked before the P prefix, which would otherwise give the user's profile followed by
    // "\\..". On XP, "P\\.." becomes "C:\\Documents and Settings".
    if (text == u"P\\..")
        return QString::fromLatin1(kind.Profiles);
    if (text.startsWith(u"P"))
        return profile + text.mid(1);
    if (text.startsWith(u"A"))
        return QString::fromLatin1(kind.AllUsers) + text.mid(1);
    if (text.startsWith(u"W"))
        return QString::fromLatin1(kind.Windows) + text.mid(1);
    // Error patterns such as "#1203" and full paths such as "C:\\ProgramData" match no prefix and
    // pass unchanged.
    return text;
}

} // namespace

// Covers every folder on ten machines: five kinds, each once with a user logged on and once idle.
TEST_F(SpecialFolders, EveryFolderOnEveryKindWithAndWithoutALoggedOnUser) {
    // A folder added to the enum without a row here fails this count check at once instead of
    // going untested.
    ASSERT_EQ(std::size(kExpectations), std::size_t(RemoteSpecialFolderCount));
    for (const TMachineKind& kind : kKinds) {
        for (const bool loggedOn : {true, false}) {
            const QString machine =
                QString::fromLatin1(kind.Name) + (loggedOn ? QStringLiteral("-ON") : QStringLiteral("-IDLE"));
            for (const TFolderExpectation& e : kExpectations) {
                const QString expected = Expected(e, kind);
                SCOPED_TRACE(QStringLiteral("%1 %2").arg(machine, SpecialFolderName(e.Folder)).toStdString());
                // Seeds the last error and the path with known values. An expected failure then
                // cannot pass on a code left by an earlier lookup, and a failing check shows what
                // the call left in path.
                ReportErrorCode(ERROR_INVALID_DATA);
                QString path = QStringLiteral("stale");
                // The machine is given with a leading double backslash here, while the other tests
                // pass bare names.
                const bool ok = GetRemoteSpecialFolder(QStringLiteral("\\\\") + machine, e.Folder, path);
                // This check comes first: on an idle machine a per-user folder must fail with
                // ERROR_NOT_LOGGED_ON even where its column records a "#" code.
                if (!loggedOn && IsPerUser(e.Folder)) {
                    EXPECT_FALSE(ok) << path.toStdString();
                    EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_LOGGED_ON);
                } else if (expected.startsWith(u'#')) {
                    EXPECT_FALSE(ok) << path.toStdString();
                    // The text after "#" is compared as a number, so "#1016" expects the code
                    // 1016.
                    EXPECT_EQ(GetLastErrorCode(), expected.mid(1).toUInt());
                } else {
                    EXPECT_TRUE(ok) << GetLastErrorText().toStdString();
                    EXPECT_EQ(path, expected);
                }
            }
        }
    }
}

// Bare machine names; both a machine that is off and one that does not exist are expected to fail
// with ERROR_REGISTRY_IO_FAILED.
TEST_F(SpecialFolders, UnreachableMachineFailsAsARegistryFailure) {
    QString path;
    EXPECT_FALSE(GetRemoteSpecialFolder(QStringLiteral("PC-OFF"), rsfCommonPrograms, path));
    EXPECT_EQ(GetLastErrorCode(), ERROR_REGISTRY_IO_FAILED);
    EXPECT_FALSE(GetRemoteSpecialFolder(QStringLiteral("NO-SUCH-PC"), rsfWindows, path));
    EXPECT_EQ(GetLastErrorCode(), ERROR_REGISTRY_IO_FAILED);
}

TEST_F(SpecialFolders, LoadedHiveIsNoInteractiveLogonExceptOnNT4) {
    // Loading the user's own hive (as a deployment does for a user who left) is no interactive logon: the
    // user's classes hive is missing. NT 4 has no classes hive and knows the user by the hive alone.
    struct Case {
        const char* Machine;
        const char* Hive;
        bool Resolves;
    } const cases[] = {
        {"XP-IDLE", "C:\\Documents and Settings\\jsmith\\NTUSER.DAT", false},
        {"VISTA-IDLE", "C:\\Users\\jsmith\\NTUSER.DAT", false},
        {"NT4-IDLE", "C:\\WINNT\\Profiles\\jsmith\\NTUSER.DAT", true},
    };
    // Each case unloads the hive it loaded, so the idle machines are as the fixture made them for
    // the next case.
    for (const Case& c : cases) {
        const QString machine = QString::fromLatin1(c.Machine);
        // Stops the test if the hive cannot be loaded, since the lookup below would then test
        // nothing.
        ASSERT_TRUE(LoadUserHive(machine, QString::fromLatin1(c.Hive), JsmithSid())) << c.Machine;
        QString path;
        EXPECT_EQ(GetRemoteSpecialFolder(machine, rsfDeskTop, path), c.Resolves) << c.Machine;
        if (!c.Resolves) {
            EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_LOGGED_ON) << c.Machine;
        }
        EXPECT_TRUE(UnloadUserHive(machine, JsmithSid())) << c.Machine;
    }
}

// Reads the system folder, drive letter and Windows folder name. Then it moves SystemRoot to D:
// and checks that the drive, %SystemRoot% in any letter case and the Tasks folder all follow it.
TEST_F(SpecialFolders, SystemFoldersAndTheSystemDrive) {
    QString path;
    ASSERT_TRUE(GetRemoteSpecialFolder(QStringLiteral("XP-ON"), rsfSystem, path));
    EXPECT_EQ(path, QStringLiteral("C:\\WINDOWS\\System32"));
    QString drive;
    ASSERT_TRUE(GetRemoteSystemDrive(QStringLiteral("XP-ON"), drive));
    // The drive comes back as the bare letter, without colon or separator.
    EXPECT_EQ(drive, QStringLiteral("C"));
    QString name;
    ASSERT_TRUE(GetRemoteSystemRootName(QStringLiteral("W2K-ON"), name));
    // Only the last part of W2K's "C:\\WINNT" is returned.
    EXPECT_EQ(name, QStringLiteral("WINNT"));

    // A machine whose Windows folder lies on drive D:.
    SetMachineValue(QStringLiteral("XP-ON"), QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                    QStringLiteral("SystemRoot"), QStringLiteral("D:\\WINNT"));
    // The second call sees the changed value, so the drive is not kept from the first call.
    ASSERT_TRUE(GetRemoteSystemDrive(QStringLiteral("XP-ON"), drive));
    EXPECT_EQ(drive, QStringLiteral("D"));
    // The three spellings show that variable names match regardless of letter case; each must
    // expand to the new Windows folder.
    for (const char* text : {"%SYSTEMROOT%\\Tools", "%systemroot%\\Tools", "%SystemRoot%\\Tools"}) {
        path = QString::fromLatin1(text);
        bool expanded = false;
        ASSERT_TRUE(ExpandShellFolderVariables(QStringLiteral("XP-ON"), path, &expanded)) << text;
        EXPECT_TRUE(expanded);
        EXPECT_EQ(path, QStringLiteral("D:\\WINNT\\Tools")) << text;
    }
    ASSERT_TRUE(GetRemoteSpecialFolder(QStringLiteral("XP-ON"), rsfTasks, path)); // "%SystemRoot%\Tasks"
    EXPECT_EQ(path, QStringLiteral("D:\\WINNT\\Tasks"));
}

TEST_F(SpecialFolders, VariablesInTextsAndInFolderValues) {
    // Expands texts directly first, then resolves a folder whose value uses the variable of
    // another folder.
    const QString machine = QStringLiteral("XP-ON");
    const QString profile = QStringLiteral("C:\\Documents and Settings\\jsmith");
    struct Case {
        const char* Text;
        bool Ok;
        bool Expanded;
        QString Result;
    } const cases[] = {
        {"C:\\Plain\\Folder", true, false, QStringLiteral("C:\\Plain\\Folder")},
        {"%WINDIR%\\a;%windir%\\b", true, true, QStringLiteral("C:\\WINDOWS\\a;C:\\WINDOWS\\b")},
        {"%USERPROFILE%\\x\\%PROGRAMFILES%", true, true, profile + QStringLiteral("\\x\\C:\\Program Files")},
        {"%DESKTOP%", true, true, profile + QStringLiteral("\\Desktop")},
        {"%NOSUCH%\\x", false, false, {}},
        {"C:\\Sales 100%\\x", false, false, {}}, // a literal percent sign names no variable
    };
    for (const Case& c : cases) {
        QString path = QString::fromLatin1(c.Text);
        // Starts the flag at the opposite of the expected value, so the check below fails unless
        // the call writes it.
        bool expanded = !c.Expanded;
        EXPECT_EQ(ExpandShellFolderVariables(machine, path, &expanded), c.Ok) << c.Text;
        EXPECT_EQ(expanded, c.Expanded) << c.Text;
        if (c.Ok) {
            // Expansion only substitutes text: in the third case "%PROGRAMFILES%" lands after
            // "\\x\\" as "C:\\Program Files", giving a drive in the middle of the path.
            EXPECT_EQ(path, c.Result) << c.Text;
        } else {
            // The expected message is built from path as the call left it, so it names whatever
            // text the call stopped at.
            EXPECT_EQ(GetLastErrorText(), InvalidShellVariableText(path)) << c.Text;
        }
    }

    // A folder value written with the variables of other folders resolves them on the same machine.
    SetUserValue(machine, kShellFolders, QStringLiteral("Favorites"), QStringLiteral("%APPDATA%\\Favs"));
    // Two steps: Favorites names %APPDATA% and AppData names %UserProfile%, so Favorites becomes
    // the profile followed by "\\Roaming\\Favs".
    SetUserValue(machine, kShellFolders, QStringLiteral("AppData"), QStringLiteral("%UserProfile%\\Roaming"));
    QString path;
    ASSERT_TRUE(GetRemoteSpecialFolder(machine, rsfFavorites, path)) << GetLastErrorText().toStdString();
    EXPECT_EQ(path, profile + QStringLiteral("\\Roaming\\Favs"));
}

// Covers three ways a value can lead back to the folder being resolved. Each must fail with a
// message containing "refers back to itself" instead of recursing without end.
TEST_F(SpecialFolders, ValuesReferringToThemselvesFail) {
    const QString machine = QStringLiteral("XP-ON");
    struct Case {
        const char* Title;
        QList<std::pair<const char*, const char*>> Values;
        TRemoteSpecialFolder Folder;
    } const cases[] = {
        {"directly", {{"Personal", "%PERSONAL%\\Sub"}}, rsfPersonal},
        {"through another folder", {{"Cookies", "%FAVORITES%\\c"}, {"Favorites", "%COOKIES%\\f"}}, rsfCookies},
        {"through a shared variable", {{"Desktop", "%DESKTOPDIRECTORY%\\d"}}, rsfDesktopDirectory},
    };
    for (const Case& c : cases) {
        SetUp(); // the network as generated
        // After SetUp the values of the previous case are gone, so each case sees only its own
        // loop.
        for (const auto& [name, value] : c.Values)
            SetUserValue(machine, kShellFolders, QString::fromLatin1(name), QString::fromLatin1(value));
        QString path;
        // In the second case Cookies names Favorites and Favorites names Cookies, so the loop
        // closes one folder away from where it started.
        EXPECT_FALSE(GetRemoteSpecialFolder(machine, c.Folder, path)) << c.Title;
        EXPECT_TRUE(GetLastErrorText().contains(QStringLiteral("refers back to itself"))) << c.Title;
        // The folders that do not take part still resolve on the same thread.
        EXPECT_TRUE(GetRemoteSpecialFolder(machine, rsfSendTo, path)) << c.Title;
    }
}

namespace {

// Folders whose values can be set, with the variable that names each: jsmith's own (Machine false) and the
// machine's common ones.
struct TChainFolder {
    const char* Value;
    const char* Variable;
    // When set, the chain test writes this folder with SetMachineValue instead of SetUserValue.
    bool Machine;
};

// Row order matters. The chain test pairs rows 0 and 1, 2 and 3 and so on into levels, and the
// hostile test uses the first ten rows as one chain. So row 9 is Templates and row 26 is Common
// Documents.
const TChainFolder kChainFolders[] = {
    {"Programs", "%PROGRAMS%", false},
    {"Personal", "%PERSONAL%", false},
    {"Favorites", "%FAVORITES%", false},
    {"Startup", "%STARTUP%", false},
    {"Recent", "%RECENT%", false},
    {"SendTo", "%SENDTO%", false},
    {"Start Menu", "%STARTMENU%", false},
    {"NetHood", "%NETHOOD%", false},
    {"Fonts", "%FONTS%", false},
    {"Templates", "%TEMPLATES%", false},
    {"AppData", "%APPDATA%", false},
    {"PrintHood", "%PRINTHOOD%", false},
    {"Local AppData", "%LOCALAPPDATA%", false},
    {"Cache", "%INTERNETCACHE%", false},
    {"Cookies", "%COOKIES%", false},
    {"History", "%HISTORY%", false},
    {"My Pictures", "%MYPICTURES%", false},
    {"Administrative Tools", "%ADMINTOOLS%", false},
    {"Desktop", "%DESKTOP%", false},
    {"Common Start Menu", "%COMMONSTARTMENU%", true},
    {"Common Programs", "%COMMONPROGRAMS%", true},
    {"Common Startup", "%COMMONSTARTUP%", true},
    {"Common Desktop", "%COMMONDESKTOPDIRECTORY%", true},
    {"Common Favorites", "%COMMONFAVORITES%", true},
    {"Common AppData", "%COMMONAPPDATA%", true},
    {"Common Templates", "%COMMONTEMPLATES%", true},
    {"Common Documents", "%COMMONDOCUMENTS%", true},
    {"Common Administrative Tools", "%COMMONADMINTOOLS%", true},
};

// Indexes kChainFolders by position, so callers depend on the row order above.
QString Variable(int folder) {
    return QString::fromLatin1(kChainFolders[folder].Variable);
}

} // namespace

TEST_F(SpecialFolders, FoldersSharedByManyValuesResolveOnceAndCorrectly) {
    // Fourteen levels of two folders, each naming both folders of the level below: resolved again for every
    // reference, the top would take 16384 look-ups, twice as many with every level.
    const QString machine = QStringLiteral("XP-ON");
    // Row f from 2 up joins the two rows of the level below, at f / 2 * 2 - 2 and f / 2 * 2 - 1.
    // Rows 2 and 3 are both "C:D:" and rows 4 and 5 are "C:D:C:D:", so each level doubles the
    // length.
    QStringList expected{QStringLiteral("C:"), QStringLiteral("D:")};
    for (int folder = 2; folder < int(std::size(kChainFolders)); ++folder)
        expected.append(expected[folder / 2 * 2 - 2] + expected[folder / 2 * 2 - 1]);
    for (int folder = 0; folder < int(std::size(kChainFolders)); ++folder) {
        // Only rows 0 and 1 hold text; row 5 (SendTo), for example, holds "%FAVORITES%%STARTUP%",
        // the two variables of level 1.
        const QString value =
            folder < 2 ? expected[folder] : Variable(folder / 2 * 2 - 2) + Variable(folder / 2 * 2 - 1);
        const QString name = QString::fromLatin1(kChainFolders[folder].Value);
        if (kChainFolders[folder].Machine)
            SetMachineValue(machine, kShellFolders, name, value);
        else
            SetUserValue(machine, kShellFolders, name, value);
    }

    // The timer covers both resolutions below; its loose bound catches look-ups that double with
    // every level, as counted above.
    QElapsedTimer timer;
    timer.start();
    QString path;
    ASSERT_TRUE(GetRemoteSpecialFolder(machine, rsfCommonDocuments, path)) << GetLastErrorText().toStdString();
    // Row 26 is at level 13: two characters doubled 13 times gives 16384.
    EXPECT_EQ(path, expected[26]);
    EXPECT_EQ(path.size(), 16384);
    // One level more would be longer than any path: refused as a missing folder.
    path = Variable(26) + Variable(27);
    EXPECT_FALSE(ExpandShellFolderVariables(machine, path));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NO_NET_OR_BAD_PATH);
    EXPECT_LT(timer.elapsed(), 10000); // a few milliseconds
}

// Three values that would grow without bound or past a path's length. Each resolution must fail
// quickly, leave at most MaxLongPathLength characters in path and not disturb later lookups.
TEST_F(SpecialFolders, HostileValuesAreRefusedWithoutBuildingHugePaths) {
    const QString machine = QStringLiteral("XP-ON");
    // Used on both sides of WINDIR in the third case.
    const QString percents(16000, u'%');
    struct Case {
        const char* Title;
        QList<std::pair<QString, QString>> UserValues;
        QString WindowsFolder; // the machine's SystemRoot when not empty
        TRemoteSpecialFolder Folder;
        DWORD Error; // 0: the text below
        const char* Text;
    };
    // Ten folders, each naming the one below four times: a million-fold growth from a few hundred bytes.
    QList<std::pair<QString, QString>> fourfold{{QString::fromLatin1(kChainFolders[0].Value), "C:\\r"}};
    // Row 0 (Programs) holds "C:\\r", and each row up to 9 holds four copies of the variable below
    // it. Templates at row 9 would thus expand to 4^9 = 262144 copies of those four characters,
    // 1048576 in all.
    for (int level = 1; level < 10; ++level)
        fourfold.append({QString::fromLatin1(kChainFolders[level].Value), Variable(level - 1).repeated(4)});
    // The second value is three characters longer than MaxLongPathLength before any expansion.
    const Case cases[] = {
        {"each value naming the one below four times", fourfold, {}, rsfTemplates, ERROR_NO_NET_OR_BAD_PATH, ""},
        {"a value longer than a path",
         {{"Favorites", "C:\\" + QString(MaxLongPathLength, u'x')}},
         {},
         rsfFavorites,
         ERROR_NO_NET_OR_BAD_PATH,
         ""},
        // Each pass turns "%%WINDIR%%" into "%WINDIR%" again, one layer at a time.
        {"a variable that forms itself again",
         {{"Favorites", percents + "WINDIR" + percents}},
         "WINDIR",
         rsfFavorites,
         0,
         "Shell Folder Variables are still named"},
    };
    for (const Case& c : cases) {
        SetUp(); // the network as generated
        for (const auto& [name, value] : c.UserValues)
            SetUserValue(machine, kShellFolders, name, value);
        // Only the third case sets SystemRoot; with the bare text "WINDIR" as its value, %WINDIR%
        // expands back to its own name.
        if (!c.WindowsFolder.isEmpty())
            SetMachineValue(machine, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                            QStringLiteral("SystemRoot"), c.WindowsFolder);
        QElapsedTimer timer;
        timer.start();
        QString path;
        EXPECT_FALSE(GetRemoteSpecialFolder(machine, c.Folder, path)) << c.Title;
        // An error of 0 selects the text check; the other cases are checked by code.
        if (c.Error) {
            EXPECT_EQ(GetLastErrorCode(), c.Error) << c.Title;
        } else {
            EXPECT_TRUE(GetLastErrorText().contains(QString::fromLatin1(c.Text)))
                << c.Title << ": " << GetLastErrorText().toStdString();
        }
        // Even a failed resolution must not leave a path longer than MaxLongPathLength.
        EXPECT_LE(path.size(), MaxLongPathLength) << c.Title;
        EXPECT_LT(timer.elapsed(), 10000) << c.Title; // well under a second
        // The machine's other folders still resolve on the same thread.
        EXPECT_TRUE(GetRemoteSpecialFolder(machine, rsfCookies, path)) << c.Title;
    }
}

// Checks the variable table itself. Lookups follow table order, folder names are unique and found
// regardless of case, and every variable's csidl belongs to a folder with that csidl.
TEST(ShellVariables, TableOrderDecidesAndEveryVariableHasAFolder) {
    QString name;
    std::uint8_t csidl = 0;
    // Matching ignores case, and the name comes back as the table writes it: the text's "%WinDir%"
    // is returned as "%WINDIR%".
    ASSERT_TRUE(FindShellVariable(QStringLiteral("%system%\\x;%WinDir%"), name, csidl));
    EXPECT_EQ(name, QStringLiteral("%WINDIR%")); // earlier in the table, though later in the text
    EXPECT_EQ(csidl, 0x24);
    ASSERT_TRUE(FindShellVariable(QStringLiteral("%ProgramFilesX86%"), name, csidl));
    EXPECT_EQ(name, QStringLiteral("%PROGRAMFILESX86%"));
    EXPECT_FALSE(FindShellVariable(QStringLiteral("%TEMP%"), name, csidl));

    QSet<QString> names;
    for (int i = 0; i < RemoteSpecialFolderCount; ++i) {
        const auto folder = TRemoteSpecialFolder(i);
        names.insert(SpecialFolderName(folder));
        TRemoteSpecialFolder byName;
        // The lowercased name still finds the folder, so lookup by name ignores case.
        ASSERT_TRUE(FindSpecialFolderByName(SpecialFolderName(folder).toLower(), byName));
        EXPECT_EQ(byName, folder);
    }
    // The set's size equals the folder count only if no two folders share a name.
    EXPECT_EQ(names.size(), RemoteSpecialFolderCount);
    // Each row's csidl must map to some folder whose own csidl is the same value, so no variable
    // is left without a folder.
    for (const TShellVarRec& row : ShellVariables) {
        TRemoteSpecialFolder folder;
        ASSERT_TRUE(FindSpecialFolderByCsidl(row.Csidl, folder)) << row.Name;
        EXPECT_EQ(SpecialFolderCsidls[folder], row.Csidl);
    }
    TRemoteSpecialFolder folder;
    ASSERT_TRUE(FindSpecialFolderByCsidl(0x10, folder));
    EXPECT_EQ(folder, rsfDesktopDirectory);
}
