// The main window's machine list beside the program: its load at start, the recovery of a list that a save cut short
// left in its place, and its save at exit.
#include "core/log.h"
#include "deploy/mainform.h"
#include "deploy/scanoptions.h"
#include "inventory/machineframe.h"
#include "platform/base/replacingfile.h"
#include "platform/widgets/inspector.h"
#include "tests/common/forkedchild.h"
#include "tests/common/pipewatchdog.h"
#include "tests/common/readonlyfolder.h"
#include "tests/common/testsupport.h"
#include "tests/common/unreadablefile.h"
#include "tests/deploy/mainformfixture.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/tsavedform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(MainFormTest, TheMachineListSavedAtExitComesBackAtTheNextStart) {
    Create();
    ShowAndStart();
    EXPECT_EQ(Machines().RecordCount(), 0);
    EXPECT_FALSE(QFile::exists(ListFile())) << "an empty list is not saved";
    AddMachines({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02"), QStringLiteral("PC-2K01")});
    CloseAndFree();
    ASSERT_TRUE(QFile::exists(ListFile()));

    Create();
    ShowAndStart();
    EXPECT_EQ(Machines().RecordCount(), 3);
    EXPECT_EQ(Form->EnumStatusPane->Caption(), QStringLiteral("Machines:  3"));
    EXPECT_EQ(Form->EnumTreeListFrame1->FileName(), ListFile());
    EXPECT_TRUE(Dialogs.Asked.empty());
}

TEST_F(MainFormTest, AnEmptyListAtExitLeavesTheFileOfTheLastStartAlone) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    const QByteArray saved = testsupport::ReadFile(ListFile());
    Create();
    ShowAndStart();
    Form->EnumTreeListFrame1->ClearMachines();
    CloseAndFree();
    EXPECT_EQ(testsupport::ReadFile(ListFile()), saved);
}

TEST_F(MainFormTest, AListThatFailsToLoadIsReportedTheOtherStepsRunAndTheExitKeepsTheFile) {
    const QByteArray damaged = "this is no machine list";
    testsupport::WriteFile(ListFile(), damaged);
    // The queue count is the last step of the start-up: it must run after the failed load.
    Create();
    Form->QueuedStatusPanel->SetCaption(QString());
    ShowAndStart();
    EXPECT_EQ(Form->QueuedStatusPanel->Caption(), QStringLiteral("Queued: 0"));
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(
        Dialogs.Asked[0].Text,
        QStringLiteral("Cannot read file \"%1\". Invalid stream format").arg(QDir::toNativeSeparators(ListFile())));
    EXPECT_TRUE(Form->MachineListLoadFailed());
    // The filter rows were built and the definitions read all the same.
    EXPECT_GT(Form->FilterPage->FilterInspector()->topLevelItemCount(), 0);
    // What the user adds now does not replace the list that could not be read.
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    EXPECT_EQ(testsupport::ReadFile(ListFile()), damaged);
}

// What the close cannot save the list over: a named pipe in its place, or a list that could not be read at the start.
// The close does not replace it (the pipe stays a pipe, the damaged list as it was), but says that the session's
// machines are not saved, naming the file and the reason; the placement is still saved and the stopped workers still
// waited for.
TEST_F(MainFormTest, AListFileTheCloseCannotSaveOverIsLeftAndTheCloseSaysTheMachinesAreNotSaved) {
    const QByteArray damaged = "this is no machine list";
    const struct {
        const char* Name;
        bool Pipe;    // else a damaged list
        bool AtStart; // else it takes the list's place during the session
        const char* Reason;
    } cases[] = {
        {"a named pipe at the start", true, true, "It is a named pipe, not a file"},
        {"a named pipe that comes during the session", true, false, "It is a named pipe, not a file"},
        {"a damaged list at the start", false, true, "Invalid stream format"},
    };
    const QByteArray list = QFile::encodeName(ListFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(ListFile());
        const auto put = [&] {
            if (c.Pipe)
                ASSERT_EQ(::mkfifo(list.constData(), 0600), 0);
            else
                testsupport::WriteFile(ListFile(), damaged);
        };
        if (c.AtStart)
            put();
        const testsupport::TPipeWatchdog watchdog(ListFile());
        Create();
        ShowAndStart();
        if (!c.AtStart)
            put();
        AddMachines({QStringLiteral("PC-XP01")});
        auto* saved = Form->findChild<TSavedForm*>(QStringLiteral("SavedForm"));
        ASSERT_TRUE(saved);
        int placementSaves = 0, waits = 0;
        saved->OnSaveRequest = [&](QObject*, bool&) { ++placementSaves; };
        Form->Run.WaitForAbandonedWorkers = [&] { ++waits; };
        Dialogs.Asked.clear();
        CloseAndFree();
        EXPECT_FALSE(watchdog.Fired());
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
        const QString& text = Dialogs.Asked[0].Text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("The machine list could not be saved to \"%1\":\n\n")
                                        .arg(QDir::toNativeSeparators(ListFile()))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.Reason))) << text.toStdString();
        EXPECT_EQ(placementSaves, 1);
        EXPECT_EQ(waits, 1);
        struct stat st {};
        ASSERT_EQ(::lstat(list.constData(), &st), 0);
        if (c.Pipe)
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
        else
            EXPECT_EQ(testsupport::ReadFile(ListFile()), damaged);
    }
}

