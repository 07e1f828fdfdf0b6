#pragma once
// The main window: the machine tree on the left (with the hidden filter and option pages), the machine queue
// and the results on the right, the status line at the bottom, and the commands of the menus, tool bars and
// the tree's context menu.
//
// The window's own logic a test can drive without a display sits in small non-visual pieces: the action rule
// set (TMainFormActionRules: which command is enabled in which state) and the status texts. The window owns
// the long-lived windows created at start (CreateProgramWindows) and drives the start-up after it is shown,
// the refusal to close while work runs and the save of the machine list at exit.
#include "deploy/mainformcredentials.h"
#include "deploy/runviews.h"
#include "ui/qvybaseform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTreeWidgetItem;
class TActionImagesDM;
class TCustomDrawStatusPane;
class TEnumTreeListFrame;
class TFrmAddInformation;
class TMachineAvailableShortCuts;
class TDefinitionChoice;
class TRunControl;
struct TChoicePrompt;
class TFailedRegion;
class TProcessingMenu;
class TQueueRegion;
class TResultsRegion;
struct TProcessingTarget;
class THelpRouter;
class TMachineAboutFrm;
class TMachineFetchVariables;
class TMachineFilters;
class TMachineLiveUpdateSettings;
class TMachineSetting;
class TOptionsPage;
class TQueueTable;
class TQvyDBISAMSQLParser;
class TQvyToolMenuButton;
class TQvyToolbar;
class TResultTables;
class TFailedComputers;
class TRzStatusPane;
class TScanOptions;
class TShortcutDefinitions;
class TThreadCancelStatusPane;
class TThreadMenuCancelStatusPane;
class TUpdateClient;
class QPushButton;
class TkbmMemTable;
struct TMainFormMenuLine;
namespace Ui {
class TMainFormClient;
}

/// What the action rules look at.
struct TActionInputs {
    /// Selected tree nodes (S); the first of them is the selected node (N), whose kind (image index) and
    /// whether it has child rows follow.
    int SelectedCount = 0;
    int NodeKind = -1;
    bool NodeHasChildren = false;
    /// The left page control shows "Available &Machines" (M); the machine table is empty (E).
    bool MachinesPageActive = true;
    bool MachineTableEmpty = true;
    bool Scanning = false;
    bool RunActive = false;
    bool WorkersRunning = false;
    /// The table of the active queue or result grid (G): empty, and how many of its rows are selected.
    bool ResultTableEmpty = true;
    int ResultRowsSelected = 0;
    bool FailedListEmpty = true;
};

/// What the action rules decide.
struct TActionStates {
    /// Enabled state of each action, by the action's object name.
    QHash<QString, bool> Actions;
    /// The cancel panes show their button (and are enabled) while workers run / while a scan runs.
    bool ProcessingCancelButton = false;
    bool EnumCancelButton = false;
    /// Tool buttons, the five main menus, "&Execute Action" and "Management": not Busy.
    bool RunControlsEnabled = true;
    bool ReApplyEnabled = false;
};

class TMainFormActionRules {
public:
    static TActionStates Compute(const TActionInputs& in);
    /// The names of every action the rules decide, in the order of the rule table.
    static const QStringList& ActionNames();
};

/// The status texts of the scans.
namespace MainFormTexts {
/// "Processing Machine: <RED>name</RED> state"; the state text of an index outside the table is empty.
QString ProcessingMachine(int state, const QString& name);
QString StateText(int state);
/// "Building %s Network Information", or empty for an empty provider text.
QString BuildingNetwork(const QString& provider);
/// "Machines: %2d".
QString MachineCount(int count);
/// The long part of a hint: the text after "|", or the whole hint.
QString LongHint(const QString& hint);
} // namespace MainFormTexts

struct TIPRangeScanRequest;
class TIntegerList;

/// The machine dialogs the commands open (the window sets them to the program's dialogs; a test may answer
/// them itself). Each answers whether it was confirmed; an unset one makes its command do nothing.
struct TMachineDialogHooks {
    /// "Scan Network via &Domain Name": the provider box starts with the LanMan provider, the domain empty.
    std::function<bool(QString& provider, QString& domain)> AskDomain;
    /// "Scan Network via &IP Range".
    std::function<bool(TIPRangeScanRequest& range)> AskAddressRange;
    /// "Add Machine(s) via &IP Range" (Node: the selected node or none); true when machines were added.
    std::function<bool(QTreeWidgetItem* node)> AddMachinesViaAddressRange;
    /// "&Edit Data" on the machine table's current row; true when it was changed.
    std::function<bool()> EditExtraData;
    std::function<void()> DisplayRedMachines;
    std::function<void(const TIntegerList& ids)> HaveIAdminRights;
    std::function<void()> AddActiveMachinesToQueue;
    /// "Fetched Machines" after a fetch: the machines written since Start.
    std::function<void(const QDateTime& start)> ShowFetchedMachines;
};

