/*
 * Runs the dialog that pings chosen machines and narrows an ID list to those that answered.
 * Execute fills MemTable from the ID list and shows the dialog. AfterShow starts the first pass: a
 * TPingThread gets a copy of the unmarked rows, posts each answer to MarkActive and then posts
 * PassEnded, all queued to the dialog's thread. PassEnded joins the thread and PingPassFinished
 * restores the controls. On OK, Execute drops the silent IDs, and AddActiveMachinesToQueue appends
 * what remains to the queue.
 */
#include "deploy/activemachines.h"

#include "core/lists.h"
#include "core/sockets.h"
#include "deploy/queuetable.h"
#include "inventory/dialogparts.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/dialogseam.h"
#include "ui/panelqvy.h"
#include "ui/qvydbgrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

// The preference key, in the unnamed section, that keeps the time-out between sessions.
const QString TAddActiveMachinesToQueueForm::PingTimeoutValue = QStringLiteral("Ping Timeout");

// ---- the ping pass ----------------------------------------------------------------------------------------

TAddActiveMachinesToQueueForm::TPingThread::TPingThread(TAddActiveMachinesToQueueForm* dialog, std::vector<TRow> rows,
                                                        int timeoutMs)
    : FDialog(dialog), FRows(std::move(rows)), FTimeoutMs(timeoutMs) {}

// Asks the pass to stop and, if it was started, waits for it, so the object does not go away under
// a running thread.
TAddActiveMachinesToQueueForm::TPingThread::~TPingThread() {
    Terminate();
    if (Started())
        WaitFor();
}

void TAddActiveMachinesToQueueForm::TPingThread::Execute() {
    TAddActiveMachinesToQueueForm* dialog = FDialog;
    for (const TRow& row : FRows) {
        // This check runs before each machine, so a stop request waits at most for the ping in
        // hand, up to FTimeoutMs. PassEnded is posted after the loop whether the pass finished or
        // was stopped.
        if (Terminated())
            break;
        // Any failure (no answer in time, an unknown name, an unreachable host) counts as no answer.
        if (PingHost(row.MachineName, DWORD(FTimeoutMs)))
            QMetaObject::invokeMethod(
                dialog, [dialog, id = row.ID] { dialog->MarkActive(id); }, Qt::QueuedConnection);
    }
    // The end comes after every answer of the pass, in the same queue.
    QMetaObject::invokeMethod(
        dialog, [dialog] { dialog->PassEnded(); }, Qt::QueuedConnection);
}

// ---- the dialog -------------------------------------------------------------------------------------------

TAddActiveMachinesToQueueForm::TAddActiveMachinesToQueueForm(QWidget* owner)
    : TQvyBaseDialogForm(owner), MemTable(QStringLiteral("MemTable")) {
    setObjectName(QStringLiteral("AddActiveMachinesToQueueForm"));
    setWindowTitle(QStringLiteral("Add Active Machines to Queue"));
    TopIconText->SetCaption(QStringLiteral("Add Active Machines to Queue"));
    TopIconText->hide();

    // The field order fixes the indexes used throughout: 0 is ID, 1 is Active and 2 is
    // MachineName.
    MemTable.AddField(QStringLiteral("ID"), ftInteger);
    MemTable.AddField(QStringLiteral("Active"), ftBoolean);
    MemTable.AddField(QStringLiteral("MachineName"), ftString, 80)->SetDisplayLabel(QStringLiteral("Machine Name"));
    MemTable.Open();
    MemTable.Field(0)->SetVisible(false);
    MemTable.Field(1)->SetDisplayWidth(8);
    MemTable.Field(2)->SetDisplayWidth(40);

    Heading = new TDialogHeading(QStringLiteral("Add Active Machines to Queue"),
                                 QStringLiteral("Add all active and online machines to machine queue."), this);
    auto* layout = new QVBoxLayout(ClientArea);
    layout->setContentsMargins(12, 10, 12, 4);
    QvyDbGrid1 = new TQvyDbGrid(ClientArea);
    QvyDbGrid1->setObjectName(QStringLiteral("QvyDbGrid1"));
    QvyDbGrid1->SetDataSet(&MemTable);
    layout->addWidget(QvyDbGrid1);
    auto* timeoutRow = new QHBoxLayout;
    lbTimeout = new QLabel(QStringLiteral("Time out"), ClientArea);
    seTimeout = new QSpinBox(ClientArea);
    seTimeout->setObjectName(QStringLiteral("seTimeout"));
    // The spin box keeps any value given to it within 1500 to 5000 ms.
    seTimeout->setRange(1500, 5000);
    seTimeout->setSingleStep(100);
    seTimeout->setAlignment(Qt::AlignRight);
    // The filter catches the spin box's focus-out, which saves the time-out.
    seTimeout->installEventFilter(this);
    lbTimeout->setBuddy(seTimeout);
    lbMs = new QLabel(QStringLiteral("ms"), ClientArea);
    btPing = new QToolButton(ClientArea);
    btPing->setObjectName(QStringLiteral("btPing"));
    btPing->setText(QStringLiteral("Ping again..."));
    btPing->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btPing->setMinimumWidth(100);
    timeoutRow->addWidget(lbTimeout);
    timeoutRow->addWidget(seTimeout);
    timeoutRow->addWidget(lbMs);
    timeoutRow->addStretch();
    timeoutRow->addWidget(btPing);
    layout->addLayout(timeoutRow);
    connect(btPing, &QToolButton::clicked, this, &TAddActiveMachinesToQueueForm::btPingClick);

    // OK stays off until a pass ends with at least one answering row.
    btOK->setEnabled(false);
    setFixedSize(440, 420);
    LayOutClient();
}

