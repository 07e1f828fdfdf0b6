#pragma once
// The common window of the dialogs that work through a list of machines on one background thread while the
// user watches (disconnected machines, administrator rights, the address-range sweep), and the thread base
// they run.
//
// Protocol: the window posts itself WM_AFTER_SHOW when shown; its handler runs StartProcess once per showing.
// A threaded dialog starts its thread with RunProcessThread (busy, completion handler hooked, thread stored
// and started, cancel button shown). The thread never touches a widget: it posts WM_PROCESSING_MACHINE (a
// heap copy of the text, freed by the window), WM_WORKER_PROGRESS (the percentage in LParam) and, when done,
// WM_WORKER_FINISHED (0, 0); anything else it has to apply to the window's rows it hands over with
// PostToDialog, which runs in the user-interface thread in order with the messages. When the thread's work
// returns, ProcessThreadTerminated runs in the user-interface thread; WM_WORKER_FINISHED frees the thread.
//
// The cancel pane asks the thread to stop without waiting; closing the window (Close, Escape, the title
// bar) while a thread exists asks "Stop process?" and on Yes stops the thread and waits for it.
//
// File menu: "Save &As..." exports every row of the grid as text (tab-separated, every value in double
// quotes), HTML, XML or an Excel worksheet, the type chosen in the save dialog deciding the extension;
// "&Print..." prints the grid after the print dialog, "P&rint Preview" shows the preview.
#include "platform/data/memtable.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "ui/qvybaseform.h"

#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QVBoxLayout;
class TCustomDrawStatusPane;
class TDataGrid;
class TThreadCancelStatusPane;

/// The heading of the machine dialogs: a bold title over a line that says what the dialog does.
class TProcessHeading : public QWidget {
    Q_OBJECT
public:
    explicit TProcessHeading(QWidget* parent = nullptr);
    void SetTexts(const QString& title, const QString& description);
    QLabel* Title = nullptr;
    QLabel* Description = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TBaseProcessThread : public TThread {
public:
    /// Dialog: the window the thread reports to (its "window handle").
    explicit TBaseProcessThread(QObject* dialog);
    ~TBaseProcessThread() override;

    QObject* Dialog() const { return FDialog; }

    /// "Processing: <RED>\\" + name + "</RED>".
    static QString ProcessingText(const QString& name);

    /// How long the end of the work waits before WM_WORKER_FINISHED (milliseconds); tests shorten it.
    static int FinishDelayMs;

protected:
    /// The last step of every derived thread's work (they call it when done): waits FinishDelayMs and posts
    /// WM_WORKER_FINISHED (0, 0) to the dialog. The thread does not free itself.
    void Execute() override;

    /// WM_PROCESSING_MACHINE with a new copy of ProcessingText(name).
    void PostProcessing(const QString& name);
    /// WM_WORKER_PROGRESS with the percentage in LParam.
    void PostProgress(int percent);
    /// Runs Call in the user-interface thread, in order with the posted messages (and not at all when the
    /// dialog is gone).
    void PostToDialog(std::function<void()> call);

private:
    QPointer<QObject> FDialog;
};

class TBaseProcessedMachinesForm : public TQvyBaseForm {
    Q_OBJECT
public:
    explicit TBaseProcessedMachinesForm(QWidget* owner = nullptr);
    ~TBaseProcessedMachinesForm() override;

    // ---- Components ----
    TProcessHeading* Heading = nullptr;
    /// Where a derived dialog puts controls of its own, between the grid and the Close button (empty by
    /// default).
    QWidget* OptionsArea = nullptr;
    TDataGrid* dxDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TThreadCancelStatusPane* StatusCancelPane = nullptr;
    QProgressBar* RzProgressBar = nullptr;
    TCustomDrawStatusPane* StatusPane = nullptr;
    QPushButton* btClose = nullptr;
    QFileDialog* SaveDialog = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* mniFile = nullptr;
    QAction* mniSaveAs = nullptr;
    QAction* mniPrint = nullptr;
    QAction* mniPrintSetup = nullptr; // "P&rint Preview"
    QAction* mniClose = nullptr;

    /// The running (or finished but not yet freed) thread; null when none.
    TBaseProcessThread* ProcessThread = nullptr;

    // ---- The protocol ----
    /// The thread's completion handler (user-interface thread): not busy, progress 0 posted, no row
    /// selected, cancel button hidden, status pane cleared.
    virtual void ProcessThreadTerminated(TThread* sender);
    /// The dialog's start, run once per showing.
    virtual void StartProcess(QObject* sender) = 0;
    /// Whether closing must be refused: false without a thread; otherwise asks StopQuestion() — No keeps
    /// the window (true); Yes stops the thread and waits for it (false), unless it ended meanwhile (true).
    virtual bool KeepProcessRunning();
    /// Hourglass and disabled saving and printing while busy.
    virtual void SetBusy(bool busy);
    /// Asks the thread to stop (no wait).
    virtual void StopProcess();
    bool Busy() const { return FBusy; }

    /// Busy, completion handler hooked, stored in ProcessThread, started, cancel button shown.
    void RunProcessThread(TBaseProcessThread* thread);

    /// The cancel pane's caption "%d Records".
    void SetRecordCount(int count);

    // ---- File menu ----
    /// The save dialog's types, 1 based: 1 text, 2 HTML, 3 XML, 4 Excel worksheet.
    static QString SaveDialogFilter();
    /// The file name with its extension replaced by the one of the type (1..4).
    static QString FileNameForType(const QString& fileName, int typeIndex);
    /// Exports every row of the grid as the type (1..4) to FileName as it is given; false with the reason.
    bool ExportGrid(const QString& fileName, int typeIndex, QString* error = nullptr);
    void mniSaveAsClick();
    void SaveDialogTypeChange();
    void mniPrintClick();
    void mniPrintSetupClick();
    void StatusCancelPaneButtonClick();

protected:
    /// The question asked when the window closes during processing.
    virtual QString StopQuestion() const { return QStringLiteral("Stop process?"); }
    /// Asks Question and, on Yes, stops the thread and waits for it; see KeepProcessRunning.
    bool KeepThreadRunning(const QString& question);
    /// Stops the thread, waits for it (serving the calls it makes into the user-interface thread meanwhile),
    /// applies what it reported and frees it. A derived dialog whose thread reports into its own rows calls this
    /// in its destructor, while those rows still exist.
    void FinishThreadNow();

    void WMWorkerProgress(TMessage& message);
    void WMProcessingMachine(TMessage& message);
    void WMWorkerFinished(TMessage& message);

    void AfterShow() override;
    /// Every way of closing the window: refused while KeepProcessRunning says so.
    void reject() override;

    QVBoxLayout* ClientLayout = nullptr;

private:
    bool FBusy = false;
    bool FCursorSet = false;
    bool FWaitingForThread = false;
};