/// What a test may answer in place of the run control about the run in progress; an unset one is answered by the
/// run control.
struct TRunHooks {
    std::function<bool()> RunActive;
    std::function<bool()> WorkersRunning;
    /// Waits until the workers of a hard stop have finished their step and their rows are applied (before
    /// Re-Apply and before the program exits).
    std::function<void()> WaitForAbandonedWorkers;
};

class TMainForm : public TQvyBaseForm, public IRunViews {
    Q_OBJECT
public:
    /// The user who may fetch variables (the File menu's "&Fetch Variables").
    static const QString FetchVariablesUserName;
    /// The information box of a refused close.
    static const QString CloseRefusedText;

    /// ProgramFolder: where the program keeps its own files ("Machines.nml", "Help.chm"); empty: the
    /// executable's folder. Images: the action images created before the window (made here when null).
    explicit TMainForm(QWidget* owner = nullptr, const QString& programFolder = QString(),
                       TActionImagesDM* images = nullptr);
    ~TMainForm() override;

    QString ProgramFolder() const { return FProgramFolder; }
    /// The Windows name of the user running the program.
    static QString CurrentUserName();

    // ---- The windows created at start and owned by the main window ----
    TActionImagesDM* ActionImages = nullptr;
    TMachineAboutFrm* MachineAboutFrm = nullptr;
    TMachineSetting* MachineSetting = nullptr;
    TMachineLiveUpdateSettings* MachineLiveUpdateSettings = nullptr;
    TMachineFetchVariables* MachineFetchVariables = nullptr;
    /// The database pack's SQL parser, made with the window at start and freed with it at exit.
    TQvyDBISAMSQLParser* DBISAMSQLParser = nullptr;
    /// "Alternate Credentials" (with its editor), the definition choice, the definitions window (with the three
    /// editors).
    QDialog* MachineAlternateCredentials = nullptr;
    TMachineAvailableShortCuts* MachineAvailableShortCuts = nullptr;
    TFrmAddInformation* FrmAddInformation = nullptr;
    /// Hands the settings window to the main window: the worker limit and the result tabs follow it.
    void AttachSettings(TMachineSetting* settings);

    // ---- Objects of the window ----
    TEnumTreeListFrame* EnumTreeListFrame1 = nullptr;
    TScanOptions* ScanOptions() const { return FScanOptions.get(); }
    TOptionsPage* OptionsPage = nullptr;
    TMachineFilters* FilterPage = nullptr;
    TQueueTable* QueueTable() const { return FQueue.get(); }
    TResultTables* ResultTables() const { return FResults.get(); }
    TFailedComputers* FailedComputers() const { return FFailed.get(); }
    TShortcutDefinitions* ShortcutDefinitions() const { return FDefinitions.get(); }
    TDefinitionChoice* DefinitionChoice() const { return FChoice.get(); }
    /// The runs: started by the menu commands, shown through this window's views.
    TRunControl* RunControl = nullptr;
    /// Shows the choice of the definition before a create or remove run; true when its execute button was
    /// used. The choice dialog answers it.
    std::function<bool(const TChoicePrompt& prompt)> ChooseDefinition;
    /// Opens the definitions window on the page of a definition kind (the "&Database" menu).
    std::function<void(int kind)> OpenDefinitionsWindow;
    TUpdateClient* Updater() const { return FUpdater; }
    THelpRouter* HelpRouter() const { return FHelp; }
    int WorkerLimit() const { return FWorkerLimit; }

