// The main window: the windows made at start, the rules of the commands' enabled state and their application on
// idle, the status line, the refusal to close while work runs, the wait for hard-stopped machines, the save of the
// machine list at exit and help.
#include "core/log.h"
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/aboutform.h"
#include "deploy/addinformation.h"
#include "deploy/addiptoqueue.h"
#include "deploy/availableshortcuts.h"
#include "deploy/failedcomputers.h"
#include "deploy/fetchvariables.h"
#include "deploy/liveupdatesettings.h"
#include "deploy/machinesetting.h"
#include "deploy/mainform.h"
#include "deploy/processingmenu.h"
#include "deploy/programnetwork.h"
#include "deploy/queueregion.h"
#include "deploy/queuetable.h"
#include "deploy/resulttables.h"
#include "deploy/runcontrol.h"
#include "deploy/scanoptions.h"
#include "deploy/shortcutdefinitions.h"
#include "inventory/domaindialog.h"
#include "inventory/fetchedmachines.h"
#include "inventory/machineframe.h"
#include "platform/base/replacingfile.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/helprouter.h"
#include "platform/widgets/inspector.h"
#include "platform/win/com.h"
#include "tests/common/forkedchild.h"
#include "tests/common/pipewatchdog.h"
#include "tests/common/readonlyfolder.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "tests/common/unreadablefile.h"
#include "ui/controls.h"
#include "ui/customdialogform.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/datasethelpers.h"
#include "ui/qvybaseform.h"
#include "ui/qvymsgdialog.h"
#include "ui/toolbuttonqvy.h"
#include "ui/tsavedform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

/// Texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

/// The main window over a copy of the demo network, with its program folder in a temporary folder.
class MainFormTest : public ::testing::Test {
protected:
    // Prepares the demo network once for the whole program run; Demo is static, so later suites
    // find it already set. A failed preparation resets it, and each SetUp then stops at
    // ASSERT_TRUE(Demo) instead of working on a half-built network.
    static void SetUpTestSuite() {
        if (!Demo) {
            Demo = std::make_unique<QTemporaryDir>();
            if (!testsupport::PrepareDemoNetwork(Demo->path()))
                Demo.reset();
        }
    }
    // Each test works on its own copy of the demo network and its own program folder, so files and
    // registry values written by one test are not seen by the next.
    void SetUp() override {
        ASSERT_TRUE(Demo);
        Copy = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::CopyNetwork(Demo->path(), Copy->path()));
        // The assignment inside the assertion keeps the opened network in Net, and it fails the
        // test if none was returned.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
        // Services, registry and COM are brought up in this order. TearDown frees the window first
        // and then takes COM and the services down again.
        Services = std::make_unique<TLibraryServicesScope>();
        InitializeRegistryServices();
        CoInitialize();
        // This is the key under which the program keeps its settings; PutSetting writes below the
        // same path.
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        Folder = std::make_unique<QTemporaryDir>();
        // A fresh temporary folder serves as the program folder, so Settings.ini, Machines.nml and
        // the definition files are absent unless a test writes them.
        TSavedForm::SetProgramFolder(Folder->path());
    }
    void TearDown() override {
        // The window is freed while COM and the services are still initialised. A test that
        // already freed it left Form null, and deleting null does nothing.
        delete Form;
        Form = nullptr;
        CoUninitialize();
        Services.reset();
    }
    TMainForm* Create() {
        // Keeping the window in Form lets TearDown free it when a test ends early on a failed
        // assertion.
        Form = CreateProgramWindows(Folder->path());
        return Form;
    }
    /// Shows the window and lets its start-up run.
    void ShowAndStart() {
        Form->show();
        // Waits until the window reports its start-up done. Tests that look at start-up messages
        // or at the loaded list call this first.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Started(); }));
    }
    bool Started() const { return Form->StartupDone(); }
    /// Closes the window and frees it (the program's end).
    void CloseAndFree() {
        // Asserts that the close is accepted, so it fails while a scan or running workers keep the
        // window open.
        ASSERT_TRUE(Form->close());
        // The window is freed at once, so a following Create starts a new program run against the
        // same folder and registry.
        delete Form;
        Form = nullptr;
    }
    /// Runs the event loop as the program does (waiting for events), so that it has idle moments.
    static void RunLoopFor(int ms) {
        // A local event loop that a single-shot timer quits after ms milliseconds. The timer's
        // context is the loop itself, so the quit is tied to the loop's lifetime.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Looks an action up through the window by its object name and reads its enabled state.
    bool Enabled(const char* action) const { return Form->Action(QString::fromLatin1(action))->isEnabled(); }
    // The in-memory table behind the machine tree; its RecordCount is the number of listed
    // machines.
    TkbmMemTable& Machines() const { return *Form->EnumTreeListFrame1->tbMachineData; }
    // The default list file beside the program; the exit save writes it and the next start reads
    // it.
    QString ListFile() const { return Folder->filePath(QStringLiteral("Machines.nml")); }
    void PutSetting(const QString& name, const QString& value) {
        TRegistry registry;
        // Opens the settings key, creating it when it is absent (the true argument), before
        // writing a text value into it.
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Sorvanto 2.x\\Settings"), true));
        registry.WriteString(name, value);
    }
    void AddMachines(const QStringList& names) {
        // Adds the names as machines of the domain CORP under the network provider.
        Form->EnumTreeListFrame1->AddMachineNames(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                                                  names);
    }

    // Shared by every test of the suite and kept until the program ends.
    static inline std::unique_ptr<QTemporaryDir> Demo;
    std::unique_ptr<QTemporaryDir> Copy;
    std::unique_ptr<QTemporaryDir> Folder;
    // Not owned here; it only keeps the network that OpenSharedNetwork returned.
    simnet::TSimNetwork* Net = nullptr;
    std::unique_ptr<TLibraryServicesScope> Services;
    // Answers dialogs in place of the user. Answers queued with QueueButton, QueueFileName and
    // QueueDialog go to the dialogs that follow, and the boxes shown are recorded in Asked with
    // their kind, icon and text.
    TScriptedDialogs Dialogs;
    TMainForm* Form = nullptr;
};

// ---- The rules of the enabled state ---------------------------------------------------------------------------

constexpr int kProvider = 0, kMachine = 1, kDomain = 2, kUnconfirmed = 3, kDetail = -1;

// One row of the rule table: a labelled set of inputs and the tree actions it leaves enabled.
struct RuleCase {
    const char* Name;
    TActionInputs In;
    std::vector<const char*> EnabledActions; // exactly these of the tree's actions are enabled
};

// Inputs of an idle window on its machines page: a selection of the given size and node kind, and
// a non-empty machine table. The run, scan and page fields keep their defaults, which the cases
// change one at a time.
TActionInputs Idle(int selected, int kind, bool children = false) {
    TActionInputs in;
    in.SelectedCount = selected;
    in.NodeKind = kind;
    in.NodeHasChildren = children;
    in.MachineTableEmpty = false;
    return in;
}

// The actions of the machine tree (the processing actions are checked on their own below).
const QStringList& TreeActions() {
    // Built on first use and then kept: every action name the rules know, less those that start
    // with aiProcess.
    static const QStringList names = [] {
        QStringList all = TMainFormActionRules::ActionNames();
        all.removeIf([](const QString& n) { return n.startsWith(QStringLiteral("aiProcess")); });
        return all;
    }();
    return names;
}