// Waiting can take up to one ping time-out. The cursor pushed by StartPinging is popped here,
// because PingPassFinished does not run on this path.
TAddActiveMachinesToQueueForm::~TAddActiveMachinesToQueueForm() {
    // The pass must not outlive the table it reports to.
    if (FPingThread) {
        FPingThread->Terminate();
        FPingThread->WaitFor();
        FPingThread.reset();
        QApplication::restoreOverrideCursor();
    }
}

void TAddActiveMachinesToQueueForm::LayOutClient() {
    // The icon heading is replaced by the white one; the client area starts right below it.
    const int top = Heading->height();
    Heading->setGeometry(0, 0, width(), top);
    TopIconText->setGeometry(0, 0, width(), 0);
    // The bottom 50 pixels stay outside the client area. For example, a 60-pixel heading in the
    // 420-pixel dialog leaves a 310-pixel client area.
    ClientArea->setGeometry(0, top, width(), height() - top - 50);
}

void TAddActiveMachinesToQueueForm::resizeEvent(QResizeEvent* event) {
    TQvyBaseDialogForm::resizeEvent(event);
    // Resize events that arrive before the constructor has made the heading are skipped.
    if (Heading)
        LayOutClient();
}

bool TAddActiveMachinesToQueueForm::AnyActive() const {
    for (int row = 0; row < MemTable.RecordCount(); ++row)
        if (MemTable.RowValue(row, 1).toBool())
            return true;
    return false;
}

void TAddActiveMachinesToQueueForm::AfterShow() {
    // The fallback 10 is below the spin box's range, so it becomes 1500.
    if (UserPrefs())
        seTimeout->setValue(UserPrefs()->ReadInteger(QString(), PingTimeoutValue, 10));
    StartPinging();
}

void TAddActiveMachinesToQueueForm::StartPinging() {
    if (FPingThread)
        return;
    std::vector<TPingThread::TRow> rows;
    // Only unmarked rows are pinged, so Ping again retries the silent machines, and marks are
    // never cleared. With every row marked, the list is empty and the pass only posts PassEnded.
    for (int row = 0; row < MemTable.RecordCount(); ++row)
        if (!MemTable.RowValue(row, 1).toBool())
            rows.push_back({MemTable.RowValue(row, 0).toInt(), MemTable.RowValue(row, 2).toString()});
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // While the pass runs, the grid, Cancel and OK are disabled, so only MarkActive changes the
    // table.
    QvyDbGrid1->setEnabled(false);
    btCancel->setEnabled(false);
    btOK->setEnabled(false);
    btPing->setText(QStringLiteral("Stop Pinging"));
    QPalette red = btPing->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    btPing->setPalette(red);
    ++FPassesStarted;
    // The time-out is read once here; changing it during a pass has no effect on that pass.
    FPingThread = std::make_unique<TPingThread>(this, std::move(rows), seTimeout->value());
    FPingThread->Start();
}

void TAddActiveMachinesToQueueForm::MarkActive(qint32 id) {
    // The row of the machine that answered, wherever the cursor is.
    const TBookmark current = MemTable.GetBookmark();
    // Locate moves the table's cursor, and an unknown ID is ignored. The bookmark restores the
    // cursor afterwards, so the user's row does not jump.
    if (!MemTable.Locate(QStringLiteral("ID"), id))
        return;
    MemTable.Edit();
    MemTable.Field(1)->SetAsBoolean(true);
    MemTable.Post();
    if (current.IsValid())
        MemTable.GotoBookmark(current);
}

void TAddActiveMachinesToQueueForm::PassEnded() {
    // A pass already stopped and finished by StopBeforeClosing still has its PassEnded in the
    // queue. This return keeps it from popping the cursor a second time.
    if (!FPingThread)
        return;
    FPingThread->WaitFor();
    FPingThread.reset();
    PingPassFinished();
}

// Undoes what StartPinging changed, including the pushed cursor. OK is enabled only if a row
// answered.
void TAddActiveMachinesToQueueForm::PingPassFinished() {
    btOK->setEnabled(AnyActive());
    MemTable.First();
    btPing->setText(QStringLiteral("Ping again..."));
    btPing->setPalette(QPalette());
    btCancel->setEnabled(true);
    QvyDbGrid1->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TAddActiveMachinesToQueueForm::btPingClick() {
    if (FPingThread)
        FPingThread->Terminate(); // the pass ends after the ping in hand
    else
        StartPinging();
}

void TAddActiveMachinesToQueueForm::seTimeoutExit() {
    if (UserPrefs())
        UserPrefs()->WriteInteger(QString(), PingTimeoutValue, seTimeout->value());
}

bool TAddActiveMachinesToQueueForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == seTimeout && event->type() == QEvent::FocusOut)
        seTimeoutExit();
    // The focus-out is not consumed; every event still goes on to the base filter.
    return TQvyBaseDialogForm::eventFilter(watched, event);
}

