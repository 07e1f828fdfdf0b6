#include "deploy/mainform.h"

#include "core/log.h"
#include "deploy/aboutform.h"
#include "deploy/activemachines.h"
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
#include "inventory/addbyiprange.h"
#include "inventory/addmachines.h"
#include "inventory/addressrangedialog.h"
#include "inventory/adminrights.h"
#include "inventory/disconnectedmachines.h"
#include "inventory/domaindialog.h"
#include "inventory/editbasicdata.h"
#include "inventory/fetchedmachines.h"
#include "inventory/machineframe.h"
#include "inventory/machinetable.h"
#include "inventory/scandatedialog.h"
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

#include "core/network.h"
#include "platform/win/replacingfile.h"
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

#include <array>

namespace {

// Node kinds of the machine tree (the node's image index).
constexpr int kProvider = 0;
constexpr int kMachine = 1;
constexpr int kDomain = 2;
constexpr int kUnconfirmed = 3;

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

/// The hourglass for the life of a command.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

QString MessageOf(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Status texts

namespace MainFormTexts {

QString StateText(int state) {
    if (state < 0 || state >= int(kStateTexts.size()))
        return QString();
    return QString::fromLatin1(kStateTexts[size_t(state)]);
}

QString ProcessingMachine(int state, const QString& name) {
    return QStringLiteral("Processing Machine: <RED>") + name + QStringLiteral("</RED> ") + StateText(state & 0xFF);
}

QString BuildingNetwork(const QString& provider) {
    if (provider.isEmpty())
        return QString();
    return QStringLiteral("Building %1 Network Information").arg(provider);
}

QString MachineCount(int count) {
    return QStringLiteral("Machines: %1").arg(count, 2);
}

QString LongHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

} // namespace MainFormTexts

// ---------------------------------------------------------------------------------------------------------------
// Action rules

const QStringList& TMainFormActionRules::ActionNames() {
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
    return names;
}

TActionStates TMainFormActionRules::Compute(const TActionInputs& in) {
    TActionStates out;
    const bool scanning = in.Scanning;
    const bool busy = in.Scanning || in.RunActive;
    const bool n = in.SelectedCount > 0;
    const int kind = n ? in.NodeKind : -1;
    const bool m = in.MachinesPageActive;
    const bool e = in.MachineTableEmpty;
    const bool machineLike = kind == kMachine || kind == kUnconfirmed;
    const bool group = kind == kProvider || kind == kDomain;
    const bool g = !in.ResultTableEmpty;

    out.ProcessingCancelButton = in.WorkersRunning;
    out.EnumCancelButton = scanning;

    auto set = [&out](const char* name, bool enabled) { out.Actions.insert(QString::fromLatin1(name), enabled); };
    set("aiActionRefreshAll", !busy);
    set("aiActionRefreshviaIPRange", !busy);
    set("aiActionRefreshviaDomain", !busy);
    set("aiActionRefreshSelected", n && !busy);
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
    const bool adminCheck = n && (group || kind == kMachine) && !scanning;
    set("aiToolsHaveIAdminRights", adminCheck);
    set("aiAddActiveMachinesToQueue", adminCheck);
    set("aiProcessingSaveToFile", g);
    set("aiProcessingLoadFromFile", !scanning);
    set("aiProcessingMergeFromFile", !scanning && g);
    set("aiProcessingPrintGrid", !scanning && g);
    set("aiProcessIngPrintPreviewGrid", !scanning && g);
    set("aiProcessingDelete", !scanning && g && in.ResultRowsSelected > 0);

    out.RunControlsEnabled = !busy;
    out.ReApplyEnabled = !in.FailedListEmpty && !busy;
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// TMainForm

const QString TMainForm::FetchVariablesUserName = QStringLiteral("QuarnelSupport");
const QString TMainForm::CloseRefusedText =
    QStringLiteral("Please wait fo the thread to finish before closing the application");

TMainForm::TMainForm(QWidget* owner, const QString& programFolder, TActionImagesDM* images)
    : TQvyBaseForm(owner), ui(std::make_unique<Ui::TMainFormClient>()),
      FProgramFolder(programFolder.isEmpty() ? OwnFilesFolder() : programFolder) {
    setObjectName(QStringLiteral("MainForm"));
    ActionImages = images ? images : new TActionImagesDM(this);
    ActionImages->setParent(this);
    FormCreate();
    AfterConstruction();
}

TMainForm::~TMainForm() {
    QObject::disconnect(FIdleConnection);
    // Run control first: its workers are waited for while the views they report to still exist. Then the
    // windows and controls, which work on the window's tables and keep their layouts in its preferences: both
    // go with this window's members and its base, before Qt would free the children.
    delete RunControl;
    RunControl = nullptr;
    FQueue->Table().OnProgress = nullptr;
    FResults->StatusQueue().OnProgress = nullptr;
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
}

QString TMainForm::CurrentUserName() {
    QString name;
    DWORD size = 257;
    if (!GetUserName(&name, &size))
        return QString();
    return name;
}

void TMainForm::FormCreate() {
    QMainWindow* window = UseAsMainWindow();
    auto* client = new QWidget(window);
    ui->setupUi(client);
    window->setCentralWidget(client);
    setWindowTitle(QStringLiteral("QUARNEL Sorvanto 2.x"));
    resize(819, 550);
    setMinimumSize(819, 550);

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
    FDefinitions->OnDamagedFile = [this](const QString& message) {
        // Over the choice dialog when its reload found the damage.
        QWidget* over = QApplication::activeModalWidget();
        ShowError(over ? over : this, ApplicationTitle(), message);
    };
    FChoice = std::make_unique<TDefinitionChoice>(*FDefinitions);
    FCredentials = MakeMainFormCredentials(FProgramFolder);
    DBISAMSQLParser = new TQvyDBISAMSQLParser(this);
    DBISAMSQLParser->setObjectName(QStringLiteral("DBISAMSQLParser"));
    FUpdater = new TUpdateClient(this);
    ConfigureUpdateClient(*FUpdater);
    ConnectUpdateMessages(*FUpdater, this);

    // Help file beside the program, F1 on every control of the window.
    FHelp = new THelpRouter(this);
    FHelp->HelpFile = QDir(FProgramFolder).filePath(QStringLiteral("Help.chm"));
    FHelp->InstallF1(this);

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
    connect(FilterPage, &TMachineFilters::FilterApplied, this, [this] { EnumPageControlDrawTabEx(); });
    connect(EnumPageControl, &QTabWidget::currentChanged, this, [this] { EnumPageControlChanging(); });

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
        TRegIniFile programRegIni(ProgramRegistryKey);
        if (programRegIni.IsOpen())
            fileToLoad =
                programRegIni.ReadString(QStringLiteral("Settings"), QStringLiteral("EnumFileToLoad"), QString());
    } catch (const std::exception&) {
        // An unreadable value is reported by the settings window; the list beside the program is used.
    }
    FMachineListFile =
        fileToLoad.isEmpty() ? QDir(FProgramFolder).filePath(QStringLiteral("Machines.nml")) : fileToLoad;
    if (auto* saved = findChild<TSavedForm*>(QStringLiteral("SavedForm"))) {
        try {
            saved->Load();
        } catch (const std::exception&) {
            // No placement yet: the system's default position.
        }
    }
}

void TMainForm::AttachSettings(TMachineSetting* settings) {
    MachineSetting = settings;
    FWorkerLimit = settings->WorkerLimit();
    auto applyTabs = [this](TResultTabs tabs) {
        ResultsRegion->SetLiveTabVisible(tabs.LiveResults);
        ResultsRegion->SetMultiTaskingTabVisible(tabs.MultiTaskingResults);
    };
    applyTabs(settings->ResultTabs());
    connect(settings, &TMachineSetting::ResultTabsChanged, this, applyTabs);
    connect(settings, &TMachineSetting::WorkerLimitChanged, this, [this](int limit) { FWorkerLimit = limit; });
}

QAction* TMainForm::NewAction(const char* name, const QString& caption, const QString& hint, int imageIndex) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setStatusTip(MainFormTexts::LongHint(hint));
        action->setToolTip(hint.section(u'|', 0, 0));
    }
    if (imageIndex >= 0)
        SetActionImage(action, ActionImages->SmallActionsImageList, imageIndex);
    FActions.insert(action->objectName(), action);
    return action;
}

