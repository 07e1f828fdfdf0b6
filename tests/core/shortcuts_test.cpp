// Shortcut files and remote copies on the demo network: shortcuts written into the special folders of its
// machines and read back with lnkinfo, the defaults, the hot key and the file name, deletion with and
// without the folder, file and folder-tree copies and their removal, and the refusal of a target folder
// that would make an operation act on a drive's root or on this computer's own disk.
#include "core/files.h"
#include "core/log.h"
#include "core/registry.h"
#include "core/shellfolders.h"
#include "core/shortcuts.h"
#include "platform/win/com.h"
#include "platform/win/fileio.h"
#include "platform/win/shelllink.h"
#include "tests/common/lnkinfo.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises shortcut, file and folder-tree operations on a simulated network whose machines' disks
// live in a temporary folder. Each test gets a fresh network from SetUp and takes a special
// folder's administrative-share path from ShareFolder. It then checks results through NativeOf,
// which maps that path onto the host file. Shortcuts are read back both by lnkinfo and by
// TShellLinkReader, and failures through the last-error code and text. kCtrlAlt puts the Ctrl and
// Alt flags in the high byte of a hot key word; OR-ing in a key such as 'W' gives Ctrl+Alt+W.
constexpr WORD kCtrlAlt = WORD(HOTKEYF_CONTROL | HOTKEYF_ALT) << 8;

class Shortcuts : public ::testing::Test {
protected:
    // Net is assigned inside the assertion, so a failed open stops the test before any operation
    // runs. Registry services are set up before COM, and TearDown undoes only COM.
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        ASSERT_TRUE(Net = testsupport::OpenDemoNetwork(Folder.path()));
        InitializeRegistryServices();
        ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    }
    // A test that calls CoUninitialize itself must call CoInitialize again before it ends, so this
    // call stays balanced.
    void TearDown() override { CoUninitialize(); }

    /// A special folder of a demo machine as its administrative-share path.
    QString ShareFolder(const QString& machine, TRemoteSpecialFolder folder) {
        // Uses EXPECT, not ASSERT, so a failed lookup is recorded and the function still returns
        // whatever ToAdminSharePath makes of path.
        QString path;
        EXPECT_TRUE(GetRemoteSpecialFolder(machine, folder, path))
            << machine.toStdString() << " " << GetLastErrorText().toStdString();
        QString share;
        ToAdminSharePath(machine, path, share);
        return share;
    }

    /// A name inside a folder given with or without its trailing separator.
    static QString JoinPathForTest(const QString& folder, const char* name) {
        // Share roots such as "\\\\pc-xp01\\c$\\" already end in a separator, and adding another
        // would double it.
        return (folder.endsWith(u'\\') ? folder : folder + u'\\') + QString::fromLatin1(name);
    }

    // Paths in these tests are Windows paths on the simulated machines; this turns one into the
    // host path behind it, which QFileInfo and lnkinfo can open.
    QString NativeOf(const QString& windowsPath) const { return testsupport::NativePath(*Net, windowsPath); }
    bool Exists(const QString& windowsPath) const { return QFileInfo::exists(NativeOf(windowsPath)); }

    QTemporaryDir Folder;
    simnet::TSimNetwork* Net = nullptr;
};

} // namespace