bool TAddActiveMachinesToQueueForm::StopBeforeClosing() {
    if (!FPingThread)
        return true;
    // No is the default answer; declining keeps the dialog open and the pass running.
    if (!AskYesNo(this, windowTitle(), QStringLiteral("Stop pinging?"), QMessageBox::No))
        return false;
    // Checked again because PassEnded may already have ended the pass while the question was open.
    if (FPingThread) {
        FPingThread->Terminate();
        FPingThread->WaitFor();
        FPingThread.reset();
        PingPassFinished();
    }
    return true;
}

void TAddActiveMachinesToQueueForm::reject() {
    if (StopBeforeClosing())
        TQvyBaseDialogForm::reject();
}

void TAddActiveMachinesToQueueForm::closeEvent(QCloseEvent* event) {
    if (!StopBeforeClosing()) {
        event->ignore();
        return;
    }
    TQvyBaseDialogForm::closeEvent(event);
}

bool TAddActiveMachinesToQueueForm::Execute(QWidget* owner, TIntegerList& idList, TkbmMemTable& machineTable) {
    // The guard below frees the dialog when the inner block ends, including when ExecDialog
    // throws.
    auto* dialog = new TAddActiveMachinesToQueueForm(owner);
    const int nameField = machineTable.FieldByName(QStringLiteral("MachineName"))->Index();
    dialog->MemTable.DisableControls();
    for (qint32 id : idList.Items()) {
        const int row = machineTable.FindRow(QStringLiteral("ID"), id);
        // An ID the machine table lacks is never listed, so it is not removed from idList below.
        if (row < 0)
            continue;
        dialog->MemTable.Append();
        dialog->MemTable.Field(0)->SetAsInteger(id);
        dialog->MemTable.Field(1)->SetAsBoolean(false);
        dialog->MemTable.Field(2)->SetAsString(machineTable.RowValue(row, nameField).toString());
        dialog->MemTable.Post();
    }
    dialog->MemTable.EnableControls();
    dialog->MemTable.First();
    std::vector<qint32> silent;
    bool ok = false;
    {
        struct Free {
            TAddActiveMachinesToQueueForm* d;
            ~Free() { delete d; }
        } free{dialog};
        ok = Dialogs().ExecDialog(dialog) == QDialog::Accepted;
        // The silent IDs are collected while the dialog still exists.
        if (ok)
            for (int row = 0; row < dialog->MemTable.RecordCount(); ++row)
                if (!dialog->MemTable.RowValue(row, 1).toBool())
                    silent.push_back(dialog->MemTable.RowValue(row, 0).toInt());
    }
    if (!ok)
        return false;
    // For example, idList {3, 5, 8} where only 5 answered gives silent {3, 8}, and idList becomes
    // {5}.
    for (qint32 id : silent) {
        const int index = idList.IndexOf(id);
        if (index >= 0)
            idList.Delete(index);
    }
    return true;
}

int TAddActiveMachinesToQueueForm::AddSelectedMachines(QWidget* owner, TEnumTreeListDataFrame& frame,
                                                       TQueueTable& queue) {
    TIntegerList ids;
    // With nothing selected, or when the dialog is cancelled, nothing is added and the result is
    // 0.
    if (!frame.SelectedMachineIds(true, ids))
        return 0;
    if (!Execute(owner, ids, *frame.tbMachineData))
        return 0;
    return AddActiveMachinesToQueue(ids, *frame.tbMachineData, queue);
}

int AddActiveMachinesToQueue(const TIntegerList& ids, TkbmMemTable& machineTable, TQueueTable& queue) {
    const int providerField = machineTable.FieldByName(QStringLiteral("ProviderName"))->Index();
    const int domainField = machineTable.FieldByName(QStringLiteral("DomainName"))->Index();
    const int machineField = machineTable.FieldByName(QStringLiteral("MachineName"))->Index();
    int added = 0;
    queue.Table().DisableControls();
    // The guard turns the queue table's controls back on at every exit, exceptions included.
    struct Enable {
        TkbmMemTable& table;
        ~Enable() { table.EnableControls(); }
    } enable{queue.Table()};
    for (qint32 id : ids.Items()) {
        const int row = machineTable.FindRow(QStringLiteral("ID"), id);
        if (row < 0)
            continue;
        const QString domain = machineTable.RowValue(row, domainField).toString();
        const QString machine = machineTable.RowValue(row, machineField).toString();
        // A row without a name cannot be reached; the worker would only fail on it.
        if (machine.trimmed().isEmpty() || queue.IsQueued(domain, machine))
            continue;
        // For example, ids {1, 2, 3} where 2 is already queued and 3 has no row appends only 1 and
        // returns 1.
        queue.Append(machineTable.RowValue(row, providerField).toString(), domain, machine);
        ++added;
    }
    return added;
}
