#include "deploy/runcontrol.h"

#include "core/lists.h"
#include "deploy/altcredentials.h"
#include "deploy/failedcomputers.h"
#include "deploy/fetchvariables.h"
#include "deploy/queuetable.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "deploy/runsnapshot.h"
#include "deploy/shortcutdefinitions.h"
#include "deploy/shortcutthread.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/computername.h"
#include "platform/win/uithreadqueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <algorithm>
#include <deque>
#include <mutex>
#include <set>

TRunActionTexts RunActionTexts(const QString& action) {
    TRunActionTexts t;
    t.Action = action;
    const QString shortcutLiveTop = QStringLiteral("Live Results of Shortcut actions");
    const QString shortcutLiveBottom = QStringLiteral("Shows live results of all Shortcut actions, please be patient!");
    const QString shortcutMultiTop = QStringLiteral("Multi Tasking Results of all Shortcut actions");
    const QString shortcutMultiBottom =
        QStringLiteral("Shows live results of all Shortcut actions in multi tasking, please be patient!");
    if (action == RunActionCreateShortcut) {
        t.StatusText = QStringLiteral("Creating Shortcut Action, please be patient!");
        t.LiveTop = shortcutLiveTop;
        t.LiveBottom = shortcutLiveBottom;
        t.MultiTaskingTop = shortcutMultiTop;
        t.MultiTaskingBottom = shortcutMultiBottom;
        t.FirstCaption = QStringLiteral("Creating ShortCut");
        t.LaterCaption = QStringLiteral("Creating Shortcut");
    } else if (action == RunActionRemoveShortcut) {
        t.StatusText = QStringLiteral("Removing Shortcuts Action, please be patient!");
        t.LiveTop = shortcutLiveTop;
        t.LiveBottom = shortcutLiveBottom;
        t.MultiTaskingTop = shortcutMultiTop;
        t.MultiTaskingBottom = shortcutMultiBottom;
        t.FirstCaption = QStringLiteral("Removing ShortCut");
        t.LaterCaption = QStringLiteral("Removing ShortCut");
    } else if (action == RunActionFetchVariables) {
        t.StatusText = QStringLiteral("Fetch Variables, please be patient!");
        t.LiveTop = QStringLiteral("Live Results of Fetching Variables");
        t.LiveBottom = QStringLiteral("Shows live results of all Fetching Variables, please be patient!");
        t.MultiTaskingTop = QStringLiteral("Multi Tasking Results of all Fetching Variables");
        t.MultiTaskingBottom =
            QStringLiteral("Shows live results of all Fetching Variables in multi tasking, please be patient!");
        t.FirstCaption = QStringLiteral("Fetching Variables");
        t.LaterCaption = QStringLiteral("Fetching Variables");
    }
    return t;
}

namespace runcontrol_detail {

/// The workers' side of the reports: each report joins the queue to the user-interface thread in the order
/// produced. Once the run control is gone, reports go nowhere.
class TReportQueue : public IWorkerReports {
public:
    explicit TReportQueue(TRunControl* target) : FQueue(target, [target] { target->DrainReports(); }) {}

    void Detach() { FQueue.Detach(); }

    /// Waits until a report is queued (at once when one is).
    void WaitForReport() { FQueue.WaitForItem(); }

    /// The next report to apply; false when none is left (a later report posts a new drain). Superseded tells
    /// of a status text that a later one of the same run, already queued, replaces before anyone could see it.
    bool Next(TWorkerReport& report, bool& superseded) {
        superseded = false;
        return FQueue.Take(report, [&](const TWorkerReport& taken) {
            if (taken.Kind == TWorkerReport::Finished)
                FStopped.erase({taken.Tag.RunId, taken.Tag.WorkerNumber}); // nothing follows it
            if (taken.Kind == TWorkerReport::StatusText) {
                auto texts = FStatusTexts.find(taken.Tag.RunId);
                superseded = --texts->second > 0;
                if (texts->second == 0)
                    FStatusTexts.erase(texts);
            }
        });
    }

    /// A hard stop of the worker: what it reported so far stays queued; from now on its status texts and fetched
    /// variables are dropped (its run has ended), while its rows, lines and completion still come.
    void Stop(const TWorkerTag& tag) {
        FQueue.WithQueued([&](const std::deque<TWorkerReport>&) { FStopped.insert({tag.RunId, tag.WorkerNumber}); });
    }

    void SetHook(std::function<void(const TWorkerTag&)> hook) {
        std::lock_guard lock(FHookLock);
        FHook = hook ? std::make_shared<const std::function<void(const TWorkerTag&)>>(std::move(hook)) : nullptr;
    }