// For six machines of different kinds, writes a shortcut with every field set into one of their
// special folders. It then compares each field as lnkinfo reports it, and the show command and hot
// key from the file header.
TEST_F(Shortcuts, WrittenIntoTheDemoMachinesFoldersAndReadByLnkInfo) {
    struct Case {
        const char* Machine;
        TRemoteSpecialFolder Folder;
        const char* Below; // a folder that does not exist yet
        const char* Target;
        const char* Arguments;
        const char* WorkingDir;
        const char* Description;
        const char* IconFile;
        int IconIndex;
        BYTE ShowCmd;
        BYTE HotKey;
    } const cases[] = {
        {"PC-XP01", rsfDeskTop, "", "C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE", "/n /q",
         "C:\\Documents and Settings\\jsmith\\My Documents", "Write a letter",
         "C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE", 1, SW_SHOWMAXIMIZED, 'W'},
        {"PC-XP01", rsfPrograms, "Company Tools\\Reports", "C:\\Program Files\\Java\\jre1.6.0_05\\bin\\javaw.exe",
         "-jar \"C:\\Program Files\\Reports\\reports.jar\"", "C:\\Program Files\\Reports\\", "Monthly reports",
         "C:\\Program Files\\Reports\\reports.ico", 0, SW_SHOWNORMAL, 'R'},
        {"PC-VISTA1", rsfDeskTop, "", "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
         "http://intranet.corp.example.com/", "C:\\Program Files\\Mozilla Firefox\\", "Intranet",
         "C:\\Windows\\System32\\shell32.dll", 13, SW_SHOWMINNOACTIVE, '9'},
        {"PC-2K01", rsfCommonPrograms, "WinZip", "C:\\Program Files\\WinZip\\WINZIP32.EXE", "", "C:\\Temp",
         "WinZip for everyone", "C:\\Program Files\\WinZip\\WINZIP32.EXE", 2, SW_SHOWNORMAL, 'Z'},
        {"PC-NT401", rsfCommonDesktopDirectory, "", "C:\\WINNT\\system32\\notepad.exe", "C:\\boot.ini", "C:\\",
         "Boot settings", "C:\\WINNT\\system32\\shell32.dll", 70, SW_SHOWNORMAL, 'B'},
        {"CORPDC1", rsfCommonStartup, "", "C:\\WINDOWS\\system32\\cmd.exe", "/c C:\\Scripts\\logon.cmd", "C:\\Scripts",
         "Logon script", "C:\\WINDOWS\\system32\\cmd.exe", 0, SW_SHOWMINIMIZED, 'L'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Machine);
        const QString machine = QString::fromLatin1(c.Machine);
        QString folder = ShareFolder(machine, c.Folder);
        // ShareFolder only records failures, so an empty result stops this case here.
        ASSERT_FALSE(folder.isEmpty());
        if (*c.Below) {
            folder += u'\\' + QString::fromLatin1(c.Below);
            // The subfolder must not exist yet, so the creation below has to make it.
            ASSERT_FALSE(Exists(folder));
        }
        // Every case names the shortcut "Deployed", so it lands at Deployed.lnk in the target
        // folder.
        ASSERT_TRUE(CreateRemoteShellLink(machine, QString::fromLatin1(c.Target), QStringLiteral("Deployed"), folder,
                                          QString::fromLatin1(c.WorkingDir), QString::fromLatin1(c.Description),
                                          c.ShowCmd, c.HotKey, QString::fromLatin1(c.IconFile), c.IconIndex,
                                          QString::fromLatin1(c.Arguments)));
        const QString file = NativeOf(folder + QStringLiteral("\\Deployed.lnk"));
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();

        // lnkinfo is a separate reader of the written file; Ran is false when it could not be run,
        // with the reason in Problem.
        const lnkinfo::TReport report = lnkinfo::Run(file);
        ASSERT_TRUE(report.Ran) << report.Problem.toStdString();
        const std::string text = report.Text.toStdString();
        EXPECT_EQ(report.Value(QStringLiteral("Local path")), QString::fromLatin1(c.Target)) << text;
        EXPECT_EQ(report.Value(QStringLiteral("Command line arguments")), QString::fromLatin1(c.Arguments)) << text;
        EXPECT_EQ(report.Value(QStringLiteral("Working directory")), QString::fromLatin1(c.WorkingDir)) << text;
        EXPECT_EQ(report.Value(QStringLiteral("Description")), QString::fromLatin1(c.Description)) << text;
        EXPECT_EQ(report.Value(QStringLiteral("Icon location")), QString::fromLatin1(c.IconFile)) << text;
        // The icon index is compared as text, the way lnkinfo prints it.
        EXPECT_EQ(report.Value(QStringLiteral("Icon index")), QString::number(c.IconIndex)) << text;

        lnkinfo::THeader header;
        ASSERT_TRUE(lnkinfo::ReadHeader(file, header));
        EXPECT_EQ(header.ShowCommand, c.ShowCmd);
        EXPECT_EQ(header.HotKey, kCtrlAlt | c.HotKey); // always Ctrl+Alt with the key
    }
}

