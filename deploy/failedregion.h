#pragma once
// The failed-computer region under the machine queue: the bar "Remote computers that failed during
// deployment process" with "&Re-Apply" and the "Management" menu, and the grid QvyDbGridFailedPC over the
// failed computers of the last run. Re-Apply puts the failed machines into the queue and asks its owner
// to start the run of the first failed row's action.
#include "deploy/failedcomputers.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class TQueueTable;
class TQvyDbGrid;
class TRegionGridDelegate;
class TTableCountLink;

class TFailedRegion : public QWidget {
    Q_OBJECT
public:
    /// Both tables belong to the main window.
    TFailedRegion(TFailedComputers& failed, TQueueTable& queue, QWidget* parent = nullptr);
    ~TFailedRegion() override;

    TFailedComputers& Failed() const { return FFailed; }

    QLabel* lblFailedPC = nullptr;
    QPushButton* btnReApply = nullptr;
    QPushButton* btnManagementFailedPC = nullptr;
    TQvyDbGrid* QvyDbGridFailedPC = nullptr;
    QMenu* PopupMenuFailedPC = nullptr;
    QAction* DeleteSelectedFailedPC = nullptr;
    QAction* ClearAllFailedPC = nullptr;
    QAction* LoadListFailedPC = nullptr;
    QAction* SaveListFailedPC = nullptr;

    /// A scan runs or a run is active (nothing may start).
    std::function<bool()> IsBusy;
    std::function<bool()> IsScanRunning;
    /// Starts the run Re-Apply asks for (the run control's create, remove or fetch-variables command).
    std::function<void(TReApplyRun run)> StartRun;
    /// Waits until the machines of a hard-stopped run have finished their step, so that their failed-computer
    /// rows are in the list before Re-Apply reads it.
    std::function<void()> WaitForStoppedMachines;

    /// Empties the list (a run's start).
    void Clear();

    /// false while a run works: the bar and the grid are disabled and greyed; true enables them again with
    /// "&Re-Apply" when the list has rows.
    void SetFailedPanelEnabled(bool value);
    bool FailedPanelEnabled() const { return FPanelEnabled; }
    /// "&Re-Apply" follows the list and Busy (on every idle pass and after every change of the list).
    void UpdateActions();

    void PopupMenuFailedPCPopup();
    void DeleteSelectedFailedPCClick();
    void ClearAllFailedPCClick();
    void LoadListFailedPCClick();
    void SaveListFailedPCClick();
    void btnReApplyClick();
    void ReApplyFailedComputers();

    void Loaded();

    static QString DeleteQuestion() { return QStringLiteral("Continue deleting the selected items?"); }
    static QString ClearQuestion() { return QStringLiteral("Continue clearing all items?"); }

private:
    bool Busy() const { return IsBusy && IsBusy(); }
    void ColourGrid(bool enabled);

    TFailedComputers& FFailed;
    TQueueTable& FQueue;
    TRegionGridDelegate* FDelegate = nullptr;
    std::unique_ptr<TTableCountLink> FCountLink;
    bool FPanelEnabled = true;
};
