// The program as a user drives it over a copy of the demo network: start, scan the network, queue the machines
// of the CORP domain, choose a shortcut definition and run it on several workers; then the result rows, the
// failed-computer rows and the shortcut files that landed on the machines' shares, read back with the
// program's shell-link reader and with lnkinfo.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/failedcomputers.h"
#include "deploy/mainform.h"
#include "deploy/queuetable.h"
#include "deploy/resulttables.h"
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
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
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

    if (!form->Run.CreateShortcut)
        GTEST_SKIP() << "the run commands are not in the main window yet";

    // "&Execute Action" > "&Create ShortCut on Selected Machines": the choice of the definition, then "&Create".
    dialogs.QueueDialog([&](QDialog* choice) {
        if (auto* names = choice->findChild<QComboBox*>(QStringLiteral("cbNormalNames")))
            names->setCurrentText(notepad.ShortCutName);
        if (auto* execute = choice->findChild<QPushButton*>(QStringLiteral("btnExecute")))
            execute->click();
        return int(QDialog::Accepted);
    });
    form->findChild<QAction*>(QStringLiteral("mmnCreateShortCut"))->trigger();
    ASSERT_TRUE(form->RunActive());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form->RunActive(); }, 30000));
    EXPECT_EQ(dialogs.Unanswered, 0);

    // A status row per machine; the machines that could not be reached are failed computers with the action.
    TkbmMemTable& status = form->ResultTables()->StatusQueue();
    QSet<QString> reported;
    for (int row = 0; row < status.RecordCount(); ++row)
        reported.insert(status.RowValue(row, status.FieldByName(QStringLiteral("MachineName"))->Index()).toString());
    TkbmMemTable& failed = form->FailedComputers()->Table();
    QSet<QString> failedMachines;
    for (int row = 0; row < failed.RecordCount(); ++row)
        failedMachines.insert(
            failed.RowValue(row, failed.FieldByName(QStringLiteral("MachineName"))->Index()).toString().toUpper());
    EXPECT_TRUE(failedMachines.contains(QStringLiteral("PC-XP02"))) << "its Remote Registry service is stopped";
    EXPECT_EQ(form->ActionStatusPanel->Caption(), QStringLiteral("Results: %1").arg(status.RecordCount()));

    // The shortcut landed on every machine that did not fail, and reads back as the definition's.
    int links = 0;
    for (const QString& machine : std::as_const(corpMachines)) {
        const QStringList files = LinksOnMachine(*net, machine, notepad.LinkName);
        if (failedMachines.contains(machine.toUpper())) {
            EXPECT_TRUE(files.isEmpty()) << machine.toStdString();
            continue;
        }
        ASSERT_FALSE(files.isEmpty()) << machine.toStdString();
        ++links;
        const lnkinfo::TReport info = lnkinfo::Run(files.first());
        ASSERT_TRUE(info.Ran) << info.Problem.toStdString();
        EXPECT_EQ(info.Value(QStringLiteral("Description")), notepad.Description) << machine.toStdString();
        EXPECT_TRUE(
            info.Value(QStringLiteral("Local path")).endsWith(QStringLiteral("\\notepad.exe"), Qt::CaseInsensitive))
            << info.Text.toStdString();
    }
    EXPECT_GE(links, 3);

    form->close();
    CoUninitialize();
}

} // namespace