    void Report(TWorkerReport report) override {
        std::shared_ptr<const std::function<void(const TWorkerTag&)>> hook;
        {
            std::lock_guard lock(FHookLock);
            hook = FHook;
        }
        if (hook)
            (*hook)(report.Tag);
        FQueue.Push(std::move(report), [this](const TWorkerReport& r) {
            if ((r.Kind == TWorkerReport::StatusText || r.Kind == TWorkerReport::Variable) &&
                FStopped.count({r.Tag.RunId, r.Tag.WorkerNumber}))
                return false;
            if (r.Kind == TWorkerReport::StatusText)
                ++FStatusTexts[r.Tag.RunId];
            return true;
        });
    }

private:
    TUiThreadQueue<TWorkerReport> FQueue;
    // Kept under the queue's lock (its Admit and Taken callbacks, WithQueued).
    /// Status texts queued, by run.
    std::map<std::uint64_t, int> FStatusTexts;
    /// Hard-stopped workers (run, number) whose completion has not been taken yet.
    std::set<std::pair<std::uint64_t, int>> FStopped;

    std::mutex FHookLock;
    std::shared_ptr<const std::function<void(const TWorkerTag&)>> FHook;
};

} // namespace runcontrol_detail

using runcontrol_detail::TReportQueue;

TRunControl::TRunControl(QObject* parent) : QObject(parent), FReports(std::make_shared<TReportQueue>(this)) {}

TRunControl::~TRunControl() {
    FReports->Detach();
    // The workers' destructors ask them to terminate and wait for them.
    FWorkerList.clear();
    FAbandoned.clear();
}

std::shared_ptr<IWorkerReports> TRunControl::Reports() const {
    return FReports;
}

void TRunControl::SetDefinitions(TShortcutDefinitions* definitions, TDefinitionChoice* choice) {
    FDefinitions = definitions;
    FChoice = choice;
}

void TRunControl::AttachSettings(TMachineSetting* settings) {
    SettingsSource = [settings] { return settings->RunSettings(); };
    SetWorkerLimit(settings->WorkerLimit());
    connect(settings, &TMachineSetting::WorkerLimitChanged, this, &TRunControl::SetWorkerLimit);
}

void TRunControl::SetWorkerLimit(int limit) {
    FWorkerLimit = TMachineSettingStore::ClampThreads(limit);
}

std::vector<TAltCredentialRow> TRunControl::CredentialRows(const std::vector<TAltCredentialRecord>& rows) {
    std::vector<TAltCredentialRow> copy;
    copy.reserve(rows.size());
    for (const TAltCredentialRecord& row : rows)
        copy.push_back(TAltCredentialRow::FromPlain(row.Domain, row.UserName, row.Password));
    return copy;
}

QString TRunControl::SelectedShortcutName() const {
    return FChoice ? FChoice->SelectedShortcutName : FShortcutName;
}

QString TRunControl::SelectedSpecialFolder() const {
    return FChoice ? FChoice->SelectedSpecialFolder : FSpecialFolder;
}

QString TRunControl::EmptyQueueText() {
    return QStringLiteral("Machine queue is empty!\r\rBefore you can execute registry merging\ryou need to scan "
                          "your network for available\rmachines, then drag/drop machines from the\rmachine list to "
                          "left over to machine queue.\r\rOperation aborted.");
}

QString TRunControl::SuggestMultiTaskingText() {
    return QStringLiteral("Currently the program is set to one thread.\rTo speed up processing on multiple "
                          "computers\rwe recommend to enable multi tasking in settings.\r\rDo you want to enable "
                          "this feature now?");
}

// ---- Commands ----

bool TRunControl::QueueEmptyWarning() {
    if (FQueue && FQueue->Count() > 0)
        return false;
    Dialogs().MessageBox(DialogParent, QMessageBox::Warning, QCoreApplication::applicationName(), EmptyQueueText(),
                         QMessageBox::Ok, QMessageBox::Ok);
    return true;
}

void TRunControl::ShortcutCommand(const QString& bottomMessage, const QString& executeCaption, bool create) {
    if (Busy() || QueueEmptyWarning())
        return;
    SuggestMultiTasking();
    if (FChoice) {
        FChoice->SetAction(skNormal);
        FChoice->Reset();
    }
    const TChoicePrompt prompt{QStringLiteral("Available ShortCuts in Database"), bottomMessage, executeCaption};
    const bool chosen = ChooseDefinition && ChooseDefinition(prompt);
    if (!chosen || (FChoice && !FChoice->ShortcutChosen))
        return;
    if (create)
        StartCreateShortcutRun();
    else
        StartRemoveShortcutRun();
}