void TMainForm::Connect(const char* name, std::function<void()> handler) {
    QAction* action = Action(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] { RunGuarded(handler); });
}

void TMainForm::CreateActions() {
    // Machine list: scans.
    NewAction("aiActionRefreshAll", QStringLiteral("&Scan Whole Network"),
              QStringLiteral("Scan Network|Scan the whole network for machines"), 30);
    NewAction("aiActionRefreshSelected", QStringLiteral("Scan Selected"),
              QStringLiteral("Scan Selected|Scan the selected machines again"), 35);
    NewAction("aiActionRefreshviaDomain", QStringLiteral("Scan Network via &Domain Name"),
              QStringLiteral("Scan Domain|Scan one domain or workgroup"), 29);
    NewAction("aiActionRefreshviaIPRange", QStringLiteral("Scan Network via &IP Range"),
              QStringLiteral("Scan IP Range|Scan the machines of an address range"), 10);
    NewAction("aiActionFetchNew", QStringLiteral("&New Machines"),
              QStringLiteral("Fetch New|Fetch machines not in the list yet"), 18);
    NewAction("aiActionFetchAged30Days", QStringLiteral("&Scan Age > 30 days"),
              QStringLiteral("Fetch|Fetch machines scanned more than 30 days ago"));
    NewAction("aiActionFetchCustom", QStringLiteral("&Custom"),
              QStringLiteral("Fetch|Fetch machines scanned before a date"));
    NewAction("aiActionUpdateAllSelected", QStringLiteral("&All Selected"),
              QStringLiteral("Update|Update every selected machine"), 35);
    NewAction("aiActionUpdateExistingScanDate30", QStringLiteral("&Scan Age > 30 days"),
              QStringLiteral("Update|Update machines scanned more than 30 days ago"));
    NewAction("aiActionUpdateExistingCustom", QStringLiteral("&Custom"),
              QStringLiteral("Update|Update machines scanned before a date"));
    // Machine list: editing.
    NewAction("aiActionAddMachines", QStringLiteral("&Add Machine(s) Manually"),
              QStringLiteral("Add Machine(s)|Add machines by name"), 8);
    NewAction("aiActionAddMachinesviaIPRange", QStringLiteral("Add Machine(s) via &IP Range"),
              QStringLiteral("Add Machine(s) via IP Range|Add the machines of an address range"));
    NewAction("aiActionRename", QStringLiteral("R&ename"), QStringLiteral("Rename|Rename the selected node"));
    QAction* del =
        NewAction("aiActionDelete", QStringLiteral("Delete"), QStringLiteral("Delete|Delete the selected machines"), 4);
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    NewAction("aiAdddescription", QStringLiteral("Add &Description"),
              QStringLiteral("Add Description|Describe the selected machine"));
    NewAction("aiIgnoreDeadMachine", QStringLiteral("&Remove Red Mark"),
              QStringLiteral("Ignore Dead Machines|Take the red mark off the selected machines"));
    NewAction("aiEditData", QStringLiteral("&Edit Data"), QStringLiteral("Edit Data|Edit the machine's data"));
    NewAction("aiExpandAll", QStringLiteral("Expand All"), QStringLiteral("Expand All|Expand every node"), 38);
    NewAction("aiCollapse", QStringLiteral("Collapse All"), QStringLiteral("Collapse All|Collapse every node"), 39);
    NewAction("aiClear", QStringLiteral("&Clear"), QStringLiteral("Clear|Clear all machines"), 23);
    // Tools.
    NewAction("aiToolsCurrentloggedonUser", QStringLiteral("Current logged on &User"),
              QStringLiteral("Current logged on User|Show who is logged on to the machine"));
    NewAction("aiToolsDisplayRedMachines", QStringLiteral("Displa&y Red Machines"),
              QStringLiteral("Display Red Machines|Ping and refresh the disconnected machines"));
    NewAction("aiToolsHaveIAdminRights", QStringLiteral("Am I Member Of Administrators"),
              QStringLiteral("Am I Member Of Administrators|Check the administrator rights on the machines"));
    NewAction("aiToolsAllMachinesToText", QStringLiteral("&All Selected"),
              QStringLiteral("All Selected|Write the names of the selected machines to a text file"));
    NewAction("aiToolsConnectedMachinesToText", QStringLiteral("&Connected Selected"),
              QStringLiteral("Connected Selected|Write the names of the connected machines to a text file"));
    NewAction("aiAddActiveMachinesToQueue", QStringLiteral("Add Active Machines To Queue"),
              QStringLiteral("Add Active Machines To Queue|Ping all available machines before add to the queue"));
    NewAction("aiPrintMachineList", QStringLiteral("&Print..."), QStringLiteral("Print|Print the machine tree"), 19);
    NewAction("aiPrintPreviewMachineList", QStringLiteral("Pre&view..."),
              QStringLiteral("Preview|Preview the printed machine tree"), 20);
    // Printing the queue and the detailed results (the Processing menu's other commands come with it).
    NewAction("aiProcessingPrintGrid", QStringLiteral("&Print..."), QStringLiteral("Print|Print the grid"), 19);
    NewAction("aiProcessIngPrintPreviewGrid", QStringLiteral("Pre&view..."),
              QStringLiteral("Preview|Preview the printed grid"), 20);

    // The commands of this window (the machine frame's commands are connected with the frame).
}