TEST_F(MainFormTest, TheExitSaveReplacesTheListInOneStepSoAKillNeverLosesIt) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    const QByteArray previous = testsupport::ReadFile(ListFile());

    // The moment a kill would hurt most: the new list is complete and not yet in place.
    bool reached = false;
    QByteArray atThatMoment;
    TReplacingFile::SetTestPoint([&](const char* point, const QString& target) {
        if (QString::fromLatin1(point) == QLatin1String("written") && target == ListFile()) {
            reached = true;
            atThatMoment = testsupport::ReadFile(ListFile());
        }
    });
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP02")});
    CloseAndFree();
    TReplacingFile::SetTestPoint({});
    ASSERT_TRUE(reached) << "the list was not written through the replacing write";
    EXPECT_EQ(atThatMoment, previous) << "the previous list was gone before the new one was in place";
    EXPECT_EQ(QDir(Folder->path()).entryList({QStringLiteral("*Machines.nml*")}, QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("Machines.nml")}));
}

// A program folder nobody may write to (a read-only disk, the folder of another user): the exit save fails, and so
// do the placement save and the log beside the program. The window says that the list was not saved, naming the file
// and the reason, and closes all the same: the placement is still saved and the stopped workers still waited for.
TEST_F(MainFormTest, AnExitSaveIntoAReadOnlyFolderIsToldAndTheCloseGoesOn) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    const QByteArray previous = testsupport::ReadFile(ListFile());
    ASSERT_FALSE(previous.isEmpty());

    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP02")});
    auto* saved = Form->findChild<TSavedForm*>(QStringLiteral("SavedForm"));
    ASSERT_TRUE(saved);
    int placementSaves = 0, waits = 0;
    saved->OnSaveRequest = [&](QObject*, bool&) { ++placementSaves; };
    Form->Run.WaitForAbandonedWorkers = [&] { ++waits; };
    Dialogs.Asked.clear();
    const QString log = Folder->filePath(QStringLiteral("Karvelo.Log"));
    const int outcome = testsupport::RunInChild([&] {
        ::alarm(30);
        const QString unmade = testsupport::MakeFolderReadOnly(Folder->path());
        if (!unmade.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(unmade));
            return 10;
        }
        GlobalLog()->SetFileName(log); // beside the program, in the same folder
        if (!Form->close())
            return 11;
        if (placementSaves != 1 || waits != 1)
            return 12;
        if (Dialogs.Asked.size() != 1)
            return 13;
        const TScriptedDialogs::TAsked& box = Dialogs.Asked[0];
        if (box.Icon != QMessageBox::Critical)
            return 14;
        if (!box.Text.contains(QDir::toNativeSeparators(ListFile())))
            return 15;
        return box.Text.contains(QString::fromLocal8Bit(std::strerror(EROFS))) ? 0 : 16;
    });
    EXPECT_EQ(outcome, 0) << "4 = the close raised, -1 = the close aborted, 10 = no read-only folder, 11 = the close "
                             "was refused, 12 = no placement save or wait after the save, 13 = no message or more, "
                             "14 = not an error box, 15 = the box does not name the file, 16 = nor the reason";
    EXPECT_EQ(testsupport::ReadFile(ListFile()), previous) << "the list of the last start is not whole";
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(MainFormTest, AStartWithoutAListTakesTheWholeListThatACutShortSaveLeftAndSaysSo) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02"), QStringLiteral("PC-2K01")});
    CloseAndFree();
    const QByteArray whole = testsupport::ReadFile(ListFile());
    const qint64 ended = testsupport::EndedProcessId();
    const QString passing = QStringLiteral(".karvelo-writing.%1.1.Machines.nml").arg(ended);
    const QString olderPassing = QStringLiteral(".karvelo-writing.%1.2.Machines.nml").arg(ended);
    struct Case {
        const char* Name;
        QString Leftover; // the whole list
        QString Incomplete;
    };
    const Case cases[] = {
        {"the list under the passing name", passing, olderPassing},
        {"the list of an older version's save", QStringLiteral("Machines.nml.saving"), passing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs.Asked.clear();
        QFile::remove(ListFile());
        testsupport::WriteFile(Folder->filePath(c.Incomplete), whole.left(whole.size() / 2));
        QFile older(Folder->filePath(c.Incomplete));
        ASSERT_TRUE(older.open(QIODevice::ReadWrite));
        older.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        older.close();
        testsupport::WriteFile(Folder->filePath(c.Leftover), whole);
        Create();
        ShowAndStart();
        EXPECT_EQ(Machines().RecordCount(), 3);
        EXPECT_FALSE(Form->MachineListLoadFailed());
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Information);
        EXPECT_TRUE(Dialogs.Asked[0].Text.contains(QStringLiteral("Machines.nml")))
            << Dialogs.Asked[0].Text.toStdString();
        EXPECT_EQ(testsupport::ReadFile(ListFile()), whole);
        EXPECT_EQ(QDir(Folder->path()).entryList({QStringLiteral("*Machines.nml*")}, QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("Machines.nml")}))
            << "the incomplete leftover stays";
        CloseAndFree();
    }

    // Only an incomplete leftover: it is removed and the start is a first start, without a word.
    Dialogs.Asked.clear();
    QFile::remove(ListFile());
    testsupport::WriteFile(Folder->filePath(passing), whole.left(whole.size() - 1));
    Create();
    ShowAndStart();
    EXPECT_EQ(Machines().RecordCount(), 0);
    EXPECT_TRUE(Dialogs.Asked.empty());
    EXPECT_FALSE(QFile::exists(Folder->filePath(passing)));
}

