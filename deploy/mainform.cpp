/*
 * Builds and runs the program's main window: the machine tree page, the queue and failed-machine
 * regions, the result lists, the status line, and the menus, tool bars and actions, which are made
 * from the constant tables further down. FormCreate assembles the pieces and wires their
 * callbacks, and AfterConstruction reads the stored layouts, the options and the name of the list
 * to open. CreateProgramWindows then attaches the secondary windows, and AfterShow runs the
 * start-up loads once the window is on screen. While the window lives, every idle moment of the
 * event loop calls UpdateActions. That method gathers the selection and busy state into
 * TActionInputs, lets TMainFormActionRules::Compute decide each action's enabled state, and
 * applies only the changes. A close is refused while a scan or workers run; otherwise it saves the
 * list and placement and waits for stopped workers before the window goes.
 */
#include "deploy/mainform.h"

#include "core/log.h"
#include "deploy/aboutform.h"
#include "deploy/addinformation.h"
#include "deploy/availableshortcuts.h"
#include "deploy/failedcomputers.h"
#include "deploy/failedregion.h"
#include "deploy/fetchvariables.h"
#include "deploy/liveupdatesettings.h"
#include "deploy/machinesetting.h"
#include "deploy/processingmenu.h"
#include "deploy/queueregion.h"
#include "deploy/queuetable.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "deploy/runcontrol.h"
#include "deploy/scanoptions.h"
#include "deploy/shortcutdefinitions.h"
#include "deploy/tablefilesettings.h"
#include "deploy/waitcursor.h"
#include "inventory/machineframe.h"
#include "inventory/machinetable.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/exportwriters.h"
#include "platform/widgets/helprouter.h"
#include "platform/widgets/updateclient.h"
#include "ui/actionimages.h"
#include "ui/customdialogform.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/datasethelpers.h"
#include "ui/menubarkeys.h"
#include "ui/qvydbgrid.h"
#include "ui/qvymsgdialog.h"
#include "ui/toolbuttonqvy.h"
#include "ui/tsavedform.h"
#include "ui_mainform.h"

#include "platform/base/replacingfile.h"
#include "platform/win/inifile.h"
#include "platform/win/sysinfo.h"
#include "ui/reginifile.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QWindow>

#include <array>
#include <span>