void TMainForm::CreateMenus() {
    QMenuBar* bar = EmbeddedMainWindow()->menuBar();
    mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption, const QString& hint,
                          std::function<void()> handler) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            item->setStatusTip(hint);
        connect(item, &QAction::triggered, this, [this, handler = std::move(handler)] { RunGuarded(handler); });
        return item;
    };
    addItem(mnuFile, "mniOpenFile", QStringLiteral("&Open Enumerate File"), QStringLiteral("Open a machine list"),
            [this] { mniOpenFileClick(false); });
    addItem(mnuFile, "mniMergeFile", QStringLiteral("Merge Enumerate File"),
            QStringLiteral("Merge a machine list into the tree"), [this] { mniOpenFileClick(true); });
    addItem(mnuFile, "mniSave", QStringLiteral("&Save Enumerate File"), QStringLiteral("Save the machine list"),
            [this] { mniSaveClick(); });
    addItem(mnuFile, "mniSaveAs", QStringLiteral("Save Enumerate File &As..."),
            QStringLiteral("Save the machine list under another name"), [this] { mniSaveAsClick(); });
    mnuFile->addSeparator();
    FetchVariablesMenuItem = addItem(mnuFile, "FetchVariablesMenuItem", QStringLiteral("&Fetch Variables"),
                                     QStringLiteral("Fetch the variables of the queued machines"), [this] {
                                         if (Run.FetchVariables)
                                             Run.FetchVariables();
                                     });
    FetchVariablesMenuItem->setVisible(false);
    FetchVariablesMenuItem->setEnabled(false);
    mnuFile->addSeparator();
    addItem(mnuFile, "mniExit", QStringLiteral("E&xit"), QStringLiteral("Close the program"),
            [this] { mniExitClick(); });

    mnuSettings = bar->addMenu(QStringLiteral("&Settings"));
    mnuSettings->setObjectName(QStringLiteral("mnuSettings"));
    addItem(mnuSettings, "ChangeSettings1", QStringLiteral("&Manage Settings"),
            QStringLiteral("Opens the Settings form"), [this] {
                if (!MachineSetting)
                    return;
                // Always on "&Settings", whichever page the window was left on.
                MachineSetting->SelectPage(0);
                Dialogs().ExecDialog(MachineSetting);
            });
    addItem(mnuSettings, "AlternateCredentials1", QStringLiteral("&Alternate Credentials"),
            QStringLiteral("Manage program alternate credentials"), [this] {
                if (MachineAlternateCredentials)
                    ShowCredentialsWindow(MachineAlternateCredentials);
            });

    mnuDatabase = bar->addMenu(QStringLiteral("&Database"));
    mnuDatabase->setObjectName(QStringLiteral("mnuDatabase"));
    auto openDefinitions = [this](int kind) {
        return [this, kind] {
            if (OpenDefinitionsWindow)
                OpenDefinitionsWindow(kind);
        };
    };
    addItem(mnuDatabase, "AddShortCutInformationNormal1", QStringLiteral("&Add/Edit ShortCut Information [Normal]"),
            QString(), openDefinitions(skNormal));
    addItem(mnuDatabase, "AddShortCutInformationFileCopy1",
            QStringLiteral("&Add/Edit ShortCut Information [File Copy]"), QString(), openDefinitions(skFileCopy));
    addItem(mnuDatabase, "AddShortCutInformationDirectoryCopy1",
            QStringLiteral("&Add/Edit ShortCut Information [Directory Copy]"), QString(),
            openDefinitions(skDirectoryCopy));

    const QString updateHint = QStringLiteral(
        "Automatic updates are safe and secure. No personal information is ever communicated to our servers.");
    mnuLiveUpdate = bar->addMenu(QStringLiteral("&Live Update"));
    mnuLiveUpdate->setObjectName(QStringLiteral("mnuLiveUpdate"));
    mnuLiveUpdate->setStatusTip(updateHint);
    addItem(mnuLiveUpdate, "CheckForUpdatesCurrentVersion111101",
            QStringLiteral("&Check For Updates - Current Version 2.0.10.25"), updateHint,
            [this] { FUpdater->CheckUpdate(); });
    addItem(mnuLiveUpdate, "ConnectionSettings1", QStringLiteral("&Connection Settings"), updateHint, [this] {
        if (MachineLiveUpdateSettings)
            Dialogs().ExecDialog(MachineLiveUpdateSettings);
    });

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    addItem(mnuHelp, "Help1", QStringLiteral("&Help"), QStringLiteral("Opens the help file"),
            [this] { FHelp->ShowHelp(this); });
    mnuHelp->addSeparator();
    addItem(mnuHelp, "About1", QStringLiteral("&About"), QStringLiteral("About the program"), [this] {
        if (MachineAboutFrm)
            Dialogs().ExecDialog(MachineAboutFrm);
    });
    // Alt and a menu's letter opens that menu before the tool buttons and tabs that share the letter ("&Scan
    // Network", "&Fetch") can start a scan.
    new TMenuBarKeys(this, bar);

    // The drop-down of "&Execute Action": the run commands.
    PopupMenuExecuteAction = new QMenu(this);
    PopupMenuExecuteAction->setObjectName(QStringLiteral("PopupMenuExecuteAction"));
    addItem(PopupMenuExecuteAction, "mmnCreateShortCut", QStringLiteral("&Create ShortCut on Selected Machines"),
            QString(), [this] {
                if (Run.CreateShortcut)
                    Run.CreateShortcut();
            });
    addItem(PopupMenuExecuteAction, "mmnRemoveShortCut", QStringLiteral("&Remove ShortCut from Selected Machines"),
            QString(), [this] {
                if (Run.RemoveShortcut)
                    Run.RemoveShortcut();
            });
    PopupMenuExecuteAction->addSeparator();
    QAction* noComputers = PopupMenuExecuteAction->addAction(
        QStringLiteral("NO COMPUTERS IN MACHINE QUEUE, PLEASE DRAG/DROP ONE OR MORE FROM MACHINE TREE"));
    noComputers->setObjectName(QStringLiteral("mmnNoComputers"));
    QAction* noShortcuts =
        PopupMenuExecuteAction->addAction(QStringLiteral("NO SHORTCUTS AVAILABLE (SELECT BELOW TO ADD)"));
    noShortcuts->setObjectName(QStringLiteral("mmnNoShortcuts"));
    for (QAction* line : {noComputers, noShortcuts}) {
        // Inert lines: shown, never chosen.
        line->setEnabled(false);
    }
    PopupMenuExecuteAction->addSeparator();
    addItem(PopupMenuExecuteAction, "mmnAddNormalShortCut", QStringLiteral("Add &Normal ShortCut"), QString(),
            openDefinitions(skNormal));
    addItem(PopupMenuExecuteAction, "mmnAddFileCopyShortCut", QStringLiteral("Add File Copy ShortCut"), QString(),
            openDefinitions(skFileCopy));
    addItem(PopupMenuExecuteAction, "mmnAddDirectoryCopyShortCut", QStringLiteral("Add Directory Copy ShortCut"),
            QString(), openDefinitions(skDirectoryCopy));
    connect(PopupMenuExecuteAction, &QMenu::aboutToShow, this, &TMainForm::PopupMenuExecuteActionPopup);
    btProcessMerging->setMenu(PopupMenuExecuteAction);

    // The machine tree's context menu.
    EnumPopupMenu = new QMenu(this);
    EnumPopupMenu->setObjectName(QStringLiteral("EnumPopupMenu"));
    auto add = [this](QMenu* menu, const char* name) { menu->addAction(Action(QString::fromLatin1(name))); };
    add(EnumPopupMenu, "aiActionRefreshSelected");
    QMenu* fetch = EnumPopupMenu->addMenu(QStringLiteral("&Fetch"));
    fetch->setObjectName(QStringLiteral("mniFetch"));
    add(fetch, "aiActionFetchNew");
    add(fetch, "aiActionFetchAged30Days");
    add(fetch, "aiActionFetchCustom");
    EnumPopupMenu->addSeparator();
    add(EnumPopupMenu, "aiActionAddMachines");
    add(EnumPopupMenu, "aiActionAddMachinesviaIPRange");
    add(EnumPopupMenu, "aiActionRename");
    add(EnumPopupMenu, "aiActionDelete");
    add(EnumPopupMenu, "aiAdddescription");
    add(EnumPopupMenu, "aiEditData");
    add(EnumPopupMenu, "aiIgnoreDeadMachine");
    EnumPopupMenu->addSeparator();
    add(EnumPopupMenu, "aiAddActiveMachinesToQueue");
    add(EnumPopupMenu, "aiToolsCurrentloggedonUser");
    add(EnumPopupMenu, "aiToolsDisplayRedMachines");
    add(EnumPopupMenu, "aiToolsHaveIAdminRights");
    QMenu* toText = EnumPopupMenu->addMenu(QStringLiteral("&Machine Names to Text"));
    toText->setObjectName(QStringLiteral("mniMachineNamesToText"));
    add(toText, "aiToolsAllMachinesToText");
    add(toText, "aiToolsConnectedMachinesToText");
    EnumPopupMenu->addSeparator();
    add(EnumPopupMenu, "aiExpandAll");
    add(EnumPopupMenu, "aiCollapse");
    add(EnumPopupMenu, "aiClear");
    EnumPopupMenu->addSeparator();
    QMenu* print = EnumPopupMenu->addMenu(QStringLiteral("&Print"));
    print->setObjectName(QStringLiteral("mniPrint"));
    add(print, "aiPrintMachineList");
    add(print, "aiPrintPreviewMachineList");
    connect(EnumPopupMenu, &QMenu::aboutToShow, this, &TMainForm::EnumPopupMenuPopup);
}