TEST_F(MainFormTest, ARecoveryTakesOnlyAWholeListAndLosesNoWholeList) {
    // The program's own lists: 2 machines, then the same 2 and 39 more, and another list of 49.
    const auto names = [](const QString& prefix, int from, int to) {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list << QStringLiteral("%1-%2").arg(prefix).arg(i, 2, 10, QChar(u'0'));
        return list;
    };
    const auto savedList = [&](const QStringList& added, bool clear) {
        Create();
        ShowAndStart();
        if (clear)
            Form->EnumTreeListFrame1->ClearMachines();
        AddMachines(added);
        CloseAndFree();
        return testsupport::ReadFile(ListFile());
    };
    const QByteArray two = savedList(names("PC", 1, 2), false);
    const QByteArray list41 = savedList(names("PC", 3, 41), false);
    const QByteArray list49 = savedList(names("OLD", 1, 49), true);
    // Where the list of two ended is where the 41's third record starts.
    ASSERT_TRUE(list41.startsWith(two.chopped(1)));
    QByteArray zeroTail = list41; // its full length, the tail read as zeros
    std::fill(zeroTail.begin() + two.size() - 1, zeroTail.end(), '\0');

    const qint64 ended = testsupport::EndedProcessId();
    const auto passing = [&](int n) { return QStringLiteral(".karvelo-writing.%1.%2.Machines.nml").arg(ended).arg(n); };
    const QString list = Folder->filePath(QStringLiteral("Machines.nml"));
    const QString kept = Folder->filePath(QStringLiteral("Machines (older save 1).nml"));
    const auto quoted = [](const QString& path) { return u'"' + QDir::toNativeSeparators(path) + u'"'; };
    const QString missing = QStringLiteral("The machine list %1 was missing.").arg(quoted(list));
    const auto putInPlace = [&](const QString& name) {
        return QStringLiteral(" The list of a save that did not finish (%1) has been put in its place.")
            .arg(quoted(Folder->filePath(name)));
    };
    const QString keptOne =
        QStringLiteral(" The complete list of another save that did not finish has been kept as %1.").arg(quoted(kept));
    const QString deletedOne =
        QStringLiteral(" The list of another save that did not finish was cut short or damaged and has been deleted.");

    struct Leftover {
        QString Name;
        QByteArray Bytes;
    };
    struct Case {
        const char* Name;
        std::vector<Leftover> Leftovers; // newest first
        QByteArray Taken;
        int Rows;
        QString Message;
        QStringList Files;    // the lists in the folder afterwards
        QByteArray KeptBytes; // what the kept list holds
    };
    const std::vector<Case> cases = {
        {"the newest has a zero tail, the older is whole",
         {{passing(1), zeroTail}, {passing(2), list49}},
         list49,
         49,
         missing + putInPlace(passing(2)) + deletedOne,
         {QStringLiteral("Machines.nml")},
         {}},
        {"the newest has bytes after its end, the older is whole",
         {{passing(1), list41 + QByteArray(4096, '\0')}, {passing(2), list49}},
         list49,
         49,
         missing + putInPlace(passing(2)) + deletedOne,
         {QStringLiteral("Machines.nml")},
         {}},
        {"both are whole: the newest is taken, the older kept",
         {{passing(1), list41}, {passing(2), list49}},
         list41,
         41,
         missing + putInPlace(passing(1)) + keptOne,
         {QStringLiteral("Machines (older save 1).nml"), QStringLiteral("Machines.nml")},
         list49},
        {"a zero tail, a whole list, and an older version's whole list",
         {{passing(1), zeroTail}, {passing(2), list41}, {QStringLiteral("Machines.nml.saving"), list49}},
         list41,
         41,
         missing + putInPlace(passing(2)) + keptOne + deletedOne,
         {QStringLiteral("Machines (older save 1).nml"), QStringLiteral("Machines.nml")},
         list49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& name :
             QDir(Folder->path()).entryList({QStringLiteral("*Machines*")}, QDir::Files | QDir::Hidden))
            QFile::remove(Folder->filePath(name));
        for (size_t i = 0; i < c.Leftovers.size(); ++i) {
            const QString path = Folder->filePath(c.Leftovers[i].Name);
            testsupport::WriteFile(path, c.Leftovers[i].Bytes);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * qint64(i)), QFileDevice::FileModificationTime);
        }
        Dialogs.Asked.clear();
        Create();
        ShowAndStart();
        EXPECT_EQ(Machines().RecordCount(), c.Rows);
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Information);
        EXPECT_EQ(Dialogs.Asked[0].Text, c.Message);
        EXPECT_EQ(testsupport::ReadFile(list), c.Taken);
        QStringList files = QDir(Folder->path()).entryList({QStringLiteral("*Machines*")}, QDir::Files | QDir::Hidden);
        files.sort();
        EXPECT_EQ(files, c.Files);
        if (!c.KeptBytes.isEmpty()) {
            EXPECT_EQ(testsupport::ReadFile(kept), c.KeptBytes);
        }
        CloseAndFree();
    }
}