TEST(MainFormActionRules, EveryTreeActionFollowsSelectionKindPageAndWork) {
    // The scans and adds that stay on whenever the window is idle on its machines page, whatever
    // is selected and even with an empty list.
    const std::vector<const char*> always = {"aiActionRefreshAll", "aiActionRefreshviaIPRange",
                                             "aiActionRefreshviaDomain", "aiActionAddMachines",
                                             "aiActionAddMachinesviaIPRange"};
    // plus, withList and node each add one layer: first the five of always, then the list-wide
    // actions of a non-empty table, then the actions that need at least one selected node.
    auto plus = [&](std::vector<const char*> more) {
        std::vector<const char*> all = always;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<const char*> listWide = {"aiCollapse", "aiExpandAll", "aiPrintMachineList",
                                               "aiPrintPreviewMachineList"};
    auto withList = [&](std::vector<const char*> more) {
        more.insert(more.end(), listWide.begin(), listWide.end());
        return plus(more);
    };
    const std::vector<const char*> anyNode = {"aiActionRefreshSelected",
                                              "aiActionUpdateAllSelected",
                                              "aiActionUpdateExistingScanDate30",
                                              "aiActionUpdateExistingCustom",
                                              "aiActionRename",
                                              "aiClear",
                                              "aiToolsAllMachinesToText",
                                              "aiToolsConnectedMachinesToText",
                                              "aiToolsDisplayRedMachines"};
    auto node = [&](std::vector<const char*> more) {
        more.insert(more.end(), anyNode.begin(), anyNode.end());
        return withList(more);
    };

    // An empty table with nothing selected leaves only the five of always, with no collapse,
    // expand or print.
    TActionInputs emptyList = Idle(0, kDetail);
    emptyList.MachineTableEmpty = true;
    // Each of these changes one field of an idle single-machine selection with rows: another page
    // of the left side, a scan, or a run with workers.
    TActionInputs twoDomains = Idle(2, kDomain);
    TActionInputs otherPage = Idle(1, kMachine, true);
    otherPage.MachinesPageActive = false;
    TActionInputs scanning = Idle(1, kMachine, true);
    scanning.Scanning = true;
    TActionInputs running = Idle(1, kMachine, true);
    running.RunActive = true;
    running.WorkersRunning = true;

    // Read across the table: fetches need exactly one domain or provider, and editing needs
    // machine rows. The logged-on user needs exactly one machine. A red machine offers
    // aiIgnoreDeadMachine but neither the logged-on user nor the admin-rights check.
    const std::vector<RuleCase> cases = {
        {"nothing selected, empty list", emptyList, plus({})},
        {"nothing selected", Idle(0, kDetail), withList({})},
        {"one domain: the fetches", Idle(1, kDomain),
         node({"aiActionFetchNew", "aiActionFetchAged30Days", "aiActionFetchCustom", "aiToolsHaveIAdminRights",
               "aiAddActiveMachinesToQueue"})},
        {"one provider: the fetches", Idle(1, kProvider),
         node({"aiActionFetchNew", "aiActionFetchAged30Days", "aiActionFetchCustom", "aiToolsHaveIAdminRights",
               "aiAddActiveMachinesToQueue"})},
        {"two domains: no fetch", twoDomains, node({"aiToolsHaveIAdminRights", "aiAddActiveMachinesToQueue"})},
        {"a machine with its rows", Idle(1, kMachine, true),
         node({"aiActionDelete", "aiAdddescription", "aiEditData", "aiToolsCurrentloggedonUser",
               "aiToolsHaveIAdminRights", "aiAddActiveMachinesToQueue"})},
        {"a machine without rows: no edit", Idle(1, kMachine, false),
         node({"aiActionDelete", "aiAdddescription", "aiToolsCurrentloggedonUser", "aiToolsHaveIAdminRights",
               "aiAddActiveMachinesToQueue"})},
        {"two machines: no logged-on user", Idle(2, kMachine, true),
         node({"aiActionDelete", "aiAdddescription", "aiEditData", "aiToolsHaveIAdminRights",
               "aiAddActiveMachinesToQueue"})},
        {"a red machine", Idle(1, kUnconfirmed), node({"aiActionDelete", "aiAdddescription", "aiIgnoreDeadMachine"})},
        {"a detail row", Idle(1, kDetail), node({})},
        {"another page of the left side",
         otherPage,
         {"aiActionRefreshAll", "aiActionRefreshviaIPRange", "aiActionRefreshviaDomain",
          "aiActionAddMachinesviaIPRange", "aiActionRefreshSelected", "aiActionUpdateAllSelected",
          "aiActionUpdateExistingScanDate30", "aiActionUpdateExistingCustom", "aiActionRename",
          "aiToolsAllMachinesToText", "aiToolsConnectedMachinesToText", "aiToolsDisplayRedMachines", "aiAdddescription",
          "aiEditData", "aiToolsCurrentloggedonUser", "aiToolsHaveIAdminRights", "aiAddActiveMachinesToQueue"}},
        {"a scan runs", scanning, {"aiCollapse", "aiExpandAll", "aiPrintMachineList", "aiPrintPreviewMachineList"}},
        {"a run is active: no scan, the rest stays",
         running,
         {"aiActionAddMachines", "aiActionAddMachinesviaIPRange", "aiCollapse", "aiExpandAll", "aiPrintMachineList",
          "aiPrintPreviewMachineList", "aiActionRename", "aiClear", "aiToolsAllMachinesToText",
          "aiToolsConnectedMachinesToText", "aiToolsDisplayRedMachines", "aiActionDelete", "aiAdddescription",
          "aiEditData", "aiToolsCurrentloggedonUser", "aiToolsHaveIAdminRights", "aiAddActiveMachinesToQueue"}},
    };
    // Every tree action is checked, not only the listed ones. An action enabled beyond the list
    // therefore fails, as well as a listed action that is missing.
    for (const RuleCase& c : cases) {
        const TActionStates states = TMainFormActionRules::Compute(c.In);
        QStringList expected;
        for (const char* name : c.EnabledActions)
            expected << QString::fromLatin1(name);
        for (const QString& name : TreeActions()) {
            // Compute must give a state for each name. A missing entry would otherwise read as
            // false through value and pass wherever off is expected.
            ASSERT_TRUE(states.Actions.contains(name)) << name.toStdString();
            EXPECT_EQ(states.Actions.value(name), expected.contains(name)) << c.Name << ": " << name.toStdString();
        }
    }
}

TEST(MainFormActionRules, PanesRunControlsReApplyAndTheActiveGrid) {
    struct Case {
        const char* Name;
        // The inputs come first (scan, run, workers, empty grid, selected result rows, empty
        // failed list), then the eight expected outputs in the order of the checks below.
        bool Scanning, Run, Workers, GridEmpty;
        int Selected;
        bool FailedEmpty;
        // expected
        bool EnumCancel, ProcessingCancel, RunControls, ReApply, Save, Load, Merge, Delete;
    };
    // In these six cases, Load is always on, and Re-Apply and the run controls are on only when
    // idle, Re-Apply only with failed machines. Save needs grid rows and no scan or run, Merge
    // needs grid rows and no scan, and Delete needs selected rows and no scan. The processing
    // cancel follows running workers.
    const std::vector<Case> cases = {
        {"idle, empty grid", false, false, false, true, 0, true, false, false, true, false, false, true, false, false},
        {"idle, rows", false, false, false, false, 0, false, false, false, true, true, true, true, true, false},
        {"idle, rows selected", false, false, false, false, 2, false, false, false, true, true, true, true, true, true},
        {"scan", true, false, false, false, 2, false, true, false, false, false, true, false, false, false},
        {"run with workers", false, true, true, false, 1, false, false, true, false, false, true, true, true, true},
        {"run, last worker applied", false, true, false, false, 0, false, false, false, false, false, true, true, true,
         false},
    };
    for (const Case& c : cases) {
        // Every case starts from one selected machine, so only the fields set below differ between
        // cases.
        TActionInputs in = Idle(1, kMachine);
        in.Scanning = c.Scanning;
        in.RunActive = c.Run;
        in.WorkersRunning = c.Workers;
        in.ResultTableEmpty = c.GridEmpty;
        in.ResultRowsSelected = c.Selected;
        in.FailedListEmpty = c.FailedEmpty;
        const TActionStates s = TMainFormActionRules::Compute(in);
        EXPECT_EQ(s.EnumCancelButton, c.EnumCancel) << c.Name;
        EXPECT_EQ(s.ProcessingCancelButton, c.ProcessingCancel) << c.Name;
        EXPECT_EQ(s.RunControlsEnabled, c.RunControls) << c.Name;
        EXPECT_EQ(s.ReApplyEnabled, c.ReApply) << c.Name;
        EXPECT_EQ(s.Actions.value(QStringLiteral("aiProcessingSaveToFile")), c.Save) << c.Name;
        EXPECT_EQ(s.Actions.value(QStringLiteral("aiProcessingLoadFromFile")), c.Load) << c.Name;
        EXPECT_EQ(s.Actions.value(QStringLiteral("aiProcessingMergeFromFile")), c.Merge) << c.Name;
        EXPECT_EQ(s.Actions.value(QStringLiteral("aiProcessingDelete")), c.Delete) << c.Name;
    }
}

// ---- Status texts ---------------------------------------------------------------------------------------------

TEST(MainFormTexts, ScanTextsAndCounts) {
    // The machine name is wrapped in <RED> tags, which the status pane draws as a red run of its
    // own. State 3 selects the text about installed applications.
    EXPECT_EQ(MainFormTexts::ProcessingMachine(3, QStringLiteral("\\\\PC-XP01")),
              QStringLiteral("Processing Machine: <RED>\\\\PC-XP01</RED> collecting Installed Applications..."));
    // Only the low byte of the state selects the text.
    EXPECT_EQ(MainFormTexts::ProcessingMachine(0x109, QStringLiteral("10.0.0.1")),
              QStringLiteral("Processing Machine: <RED>10.0.0.1</RED> refreshing via IP Range..."));
    // 0x109 has a low byte of 9, which selects the IP range text. State 10 has no text and gives
    // an empty string.
    EXPECT_EQ(MainFormTexts::StateText(10), QString());
    EXPECT_EQ(MainFormTexts::BuildingNetwork(QStringLiteral("Microsoft Windows Network")),
              QStringLiteral("Building Microsoft Windows Network Network Information"));
    // No provider gives no text at all, rather than a sentence with a gap in it.
    EXPECT_EQ(MainFormTexts::BuildingNetwork(QString()), QString());
    // The count is padded with spaces on the left: 7 gets two spaces after the colon, and 123 gets
    // one.
    EXPECT_EQ(MainFormTexts::MachineCount(7), QStringLiteral("Machines:  7"));
    EXPECT_EQ(MainFormTexts::MachineCount(123), QStringLiteral("Machines: 123"));
    // A hint holds a short and a long part, split by a bar. The status line shows the part after
    // the bar, or the whole hint when there is no bar.
    EXPECT_EQ(MainFormTexts::LongHint(QStringLiteral("Short|Long text")), QStringLiteral("Long text"));
    EXPECT_EQ(MainFormTexts::LongHint(QStringLiteral("Only")), QStringLiteral("Only"));
}

// ---- The window -----------------------------------------------------------------------------------------------

TEST_F(MainFormTest, StartMakesTheWindowsInOrderOwnedByTheMainWindow) {
    Create();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("QUARNEL Sorvanto 2.x"));
    EXPECT_EQ(Form->minimumSize(), QSize(819, 550));
    // Each window made at start must exist before the loop below checks its parent.
    ASSERT_NE(Form->MachineAboutFrm, nullptr);
    ASSERT_NE(Form->MachineSetting, nullptr);
    ASSERT_NE(Form->MachineLiveUpdateSettings, nullptr);
    ASSERT_NE(Form->MachineFetchVariables, nullptr);
    // Every window lives as long as the main window and borrows its preferences.
    for (QObject* w : std::initializer_list<QObject*>{Form->MachineAboutFrm, Form->MachineSetting,
                                                      Form->MachineLiveUpdateSettings, Form->MachineFetchVariables})
        EXPECT_EQ(w->parent(), Form);
    EXPECT_EQ(TQvyBaseForm::MainForm(), Form);
    // The order of creation is the order of the children.
    const QObjectList children = Form->children();
    EXPECT_LT(children.indexOf(Form->MachineAboutFrm), children.indexOf(Form->MachineSetting));
    EXPECT_LT(children.indexOf(Form->MachineSetting), children.indexOf(Form->MachineLiveUpdateSettings));
    EXPECT_LT(children.indexOf(Form->MachineLiveUpdateSettings), children.indexOf(Form->MachineFetchVariables));
    // The pages as the window opens; the filter and option tabs stay hidden.
    EXPECT_EQ(Form->EnumPageControl->currentIndex(), 0);
    // Both page controls open on their first page.
    EXPECT_EQ(Form->PageControl->currentIndex(), 0);
    EXPECT_FALSE(Form->EnumPageControl->isTabVisible(1));
    EXPECT_FALSE(Form->EnumPageControl->isTabVisible(2));
    EXPECT_EQ(Form->EnumFilesPane->Caption(), QStringLiteral("Files:    0"));
    // The progress bar shows no percentage until a scan starts.
    EXPECT_FALSE(Form->RzProgressBar->isTextVisible());
    // Nobody here is the user who fetches variables.
    EXPECT_FALSE(Form->FetchVariablesMenuItem->isVisible());
    // The database pack's SQL parser lives as long as the window.
    QPointer<TQvyDBISAMSQLParser> parser = Form->DBISAMSQLParser;
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->parent(), Form);
    // Form is freed by hand and then nulled, so TearDown does not delete it again.
    delete Form;
    Form = nullptr;
    EXPECT_FALSE(parser);
}

