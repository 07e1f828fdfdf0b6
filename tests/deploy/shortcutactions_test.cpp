// The shortcut actions through the worker on a generated network: each kind of definition created and
// removed again with its rows, texts and lines; the window state of a Normal shortcut; the folders the
// special-folder names lead to, the root of the system drive included; and the failures of an action, among
// them a folder the machine did not resolve and a definition without the name it acts on, which touch no
// file at all.
#include "core/paths.h"
#include "core/shortcuts.h"
#include "deploy/shortcutactions.h"
#include "platform/win/com.h"
#include "platform/win/shelllink.h"
#include "tests/common/lnkinfo.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/workerfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace workertest;

namespace {

// The desktop of jsmith on XP-ON, reached through the C$ administrative share; every test expects
// the name rsfDeskTop to resolve to this folder.
const QString kDesktop = QStringLiteral("\\\\XP-ON\\C$\\Documents and Settings\\jsmith\\Desktop");

class ShortcutActions : public WorkerTest {
protected:
    /// A run of the given kind and action whose definition is named "Tools" and goes to the desktop.
    TRunSnapshot Run(int kind, const QString& action) {
        // All three definitions are filled whatever the kind, so a test changes only the one that
        // its kind reads; the Normal definition's target comes from CreateRun, not from here.
        TRunSnapshot run = CreateRun();
        run.RunAction = action;
        run.ShortcutKind = kind;
        run.Normal->ShortCutName = QStringLiteral("Tools");
        run.Normal->LinkName = QStringLiteral("Tools");
        // The bytes are not a real shortcut; only the presence of the file at its destination is
        // checked.
        testsupport::WriteFile(Sources.filePath(QStringLiteral("Tools.lnk")), "L shortcut bytes");
        TShortcutDefinitionRecord file;
        file.Kind = skFileCopy;
        file.ShortCutName = QStringLiteral("Tools");
        file.SourceLinkFileName = Sources.filePath(QStringLiteral("Tools.lnk"));
        file.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
        run.FileCopy = file;
        // A tree two levels deep, so a Directory Copy must also create the conf subfolder and
        // later remove it.
        testsupport::WriteFile(Sources.filePath(QStringLiteral("Tools/tool.exe")), "MZ");
        testsupport::WriteFile(Sources.filePath(QStringLiteral("Tools/conf/tool.ini")), "[tool]");
        TShortcutDefinitionRecord folder;
        folder.Kind = skDirectoryCopy;
        folder.ShortCutName = QStringLiteral("Tools");
        folder.SourceDirectory = Sources.filePath(QStringLiteral("Tools"));
        folder.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
        run.DirectoryCopy = folder;
        return run;
    }

    // Runs the whole worker thread for XP-ON in CORP against the named special folder and returns
    // every report it made.
    std::shared_ptr<TRecordingReports> RunOn(const TRunSnapshot& run, const QString& folderName) {
        auto reports = std::make_shared<TRecordingReports>();
        TShortCutThread worker(QStringLiteral("XP-ON"), QStringLiteral("CORP"), run, reports, TWorkerTag{3, 1},
                               DeploymentVariableBlock(), QStringLiteral("Creating ShortCut"), QStringLiteral("Tools"),
                               folderName);
        // WaitFor blocks until the thread ends, so the returned reports are complete before any
        // test reads them.
        EXPECT_TRUE(worker.Start());
        worker.WaitFor();
        return reports;
    }
};

} // namespace