// Leaves the working folder, icon, hot key and arguments empty and checks what the written
// shortcut holds instead.
TEST_F(Shortcuts, DefaultsForWorkingFolderIconAndHotKey) {
    const QString folder = ShareFolder(QStringLiteral("PC-XP01"), rsfDeskTop);
    const QString target = QStringLiteral("C:\\Program Files\\Adobe\\Reader 8.0\\Reader\\AcroRd32.exe");
    // CreateShellLink takes the share folder directly, without a machine name.
    ASSERT_TRUE(CreateShellLink(target, QStringLiteral("Reader"), folder, QString(), QString(), SW_SHOWNORMAL, 0,
                                QString(), 0, QString()));
    const auto link = TShellLinkReader::ReadFile(folder + QStringLiteral("\\Reader.lnk"));
    ASSERT_TRUE(link.has_value());
    // An empty working folder becomes the target's own folder, with a trailing separator.
    EXPECT_EQ(link->WorkingDir, QStringLiteral("C:\\Program Files\\Adobe\\Reader 8.0\\Reader\\"));
    // An empty icon file becomes the target itself.
    EXPECT_EQ(link->IconLocation, target);
    EXPECT_EQ(link->HotKey, 0); // no hot key at all, not Ctrl+Alt alone
    EXPECT_EQ(link->TargetPath(), target);

    // lnkinfo, given the host file, must agree with TShellLinkReader, given the share path.
    const lnkinfo::TReport report = lnkinfo::Run(NativeOf(folder + QStringLiteral("\\Reader.lnk")));
    ASSERT_TRUE(report.Ran) << report.Problem.toStdString();
    EXPECT_EQ(report.Value(QStringLiteral("Working directory")),
              QStringLiteral("C:\\Program Files\\Adobe\\Reader 8.0\\Reader\\"));
    EXPECT_EQ(report.Value(QStringLiteral("Icon location")), target);
}