TEST_F(MainFormTest, TheMachineToolBarShowsItsMenuButtonsWholeAndTheirCaptionsRunTheirFirstCommand) {
    Create();
    ShowAndStart();
    // The three tool buttons that carry a drop-down menu, in their order on the bar from left to
    // right.
    const QList<TQvyToolMenuButton*> buttons{Form->btnEnumerateLAN, Form->btnFetchNew, Form->btnUpdateSelected};
    const QWidget* bar = Form->btnEnumerateLAN->parentWidget();
    // right holds the first free x after the buttons checked so far, starting at the bar's left
    // content edge. Each button must start at or after it and end within the bar.
    int right = bar->contentsRect().left();
    for (TQvyToolMenuButton* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        // ContentWidth is the space the caption and arrow take; a narrower button would cut one of
        // them.
        EXPECT_GE(button->width(), button->ContentWidth());
        // Side by side, none covering another's arrow, all inside the bar.
        EXPECT_GE(button->x(), right);
        right = button->geometry().right() + 1;
        EXPECT_LE(right, bar->contentsRect().right() + 1);
        // With AlwaysUseDropDown off, a click on the caption runs a command, as the check further
        // down shows.
        EXPECT_FALSE(button->AlwaysUseDropDown);
    }

    // The arrow part opens the menu and runs nothing.
    TQvyToolMenuButton* scan = Form->btnEnumerateLAN;
    QSignalSpy scans(Form->Action(QStringLiteral("aiActionRefreshAll")), &QAction::triggered);
    // Six pixels from the right edge lies in the arrow part, so this click must open the menu and
    // trigger nothing.
    QTest::mouseClick(scan, Qt::LeftButton, {}, QPoint(scan->width() - 6, scan->height() / 2));
    ASSERT_TRUE(scan->DropDownMenu()->isVisible());
    EXPECT_EQ(scans.size(), 0);
    scan->DropDownMenu()->hide();

    // Under the mouse the button shows the line between its caption and its arrow.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), scan->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(scan, &enter);
    const QImage picture = scan->grab().toImage();
    // The separator has a light column 15 pixels from the right edge and a dark column just left
    // of it. On a button 100 pixels wide, these are columns 85 and 84.
    const int line = scan->width() - 15;
    EXPECT_EQ(picture.pixelColor(line, scan->height() / 2).name(), scan->palette().color(QPalette::Light).name());
    EXPECT_EQ(picture.pixelColor(line - 1, scan->height() / 2).name(), scan->palette().color(QPalette::Dark).name());

    // The caption scans the whole network.
    QTest::mouseClick(scan, Qt::LeftButton, {}, QPoint(20, scan->height() / 2));
    EXPECT_EQ(scans.size(), 1);
    EXPECT_FALSE(scan->DropDownMenu()->isVisible());
    EXPECT_TRUE(Form->Scanning());
    // The scan must end before the close, because a running scan refuses it; 20000 ms is the upper
    // bound of the wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Form->Scanning(); }, 20000));
    CloseAndFree();
}

TEST_F(MainFormTest, AltAndALetterOpensTheMenuOfThatLetterAndStartsNoScanOrRun) {
    Create();
    ShowAndStart();
    // The window must be active for Alt shortcuts to reach it.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    AddMachines({QStringLiteral("PC-BY-HAND")});
    const int machines = Machines().RecordCount();
    // A failed computer enables Re-Apply, which makes it one more holder of R that a press could
    // wrongly trigger.
    Form->FailedComputers()->AddFailedComputer(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                                               QStringLiteral("PC-02"), QStringLiteral("Host not found"),
                                               QStringLiteral("CREATESHORTCUT"));
    Form->UpdateActions();
    ASSERT_TRUE(Form->btnReApply->isEnabled());
    QSignalSpy reApplied(Form->btnReApply, &QPushButton::clicked);
    // One spy for each tool button's caption click; none of them may fire from a letter.
    QSignalSpy toolCaptions[] = {{Form->btnEnumerateLAN, &TQvyBaseToolButton::Clicked},
                                 {Form->btnFetchNew, &TQvyBaseToolButton::Clicked},
                                 {Form->btnUpdateSelected, &TQvyBaseToolButton::Clicked}};
    // What must hold after each press: no busy state, the same number of machines, no Re-Apply and
    // no caption click.
    const auto nothingStarted = [&] {
        EXPECT_FALSE(Form->Busy());
        EXPECT_EQ(Machines().RecordCount(), machines);
        EXPECT_EQ(reApplied.size(), 0);
        for (const QSignalSpy& spy : toolCaptions)
            EXPECT_EQ(spy.size(), 0);
    };
    const auto press = [&](Qt::Key key) {
        // The key goes to the widget with focus, or to the window when no widget has it. Pending
        // events are then handled, so the shortcut has taken effect before the checks.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Form, key, Qt::AltModifier);
        QCoreApplication::processEvents();
    };
    const auto closePopup = [] {
        // Closes whatever popup the press opened, so the next press starts with no menu open.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCoreApplication::processEvents();
    };

    // The menu bar's letters: "&Scan Network", "&Fetch" and the "&Filtering" tab share some of them. Each key
    // pressed twice, since Qt hands a key that several controls grabbed to each of them in turn.
    const struct {
        Qt::Key Key;
        QMenu* Menu;
    } menus[] = {{Qt::Key_F, Form->mnuFile},
                 {Qt::Key_S, Form->mnuSettings},
                 {Qt::Key_D, Form->mnuDatabase},
                 {Qt::Key_L, Form->mnuLiveUpdate},
                 {Qt::Key_H, Form->mnuHelp}};
    for (const auto& c : menus) {
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(c.Menu->title().toStdString() + " press " + std::to_string(time));
            press(c.Key);
            // The active popup must be exactly the menu of that letter, on the second press as
            // well as the first.
            EXPECT_EQ(QApplication::activePopupWidget(), c.Menu);
            closePopup();
            nothingStarted();
        }
    }

    // A tool button's own letter shows its commands by name and runs none of them.
    for (int time = 1; time <= 2; ++time) {
        // U is the letter of btnUpdateSelected; pressing it opens the button's menu of commands
        // instead of running the first one.
        press(Qt::Key_U);
        EXPECT_EQ(QApplication::activePopupWidget(), Form->btnUpdateSelected->DropDownMenu()) << "press " << time;
        closePopup();
        nothingStarted();
    }

    // A letter of two tabs goes from one to the other; the focus goes into the page shown.
    const QWidget* machinesPage = Form->EnumPageControl->widget(0);
    const QWidget* queuePage = Form->PageControl->widget(0);
    // The queue side starts on its second page with the focus in the machine list. The first Alt+M
    // shows the queue side's first page with the focus inside it; the second returns to the
    // machines page and the machine list.
    Form->PageControl->setCurrentIndex(1);
    Form->EnumTreeListFrame1->tlMachineList->setFocus();
    press(Qt::Key_M);
    EXPECT_EQ(Form->PageControl->currentIndex(), 0);
    EXPECT_TRUE(queuePage->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_M);
    EXPECT_EQ(Form->EnumPageControl->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Form->EnumTreeListFrame1->tlMachineList);
    EXPECT_TRUE(machinesPage->isAncestorOf(QApplication::focusWidget()));

    // "&Results" and "&Re-Apply": the page shows, the failed computers are not run again.
    for (int time = 1; time <= 2; ++time) {
        // Alt+R is shared by the results page and Re-Apply. Each press must show the results page
        // at index 1, while Re-Apply stays unclicked.
        press(Qt::Key_R);
        EXPECT_EQ(Form->PageControl->currentIndex(), 1) << "press " << time;
        nothingStarted();
    }
    CloseAndFree();
}

TEST_F(MainFormTest, EveryWindowOpensWithTheFocusInTheFieldFilledFirst) {
    Create();
    ShowAndStart();
    // The queue holds machines before any of the windows is opened.
    for (const char* name : {"PC-01", "PC-02"})
        Form->QueueTable()->Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                                   QString::fromLatin1(name));
    // The definitions window, whose add handlers open the three editors in the cases below.
    TFrmAddInformation* definitions = Form->FrmAddInformation;
    const struct {
        const char* Window;
        std::function<void()> Open;
        const char* Field; // the focus is on this control or inside it
    } cases[] = {
        {"settings", [&] { Form->findChild<QAction*>(QStringLiteral("ChangeSettings1"))->trigger(); }, "edEnumLoad"},
        {"settings on the question about more threads",
         [&] {
             // Answering Yes to the question about more threads opens the settings on the thread
             // count.
             Dialogs.QueueButton(QMessageBox::Yes);
             Form->RunControl->SuggestMultiTasking();
         },
         "seMultiThreads"},
        {"live update connection", [&] { Form->findChild<QAction*>(QStringLiteral("ConnectionSettings1"))->trigger(); },
         "edHttpUsername"},
        {"definitions", [&] { definitions->Execute(skFileCopy); }, "grdFileCopy"},
        {"normal editor", [&] { definitions->btnAddNormalClick(); }, "edName"},
        {"file copy editor", [&] { definitions->btnAddFileCopyClick(); }, "edName"},
        {"directory copy editor", [&] { definitions->btnAddDirectoryCopyClick(); }, "edName"},
        {"definition choice", [&] { Form->MachineAvailableShortCuts->Execute(); }, "cbActions"},
        {"address range to queue", [&] { Form->QueueRegion->AddIPsAddressRangetoMachineQueue1Click(); }, "edIPFrom"},
    };
    for (const auto& c : cases) {
        // The second showing follows one that the user left with the focus on a button.
        for (int showing = 1; showing <= 2; ++showing) {
            SCOPED_TRACE(std::string(c.Window) + ", showing " + std::to_string(showing));
            QString focused;
            // Runs when the next dialog executes. Events are handled first so the focus settles;
            // then the chain from the focus widget up to the dialog is searched, so focus on a
            // child of the named control also counts.
            Dialogs.QueueDialog([&](QDialog* dialog) {
                QCoreApplication::processEvents();
                for (QWidget* w = dialog->focusWidget(); w && w != dialog; w = w->parentWidget())
                    if (w->objectName() == QLatin1String(c.Field))
                        focused = w->objectName();
                // Otherwise the name of the control holding the focus is recorded, so a failure
                // shows where the focus went.
                if (focused.isEmpty() && dialog->focusWidget())
                    focused = QStringLiteral("elsewhere: ") + dialog->focusWidget()->objectName();
                // Before closing, the focus is put on the last push button, so the second showing
                // starts from a focus the user left on a button.
                const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
                if (!buttons.isEmpty())
                    buttons.last()->setFocus();
                return int(QDialog::Rejected);
            });
            c.Open();
            EXPECT_EQ(focused.toStdString(), c.Field);
        }
    }
    EXPECT_EQ(Dialogs.Unanswered, 0);
    CloseAndFree();
}