// Each kind is created and then removed on the same desktop, so the removal always finds what the
// creation wrote.
TEST_F(ShortcutActions, EachKindIsCreatedAndRemovedWithItsReports) {
    struct Case {
        int Kind;
        const char* Written; // below the desktop
        const char* CreateStatus;
        const char* CreateText;
        const char* CreateLive;
        const char* RemoveStatus;
        const char* RemoveText;
        const char* RemoveLive;
    } const cases[] = {
        {skNormal, "Tools.lnk", "Creating Shortcut", "Create ShortCut Successfully \\\\",
         "Creating Shortcut Successfully - Tools", "Removing Shortcut", "Removing Shortcut Successfully \\\\",
         "Removing Shortcut Successfully - Tools"},
        {skFileCopy, "Tools.lnk", "Creating File Shortcut", "Creating File Shortcut Successfully \\\\",
         "Creating File Shortcut Successfully - Tools", "Removing File Shortcut",
         "Removing File Shortcut Successfully \\\\", "Removing File Shortcut Successfully - Tools"},
        {skDirectoryCopy, "Tools\\conf\\tool.ini", "Creating Directory Shortcut",
         "Creating Directory Shortcut Successfully \\\\", "Creating Directory Shortcut Successfully - Tools",
         "Removing Directory Shortcut", "Removing Directory Shortcut Successfully \\\\",
         "Removing Directory Shortcut Successfully - Tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        // For skNormal this is kDesktop followed by "\Tools.lnk"; for a Directory Copy it is the
        // deepest copied file, "Tools\conf\tool.ini".
        const QString written = kDesktop + u'\\' + QString::fromLatin1(c.Written);

        const auto created = RunOn(Run(c.Kind, RunActionCreateShortcut), QStringLiteral("rsfDeskTop"));
        // Exactly one status row per run, whose middle column names the action of the kind.
        EXPECT_EQ(created->Lines(TReport::StatusRow),
                  QStringList{QStringLiteral("XP-ON | %1 | Tools").arg(c.CreateStatus)});
        // The final status text is the kind's text followed by the machine name, for example
        // "Create ShortCut Successfully \\XP-ON"; the Normal kind spells ShortCut differently from
        // its status row.
        EXPECT_EQ(created->Texts(TReport::StatusText).last(),
                  QString::fromLatin1(c.CreateText) + QStringLiteral("XP-ON"));
        // Successful runs end their live line with "#0", while the failed runs below end it with
        // "#1".
        EXPECT_EQ(created->Lines(TReport::Live).last(), QStringLiteral("CORP | XP-ON | %1 #0").arg(c.CreateLive));
        EXPECT_TRUE(created->Of(TReport::FailedComputer).empty());
        EXPECT_TRUE(Exists(written)) << c.Written;

        const auto removed = RunOn(Run(c.Kind, RunActionRemoveShortcut), QStringLiteral("rsfDeskTop"));
        EXPECT_EQ(removed->Lines(TReport::StatusRow),
                  QStringList{QStringLiteral("XP-ON | %1 | Tools").arg(c.RemoveStatus)});
        // A removal ends with two texts: the kind's own text, then a general "Remove ShortCut
        // Successfully" line, so only the last two are compared.
        EXPECT_EQ(removed->Texts(TReport::StatusText).mid(removed->Texts(TReport::StatusText).size() - 2),
                  (QStringList{QString::fromLatin1(c.RemoveText) + QStringLiteral("XP-ON"),
                               "Remove ShortCut Successfully \\\\XP-ON"}));
        EXPECT_EQ(removed->Texts(TReport::Live).mid(removed->Texts(TReport::Live).size() - 2),
                  (QStringList{QString::fromLatin1(c.RemoveLive), "Remove ShortCut Successfully"}));
        EXPECT_TRUE(removed->Of(TReport::FailedComputer).empty());
        EXPECT_FALSE(Exists(written)) << c.Written;
        EXPECT_TRUE(Exists(kDesktop)); // the special folder itself stays
    }
    // The directory copy took its whole tree away, top folder included; the source is untouched.
    EXPECT_FALSE(Exists(kDesktop + QStringLiteral("\\Tools")));
    EXPECT_TRUE(QDir(Sources.filePath(QStringLiteral("Tools/conf"))).exists());
}

// Only the exact texts "Maximized" and "Minimized" give show commands 3 and 2; lower-case
// "maximized", an empty text, "Hidden" and "Normal" all give 1.
TEST_F(ShortcutActions, ANormalShortcutsWindowStateFollowsItsShowCmdText) {
    struct Case {
        const char* ShowCmd;
        std::uint32_t Written;
    } const cases[] = {{"Maximized", 3}, {"Minimized", 2}, {"Normal", 1}, {"maximized", 1}, {"", 1}, {"Hidden", 1}};
    // Each case writes its own link, "State 1.lnk" to "State 6.lnk", so no case reads the header
    // of a link written by an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        TRunSnapshot run = Run(skNormal, RunActionCreateShortcut);
        run.Normal->ShowCmd = QString::fromLatin1(c.ShowCmd);
        run.Normal->LinkName = QStringLiteral("State %1").arg(++n);
        RunOn(run, QStringLiteral("rsfDeskTop"));
        lnkinfo::THeader header;
        // Reads the header of the .lnk file at the local path that NativeOf maps the share path
        // to.
        ASSERT_TRUE(lnkinfo::ReadHeader(NativeOf(kDesktop + QStringLiteral("\\State %1.lnk").arg(n)), header))
            << c.ShowCmd;
        EXPECT_EQ(header.ShowCommand, c.Written) << c.ShowCmd;
    }
}