void TMainForm::CreateToolBars() {
    TQvyToolbar* toolbar = ui->Toolbar;
    TQvyToolbar* toolbar2 = ui->Toolbar2;
    toolbar->SetImages(ActionImages->SmallActionsImageList);
    toolbar2->SetImages(ActionImages->SmallActionsImageList);
    // A click on a menu button's caption runs its first command; its arrow part opens the menu.
    auto menuButton = [this, toolbar](const char* name, const QString& caption, int image, const QStringList& items) {
        auto* button = new TQvyToolMenuButton(toolbar);
        button->setObjectName(QString::fromLatin1(name));
        button->SetCaption(caption);
        button->SetImageIndex(image);
        auto* menu = new QMenu(button);
        for (const QString& item : items)
            menu->addAction(Action(item));
        button->SetDropDownMenu(menu);
        button->DefaultItem = Action(items.front());
        button->setFixedWidth(button->ContentWidth());
        toolbar->AddButton(button);
        return button;
    };
    btnEnumerateLAN =
        menuButton("btnEnumerateLAN", QStringLiteral("&Scan Network"), 30,
                   {QStringLiteral("aiActionRefreshAll"), QStringLiteral("aiActionRefreshSelected"),
                    QStringLiteral("aiActionRefreshviaDomain"), QStringLiteral("aiActionRefreshviaIPRange")});
    btnFetchNew = menuButton("btnFetchNew", QStringLiteral("&Fetch"), 18,
                             {QStringLiteral("aiActionFetchNew"), QStringLiteral("aiActionFetchAged30Days"),
                              QStringLiteral("aiActionFetchCustom")});
    btnUpdateSelected =
        menuButton("btnUpdateSelected", QStringLiteral("&Update"), 35,
                   {QStringLiteral("aiActionUpdateAllSelected"), QStringLiteral("aiActionUpdateExistingScanDate30"),
                    QStringLiteral("aiActionUpdateExistingCustom")});

    auto button = [this, toolbar2](const char* name, const char* action, const QString& hint) {
        auto* b = new TQvyToolButton(toolbar2);
        b->setObjectName(QString::fromLatin1(name));
        if (action)
            b->SetAction(Action(QString::fromLatin1(action)));
        b->SetShowCaption(false);
        b->setToolTip(hint);
        b->setFixedWidth(24);
        toolbar2->AddButton(b);
        Toolbar2Buttons.append(b);
        return b;
    };
    button("btnAddMachine", "aiActionAddMachines", QStringLiteral("Add Machine(s)"));
    button("btnDeleteMachine", "aiActionDelete", QStringLiteral("Delete"));
    button("btnClearAllMachines", "aiClear", QStringLiteral("Clear"));
    auto* spacer = new TQvyToolSpacer(toolbar2);
    toolbar2->AddButton(spacer);
    button("btnCollapseAll", "aiCollapse", QStringLiteral("Collapse All"));
    button("btnExpandAll", "aiExpandAll", QStringLiteral("Expand All"));
    auto* spacer2 = new TQvyToolSpacer(toolbar2);
    toolbar2->AddButton(spacer2);
    TQvyToolButton* addFiles = button("btnAddFiles", nullptr, QStringLiteral("Add File(s)..."));
    addFiles->SetCaption(QStringLiteral("&Add File(s)..."));
    addFiles->SetImageIndex(32);
    // Adds the machines of machine list files to the tree.
    connect(addFiles, &TQvyBaseToolButton::Clicked, this, [this] {
        if (!Busy())
            mniOpenFileClick(true);
    });
    button("btnPrintMachineTree", "aiPrintMachineList", QStringLiteral("Print"));
}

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
    ui->Splitter->setStretchFactor(0, 0);
    ui->Splitter->setStretchFactor(1, 1);
    EnumStatusPane->SetAlignment(paLeft);
    QueuedStatusPanel->SetAlignment(paLeft);
    ActionStatusPanel->SetAlignment(paLeft);
}