TEST_F(MainFormTest, TheFormWindowsKeepTheirSizeAndShowTheirWholeTitle) {
    // The window manager shows every title with the program's name after it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    Create();
    // The windows of a few fields: not sized by the user (a window manager draws no resize handle under them),
    // wide enough for their title and for their controls.
    const QStringList formClasses{
        "TMachineAddIPToQueue", "TMachineSetting", "TMachineLiveUpdateSettings", "TMachineAboutFrm",
        "TFrmAddNormal",        "TFrmAddFileCopy", "TFrmAddDirectoryCopy",       "TMachineAlternateCredentialsAdd"};
    // Dialogs are picked by class name among the window's children, so a listed class that is not
    // made at start lowers the count checked next.
    std::vector<const QDialog*> forms;
    for (const QDialog* dialog : Form->findChildren<QDialog*>())
        if (formClasses.contains(QString::fromLatin1(dialog->metaObject()->className())))
            forms.push_back(dialog);
    EXPECT_EQ(forms.size(), size_t(formClasses.size()));
    for (const QDialog* form : forms) {
        ASSERT_TRUE(form);
        SCOPED_TRACE(form->windowTitle().toStdString());
        // Equal minimum and maximum sizes make a window of fixed size.
        EXPECT_EQ(form->minimumSize(), form->maximumSize());
        EXPECT_GE(form->width(), TitleFitWidth(form));
        // The layout's minimum size hint must fit in that fixed size, in width and in height.
        EXPECT_GE(form->width(), form->minimumSizeHint().width());
        EXPECT_GE(form->height(), form->minimumSizeHint().height());
    }
    // The address-range window as the queue page shows it.
    QDialog* range = Form->QueueRegion->MachineAddIPToQueue;
    range->show();
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The title as the window shows it, with the display name after a dash, is measured in a bold
    // font. That width plus a margin of 90 pixels must fit inside the window.
    EXPECT_GT(range->width(),
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("Add IP's Address Range to Queue \u2014 Karvelo")) +
                  90);
    EXPECT_EQ(range->minimumSize(), range->maximumSize());
    range->hide();
}

TEST_F(MainFormTest, TheSettingsGiveTheWorkerLimitAndTheResultTabs) {
    PutSetting(QStringLiteral("MultiThreads"), QStringLiteral("4"));
    PutSetting(QStringLiteral("LiveResults"), QStringLiteral("0"));
    Create();
    // The count read from the settings reaches the main window's worker limit when the window is
    // created, before any showing.
    EXPECT_EQ(Form->WorkerLimit(), 4);
    EXPECT_FALSE(Form->dxPageControlResult->isTabVisible(1));
    EXPECT_TRUE(Form->dxPageControlResult->isTabVisible(2));
}

TEST_F(MainFormTest, ManageSettingsOpensOnTheFirstPage) {
    Create();
    auto* pages = Form->MachineSetting->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    ASSERT_TRUE(pages);
    // Left on "&Advanced" (as when a run suggested more threads), or moved there by the user.
    Form->MachineSetting->SelectPage(1);
    for (int i = 0; i < 2; ++i) {
        int opened = -1;
        Dialogs.QueueDialog([&](QDialog* dialog) {
            // Records the page open at the moment of showing, then moves to page 1 before
            // rejecting, so the second showing starts from the same state as the first.
            opened = pages->currentIndex();
            pages->setCurrentIndex(1);
            dialog->reject();
            return int(QDialog::Rejected);
        });
        Form->findChild<QAction*>(QStringLiteral("ChangeSettings1"))->trigger();
        EXPECT_EQ(opened, 0) << "showing " << i + 1;
        EXPECT_EQ(pages->tabText(opened).toStdString(), "&Settings");
    }
}

TEST_F(MainFormTest, UpdateActionsAppliesTheRulesAndChangesOnlyWhatDiffers) {
    Create();
    bool runActive = false, workers = false;
    // The run state is read through these hooks, so the test drives it with two local flags.
    Form->Run.RunActive = [&] { return runActive; };
    Form->Run.WorkersRunning = [&] { return workers; };
    Form->UpdateActions();
    EXPECT_TRUE(Enabled("aiActionRefreshAll"));
    EXPECT_FALSE(Enabled("aiActionRefreshSelected"));
    EXPECT_TRUE(Form->mnuSettings->menuAction()->isEnabled());
    EXPECT_TRUE(Form->btnEnumerateLAN->isEnabled());
    // The merge button needs queued machines, and the queue starts empty.
    EXPECT_FALSE(Form->btProcessMerging->isEnabled()); // the queue is empty
    EXPECT_FALSE(Form->ProcessingCancelStatusPane->ShowButton());

    // A second pass over an unchanged state touches nothing.
    const int changes = Form->ControlChanges();
    Form->UpdateActions();
    EXPECT_EQ(Form->ControlChanges(), changes);

    // A run: the scans, the tool buttons and the five menus go off; the queue-side cancel pane shows.
    Form->QueueTable()->Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                               QStringLiteral("PC-XP01"));
    // A queued machine and a run with workers: merge stays off during the run, although the queue
    // now holds a machine.
    runActive = workers = true;
    Form->UpdateActions();
    EXPECT_FALSE(Enabled("aiActionRefreshAll"));
    for (QMenu* menu : {Form->mnuFile, Form->mnuSettings, Form->mnuDatabase, Form->mnuLiveUpdate, Form->mnuHelp})
        EXPECT_FALSE(menu->menuAction()->isEnabled()) << menu->title().toStdString();
    EXPECT_FALSE(Form->btnEnumerateLAN->isEnabled());
    EXPECT_FALSE(Form->btProcessMerging->isEnabled());
    EXPECT_TRUE(Form->ProcessingCancelStatusPane->ShowButton());
    EXPECT_TRUE(Form->ProcessingCancelStatusPane->isEnabled());
    EXPECT_FALSE(Form->EnumCancelStatusPane->ShowButton());

    // After the run, the same queued machine makes merge available.
    runActive = workers = false;
    Form->UpdateActions();
    EXPECT_TRUE(Enabled("aiActionRefreshAll"));
    EXPECT_TRUE(Form->btProcessMerging->isEnabled());
    EXPECT_FALSE(Form->ProcessingCancelStatusPane->ShowButton());
}

TEST_F(MainFormTest, TheExecuteActionMenuOffersWhatTheQueueAndTheDefinitionsAllow) {
    Create();
    ShowAndStart();
    // Lets the menu prepare itself as it does on opening, then returns the texts of its visible
    // items that are not separators.
    auto visible = [&] {
        Form->PopupMenuExecuteActionPopup();
        QStringList shown;
        for (QAction* item : Form->PopupMenuExecuteAction->actions())
            if (item->isVisible() && !item->isSeparator())
                shown << item->text();
        return shown;
    };
    // An empty queue leaves a single notice item.
    EXPECT_EQ(visible(), QStringList{QStringLiteral(
                             "NO COMPUTERS IN MACHINE QUEUE, PLEASE DRAG/DROP ONE OR MORE FROM MACHINE TREE")});
    Form->QueueTable()->Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                               QStringLiteral("PC-XP01"));
    // A queue with no definition gives a notice and the three add items.
    EXPECT_EQ(visible(), (QStringList{QStringLiteral("NO SHORTCUTS AVAILABLE (SELECT BELOW TO ADD)"),
                                      QStringLiteral("Add &Normal ShortCut"), QStringLiteral("Add File Copy ShortCut"),
                                      QStringLiteral("Add Directory Copy ShortCut")}));
    ASSERT_TRUE(Form->ShortcutDefinitions()->AddDefinition(DemoNormalDefinition()).isEmpty());
    // Once a definition is added without an error text, the notice and the add items give way to
    // create and remove.
    EXPECT_EQ(visible(), (QStringList{QStringLiteral("&Create ShortCut on Selected Machines"),
                                      QStringLiteral("&Remove ShortCut from Selected Machines")}));
    // The add items open the definitions window on their kind's page.
    int opened = -1;
    // The hook records the page kind instead of opening the window.
    Form->OpenDefinitionsWindow = [&](int kind) { opened = kind; };
    Form->PopupMenuExecuteAction->findChild<QAction*>(QStringLiteral("mmnAddFileCopyShortCut"))->trigger();
    EXPECT_EQ(opened, int(skFileCopy));
}

TEST_F(MainFormTest, TheRunCommandsOfTheMenusReachTheirOwnRunCommand) {
    Create();
    ShowAndStart();
    QStringList asked;
    // Records the caption of each prompt's execute button and answers false, so no run starts.
    Form->ChooseDefinition = [&](const TChoicePrompt& prompt) {
        asked << prompt.ExecuteCaption;
        return false;
    };
    // The File menu's item is shown to one user only; here it is reached as that user would.
    Form->FetchVariablesMenuItem->setEnabled(true);
    auto item = [&](const char* name) { return Form->findChild<QAction*>(QString::fromLatin1(name)); };
    const char* commands[] = {"mmnCreateShortCut", "mmnRemoveShortCut", "FetchVariablesMenuItem"};
    // With an empty queue each says so and starts nothing.
    for (const char* name : commands) {
        Dialogs.Asked.clear();
        // With an empty queue, each command shows the same empty-queue text once and never reaches
        // the prompt.
        item(name)->trigger();
        ASSERT_EQ(Dialogs.Asked.size(), 1u) << name;
        EXPECT_EQ(Dialogs.Asked[0].Text, TRunControl::EmptyQueueText()) << name;
    }
    EXPECT_TRUE(asked.isEmpty());
    // With a machine queued, creating and removing ask for the definition, each under its own button.
    Form->QueueTable()->Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                               QStringLiteral("PC-XP01"));
    item("mmnCreateShortCut")->trigger();
    item("mmnRemoveShortCut")->trigger();
    // The prompts come in trigger order, each with its own execute caption.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("&Create"), QStringLiteral("&Remove")}));
    EXPECT_FALSE(Form->RunActive());
}

TEST_F(MainFormTest, MenuItemsOpenTheWindowsMadeAtStart) {
    Create();
    ShowAndStart();
    const struct {
        const char* Item;
        const char* Window;
    } cases[] = {
        {"ChangeSettings1", "TMachineSetting"},
        {"AlternateCredentials1", "TMachineAlternateCredentials"},
        {"AddShortCutInformationNormal1", "TFrmAddInformation"},
        {"AddShortCutInformationDirectoryCopy1", "TFrmAddInformation"},
        {"ConnectionSettings1", "TMachineLiveUpdateSettings"},
        {"About1", "TMachineAboutFrm"},
    };
    for (const auto& c : cases) {
        Dialogs.Asked.clear();
        // Triggering opens the window made at start; the recorder logs its kind as "dialog" and
        // its class name as the text.
        Form->findChild<QAction*>(QString::fromLatin1(c.Item))->trigger();
        ASSERT_EQ(Dialogs.Asked.size(), 1u) << c.Item;
        EXPECT_EQ(Dialogs.Asked[0].Kind, QStringLiteral("dialog")) << c.Item;
        EXPECT_EQ(Dialogs.Asked[0].Text, QString::fromLatin1(c.Window)) << c.Item;
    }
}