void TRunControl::mmnCreateShortCutClick() {
    ShortcutCommand(QStringLiteral("Select the shortcut you want to be created."), QStringLiteral("&Create"), true);
}

void TRunControl::mmnRemoveShortCutClick() {
    ShortcutCommand(QStringLiteral("Select the shortcut you want to be removed."), QStringLiteral("&Remove"), false);
}

void TRunControl::FetchVariablesMenuItemClick() {
    if (Busy() || QueueEmptyWarning())
        return;
    SuggestMultiTasking();
    StartFetchVariablesRun();
}

void TRunControl::SuggestMultiTasking() {
    if (!FQueue || FQueue->Count() < 2 || FWorkerLimit != 1)
        return;
    if (Dialogs().MessageBox(DialogParent, QMessageBox::Information, QCoreApplication::applicationName(),
                             SuggestMultiTaskingText(), QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::Yes) == QMessageBox::Yes)
        emit SettingsPageRequested(1);
}

// ---- A run ----

void TRunControl::StartCreateShortcutRun() {
    StartRun(RunActionCreateShortcut);
}

void TRunControl::StartRemoveShortcutRun() {
    StartRun(RunActionRemoveShortcut);
}

void TRunControl::StartFetchVariablesRun() {
    StartRun(RunActionFetchVariables);
}

TRunSnapshot TRunControl::MakeSnapshot(const QString& action) const {
    const TRunSettings settings = SettingsSource ? SettingsSource() : TRunSettings{};
    TRunSnapshot run;
    run.ThreadCount = FWorkerLimit;
    run.LiveResults = settings.LiveResults;
    run.AlwaysPing = settings.AlwaysPing;
    run.UseAltCredentials = settings.UseAltCredentials;
    run.SkipAdminAssureRights = settings.SkipAdminAssureRights;
    run.CheckForRRSRunning = settings.CheckForRRSRunning;
    run.CheckForAdminPrivilege = settings.CheckForAdminPrivilege;
    run.EnableWorkDomainCheck = settings.EnableWorkDomainCheck;
    run.RunAction = action;
    if (FChoice)
        run.ShortcutKind = FChoice->Action();
    if (FDefinitions) {
        auto current = [this](TShortCutKind kind) -> std::optional<TShortcutDefinitionRecord> {
            TkbmMemTable& table = FDefinitions->Table(kind);
            if (table.RecordCount() == 0)
                return std::nullopt;
            return FDefinitions->CopyDefinitionRow(kind, std::max(0, table.CurrentRow()));
        };
        run.Normal = current(skNormal);
        run.FileCopy = current(skFileCopy);
        run.DirectoryCopy = current(skDirectoryCopy);
    }
    if (CredentialSource)
        run.AltCredentials = CredentialSource();
    run.LocalComputerName = FLocalComputerName;
    return run;
}

void TRunControl::StartRun(const QString& action) {
    if (Busy())
        return;
    // The machines of a hard-stopped run finish their step first, and their rows land before this run starts.
    WaitForAbandonedWorkers();
    const TRunActionTexts texts = RunActionTexts(action);
    const TRunSettings settings = SettingsSource ? SettingsSource() : TRunSettings{};
    if (FViews) {
        FViews->SetStatusText(texts.StatusText);
        FViews->ResetProgress(true);
    }
    FRunActive = true;
    ++FRunId;
    FNextWorkerNumber = 0;
    if (FViews) {
        FViews->SetRunControlsEnabled(false);
        FViews->SetFailedPanelEnabled(false);
        FViews->ClearResults();
        FViews->ClearFailed();
    }
    // The run's own copy of the machines: what the queue holds now is what this run processes.
    FRunQueue.clear();
    FNextMachine = 0;
    if (FQueue) {
        TkbmMemTable& table = FQueue->Table();
        const int machineIndex = table.FieldByName(QStringLiteral("MachineName"))->Index();
        const int domainIndex = table.FieldByName(QStringLiteral("DomainName"))->Index();
        const int count = table.RecordCount();
        FRunQueue.reserve(size_t(count));
        for (int row = 0; row < count; ++row)
            FRunQueue.push_back(
                {table.RowValue(row, machineIndex).toString(), table.RowValue(row, domainIndex).toString()});
        if (count > 0)
            table.First();
    }
    FRunAction = action;
    if (FViews) {
        if (action == RunActionFetchVariables)
            FViews->ShowFetchVariables();
        FViews->PrepareResultPages(settings.LiveResults, texts);
    }
    FMachinesQueued = int(FRunQueue.size());
    FMachinesFinished = 0;
    if (FViews) {
        FViews->ActivateResultsPage(FWorkerLimit < 2);
        if (FWorkerLimit >= 2)
            FViews->ClearMultiTasking();
    }
    {
        QString name;
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        FLocalComputerName = GetComputerName(name, size) ? name : QString();
    }
    FShortcutName = SelectedShortcutName();
    FSpecialFolder = SelectedSpecialFolder();
    FSnapshot = std::make_unique<TRunSnapshot>(MakeSnapshot(action));
    FReports->SetHook(WorkerReportHook);
    emit RunStarted();
    DispatchWorkers(texts.FirstCaption);
    // A run with nothing to do (an empty queue started directly) ends at once.
    if (FRunActive && !WorkersRunning() && MachinesLeft() == 0)
        FinishRun();
}