void TMainForm::CreateMachineFrame() {
    EnumTreeListFrame1 = new TEnumTreeListFrame(ui->EnumTreeListFrameHost);
    EnumTreeListFrame1->setObjectName(QStringLiteral("EnumTreeListFrame1"));
    ui->EnumTreeListFrameHost->layout()->addWidget(EnumTreeListFrame1);
    FilterPage->SetTable(EnumTreeListFrame1->tbMachineData);
    TdxTreeList* tree = EnumTreeListFrame1->tlMachineList;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, tree](const QPoint& pos) { EnumPopupMenu->popup(tree->viewport()->mapToGlobal(pos)); });
    // Del deletes machines only while the tree has the focus (the queue's grid has its own Del).
    tree->addAction(Action(QStringLiteral("aiActionDelete")));
    ConnectFrame();
}

void TMainForm::ConnectMachineDialogs() {
    TEnumTreeListFrame* frame = EnumTreeListFrame1;
    TkbmMemTable* table = frame->tbMachineData;
    frame->AskScanDays = [this](const QString& caption, int& days) {
        return TMachineFetchFromDateForm::Execute(this, caption, days);
    };
    frame->AskMachines = [frame](QString& provider, QString& domain, QStringList& names) {
        return TMachineAddMachinesForm::Ask(frame, provider, domain, names);
    };
    MachineDialogs.AskDomain = [this, table](QString& provider, QString& domain) {
        return TRefreshSpecificDomainForm::Execute(this, *table, provider, domain);
    };
    MachineDialogs.AskAddressRange = [this, table](TIPRangeScanRequest& range) {
        return TRefreshViaIPRangeForm::Execute(this, *table, range);
    };
    MachineDialogs.AddMachinesViaAddressRange = [this, table](QTreeWidgetItem* node) {
        return TMachineAddMachinesViaIPRangeForm::Execute(this, node, *table);
    };
    MachineDialogs.EditExtraData = [this, table] { return TMachineEditExtraDataForm::Execute(this, *table); };
    MachineDialogs.DisplayRedMachines = [this, frame] {
        TMachineDisconnectedMachinesForm::Execute(this, frame, TDataContentFlags(EnumOptionFlags()));
    };
    MachineDialogs.HaveIAdminRights = [this, table](const TIntegerList& ids) {
        THaveIAdministratorRightsToMachinesForm::Execute(this, table, ids);
    };
    MachineDialogs.AddActiveMachinesToQueue = [this, frame] {
        TAddActiveMachinesToQueueForm::AddSelectedMachines(this, *frame, *FQueue);
    };
    MachineDialogs.ShowFetchedMachines = [this, table](const QDateTime& start) {
        TMachineFetchedMachinesForm::Execute(this, table, start);
    };
}