TEST_F(MainFormTest, IdleMomentsUpdateTheActionsOnlyWhileTheWindowShows) {
    Create();
    bool runActive = false;
    // Only RunActive is hooked, and the flag is set before the window shows.
    Form->Run.RunActive = [&] { return runActive; };
    runActive = true;
    RunLoopFor(30);
    // The idle update skips a hidden window, so the action keeps the enabled state it was created
    // with.
    EXPECT_TRUE(Enabled("aiActionRefreshAll")) << "a hidden window is not updated";
    ShowAndStart();
    runActive = false;
    RunLoopFor(30);
    // Once the window is shown, each 30 ms loop gives an idle moment that applies the current run
    // state.
    EXPECT_TRUE(Enabled("aiActionRefreshAll"));
    runActive = true;
    RunLoopFor(30);
    EXPECT_FALSE(Enabled("aiActionRefreshAll"));
}

TEST_F(MainFormTest, CloseIsRefusedWhileWorkersRunAndAllowedAfterwards) {
    Create();
    ShowAndStart();
    bool workers = true;
    int waited = 0;
    // Workers are reported through the hook, and the wait for abandoned workers is counted instead
    // of done.
    Form->Run.WorkersRunning = [&] { return workers; };
    Form->Run.WaitForAbandonedWorkers = [&] { ++waited; };
    // Closing while workers run is refused with an information box, and the wait is not started.
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Text,
              QStringLiteral("Please wait fo the thread to finish before closing the application"));
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Information);
    EXPECT_EQ(waited, 0);

    workers = false;
    // Once the workers are done, the close goes through and waits for abandoned workers exactly
    // once.
    EXPECT_TRUE(Form->close());
    EXPECT_FALSE(Form->isVisible());
    // The program does not end while an abandoned worker is still inside a platform call.
    EXPECT_EQ(waited, 1);
}

// After a hard stop, the wait for the stopped machines that Re-Apply, a new run and the exit make keeps the window
// alive while it takes no command: events are handled and each machine's row shows in the results as it lands,
// the window and its controls are disabled, a close is refused and a second wait starts none; once the last
// machine has ended, every control is as it was and Re-Apply offers the stopped machines.
TEST_F(MainFormTest, TheWaitForHardStoppedMachinesHandlesEventsAndTakesNoCommand) {
    Create();
    ShowAndStart();
    TRunControl& run = *Form->RunControl;
    // Each worker is held at its first report until it is let go (all of them at the end, whatever happened).
    struct TGate {
        std::mutex Lock;
        std::condition_variable Changed;
        std::set<int> Held;
        std::set<int> Released;
        bool All = false;
        // Release and ReleaseAll change the gate under the lock and wake every waiter, both the
        // held workers and the test.
        void Release(int worker) {
            std::lock_guard guard(Lock);
            Released.insert(worker);
            Changed.notify_all();
        }
        void ReleaseAll() {
            std::lock_guard guard(Lock);
            All = true;
            Changed.notify_all();
        }
    };
    auto gate = std::make_shared<TGate>();
    // The deleter of this unique_ptr releases every worker when the test body is left, also
    // through a failed ASSERT, so no worker thread stays blocked.
    const std::unique_ptr<TGate, void (*)(TGate*)> releaseAtEnd(gate.get(), [](TGate* g) { g->ReleaseAll(); });
    // Runs on the worker threads. A worker that is already free returns at once; otherwise it
    // records itself as held, wakes the test and waits until it is freed.
    run.WorkerReportHook = [gate](const TWorkerTag& tag) {
        std::unique_lock guard(gate->Lock);
        const auto free = [&] { return gate->All || gate->Released.count(tag.WorkerNumber) != 0; };
        if (free())
            return;
        gate->Held.insert(tag.WorkerNumber);
        gate->Changed.notify_all();
        gate->Changed.wait(guard, free);
    };
    for (const char* machine : {"PC-XP01", "PC-XP02"})
        Form->QueueTable()->Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                                   QString::fromLatin1(machine));
    // A limit of two runs both queued machines at once, so both can be held at the same time.
    run.SetWorkerLimit(2);
    run.StartFetchVariablesRun();
    {
        std::unique_lock guard(gate->Lock);
        // Allows up to ten seconds for both workers to reach their first report.
        ASSERT_TRUE(gate->Changed.wait_for(guard, std::chrono::seconds(10), [&] { return gate->Held.size() == 2; }));
    }
    // The hard stop abandons both held workers instead of waiting for them.
    Form->TerminateProcessingThread(true);
    ASSERT_EQ(run.AbandonedWorkers(), 2);
    TkbmMemTable& results = Form->ResultTables()->StatusQueue();
    const int machineField = results.FieldByName(QStringLiteral("MachineName"))->Index();
    // Counts the rows of the status queue that name the given machine.
    const auto rowsOf = [&](const QString& machine) {
        int rows = 0;
        for (int row = 0; row < results.RecordCount(); ++row)
            rows += results.RowValue(row, machineField).toString() == machine;
        return rows;
    };
    // There is no row yet, since both workers are held before their first report.
    ASSERT_EQ(results.RecordCount(), 0);
    const QList<QWidget*> controls{Form->btnEnumerateLAN, Form->btnUpdateSelected, Form->btnFetchNew,
                                   Form->btProcessMerging, Form->btnManagementFailedPC};
    // The enabled state of the controls before the wait; it is compared with their state once the
    // wait ends.
    QList<bool> enabledBefore;
    for (QWidget* control : controls)
        enabledBefore << control->isEnabled();
    EXPECT_FALSE(Form->btnReApply->isEnabled()) << "no failed machine yet";

    // A wait that handled no event still ends: the workers are let go after a while.
    std::thread fallback([gate] {
        std::unique_lock guard(gate->Lock);
        if (!gate->Changed.wait_for(guard, std::chrono::seconds(4), [&] { return gate->All; })) {
            gate->All = true;
            gate->Changed.notify_all();
        }
    });
    struct {
        int Ticks = 0;
        bool Disabled = false;
        bool CloseRefused = false;
        bool SecondWaitAtOnce = false;
        bool FirstRowBeforeTheEnd = false;
    } seen;
    QTimer probe;
    probe.setInterval(10);
    // Runs inside the wait's event handling. The first tick checks the disabled window, the
    // refused close and a second wait that returns at once, then frees worker 1. A later tick that
    // finds the PC-XP01 row checks that one worker is still awaited, then frees worker 2.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (++seen.Ticks == 1) {
            seen.Disabled = !Form->isEnabled() && !Form->btnReApply->isEnabled() &&
                            std::none_of(controls.begin(), controls.end(), [](QWidget* w) { return w->isEnabled(); });
            seen.CloseRefused = !Form->close() && Form->isVisible();
            QElapsedTimer second;
            second.start();
            Form->WaitForAbandonedWorkers();
            // 200 ms separates an immediate return from a real second wait, and the abandoned
            // count must be unchanged by it.
            seen.SecondWaitAtOnce = second.elapsed() < 200 && run.AbandonedWorkers() == 2;
            gate->Release(1);
        } else if (!seen.FirstRowBeforeTheEnd && rowsOf(QStringLiteral("PC-XP01")) > 0) {
            seen.FirstRowBeforeTheEnd = run.AbandonedWorkers() == 1;
            gate->Release(2);
        }
    });
    probe.start();
    // Blocks until both workers have ended, while the probe keeps ticking.
    Form->WaitForAbandonedWorkers();
    probe.stop();
    // Frees everything, which also ends the fallback's wait early, so the join returns promptly.
    gate->ReleaseAll();
    fallback.join();

    EXPECT_GT(seen.Ticks, 1) << "events were handled during the wait";
    EXPECT_TRUE(seen.Disabled);
    EXPECT_TRUE(seen.CloseRefused);
    EXPECT_TRUE(seen.SecondWaitAtOnce);
    EXPECT_TRUE(seen.FirstRowBeforeTheEnd) << "the first machine's row showed while the second was still awaited";
    EXPECT_EQ(run.AbandonedWorkers(), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("PC-XP02")), 1);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->isEnabled());
    // Each control is back to its enabled state from before the wait.
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->isEnabled(), enabledBefore[i]) << controls[i]->objectName().toStdString();
    EXPECT_TRUE(Form->btnReApply->isEnabled()) << "the stopped machines are offered again";
    // No override cursor is left behind after the wait.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, ThePlacementIsKeptBesideTheProgram) {
    // A screen that holds the window (a placement is kept on its screen; the offscreen one is 800 x 600).
    struct TLargeScreen {
        // Replaces the function that reports a screen's work area with one of 1280 x 1024, and
        // puts the saved function back when the test body is left.
        std::function<QRect(const QPoint&)> Saved = TSavedForm::WorkArea;
        TLargeScreen() {
            TSavedForm::WorkArea = [](const QPoint&) { return QRect(0, 0, 1280, 1024); };
        }
        ~TLargeScreen() { TSavedForm::WorkArea = Saved; }
    } screen;
    Create();
    ShowAndStart();
    // A placement that fits the large screen; closing saves it to Settings.ini in the program
    // folder.
    Form->move(40, 30);
    Form->resize(900, 600);
    Form->close();
    delete Form;
    Form = nullptr;
    EXPECT_TRUE(QFile::exists(Folder->filePath(QStringLiteral("Settings.ini"))));
    Create();
    // The next window made takes the saved size.
    EXPECT_EQ(Form->size(), QSize(900, 600));
}