TEST_F(ShortcutActions, SpecialFolderNamesLeadToTheirFolders) {
    struct Case {
        const char* Folder;
        const char* Written;
    } const cases[] = {
        {"rsfDeskTop", "\\\\XP-ON\\C$\\Documents and Settings\\jsmith\\Desktop\\Tools.lnk"},
        {"rsfDesktopDirectory", "\\\\XP-ON\\C$\\Documents and Settings\\jsmith\\Desktop\\Tools.lnk"},
        {"rsfCommonPrograms", "\\\\XP-ON\\C$\\Documents and Settings\\All Users\\Start Menu\\Programs\\Tools.lnk"},
        {"rsfSendTo", "\\\\XP-ON\\C$\\Tools.lnk"}, // six names take the root of the system drive
        {"rsfTasks", "\\\\XP-ON\\C$\\Tools.lnk"},
        {"rsfQuickLaunch", "\\\\XP-ON\\C$\\Documents and Settings\\jsmith\\Application Data\\Microsoft\\Internet "
                           "Explorer\\Quick Launch\\Tools.lnk"},
    };
    // rsfDeskTop and rsfDesktopDirectory lead to the same file, as do rsfSendTo and rsfTasks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        const auto reports = RunOn(Run(skNormal, RunActionCreateShortcut), QString::fromLatin1(c.Folder));
        EXPECT_EQ(reports->Lines(TReport::StatusRow), QStringList{"XP-ON | Creating Shortcut | Tools"});
        const auto link = TShellLinkReader::ReadFile(QString::fromLatin1(c.Written));
        ASSERT_TRUE(link.has_value()) << c.Written;
        EXPECT_EQ(link->TargetPath(), QStringLiteral("C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE"));
        // The link is deleted so that a later case writing the same path cannot pass on the
        // earlier case's file.
        QFile::remove(NativeOf(QString::fromLatin1(c.Written)));
    }
}