namespace {

// Node kinds of the machine tree (the node's image index).
constexpr int kProvider = 0;
// kProvider and kDomain count as group nodes, which the fetch and admin-check rules accept;
// kMachine and kUnconfirmed count as machine-like nodes, which delete and describe accept.
constexpr int kMachine = 1;
constexpr int kDomain = 2;
constexpr int kUnconfirmed = 3;

// Indexed by the low byte of a processing state in StateText; the order of the texts is the order
// of the state numbers.
const std::array<const char*, 10> kStateTexts = {
    "starting...",
    "fetching extra information...",
    "fetching WMI information...",
    "collecting Installed Applications...",
    "checking/fetching from database...",
    "collecting Printers...",
    "collecting Shares...",
    "collecting Disk Information...",
    "collection Drive Mappings...",
    "refreshing via IP Range...",
};

// Gets the readable text of any caught standard exception: the program's own Exception and the
// ini-file exception give their Message, and anything else falls back to what() decoded in the
// local 8-bit code page.
QString MessageOf(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    if (const auto* ini = dynamic_cast<const EIniFileException*>(&e))
        return ini->Message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Status texts

namespace MainFormTexts {

// Any index outside the table, negative ones included, gives an empty text, so the caller shows
// just the prefix with nothing after it.
QString StateText(int state) {
    if (state < 0 || state >= int(kStateTexts.size()))
        return QString();
    return QString::fromLatin1(kStateTexts[size_t(state)]);
}

// Only the low byte of the state selects the text, so 0x0102 shows "fetching WMI information..."
// for index 2. The name sits between <RED> tags for the status pane to draw.
QString ProcessingMachine(int state, const QString& name) {
    return QStringLiteral("Processing Machine: <RED>") + name + QStringLiteral("</RED> ") + StateText(state & 0xFF);
}

// An empty provider name gives an empty text, not "Building  Network Information".
QString BuildingNetwork(const QString& provider) {
    if (provider.isEmpty())
        return QString();
    return QStringLiteral("Building %1 Network Information").arg(provider);
}

// The field width of 2 right-aligns small counts: 5 gives "Machines:  5" and 123 gives "Machines:
// 123".
QString MachineCount(int count) {
    return QStringLiteral("Machines: %1").arg(count, 2);
}

// Hints have the form "short|long", and only the text after the first bar is kept: "Scan
// Network|Scan the whole network for machines" gives the long part, while a hint without a bar is
// returned whole.
QString LongHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

} // namespace MainFormTexts

// ---------------------------------------------------------------------------------------------------------------
// Action rules

const QStringList& TMainFormActionRules::ActionNames() {
    // Function-local static, built once on first use; every name here also has a set() call in
    // Compute, so the map Compute returns holds each of these keys.
    static const QStringList names = {
        QStringLiteral("aiActionRefreshAll"),
        QStringLiteral("aiActionRefreshviaIPRange"),
        QStringLiteral("aiActionRefreshviaDomain"),
        QStringLiteral("aiActionRefreshSelected"),
        QStringLiteral("aiActionFetchNew"),
        QStringLiteral("aiActionFetchAged30Days"),
        QStringLiteral("aiActionFetchCustom"),
        QStringLiteral("aiActionUpdateAllSelected"),
        QStringLiteral("aiActionUpdateExistingScanDate30"),
        QStringLiteral("aiActionUpdateExistingCustom"),
        QStringLiteral("aiActionRename"),
        QStringLiteral("aiActionAddMachines"),
        QStringLiteral("aiActionAddMachinesviaIPRange"),
        QStringLiteral("aiActionDelete"),
        QStringLiteral("aiIgnoreDeadMachine"),
        QStringLiteral("aiAdddescription"),
        QStringLiteral("aiEditData"),
        QStringLiteral("aiClear"),
        QStringLiteral("aiCollapse"),
        QStringLiteral("aiExpandAll"),
        QStringLiteral("aiPrintMachineList"),
        QStringLiteral("aiPrintPreviewMachineList"),
        QStringLiteral("aiToolsCurrentloggedonUser"),
        QStringLiteral("aiToolsAllMachinesToText"),
        QStringLiteral("aiToolsConnectedMachinesToText"),
        QStringLiteral("aiToolsDisplayRedMachines"),
        QStringLiteral("aiToolsHaveIAdminRights"),
        QStringLiteral("aiAddActiveMachinesToQueue"),
        QStringLiteral("aiProcessingSaveToFile"),
        QStringLiteral("aiProcessingLoadFromFile"),
        QStringLiteral("aiProcessingMergeFromFile"),
        QStringLiteral("aiProcessingPrintGrid"),
        QStringLiteral("aiProcessIngPrintPreviewGrid"),
        QStringLiteral("aiProcessingDelete"),
    };
    // Returned by reference, so the list must stay alive as long as the program runs, which the
    // static guarantees.
    return names;
}

// A pure function of the inputs, with no widget access, so the enable rules can be computed and
// checked apart from the window; UpdateActions applies the result.
TActionStates TMainFormActionRules::Compute(const TActionInputs& in) {
    TActionStates out;
    const bool scanning = in.Scanning;
    // A scan alone blocks editing of the tree, while scans and further runs are blocked by either
    // a scan or an active run.
    const bool busy = in.Scanning || in.RunActive;
    const bool n = in.SelectedCount > 0;
    // With nothing selected the kind becomes -1, so machineLike and group are both false and every
    // rule that needs a node kind fails even if NodeKind holds a stale value.
    const int kind = n ? in.NodeKind : -1;
    const bool m = in.MachinesPageActive;
    const bool e = in.MachineTableEmpty;
    const bool machineLike = kind == kMachine || kind == kUnconfirmed;
    const bool group = kind == kProvider || kind == kDomain;
    // The result rules look at the grid of the page in front (queue or results), as
    // GatherActionInputs reports it.
    const bool g = !in.ResultTableEmpty;

    // Each cancel button shows for its own activity: the processing pane while workers run, the
    // scan pane while a scan runs.
    out.ProcessingCancelButton = in.WorkersRunning;
    out.EnumCancelButton = scanning;

    // Each call inserts into a map keyed by action name; a name inserted twice would keep only the
    // last value.
    auto set = [&out](const char* name, bool enabled) { out.Actions.insert(QString::fromLatin1(name), enabled); };
    set("aiActionRefreshAll", !busy);
    set("aiActionRefreshviaIPRange", !busy);
    set("aiActionRefreshviaDomain", !busy);
    set("aiActionRefreshSelected", n && !busy);
    // Fetching works on one provider or domain node: two selected nodes, or one machine node,
    // disable all three fetch commands.
    const bool fetch = in.SelectedCount == 1 && group && !busy;
    set("aiActionFetchNew", fetch);
    set("aiActionFetchAged30Days", fetch);
    set("aiActionFetchCustom", fetch);
    set("aiActionUpdateAllSelected", n && !busy);
    set("aiActionUpdateExistingScanDate30", n && !busy);
    set("aiActionUpdateExistingCustom", n && !busy);
    set("aiActionRename", n && !scanning);
    set("aiActionAddMachines", m && !scanning);
    set("aiActionAddMachinesviaIPRange", !scanning);
    set("aiActionDelete", m && n && machineLike && !scanning);
    set("aiIgnoreDeadMachine", n && kind == kUnconfirmed && !scanning);
    set("aiAdddescription", n && machineLike && !scanning);
    set("aiEditData", n && kind == kMachine && in.NodeHasChildren && !scanning);
    set("aiClear", m && n && !e && !scanning);
    set("aiCollapse", m && !e);
    set("aiExpandAll", m && !e);
    set("aiPrintMachineList", m && !e);
    set("aiPrintPreviewMachineList", m && !e);
    set("aiToolsCurrentloggedonUser", n && in.SelectedCount == 1 && kind == kMachine && !scanning);
    set("aiToolsAllMachinesToText", n && !scanning);
    set("aiToolsConnectedMachinesToText", n && !scanning);
    set("aiToolsDisplayRedMachines", n && !e && !scanning);
    // Admin checks and the active-machines queue add accept group nodes and plain machines but not
    // unconfirmed ones.
    const bool adminCheck = n && (group || kind == kMachine) && !scanning;
    set("aiToolsHaveIAdminRights", adminCheck);
    set("aiAddActiveMachinesToQueue", adminCheck);
    set("aiProcessingSaveToFile", g);
    set("aiProcessingLoadFromFile", !scanning);
    set("aiProcessingMergeFromFile", !scanning && g);
    set("aiProcessingPrintGrid", !scanning && g);
    set("aiProcessIngPrintPreviewGrid", !scanning && g);
    set("aiProcessingDelete", !scanning && g && in.ResultRowsSelected > 0);

    // Only busy matters here; the queue's own ExecuteEnabled is added on top for the execute
    // button in UpdateActions.
    out.RunControlsEnabled = !busy;
    // Reapplying needs at least one failed machine and nothing busy.
    out.ReApplyEnabled = !in.FailedListEmpty && !busy;
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// TMainForm

const QString TMainForm::FetchVariablesUserName = QStringLiteral("QuarnelSupport");
// Shown by FormCloseQuery when a close is refused because workers or a scan are still running.
const QString TMainForm::CloseRefusedText =
    QStringLiteral("Please wait fo the thread to finish before closing the application");

// An empty program folder falls back to OwnFilesFolder(), so the definitions, help file and saved
// placement always have a folder to use.
TMainForm::TMainForm(QWidget* owner, const QString& programFolder, TActionImagesDM* images)
    : TQvyBaseForm(owner), ui(std::make_unique<Ui::TMainFormClient>()),
      FProgramFolder(programFolder.isEmpty() ? OwnFilesFolder() : programFolder) {
    setObjectName(QStringLiteral("MainForm"));
    // Images passed in are taken over by reparenting them to this window, so they are freed with
    // it; without any, the window makes its own.
    ActionImages = images ? images : new TActionImagesDM(this);
    ActionImages->setParent(this);
    // FormCreate builds every widget and table, and AfterConstruction then loads what needs them
    // all in place (options, grid layouts, placement).
    FormCreate();
    AfterConstruction();
}

// The order matters: the idle hook goes first so no UpdateActions runs on a half-destroyed window.
TMainForm::~TMainForm() {
    QObject::disconnect(FIdleConnection);
    // Run control first: its workers are waited for while the views they report to still exist. Then the
    // windows and controls, which work on the window's tables and keep their layouts in its preferences: both
    // go with this window's members and its base, before Qt would free the children.
    delete RunControl;
    // Cleared so anything that asks RunActive or WorkersRunning during the rest of the teardown
    // sees no run control instead of a freed one.
    RunControl = nullptr;
    // The progress callbacks capture this window, and the tables outlive the widgets deleted
    // below, so a late load or save must not call back into it.
    FQueue->Table().OnProgress = nullptr;
    FResults->StatusQueue().OnProgress = nullptr;
    // The list is copied first because each delete removes a child from this window's own child
    // list while the loop runs.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
}

// A buffer size of 257 leaves room for the longest Windows user name and its terminator; a failed
// call gives an empty name, which matches no special user.
QString TMainForm::CurrentUserName() {
    QString name;
    DWORD size = 257;
    if (!GetUserName(&name, &size))
        return QString();
    return name;
}

// Steps run in dependency order: actions must exist before menus and tool bars look them up by
// name, and the regions before the run control that reports to them.
void TMainForm::FormCreate() {
    QMainWindow* window = UseAsMainWindow();
    auto* client = new QWidget(window);
    ui->setupUi(client);
    window->setCentralWidget(client);
    setWindowTitle(QStringLiteral("QUARNEL Sorvanto 2.x"));
    // The window starts at its minimum size and cannot be made smaller, which keeps the left panel
    // and the result pages usable.
    resize(819, 550);
    setMinimumSize(819, 550);

    // Aliases the designer widgets under the names the rest of the form and its helpers use.
    EnumPageControl = ui->EnumPageControl;
    PageControl = ui->PageControl;
    EnumCancelStatusPane = ui->EnumCancelStatusPane;
    EnumFilesPane = ui->EnumFilesPane;
    EnumStatusPane = ui->EnumStatusPane;
    ProcessingCancelStatusPane = ui->ProcessingCancelStatusPane;
    QueuedStatusPanel = ui->QueuedStatusPanel;
    ActionStatusPanel = ui->ActionStatusPanel;
    CancelStatusPane = ui->CancelStatusPane;
    RzProgressBar = ui->RzProgressBar;
    CustomDrawStatusPane = ui->CustomDrawStatusPane;
    btProcessMerging = ui->btProcessMerging;

    // The non-visual pieces of the window.
    FScanOptions = std::make_unique<TScanOptions>(UserPrefs()->KeyPath());
    FQueue = std::make_unique<TQueueTable>();
    FResults = std::make_unique<TResultTables>();
    FFailed = std::make_unique<TFailedComputers>();
    FDefinitions = std::make_unique<TShortcutDefinitions>();
    FDefinitions->SetFolder(FProgramFolder);
    // Reports a damaged definitions file over whichever modal dialog is open, so the error box is
    // not hidden behind that dialog.
    FDefinitions->OnDamagedFile = [this](const QString& message) {
        // Over the choice dialog when its reload found the damage.
        QWidget* over = QApplication::activeModalWidget();
        ShowError(over ? over : this, ApplicationTitle(), message);
    };
    // The choice object refers to the definitions by reference, so FDefinitions must outlive it;
    // both are members of this window.
    FChoice = std::make_unique<TDefinitionChoice>(*FDefinitions);
    FCredentials = MakeMainFormCredentials(FProgramFolder);
    DBISAMSQLParser = new TQvyDBISAMSQLParser(this);
    DBISAMSQLParser->setObjectName(QStringLiteral("DBISAMSQLParser"));
    // The update client is parented to the window and gets its settings and message routing before
    // any menu can call CheckUpdate.
    FUpdater = new TUpdateClient(this);
    ConfigureUpdateClient(*FUpdater);
    ConnectUpdateMessages(*FUpdater, this);

    // Help file beside the program, F1 on every control of the window.
    FHelp = new THelpRouter(this);
    // The help file is expected beside the program.
    FHelp->HelpFile = QDir(FProgramFolder).filePath(QStringLiteral("Help.chm"));
    FHelp->InstallF1(this);

    // CreateActions must come before CreateMenus and CreateToolBars, because FillMenu and the
    // buttons find actions through Action(name).
    CreateActions();
    CreateMenus();
    CreateToolBars();
    StyleWindow();

    // The hidden pages of the machine list: the scan options and the filters.
    OptionsPage = new TOptionsPage(*FScanOptions, ui->tsOptions);
    ui->tsOptions->layout()->addWidget(OptionsPage);
    FilterPage = new TMachineFilters(ui->tsFilter);
    ui->tsFilter->layout()->addWidget(FilterPage);
    EnumPageControl->setTabVisible(EnumPageControl->indexOf(ui->tsFilter), false);
    EnumPageControl->setTabVisible(EnumPageControl->indexOf(ui->tsOptions), false);
    // The tabs stay hidden; what the pages do works when they are reached.
    FilterPage->CustomFilterDialog = [this](const QString& fieldName, std::vector<TFilterRec>& list) {
        const TField* field = EnumTreeListFrame1 ? EnumTreeListFrame1->tbMachineData->FindField(fieldName) : nullptr;
        if (!field)
            return false;
        QList<TFilterRec> conditions;
        if (!TCustomDialogForm::Execute(this, *field, conditions))
            return false;
        list.insert(list.end(), conditions.begin(), conditions.end());
        return true;
    };
    // A newly applied filter recolours the machine tab (blue while filtered).
    connect(FilterPage, &TMachineFilters::FilterApplied, this, [this] { EnumPageControlDrawTabEx(); });
    connect(EnumPageControl, &QTabWidget::currentChanged, this, [this] { EnumPageControlChanging(); });

    // The machine frame comes before the regions, whose callbacks ask Scanning(), and before the
    // run control.
    CreateMachineFrame();
    CreateRegions();
    CreateRunControl();

    // The File menu's "&Fetch Variables" is for one user only (the exact name).
    if (CurrentUserName() == FetchVariablesUserName) {
        FetchVariablesMenuItem->setEnabled(true);
        FetchVariablesMenuItem->setVisible(true);
    }

    EnumPageControl->setCurrentWidget(ui->tsAvailableMachines);
    PageControl->setCurrentWidget(ui->tsServiceInstall);

    // The status line as it starts.
    EnumFilesPane->SetCaption(QStringLiteral("Files:    0"));
    ShowMachineCount();
    ShowQueueCount();
    ShowResultCount();
    ResetProgress(false);
    CancelStatusPane->SetShowButton(false);
    // Each cancel pane has a normal and a hard stop, wired to the same handler with the hard flag.
    EnumCancelStatusPane->OnTerminateNormalClick = [this](QObject*) { EnumCancelStatusPaneTerminate(false); };
    EnumCancelStatusPane->OnTerminateHardClick = [this](QObject*) { EnumCancelStatusPaneTerminate(true); };
    ProcessingCancelStatusPane->OnTerminateNormalClick = [this](QObject*) { TerminateProcessingThread(false); };
    ProcessingCancelStatusPane->OnTerminateHardClick = [this](QObject*) { TerminateProcessingThread(true); };

    // The placement beside the program ("Settings.ini", section "MainForm_Positions").
    auto* saved = new TSavedForm(this);
    saved->setObjectName(QStringLiteral("SavedForm"));
    saved->Section = QStringLiteral("MainForm_Positions");
    saved->SetSavedName(QStringLiteral("MainForm"));
    saved->AutoLoad = false;

    // The action state follows the event loop's idle moments.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        FIdleConnection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TMainForm::OnIdle);
}

// Runs after FormCreate so every region and page exists; errors of the grid layouts and options
// are not caught here.
void TMainForm::AfterConstruction() {
    FScanOptions->LoadEnumOptions();
    OptionsPage->Reload();
    // The grids' stored layouts.
    QueueRegion->Loaded();
    FailedRegion->Loaded();
    ResultsRegion->Loaded();

    // The program's key (made when missing), read once for the machine list to open.
    QString fileToLoad;
    try {
        // A registry value that cannot be read is ignored; the settings window reports it when it
        // reads the same section.
        TRegIniFile programRegIni(ProgramRegistryKey);
        if (programRegIni.IsOpen())
            fileToLoad =
                programRegIni.ReadString(QStringLiteral("Settings"), QStringLiteral("EnumFileToLoad"), QString());
    } catch (const std::exception&) {
        // An unreadable value is reported by the settings window; the list beside the program is used.
    }
    // An empty setting, or one that could not be read, opens the list that was saved at the last
    // exit.
    FMachineListFile = fileToLoad.isEmpty() ? MachineListAtExitFile() : fileToLoad;
    // The placement is looked up by the object name given in FormCreate.
    if (auto* saved = findChild<TSavedForm*>(QStringLiteral("SavedForm"))) {
        // A missing file gives the system's default position; one that cannot be read is told once the window
        // shows, and its close leaves the file as it is.
        try {
            saved->Load();
        } catch (const std::exception& e) {
            // The message is kept and shown by AfterShow, since the window is not yet on screen
            // for an error box.
            FPlacementLoadError = MessageOf(e);
        }
    }
}

// Takes the settings window's confirmed state now and then follows its signals, so the tabs and
// worker limit stay in step with later confirmations.
void TMainForm::AttachSettings(TMachineSetting* settings) {
    MachineSetting = settings;
    FWorkerLimit = settings->WorkerLimit();
    // Both result tabs are set on each change, so a hidden tab shows again when the settings allow
    // it.
    auto applyTabs = [this](TResultTabs tabs) {
        ResultsRegion->SetLiveTabVisible(tabs.LiveResults);
        ResultsRegion->SetMultiTaskingTabVisible(tabs.MultiTaskingResults);
    };
    applyTabs(settings->ResultTabs());
    connect(settings, &TMachineSetting::ResultTabsChanged, this, applyTabs);
    connect(settings, &TMachineSetting::WorkerLimitChanged, this, [this](int limit) { FWorkerLimit = limit; });
}

// ---------------------------------------------------------------------------------------------------------------
// The window's actions, menus and tool bars, as tables

namespace {

/// One of the window's actions. The hint is "short|long": the tool tip and the status line's text. An action
/// with a key has it only where the widget it is added to holds the focus (Del on the tree, not on the queue).
struct TActionLine {
    // Object name of the action, used as the key for lookups, for enable rules and for menu and
    // button references.
    const char* Name;
    const char* Caption;
    // Form "short|long": NewAction puts the short part in the tool tip and the long part in the
    // status tip.
    const char* Hint;
    // -1 means no image.
    int Image = -1;
    // Key_unknown means no shortcut.
    Qt::Key Key = Qt::Key_unknown;
};

// Each line becomes one action in CreateActions; the processing menu's actions are not here and
// are added to the action map in CreateRegions.
const TActionLine kActionLines[] = {
    // Machine list: scans.
    {"aiActionRefreshAll", "&Scan Whole Network", "Scan Network|Scan the whole network for machines", 30},
    {"aiActionRefreshSelected", "Scan Selected", "Scan Selected|Scan the selected machines again", 35},
    {"aiActionRefreshviaDomain", "Scan Network via &Domain Name", "Scan Domain|Scan one domain or workgroup", 29},
    {"aiActionRefreshviaIPRange", "Scan Network via &IP Range", "Scan IP Range|Scan the machines of an address range",
     10},
    {"aiActionFetchNew", "&New Machines", "Fetch New|Fetch machines not in the list yet", 18},
    {"aiActionFetchAged30Days", "&Scan Age > 30 days", "Fetch|Fetch machines scanned more than 30 days ago"},
    {"aiActionFetchCustom", "&Custom", "Fetch|Fetch machines scanned before a date"},
    {"aiActionUpdateAllSelected", "&All Selected", "Update|Update every selected machine", 35},
    {"aiActionUpdateExistingScanDate30", "&Scan Age > 30 days", "Update|Update machines scanned more than 30 days ago"},
    {"aiActionUpdateExistingCustom", "&Custom", "Update|Update machines scanned before a date"},
    // Machine list: editing.
    {"aiActionAddMachines", "&Add Machine(s) Manually", "Add Machine(s)|Add machines by name", 8},
    {"aiActionAddMachinesviaIPRange", "Add Machine(s) via &IP Range",
     "Add Machine(s) via IP Range|Add the machines of an address range"},
    {"aiActionRename", "R&ename", "Rename|Rename the selected node"},
    {"aiActionDelete", "Delete", "Delete|Delete the selected machines", 4, Qt::Key_Delete},
    {"aiAdddescription", "Add &Description", "Add Description|Describe the selected machine"},
    {"aiIgnoreDeadMachine", "&Remove Red Mark", "Ignore Dead Machines|Take the red mark off the selected machines"},
    {"aiEditData", "&Edit Data", "Edit Data|Edit the machine's data"},
    {"aiExpandAll", "Expand All", "Expand All|Expand every node", 38},
    {"aiCollapse", "Collapse All", "Collapse All|Collapse every node", 39},
    {"aiClear", "&Clear", "Clear|Clear all machines", 23},
    // Tools.
    {"aiToolsCurrentloggedonUser", "Current logged on &User",
     "Current logged on User|Show who is logged on to the machine"},
    {"aiToolsDisplayRedMachines", "Displa&y Red Machines",
     "Display Red Machines|Ping and refresh the disconnected machines"},
    {"aiToolsHaveIAdminRights", "Am I Member Of Administrators",
     "Am I Member Of Administrators|Check the administrator rights on the machines"},
    {"aiToolsAllMachinesToText", "&All Selected",
     "All Selected|Write the names of the selected machines to a text file"},
    {"aiToolsConnectedMachinesToText", "&Connected Selected",
     "Connected Selected|Write the names of the connected machines to a text file"},
    {"aiAddActiveMachinesToQueue", "Add Active Machines To Queue",
     "Add Active Machines To Queue|Ping all available machines before add to the queue"},
    {"aiPrintMachineList", "&Print...", "Print|Print the machine tree", 19},
    {"aiPrintPreviewMachineList", "Pre&view...", "Preview|Preview the printed machine tree", 20},
    // Printing the queue and the detailed results (the Processing menu's other commands come with it).
    {"aiProcessingPrintGrid", "&Print...", "Print|Print the grid", 19},
    {"aiProcessIngPrintPreviewGrid", "Pre&view...", "Preview|Preview the printed grid", 20},
};

/// A command of a menu line; it runs guarded (an error shows in the standard error box).
using TMenuCommand = void (*)(TMainForm& form);

} // namespace

/// One line of a menu: an item of the menu's own with its command (a null command: an inert line, shown but
/// never chosen), one of the window's actions, a separator, or a sub-menu whose lines follow up to its end.
struct TMainFormMenuLine {
    // Item lines carry their own command, Action lines reuse a window action by name, and SubMenu
    // and EndSubMenu must pair up, since FillMenu pushes and pops a stack of open menus.
    enum TKind { Item, Action, Separator, SubMenu, EndSubMenu };
    TKind Kind;
    const char* Name = nullptr;
    const char* Caption = nullptr;
    /// The status line's text of an item.
    const char* Hint = nullptr;
    // Null leaves the item disabled (an inert line).
    TMenuCommand Command = nullptr;
};

namespace {

using TMenuLine = TMainFormMenuLine;

// Helpers that build table lines as constant expressions, leaving unused fields null.
constexpr TMenuLine Item(const char* name, const char* caption, const char* hint, TMenuCommand command) {
    return {TMenuLine::Item, name, caption, hint, command};
}
// No hint and no command, so FillMenu adds the line disabled; the execute menu shows or hides
// these texts as messages.
constexpr TMenuLine Inert(const char* name, const char* caption) {
    return {TMenuLine::Item, name, caption};
}
constexpr TMenuLine ActionLine(const char* name) {
    return {TMenuLine::Action, name};
}
constexpr TMenuLine Separator() {
    return {TMenuLine::Separator};
}
constexpr TMenuLine SubMenu(const char* name, const char* caption) {
    return {TMenuLine::SubMenu, name, caption};
}
constexpr TMenuLine EndSubMenu() {
    return {TMenuLine::EndSubMenu};
}

/// The "&Database" items and the add items of "&Execute Action" open the definitions window on a kind's page.
template <int Kind> void OpenDefinitionsOf(TMainForm& form) {
    // The definitions opener is attached by CreateProgramWindows; before that, these items do
    // nothing.
    if (form.OpenDefinitionsWindow)
        form.OpenDefinitionsWindow(Kind);
}

constexpr const char* kUpdateHint =
    "Automatic updates are safe and secure. No personal information is ever communicated to our servers.";

// The File menu; the Fetch Variables line is found by name after FillMenu so that it can be hidden
// or shown for the special user.
const TMenuLine kFileLines[] = {
    Item("mniOpenFile", "&Open Enumerate File", "Open a machine list",
         [](TMainForm& form) { form.mniOpenFileClick(false); }),
    Item("mniMergeFile", "Merge Enumerate File", "Merge a machine list into the tree",
         [](TMainForm& form) { form.mniOpenFileClick(true); }),
    Item("mniSave", "&Save Enumerate File", "Save the machine list", [](TMainForm& form) { form.mniSaveClick(); }),
    Item("mniSaveAs", "Save Enumerate File &As...", "Save the machine list under another name",
         [](TMainForm& form) { form.mniSaveAsClick(); }),
    Separator(),
    // Hidden and disabled unless the user may fetch variables.
    Item("FetchVariablesMenuItem", "&Fetch Variables", "Fetch the variables of the queued machines",
         [](TMainForm& form) { form.RunControl->FetchVariablesMenuItemClick(); }),
    Separator(),
    Item("mniExit", "E&xit", "Close the program", [](TMainForm& form) { form.mniExitClick(); }),
};

// Settings commands check that the windows exist, since CreateProgramWindows attaches them after
// the menus are built.
const TMenuLine kSettingsLines[] = {
    Item("ChangeSettings1", "&Manage Settings", "Opens the Settings form",
         [](TMainForm& form) {
             // Clicking before the settings window is attached does nothing.
             if (!form.MachineSetting)
                 return;
             // Always on "&Settings", whichever page the window was left on.
             form.MachineSetting->SelectPage(0);
             // Modal; confirming it emits the signals AttachSettings connected.
             Dialogs().ExecDialog(form.MachineSetting);
         }),
    Item("AlternateCredentials1", "&Alternate Credentials", "Manage program alternate credentials",
         [](TMainForm& form) {
             // The credentials window may be absent; the item then does nothing.
             if (form.MachineAlternateCredentials)
                 ShowCredentialsWindow(form.MachineAlternateCredentials);
         }),
};

// The Database items carry no hint, so the status line keeps its previous text while they are
// highlighted.
const TMenuLine kDatabaseLines[] = {
    Item("AddShortCutInformationNormal1", "&Add/Edit ShortCut Information [Normal]", nullptr,
         OpenDefinitionsOf<skNormal>),
    Item("AddShortCutInformationFileCopy1", "&Add/Edit ShortCut Information [File Copy]", nullptr,
         OpenDefinitionsOf<skFileCopy>),
    Item("AddShortCutInformationDirectoryCopy1", "&Add/Edit ShortCut Information [Directory Copy]", nullptr,
         OpenDefinitionsOf<skDirectoryCopy>),
};

// Both lines share the update hint with their bar menu.
const TMenuLine kLiveUpdateLines[] = {
    Item("CheckForUpdatesCurrentVersion111101", "&Check For Updates - Current Version 2.0.10.25", kUpdateHint,
         [](TMainForm& form) { form.Updater()->CheckUpdate(); }),
    Item("ConnectionSettings1", "&Connection Settings", kUpdateHint,
         [](TMainForm& form) {
             // No-op until the live update settings window is attached.
             if (form.MachineLiveUpdateSettings)
                 Dialogs().ExecDialog(form.MachineLiveUpdateSettings);
         }),
};

// Help opens the help file through the router set up in FormCreate.
const TMenuLine kHelpLines[] = {
    Item("Help1", "&Help", "Opens the help file", [](TMainForm& form) { form.HelpRouter()->ShowHelp(&form); }),
    Separator(),
    Item("About1", "&About", "About the program",
         [](TMainForm& form) {
             // No-op until the about window is attached.
             if (form.MachineAboutFrm)
                 Dialogs().ExecDialog(form.MachineAboutFrm);
         }),
};

/// The menus of the menu bar, in their order.
struct TBarMenu {
    // Pointer to the member that receives the built menu, so CreateMenus can store each menu in
    // its named field from one loop.
    QMenu* TMainForm::*Menu;
    const char* Name;
    const char* Title;
    const char* Hint;
    // A span over a table of any length, so every menu shares one FillMenu routine.
    std::span<const TMenuLine> Lines;
};

// The bar menus in left-to-right order; SetRunControlsEnabled and UpdateActions also enable these
// five menus as a group.
const TBarMenu kBarMenus[] = {
    {&TMainForm::mnuFile, "mnuFile", "&File", nullptr, kFileLines},
    {&TMainForm::mnuSettings, "mnuSettings", "&Settings", nullptr, kSettingsLines},
    {&TMainForm::mnuDatabase, "mnuDatabase", "&Database", nullptr, kDatabaseLines},
    {&TMainForm::mnuLiveUpdate, "mnuLiveUpdate", "&Live Update", kUpdateHint, kLiveUpdateLines},
    {&TMainForm::mnuHelp, "mnuHelp", "&Help", nullptr, kHelpLines},
};

/// The drop-down of "&Execute Action": the run commands, the lines that say why there are none, and the adds.
const TMenuLine kExecuteActionLines[] = {
    Item("mmnCreateShortCut", "&Create ShortCut on Selected Machines", nullptr,
         [](TMainForm& form) { form.RunControl->mmnCreateShortCutClick(); }),
    Item("mmnRemoveShortCut", "&Remove ShortCut from Selected Machines", nullptr,
         [](TMainForm& form) { form.RunControl->mmnRemoveShortCutClick(); }),
    Separator(),
    Inert("mmnNoComputers", "NO COMPUTERS IN MACHINE QUEUE, PLEASE DRAG/DROP ONE OR MORE FROM MACHINE TREE"),
    Inert("mmnNoShortcuts", "NO SHORTCUTS AVAILABLE (SELECT BELOW TO ADD)"),
    Separator(),
    Item("mmnAddNormalShortCut", "Add &Normal ShortCut", nullptr, OpenDefinitionsOf<skNormal>),
    Item("mmnAddFileCopyShortCut", "Add File Copy ShortCut", nullptr, OpenDefinitionsOf<skFileCopy>),
    Item("mmnAddDirectoryCopyShortCut", "Add Directory Copy ShortCut", nullptr, OpenDefinitionsOf<skDirectoryCopy>),
};

/// The machine tree's context menu.
const TMenuLine kMachineTreeLines[] = {
    ActionLine("aiActionRefreshSelected"),
    SubMenu("mniFetch", "&Fetch"),
    ActionLine("aiActionFetchNew"),
    ActionLine("aiActionFetchAged30Days"),
    ActionLine("aiActionFetchCustom"),
    EndSubMenu(),
    Separator(),
    ActionLine("aiActionAddMachines"),
    ActionLine("aiActionAddMachinesviaIPRange"),
    ActionLine("aiActionRename"),
    ActionLine("aiActionDelete"),
    ActionLine("aiAdddescription"),
    ActionLine("aiEditData"),
    ActionLine("aiIgnoreDeadMachine"),
    Separator(),
    ActionLine("aiAddActiveMachinesToQueue"),
    ActionLine("aiToolsCurrentloggedonUser"),
    ActionLine("aiToolsDisplayRedMachines"),
    ActionLine("aiToolsHaveIAdminRights"),
    SubMenu("mniMachineNamesToText", "&Machine Names to Text"),
    ActionLine("aiToolsAllMachinesToText"),
    ActionLine("aiToolsConnectedMachinesToText"),
    EndSubMenu(),
    Separator(),
    ActionLine("aiExpandAll"),
    ActionLine("aiCollapse"),
    ActionLine("aiClear"),
    Separator(),
    SubMenu("mniPrint", "&Print"),
    ActionLine("aiPrintMachineList"),
    ActionLine("aiPrintPreviewMachineList"),
    EndSubMenu(),
};

/// A menu button of the scan tool bar: a click on its caption runs its first command, its arrow opens the menu of
/// all of them.
struct TMenuButtonLine {
    // Member that receives the built button.
    TQvyToolMenuButton* TMainForm::*Button;
    const char* Name;
    const char* Caption;
    int Image;
    // Unused trailing entries stay null and are skipped when the drop-down is filled; the first
    // entry must be set, since it becomes the click's default command.
    std::array<const char*, 4> Actions;
};

// Captions start with "&S" and "&F", the same letters as menu titles, which is why TMenuBarKeys is
// installed in CreateMenus.
const TMenuButtonLine kMenuButtonLines[] = {
    {&TMainForm::btnEnumerateLAN,
     "btnEnumerateLAN",
     "&Scan Network",
     30,
     {"aiActionRefreshAll", "aiActionRefreshSelected", "aiActionRefreshviaDomain", "aiActionRefreshviaIPRange"}},
    {&TMainForm::btnFetchNew,
     "btnFetchNew",
     "&Fetch",
     18,
     {"aiActionFetchNew", "aiActionFetchAged30Days", "aiActionFetchCustom"}},
    {&TMainForm::btnUpdateSelected,
     "btnUpdateSelected",
     "&Update",
     35,
     {"aiActionUpdateAllSelected", "aiActionUpdateExistingScanDate30", "aiActionUpdateExistingCustom"}},
};

/// A button of the machine tree's tool bar: an image-only button of an action, or of its own caption, image and
/// click (which runs while nothing is busy, unguarded); a line without a name is a spacer.
struct TTreeButtonLine {
    // A null name makes the line a spacer.
    const char* Name;
    // When set, the button takes its action's enabled state and command; lines without one use
    // Caption, Image and Click.
    const char* Action = nullptr;
    const char* Hint = nullptr;
    const char* Caption = nullptr;
    int Image = -1;
    TMenuCommand Click = nullptr;
};

// Order gives the left-to-right layout of the tree tool bar, with spacers in between.
const TTreeButtonLine kTreeButtonLines[] = {
    {"btnAddMachine", "aiActionAddMachines", "Add Machine(s)"},
    {"btnDeleteMachine", "aiActionDelete", "Delete"},
    {"btnClearAllMachines", "aiClear", "Clear"},
    {nullptr},
    {"btnCollapseAll", "aiCollapse", "Collapse All"},
    {"btnExpandAll", "aiExpandAll", "Expand All"},
    {nullptr},
    // Adds the machines of machine list files to the tree.
    {"btnAddFiles", nullptr, "Add File(s)...", "&Add File(s)...", 32,
     [](TMainForm& form) {
         // The click runs directly, not through RunGuarded, so it checks Busy itself; the merge
         // flag adds the file's machines to the tree.
         if (!form.Busy())
             form.mniOpenFileClick(true);
     }},
    {"btnPrintMachineTree", "aiPrintMachineList", "Print"},
};

// Turns null table fields into empty strings, so a missing hint reads as empty and NewAction sets
// no tips.
QString Text(const char* text) {
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

// Registers the action under its object name so Action(name), the menus and UpdateActions can find
// it. An empty hint sets no status tip and no tool tip.
QAction* TMainForm::NewAction(const char* name, const QString& caption, const QString& hint, int imageIndex) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setStatusTip(MainFormTexts::LongHint(hint));
        // section(u'|', 0, 0) gives the text before the first bar, or the whole hint when there is
        // no bar.
        action->setToolTip(hint.section(u'|', 0, 0));
    }
    if (imageIndex >= 0)
        SetActionImage(action, ActionImages->SmallActionsImageList, imageIndex);
    FActions.insert(action->objectName(), action);
    return action;
}

// Binds a handler to an action created earlier; the handler runs under RunGuarded, so its
// exceptions end in the error box.
void TMainForm::Connect(const char* name, std::function<void()> handler) {
    QAction* action = Action(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] { RunGuarded(handler); });
}

// Creates the actions only; their triggers are connected by the parts that own the work, such as
// the machine frame and CreateRegions.
void TMainForm::CreateActions() {
    // The commands come with what they work on (the machine frame's with the frame, printing with the regions).
    for (const TActionLine& line : kActionLines) {
        QAction* action = NewAction(line.Name, Text(line.Caption), Text(line.Hint), line.Image);
        if (line.Key != Qt::Key_unknown) {
            action->setShortcut(QKeySequence(line.Key));
            // Limits the key to the widget holding the action and its children: Delete acts on the
            // tree only when focus is there.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
    }
}

// The list works as a stack: lines go into the last open menu, SubMenu pushes a new one, and
// EndSubMenu pops back. For example, the tree menu's "mniFetch" collects the three fetch actions
// until its EndSubMenu.
void TMainForm::FillMenu(QMenu* menu, std::span<const TMenuLine> lines) {
    QList<QMenu*> open = {menu};
    for (const TMenuLine& line : lines) {
        QMenu* into = open.last();
        switch (line.Kind) {
        case TMenuLine::Item: {
            QAction* item = into->addAction(Text(line.Caption));
            item->setObjectName(Text(line.Name));
            if (line.Hint)
                item->setStatusTip(Text(line.Hint));
            // Each command is captured by value, and clicks go through RunGuarded, so the errors
            // of every menu command show in one way.
            if (const TMenuCommand command = line.Command)
                connect(item, &QAction::triggered, this,
                        [this, command] { RunGuarded([this, command] { command(*this); }); });
            else
                item->setEnabled(false);
            break;
        }
        // The same action can sit in several menus and tool bars, so enabling it in one place
        // updates them all.
        case TMenuLine::Action:
            into->addAction(Action(Text(line.Name)));
            break;
        case TMenuLine::Separator:
            into->addSeparator();
            break;
        case TMenuLine::SubMenu: {
            QMenu* sub = into->addMenu(Text(line.Caption));
            sub->setObjectName(Text(line.Name));
            open.append(sub);
            break;
        }
        case TMenuLine::EndSubMenu:
            open.removeLast();
            break;
        }
    }
}

// Builds the bar menus from kBarMenus and stores each one in its member, then the two pop-up
// menus.
void TMainForm::CreateMenus() {
    QMenuBar* bar = EmbeddedMainWindow()->menuBar();
    for (const TBarMenu& entry : kBarMenus) {
        QMenu* menu = bar->addMenu(Text(entry.Title));
        menu->setObjectName(Text(entry.Name));
        if (entry.Hint)
            menu->setStatusTip(Text(entry.Hint));
        FillMenu(menu, entry.Lines);
        this->*entry.Menu = menu;
    }
    // Found by object name inside the File menu, whose addAction parents the item to it; hidden
    // until FormCreate checks the user name.
    FetchVariablesMenuItem = mnuFile->findChild<QAction*>(QStringLiteral("FetchVariablesMenuItem"));
    FetchVariablesMenuItem->setVisible(false);
    FetchVariablesMenuItem->setEnabled(false);
    // Alt and a menu's letter opens that menu before the tool buttons and tabs that share the letter ("&Scan
    // Network", "&Fetch") can start a scan.
    new TMenuBarKeys(this, bar);

    // Parented to the window so it lives as long as the window; opening it refreshes which lines
    // are visible.
    PopupMenuExecuteAction = new QMenu(this);
    PopupMenuExecuteAction->setObjectName(QStringLiteral("PopupMenuExecuteAction"));
    FillMenu(PopupMenuExecuteAction, kExecuteActionLines);
    connect(PopupMenuExecuteAction, &QMenu::aboutToShow, this, &TMainForm::PopupMenuExecuteActionPopup);
    btProcessMerging->setMenu(PopupMenuExecuteAction);

    // The tree's context menu refreshes its action states and sub-menu enables each time it opens.
    EnumPopupMenu = new QMenu(this);
    EnumPopupMenu->setObjectName(QStringLiteral("EnumPopupMenu"));
    FillMenu(EnumPopupMenu, kMachineTreeLines);
    connect(EnumPopupMenu, &QMenu::aboutToShow, this, &TMainForm::EnumPopupMenuPopup);
}

// Both tool bars share the small image list that the actions use.
void TMainForm::CreateToolBars() {
    TQvyToolbar* toolbar = ui->Toolbar;
    TQvyToolbar* toolbar2 = ui->Toolbar2;
    toolbar->SetImages(ActionImages->SmallActionsImageList);
    toolbar2->SetImages(ActionImages->SmallActionsImageList);
    // Each scan button gets a drop-down of its actions, with the first one as the caption click.
    for (const TMenuButtonLine& line : kMenuButtonLines) {
        auto* button = new TQvyToolMenuButton(toolbar);
        button->setObjectName(Text(line.Name));
        button->SetCaption(Text(line.Caption));
        button->SetImageIndex(line.Image);
        auto* menu = new QMenu(button);
        for (const char* action : line.Actions)
            if (action)
                menu->addAction(Action(Text(action)));
        button->SetDropDownMenu(menu);
        button->DefaultItem = Action(Text(line.Actions.front()));
        // Fixed to its content width so the button keeps its size when the caption font changes.
        button->setFixedWidth(button->ContentWidth());
        toolbar->AddButton(button);
        this->*line.Button = button;
    }

    // Tree buttons show images only, are 24 pixels wide, and go into Toolbar2Buttons so the run
    // rules can enable them together.
    for (const TTreeButtonLine& line : kTreeButtonLines) {
        if (!line.Name) {
            toolbar2->AddButton(new TQvyToolSpacer(toolbar2));
            continue;
        }
        auto* button = new TQvyToolButton(toolbar2);
        button->setObjectName(Text(line.Name));
        if (line.Action)
            button->SetAction(Action(Text(line.Action)));
        button->SetShowCaption(false);
        button->setToolTip(Text(line.Hint));
        button->setFixedWidth(24);
        toolbar2->AddButton(button);
        Toolbar2Buttons.append(button);
        // A caption is set even though it is not shown; it is the button's text for lines without
        // an action.
        if (line.Caption)
            button->SetCaption(Text(line.Caption));
        if (line.Image >= 0)
            button->SetImageIndex(line.Image);
        // These clicks bypass RunGuarded; see the click in kTreeButtonLines.
        if (const TMenuCommand click = line.Click)
            connect(button, &TQvyBaseToolButton::Clicked, this, [this, click] { click(*this); });
    }
}

// A white panel with a bold title, and the tree below it takes the remaining height.
void TMainForm::StyleWindow() {
    // The white header over the machine tree, its title in bold.
    QPalette palette = ui->pnlMachinesHeader->palette();
    palette.setColor(QPalette::Window, Qt::white);
    ui->pnlMachinesHeader->setPalette(palette);
    QFont title = ui->lblMachinesTitle->font();
    title.setBold(true);
    ui->lblMachinesTitle->setFont(title);
    ui->pnlMachinesHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ui->EnumTreeListFrameHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The left panel keeps its 295 pixels, or more when its tool bars need more in the font in use; the right
    // one takes what the window gives beyond it.
    const int left = qMax(295, ui->pnlLeft->minimumSizeHint().width());
    ui->pnlLeft->setMinimumWidth(left);
    ui->pnlRight->setMinimumWidth(300);
    ui->Splitter->setSizes({left, 520});
    // Stretch factor 0 on the left makes a resize go entirely to the right panel.
    ui->Splitter->setStretchFactor(0, 0);
    ui->Splitter->setStretchFactor(1, 1);
    EnumStatusPane->SetAlignment(paLeft);
    QueuedStatusPanel->SetAlignment(paLeft);
    ActionStatusPanel->SetAlignment(paLeft);
}

// Builds the queue, failed and results regions and the processing menu, and connects their
// callbacks to this window's state.
void TMainForm::CreateRegions() {
    QueueRegion = new TQueueRegion(*FQueue, ui->QueueSplitter);
    FailedRegion = new TFailedRegion(*FFailed, *FQueue, ui->QueueSplitter);
    ui->QueueSplitter->addWidget(QueueRegion);
    ui->QueueSplitter->addWidget(FailedRegion);
    // The queue takes three fifths of the splitter's height and the failed list two fifths.
    ui->QueueSplitter->setStretchFactor(0, 3);
    ui->QueueSplitter->setStretchFactor(1, 2);
    // The regions ask the window for scan and busy state through callbacks instead of holding a
    // reference to it.
    QueueRegion->IsScanRunning = [this] { return Scanning(); };
    connect(QueueRegion, &TQueueRegion::QueueCountChanged, this, [this] {
        ShowQueueCount();
        UpdateActions();
    });
    connect(QueueRegion, &TQueueRegion::AddressRangeAdded, this,
            [this] { PageControl->setCurrentWidget(ui->tsServiceInstall); });
    FailedRegion->IsBusy = [this] { return Busy(); };
    FailedRegion->IsScanRunning = [this] { return Scanning(); };
    // Maps a reapply choice to the same run commands as the execute menu; None starts nothing.
    FailedRegion->StartRun = [this](TReApplyRun run) {
        switch (run) {
        case TReApplyRun::CreateShortcut:
            RunControl->mmnCreateShortCutClick();
            break;
        case TReApplyRun::RemoveShortcut:
            RunControl->mmnRemoveShortCutClick();
            break;
        case TReApplyRun::FetchVariables:
            RunControl->FetchVariablesMenuItemClick();
            break;
        case TReApplyRun::None:
            break;
        }
    };
    FailedRegion->WaitForStoppedMachines = [this] { WaitForAbandonedWorkers(); };
    btnReApply = FailedRegion->btnReApply;
    btnManagementFailedPC = FailedRegion->btnManagementFailedPC;

    // The results region fills the actions page; its result count feeds the status line.
    ResultsRegion = new TResultsRegion(*FResults, ui->tsActions);
    ui->tsActions->layout()->addWidget(ResultsRegion);
    dxPageControlResult = ResultsRegion->dxPageControlResult;
    connect(ResultsRegion, &TResultsRegion::ResultCountChanged, this, [this] { ShowResultCount(); });

    ProcessingMenu = new TProcessingMenu(this);
    ProcessingPopupMenu = ProcessingMenu->ProcessingPopupMenu;
    // The processing menu works on whichever grid ActiveResultGrid returns at the moment.
    ProcessingMenu->ActiveResultGrid = [this] { return ActiveResultGrid(); };
    ProcessingMenu->IsScanRunning = [this] { return Scanning(); };
    ProcessingMenu->OnAddAddressRange = [this] { QueueRegion->AddIPsAddressRangetoMachineQueue1Click(); };
    ProcessingMenu->ResetProgress = [this](bool showPercent) { ResetProgress(showPercent); };
    // Loading and saving the queue and the results show their progress (emptying them is no file operation).
    for (TkbmMemTable* table : {&FQueue->Table(), &FResults->StatusQueue()})
        table->OnProgress = [this](TkbmMemTable&, int percent, TkbmProgressCode code) {
            if (code == mtpcLoad || code == mtpcSave)
                SetProgress(percent);
        };
    ProcessingMenu->AttachToGrid(QueueRegion->grdServiceInstall);
    ResultsRegion->AttachProcessingMenu(*ProcessingMenu);
    // Adding these actions to the action map lets Compute's states for them be applied in
    // UpdateActions.
    for (QAction* action : {ProcessingMenu->aiProcessingDelete, ProcessingMenu->aiProcessingLoadFromFile,
                            ProcessingMenu->aiProcessingMergeFromFile, ProcessingMenu->aiProcessingSaveToFile})
        FActions.insert(action->objectName(), action);
    // Needs the print actions created in CreateActions.
    Connect("aiProcessingPrintGrid", [this] { PrintActiveGrid(false); });
    Connect("aiProcessIngPrintPreviewGrid", [this] { PrintActiveGrid(true); });
}

// The run control gets views, queue, definitions and credentials here; the settings and variables
// windows are attached later in CreateProgramWindows.
void TMainForm::CreateRunControl() {
    RunControl = new TRunControl(this);
    RunControl->setObjectName(QStringLiteral("RunControl"));
    RunControl->SetViews(this);
    RunControl->SetResultViews({FResults.get(), ResultsRegion, FFailed.get(), MachineFetchVariables});
    RunControl->SetQueue(FQueue.get());
    RunControl->SetDefinitions(FDefinitions.get(), FChoice.get());
    RunControl->DialogParent = this;
    RunControl->CredentialSource = [this] { return MainFormCredentialRows(*FCredentials); };
    // Without a chooser attached, the prompt counts as declined.
    RunControl->ChooseDefinition = [this](const TChoicePrompt& prompt) {
        return ChooseDefinition && ChooseDefinition(prompt);
    };
    // Lets a run open the settings window on a given page, for example when a run needs a setting
    // changed; no-op while no settings window is attached.
    connect(RunControl, &TRunControl::SettingsPageRequested, this, [this](int page) {
        if (!MachineSetting)
            return;
        MachineSetting->SelectPage(page);
        Dialogs().ExecDialog(MachineSetting);
    });
}

// The results page's grid while the actions page is in front, otherwise the queue grid; printing,
// processing and the action rules all use this choice.
TProcessingTarget TMainForm::ActiveResultGrid() const {
    if (PageControl->currentWidget() == ui->tsActions)
        return ResultsRegion->ProcessingTarget();
    return QueueRegion->ProcessingTarget();
}

// A target without a grid prints nothing; the preview path has its own print button, so it needs
// no print dialog first.
void TMainForm::PrintActiveGrid(bool preview) {
    const TProcessingTarget target = ActiveResultGrid();
    if (!target.Grid)
        return;
    const TGridExportSource source(*target.Grid);
    if (preview) {
        PreviewAndPrintRows(this, source);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (Dialogs().ExecDialog(&dialog) == QDialog::Accepted)
        PrintRows(printer, source);
}

// A Run hook, when set, answers instead of the run control; with neither, nothing counts as
// running.
bool TMainForm::RunActive() const {
    if (Run.RunActive)
        return Run.RunActive();
    return RunControl && RunControl->RunActive();
}

bool TMainForm::WorkersRunning() const {
    if (Run.WorkersRunning)
        return Run.WorkersRunning();
    return RunControl && RunControl->WorkersRunning();
}

// Follows the same order: the Run hook first, then the run control.
void TMainForm::WaitForAbandonedWorkers() {
    if (Run.WaitForAbandonedWorkers)
        Run.WaitForAbandonedWorkers();
    else if (RunControl)
        RunControl->WaitForAbandonedWorkers();
}

// False until the machine frame exists.
bool TMainForm::Scanning() const {
    return EnumTreeListFrame1 && EnumTreeListFrame1->IsScanRunning();
}

// ---- Status line ----------------------------------------------------------------------------------------------

void TMainForm::ResetProgress(bool showPercent) {
    // The percent text shows only while a file operation reports progress.
    RzProgressBar->setValue(0);
    RzProgressBar->setTextVisible(showPercent);
}

void TMainForm::SetProgress(int percent) {
    // Clamped to 0..100: 150 shows as 100 and -5 as 0.
    RzProgressBar->setValue(qBound(0, percent, 100));
}

void TMainForm::SetStatusText(const QString& text) {
    CustomDrawStatusPane->SetCaption(text);
}

QString TMainForm::StatusText() const {
    return CustomDrawStatusPane->Caption();
}

void TMainForm::SetComputerOfMultiTasking(const QString& text) {
    ResultsRegion->SetComputerOfMultiTasking(text);
}

// Enables or disables the run buttons, tree buttons and bar menus together, bypassing the rules;
// the next UpdateActions sets them again from the rules.
void TMainForm::SetRunControlsEnabled(bool enabled) {
    for (QWidget* control : {static_cast<QWidget*>(btnEnumerateLAN), static_cast<QWidget*>(btnUpdateSelected),
                             static_cast<QWidget*>(btnFetchNew), static_cast<QWidget*>(btProcessMerging),
                             static_cast<QWidget*>(btnManagementFailedPC)})
        SetControlEnabled(control, enabled);
    for (QWidget* b : std::as_const(Toolbar2Buttons))
        SetControlEnabled(b, enabled);
    for (QMenu* menu : {mnuFile, mnuSettings, mnuDatabase, mnuLiveUpdate, mnuHelp})
        SetControlEnabled(menu->menuAction(), enabled);
}

// Repeated calls with the same value do nothing, so setEnabled and UpdateActions run only on a
// real change.
void TMainForm::SetWaitingForStoppedMachines(bool waiting) {
    if (FWaitingForStoppedMachines == waiting)
        return;
    FWaitingForStoppedMachines = waiting;
    // Disabled as a whole, the window still paints; its controls keep their own states for afterwards.
    setEnabled(!waiting);
    // UpdateActions was skipped while waiting, so it runs once on leaving the wait.
    if (!waiting)
        UpdateActions();
}

void TMainForm::SetFailedPanelEnabled(bool enabled) {
    FailedRegion->SetFailedPanelEnabled(enabled);
}

void TMainForm::ClearResults() {
    ResultsRegion->ClearStatusRows();
}

void TMainForm::ClearFailed() {
    FailedRegion->Clear();
}

void TMainForm::ShowFetchVariables() {
    if (!MachineFetchVariables)
        return;
    MachineFetchVariables->Clear();
    MachineFetchVariables->show();
}

// Only one result page is used per run: the chosen page is cleared and given its header texts, the
// other tab is hidden, and the actions page is brought to the front.
void TMainForm::PrepareResultPages(bool liveResults, const TRunActionTexts& texts) {
    if (liveResults) {
        ResultsRegion->ClearLiveResults();
        ResultsRegion->SetLiveHeader(texts.LiveTop, texts.LiveBottom);
    } else {
        ResultsRegion->ClearMultiTaskingResults();
        ResultsRegion->SetMultiTaskingHeader(texts.MultiTaskingTop, texts.MultiTaskingBottom);
    }
    ResultsRegion->SetLiveTabVisible(liveResults);
    ResultsRegion->SetMultiTaskingTabVisible(!liveResults);
    PageControl->setCurrentWidget(ui->tsActions);
}

void TMainForm::ActivateResultsPage(bool liveResultsPage) {
    dxPageControlResult->setCurrentWidget(liveResultsPage ? ResultsRegion->tsLiveResults
                                                          : ResultsRegion->tsMultiTaskingResults);
}

void TMainForm::ClearMultiTasking() {
    ResultsRegion->ClearMultiTaskingResults();
}

void TMainForm::ShowDetailedResults() {
    PageControl->setCurrentWidget(ui->tsActions);
    dxPageControlResult->setCurrentWidget(ResultsRegion->tsDetailedResults);
}

// Shows 0 while the machine frame is missing.
void TMainForm::ShowMachineCount() {
    const int count = EnumTreeListFrame1 ? EnumTreeListFrame1->MachineCount() : 0;
    EnumStatusPane->SetCaption(MainFormTexts::MachineCount(count));
}

void TMainForm::ShowQueueCount() {
    QueuedStatusPanel->SetCaption(FQueue->QueuedText());
}

void TMainForm::ShowResultCount() {
    // Before the results region exists, the count comes from the result tables themselves.
    ActionStatusPanel->SetCaption(ResultsRegion ? ResultsRegion->ResultsText() : FResults->ResultsText());
}

// Connected to currentChanged, so it runs after the tab has changed; the filter page applies on
// leaving it, rebuilding the tree, and returns the machine tab's new caption.
void TMainForm::EnumPageControlChanging() {
    const bool toFilterPage = EnumPageControl->currentWidget() == ui->tsFilter;
    const QString caption = FilterPage->PageChanging(toFilterPage, [this] { EnumTreeListFrame1->RebuildTree(); });
    if (!toFilterPage)
        EnumPageControl->setTabText(EnumPageControl->indexOf(ui->tsAvailableMachines), caption);
    EnumPageControlDrawTabEx();
}

void TMainForm::EnumPageControlDrawTabEx() {
    const int index = EnumPageControl->indexOf(ui->tsAvailableMachines);
    // Blue marks a filtered tree.
    const QColor color = FilterPage->Filtered() ? QColor(Qt::blue) : QColor(Qt::black);
    // Set only when different, so calling this on every change causes no extra repaint.
    if (EnumPageControl->tabBar()->tabTextColor(index) != color)
        EnumPageControl->tabBar()->setTabTextColor(index, color);
}

// ---- Action state ---------------------------------------------------------------------------------------------

TActionInputs TMainForm::GatherActionInputs() const {
    TActionInputs in;
    const QList<QTreeWidgetItem*> selected = EnumTreeListFrame1->tlMachineList->SelectedNodes();
    in.SelectedCount = int(selected.size());
    if (!selected.isEmpty()) {
        in.NodeKind = TEnumTreeListDataFrame::NodeKind(selected.first());
        in.NodeHasChildren = selected.first()->childCount() > 0;
    }
    in.MachineTableEmpty = EnumTreeListFrame1->MachineCount() == 0;
    in.MachinesPageActive = EnumPageControl->currentWidget() == ui->tsAvailableMachines;
    in.Scanning = Scanning();
    in.RunActive = RunActive();
    in.WorkersRunning = WorkersRunning();
    const TProcessingTarget target = ActiveResultGrid();
    // A target without a table counts as empty.
    in.ResultTableEmpty = !target.Table || target.Table->RecordCount() == 0;
    in.ResultRowsSelected = target.Grid ? int(target.Grid->SelectedBookmarks().size()) : 0;
    in.FailedListEmpty = FFailed->Count() == 0;
    return in;
}

// Skips widgets that already have the wanted state and counts real changes in FControlChanges; a
// null widget is ignored.
void TMainForm::SetControlEnabled(QWidget* widget, bool enabled) {
    if (widget && widget->isEnabled() != enabled) {
        widget->setEnabled(enabled);
        ++FControlChanges;
    }
}

void TMainForm::SetControlEnabled(QAction* action, bool enabled) {
    if (action && action->isEnabled() != enabled) {
        action->setEnabled(enabled);
        ++FControlChanges;
    }
}

// The pane is enabled exactly when its button is shown.
void TMainForm::SetPaneButton(TThreadMenuCancelStatusPane* pane, bool shown) {
    if (pane->ShowButton() != shown) {
        pane->SetShowButton(shown);
        ++FControlChanges;
    }
    SetControlEnabled(pane, shown);
}

// Called from idle, after popups, counts and stops; gathers inputs, computes the rules and applies
// only the differences.
void TMainForm::UpdateActions() {
    // While the window waits for stopped machines it is disabled as a whole; the rules apply again after.
    if (FUpdatingActions || FWaitingForStoppedMachines)
        return;
    FUpdatingActions = true;
    // The flag is cleared on every exit, including an exception, which is passed on after the
    // reset, so later calls are not locked out.
    try {
        const TActionInputs in = GatherActionInputs();
        // SelectedNode is refreshed on each pass, and null when nothing is selected.
        SelectedNode = nullptr;
        const QList<QTreeWidgetItem*> selected = EnumTreeListFrame1->tlMachineList->SelectedNodes();
        if (!selected.isEmpty())
            SelectedNode = selected.first();
        const TActionStates states = TMainFormActionRules::Compute(in);
        SetPaneButton(ProcessingCancelStatusPane, states.ProcessingCancelButton);
        SetPaneButton(EnumCancelStatusPane, states.EnumCancelButton);
        // Keys with no action in the map give null, which SetControlEnabled ignores.
        for (auto it = states.Actions.cbegin(); it != states.Actions.cend(); ++it)
            SetControlEnabled(FActions.value(it.key()), it.value());
        const bool run = states.RunControlsEnabled;
        SetControlEnabled(btnEnumerateLAN, run);
        SetControlEnabled(btnUpdateSelected, run);
        SetControlEnabled(btnFetchNew, run);
        for (QWidget* b : std::as_const(Toolbar2Buttons))
            SetControlEnabled(b, run);
        for (QMenu* menu : {mnuFile, mnuSettings, mnuDatabase, mnuLiveUpdate, mnuHelp})
            SetControlEnabled(menu->menuAction(), run);
        // The execute button also needs the queue's own condition on top of the run rule.
        SetControlEnabled(btProcessMerging, run && FQueue->ExecuteEnabled());
        SetControlEnabled(btnManagementFailedPC, run);
        SetControlEnabled(btnReApply, states.ReApplyEnabled);
        // The file commands of the Processing menu also know which grid has files (not the empty grid of a
        // result list page).
        ProcessingMenu->UpdateActions();
    } catch (...) {
        FUpdatingActions = false;
        throw;
    }
    FUpdatingActions = false;
}

// No rule work while hidden or after a close has begun.
void TMainForm::OnIdle() {
    if (!isVisible() || FClosed)
        return;
    UpdateActions();
}

// Runs the full rules first, then enables the three sub-menus by hand, since only their actions
// take part in the rules.
void TMainForm::EnumPopupMenuPopup() {
    UpdateActions();
    const QList<QTreeWidgetItem*> selected = EnumTreeListFrame1->tlMachineList->SelectedNodes();
    if (!selected.isEmpty())
        SelectedNode = selected.first();
    const bool ready = !Scanning() && SelectedNode;
    const int kind = SelectedNode ? TEnumTreeListDataFrame::NodeKind(SelectedNode) : -1;
    const bool group = kind == kProvider || kind == kDomain;
    auto menu = [this](const char* name) { return EnumPopupMenu->findChild<QMenu*>(QString::fromLatin1(name)); };
    // Fetch needs exactly one selected provider or domain node and no scan, matching the rule for
    // its three actions.
    menu("mniFetch")->menuAction()->setEnabled(ready && selected.size() == 1 && group);
    menu("mniMachineNamesToText")->menuAction()->setEnabled(ready && !selected.isEmpty());
    menu("mniPrint")->menuAction()->setEnabled(ready && !selected.isEmpty());
}

// The queue count and whether any definitions exist decide which lines show.
void TMainForm::PopupMenuExecuteActionPopup() {
    const TExecuteActionMenuState state = ExecuteActionMenuState(FQueue->Count(), FDefinitions->AnyDefinitions());
    auto show = [this](const char* name, bool visible) {
        if (QAction* item = PopupMenuExecuteAction->findChild<QAction*>(QString::fromLatin1(name)))
            item->setVisible(visible);
    };
    show("mmnCreateShortCut", state.CreateAndRemove);
    show("mmnRemoveShortCut", state.CreateAndRemove);
    show("mmnNoComputers", state.NoComputersLine);
    show("mmnNoShortcuts", state.NoShortcutsLine);
    show("mmnAddNormalShortCut", state.AddItems);
    show("mmnAddFileCopyShortCut", state.AddItems);
    show("mmnAddDirectoryCopyShortCut", state.AddItems);
}

// Looks up each selected machine's name by ID; an ID with no row is skipped. Errors are thrown as
// Exception for the caller's guard to show.
void TMainForm::MachineNamesToText(bool includeDisconnected) {
    TWaitCursor wait;
    TIntegerList ids;
    EnumTreeListFrame1->SelectedMachineIds(includeDisconnected, ids);
    QStringList names;
    TkbmMemTable* table = EnumTreeListFrame1->tbMachineData;
    for (qint32 id : ids.Items()) {
        const int row = table->FindRow(QStringLiteral("ID"), QVariant(id));
        if (row >= 0)
            names << table->RowValue(row, mfMachineName).toString();
    }
    // The dialog comes also for an empty list; a file chosen without an extension gets ".txt".
    QString fileName = Dialogs().SaveFileName(this, QStringLiteral("Machine Names to Text"), FProgramFolder,
                                              QStringLiteral("Text files (*.txt *.TXT)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    QByteArray text;
    // One name per line, ended by CRLF and encoded in the local 8-bit code page; an empty list
    // writes an empty file.
    for (const QString& name : std::as_const(names))
        text += name.toLocal8Bit() + "\r\n";
    // ForcedWrite with Open, Write and Commit; a failure at any step throws with the file name and
    // the system's reason.
    TReplacingFile file(fileName, TReplacingFile::ForcedWrite);
    if (!file.Open())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.ErrorString()));
    if (!file.Write(text) || !file.Commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.ErrorString()));
}

// The tree is expanded first. The print renders the top-level items with their children at any
// depth, indenting 16 pixels per level (a machine at level 2 gets 32 pixels) and escaping both
// columns for HTML.
void TMainForm::PrintMachineTree(bool preview) {
    TdxTreeList* tree = EnumTreeListFrame1->tlMachineList;
    tree->expandAll();
    // Shared so the printer outlives the dialogs that use it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto render = [tree](QPrinter* target) {
        QTextDocument document;
        QString html = QStringLiteral("<h3>Network computers</h3><table cellspacing=0 cellpadding=1>");
        // A std::function so the lambda can call itself for each child.
        std::function<void(QTreeWidgetItem*, int)> add = [&](QTreeWidgetItem* node, int level) {
            html += QStringLiteral("<tr><td style='padding-left:%1px'>%2</td><td>%3</td></tr>")
                        .arg(level * 16)
                        .arg(node->text(0).toHtmlEscaped(), node->text(1).toHtmlEscaped());
            for (int i = 0; i < node->childCount(); ++i)
                add(node->child(i), level + 1);
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            add(tree->topLevelItem(i), 0);
        html += QStringLiteral("</table>");
        document.setHtml(html);
        document.print(target);
    };
    if (preview) {
        QPrintPreviewDialog dialog(printer.get(), this);
        // The preview calls render on each repaint, with its own target printer.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, render);
        Dialogs().ExecDialog(&dialog);
    } else {
        QPrintDialog dialog(printer.get(), this);
        if (Dialogs().ExecDialog(&dialog) == QDialog::Accepted)
            render(printer.get());
    }
}

// ---- Commands -------------------------------------------------------------------------------------------------

void TMainForm::RunGuarded(const std::function<void()>& command, const std::function<void()>& always) {
    try {
        command();
    } catch (const std::exception& e) {
        if (always)
            always();
        ShowError(this, ApplicationTitle(), MessageOf(e));
        return;
    }
    if (always)
        always();
}

// The progress bar shows percents during the load; with merge, the file is added to the tree.
// Afterwards the rules run and the bar resets, even after an error.
void TMainForm::mniOpenFileClick(bool merge) {
    ResetProgress(true);
    // An empty name lets the frame ask for the file.
    RunGuarded([this, merge] { EnumTreeListFrame1->LoadMachineFile(merge, QString()); },
               [this] {
                   UpdateActions();
                   ResetProgress(false);
               });
}

void TMainForm::mniSaveClick() {
    ResetProgress(true);
    // Saves to the current file, with progress shown while it runs.
    RunGuarded([this] { EnumTreeListFrame1->SaveFile(); }, [this] { ResetProgress(false); });
}

void TMainForm::mniSaveAsClick() {
    ResetProgress(true);
    // An empty name lets the frame ask for the name.
    RunGuarded([this] { EnumTreeListFrame1->SaveMachineFile(QString()); }, [this] { ResetProgress(false); });
}

void TMainForm::mniExitClick() {
    // Goes through closeEvent, so the close checks and the final save apply.
    close();
}

// Stops the run control's workers, normally or hard, then reapplies the rules so the cancel pane
// hides.
void TMainForm::TerminateProcessingThread(bool hard) {
    if (RunControl)
        RunControl->TerminateProcessingThread(hard);
    UpdateActions();
}

void TMainForm::EnumCancelStatusPaneTerminate(bool hard) {
    // The scan's cancel pane also stops any running workers before stopping the scan.
    if (RunControl && WorkersRunning())
        RunControl->TerminateProcessingThread(hard);
    EnumTreeListFrame1->StopScan(hard);
    UpdateActions();
}

// ---- Start and end --------------------------------------------------------------------------------------------

bool TMainForm::RunStartupStep(const std::function<void()>& step, QString* error) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        const QString message = MessageOf(e);
        if (error)
            *error = message;
        ShowError(this, ApplicationTitle(), message);
        return false;
    }
}

// Runs once the window is shown. A stored placement error is reported first, then the machine list
// is loaded with progress, then each remaining step runs guarded, so one failing step does not
// stop the others.
void TMainForm::AfterShow() {
    if (!FPlacementLoadError.isEmpty())
        ShowError(this, ApplicationTitle(), FPlacementLoadError);
    ResetProgress(true);
    LoadMachineListAtStart();
    ResetProgress(false);
    RunStartupStep([this] { FilterPage->BuildFilterRows(); });
    RunStartupStep([this] {
        if (MachineLiveUpdateSettings) {
            MachineLiveUpdateSettings->SetUpdater(FUpdater);
            MachineLiveUpdateSettings->ApplyToUpdater();
        }
    });
    RunStartupStep([this] { FDefinitions->LoadShortcutTables(true); });
    RunStartupStep([this] {
        QueueRegion->tbServiceInstallAfterCountChanged();
        ShowQueueCount();
    });
    // Marks the start-up as done before the first full rule pass.
    FStartupDone = true;
    UpdateActions();
}

// Refuses a close while workers or a scan run, telling the user why.
bool TMainForm::FormCloseQuery() {
    if (WorkersRunning() || Scanning()) {
        ShowInformation(this, ApplicationTitle(), CloseRefusedText);
        return false;
    }
    return true;
}

// Saves the machine list, then the placement (a failure there is only logged), then waits for
// stopped workers under a wait cursor.
void TMainForm::FormClose() {
    SaveMachineListAtClose();
    if (auto* saved = findChild<TSavedForm*>(QStringLiteral("SavedForm"))) {
        try {
            saved->Save();
        } catch (...) {
            LogErrorEntry(ExceptionText(), QStringLiteral("TSavedForm.Save"), QStringLiteral("TMainForm.FormClose"));
        }
    }
    TWaitCursor wait;
    WaitForAbandonedWorkers();
}

// FClosed lets a second close event after a completed close pass straight through; FInClose
// refuses any close while this one is still saving and waiting.
void TMainForm::closeEvent(QCloseEvent* event) {
    // The wait for stopped machines (the close's own one included) takes no command, a close neither.
    if (FWaitingForStoppedMachines || FInClose) {
        event->ignore();
        return;
    }
    if (FClosed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Set before the save so idle updates stop.
    FClosed = true;
    // The close's save and wait handle events. A close that comes meanwhile (the close button again, Alt+F4) reaches
    // the window of the system first, which would take the window off the screen while this close still runs: it
    // is refused there until this close has ended.
    QWindow* systemWindow = windowHandle();
    // The filter is put on the window's native handle for the time of FormClose and removed after.
    if (systemWindow)
        systemWindow->installEventFilter(this);
    FInClose = true;
    FormClose();
    FInClose = false;
    if (systemWindow)
        systemWindow->removeEventFilter(this);
    event->accept();
}

// Only while FInClose, and only Close events on this window's own handle, are refused; everything
// else goes on to the base class.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (FInClose && event->type() == QEvent::Close && watched == windowHandle()) {
        event->ignore();
        return true;
    }
    return TQvyBaseForm::eventFilter(watched, event);
}