TEST_F(MainFormTest, StatusLineFollowsScans) {
    Create();
    // A scan start turns the bar's percentage on.
    Form->EnumThreadStarted();
    EXPECT_TRUE(Form->RzProgressBar->isTextVisible());
    // 0x1002A sets the bar to 42, the value in its low bits.
    Form->WMWorkerProgress(0x10000 | 42);
    EXPECT_EQ(Form->RzProgressBar->value(), 42);
    Form->WMBuildingNetwork(QStringLiteral("Microsoft Windows Network"));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Building Microsoft Windows Network Network Information"));
    Form->WMProcessingMachine(3, QStringLiteral("\\\\PC-XP01"));
    // The tags split the caption into runs; the second run is the name alone, drawn in red.
    const QList<TCustomDrawStatusPane::TRun> runs = Form->CustomDrawStatusPane->CaptionRuns();
    ASSERT_GE(runs.size(), 2);
    EXPECT_EQ(runs[1].Text, QStringLiteral("\\\\PC-XP01"));
    EXPECT_EQ(runs[1].Color, QColor(Qt::red));
    // No name: nothing changes.
    Form->WMProcessingMachine(3, QString());
    EXPECT_TRUE(Form->StatusText().contains(QStringLiteral("PC-XP01")));
    // The scan's end clears the status text and puts the bar back at rest.
    Form->EnumThreadTerminated();
    EXPECT_EQ(Form->StatusText(), QString());
    // A hint shows its long part (a menu gives it to the control the menu came from).
    Form->Action(QStringLiteral("aiClear"))->showStatusText(Form->EnumTreeListFrame1->tlMachineList);
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Clear all machines"));
    Form->findChild<QAction*>(QStringLiteral("ChangeSettings1"))->showStatusText(Form->EmbeddedMainWindow()->menuBar());
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Opens the Settings form"));
    EXPECT_FALSE(Form->RzProgressBar->isTextVisible());
    EXPECT_EQ(Form->RzProgressBar->value(), 0);
}

TEST_F(MainFormTest, QueueFilesShowTheirProgressOnTheProgressBar) {
    Create();
    TQueueTable& queue = Form->QueueRegion->Queue();
    // 200 queued machines give the file commands rows enough to report progress.
    for (int i = 0; i < 200; ++i)
        queue.Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                     QStringLiteral("PC-%1").arg(i));
    std::vector<int> shown; // the values the bar took, while its percentage was shown
    // Only values taken while the percentage shows are recorded, so the return to zero at rest is
    // not among them.
    QObject::connect(Form->RzProgressBar, &QProgressBar::valueChanged, Form, [&](int value) {
        if (Form->RzProgressBar->isTextVisible())
            shown.push_back(value);
    });
    const QString file = Folder->filePath(QStringLiteral("queue.mdf"));
    const struct {
        QAction* Command;
        int Rows;
    } cases[] = {{Form->ProcessingMenu->aiProcessingSaveToFile, 200},
                 {Form->ProcessingMenu->aiProcessingMergeFromFile, 400}};
    for (const auto& c : cases) {
        shown.clear();
        // The processing menu's actions are brought up to date, so the file commands are enabled
        // before they are triggered.
        Form->ProcessingMenu->UpdateActions();
        Dialogs.QueueFileName(file);
        c.Command->trigger();
        EXPECT_EQ(queue.Count(), c.Rows) << c.Command->objectName().toStdString();
        // The bar must reach 100 at some point during each command.
        EXPECT_TRUE(std::find(shown.begin(), shown.end(), 100) != shown.end())
            << c.Command->objectName().toStdString() << " showed no progress";
        // Afterwards the bar is back at rest.
        EXPECT_EQ(Form->RzProgressBar->value(), 0);
        EXPECT_FALSE(Form->RzProgressBar->isTextVisible());
    }
    // Emptying the queue is no file operation: the bar stays at rest.
    shown.clear();
    // Emptying the queue records no bar values.
    queue.Empty();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Form->RzProgressBar->value(), 0);
}

TEST_F(MainFormTest, HelpOpensTheHelpFileBesideTheProgram) {
    QList<QUrl> opened;
    // URLs are collected instead of opened; the previous opener is returned here and put back at
    // the end.
    const TUrlOpener previous = SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // The help file must exist beside the program for the command to open it.
    testsupport::WriteFile(Folder->filePath(QStringLiteral("Help.chm")), "help");
    Create();
    ShowAndStart();
    Form->findChild<QAction*>(QStringLiteral("Help1"))->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), QStringLiteral("Help.chm"));
    // F1 on a control without a keyword: the default topic as well.
    EXPECT_EQ(Form->btProcessMerging->window(), Form);
    // F1 on a control of the main window that has no keyword of its own opens the same file.
    QTest::keyClick(Form->btProcessMerging, Qt::Key_F1);
    EXPECT_EQ(opened.size(), 2);
    SetUrlOpener(previous);
}

// ---- Start-up and exit ----------------------------------------------------------------------------------------

TEST_F(MainFormTest, TheMachineListSavedAtExitComesBackAtTheNextStart) {
    Create();
    ShowAndStart();
    // A first start in a fresh folder lists nothing and has no list file.
    EXPECT_EQ(Machines().RecordCount(), 0);
    EXPECT_FALSE(QFile::exists(ListFile())) << "an empty list is not saved";
    AddMachines({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02"), QStringLiteral("PC-2K01")});
    // Closing the window saves the three machines into the default list file.
    CloseAndFree();
    ASSERT_TRUE(QFile::exists(ListFile()));

    Create();
    ShowAndStart();
    EXPECT_EQ(Machines().RecordCount(), 3);
    EXPECT_EQ(Form->EnumStatusPane->Caption(), QStringLiteral("Machines:  3"));
    // The next start reads that file and keeps it as its list file.
    EXPECT_EQ(Form->EnumTreeListFrame1->FileName(), ListFile());
    EXPECT_TRUE(Dialogs.Asked.empty());
}

TEST_F(MainFormTest, AnEmptyListAtExitLeavesTheFileOfTheLastStartAlone) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    // The bytes saved by the first run, which the second run's empty exit must leave untouched.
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
    // The caption is blanked before the start, so "Queued: 0" afterwards proves that the queue
    // step ran after the failed load.
    Form->QueuedStatusPanel->SetCaption(QString());
    ShowAndStart();
    EXPECT_EQ(Form->QueuedStatusPanel->Caption(), QStringLiteral("Queued: 0"));
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(
        Dialogs.Asked[0].Text,
        QStringLiteral("Cannot read file \"%1\". Invalid stream format").arg(QDir::toNativeSeparators(ListFile())));
    // The failed load is remembered, and with it set the exit leaves the file as it was.
    EXPECT_TRUE(Form->MachineListLoadFailed());
    // The filter rows were built and the definitions read all the same.
    EXPECT_GT(Form->FilterPage->FilterInspector()->topLevelItemCount(), 0);
    // What the user adds now does not replace the list that could not be read.
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    // The damaged bytes survive the exit, although a machine was added.
    EXPECT_EQ(testsupport::ReadFile(ListFile()), damaged);
}

TEST_F(MainFormTest, ADamagedDefinitionFileIsReportedAtTheStart) {
    // Rows without the definition block and header the program writes above them.
    const QByteArray damaged = "\"Notepad Link\",\"notepad.exe\",\"Notepad\",\"rsfDeskTop\",\r\n";
    const QString file = Folder->filePath(QStringLiteral("ShortCut_Normal.dat"));
    // Only the normal definitions file is written; the other definition files stay absent, which
    // is not an error.
    testsupport::WriteFile(file, damaged);
    Create();
    ShowAndStart();
    ASSERT_EQ(Dialogs.Asked.size(), 1u) << "the other two files are missing, which is no error";
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
    // The box names the file with native separators and says why it was refused.
    EXPECT_TRUE(Dialogs.Asked[0].Text.contains(QDir::toNativeSeparators(file))) << Dialogs.Asked[0].Text.toStdString();
    EXPECT_TRUE(Dialogs.Asked[0].Text.contains(QStringLiteral("not a shortcut definitions file")));
    CloseAndFree();
    // The exit writes nothing over the damaged definitions file.
    EXPECT_EQ(testsupport::ReadFile(file), damaged);
}

TEST_F(MainFormTest, APlacementFileThatCannotBeReadIsReportedAtTheStartAndKeptAsItIs) {
    const QString file = Folder->filePath(QStringLiteral("Settings.ini"));
    const QByteArray placement = "[MainForm_Positions]\r\nMainForm800x600Width=900\r\n";
    testsupport::WriteFile(file, placement);
    {
        // The unreadable state lasts for the whole block, and the window is created, started and
        // closed inside it, so the close also happens while the file cannot be read.
        const testsupport::TUnreadableFile unreadable(file);
        Create();
        ShowAndStart();
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Dialogs.Asked[0].Text,
                  QStringLiteral("Unable to read %1: The system cannot read from the specified device.").arg(file));
        CloseAndFree();
    }
    // After the block, the placement file still holds its bytes, so the close did not save over
    // it.
    EXPECT_EQ(testsupport::ReadFile(file), placement);
}

// A named pipe in place of a file the start reads would hold the start until something writes to it. Each is
// refused as a file that cannot be read, with the message such a file gives, and the start completes.
TEST_F(MainFormTest, ANamedPipeInPlaceOfAFileTheStartReadsIsRefusedAndTheStartCompletes) {
    // Each case puts a named pipe where one start-up file is expected, with the one message
    // expected for it; %1 is filled with the pipe's path.
    const struct {
        const char* File;
        QString Message; // the start's one message, "" for none
    } cases[] = {
        {"Machines.nml", QStringLiteral("Cannot open file \"%1\". It is a named pipe, not a file")},
        {"Settings.ini", QStringLiteral("Unable to read %1: Access is denied.")},
        {"ShortCut_Normal.dat",
         QStringLiteral("The shortcut definitions file \"%1\" could not be read; its definitions "
                        "are not shown and the file is left as it is.\rCannot open file \"%1\". "
                        "It is a named pipe, not a file")},
        // An unreadable credentials file gives an empty table without a word; its save says why it refuses.
        {"AlternateCredentials.acr", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Dialogs.Asked.clear();
        const QString pipe = Folder->filePath(QString::fromLatin1(c.File));
        QFile::remove(pipe); // the placement an earlier case saved
        // mkfifo creates the pipe with owner read and write, and returns 0 when it was made.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        {
            // The watchdog is kept across creation, start and close; Fired tells afterwards
            // whether it had to act.
            const testsupport::TPipeWatchdog watchdog(pipe);
            Create();
            ShowAndStart();
            CloseAndFree();
            EXPECT_FALSE(watchdog.Fired()) << "the start waited for something to write to the pipe";
        }
        const QString shown = QDir::toNativeSeparators(pipe);
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(Dialogs.Asked.empty());
        } else {
            ASSERT_EQ(Dialogs.Asked.size(), 1u);
            EXPECT_EQ(Dialogs.Asked[0].Text, c.Message.arg(shown));
        }
        struct stat st {};
        // lstat does not follow links, so it tells what the path itself is now; it must still be a
        // pipe, not a file written in its place.
        EXPECT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
        QFile::remove(pipe);
    }
}