// Listings of the share root, the desktop and the process's current directory are taken first;
// every failure must leave all three unchanged, so a file written relative to the working
// directory would show up as well.
TEST_F(ShortcutActions, AFailedActionGivesItsRowsAndTouchesNoFile) {
    const QStringList rootBefore = QDir(NativeOf(QStringLiteral("\\\\XP-ON\\C$"))).entryList(QDir::AllEntries);
    const QStringList desktopBefore = QDir(NativeOf(kDesktop)).entryList(QDir::AllEntries);
    const QStringList hereBefore = QDir::current().entryList(QDir::AllEntries);
    struct Case {
        const char* Name;
        int Kind;
        bool Create;
        const char* Folder;
        // An optional edit to the run before it starts; an empty function leaves the run as Run
        // built it.
        std::function<void(TRunSnapshot&)> Change;
        const char* Status;
        const char* Live;
        // The reason column of the failed-computer row; for a Normal creation it spells ShortCut
        // differently from the live line.
        const char* Reason;
    } const cases[] = {
        {"a folder name in another letter case",
         skNormal,
         true,
         "rsfdesktop",
         {},
         "Failed to Create Shortcut",
         "Failed to Create Shortcut - Tools",
         "Failed to Create ShortCut - Tools"},
        {"an unknown folder name",
         skFileCopy,
         true,
         "rsfNowhere",
         {},
         "Failed to Create File Shortcut",
         "Failed to Create File Shortcut - Tools",
         "Failed to Create File Shortcut - Tools"},
        {"no link name", skNormal, true, "rsfDeskTop", [](TRunSnapshot& r) { r.Normal->LinkName.clear(); },
         "Failed to Create Shortcut", "Failed to Create Shortcut - Tools", "Failed to Create ShortCut - Tools"},
        {"no link name to remove", skNormal, false, "rsfDeskTop", [](TRunSnapshot& r) { r.Normal->LinkName = " "; },
         "Failed to Remove Shortcut", "Failed to Remove Shortcut - Tools", "Failed to Remove Shortcut - Tools"},
        {"no source file", skFileCopy, true, "rsfDeskTop",
         [](TRunSnapshot& r) { r.FileCopy->SourceLinkFileName.clear(); }, "Failed to Create File Shortcut",
         "Failed to Create File Shortcut - Tools", "Failed to Create File Shortcut - Tools"},
        {"no source folder", skDirectoryCopy, true, "rsfDeskTop",
         [](TRunSnapshot& r) { r.DirectoryCopy->SourceDirectory.clear(); }, "Failed to Create Directory Shortcut",
         "Failed to Create Directory Shortcut - Tools", "Failed to Create Directory Shortcut - Tools"},
        {"no source folder to remove", skDirectoryCopy, false, "rsfDeskTop",
         [](TRunSnapshot& r) { r.DirectoryCopy->SourceDirectory.clear(); }, "Failed to Remove Directory Shortcut",
         "Failed to Remove Directory Shortcut - Tools", "Failed to Remove Directory Shortcut - Tools"},
        {"no definition of the kind", skNormal, true, "rsfDeskTop", [](TRunSnapshot& r) { r.Normal.reset(); },
         "Failed to Create Shortcut", "Failed to Create Shortcut - Tools", "Failed to Create ShortCut - Tools"},
        {"nothing to remove",
         skFileCopy,
         false,
         "rsfDeskTop",
         {},
         "Failed to Remove File Shortcut",
         "Failed to Remove File Shortcut - Tools",
         "Failed to Remove File Shortcut - Tools"},
    };
    // The cases show that the special-folder name is matched case-sensitively, that a link name of
    // a single space counts as no name, that a missing Normal definition fails, and that removing
    // a File Copy link that was never created fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunSnapshot run = Run(c.Kind, c.Create ? RunActionCreateShortcut : RunActionRemoveShortcut);
        if (c.Change)
            c.Change(run);
        const auto reports = RunOn(run, QString::fromLatin1(c.Folder));
        EXPECT_EQ(reports->Lines(TReport::StatusRow), QStringList{QStringLiteral("XP-ON | %1 | Tools").arg(c.Status)});
        // On failure the final status text is the status followed by " \\XP-ON".
        EXPECT_EQ(reports->Texts(TReport::StatusText).last(),
                  QString::fromLatin1(c.Status) + QStringLiteral(" \\\\XP-ON"));
        // Failures end the live line with "#1", while successful runs end it with "#0".
        EXPECT_EQ(reports->Lines(TReport::Live).last(), QStringLiteral("CORP | XP-ON | %1 #1").arg(c.Live));
        EXPECT_FALSE(reports->Texts(TReport::Live).contains(QStringLiteral("Remove ShortCut Successfully")));
        // The columns are provider, domain, machine, reason and the run action, CREATESHORTCUT or
        // REMOVESHORTCUT.
        EXPECT_EQ(reports->Lines(TReport::FailedComputer),
                  QStringList{QStringLiteral("Microsoft Windows Network | CORP | XP-ON | %1 | %2")
                                  .arg(c.Reason, c.Create ? RunActionCreateShortcut : RunActionRemoveShortcut)});
    }
    EXPECT_EQ(QDir(NativeOf(QStringLiteral("\\\\XP-ON\\C$"))).entryList(QDir::AllEntries), rootBefore);
    EXPECT_EQ(QDir(NativeOf(kDesktop)).entryList(QDir::AllEntries), desktopBefore);
    EXPECT_EQ(QDir::current().entryList(QDir::AllEntries), hereBefore);
}