void TRunControl::DispatchWorkers(const QString& caption) {
    if (!FRunActive || !FSnapshot || FWaitLoop)
        return;
    while (FNextMachine < int(FRunQueue.size()) && int(FWorkerList.size()) < FWorkerLimit) {
        const TRunMachine& machine = FRunQueue[size_t(FNextMachine)];
        const TWorkerTag tag{FRunId, ++FNextWorkerNumber};
        auto worker = std::make_unique<TShortCutThread>(machine.MachineName, machine.DomainName, *FSnapshot, FReports,
                                                        tag, FEmptyVariables, caption, FShortcutName, FSpecialFolder);
        TShortCutThread* started = worker.get();
        FWorkerList.emplace(tag.WorkerNumber, std::move(worker));
        if (FViews)
            FViews->UpdateActions();
        ++FNextMachine;
        if (!started->Start()) {
            // No thread could be made: the machine counts as done so that the run goes on.
            TWorkerReport finished;
            finished.Kind = TWorkerReport::Finished;
            finished.Tag = tag;
            finished.Machine = machine.MachineName;
            FReports->Report(std::move(finished));
        }
    }
}

bool TRunControl::Applies(const TWorkerTag& tag) const {
    return tag.RunId == FRunId && FWorkerList.count(tag.WorkerNumber) != 0;
}

bool TRunControl::IsAbandoned(const TWorkerTag& tag) const {
    return FAbandoned.count(std::make_pair(tag.RunId, tag.WorkerNumber)) != 0;
}

QString TRunControl::StoppedMachinesFinishingText() {
    return QStringLiteral("Hard stop: the stopped machines are finishing their current step...");
}

void TRunControl::DrainReports() {
    TWorkerReport r;
    bool superseded = false;
    while (FReports->Next(r, superseded)) {
        if (r.Kind == TWorkerReport::Finished) {
            if (Applies(r.Tag))
                WMWorkerFinished(r.Tag);
            else
                ReapAbandoned(r.Tag);
            continue;
        }
        // A hard-stopped worker's rows and lines still come after its run has ended: what it did to its machine
        // is recorded.
        const bool current = Applies(r.Tag);
        if (!current &&
            (!IsAbandoned(r.Tag) || r.Kind == TWorkerReport::StatusText || r.Kind == TWorkerReport::Variable))
            continue;
        Apply(r, superseded);
    }
}

void TRunControl::Apply(const TWorkerReport& r, bool superseded) {
    switch (r.Kind) {
    case TWorkerReport::StatusRow:
        if (FResultViews.Results)
            FResultViews.Results->AddStatusRow(r.Machine, r.Status, r.Description);
        break;
    case TWorkerReport::FailedComputer:
        if (FResultViews.Failed)
            FResultViews.Failed->AddFailedComputer(r.Provider, r.Domain, r.Machine, r.Reason, r.Action);
        break;
    case TWorkerReport::Live:
        if (FResultViews.Lists)
            FResultViews.Lists->AddLiveResult(r.Domain, r.Machine, r.Text, r.ImageIndex);
        break;
    case TWorkerReport::MultiTasking:
        if (FResultViews.Lists)
            FResultViews.Lists->AddMultiTaskingResult(r.Domain, r.Machine, r.Text, r.ImageIndex);
        break;
    case TWorkerReport::StatusText:
        // The pane shows one text: of several queued only the last is shown.
        if (FViews && !superseded)
            FViews->SetStatusText(r.Text);
        break;
    case TWorkerReport::Variable:
        if (FResultViews.Variables)
            FResultViews.Variables->AddVariable(r.Domain, r.Machine, r.VariableName, r.Data);
        break;
    case TWorkerReport::Finished:
        break;
    }
}

