#pragma once
// Run control: a run applies one action (create a shortcut, remove it, fetch the folder variables) to every
// machine of the queue, with one deployment worker per machine and at most WorkerLimit at a time. This class
// starts runs from the menu commands, dispatches the workers, applies their reports and completions on the
// user-interface thread, ends the run and stops it, normally or hard. The main window owns it; the run
// writes its workers' rows and lines into the main window's result tables and lists (TRunResultViews) and
// shows its state through IRunViews.
//
// A run works through its own copy of the queue's machines, taken when it starts: editing the queue during a
// run changes nothing of it, and its progress cannot pass 100 %. Each worker of a run has a number unique in
// that run; its reports carry the run and that number, and only the reports of a worker in WorkerList are
// applied. A hard stop ends the run at once and stops the running workers: whatever they reported before it
// is applied at once; each finishes the step under way (a folder copy or removal at its next file or folder) and then
// ends its machine with a row that says it was stopped. They are taken out of WorkerList, but their rows and
// lines are still applied when they come (their status texts and fetched variables are not, and their
// completion only frees them), so that no machine is left changed without a row. Until they have ended, the
// status line says so, and a new run, Re-Apply and the program's exit wait for them
// (WaitForAbandonedWorkers): their reports keep coming through the event loop, so the window goes on painting and
// shows their rows as they land, while it takes no command and no run starts until the last of them has ended.
#include "deploy/deploymentvariables.h"
#include "deploy/machinesetting.h"
#include "deploy/runsnapshot.h"
#include "deploy/runviews.h"
#include "deploy/workerreports.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QWidget;
class TDefinitionChoice;
class TFailedComputers;
class TMachineFetchVariables;
class TQueueTable;
class TResultTables;
class TResultsRegion;
class TShortCutThread;
class TShortcutDefinitions;
struct TAltCredentialRecord;
struct TRunSnapshot;

namespace runcontrol_detail {
class TReportQueue;
}

/// What the choice dialog shows before a create or remove run.
struct TChoicePrompt {
    QString TopMessage;     // lblTopMsg
    QString BottomMessage;  // lblBottomMsg
    QString ExecuteCaption; // btnExecute
};

/// Where a run writes what its workers report: the result table (tbStatusQueue), the live and multi-tasking
/// lists of the results page, the failed-computer list and the fetch-variables window. The main window owns
/// them; a null one is not written.
struct TRunResultViews {
    TResultTables* Results = nullptr;
    TResultsRegion* Lists = nullptr;
    TFailedComputers* Failed = nullptr;
    TMachineFetchVariables* Variables = nullptr;
};

class TRunControl : public QObject {
    Q_OBJECT
public:
    explicit TRunControl(QObject* parent = nullptr);
    /// Workers still running are asked to terminate and waited for; nothing they report is applied.
    ~TRunControl() override;

    // ---- What the owner connects ----
    void SetViews(IRunViews* views) { FViews = views; }
    void SetResultViews(const TRunResultViews& results) { FResultViews = results; }
    /// The fetch-variables window, made after the run control.
    void SetVariablesWindow(TMachineFetchVariables* window) { FResultViews.Variables = window; }
    void SetQueue(TQueueTable* queue) { FQueue = queue; }
    /// The definitions and the choice whose selection a run takes (both may be null: no definition).
    void SetDefinitions(TShortcutDefinitions* definitions, TDefinitionChoice* choice);
    /// The rows of the alternate credentials a run copies when it starts (e.g. the credential table's
    /// CopyCredentialRows through CredentialRows); none when unset.
    std::function<std::vector<TAltCredentialRow>()> CredentialSource;
    /// The run's rows of credential records whose passwords are plain text (as CopyCredentialRows gives them).
    static std::vector<TAltCredentialRow> CredentialRows(const std::vector<TAltCredentialRecord>& rows);
    /// Reads the run's settings from the settings window's controls and follows its confirmed thread count.
    void AttachSettings(TMachineSetting* settings);
    /// The settings in force (the settings window's controls); default values when unset.
    std::function<TRunSettings()> SettingsSource;
    /// Shows the choice dialog modally with the prompt and returns whether its execute button was used
    /// (ShortcutChosen). Unset: nothing is chosen.
    std::function<bool(const TChoicePrompt&)> ChooseDefinition;
    /// Runs on a worker's thread before each of its reports is queued; taken when a run starts. Lets a test
    /// hold workers in the middle of their machine.
    std::function<void(const TWorkerTag&)> WorkerReportHook;
    /// The parent of the message boxes.
    QWidget* DialogParent = nullptr;