// Checks that ShellLinkFileName, creation and deletion turn a link name into the same file name.
TEST_F(Shortcuts, FileNamesOfCreationAndDeletionAgree) {
    const QString folder = ShareFolder(QStringLiteral("PC-XP01"), rsfDeskTop);
    const QString target = QStringLiteral("C:\\Tools\\tool.exe");
    auto create = [&](const char* name) {
        return CreateShellLink(target, QString::fromLatin1(name), folder, QString(), QString(), SW_SHOWNORMAL, 0,
                               QString(), 0, QString());
    };
    struct Case {
        const char* Name;
        const char* File;
    } const cases[] = {
        {"Tool 1", "Tool 1.lnk"},
        {"Tool 1.2", "Tool 1.2.lnk"}, // a point in the name is no extension
        {"Report.LNK", "Report.LNK"},
        {"Editor.lnk", "Editor.lnk"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(create(c.Name)) << c.Name;
        // ".lnk" is added unless the name already ends in it in any letter case: "Tool 1.2" gets
        // it, and "Report.LNK" keeps its own ending.
        EXPECT_EQ(ShellLinkFileName(QString::fromLatin1(c.Name)), QString::fromLatin1(c.File));
        EXPECT_TRUE(Exists(folder + u'\\' + QString::fromLatin1(c.File))) << c.Name;
    }
    // Deleting "Tool 1.2" deletes that shortcut and leaves "Tool 1.lnk" alone.
    ASSERT_TRUE(DeleteRemoteShellLink(QStringLiteral("PC-XP01"), QStringLiteral("Tool 1.2"), folder, false));
    EXPECT_FALSE(Exists(folder + QStringLiteral("\\Tool 1.2.lnk")));
    EXPECT_TRUE(Exists(folder + QStringLiteral("\\Tool 1.lnk")));
    // DeleteShellLink also accepts the folder with a trailing separator.
    EXPECT_TRUE(DeleteShellLink(QStringLiteral("Report.LNK"), folder + u'\\', false));
    EXPECT_FALSE(Exists(folder + QStringLiteral("\\Report.LNK")));
    EXPECT_FALSE(DeleteShellLink(QStringLiteral("Report"), folder, false)); // gone already
}

// A link name that leads out of its folder is refused by creation and deletion alike, with either separator:
// nothing is written beside or above the folder and the shortcut kept there is not deleted.
TEST_F(Shortcuts, ALinkNameLeadingOutOfItsFolderIsRefused) {
    // Kept.lnk sits in Programs, one level above the target folder Office, so any name that climbs
    // out by one level would reach it.
    const QString programs = ShareFolder(QStringLiteral("PC-XP01"), rsfPrograms);
    const QString folder = programs + QStringLiteral("\\Office");
    const QString target = QStringLiteral("C:\\Tools\\tool.exe");
    ASSERT_TRUE(CreateShellLink(target, QStringLiteral("Kept"), programs, QString(), QString(), SW_SHOWNORMAL, 0,
                                QString(), 0, QString()));
    // Taken after Kept is made; comparing it at the end also catches a refused creation that still
    // made the Office folder.
    const QStringList before = QDir(NativeOf(programs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Covers both separators, a climb hidden behind a subfolder, two rooted names and a
    // drive-qualified one.
    for (const char* name : {"..\\Kept", "../Kept", "Sub\\..\\..\\Kept", "\\Kept", "/Kept", "C:\\Kept"}) {
        SCOPED_TRACE(name);
        const QString linkName = QString::fromLatin1(name);
        EXPECT_FALSE(
            CreateShellLink(target, linkName, folder, QString(), QString(), SW_SHOWNORMAL, 0, QString(), 0, QString()));
        EXPECT_TRUE(GetLastErrorText().contains(QStringLiteral("leads out of its folder")))
            << GetLastErrorText().toStdString();
        // Deletion of the same names must be refused before anything is removed, so Kept.lnk
        // survives.
        EXPECT_FALSE(DeleteShellLink(linkName, folder, false));
        EXPECT_TRUE(GetLastErrorText().contains(QStringLiteral("leads out of its folder")))
            << GetLastErrorText().toStdString();
    }
    EXPECT_EQ(QDir(NativeOf(programs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(Exists(programs + QStringLiteral("\\Kept.lnk")));
}

// Checks the remove-folder flag of DeleteShellLink in three folders under Programs.
TEST_F(Shortcuts, DeletionWithAndWithoutRemovingTheFolder) {
    const QString programs = ShareFolder(QStringLiteral("PC-XP01"), rsfPrograms);
    const QString target = QStringLiteral("C:\\Tools\\tool.exe");
    auto create = [&](const QString& folder, const char* name) {
        return CreateShellLink(target, QString::fromLatin1(name), folder, QString(), QString(), SW_SHOWNORMAL, 0,
                               QString(), 0, QString());
    };

    // Without removal the emptied folder stays.
    const QString kept = programs + QStringLiteral("\\Kept");
    ASSERT_TRUE(create(kept, "Tool"));
    EXPECT_TRUE(DeleteShellLink(QStringLiteral("Tool"), kept, false));
    EXPECT_TRUE(Exists(kept));

    // With removal an emptied folder goes.
    const QString alone = programs + QStringLiteral("\\Alone");
    ASSERT_TRUE(create(alone, "Tool"));
    EXPECT_TRUE(DeleteShellLink(QStringLiteral("Tool"), alone, true));
    EXPECT_FALSE(Exists(alone));
    // Only the emptied folder goes; its parent Programs stays.
    EXPECT_TRUE(Exists(programs));

    // A folder that holds something else stays; the shortcut is gone and the result says the folder stayed.
    const QString shared = programs + QStringLiteral("\\Shared");
    ASSERT_TRUE(create(shared, "Tool"));
    ASSERT_TRUE(create(shared, "Other"));
    EXPECT_FALSE(DeleteShellLink(QStringLiteral("Tool"), shared, true));
    EXPECT_FALSE(Exists(shared + QStringLiteral("\\Tool.lnk")));
    EXPECT_TRUE(Exists(shared + QStringLiteral("\\Other.lnk")));
}

// Without COM the shell link object cannot be made, and CreateShellLink throws
// EErrorMessageException rather than returning false.
TEST_F(Shortcuts, WithoutComTheShellLinkObjectCannotBeMade) {
    CoUninitialize();
    // Resolving the folder is expected to work after CoUninitialize; only the shortcut needs COM.
    const QString folder = ShareFolder(QStringLiteral("PC-XP01"), rsfDeskTop);
    EXPECT_THROW(CreateShellLink(QStringLiteral("C:\\x.exe"), QStringLiteral("X"), folder, QString(), QString(),
                                 SW_SHOWNORMAL, 0, QString(), 0, QString()),
                 EErrorMessageException);
    EXPECT_FALSE(Exists(folder + QStringLiteral("\\X.lnk")));
    // Sets COM up again so TearDown's CoUninitialize has a matching call.
    ASSERT_TRUE(SUCCEEDED(CoInitialize()));
}

// Copies a host file into a remote folder twice, then deletes it with and without removing the
// folder.
TEST_F(Shortcuts, FileCopiesAndTheirRemoval) {
    QTemporaryDir source;
    const QString file = source.filePath(QStringLiteral("policy.txt"));
    testsupport::WriteFile(file, "first");
    const QString desktop = ShareFolder(QStringLiteral("PC-XP01"), rsfDeskTop);
    const QString folder = desktop + QStringLiteral("\\Policies");
    ASSERT_TRUE(ForceDirectories(folder));

    ASSERT_TRUE(CopyFileToRemoteFolder(QStringLiteral("PC-XP01"), file, folder));
    EXPECT_EQ(testsupport::ReadFile(NativeOf(folder + QStringLiteral("\\policy.txt"))), QByteArray("first"));
    testsupport::WriteFile(file, "second");
    ASSERT_TRUE(CopyFileToRemoteFolder(QStringLiteral("PC-XP01"), file, folder)); // overwrites
    EXPECT_EQ(testsupport::ReadFile(NativeOf(folder + QStringLiteral("\\policy.txt"))), QByteArray("second"));

    // Without removal the folder stays; with it an emptied folder goes, one that holds more stays.
    ASSERT_TRUE(DeleteFileFromRemoteFolder(QStringLiteral("PC-XP01"), file, folder, false));
    EXPECT_FALSE(Exists(folder + QStringLiteral("\\policy.txt")));
    EXPECT_TRUE(Exists(folder));
    ASSERT_TRUE(CopyFileToRemoteFolder(QStringLiteral("PC-XP01"), file, folder));
    // The folder holds only policy.txt again, so deletion with the flag set takes the folder as
    // well.
    ASSERT_TRUE(DeleteFileFromRemoteFolder(QStringLiteral("PC-XP01"), file, folder, true));
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(DeleteFileFromRemoteFolder(QStringLiteral("PC-XP01"), file, folder, true)); // nothing to delete
    // The file is no longer on the desktop, so this fails, and the desktop, which holds other
    // entries, stays.
    EXPECT_FALSE(DeleteFileFromFolder(QStringLiteral("PC-XP01"), file, desktop, true));
    EXPECT_TRUE(Exists(desktop));
}

// Copies a three-level tree onto a desktop that already holds an older copy of one file. It then
// removes the tree, first while one of its files is held open.
TEST_F(Shortcuts, DirectoryCopyAndRemoval) {
    QTemporaryDir source;
    const QString tree = source.filePath(QStringLiteral("Tools"));
    testsupport::WriteFile(tree + QStringLiteral("/tool.exe"), "MZ new");
    testsupport::WriteFile(tree + QStringLiteral("/conf/tool.ini"), "[tool]");
    testsupport::WriteFile(tree + QStringLiteral("/conf/deep/more.txt"), "more");
    const QString machine = QStringLiteral("PC-XP01");
    const QString desktop = ShareFolder(machine, rsfDeskTop);
    const QString copied = desktop + QStringLiteral("\\Tools");
    ASSERT_TRUE(ForceDirectories(copied));
    // The old tool.exe holds "MZ old", so the copy below can be seen to overwrite it.
    ASSERT_TRUE(WriteWholeFile(copied + QStringLiteral("\\tool.exe"), QByteArray("MZ old")));

    // The source given with a trailing separator still lands in a folder of its own name; existing files
    // are overwritten.
    ASSERT_TRUE(CopyDirectoryToRemoteFolder(machine, tree + u'/', desktop)) << GetLastErrorText().toStdString();
    EXPECT_EQ(testsupport::ReadFile(NativeOf(copied + QStringLiteral("\\tool.exe"))), QByteArray("MZ new"));
    EXPECT_EQ(testsupport::ReadFile(NativeOf(copied + QStringLiteral("\\conf\\tool.ini"))), QByteArray("[tool]"));
    EXPECT_EQ(testsupport::ReadFile(NativeOf(copied + QStringLiteral("\\conf\\deep\\more.txt"))), QByteArray("more"));

    // Removal stops at a file that cannot be deleted (held open by the machine) and keeps the rest of it.
    simnet::TSimMachine* pc = Net->FindMachine(machine);
    // The held file is named by its path on the machine, not by its share path.
    const QString held = QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop\\Tools\\conf\\tool.ini");
    {
        // The machine's mutex guards its held files; the braces release it before the removal
        // runs.
        QMutexLocker lock(&pc->Mutex());
        pc->HoldOpen(held);
    }
    // Only tool.ini is checked afterwards; which other files went before the failure is left open.
    EXPECT_FALSE(DeleteDirectoryFromRemoteFolder(machine, tree, desktop));
    EXPECT_TRUE(Exists(copied + QStringLiteral("\\conf\\tool.ini")));
    {
        QMutexLocker lock(&pc->Mutex());
        pc->ReleaseHeld(held);
    }
    // Then the whole tree with its top folder goes, and nothing else of the desktop.
    ASSERT_TRUE(DeleteDirectoryFromRemoteFolder(machine, tree, desktop)) << GetLastErrorText().toStdString();
    EXPECT_FALSE(Exists(copied));
    // desktop.ini belongs to the desktop itself and must survive the removal of the copied tree.
    EXPECT_TRUE(Exists(desktop + QStringLiteral("\\desktop.ini")));
}

// A shortcut, file or folder operation that the machine refuses leaves in the last-error slot the file it failed
// on and the system's reason, whatever it was: a read-only shortcut or file that is replaced or deleted, a file
// the machine holds open, a shortcut that is not there.
TEST_F(Shortcuts, AFailedOperationNamesTheFileAndTheSystemsReason) {
    const QString machine = QStringLiteral("PC-XP01");
    const QString desktop = ShareFolder(machine, rsfDeskTop);
    QTemporaryDir source;
    const QString file = source.filePath(QStringLiteral("policy.txt"));
    testsupport::WriteFile(file, "data");
    const QString tree = source.filePath(QStringLiteral("Tools"));
    testsupport::WriteFile(tree + QStringLiteral("/tool.exe"), "MZ");
    testsupport::WriteFile(tree + QStringLiteral("/conf/tool.ini"), "[tool]");
    const auto onDesktop = [&](const char* name) { return JoinPathForTest(desktop, name); };
    // Puts a shortcut, a file and a tree on the desktop, then makes one file of each read-only so
    // that replacing or deleting it is refused.
    ASSERT_TRUE(CreateRemoteShellLink(machine, QStringLiteral("C:\\x.exe"), QStringLiteral("Tool"), desktop, QString(),
                                      QString(), SW_SHOWNORMAL, 0, QString(), 0, QString()));
    ASSERT_TRUE(CopyFileToRemoteFolder(machine, file, desktop));
    ASSERT_TRUE(CopyDirectoryToRemoteFolder(machine, tree, desktop));
    for (const char* name : {"Tool.lnk", "policy.txt", "Tools\\tool.exe"})
        ASSERT_TRUE(SetFileAttributes(onDesktop(name), FILE_ATTRIBUTE_READONLY)) << name;
    // Held open only inside the last case, so the earlier cases find it free.
    const QString held = QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop\\Tools\\conf\\tool.ini");
    simnet::TSimMachine* pc = Net->FindMachine(machine);

    // Each case runs one refused operation and names, relative to the desktop, the file the error
    // text must contain.
    const struct {
        const char* Operation;
        std::function<bool()> Run;
        const char* File; // on the desktop
        DWORD Code;
    } cases[] = {
        {"a shortcut over a read-only one",
         [&] {
             // Uses the same name, Tool, as the read-only shortcut, with another target, so the
             // existing file would have to be replaced.
             return CreateRemoteShellLink(machine, QStringLiteral("C:\\y.exe"), QStringLiteral("Tool"), desktop,
                                          QString(), QString(), SW_SHOWNORMAL, 0, QString(), 0, QString());
         },
         "Tool.lnk", ERROR_ACCESS_DENIED},
        {"a read-only shortcut deleted",
         [&] { return DeleteRemoteShellLink(machine, QStringLiteral("Tool"), desktop, false); }, "Tool.lnk",
         ERROR_ACCESS_DENIED},
        {"a shortcut that is not there deleted",
         [&] { return DeleteRemoteShellLink(machine, QStringLiteral("Gone"), desktop, false); }, "Gone.lnk",
         ERROR_FILE_NOT_FOUND},
        {"a file over a read-only one", [&] { return CopyFileToRemoteFolder(machine, file, desktop); }, "policy.txt",
         ERROR_ACCESS_DENIED},
        {"a read-only file deleted", [&] { return DeleteFileFromRemoteFolder(machine, file, desktop, false); },
         "policy.txt", ERROR_ACCESS_DENIED},
        {"a folder over a read-only file", [&] { return CopyDirectoryToRemoteFolder(machine, tree, desktop); },
         "Tools\\tool.exe", ERROR_ACCESS_DENIED},
        {"a folder with a file held open deleted",
         [&] {
             {
                 // The lock is released before the deletion runs, as in DirectoryCopyAndRemoval.
                 QMutexLocker lock(&pc->Mutex());
                 pc->HoldOpen(held);
             }
             return DeleteDirectoryFromRemoteFolder(machine, tree, desktop);
         },
         "Tools\\conf\\tool.ini", ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Operation);
        // A failing call that records nothing leaves "sentinel", which fails both text checks
        // below.
        ReportErrorText(QStringLiteral("sentinel"));
        EXPECT_FALSE(c.Run());
        EXPECT_EQ(GetLastErrorCode(), c.Code);
        const QString text = GetLastErrorText();
        // SystemErrorText gives the system's wording for the expected code. The message must carry
        // it and the failing file's path, compared without regard to case.
        EXPECT_TRUE(text.contains(SystemErrorText(c.Code))) << text.toStdString();
        EXPECT_TRUE(text.contains(onDesktop(c.File), Qt::CaseInsensitive)) << text.toStdString();
    }
    // The held file stays held until here; the locker releases the mutex when the test returns.
    QMutexLocker lock(&pc->Mutex());
    pc->ReleaseHeld(held);
}

// Source names that end in no folder name must be refused for both deletion and copy, and the
// desktop's contents must stay.
TEST_F(Shortcuts, DirectoryRemovalWithoutASourceNameKeepsTheSpecialFolder) {
    const QString machine = QStringLiteral("PC-XP01");
    const QString desktop = ShareFolder(machine, rsfDeskTop);
    ASSERT_TRUE(CreateShellLink(QStringLiteral("C:\\x.exe"), QStringLiteral("Keep"), desktop, QString(), QString(),
                                SW_SHOWNORMAL, 0, QString(), 0, QString()));
    // Covers empty, blank, a drive root, a bare separator, a bare UNC prefix, and paths ending in
    // ".." or "."; none names a folder to remove under the desktop.
    for (const char* source : {"", "   ", "C:\\", "\\", "\\\\", "C:\\Tools\\..", "C:\\Tools\\."}) {
        ReportErrorText(QStringLiteral("sentinel"));
        EXPECT_FALSE(DeleteDirectoryFromRemoteFolder(machine, QString::fromLatin1(source), desktop)) << source;
        // The error text must change, so the refusal is reported rather than silent.
        EXPECT_NE(GetLastErrorText(), QStringLiteral("sentinel")) << source;
        EXPECT_TRUE(Exists(desktop + QStringLiteral("\\Keep.lnk"))) << source;
        EXPECT_TRUE(Exists(desktop + QStringLiteral("\\desktop.ini"))) << source;
        // Copy is only checked to fail; its error text is not compared.
        EXPECT_FALSE(CopyDirectoryToRemoteFolder(machine, QString::fromLatin1(source), desktop)) << source;
    }
}

// Runs six operations against fifteen target folders that are not folders on a machine's
// administrative share. Each must fail with its reason, and nothing may change on the share, in
// the working directory or in a local folder.
TEST_F(Shortcuts, ATargetFolderOffAMachinesAdministrativeShareIsRefusedWithItsReason) {
    QTemporaryDir source;
    const QString file = source.filePath(QStringLiteral("policy.txt"));
    testsupport::WriteFile(file, "data");
    testsupport::WriteFile(source.filePath(QStringLiteral("Tools/tool.exe")), "MZ");
    QTemporaryDir native; // a real folder of this computer that no operation may touch
    const QString machine = QStringLiteral("PC-XP01");
    const QString root = QStringLiteral("\\\\PC-XP01\\C$");
    // Listings of the C$ root and the current directory, compared at the end to show that nothing
    // was written.
    const QStringList before = QDir(NativeOf(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList localBefore = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Shortcut creation and deletion, file copy and deletion, and tree copy and deletion, each
    // taking the target folder as its argument.
    const std::function<bool(const QString&)> operations[] = {
        [&](const QString& f) {
            return CreateRemoteShellLink(machine, QStringLiteral("C:\\x.exe"), QStringLiteral("Tool"), f, QString(),
                                         QString(), SW_SHOWNORMAL, 0, QString(), 0, QString());
        },
        [&](const QString& f) { return DeleteRemoteShellLink(machine, QStringLiteral("Tool"), f, true); },
        [&](const QString& f) { return CopyFileToRemoteFolder(machine, file, f); },
        [&](const QString& f) { return DeleteFileFromRemoteFolder(machine, file, f, true); },
        [&](const QString& f) { return CopyDirectoryToRemoteFolder(machine, source.filePath("Tools"), f); },
        [&](const QString& f) { return DeleteDirectoryFromRemoteFolder(machine, source.filePath("Tools"), f); },
    };
    struct Case {
        QString Folder;
        const char* Reason;
    } const cases[] = {
        {QString(), "No target folder"},
        {QStringLiteral("  "), "No target folder"},
        {QStringLiteral("\\Tools"), "not a complete path"},
        {QStringLiteral("Tools"), "not a complete path"},
        {QStringLiteral("C:Tools"), "not a complete path"},
        {QStringLiteral("C:\\"), "not on a machine's administrative share"},
        {QStringLiteral("C:\\Temp"), "not on a machine's administrative share"},
        {native.path(), "not on a machine's administrative share"},
        {QStringLiteral("\\\\PC-XP01"), "not on a machine's administrative share"},
        {QStringLiteral("\\\\PC-XP01\\Public\\Tools"), "not on a machine's administrative share"},
        {QStringLiteral("\\\\PC-XP01\\ADMIN$\\Tools"), "not on a machine's administrative share"},
        {QStringLiteral("\\\\PC-XP01\\CD$\\Tools"), "not on a machine's administrative share"},
        {QStringLiteral("\\\\\\C$\\Tools"), "not on a machine's administrative share"},
        {QStringLiteral("\\\\PC-XP01\\C$\\.."), "above the root of its share"},
        {QStringLiteral("\\\\PC-XP01\\C$\\WINDOWS\\..\\..\\..\\tmp"), "above the root of its share"},
    };
    // Empty or blank has no folder, and a relative or drive-relative path is incomplete. A local
    // path, a bare machine, a share other than a drive letter's (ADMIN$ and CD$ included), or a
    // UNC path without a machine is off the share. A path whose ".." climbs past the share root,
    // as C$\\WINDOWS followed by three "..", is above it.
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            ReportErrorText(QStringLiteral("sentinel"));
            // The message names the failing pair of operation index and folder.
            EXPECT_FALSE(operations[i](c.Folder)) << "operation " << i << " on " << c.Folder.toStdString();
            EXPECT_TRUE(GetLastErrorText().contains(QString::fromLatin1(c.Reason)))
                << "operation " << i << " on " << c.Folder.toStdString() << ": " << GetLastErrorText().toStdString();
        }
    }
    // The C$ root and the working directory must be as they were, and the local folder must still
    // be empty.
    EXPECT_EQ(QDir(NativeOf(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), localBefore);
    EXPECT_TRUE(QDir(native.path()).isEmpty());
}

// Six special folders of a deployment are the root of the machine's system drive, so every operation works
// there, on this computer's own share as on any other machine's.
TEST_F(Shortcuts, TheRootOfAnAdministrativeShareIsATargetLikeAnyFolder) {
    QTemporaryDir source;
    const QString file = source.filePath(QStringLiteral("policy.txt"));
    testsupport::WriteFile(file, "data");
    testsupport::WriteFile(source.filePath(QStringLiteral("Tools/tool.exe")), "MZ");
    for (const char* name : {"PC-XP01", "ADMINPC"}) {
        SCOPED_TRACE(name);
        const QString machine = QString::fromLatin1(name);
        // Three spellings of the same root: plain, lower case with a trailing separator, and
        // through WINDOWS followed by "..", which must not count as above the share.
        const QString roots[] = {QStringLiteral("\\\\%1\\C$").arg(machine),
                                 QStringLiteral("\\\\%1\\c$\\").arg(machine.toLower()),
                                 QStringLiteral("\\\\%1\\C$\\WINDOWS\\..").arg(machine)};
        for (const QString& root : roots) {
            SCOPED_TRACE(root.toStdString());
            ASSERT_TRUE(CreateRemoteShellLink(machine, QStringLiteral("C:\\x.exe"), QStringLiteral("Tool"), root,
                                              QString(), QString(), SW_SHOWNORMAL, 0, QString(), 0, QString()))
                << GetLastErrorText().toStdString();
            // JoinPathForTest avoids a doubled separator after the second spelling's trailing one.
            const auto link = TShellLinkReader::ReadFile(JoinPathForTest(root, "Tool.lnk"));
            ASSERT_TRUE(link.has_value());
            EXPECT_EQ(link->TargetPath(), QStringLiteral("C:\\x.exe"));
            EXPECT_TRUE(DeleteRemoteShellLink(machine, QStringLiteral("Tool"), root, false));
            EXPECT_FALSE(Exists(JoinPathForTest(root, "Tool.lnk")));

            ASSERT_TRUE(CopyFileToRemoteFolder(machine, file, root)) << GetLastErrorText().toStdString();
            EXPECT_EQ(testsupport::ReadFile(NativeOf(JoinPathForTest(root, "policy.txt"))), QByteArray("data"));
            EXPECT_TRUE(DeleteFileFromRemoteFolder(machine, file, root, false));
            EXPECT_FALSE(Exists(JoinPathForTest(root, "policy.txt")));

            ASSERT_TRUE(CopyDirectoryToRemoteFolder(machine, source.filePath("Tools"), root))
                << GetLastErrorText().toStdString();
            EXPECT_EQ(testsupport::ReadFile(NativeOf(JoinPathForTest(root, "Tools\\tool.exe"))), QByteArray("MZ"));
            // Only the copied Tools tree is removed, not the root it was copied into.
            EXPECT_TRUE(DeleteDirectoryFromRemoteFolder(machine, source.filePath("Tools"), root));
            EXPECT_FALSE(Exists(JoinPathForTest(root, "Tools")));
        }
        // The drive's own folders stayed.
        EXPECT_TRUE(Exists(QStringLiteral("\\\\%1\\C$\\WINDOWS").arg(machine)));
    }
}