void TMainForm::ConnectFrame() {
    TEnumTreeListFrame* frame = EnumTreeListFrame1;
    ConnectMachineDialogs();
    connect(frame, &TEnumTreeListFrame::OnThreadStart, this, [this] { EnumThreadStarted(); });
    connect(frame, &TEnumTreeListFrame::OnThreadTerminate, this, [this] { EnumThreadTerminated(); });
    connect(frame, &TEnumTreeListFrame::BuildingNetwork, this, &TMainForm::WMBuildingNetwork);
    connect(frame, &TEnumTreeListFrame::ProcessingMachine, this, &TMainForm::WMProcessingMachine);
    connect(frame, &TEnumTreeListFrame::ScanProgress, this, &TMainForm::WMWorkerProgress);
    // Queued: the view opens once the end of the fetch has been shown, not inside the scan's completion.
    connect(
        frame, &TEnumTreeListFrame::MachinesFetched, this,
        [this](const QDateTime& start) {
            if (MachineDialogs.ShowFetchedMachines)
                RunGuarded([&] { MachineDialogs.ShowFetchedMachines(start); });
        },
        Qt::QueuedConnection);
    connect(frame, &TEnumTreeListDataFrame::FileProgress, this, &TMainForm::SetProgress);
    connect(frame, &TEnumTreeListDataFrame::MachineCountChanged, this,
            [this](int count) { EnumStatusPane->SetCaption(MainFormTexts::MachineCount(count)); });

    const auto flags = [this] { return TDataContentFlags(EnumOptionFlags()); };
    Connect("aiActionRefreshAll", [frame, flags] { frame->LoadAll(flags()); });
    Connect("aiActionRefreshSelected", [frame, flags] { frame->RefreshSelected(flags()); });
    Connect("aiActionRefreshviaDomain", [this, frame, flags] {
        QString provider = GetNetworkProviderName();
        QString domain;
        if (!MachineDialogs.AskDomain || !MachineDialogs.AskDomain(provider, domain))
            return;
        frame->LoadSpecificDomain(provider, domain, flags());
    });
    Connect("aiActionRefreshviaIPRange", [this, frame, flags] {
        TIPRangeScanRequest range;
        range.Provider = GetNetworkProviderName();
        if (!MachineDialogs.AskAddressRange || !MachineDialogs.AskAddressRange(range))
            return;
        frame->tbMachineData->EmptyTable();
        frame->RebuildTree();
        frame->LoadViaIPRange(range.Provider, range.Domain, flags(), range.IgnoreList, range.FromAddress,
                              range.ToAddress);
    });
    Connect("aiActionFetchNew", [this, frame, flags] { frame->FetchNew(SelectedNode, smAll, flags()); });
    Connect("aiActionFetchAged30Days", [this, frame, flags] { frame->FetchNew(SelectedNode, smOver30Days, flags()); });
    Connect("aiActionFetchCustom", [this, frame, flags] { frame->FetchNew(SelectedNode, smCustom, flags()); });
    Connect("aiActionUpdateAllSelected", [frame, flags] { frame->UpdateByScanDate(smAll, flags()); });
    Connect("aiActionUpdateExistingScanDate30", [frame, flags] { frame->UpdateByScanDate(smOver30Days, flags()); });
    Connect("aiActionUpdateExistingCustom", [frame, flags] { frame->UpdateByScanDate(smCustom, flags()); });
    Connect("aiActionAddMachines", [this, frame] {
        frame->AddMachines(SelectedNode);
        UpdateActions();
    });
    Connect("aiActionAddMachinesviaIPRange", [this, frame] {
        if (MachineDialogs.AddMachinesViaAddressRange && MachineDialogs.AddMachinesViaAddressRange(SelectedNode)) {
            frame->RebuildTree();
            UpdateActions();
        }
    });
    Connect("aiActionRename", [this, frame] {
        if (SelectedNode)
            frame->RenameNode(SelectedNode);
    });
    Connect("aiActionDelete", [this, frame] {
        TWaitCursor wait;
        frame->DeleteSelectedNodes();
        SelectedNode = nullptr;
        UpdateActions();
    });
    Connect("aiAdddescription", [this, frame] {
        if (SelectedNode)
            frame->EditDescription();
    });
    Connect("aiIgnoreDeadMachine", [frame] {
        TWaitCursor wait;
        frame->IgnoreDeadMachines();
    });
    Connect("aiEditData", [this, frame] {
        if (!SelectedNode || !MachineDialogs.EditExtraData)
            return;
        if (!frame->tbMachineData->Locate(QStringLiteral("ID"), QVariant(frame->NodeId(SelectedNode))))
            return;
        if (MachineDialogs.EditExtraData())
            frame->RefreshMachineNode(SelectedNode);
    });
    Connect("aiExpandAll", [frame] { frame->tlMachineList->expandAll(); });
    Connect("aiCollapse", [frame] { frame->tlMachineList->collapseAll(); });
    Connect("aiClear", [this, frame] {
        if (!ShowConfirmation(QStringLiteral("Continue clearing all data?"), QStringLiteral("Clearing Data")))
            return;
        frame->ClearMachines();
        SelectedNode = nullptr;
        UpdateActions();
    });
    Connect("aiToolsCurrentloggedonUser", [frame] {
        TWaitCursor wait;
        frame->ShowLoggedOnUser();
    });
    Connect("aiToolsDisplayRedMachines", [this] {
        if (MachineDialogs.DisplayRedMachines)
            MachineDialogs.DisplayRedMachines();
    });
    Connect("aiToolsHaveIAdminRights", [this, frame] {
        TIntegerList ids;
        if (frame->SelectedMachineIds(false, ids) && MachineDialogs.HaveIAdminRights)
            MachineDialogs.HaveIAdminRights(ids);
    });
    Connect("aiAddActiveMachinesToQueue", [this] {
        if (MachineDialogs.AddActiveMachinesToQueue)
            MachineDialogs.AddActiveMachinesToQueue();
        ShowQueueCount();
    });
    Connect("aiToolsAllMachinesToText", [this] { MachineNamesToText(true); });
    Connect("aiToolsConnectedMachinesToText", [this] { MachineNamesToText(false); });
    Connect("aiPrintMachineList", [this] { PrintMachineTree(false); });
    Connect("aiPrintPreviewMachineList", [this] { PrintMachineTree(true); });
}

void TMainForm::CreateRegions() {
    QueueRegion = new TQueueRegion(*FQueue, ui->QueueSplitter);
    FailedRegion = new TFailedRegion(*FFailed, *FQueue, ui->QueueSplitter);
    ui->QueueSplitter->addWidget(QueueRegion);
    ui->QueueSplitter->addWidget(FailedRegion);
    ui->QueueSplitter->setStretchFactor(0, 3);
    ui->QueueSplitter->setStretchFactor(1, 2);
    QueueRegion->IsScanRunning = [this] { return Scanning(); };
    connect(QueueRegion, &TQueueRegion::QueueCountChanged, this, [this] {
        ShowQueueCount();
        UpdateActions();
    });
    connect(QueueRegion, &TQueueRegion::AddressRangeAdded, this,
            [this] { PageControl->setCurrentWidget(ui->tsServiceInstall); });
    FailedRegion->IsBusy = [this] { return Busy(); };
    FailedRegion->IsScanRunning = [this] { return Scanning(); };
    FailedRegion->StartRun = [this](TReApplyRun run) {
        const std::function<void()>* command = run == TReApplyRun::CreateShortcut   ? &Run.CreateShortcut
                                               : run == TReApplyRun::RemoveShortcut ? &Run.RemoveShortcut
                                               : run == TReApplyRun::FetchVariables ? &Run.FetchVariables
                                                                                    : nullptr;
        if (command && *command)
            (*command)();
    };
    FailedRegion->WaitForStoppedMachines = [this] {
        if (Run.WaitForAbandonedWorkers)
            Run.WaitForAbandonedWorkers();
    };
    btnReApply = FailedRegion->btnReApply;
    btnManagementFailedPC = FailedRegion->btnManagementFailedPC;

    ResultsRegion = new TResultsRegion(*FResults, ui->tsActions);
    ui->tsActions->layout()->addWidget(ResultsRegion);
    dxPageControlResult = ResultsRegion->dxPageControlResult;
    connect(ResultsRegion, &TResultsRegion::ResultCountChanged, this, [this] { ShowResultCount(); });

    ProcessingMenu = new TProcessingMenu(this);
    ProcessingPopupMenu = ProcessingMenu->ProcessingPopupMenu;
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
    for (QAction* action : {ProcessingMenu->aiProcessingDelete, ProcessingMenu->aiProcessingLoadFromFile,
                            ProcessingMenu->aiProcessingMergeFromFile, ProcessingMenu->aiProcessingSaveToFile})
        FActions.insert(action->objectName(), action);
    Connect("aiProcessingPrintGrid", [this] { PrintActiveGrid(false); });
    Connect("aiProcessIngPrintPreviewGrid", [this] { PrintActiveGrid(true); });
}