void TRunControl::WMWorkerFinished(const TWorkerTag& tag) {
    if (!Applies(tag))
        return;
    auto found = FWorkerList.find(tag.WorkerNumber);
    std::unique_ptr<TShortCutThread> worker = std::move(found->second);
    FWorkerList.erase(found);
    worker->WaitFor();
    const QString machine = worker->MachineName;
    worker.reset();

    const QString caption = RunActionCaption();
    if (caption.size())
        DispatchWorkers(caption);
    ++FMachinesFinished;
    if (FViews) {
        FViews->SetComputerOfMultiTasking(QStringLiteral("Successfull Processing: ") + machine + QStringLiteral(" - ") +
                                          QString::number(FMachinesFinished) + QStringLiteral(" of ") +
                                          QString::number(FMachinesQueued));
        FViews->SetProgress(std::min<int>(100, Percent(FMachinesQueued, FMachinesFinished)));
    }
    if (WorkersRunning())
        return;
    FinishRun();
}

void TRunControl::FinishRun() {
    if (FQueue && FQueue->Count() > 0)
        FQueue->Table().First();
    if (FViews)
        FViews->SetStatusText(QString());
    FRunActive = false;
    FNextMachine = int(FRunQueue.size());
    if (FViews) {
        FViews->ResetProgress(true);
        FViews->UpdateActions();
        FViews->SetFailedPanelEnabled(true);
        FViews->ShowDetailedResults();
    }
    FMachinesFinished = 0;
    FMachinesQueued = 0;
    if (FViews) {
        FViews->ResetProgress(false);
        FViews->SetComputerOfMultiTasking(QString());
    }
    emit RunFinished();
}

// ---- Stopping ----

void TRunControl::TerminateProcessingThread(bool hard) {
    FNextMachine = int(FRunQueue.size());
    if (!hard) {
        for (auto& [number, worker] : FWorkerList)
            worker->Terminate();
        if (FRunActive && !WorkersRunning())
            FinishRun();
        return;
    }
    // Each worker is stopped: what it reported up to now is applied below. The step under way finishes (a
    // folder copy or removal at its next file or folder), its rows and lines are applied when they come, and then the
    // worker ends its machine with a row that says it was stopped. Its end steps run; its completion only
    // frees it.
    for (auto& [number, worker] : FWorkerList) {
        FReports->Stop(worker->Tag);
        worker->HardStop();
        worker->Terminate();
    }
    DrainReports();
    // From the last to the first, the workers still running are abandoned.
    while (!FWorkerList.empty()) {
        auto last = std::prev(FWorkerList.end());
        FAbandoned.emplace(std::make_pair(FRunId, last->first), std::move(last->second));
        FWorkerList.erase(last);
    }
    if (FViews)
        FViews->UpdateActions();
    if (FRunActive)
        FinishRun();
    if (FViews && !FAbandoned.empty())
        FViews->SetStatusText(StoppedMachinesFinishingText());
}

void TRunControl::ReapAbandoned(const TWorkerTag& tag) {
    auto found = FAbandoned.find(std::make_pair(tag.RunId, tag.WorkerNumber));
    if (found == FAbandoned.end())
        return;
    // Its completion was its last report: the thread is at its end.
    found->second->WaitFor();
    FAbandoned.erase(found);
    if (!FAbandoned.empty())
        return;
    if (!FRunActive && FViews)
        FViews->SetStatusText(QString());
    if (FWaitLoop)
        FWaitLoop->quit();
}

void TRunControl::WaitForAbandonedWorkers() {
    // A second wait, from within this one, has nothing to add: this one ends when the last worker has.
    if (FAbandoned.empty() || FWaitLoop)
        return;
    const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (FViews) {
        FViews->SetStatusText(StoppedMachinesFinishingText());
        FViews->SetWaitingForStoppedMachines(true);
    }
    // Each stopped worker finishes its step and ends; its rows are applied as they come, its completion last. They
    // come through the event loop as at any other time, so the window goes on painting and shows them, while the
    // views take no command and no run starts until the last worker's end quits the loop.
    QEventLoop loop;
    FWaitLoop = &loop;
    while (!FAbandoned.empty()) {
        loop.exec();
        if (FAbandoned.empty())
            break;
        // The application quits, and every event loop with it (one started now ends at once): the reports are
        // taken here until the last worker has ended.
        FReports->WaitForReport();
        DrainReports();
    }
    FWaitLoop = nullptr;
    if (FViews)
        FViews->SetWaitingForStoppedMachines(false);
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
}
