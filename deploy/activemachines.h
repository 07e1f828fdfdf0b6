#pragma once
// "Add Active Machines to Queue": the machines selected in the machine tree are pinged on a thread of the
// dialog's own, those that answer are marked, and on OK only the answering machines go on to the queue.
//
// The ping pass works from a copy of the rows it is to ping and reports each answer, by the row's machine ID,
// to the user-interface thread, which marks that row: the thread never touches the dialog's table or its grid.
#include "platform/data/memtable.h"
#include "platform/win/thread.h"
#include "ui/qvybaseform.h"

#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QSpinBox;
class QToolButton;
class TDialogHeading;
class TEnumTreeListDataFrame;
class TIntegerList;
class TQueueTable;
class TQvyDbGrid;

class TAddActiveMachinesToQueueForm : public TQvyBaseDialogForm {
    Q_OBJECT
public:
    /// The ping pass: one ICMP echo per row given, in order, with the time-out in ms; a reply is handed to
    /// the dialog by the row's ID. A stop request is honoured before the next machine.
    class TPingThread : public TThread {
    public:
        struct TRow {
            qint32 ID = -1;
            QString MachineName;
        };
        TPingThread(TAddActiveMachinesToQueueForm* dialog, std::vector<TRow> rows, int timeoutMs);
        ~TPingThread() override;

    protected:
        void Execute() override;

    private:
        TAddActiveMachinesToQueueForm* FDialog; // outlives the pass: it waits for it before it goes
        std::vector<TRow> FRows;
        int FTimeoutMs;
    };

    /// The preference that keeps the time-out.
    static const QString PingTimeoutValue;

    explicit TAddActiveMachinesToQueueForm(QWidget* owner = nullptr);
    ~TAddActiveMachinesToQueueForm() override;

    /// Lists the machines of IdList (in order; IDs without a row are skipped) and shows the dialog through the
    /// dialog seam. On OK IdList keeps only the machines that answered and the result is true; on Cancel
    /// IdList is unchanged.
    static bool Execute(QWidget* owner, TIntegerList& idList, TkbmMemTable& machineTable);
    /// The whole command: the machines selected in the frame's tree (a provider or domain stands for all of
    /// its machines, unconfirmed ones included) are pinged in the dialog, and on OK the answering ones are
    /// appended to the queue. Returns the rows added.
    static int AddSelectedMachines(QWidget* owner, TEnumTreeListDataFrame& frame, TQueueTable& queue);

    /// The dialog's rows: machine ID, whether it answered, machine name.
    TkbmMemTable MemTable;
    TDialogHeading* Heading = nullptr;
    TQvyDbGrid* QvyDbGrid1 = nullptr;
    QSpinBox* seTimeout = nullptr;
    QToolButton* btPing = nullptr;

    bool Pinging() const { return FPingThread != nullptr; }
    /// Passes started since the dialog was made (the first starts once the dialog is shown).
    int PassesStarted() const { return FPassesStarted; }
    /// Whether any row is marked as answering.
    bool AnyActive() const;

    void StartPinging();
    void PingPassFinished();

    /// Closing (Esc, Cancel, the close box) while a pass runs asks first; on Yes the pass is stopped and waited for.
    void reject() override;

public slots:
    void btPingClick();
    void seTimeoutExit();

protected:
    void AfterShow() override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MarkActive(qint32 id);
    void PassEnded();
    /// Asks before a running pass is abandoned; on Yes stops it and waits. True when the dialog may close.
    bool StopBeforeClosing();
    void LayOutClient();

    std::unique_ptr<TPingThread> FPingThread;
    int FPassesStarted = 0;
    QLabel* lbTimeout = nullptr;
    QLabel* lbMs = nullptr;
};

/// Appends to the queue, in list order, the machines of Ids that the machine table holds, have a name and are
/// not queued yet (same "DomainName;MachineName"); unconfirmed machines are not skipped. Returns the rows added.
int AddActiveMachinesToQueue(const TIntegerList& ids, TkbmMemTable& machineTable, TQueueTable& queue);