void TMainForm::CreateRunControl() {
    RunControl = new TRunControl(this);
    RunControl->setObjectName(QStringLiteral("RunControl"));
    RunControl->SetViews(this);
    RunControl->SetResultViews({FResults.get(), ResultsRegion, FFailed.get(), MachineFetchVariables});
    RunControl->SetQueue(FQueue.get());
    RunControl->SetDefinitions(FDefinitions.get(), FChoice.get());
    RunControl->DialogParent = this;
    RunControl->CredentialSource = [this] { return MainFormCredentialRows(*FCredentials); };
    RunControl->ChooseDefinition = [this](const TChoicePrompt& prompt) {
        return ChooseDefinition && ChooseDefinition(prompt);
    };
    connect(RunControl, &TRunControl::SettingsPageRequested, this, [this](int page) {
        if (!MachineSetting)
            return;
        MachineSetting->SelectPage(page);
        Dialogs().ExecDialog(MachineSetting);
    });
    Run.RunActive = [this] { return RunControl->RunActive(); };
    Run.WorkersRunning = [this] { return RunControl->WorkersRunning(); };
    Run.StopWorkers = [this](bool hard) { RunControl->TerminateProcessingThread(hard); };
    Run.WaitForAbandonedWorkers = [this] { RunControl->WaitForAbandonedWorkers(); };
    Run.CreateShortcut = [this] { RunControl->mmnCreateShortCutClick(); };
    Run.RemoveShortcut = [this] { RunControl->mmnRemoveShortCutClick(); };
    Run.FetchVariables = [this] { RunControl->FetchVariablesMenuItemClick(); };
}

TProcessingTarget TMainForm::ActiveResultGrid() const {
    if (PageControl->currentWidget() == ui->tsActions)
        return ResultsRegion->ProcessingTarget();
    return QueueRegion->ProcessingTarget();
}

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

bool TMainForm::Scanning() const {
    return EnumTreeListFrame1 && EnumTreeListFrame1->IsScanRunning();
}

// ---- Status line ----------------------------------------------------------------------------------------------

void TMainForm::ResetProgress(bool showPercent) {
    RzProgressBar->setValue(0);
    RzProgressBar->setTextVisible(showPercent);
}

void TMainForm::SetProgress(int percent) {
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

void TMainForm::ShowMachineCount() {
    const int count = EnumTreeListFrame1 ? EnumTreeListFrame1->tbMachineData->RecordCount() : 0;
    EnumStatusPane->SetCaption(MainFormTexts::MachineCount(count));
}

void TMainForm::ShowQueueCount() {
    QueuedStatusPanel->SetCaption(FQueue->QueuedText());
}

void TMainForm::ShowResultCount() {
    ActionStatusPanel->SetCaption(ResultsRegion ? ResultsRegion->ResultsText() : FResults->ResultsText());
}

void TMainForm::EnumThreadStarted() {
    UpdateActions();
    ResetProgress(true);
}

void TMainForm::EnumPageControlChanging() {
    const bool toFilterPage = EnumPageControl->currentWidget() == ui->tsFilter;
    const QString caption = FilterPage->PageChanging(toFilterPage, [this] { EnumTreeListFrame1->RebuildTree(); });
    if (!toFilterPage)
        EnumPageControl->setTabText(EnumPageControl->indexOf(ui->tsAvailableMachines), caption);
    EnumPageControlDrawTabEx();
}

void TMainForm::EnumPageControlDrawTabEx() {
    const int index = EnumPageControl->indexOf(ui->tsAvailableMachines);
    const QColor color = FilterPage->Filtered() ? QColor(Qt::blue) : QColor(Qt::black);
    if (EnumPageControl->tabBar()->tabTextColor(index) != color)
        EnumPageControl->tabBar()->setTabTextColor(index, color);
}

void TMainForm::EnumThreadTerminated() {
    UpdateActions();
    QCoreApplication::processEvents();
    ResetProgress(false);
    SetStatusText(QString());
    ShowMachineCount();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TMainForm::WMBuildingNetwork(const QString& provider) {
    SetStatusText(MainFormTexts::BuildingNetwork(provider));
}

void TMainForm::WMProcessingMachine(int state, const QString& name) {
    if (name.isEmpty())
        return;
    SetStatusText(MainFormTexts::ProcessingMachine(state, name));
}

void TMainForm::WMWorkerProgress(int percent) {
    SetProgress(percent & 0xFFFF);
}

int TMainForm::EnumOptionFlags() const {
    return FScanOptions->EnumOptionFlags();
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
    in.MachineTableEmpty = EnumTreeListFrame1->tbMachineData->RecordCount() == 0;
    in.MachinesPageActive = EnumPageControl->currentWidget() == ui->tsAvailableMachines;
    in.Scanning = Scanning();
    in.RunActive = RunActive();
    in.WorkersRunning = WorkersRunning();
    const TProcessingTarget target = ActiveResultGrid();
    in.ResultTableEmpty = !target.Table || target.Table->RecordCount() == 0;
    in.ResultRowsSelected = target.Grid ? int(target.Grid->SelectedBookmarks().size()) : 0;
    in.FailedListEmpty = FFailed->Count() == 0;
    return in;
}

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

void TMainForm::SetPaneButton(TThreadMenuCancelStatusPane* pane, bool shown) {
    if (pane->ShowButton() != shown) {
        pane->SetShowButton(shown);
        ++FControlChanges;
    }
    SetControlEnabled(pane, shown);
}

void TMainForm::UpdateActions() {
    if (FUpdatingActions)
        return;
    FUpdatingActions = true;
    try {
        const TActionInputs in = GatherActionInputs();
        SelectedNode = nullptr;
        const QList<QTreeWidgetItem*> selected = EnumTreeListFrame1->tlMachineList->SelectedNodes();
        if (!selected.isEmpty())
            SelectedNode = selected.first();
        const TActionStates states = TMainFormActionRules::Compute(in);
        SetPaneButton(ProcessingCancelStatusPane, states.ProcessingCancelButton);
        SetPaneButton(EnumCancelStatusPane, states.EnumCancelButton);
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

void TMainForm::OnIdle() {
    if (!isVisible() || FClosed)
        return;
    UpdateActions();
}

void TMainForm::EnumPopupMenuPopup() {
    UpdateActions();
    const QList<QTreeWidgetItem*> selected = EnumTreeListFrame1->tlMachineList->SelectedNodes();
    if (!selected.isEmpty())
        SelectedNode = selected.first();
    const bool ready = !Scanning() && SelectedNode;
    const int kind = SelectedNode ? TEnumTreeListDataFrame::NodeKind(SelectedNode) : -1;
    const bool group = kind == kProvider || kind == kDomain;
    auto menu = [this](const char* name) { return EnumPopupMenu->findChild<QMenu*>(QString::fromLatin1(name)); };
    menu("mniFetch")->menuAction()->setEnabled(ready && selected.size() == 1 && group);
    menu("mniMachineNamesToText")->menuAction()->setEnabled(ready && !selected.isEmpty());
    menu("mniPrint")->menuAction()->setEnabled(ready && !selected.isEmpty());
}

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
    for (const QString& name : std::as_const(names))
        text += name.toLocal8Bit() + "\r\n";
    TReplacingFile file(fileName, TReplacingFile::ForcedWrite);
    if (!file.Open())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.ErrorString()));
    if (!file.Write(text) || !file.Commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.ErrorString()));
}