    // ---- Controls (names of the window) ----
    QTabWidget* EnumPageControl = nullptr;
    QTabWidget* PageControl = nullptr;
    QTabWidget* dxPageControlResult = nullptr;
    TThreadMenuCancelStatusPane* EnumCancelStatusPane = nullptr;
    TRzStatusPane* EnumFilesPane = nullptr;
    TRzStatusPane* EnumStatusPane = nullptr;
    TThreadMenuCancelStatusPane* ProcessingCancelStatusPane = nullptr;
    TRzStatusPane* QueuedStatusPanel = nullptr;
    TRzStatusPane* ActionStatusPanel = nullptr;
    TThreadCancelStatusPane* CancelStatusPane = nullptr;
    QProgressBar* RzProgressBar = nullptr;
    TCustomDrawStatusPane* CustomDrawStatusPane = nullptr;
    QPushButton* btProcessMerging = nullptr;
    QPushButton* btnManagementFailedPC = nullptr;
    QPushButton* btnReApply = nullptr;
    QMenu* PopupMenuExecuteAction = nullptr;
    /// The regions of the right side: the queue, the failed computers under it, the results, and the
    /// Processing menu of the queue and result grids.
    TQueueRegion* QueueRegion = nullptr;
    TFailedRegion* FailedRegion = nullptr;
    TResultsRegion* ResultsRegion = nullptr;
    TProcessingMenu* ProcessingMenu = nullptr;
    /// The grid the Processing menu works on: the queue's on the queue page, else that of the active results
    /// sub-page.
    TProcessingTarget ActiveResultGrid() const;
    QMenu* EnumPopupMenu = nullptr;
    QMenu* ProcessingPopupMenu = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuSettings = nullptr;
    QMenu* mnuDatabase = nullptr;
    QMenu* mnuLiveUpdate = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* FetchVariablesMenuItem = nullptr;
    TQvyToolMenuButton* btnEnumerateLAN = nullptr;
    TQvyToolMenuButton* btnFetchNew = nullptr;
    TQvyToolMenuButton* btnUpdateSelected = nullptr;
    QList<QWidget*> Toolbar2Buttons;

    /// The action of that object name (null when there is none).
    QAction* Action(const QString& name) const { return FActions.value(name); }

    // ---- Run state and the other regions ----
    TRunHooks Run;
    TMachineDialogHooks MachineDialogs;
    bool RunActive() const;
    bool WorkersRunning() const;
    void WaitForAbandonedWorkers();
    bool Scanning() const;
    /// A scan or a run, or the wait for the machines of a hard stop.
    bool Busy() const { return Scanning() || RunActive() || FWaitingForStoppedMachines; }

    // ---- Status line ----
    void ResetProgress(bool showPercent) override;
    void SetProgress(int percent) override;
    void SetStatusText(const QString& text) override;
    void SetComputerOfMultiTasking(const QString& text) override;
    QString StatusText() const;
    void ShowMachineCount();
    void ShowQueueCount();
    void ShowResultCount();

    // ---- Action state ----
    TActionInputs GatherActionInputs() const;
    /// Applies the rules to the controls; a control changes only when its state differs.
    void UpdateActions() override;

    // ---- What a run shows ----
    void SetRunControlsEnabled(bool enabled) override;
    /// The whole window is disabled while the run control waits for the machines of a hard stop: it paints and
    /// shows their rows, but no click, key or shortcut reaches a command, and a close is refused; afterwards every
    /// control is as it was and the rules apply again.
    void SetWaitingForStoppedMachines(bool waiting) override;
    void SetFailedPanelEnabled(bool enabled) override;
    void ClearResults() override;
    void ClearFailed() override;
    void ShowFetchVariables() override;
    void PrepareResultPages(bool liveResults, const TRunActionTexts& texts) override;
    void ActivateResultsPage(bool liveResultsPage) override;
    void ClearMultiTasking() override;
    void ShowDetailedResults() override;
    /// How often UpdateActions changed a control (to see that idle passes leave unchanged controls alone).
    int ControlChanges() const { return FControlChanges; }

    // ---- Start and end ----
    /// Steps of the start-up after the window is shown, each on its own: a failing step shows its error and
    /// the next steps still run.
    void AfterShow() override;
    /// Whether the start-up after the first showing has run.
    bool StartupDone() const { return FStartupDone; }
    /// Whether the machine list of the start failed to load (then the exit does not save over it).
    bool MachineListLoadFailed() const { return !FMachineListLoadError.isEmpty(); }
    /// The file the machine list comes from at start.
    QString MachineListFile() const { return FMachineListFile; }
    /// Test seam: called before each rename of the recovery of a missing machine list; an error number other than 0
    /// makes the rename fail with it.
    std::function<int(const QString& from, const QString& to)> RecoveryRenamePoint;
    /// True when the window may close now; otherwise the information box is shown.
    bool FormCloseQuery();
    /// The save of the machine list and the window's placement.
    void FormClose();