// A definition whose name leads out of the special folder (typed into a definition file, since the editors refuse
// it) fails its action with its rows before anything is touched: nothing is written above the desktop and
// nothing there is deleted.
TEST_F(ShortcutActions, ANameThatLeadsOutOfTheFolderIsRefusedBeforeAnythingIsTouched) {
    // Two files planted outside the desktop: one in Documents and Settings, and one in
    // WINDOWS\system32.
    const QString victimLink = QStringLiteral("\\\\XP-ON\\C$\\Documents and Settings\\victim.lnk");
    const QString victimDll = QStringLiteral("\\\\XP-ON\\C$\\WINDOWS\\system32\\victim.dll");
    for (const QString& victim : {victimLink, victimDll}) {
        // An empty local folder means the share path did not map to a folder, so no file could be
        // planted.
        const QString folder = NativeOf(ExtractFileDir(victim));
        ASSERT_FALSE(folder.isEmpty()) << victim.toStdString();
        testsupport::WriteFile(folder + u'/' + ExtractFileName(victim), "precious");
        ASSERT_TRUE(Exists(victim)) << victim.toStdString();
    }
    // Lists every file under the share, hidden files included, with its size and sorted so
    // iteration order does not matter; comparing two listings catches a file that was added,
    // deleted or changed in size.
    const auto before = [this] {
        QStringList files;
        QDirIterator it(NativeOf(QStringLiteral("\\\\XP-ON\\C$")), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next() + u' ' + QString::number(QFileInfo(it.filePath()).size());
        files.sort();
        return files;
    };
    const QStringList filesBefore = before();
    struct Case {
        int Kind;
        bool Create;
        const char* Name; // the link name, the source file or the source folder
        const char* Status;
    } const cases[] = {
        {skNormal, true, "..\\..\\..\\evil", "Failed to Create Shortcut"},
        {skNormal, true, "..\\..\\victim", "Failed to Create Shortcut"},
        {skNormal, true, "Sub/../../../evil", "Failed to Create Shortcut"},
        {skNormal, true, "\\WINDOWS\\evil", "Failed to Create Shortcut"},
        {skNormal, true, "C:\\evil", "Failed to Create Shortcut"},
        {skNormal, false, "..\\..\\victim", "Failed to Remove Shortcut"},
        {skNormal, false, "x.lnk\\..\\..\\..\\..\\WINDOWS\\system32\\victim.dll", "Failed to Remove Shortcut"},
        {skFileCopy, true, "C:\\links\\..", "Failed to Create File Shortcut"},
        {skDirectoryCopy, false, "C:\\Tools\\..", "Failed to Remove Directory Shortcut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunSnapshot run = Run(c.Kind, c.Create ? RunActionCreateShortcut : RunActionRemoveShortcut);
        const QString name = QString::fromLatin1(c.Name);
        run.Normal->LinkName = name;
        run.FileCopy->SourceLinkFileName = name;
        run.DirectoryCopy->SourceDirectory = name;
        const auto reports = RunOn(run, QStringLiteral("rsfDeskTop"));
        EXPECT_EQ(reports->Lines(TReport::StatusRow), QStringList{QStringLiteral("XP-ON | %1 | Tools").arg(c.Status)});
        // Each refused case produces exactly one failed-computer row.
        EXPECT_EQ(reports->Of(TReport::FailedComputer).size(), 1u);
    }
    EXPECT_EQ(before(), filesBefore);
    // The planted system32 file must still hold its original bytes, which the listing's size
    // comparison alone would not prove.
    EXPECT_EQ(testsupport::ReadFile(NativeOf(victimDll)), QByteArray("precious"));
}

// A folder that fills the 255 characters of its deployment variable may have been cut short, and a path longer
// than Windows takes cannot be written: either fails the action with its rows, and no folder is made.
TEST_F(ShortcutActions, AFolderOrNameThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
    // RunShortcutAction is called directly on the test thread here, not through the worker, so COM
    // is initialized around the loop and uninitialized after it.
    CoInitialize();
    // The share text is 11 characters. The first folder is 11 + 244 = 255 characters. The second
    // is 250 characters, and joining "\Tools.lnk" makes 260. The third is also 250, and
    // "\Tool.lnk" makes 259, the only length that is accepted.
    const QString share = QStringLiteral("\\\\XP-ON\\C$\\");
    struct Case {
        const char* Name;
        QString Folder;
        const char* LinkName;
        bool Done;
    } const cases[] = {
        {"a folder of 255 characters", share + QString(255 - share.size(), u'L'), "Tools", false},
        {"a path of 260 characters", share + QString(250 - share.size(), u'M'), "Tools", false},
        {"a path of 259 characters", share + QString(250 - share.size(), u'N'), "Tool", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunSnapshot run = Run(skNormal, RunActionCreateShortcut);
        run.Normal->LinkName = QString::fromLatin1(c.LinkName);
        TRecordingReports reports;
        TMachineReporter report(reports, TWorkerTag{3, 1}, QStringLiteral("XP-ON"), QStringLiteral("CORP"),
                                run.RunAction, true, true);
        // The action gets an already resolved folder in place of a special-folder name, so no
        // worker or name lookup is involved.
        RunShortcutAction(run, c.Folder, QStringLiteral("Tools"), report);
        EXPECT_EQ(reports.Lines(TReport::StatusRow),
                  QStringList{c.Done ? QStringLiteral("XP-ON | Creating Shortcut | Tools")
                                     : QStringLiteral("XP-ON | Failed to Create Shortcut | Tools")});
        // When the action is refused, not even the folder is created; in the case that succeeds,
        // both the folder and the link exist.
        EXPECT_EQ(Exists(c.Folder), c.Done);
        EXPECT_EQ(Exists(JoinPath(c.Folder, QString::fromLatin1(c.LinkName) + QStringLiteral(".lnk"))), c.Done);
    }
    CoUninitialize();
}

// A stop between the files of a Directory Copy ends the copy or removal there: the machine keeps the files done
// so far, and its rows say how far the action got, with a failed-computer row so that it can be applied again.
// A stop that is never asked for leaves the action whole.
TEST_F(ShortcutActions, AFolderCopyOrRemovalStoppedBetweenFilesSaysHowFarItGot) {
    const QString copied = kDesktop + QStringLiteral("\\Tools");
    // Five files: the definition's two and three more in the top folder.
    const auto filesOnMachine = [&] {
        // Counts files recursively below the copied folder, giving 0 when the folder does not
        // exist.
        int files = 0;
        QDirIterator it(NativeOf(copied), QDir::Files, QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next())
            ++files;
        return files;
    };
    struct Case {
        const char* Action;
        int FilesBeforeStop; // -1: no stop comes
        int FilesOnMachine;
        const char* Status;
        const char* Description;
    } const cases[] = {
        {"CREATESHORTCUT", 2, 2, "Creating Directory Shortcut Stopped", "Tools - 2 file(s) copied before the stop"},
        {"CREATESHORTCUT", 0, 0, "Creating Directory Shortcut Stopped", "Tools - 0 file(s) copied before the stop"},
        {"CREATESHORTCUT", -1, 5, "Creating Directory Shortcut", "Tools"},
        {"REMOVESHORTCUT", 3, 2, "Removing Directory Shortcut Stopped", "Tools - 3 file(s) removed before the stop"},
        {"REMOVESHORTCUT", -1, 0, "Removing Directory Shortcut", "Tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " " + std::to_string(c.FilesBeforeStop));
        TRunSnapshot run = Run(skDirectoryCopy, QString::fromLatin1(c.Action));
        // Three more files are written into the source each case, so a full copy holds five.
        for (const char* extra : {"Tools/a.txt", "Tools/b.txt", "Tools/c.txt"})
            testsupport::WriteFile(Sources.filePath(QString::fromLatin1(extra)), "text");
        // A removal needs the copy on the machine first, so it is placed there and checked to hold
        // all five files.
        if (run.RunAction == RunActionRemoveShortcut) {
            ASSERT_TRUE(CopyDirectoryToRemoteFolder(QStringLiteral("XP-ON"), Sources.filePath(QStringLiteral("Tools")),
                                                    kDesktop));
            ASSERT_EQ(filesOnMachine(), 5);
        }
        TRecordingReports reports;
        TMachineReporter report(reports, TWorkerTag{3, 1}, QStringLiteral("XP-ON"), QStringLiteral("CORP"),
                                run.RunAction, false, false);
        // The stop comes once that many files are copied or removed, whenever the action asks.
        const bool create = run.RunAction == RunActionCreateShortcut;
        RunShortcutAction(run, kDesktop, QStringLiteral("Tools"), report, [&] {
            // Creation counts the files on the machine, and removal counts 5 minus those left. For
            // REMOVESHORTCUT with 3, the stop comes once 5 - 2 = 3 files are gone, leaving 2.
            return c.FilesBeforeStop >= 0 && (create ? filesOnMachine() : 5 - filesOnMachine()) >= c.FilesBeforeStop;
        });

        // A stopped action puts its count in the description, for example "Tools - 2 file(s)
        // copied before the stop"; an action that runs whole shows only "Tools".
        EXPECT_EQ(reports.Lines(TReport::StatusRow),
                  QStringList{QStringLiteral("XP-ON | %1 | %2")
                                  .arg(QString::fromLatin1(c.Status), QString::fromLatin1(c.Description))});
        const QStringList failed = reports.Lines(TReport::FailedComputer);
        if (c.FilesBeforeStop >= 0) {
            // The reason column joins the status and the definition name with " - ".
            EXPECT_EQ(failed, QStringList{QStringLiteral("Microsoft Windows Network | CORP | XP-ON | %1 - Tools | %2")
                                              .arg(QString::fromLatin1(c.Status), QString::fromLatin1(c.Action))});
            // A removal stopped half way leaves the folder that still holds files.
            EXPECT_TRUE(Exists(copied));
        } else {
            EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
        }
        EXPECT_EQ(filesOnMachine(), c.FilesOnMachine);
        // Each case starts from a desktop without the folder.
        if (Exists(copied)) {
            ASSERT_TRUE(DeleteDirectoryFromRemoteFolder(QStringLiteral("XP-ON"), Sources.filePath("Tools"), kDesktop));
        }
    }
}

// A Directory Copy of a tree of folders looks at the stop before each folder as before each file: a stop that
// comes once the copy's own folder, or its first subfolder, is made on the machine makes no further folder, and
// the machine's rows say that the copy stopped, with a failed-computer row so that it is applied again. A removal
// likewise removes no further folder. A stop before the action changes nothing and gives the row of a worker
// stopped between its steps.
TEST_F(ShortcutActions, AFolderCopyOrRemovalLooksAtTheStopBeforeEachFolder) {
    // The tree holds three empty subfolders and no file, so every stopped case reports 0 files and
    // only the folders show progress.
    for (const char* sub : {"a", "b", "c"})
        ASSERT_TRUE(QDir().mkpath(Sources.filePath(QStringLiteral("Tree/") + QLatin1StringView(sub))));
    const QString copied = kDesktop + QStringLiteral("\\Tree");
    // The subfolders of the copy on the machine; -1 without the copy's own folder.
    const auto subfolders = [&] {
        const QDir tree(NativeOf(copied));
        return tree.exists() ? int(tree.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()) : -1;
    };
    struct Case {
        const char* Action;
        int StopAt; // the stop comes once the machine holds this many subfolders; -1: none comes
        int Subfolders;
        const char* Status;
        const char* Description;
    } const cases[] = {
        {"CREATESHORTCUT", 0, 0, "Creating Directory Shortcut Stopped", "Tools - 0 file(s) copied before the stop"},
        {"CREATESHORTCUT", 1, 1, "Creating Directory Shortcut Stopped", "Tools - 0 file(s) copied before the stop"},
        {"CREATESHORTCUT", -1, 3, "Creating Directory Shortcut", "Tools"},
        {"REMOVESHORTCUT", 2, 2, "Removing Directory Shortcut Stopped", "Tools - 0 file(s) removed before the stop"},
        {"REMOVESHORTCUT", -1, -1, "Removing Directory Shortcut", "Tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " " + std::to_string(c.StopAt));
        TRunSnapshot run = Run(skDirectoryCopy, QString::fromLatin1(c.Action));
        run.DirectoryCopy->SourceDirectory = Sources.filePath(QStringLiteral("Tree"));
        const bool create = run.RunAction == RunActionCreateShortcut;
        if (!create) {
            ASSERT_TRUE(CopyDirectoryToRemoteFolder(QStringLiteral("XP-ON"), Sources.filePath(QStringLiteral("Tree")),
                                                    kDesktop));
            ASSERT_EQ(subfolders(), 3);
        }
        TRecordingReports reports;
        TMachineReporter report(reports, TWorkerTag{3, 1}, QStringLiteral("XP-ON"), QStringLiteral("CORP"),
                                run.RunAction, false, false);
        RunShortcutAction(run, kDesktop, QStringLiteral("Tools"), report,
                          [&] { return c.StopAt >= 0 && subfolders() == c.StopAt; });

        EXPECT_EQ(reports.Lines(TReport::StatusRow),
                  QStringList{QStringLiteral("XP-ON | %1 | %2")
                                  .arg(QString::fromLatin1(c.Status), QString::fromLatin1(c.Description))});
        const QStringList failed = reports.Lines(TReport::FailedComputer);
        if (c.StopAt >= 0)
            EXPECT_EQ(failed, QStringList{QStringLiteral("Microsoft Windows Network | CORP | XP-ON | %1 - Tools | %2")
                                              .arg(QString::fromLatin1(c.Status), QString::fromLatin1(c.Action))});
        else
            EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
        // A full removal takes Tree itself away, which is why that case expects -1.
        EXPECT_EQ(subfolders(), c.Subfolders);
        if (Exists(copied)) {
            ASSERT_TRUE(DeleteDirectoryFromRemoteFolder(QStringLiteral("XP-ON"), Sources.filePath("Tree"), kDesktop));
        }
    }

    // The worker stopped before its action: the copy is not begun.
    TRunSnapshot run = Run(skDirectoryCopy, RunActionCreateShortcut);
    run.DirectoryCopy->SourceDirectory = Sources.filePath(QStringLiteral("Tree"));
    auto reports = std::make_shared<TRecordingReports>();
    TShortCutThread worker(QStringLiteral("XP-ON"), QStringLiteral("CORP"), run, reports, TWorkerTag{3, 1},
                           DeploymentVariableBlock(), QStringLiteral("Creating ShortCut"), QStringLiteral("Tools"),
                           QStringLiteral("rsfDeskTop"));
    // Each report passes through OnReport; the status text that begins "Fetch user variables"
    // requests the hard stop before the shortcut action starts.
    reports->OnReport = [&worker](const TReport& r) {
        if (r.Kind == TReport::StatusText && r.Text.startsWith(u"Fetch user variables"))
            worker.HardStop();
    };
    ASSERT_TRUE(worker.Start());
    worker.WaitFor();
    // The last status row is the hard-stop row, and no directory-shortcut row follows it.
    EXPECT_EQ(reports->Lines(TReport::StatusRow).last(),
              QStringLiteral("XP-ON | Processing Stopped by a Hard Stop | Operation Aborted"));
    EXPECT_EQ(reports->Lines(TReport::FailedComputer),
              QStringList{"Microsoft Windows Network | CORP | XP-ON | Processing Stopped by a Hard Stop | "
                          "CREATESHORTCUT"});
    EXPECT_FALSE(Exists(copied));
}

// True only for a drive-letter share such as C$ or d$ on the named machine. The machine name
// matches in any letter case and may be given with leading backslashes. An empty folder, a local
// path, another machine, a named share, ADMIN$, an empty machine part and a bare "\\PC1" all give
// false.
TEST(ShortcutActionFolders, OnlyTheMachinesOwnAdministrativeShareIsAnActionFolder) {
    struct Case {
        const char* Folder;
        const char* Machine;
        bool On;
    } const cases[] = {
        {"\\\\PC1\\C$", "PC1", true},
        {"\\\\pc1\\d$\\Tools", "PC1", true},
        {"\\\\PC1\\C$\\Tools", "\\\\pc1", true},
        {"", "PC1", false},
        {"C:\\Tools", "PC1", false},
        {"\\\\PC2\\C$\\Tools", "PC1", false},
        {"\\\\PC1\\Share\\Tools", "PC1", false},
        {"\\\\PC1\\ADMIN$", "PC1", false},
        {"\\\\\\C$\\Tools", "PC1", false},
        {"\\\\PC1", "PC1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOnMachineShare(QString::fromLatin1(c.Folder), QString::fromLatin1(c.Machine)), c.On) << c.Folder;
}