// A user's hive that cannot be written (a file nobody may write to) is told once at start with the file and the
// reason, not once for every grid whose layout the start stores under its key: the start completes with the
// layouts stored before, the close goes on, and the file stays as it is.
TEST_F(MainFormTest, AUsersHiveThatCannotBeWrittenIsToldOnceAndTheStartCompletes) {
    // A first start stores the grids' layouts, so that their keys are there at the next.
    Create();
    ShowAndStart();
    CloseAndFree();
    const QString hive =
        Copy->filePath(QStringLiteral("machines/ADMINPC/drives/C/Documents and Settings/netadmin/NTUSER.DAT"));
    const QByteArray stored = testsupport::ReadFile(hive);
    const QString grouped = QStringLiteral("\"GroupedColumns\"");
    // The grid layouts are found by searching the hive for the value name as 16-bit characters,
    // which is how the file holds it.
    ASSERT_TRUE(stored.contains(QByteArray(reinterpret_cast<const char*>(grouped.utf16()), grouped.size() * 2)));
    // From now on the hive has read permission only.
    ASSERT_TRUE(QFile::setPermissions(hive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    Dialogs.Asked.clear();

    // The program network and the registry services are opened again, so the next start works with
    // the read-only file.
    ASSERT_TRUE(OpenProgramNetwork(Copy->path()));
    InitializeRegistryServices();
    Create();
    ShowAndStart();
    CloseAndFree();
    // There is a single box for the whole start and close, however many grid layouts are stored
    // under the key.
    ASSERT_EQ(Dialogs.Asked.size(), 1u) << Dialogs.Asked.back().Text.toStdString();
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Dialogs.Asked[0].Text.contains(hive + QStringLiteral(": The file is read-only")))
        << Dialogs.Asked[0].Text.toStdString();
    // The hive keeps the bytes it had before.
    EXPECT_EQ(testsupport::ReadFile(hive), stored);
}

TEST_F(MainFormTest, TheExitSaveReplacesTheListInOneStepSoAKillNeverLosesIt) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    // The list saved by the first run; it must still be in place when the new list is complete.
    const QByteArray previous = testsupport::ReadFile(ListFile());

    // The moment a kill would hurt most: the new list is complete and not yet in place.
    bool reached = false;
    QByteArray atThatMoment;
    // Called at named points of the replacing write. At "written" for the list file, the list file
    // is read as it stands at that moment.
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
    // The hook is removed so later tests are not affected.
    TReplacingFile::SetTestPoint({});
    ASSERT_TRUE(reached) << "the list was not written through the replacing write";
    EXPECT_EQ(atThatMoment, previous) << "the previous list was gone before the new one was in place";
    // Hidden files are listed too, so any temporary copy left beside the list would show here;
    // only the list itself may remain.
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
    // The object that saves the window placement, found by name; its save requests are counted.
    auto* saved = Form->findChild<TSavedForm*>(QStringLiteral("SavedForm"));
    ASSERT_TRUE(saved);
    int placementSaves = 0, waits = 0;
    saved->OnSaveRequest = [&](QObject*, bool&) { ++placementSaves; };
    Form->Run.WaitForAbandonedWorkers = [&] { ++waits; };
    Dialogs.Asked.clear();
    // The log is pointed into the read-only folder, and it must not be created there.
    const QString log = Folder->filePath(QStringLiteral("Karvelo.Log"));
    // RunInChild runs the lambda and gives its result as outcome; the message below explains each
    // code.
    const int outcome = testsupport::RunInChild([&] {
        ::alarm(30);
        // MakeFolderReadOnly returns an empty text on success, or else the reason it could not,
        // which is printed and returned as 10.
        const QString unmade = testsupport::MakeFolderReadOnly(Folder->path());
        if (!unmade.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(unmade));
            return 10;
        }
        GlobalLog()->SetFileName(log); // beside the program, in the same folder
        // The close must go through although the list save fails.
        if (!Form->close())
            return 11;
        // Exactly one placement save request and exactly one wait for abandoned workers.
        if (placementSaves != 1 || waits != 1)
            return 12;
        if (Dialogs.Asked.size() != 1)
            return 13;
        const TScriptedDialogs::TAsked& box = Dialogs.Asked[0];
        if (box.Icon != QMessageBox::Critical)
            return 14;
        if (!box.Text.contains(QDir::toNativeSeparators(ListFile())))
            return 15;
        // strerror(EROFS) is the system's text for a read-only file system, and the box must
        // contain it as the reason.
        return box.Text.contains(QString::fromLocal8Bit(std::strerror(EROFS))) ? 0 : 16;
    });
    EXPECT_EQ(outcome, 0) << "4 = the close raised, -1 = the close aborted, 10 = no read-only folder, 11 = the close "
                             "was refused, 12 = no placement save or wait after the save, 13 = no message or more, "
                             "14 = not an error box, 15 = the box does not name the file, 16 = nor the reason";
    // The list of the previous start is whole.
    EXPECT_EQ(testsupport::ReadFile(ListFile()), previous) << "the list of the last start is not whole";
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(MainFormTest, AStartWithoutAListTakesTheWholeListThatACutShortSaveLeftAndSaysSo) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02"), QStringLiteral("PC-2K01")});
    CloseAndFree();
    const QByteArray whole = testsupport::ReadFile(ListFile());
    // The id from EndedProcessId goes into the leftover names, followed by the counters 1 and 2.
    const qint64 ended = testsupport::EndedProcessId();
    const QString passing = QStringLiteral(".karvelo-writing.%1.1.Machines.nml").arg(ended);
    const QString olderPassing = QStringLiteral(".karvelo-writing.%1.2.Machines.nml").arg(ended);
    struct Case {
        const char* Name;
        QString Leftover; // the whole list
        QString Incomplete;
    };
    // In each case the whole list lies under one name and half of it under another, 60 seconds
    // older; the start must take the whole one.
    const Case cases[] = {
        {"the list under the passing name", passing, olderPassing},
        {"the list of an older version's save", QStringLiteral("Machines.nml.saving"), passing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs.Asked.clear();
        QFile::remove(ListFile());
        // The incomplete leftover holds the first half of the whole list.
        testsupport::WriteFile(Folder->filePath(c.Incomplete), whole.left(whole.size() / 2));
        QFile older(Folder->filePath(c.Incomplete));
        ASSERT_TRUE(older.open(QIODevice::ReadWrite));
        // Its time is set 60 seconds into the past, which makes it the older of the two.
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
        // The whole list now sits under the default name, byte for byte.
        EXPECT_EQ(testsupport::ReadFile(ListFile()), whole);
        EXPECT_EQ(QDir(Folder->path()).entryList({QStringLiteral("*Machines.nml*")}, QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("Machines.nml")}))
            << "the incomplete leftover stays";
        CloseAndFree();
    }

    // Only an incomplete leftover: it is removed and the start is a first start, without a word.
    Dialogs.Asked.clear();
    QFile::remove(ListFile());
    // A leftover one byte short of whole is removed, and the start has no list and says nothing.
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
    // Runs one program start and exit that adds the names, clearing the list first when asked, and
    // returns the bytes of the saved list.
    const auto savedList = [&](const QStringList& added, bool clear) {
        Create();
        ShowAndStart();
        if (clear)
            Form->EnumTreeListFrame1->ClearMachines();
        AddMachines(added);
        CloseAndFree();
        return testsupport::ReadFile(ListFile());
    };
    // The lists are PC-01 and PC-02; then PC-01 to PC-41, since the second start keeps the first
    // two; then OLD-01 to OLD-49 after a clear.
    const QByteArray two = savedList(names("PC", 1, 2), false);
    const QByteArray list41 = savedList(names("PC", 3, 41), false);
    const QByteArray list49 = savedList(names("OLD", 1, 49), true);
    // Where the list of two ended is where the 41's third record starts.
    ASSERT_TRUE(list41.startsWith(two.chopped(1)));
    QByteArray zeroTail = list41; // its full length, the tail read as zeros
    // From the point where the list of two ended, the bytes become zeros. The file keeps the full
    // length of the 41-list but only its first two records; for a list of two of 300 bytes, bytes
    // 299 onward are zeroed.
    std::fill(zeroTail.begin() + two.size() - 1, zeroTail.end(), '\0');

    const qint64 ended = testsupport::EndedProcessId();
    const auto passing = [&](int n) { return QStringLiteral(".karvelo-writing.%1.%2.Machines.nml").arg(ended).arg(n); };
    const QString list = Folder->filePath(QStringLiteral("Machines.nml"));
    const QString kept = Folder->filePath(QStringLiteral("Machines (older save 1).nml"));
    // Paths in the messages are quoted and written with native separators.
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
    // Zero tails and trailing bytes make a leftover incomplete, and it is deleted. Of two whole
    // leftovers the newest is taken and the other is kept under the older-save name; the message
    // lists each outcome in turn.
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
        // Every file with Machines in its name, hidden ones included, is removed before each case.
        for (const QString& name :
             QDir(Folder->path()).entryList({QStringLiteral("*Machines*")}, QDir::Files | QDir::Hidden))
            QFile::remove(Folder->filePath(name));
        for (size_t i = 0; i < c.Leftovers.size(); ++i) {
            const QString path = Folder->filePath(c.Leftovers[i].Name);
            testsupport::WriteFile(path, c.Leftovers[i].Bytes);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // The leftover at position i is dated i minutes back, so the first one is the newest.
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

TEST_F(MainFormTest, AListNamedInTheSettingsIsNotSavedBesideTheProgram) {
    // A list file named in the settings instead of the default one; it does not exist yet.
    const QString own = Folder->filePath(QStringLiteral("Elsewhere.nml"));
    PutSetting(QStringLiteral("EnumFileToLoad"), own);
    Create();
    // The name from the settings takes the place of the default list file as soon as the window is
    // made.
    EXPECT_EQ(Form->MachineListFile(), own);
    ShowAndStart();
    EXPECT_TRUE(Dialogs.Asked.empty()) << "a missing file is no error";
    AddMachines({QStringLiteral("PC-XP01")});
    CloseAndFree();
    // At exit neither the default file nor the named one is written.
    EXPECT_FALSE(QFile::exists(ListFile()));
    EXPECT_FALSE(QFile::exists(own));
}

// ---- Scans through the window ---------------------------------------------------------------------------------

TEST_F(MainFormTest, AScanOfTheDemoNetworkRunsThroughTheWindow) {
    Create();
    ShowAndStart();
    bool sawBusy = false, sawRefused = false;
    Form->Action(QStringLiteral("aiActionRefreshAll"))->trigger();
    ASSERT_TRUE(Form->Scanning());
    // While the scan runs: the scans are off, the machine-side cancel pane shows, closing is refused.
    Form->UpdateActions();
    sawBusy = !Enabled("aiActionRefreshAll") && !Enabled("aiActionAddMachinesviaIPRange") &&
              Form->EnumCancelStatusPane->ShowButton() && !Form->btnEnumerateLAN->isEnabled();
    sawRefused = !Form->close();
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(sawRefused);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Form->Scanning(); }, 20000));
    // A short loop lets the idle update and the status line follow the end of the scan.
    RunLoopFor(50);
    // The demo network holds more than ten machines.
    EXPECT_GT(Machines().RecordCount(), 10);
    EXPECT_EQ(Form->EnumStatusPane->Caption(), MainFormTexts::MachineCount(Machines().RecordCount()));
    EXPECT_EQ(Form->StatusText(), QString());
    EXPECT_TRUE(Enabled("aiActionRefreshAll"));
    EXPECT_FALSE(Form->EnumCancelStatusPane->ShowButton());

    // One domain selected: the fetches; the selection drives the rules through the idle update.
    QTreeWidgetItem* corp = nullptr;
    // CORP is found as a node at level 1 of the tree.
    ASSERT_TRUE(Form->EnumTreeListFrame1->FindNodeAtLevel(QStringLiteral("CORP"), 1, corp));
    Form->EnumTreeListFrame1->tlMachineList->setCurrentItem(corp);
    // A selection reaches the actions through the idle update, so the loop runs before each check.
    RunLoopFor(30);
    EXPECT_TRUE(Enabled("aiActionFetchNew"));
    EXPECT_FALSE(Enabled("aiActionDelete"));
    QTreeWidgetItem* machine = corp->child(0);
    Form->EnumTreeListFrame1->tlMachineList->setCurrentItem(machine);
    RunLoopFor(30);
    EXPECT_FALSE(Enabled("aiActionFetchNew"));
    EXPECT_TRUE(Enabled("aiActionDelete"));

    // "&Clear" asks first; No keeps the list, Yes clears it.
    QString asked;
    auto answer = [&](int result) {
        // asked is captured by reference and result by value, so each queued answer keeps its own
        // result after answer returns.
        Dialogs.QueueDialog([&asked, result](QDialog* d) {
            auto* box = static_cast<TQvyMsgDialog*>(d);
            // Title and message are joined with a slash so both are compared at once.
            asked = box->windowTitle() + u'/' + box->MessageLabel()->text();
            return result;
        });
    };
    answer(mrNo);
    const int before = Machines().RecordCount();
    Form->Action(QStringLiteral("aiClear"))->trigger();
    EXPECT_EQ(Machines().RecordCount(), before);
    EXPECT_EQ(asked, QStringLiteral("Clearing Data/Continue clearing all data?"));
    answer(mrYes);
    Form->Action(QStringLiteral("aiClear"))->trigger();
    EXPECT_EQ(Machines().RecordCount(), 0);
    RunLoopFor(30);
    // An empty list turns aiClear off at the next idle moment.
    EXPECT_FALSE(Enabled("aiClear"));
    EXPECT_EQ(Form->EnumStatusPane->Caption(), QStringLiteral("Machines:  0"));

    CloseAndFree();
}