    // ---- Commands ----
    void EnumThreadStarted();
    void EnumThreadTerminated();
    void WMBuildingNetwork(const QString& provider);
    void WMProcessingMachine(int state, const QString& name);
    void WMWorkerProgress(int percent);
    /// The option mask handed to every scan.
    int EnumOptionFlags() const;
    void mniOpenFileClick(bool merge);
    void mniSaveClick();
    void mniSaveAsClick();
    void mniExitClick();
    void EnumPopupMenuPopup();
    /// The left page control changed its page: leaving the filter page rebuilds the tree when the filters changed
    /// and names the machine tab after the filter state.
    void EnumPageControlChanging();
    /// The machine tab is blue while the machine table is filtered.
    void EnumPageControlDrawTabEx();
    /// The drop-down of "&Execute Action" opens: what it offers follows the queue and the definitions.
    void PopupMenuExecuteActionPopup();
    /// The run's or scan's cancel panes.
    void TerminateProcessingThread(bool hard);
    void EnumCancelStatusPaneTerminate(bool hard);

protected:
    void closeEvent(QCloseEvent* event) override;
    /// Refuses the system's close of the window while the close runs.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* e) override;

private:
    friend TMainForm* CreateProgramWindows(const QString& programFolder);
    void FormCreate();
    void AfterConstruction();
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    /// Adds the lines of a menu table to the menu.
    void FillMenu(QMenu* menu, std::span<const TMainFormMenuLine> lines);
    void CreateMachineFrame();
    void CreateRegions();
    void CreateRunControl();
    void PrintActiveGrid(bool preview);
    void ConnectFrame();
    void ConnectMachineDialogs();
    void StyleWindow();
    QAction* NewAction(const char* name, const QString& caption, const QString& hint = QString(), int imageIndex = -1);
    void Connect(const char* name, std::function<void()> handler);
    void OnIdle();
    /// Runs a command; an error shows in the standard error box, and Always runs in any case.
    void RunGuarded(const std::function<void()>& command, const std::function<void()>& always = {});
    /// Runs a step of the start-up; a failure shows its error, which goes to Error too.
    bool RunStartupStep(const std::function<void()>& step, QString* error = nullptr);
    /// What the recovery finds a leftover list to be: whole, read to its end and not whole, or not readable.
    enum class TLeftoverState { Whole, Damaged, Unread };
    TLeftoverState ProbeLeftover(const QString& path, QString& reason);
    /// The system's rename (through the test seam); false with the system's reason.
    bool RenameLeftover(const QString& from, const QString& to, QString& reason);
    QWidget* SelectedNodeWidget() const;
    void MachineNamesToText(bool includeDisconnected);
    void PrintMachineTree(bool preview);
    /// The program's folder + "Machines.nml": where the list is kept between starts unless the settings name one.
    QString MachineListAtExitFile() const;
    void SaveMachineListAtExit();
    /// With no machine list at start: puts in its place the newest whole list that a save cut short left beside it,
    /// keeps the other whole ones under names of their own (or read-only where they are), removes those that read to
    /// their end and are not whole, leaves those that cannot be read, and tells the user.
    void RecoverMachineList();
    /// The start's step of the machine list: its file named in the frame, recovered when missing, then loaded.
    void LoadMachineListAtStart();
    /// The close's save of the machine list beside the program; a failure is told, the close goes on.
    void SaveMachineListAtClose();
    void SetControlEnabled(QWidget* widget, bool enabled);
    void SetControlEnabled(QAction* action, bool enabled);
    void SetPaneButton(TThreadMenuCancelStatusPane* pane, bool shown);

    std::unique_ptr<Ui::TMainFormClient> ui;
    QString FProgramFolder;
    QString FMachineListFile;
    /// Why the machine list of the start could not be read; empty when it was read or there was none.
    QString FMachineListLoadError;
    /// Why the placement file could not be read at start; told when the window shows.
    QString FPlacementLoadError;
    bool FStartupDone = false;
    bool FUpdatingActions = false;
    bool FClosed = false;
    /// While the close saves and waits: a further close is refused.
    bool FInClose = false;
    bool FWaitingForStoppedMachines = false;
    int FControlChanges = 0;
    int FWorkerLimit = 1;
    QTreeWidgetItem* SelectedNode = nullptr;
    QHash<QString, QAction*> FActions;
    std::unique_ptr<TScanOptions> FScanOptions;
    std::unique_ptr<TQueueTable> FQueue;
    std::unique_ptr<TResultTables> FResults;
    std::unique_ptr<TFailedComputers> FFailed;
    std::unique_ptr<TShortcutDefinitions> FDefinitions;
    std::unique_ptr<TDefinitionChoice> FChoice;
    TMainFormCredentialsPtr FCredentials;
    TUpdateClient* FUpdater = nullptr;
    THelpRouter* FHelp = nullptr;
    QMetaObject::Connection FIdleConnection;
};

/// Creates the program's windows in their order (the action images, the main window, then the windows the
/// main window owns) and returns the main window. ProgramFolder as for TMainForm.
TMainForm* CreateProgramWindows(const QString& programFolder = QString());