    // ---- The run state ----
    const QString& RunAction() const { return FRunAction; }
    bool RunActive() const { return FRunActive; }
    /// The workers started and whose completion has not been applied, by their number in the run.
    const std::map<int, std::unique_ptr<TShortCutThread>>& WorkerList() const { return FWorkerList; }
    int WorkerLimit() const { return FWorkerLimit; }
    int MachinesQueued() const { return FMachinesQueued; }
    int MachinesFinished() const { return FMachinesFinished; }
    const QString& LocalComputerName() const { return FLocalComputerName; }
    QString SelectedShortcutName() const;
    QString SelectedSpecialFolder() const;
    /// The run's number, counted from 1; 0 before the first run.
    std::uint64_t RunId() const { return FRunId; }
    /// Machines of the run's copy of the queue not dispatched yet.
    int MachinesLeft() const { return int(FRunQueue.size()) - FNextMachine; }
    /// The caption of the later dispatches of RunAction.
    QString RunActionCaption() const { return RunActionTexts(FRunAction).LaterCaption; }
    bool WorkersRunning() const { return !FWorkerList.empty(); }
    /// Hard-stopped workers that have not ended yet.
    int AbandonedWorkers() const { return int(FAbandoned.size()); }

    static QString EmptyQueueText();
    /// The status text while hard-stopped workers finish their step.
    static QString StoppedMachinesFinishingText();
    static QString SuggestMultiTaskingText();

    // ---- Commands ----
    /// "&Create ShortCut on Selected Machines".
    void mmnCreateShortCutClick();
    /// "&Remove ShortCut from Selected Machines".
    void mmnRemoveShortCutClick();
    /// "&Fetch Variables".
    void FetchVariablesMenuItemClick();
    /// With two or more queued machines and one thread, offers to open the settings on their second page.
    void SuggestMultiTasking();

    void StartCreateShortcutRun();
    void StartRemoveShortcutRun();
    void StartFetchVariablesRun();
    /// Starts workers for the next machines of the run while the limit allows.
    void DispatchWorkers(const QString& caption);
    /// A worker's completion, applied after all its reports; ignored for a worker not in WorkerList.
    void WMWorkerFinished(const TWorkerTag& tag);
    void FinishRun();
    /// Normal stop: no further machine starts and the running workers finish theirs. Hard stop: the run ends
    /// at once; the running workers are abandoned, finish their step and report it, and end their machine.
    void TerminateProcessingThread(bool hard);
    /// Before a new run, Re-Apply and the program's exit: waits, with a wait cursor, until every abandoned
    /// worker has ended. Events are handled meanwhile (a local event loop): the workers' rows are applied and shown
    /// as they come, while the views take no command (SetWaitingForStoppedMachines) and no run starts. Bounded by
    /// one step of each worker. A call during the wait returns at once.
    void WaitForAbandonedWorkers();

    /// What the workers of this control report to (each report is posted to the user-interface thread).
    std::shared_ptr<IWorkerReports> Reports() const;

public slots:
    /// The thread count of the settings as last confirmed, clamped to 1..30.
    void SetWorkerLimit(int limit);

signals:
    /// The owner opens the settings window modally on this page.
    void SettingsPageRequested(int page);
    void RunStarted();
    void RunFinished();

private:
    friend class runcontrol_detail::TReportQueue;
    /// A run is active, or the wait for stopped machines is under way: no command starts a run.
    bool Busy() const { return FRunActive || FWaitLoop; }
    bool QueueEmptyWarning();
    void ShortcutCommand(const QString& bottomMessage, const QString& executeCaption, bool create);
    void StartRun(const QString& action);
    TRunSnapshot MakeSnapshot(const QString& action) const;
    /// Applies the posted reports in the order produced.
    void DrainReports();
    /// Writes a report's row or line where it is shown.
    void Apply(const TWorkerReport& report, bool superseded);
    /// Frees abandoned workers that have ended.
    void ReapAbandoned(const TWorkerTag& tag);
    bool Applies(const TWorkerTag& tag) const;
    bool IsAbandoned(const TWorkerTag& tag) const;

    IRunViews* FViews = nullptr;
    TRunResultViews FResultViews;
    TQueueTable* FQueue = nullptr;
    TShortcutDefinitions* FDefinitions = nullptr;
    TDefinitionChoice* FChoice = nullptr;

    QString FRunAction;
    bool FRunActive = false;
    std::map<int, std::unique_ptr<TShortCutThread>> FWorkerList;
    int FWorkerLimit = 1;
    int FMachinesQueued = 0;
    int FMachinesFinished = 0;
    QString FLocalComputerName;
    std::uint64_t FRunId = 0;
    int FNextWorkerNumber = 0;

    struct TRunMachine {
        QString MachineName;
        QString DomainName;
    };
    std::vector<TRunMachine> FRunQueue;
    int FNextMachine = 0;
    std::unique_ptr<TRunSnapshot> FSnapshot;
    QString FShortcutName;
    QString FSpecialFolder;
    const DeploymentVariableBlock FEmptyVariables;

    /// Hard-stopped workers by run and number.
    std::map<std::pair<std::uint64_t, int>, std::unique_ptr<TShortCutThread>> FAbandoned;
    /// The event loop of WaitForAbandonedWorkers while it runs; the last abandoned worker's end quits it.
    QEventLoop* FWaitLoop = nullptr;
    std::shared_ptr<runcontrol_detail::TReportQueue> FReports;
};
