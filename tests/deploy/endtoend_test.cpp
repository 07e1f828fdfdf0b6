// The program as a user drives it over a copy of the demo network: start, scan the network, queue the machines
// of the CORP domain, choose a shortcut definition and run it on several workers; then the result rows, the
// failed-computer rows and the shortcut files that landed on the machines' shares, read back with the
// program's shell-link reader and with lnkinfo.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/addinformation.h"
#include "deploy/availableshortcuts.h"
#include "deploy/failedcomputers.h"
#include "deploy/mainform.h"
#include "deploy/queuetable.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "deploy/runcontrol.h"
#include "deploy/shortcutdefinitions.h"
#include "inventory/machineframe.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/statuspane.h"
#include "platform/win/com.h"
#include "platform/win/shelllink.h"
#include "tests/common/lnkinfo.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

/// Every "<name>.lnk" below a machine's drives, as native paths.
QStringList LinksOnMachine(const simnet::TSimNetwork& net, const QString& machine, const QString& linkName) {
    QStringList found;
    QDirIterator it(net.Folder() + QStringLiteral("/machines/") + machine + QStringLiteral("/drives"),
                    {linkName + QStringLiteral(".lnk")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

TEST(EndToEnd, ScanQueueChooseAndRunOverTheDemoNetwork) {
    QTemporaryDir network;
    simnet::TSimNetwork* net = testsupport::OpenDemoNetwork(network.path());
    ASSERT_TRUE(net);
    TLibraryServicesScope services;
    InitializeRegistryServices();
    CoInitialize();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    QTemporaryDir programFolder;
    TSavedForm::SetProgramFolder(programFolder.path());
    TScriptedDialogs dialogs;
    {
        // Four workers at a time.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Sorvanto 2.x\\Settings"), true));
        registry.WriteString(QStringLiteral("MultiThreads"), QStringLiteral("4"));
    }

    std::unique_ptr<TMainForm> form(CreateProgramWindows(programFolder.path()));
    form->show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form->StartupDone(); }));
    EXPECT_EQ(form->WorkerLimit(), 4);

    // Scan the whole network.
    form->Action(QStringLiteral("aiActionRefreshAll"))->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form->Scanning(); }, 20000));
    TEnumTreeListFrame* frame = form->EnumTreeListFrame1;
    QTreeWidgetItem* corp = nullptr;
    ASSERT_TRUE(frame->FindNodeAtLevel(QStringLiteral("CORP"), 1, corp));
    QStringList corpMachines;
    for (int i = 0; i < corp->childCount(); ++i)
        corpMachines << corp->child(i)->text(0);
    ASSERT_GE(corpMachines.size(), 5);

    // Queue the machines of CORP as a drop from the tree does (unconfirmed machines stay out).
    frame->tlMachineList->clearSelection();
    corp->setSelected(true);
    const int queued = frame->DropOnTable(form->QueueTable()->Table(), false);
    form->ShowQueueCount();
    EXPECT_GE(queued, 4);
    EXPECT_EQ(form->QueuedStatusPanel->Caption(), QStringLiteral("Queued: %1").arg(queued));

    // The definition the run creates.
    TShortcutDefinitions& definitions = *form->ShortcutDefinitions();
    const TShortcutDefinitionRecord notepad = DemoNormalDefinition();
    ASSERT_TRUE(definitions.AddDefinition(notepad).isEmpty());

    // "&Execute Action" > "&Create ShortCut on Selected Machines": the choice of the definition, then "&Create".
    QString prompt;
    const auto chooseNotepad = [&] {
        dialogs.QueueDialog([&](QDialog* dialog) {
            auto* choice = qobject_cast<TMachineAvailableShortCuts*>(dialog);
            if (!choice)
                return int(QDialog::Rejected);
            prompt = choice->findChild<QLabel*>(QStringLiteral("lblBottomMsg"))->text();
            choice->NameList(skNormal)->setCurrentText(notepad.ShortCutName);
            auto* execute = choice->findChild<QPushButton*>(QStringLiteral("btnExecute"));
            EXPECT_EQ(execute->text(), QStringLiteral("&Create"));
            execute->click();
            return dialog->result();
        });
    };
    chooseNotepad();
    form->findChild<QAction*>(QStringLiteral("mmnCreateShortCut"))->trigger();
    ASSERT_TRUE(form->RunActive());
    EXPECT_EQ(prompt, QStringLiteral("Select the shortcut you want to be created."));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form->RunActive(); }, 30000));
    EXPECT_EQ(dialogs.Unanswered, 0);
    // The run ends on the detailed results.
    EXPECT_EQ(form->PageControl->currentIndex(), 1);

    // Every queued machine has its result rows; the machine that is switched off is a failed computer of the
    // run's action, and so is the one whose Remote Registry service would not start (its shortcut is still made).
    TkbmMemTable& status = form->ResultTables()->StatusQueue();
    const int machineField = status.FieldByName(QStringLiteral("MachineName"))->Index();
    const int statusField = status.FieldByName(QStringLiteral("Status"))->Index();
    const int descriptionField = status.FieldByName(QStringLiteral("Descriptions"))->Index();
    QSet<QString> reported;
    QSet<QString> created;
    for (int row = 0; row < status.RecordCount(); ++row) {
        const QString machine = status.RowValue(row, machineField).toString();
        reported.insert(machine);
        if (status.RowValue(row, statusField).toString() == QStringLiteral("Creating Shortcut")) {
            EXPECT_EQ(status.RowValue(row, descriptionField).toString(), notepad.ShortCutName);
            created.insert(machine);
        }
    }
    EXPECT_EQ(reported.size(), queued);
    // Several workers: one multi-tasking line per machine.
    EXPECT_EQ(form->ResultsRegion->ListViewMultiTasking->topLevelItemCount(), queued);
    EXPECT_EQ(form->ActionStatusPanel->Caption(), QStringLiteral("Results: %1").arg(status.RecordCount()));
    TkbmMemTable& failed = form->FailedComputers()->Table();
    QHash<QString, QString> failedReasons;
    for (int row = 0; row < failed.RecordCount(); ++row) {
        EXPECT_EQ(failed.RowValue(row, failed.FieldByName(QStringLiteral("Action"))->Index()).toString(),
                  QStringLiteral("CREATESHORTCUT"));
        failedReasons.insert(
            failed.RowValue(row, failed.FieldByName(QStringLiteral("MachineName"))->Index()).toString(),
            failed.RowValue(row, failed.FieldByName(QStringLiteral("FailReason"))->Index()).toString());
    }
    EXPECT_EQ(failedReasons.value(QStringLiteral("PC-OFF01")), QStringLiteral("Cannot Ping Machine under 3000ms"));
    EXPECT_EQ(failedReasons.value(QStringLiteral("PC-NT401")),
              QStringLiteral("Failed to start Remote Registry service"));
    EXPECT_FALSE(created.contains(QStringLiteral("PC-OFF01")));
    EXPECT_GE(created.size(), queued - 1);

    // The shortcut landed on every machine with a "Creating Shortcut" row and reads back as the definition's,
    // with the program's reader and with lnkinfo; nothing landed elsewhere.
    for (const QString& machine : std::as_const(corpMachines)) {
        const QStringList files = LinksOnMachine(*net, machine, notepad.LinkName);
        if (!created.contains(machine)) {
            EXPECT_TRUE(files.isEmpty()) << machine.toStdString();
            continue;
        }
        ASSERT_EQ(files.size(), 1) << machine.toStdString();
        const auto link = TShellLinkReader::Parse(testsupport::ReadFile(files.first()));
        ASSERT_TRUE(link.has_value()) << machine.toStdString();
        EXPECT_EQ(link->Name, notepad.Description);
        EXPECT_EQ(link->WorkingDir, notepad.WorkingDir);
        EXPECT_EQ(link->EnvironmentTarget, notepad.TargetFileName);
        const lnkinfo::TReport info = lnkinfo::Run(files.first());
        ASSERT_TRUE(info.Ran) << info.Problem.toStdString();
        EXPECT_EQ(info.Value(QStringLiteral("Description")), notepad.Description) << info.Text.toStdString();
        EXPECT_EQ(info.Value(QStringLiteral("Working directory")), notepad.WorkingDir);
        EXPECT_EQ(info.Value(QStringLiteral("Environment variables location")), notepad.TargetFileName);
    }

    // SALES-XP1 takes the program's own logon (a CORP administrator) as a power user only: the shortcut is made
    // there only under the SALES administrator stored as the SALES domain's alternate credential.
    const QString salesXp = QStringLiteral("SALES-XP1");
    QTreeWidgetItem* salesNode = nullptr;
    ASSERT_TRUE(frame->FindNodeAtLevel(salesXp, 2, salesNode));
    form->QueueTable()->Empty();
    frame->tlMachineList->clearSelection();
    salesNode->setSelected(true);
    ASSERT_EQ(frame->DropOnTable(form->QueueTable()->Table(), false), 1);
    form->ShowQueueCount();
    chooseNotepad();
    form->findChild<QAction*>(QStringLiteral("mmnCreateShortCut"))->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form->RunActive(); }, 30000));
    // Under the program's own logon the service cannot be started and the registry refuses the connection.
    ASSERT_GE(failed.RecordCount(), 1);
    for (int row = 0; row < failed.RecordCount(); ++row)
        EXPECT_EQ(failed.RowValue(row, failed.FieldByName(QStringLiteral("MachineName"))->Index()).toString(), salesXp);
    EXPECT_TRUE(LinksOnMachine(*net, salesXp, notepad.LinkName).isEmpty());

    // "&Settings" > "&Alternate Credentials": "&Add" the SALES administrator, "&OK"; then "&Re-Apply".
    dialogs.QueueDialog([](QDialog* window) {
        window->findChild<QToolButton*>(QStringLiteral("tbAdd"))->click();
        window->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        return window->result();
    });
    dialogs.QueueDialog([](QDialog* editor) {
        editor->findChild<QLineEdit*>(QStringLiteral("edDomainWorkgroup"))->setText(QStringLiteral("sales"));
        editor->findChild<QLineEdit*>(QStringLiteral("edUserName"))->setText(QStringLiteral("salesadmin"));
        editor->findChild<QLineEdit*>(QStringLiteral("edPassword"))->setText(QStringLiteral("S@les1"));
        editor->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        return editor->result();
    });
    form->findChild<QAction*>(QStringLiteral("AlternateCredentials1"))->trigger();
    chooseNotepad();
    ASSERT_TRUE(form->btnReApply->isEnabled());
    form->btnReApply->click();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form->RunActive(); }, 30000));
    EXPECT_EQ(dialogs.Unanswered, 0);
    EXPECT_EQ(failed.RecordCount(), 0)
        << failed.RowValue(0, failed.FieldByName(QStringLiteral("FailReason"))->Index()).toString().toStdString();
    QStringList salesRows;
    for (int row = 0; row < status.RecordCount(); ++row)
        salesRows << status.RowValue(row, statusField).toString();
    EXPECT_TRUE(salesRows.contains(QStringLiteral("Creating Shortcut"))) << salesRows.join(", ").toStdString();
    EXPECT_EQ(LinksOnMachine(*net, salesXp, notepad.LinkName).size(), 1);

    form->close();
    CoUninitialize();
}

} // namespace
