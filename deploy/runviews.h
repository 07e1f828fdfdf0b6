#pragma once
// What a run shows of the main window: the status line, the enabled controls and which page shows, as the run
// control changes them when a run starts, while its workers report and when it ends. The main window
// implements them; every call comes on the user-interface thread. The rows and lines the workers report the
// run control writes itself (TRunResultViews).
#include <QString>

/// The texts of one run action: the status text at its start, the labels of the live and multi-tasking result
/// pages, and the caption its workers get on the first dispatch and on every later one.
struct TRunActionTexts {
    QString Action;
    QString StatusText;
    QString LiveTop;
    QString LiveBottom;
    QString MultiTaskingTop;
    QString MultiTaskingBottom;
    QString FirstCaption;
    QString LaterCaption;
};

/// The texts of "CREATESHORTCUT", "REMOVESHORTCUT" or "FETCHVARIABLES"; all empty for any other text.
TRunActionTexts RunActionTexts(const QString& action);

class IRunViews {
public:
    virtual ~IRunViews() = default;

    // ---- The status line ----
    /// The status text pane; "<RED>" and "</RED>" mark red text; empty clears it.
    virtual void SetStatusText(const QString& text) = 0;
    /// Progress 0 with the percentage text on or off.
    virtual void ResetProgress(bool showPercent) = 0;
    /// Progress in percent, 0 to 100.
    virtual void SetProgress(int percent) = 0;
    /// lblComputerOfMultiTasking.
    virtual void SetComputerOfMultiTasking(const QString& text) = 0;

    // ---- Controls ----
    /// The controls that start scans and runs and the main menus that may not be used during a run.
    virtual void SetRunControlsEnabled(bool enabled) = 0;
    /// The failed-computer panel.
    virtual void SetFailedPanelEnabled(bool enabled) = 0;
    /// Applies the enabled-state rules now (a worker was added or removed, a run ended).
    virtual void UpdateActions() = 0;
    /// While the run control waits for hard-stopped workers to end (true): the window goes on painting and showing
    /// what arrives, but takes no command at all (no run, no Re-Apply, no close); then (false) it takes them again
    /// as before.
    virtual void SetWaitingForStoppedMachines(bool waiting) = 0;

    // ---- Pages at the start and the end of a run ----
    /// Empties the detailed results (tbStatusQueue).
    virtual void ClearResults() = 0;
    /// Empties the failed-computer list.
    virtual void ClearFailed() = 0;
    /// A fetch run: the fetch-variables window is emptied and shown, not modally.
    virtual void ShowFetchVariables() = 0;
    /// With live results: the live list is emptied and labelled, its tab shown and the multi-tasking tab
    /// hidden; without: the same for the multi-tasking list, the other way round. The main page becomes
    /// "&Results".
    virtual void PrepareResultPages(bool liveResults, const TRunActionTexts& texts) = 0;
    /// The results sub-page "Live Results" (even when its tab is hidden) or "Multi Tasking Results".
    virtual void ActivateResultsPage(bool liveResultsPage) = 0;
    /// Empties the multi-tasking list.
    virtual void ClearMultiTasking() = 0;
    /// The main page "&Results" with its sub-page "Detailed Results".
    virtual void ShowDetailedResults() = 0;
};