// A list the recovery keeps is never left where a save clears the files of a save that did not finish: a leftover
// that cannot be read is kept and named, not deleted as damaged; a whole list whose rename to a name of its own fails
// is kept where it is, and the next exit save leaves it there.
TEST_F(MainFormTest, AListTheRecoveryKeepsWhereItIsOutlivesTheNextExitSave) {
    const QByteArray list3 =
        SavedList({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02"), QStringLiteral("PC-2K01")});
    const QByteArray list2 = SavedList({QStringLiteral("OLD-01"), QStringLiteral("OLD-02")});
    const qint64 ended = testsupport::EndedProcessId();
    const QString passing1 = QStringLiteral(".karvelo-writing.%1.1.Machines.nml").arg(ended);
    const QString passing2 = QStringLiteral(".karvelo-writing.%1.2.Machines.nml").arg(ended);
    const QString olderSave = QStringLiteral("Machines.nml.saving");
    const auto quoted = [&](const QString& name) {
        return u'"' + QDir::toNativeSeparators(Folder->filePath(name)) + u'"';
    };
    const QString missing =
        QStringLiteral("The machine list %1 was missing.").arg(quoted(QStringLiteral("Machines.nml")));
    const QString putInPlace =
        QStringLiteral(" The list of a save that did not finish (%1) has been put in its place.").arg(quoted(passing1));
    const auto notRenamed = [&](const QString& name) {
        return QStringLiteral(" The complete list of another save that did not finish could not be renamed to %1 (%2); "
                              "it is kept as %3, made read-only so that no save removes it.")
            .arg(quoted(QStringLiteral("Machines (older save 1).nml")), QString::fromLocal8Bit(std::strerror(ENOSPC)),
                 quoted(name));
    };
    const auto unread = [&](const QString& name) {
        return QStringLiteral(" The list of a save that did not finish, %1, could not be read (%2); it is left as it "
                              "is, made read-only so that no save removes it.")
            .arg(quoted(name), QString::fromLocal8Bit(std::strerror(EISDIR)));
    };
    struct Case {
        const char* Name;
        std::vector<std::pair<QString, QByteArray>> Leftovers; // newest first; the last one stays as it is
        bool Unreadable;                                       // the last one's reads fail, else its rename
        int Rows;                                              // the machines of the start
        QString Message;
    };
    const Case cases[] = {
        {"the only leftover cannot be read", {{passing1, list3}}, true, 0, missing + unread(passing1)},
        {"an older leftover cannot be read",
         {{passing1, list3}, {passing2, list2}},
         true,
         3,
         missing + putInPlace + unread(passing2)},
        {"the older whole list cannot be renamed",
         {{passing1, list3}, {passing2, list2}},
         false,
         3,
         missing + putInPlace + notRenamed(passing2)},
        {"an older version's whole list cannot be renamed",
         {{passing1, list3}, {olderSave, list2}},
         false,
         3,
         missing + putInPlace + notRenamed(olderSave)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PutLeftovers(c.Leftovers);
        const auto& [kept, keptBytes] = c.Leftovers.back();
        Dialogs.Asked.clear();
        {
            std::optional<testsupport::TUnreadableFile> unreadable;
            if (c.Unreadable)
                unreadable.emplace(Folder->filePath(kept));
            Create();
            if (!c.Unreadable)
                Form->RecoveryRenamePoint = [](const QString&, const QString& to) {
                    return to.contains(QStringLiteral("older save")) ? ENOSPC : 0;
                };
            ShowAndStart();
        }
        EXPECT_EQ(Machines().RecordCount(), c.Rows);
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Information);
        EXPECT_EQ(Dialogs.Asked[0].Text, c.Message);
        // The session's exit save of the list.
        AddMachines({QStringLiteral("PC-XP03")});
        CloseAndFree();
        EXPECT_EQ(testsupport::ReadFile(Folder->filePath(kept)), keptBytes) << "the kept list is gone";
        Create();
        ShowAndStart();
        EXPECT_EQ(Machines().RecordCount(), c.Rows + 1) << "the session's list was not saved";
        CloseAndFree();
    }
}

// A start killed between the recovery's renames: the older whole list already has its name of its own, the newest is
// recovered by the next start, and the next exit save loses neither.
TEST_F(MainFormTest, AStartKilledBetweenTheRecoverysRenamesLosesNoList) {
    const QByteArray list3 =
        SavedList({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02"), QStringLiteral("PC-2K01")});
    const QByteArray list2 = SavedList({QStringLiteral("OLD-01"), QStringLiteral("OLD-02")});
    const qint64 ended = testsupport::EndedProcessId();
    PutLeftovers({{QStringLiteral(".karvelo-writing.%1.1.Machines.nml").arg(ended), list3},
                  {QStringLiteral(".karvelo-writing.%1.2.Machines.nml").arg(ended), list2}});
    Create();
    int renames = 0;
    Form->RecoveryRenamePoint = [&](const QString&, const QString&) {
        if (++renames == 2)
            ::_exit(0);
        return 0;
    };
    const int outcome = testsupport::RunInChild([&] {
        ::alarm(30);
        Form->AfterShow();
        return 1;
    });
    ASSERT_EQ(outcome, 0) << "the recovery made no second rename";
    delete Form;
    Form = nullptr;

    Create();
    ShowAndStart();
    EXPECT_EQ(Machines().RecordCount(), 3) << "the newest list is not the one of the start";
    AddMachines({QStringLiteral("PC-XP03")});
    CloseAndFree();
    QList<QByteArray> lists;
    for (const QString& name : QDir(Folder->path()).entryList(QDir::Files | QDir::Hidden))
        lists << testsupport::ReadFile(Folder->filePath(name));
    EXPECT_TRUE(lists.contains(list2)) << "the older whole list is lost";
}

TEST_F(MainFormTest, AListNamedInTheSettingsIsNotSavedBesideTheProgram) {
    const QString own = Folder->filePath(QStringLiteral("Elsewhere.nml"));
    PutSetting(QStringLiteral("EnumFileToLoad"), own);
    Create();
    EXPECT_EQ(Form->MachineListFile(), own);
    ShowAndStart();
    EXPECT_TRUE(Dialogs.Asked.empty()) << "a missing file is no error";
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    EXPECT_FALSE(QFile::exists(ListFile()));
    EXPECT_FALSE(QFile::exists(own));
}

} // namespace