void TMainForm::PrintMachineTree(bool preview) {
    TdxTreeList* tree = EnumTreeListFrame1->tlMachineList;
    tree->expandAll();
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto render = [tree](QPrinter* target) {
        QTextDocument document;
        QString html = QStringLiteral("<h3>Network computers</h3><table cellspacing=0 cellpadding=1>");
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

void TMainForm::mniOpenFileClick(bool merge) {
    ResetProgress(true);
    RunGuarded([this, merge] { EnumTreeListFrame1->LoadMachineFile(merge, QString()); },
               [this] {
                   UpdateActions();
                   ResetProgress(false);
               });
}

void TMainForm::mniSaveClick() {
    ResetProgress(true);
    RunGuarded([this] { EnumTreeListFrame1->SaveFile(); }, [this] { ResetProgress(false); });
}

void TMainForm::mniSaveAsClick() {
    ResetProgress(true);
    RunGuarded([this] { EnumTreeListFrame1->SaveMachineFile(QString()); }, [this] { ResetProgress(false); });
}

void TMainForm::mniExitClick() {
    close();
}

void TMainForm::TerminateProcessingThread(bool hard) {
    if (Run.StopWorkers)
        Run.StopWorkers(hard);
    UpdateActions();
}

void TMainForm::EnumCancelStatusPaneTerminate(bool hard) {
    if (Run.StopWorkers && WorkersRunning())
        Run.StopWorkers(hard);
    EnumTreeListFrame1->StopScan(hard);
    UpdateActions();
}

// ---- Start and end --------------------------------------------------------------------------------------------

bool TMainForm::RunStartupStep(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        ShowError(this, ApplicationTitle(), MessageOf(e));
        return false;
    }
}

void TMainForm::AfterShow() {
    ResetProgress(true);
    EnumTreeListFrame1->SetFileName(FMachineListFile);
    if (!QFileInfo::exists(FMachineListFile))
        RecoverMachineList();
    if (QFileInfo::exists(FMachineListFile))
        FMachineListLoadFailed = !RunStartupStep([this] { EnumTreeListFrame1->LoadFile(); });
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
    FStartupDone = true;
    UpdateActions();
}

bool TMainForm::FormCloseQuery() {
    if (WorkersRunning() || Scanning()) {
        ShowInformation(this, ApplicationTitle(), CloseRefusedText);
        return false;
    }
    return true;
}

void TMainForm::FormClose() {
    // The machine list is saved beside the program, unless the settings name a list of their own or the list
    // of the start could not be read (the file then keeps what it holds).
    try {
        const bool ownList = MachineSetting && !MachineSetting->Values().EnumFileToLoad.isEmpty();
        if (!ownList && !FMachineListLoadFailed && EnumTreeListFrame1->tbMachineData->RecordCount() > 0)
            SaveMachineListAtExit();
    } catch (...) {
        // The window closes whatever the save met.
    }
    if (auto* saved = findChild<TSavedForm*>(QStringLiteral("SavedForm"))) {
        try {
            saved->Save();
        } catch (...) {
        }
    }
    if (Run.WaitForAbandonedWorkers) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Run.WaitForAbandonedWorkers();
        QApplication::restoreOverrideCursor();
    }
}

void TMainForm::SaveMachineListAtExit() {
    // The list is written beside the file and renamed over it in one step when complete, so that a failed or
    // cut-short save leaves the list of the last start as it was.
    const QString target = QDir(FProgramFolder).filePath(QStringLiteral("Machines.nml"));
    EnumTreeListFrame1->tbMachineData->SaveToFile(target);
    // Older versions wrote the list first under this name.
    QFile::remove(target + QStringLiteral(".saving"));
}

void TMainForm::RecoverMachineList() {
    QStringList leftovers = TReplacingFile::Leftovers(FMachineListFile);
    const QString older = FMachineListFile + QStringLiteral(".saving");
    if (QFileInfo::exists(older))
        leftovers.append(older);
    // Newest first: the first that reads whole is the list; a list that does not read whole is only part of one.
    QString recovered;
    for (const QString& leftover : std::as_const(leftovers)) {
        bool whole = false;
        if (recovered.isEmpty()) {
            try {
                TkbmMemTable probe(QStringLiteral("MachineFile"));
                SetupMachineTable(probe);
                probe.LoadFromFileViaFormat(leftover, &EnumTreeListFrame1->kbmBinaryStreamFormat);
                whole = true;
            } catch (const std::exception&) {
            }
        }
        if (whole && QFile::rename(leftover, FMachineListFile))
            recovered = leftover;
        else
            QFile::remove(leftover);
    }
    if (!recovered.isEmpty())
        ShowInformation(this, ApplicationTitle(),
                        QStringLiteral("The machine list \"%1\" was missing. The list of a save that did not finish "
                                       "(\"%2\") has been put in its place.")
                            .arg(QDir::toNativeSeparators(FMachineListFile), QDir::toNativeSeparators(recovered)));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (FClosed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FClosed = true;
    FormClose();
    event->accept();
}

void TMainForm::hideEvent(QHideEvent* event) {
    TQvyBaseForm::hideEvent(event);
}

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
    main->ChooseDefinition = [choice](const TChoicePrompt& prompt) {
        choice->PrepareForRun(prompt.TopMessage, prompt.BottomMessage, prompt.ExecuteCaption);
        return choice->Execute();
    };
    TFrmAddInformation* definitions = main->FrmAddInformation;
    main->OpenDefinitionsWindow = [definitions](int kind) { definitions->Execute(TShortCutKind(kind)); };
    return main;
}