void TMainForm::hideEvent(QHideEvent* event) {
    TQvyBaseForm::hideEvent(event);
}

// Takes every status tip, cuts it to its long part and shows it in the status pane.
bool TMainForm::event(QEvent* e) {
    // Menu and control hints reach the window as status tips: their long part shows in the status text.
    if (e->type() == QEvent::StatusTip) {
        SetStatusText(MainFormTexts::LongHint(static_cast<QStatusTipEvent*>(e)->tip()));
        return true;
    }
    return TQvyBaseForm::event(e);
}

// ---------------------------------------------------------------------------------------------------------------

TMainForm* CreateProgramWindows(const QString& programFolder) {
    auto* images = new TActionImagesDM();
    // The main window next: every window after it borrows its preferences.
    auto* main = new TMainForm(nullptr, programFolder, images);
    main->MachineAboutFrm = new TMachineAboutFrm(main);
    // The settings window is attached before the run control gets it, so the worker limit and tabs
    // are set up first.
    main->AttachSettings(new TMachineSetting(main));
    main->RunControl->AttachSettings(main->MachineSetting);
    main->MachineLiveUpdateSettings = new TMachineLiveUpdateSettings(main);
    main->MachineLiveUpdateSettings->SetUpdater(main->Updater());
    // The credentials window makes its editor, the queue page its address-range window.
    main->MachineAlternateCredentials = CreateCredentialsWindow(*main->FCredentials, main);
    main->MachineFetchVariables = new TMachineFetchVariables(main);
    main->RunControl->SetVariablesWindow(main->MachineFetchVariables);
    main->MachineAvailableShortCuts = new TMachineAvailableShortCuts(*main->FChoice, main);
    // The definitions window makes its three editors.
    main->FrmAddInformation = new TFrmAddInformation(*main->FDefinitions, main);
    main->MachineAvailableShortCuts->SetDefinitionsWindow(main->FrmAddInformation);
    TMachineAvailableShortCuts* choice = main->MachineAvailableShortCuts;
    // A run's prompt fills the choice window's texts and then runs it modally; its result answers
    // the prompt.
    main->ChooseDefinition = [choice](const TChoicePrompt& prompt) {
        choice->PrepareForRun(prompt.TopMessage, prompt.BottomMessage, prompt.ExecuteCaption);
        return choice->Execute();
    };
    TFrmAddInformation* definitions = main->FrmAddInformation;
    // The menu's kind number is cast back to a TShortCutKind.
    main->OpenDefinitionsWindow = [definitions](int kind) { definitions->Execute(TShortCutKind(kind)); };
    return main;
}