TEST_F(MainFormTest, AScanOfOneDomainAsksForItAndACancelledQuestionScansNothing) {
    Create();
    ShowAndStart();
    // A rejected domain question scans nothing.
    Dialogs.QueueDialog([](QDialog*) { return int(QDialog::Rejected); });
    Form->Action(QStringLiteral("aiActionRefreshviaDomain"))->trigger();
    EXPECT_FALSE(Form->Scanning());
    EXPECT_EQ(Machines().RecordCount(), 0);

    // The second time, the provider is already selected and SALES is chosen.
    Dialogs.QueueDialog([](QDialog* d) {
        auto* form = static_cast<TRefreshSpecificDomainForm*>(d);
        EXPECT_EQ(form->cbProvider->currentText(), QStringLiteral("Microsoft Windows Network"));
        form->cbDomain->setCurrentText(QStringLiteral("SALES"));
        return int(QDialog::Accepted);
    });
    Form->Action(QStringLiteral("aiActionRefreshviaDomain"))->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Form->Scanning(); }, 20000));
    ASSERT_GT(Machines().RecordCount(), 0);
    // Each machine found belongs to SALES.
    for (int row = 0; row < Machines().RecordCount(); ++row)
        EXPECT_EQ(Machines().RowValue(row, mfDomainName).toString(), QStringLiteral("SALES"));
}

TEST_F(MainFormTest, AFetchShowsTheMachinesItFetched) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")}); // listed already: not fetched
    QTreeWidgetItem* corp = nullptr;
    ASSERT_TRUE(Form->EnumTreeListFrame1->FindNodeAtLevel(QStringLiteral("CORP"), 1, corp));
    Form->EnumTreeListFrame1->tlMachineList->setCurrentItem(corp);
    RunLoopFor(30);
    ASSERT_TRUE(Enabled("aiActionFetchNew"));

    QString title;
    int shown = -1;
    // The fetched-machines window is inspected as it opens: its title, and the number of machines
    // its query shows.
    Dialogs.QueueDialog([&](QDialog* d) {
        auto* form = qobject_cast<TMachineFetchedMachinesForm*>(d);
        EXPECT_TRUE(form);
        if (!form)
            return int(QDialog::Rejected);
        title = form->windowTitle();
        shown = form->OpenQuery();
        return int(QDialog::Rejected);
    });
    Form->Action(QStringLiteral("aiActionFetchNew"))->trigger();
    // Waits both for the fetch's scan to end and for the window to have opened.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Form->Scanning() && shown >= 0; }, 20000));
    EXPECT_EQ(title, QStringLiteral("Fetched Machines"));
    EXPECT_EQ(shown, Machines().RecordCount() - 1); // every CORP machine but the one listed before
    EXPECT_GT(shown, 0);
}

TEST_F(MainFormTest, TheHiddenFilterPageWorksWhenReached) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01"), QStringLiteral("PC-2K01")});
    QTabWidget* pages = Form->EnumPageControl;
    // The filter page is reached through its parent tab page, which the tab bar keeps hidden.
    QWidget* filterPage = Form->FilterPage->parentWidget();
    QWidget* machinesPage = pages->widget(0);
    const int machinesTab = 0;
    pages->setCurrentWidget(filterPage);

    // "[Custom...]" asks the program's custom filter dialog.
    QTreeWidgetItem* machineRow = nullptr;
    // The filter row of the machine name is found by its hint.
    for (QTreeWidgetItem* row : Form->FilterPage->FilterInspector()->Rows())
        if (TInspector::Hint(row) == QStringLiteral("MachineName"))
            machineRow = row;
    ASSERT_TRUE(machineRow);
    Dialogs.QueueDialog([](QDialog* d) {
        auto* dialog = qobject_cast<TCustomDialogForm*>(d);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return int(QDialog::Rejected);
        // An equality filter with the name in lower case; it matches PC-XP01, so the comparison
        // ignores case.
        dialog->cbOperator1->setCurrentIndex(fopEqual);
        dialog->Edit1->setText(QStringLiteral("pc-xp01"));
        return int(QDialog::Accepted);
    });
    // Choosing the custom entry opens the custom filter dialog that the callback answers.
    Form->FilterPage->FilterValueChanged(machineRow, TMachineFilters::CustomEntry);
    EXPECT_EQ(Machines().RecordCount(), 1);
    // An active filter colours the machines tab blue.
    EXPECT_EQ(pages->tabBar()->tabTextColor(machinesTab), QColor(Qt::blue));

    // Leaving the filter page names the tab after the filter and shows only the machines that pass.
    pages->setCurrentWidget(machinesPage);
    EXPECT_EQ(pages->tabText(machinesTab), QStringLiteral("Filtered &Machines"));
    QTreeWidgetItem* corp = nullptr;
    ASSERT_TRUE(Form->EnumTreeListFrame1->FindNodeAtLevel(QStringLiteral("CORP"), 1, corp));
    ASSERT_EQ(corp->childCount(), 1);
    EXPECT_EQ(corp->child(0)->text(0), QStringLiteral("PC-XP01"));

    pages->setCurrentWidget(filterPage);
    // Clearing every filter turns the tab black again and brings both machines back.
    Form->FilterPage->mniClearAllFiltersClick();
    EXPECT_EQ(pages->tabBar()->tabTextColor(machinesTab), QColor(Qt::black));
    pages->setCurrentWidget(machinesPage);
    EXPECT_EQ(pages->tabText(machinesTab), QStringLiteral("Available &Machines"));
    ASSERT_TRUE(Form->EnumTreeListFrame1->FindNodeAtLevel(QStringLiteral("CORP"), 1, corp));
    EXPECT_EQ(corp->childCount(), 2);
}

TEST_F(MainFormTest, AHardStopFromTheMachineSideEndsTheScan) {
    Create();
    ShowAndStart();
    Form->Action(QStringLiteral("aiActionRefreshAll"))->trigger();
    ASSERT_TRUE(Form->Scanning());
    // The hard stop ends the scan before it returns.
    Form->EnumCancelStatusPaneTerminate(true);
    EXPECT_FALSE(Form->Scanning());
    RunLoopFor(30);
    EXPECT_TRUE(Enabled("aiActionRefreshAll"));
    // With the scan gone, the close is accepted.
    EXPECT_TRUE(Form->close());
}

TEST_F(MainFormTest, MachineNamesGoToATextFileOneALine) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01"), QStringLiteral("PC-XP02")});
    TEnumTreeListFrame* frame = Form->EnumTreeListFrame1;
    // Both machines are selected through their tree nodes, found by the ID field of each row.
    for (int row = 0; row < Machines().RecordCount(); ++row)
        frame->MachineNodeOfId(Machines().RowValue(row, mfID).toInt())->setSelected(true);
    ASSERT_EQ(frame->tlMachineList->SelectedNodes().size(), 2);
    // The selection reaches the actions at the next idle moment.
    RunLoopFor(20);
    const QString file = Folder->filePath(QStringLiteral("names"));
    // The name given has no extension; the file written is that name with .txt added.
    Dialogs.QueueFileName(file);
    Form->Action(QStringLiteral("aiToolsAllMachinesToText"))->trigger();
    // One name per line, each ended by a carriage return and a line feed.
    EXPECT_EQ(testsupport::ReadFile(file + QStringLiteral(".txt")), QByteArray("PC-XP01\r\nPC-XP02\r\n"));
    // The added machines are unconfirmed: the connected ones are none, and the dialog still comes.
    Dialogs.QueueFileName(Folder->filePath(QStringLiteral("connected.txt")));
    Form->Action(QStringLiteral("aiToolsConnectedMachinesToText"))->trigger();
    EXPECT_EQ(testsupport::ReadFile(Folder->filePath(QStringLiteral("connected.txt"))), QByteArray());
}

} // namespace
