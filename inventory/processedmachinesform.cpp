/*
 * Runs a process over machines on a worker thread and shows its results in a grid, which can be
 * saved, printed or previewed. A TBaseProcessThread never touches the window: it posts
 * WM_PROCESSING_MACHINE (a heap QString that the handler frees), WM_WORKER_PROGRESS and
 * WM_WORKER_FINISHED to its dialog, or queues calls to it with PostToDialog. The form owns the
 * running thread in ProcessThread and frees it in one of three places: the finished message,
 * FinishThreadNow, or the destructor. Every way of closing goes through reject, which asks
 * StopQuestion and, if the user agrees, stops the thread and waits for it before the window goes.
 */
#include "inventory/processedmachinesform.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/exportwriters.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvymsgdialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------------
// Heading

TProcessHeading::TProcessHeading(QWidget* parent) : QWidget(parent) {
    // Background filling is off because paintEvent fills the whole rectangle itself.
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    Title = new QLabel(this);
    Title->setObjectName(QStringLiteral("lbHeading"));
    QFont bold = Title->font();
    bold.setBold(true);
    Title->setFont(bold);
    Description = new QLabel(this);
    Description->setObjectName(QStringLiteral("lbHeadingText"));
    Description->setIndent(12);
    layout->addWidget(Title);
    layout->addWidget(Description);
    // A fixed vertical policy keeps the heading at the height of its two labels, so the grid below
    // takes all the extra height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TProcessHeading::SetTexts(const QString& title, const QString& description) {
    Title->setText(title);
    Description->setText(description);
}

void TProcessHeading::paintEvent(QPaintEvent*) {
    // A white band with an etched line under it, as the heading of a wizard page.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    // With a height of 50, the dark line is drawn at y 48 and the light one at y 49, which gives
    // the etched look.
    painter.drawLine(0, height() - 2, width(), height() - 2);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

// ---------------------------------------------------------------------------------------------------
// TBaseProcessThread

int TBaseProcessThread::FinishDelayMs = 200;

// Every report is posted to FDialog; PostToDialog checks it for null before queueing anything.
TBaseProcessThread::TBaseProcessThread(QObject* dialog) : FDialog(dialog) {}

TBaseProcessThread::~TBaseProcessThread() = default;

QString TBaseProcessThread::ProcessingText(const QString& name) {
    // The doubled escape gives two backslashes, so "PC1" becomes "Processing: <RED>\\PC1</RED>".
    return QStringLiteral("Processing: <RED>\\\\%1</RED>").arg(name);
}

void TBaseProcessThread::Execute() {
    // The base process only waits FinishDelayMs (a negative value counts as 0) and then reports
    // that it has finished.
    QThread::msleep(static_cast<unsigned long>(qMax(0, FinishDelayMs)));
    PostMessage(FDialog.data(), WM_WORKER_FINISHED, 0, 0);
}

void TBaseProcessThread::PostProcessing(const QString& name) {
    // The string lives on the heap because a posted message carries only a number;
    // WMProcessingMachine frees it. If the post fails, nothing else holds the string, so it is
    // freed here.
    auto* text = new QString(ProcessingText(name));
    if (!PostMessage(FDialog.data(), WM_PROCESSING_MACHINE, 0, reinterpret_cast<LPARAM>(text)))
        delete text;
}

void TBaseProcessThread::PostProgress(int percent) {
    // The percent travels in LParam; the handler keeps its low 16 bits and clamps the result to
    // 0..100.
    PostMessage(FDialog.data(), WM_WORKER_PROGRESS, 0, LPARAM(percent));
}

void TBaseProcessThread::PostToDialog(std::function<void()> call) {
    // A queued call to the dialog object keeps its place among the messages posted to that object.
    QObject* dialog = FDialog.data();
    if (dialog)
        QMetaObject::invokeMethod(dialog, std::move(call), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------
// TBaseProcessedMachinesForm

TBaseProcessedMachinesForm::TBaseProcessedMachinesForm(QWidget* owner) : TQvyBaseForm(owner) {
    SetPosition(poOwnerFormCenter);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    mniFile = MainMenu->addMenu(QStringLiteral("&File"));
    mniFile->setObjectName(QStringLiteral("mniFile"));
    mniSaveAs = mniFile->addAction(QStringLiteral("Save &As..."));
    mniSaveAs->setObjectName(QStringLiteral("mniSaveAs"));
    mniFile->addSeparator();
    mniPrint = mniFile->addAction(QStringLiteral("&Print..."));
    mniPrint->setObjectName(QStringLiteral("mniPrint"));
    mniPrintSetup = mniFile->addAction(QStringLiteral("P&rint Preview"));
    mniPrintSetup->setObjectName(QStringLiteral("mniPrintSetup"));
    mniFile->addSeparator();
    mniClose = mniFile->addAction(QStringLiteral("&Close"));
    mniClose->setObjectName(QStringLiteral("mniClose"));
    outer->setMenuBar(MainMenu);

    Heading = new TProcessHeading(this);
    Heading->setObjectName(QStringLiteral("Heading"));
    outer->addWidget(Heading);

    auto* client = new QWidget(this);
    ClientLayout = new QVBoxLayout(client);
    ClientLayout->setContentsMargins(8, 8, 8, 8);
    ClientLayout->setSpacing(6);
    dxDBGrid1 = new TDataGrid(client);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    // The group panel lets the user group the result rows by dragging column headers onto it.
    dxDBGrid1->SetShowGroupPanel(true);
    ClientLayout->addWidget(dxDBGrid1, 1);

    auto* bottom = new QHBoxLayout;
    OptionsArea = new QWidget(client);
    OptionsArea->setObjectName(QStringLiteral("OptionsArea"));
    auto* optionsLayout = new QHBoxLayout(OptionsArea);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    // The options area has stretch 1, so it takes all the spare width and keeps Close at the right
    // edge.
    bottom->addWidget(OptionsArea, 1);
    btClose = new QPushButton(QStringLiteral("&Close"), client);
    btClose->setObjectName(QStringLiteral("btClose"));
    // Without auto-default, Close does not become the dialog's default button, so pressing Enter
    // does not close the window.
    btClose->setAutoDefault(false);
    bottom->addWidget(btClose, 0, Qt::AlignRight | Qt::AlignBottom);
    ClientLayout->addLayout(bottom);
    outer->addWidget(client, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusCancelPane = new TThreadCancelStatusPane(StatusBar1);
    StatusCancelPane->setObjectName(QStringLiteral("StatusCancelPane"));
    StatusCancelPane->setFixedWidth(92);
    StatusCancelPane->SetCaption(QStringLiteral("0 Records"));
    RzProgressBar = new QProgressBar(StatusBar1);
    RzProgressBar->setObjectName(QStringLiteral("RzProgressBar"));
    RzProgressBar->setRange(0, 100);
    RzProgressBar->setValue(0);
    // The percentage text stays hidden until WMWorkerProgress receives a value above 0.
    RzProgressBar->setTextVisible(false);
    RzProgressBar->setFixedWidth(140);
    RzProgressBar->setMaximumHeight(16);
    StatusPane = new TCustomDrawStatusPane(StatusBar1);
    StatusPane->setObjectName(QStringLiteral("StatusPane"));
    StatusBar1->addWidget(StatusCancelPane);
    StatusBar1->addWidget(RzProgressBar);
    StatusBar1->addWidget(StatusPane, 1);
    outer->addWidget(StatusBar1);

    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog->setNameFilter(SaveDialogFilter());
    // "txt" matches the first filter; SaveDialogTypeChange keeps the default suffix in step when
    // the user picks another filter.
    SaveDialog->setDefaultSuffix(QStringLiteral("txt"));

    connect(mniSaveAs, &QAction::triggered, this, [this] { mniSaveAsClick(); });
    connect(mniPrint, &QAction::triggered, this, [this] { mniPrintClick(); });
    connect(mniPrintSetup, &QAction::triggered, this, [this] { mniPrintSetupClick(); });
    connect(mniClose, &QAction::triggered, this, [this] { close(); });
    connect(btClose, &QPushButton::clicked, this, [this] { close(); });
    connect(SaveDialog, &QFileDialog::filterSelected, this, [this] { SaveDialogTypeChange(); });
    StatusCancelPane->OnButtonClick = [this](QObject*) { StatusCancelPaneButtonClick(); };

    // The worker's messages arrive through Messages, which calls the handler registered for each
    // message number.
    Messages.SetHandler(WM_WORKER_PROGRESS, [this](TMessage& m) { WMWorkerProgress(m); });
    Messages.SetHandler(WM_PROCESSING_MACHINE, [this](TMessage& m) { WMProcessingMachine(m); });
    Messages.SetHandler(WM_WORKER_FINISHED, [this](TMessage& m) { WMWorkerFinished(m); });
}

TBaseProcessedMachinesForm::~TBaseProcessedMachinesForm() {
    // Normally the thread is gone by now (closing waits for it); one still here is stopped and waited for
    // before the window it reports to goes.
    if (ProcessThread && !ProcessThread->Finished()) {
        ProcessThread->Terminate();
        ProcessThread->WaitFor();
    }
    // A start-up still queued must not run in a window half destroyed.
    Messages.RemoveHandler(WM_AFTER_SHOW);
    // The messages still queued are handled so that their texts are freed; queued row updates are dropped,
    // since the derived dialog's rows are gone by now.
    QCoreApplication::sendPostedEvents(this, TWindowMessageEvent::EventType());
    QCoreApplication::removePostedEvents(this);
    // The thread is deleted only after it has stopped and been waited for above.
    delete ProcessThread;
    ProcessThread = nullptr;
    if (FCursorSet)
        QApplication::restoreOverrideCursor();
}

// The zero progress is posted rather than set directly, so it arrives after any progress the
// thread posted before it ended. A 100 still queued then cannot leave the bar full.
void TBaseProcessedMachinesForm::ProcessThreadTerminated(TThread*) {
    SetBusy(false);
    PostMessage(this, WM_WORKER_PROGRESS, 0, 0);
    if (dxDBGrid1->View()->selectionModel())
        dxDBGrid1->View()->selectionModel()->clearSelection();
    StatusCancelPane->SetShowButton(false);
    StatusPane->SetCaption(QString());
}

// The return value is true when the window must stay open and false when it may close.
bool TBaseProcessedMachinesForm::KeepProcessRunning() {
    return KeepThreadRunning(StopQuestion());
}

bool TBaseProcessedMachinesForm::KeepThreadRunning(const QString& question) {
    // With no thread running there is nothing to stop, so the window may close at once.
    if (!ProcessThread)
        return false;
    if (!ShowConfirmation(question))
        return true;
    // The thread may have ended (and been freed) while the question was open: the user then sees the end
    // before the window goes.
    if (!ProcessThread)
        return true;
    FinishThreadNow();
    return false;
}

void TBaseProcessedMachinesForm::FinishThreadNow() {
    if (!ProcessThread)
        return;
    ProcessThread->Terminate();
    // The thread may need the user-interface thread on its way to the end (a machine's refresh asks the
    // machine frame for its node with a blocking call), so such calls are served while waiting; user input is
    // not, and a WM_WORKER_FINISHED handled meanwhile leaves the thread to this wait.
    FWaitingForThread = true;
    // The loop checks Finished at least every 20 ms plus 2 ms; WaitFor afterwards joins the thread
    // before it is deleted.
    while (!ProcessThread->Finished()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(2);
    }
    ProcessThread->WaitFor();
    FWaitingForThread = false;
    // What the thread reported before it stopped is applied now, in its order, rather than lost with the
    // window.
    QCoreApplication::sendPostedEvents(this, 0);
    delete ProcessThread;
    ProcessThread = nullptr;
}

void TBaseProcessedMachinesForm::SetBusy(bool busy) {
    // Override cursors stack, so each one set needs exactly one restore. FCursorSet makes repeated
    // calls with the same value do nothing, and it lets the destructor restore a cursor that is
    // still set.
    FBusy = busy;
    if (busy && !FCursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorSet = true;
    } else if (!busy && FCursorSet) {
        QApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    mniSaveAs->setEnabled(!busy);
    mniPrint->setEnabled(!busy);
    mniPrintSetup->setEnabled(!busy);
}

void TBaseProcessedMachinesForm::StopProcess() {
    if (ProcessThread)
        ProcessThread->Terminate();
}

// The form takes ownership of the thread.
void TBaseProcessedMachinesForm::RunProcessThread(TBaseProcessThread* thread) {
    SetBusy(true);
    // The terminate handler and ProcessThread are both set before Start, so even a thread that
    // ends at once finds them in place.
    thread->OnTerminate = [this](TThread* sender) { ProcessThreadTerminated(sender); };
    ProcessThread = thread;
    // If the thread cannot start, it is freed here and the busy state is undone, so the form looks
    // the same as before the call.
    if (!thread->Start()) {
        ProcessThread = nullptr;
        delete thread;
        SetBusy(false);
        ShowError(this, ApplicationTitle(), QStringLiteral("The process could not be started."));
        return;
    }
    StatusCancelPane->SetShowButton(true);
}

void TBaseProcessedMachinesForm::SetRecordCount(int count) {
    StatusCancelPane->SetCaption(QStringLiteral("%1 Records").arg(count));
}

void TBaseProcessedMachinesForm::WMWorkerProgress(TMessage& message) {
    // For example, 150 shows a full bar, and 0 shows an empty bar without text.
    const int percent = int(message.LParam & 0xFFFF);
    RzProgressBar->setValue(qBound(0, percent, 100));
    RzProgressBar->setTextVisible(percent > 0);
}

void TBaseProcessedMachinesForm::WMProcessingMachine(TMessage& message) {
    auto* text = reinterpret_cast<QString*>(message.LParam);
    // This handler owns the string PostProcessing allocated; a null pointer carries no text.
    if (!text)
        return;
    StatusPane->SetCaption(*text);
    delete text;
}

void TBaseProcessedMachinesForm::WMWorkerFinished(TMessage&) {
    // While FinishThreadNow is waiting, it joins and deletes the thread itself; deleting it here
    // as well would free it twice.
    if (!ProcessThread || FWaitingForThread)
        return;
    ProcessThread->WaitFor();
    delete ProcessThread;
    ProcessThread = nullptr;
}

void TBaseProcessedMachinesForm::AfterShow() {
    // The process starts only after the window is shown, so its first reports reach a visible
    // window.
    StartProcess(this);
}

void TBaseProcessedMachinesForm::reject() {
    // Escape, the Close button and the menu item, and the title bar (QDialog's close event) all end here, so
    // every way out asks the same question.
    if (KeepProcessRunning())
        return;
    TQvyBaseForm::reject();
}

void TBaseProcessedMachinesForm::StatusCancelPaneButtonClick() {
    // The thread is only asked to stop, not waited for. The busy state stays until
    // ProcessThreadTerminated clears it.
    StopProcess();
    StatusPane->SetCaption(QString());
}

// ---- File menu ----

namespace {

const QStringList& SaveExtensions() {
    // The extensions are in the same order as the filters in SaveDialogFilter, starting at index
    // 0.
    static const QStringList extensions{QStringLiteral("txt"), QStringLiteral("html"), QStringLiteral("xml"),
                                        QStringLiteral("xls")};
    return extensions;
}

TExportFormat FormatOfType(int typeIndex) {
    // The type index starts at 1 and equals the filter position plus one. For example, 3 gives
    // XML, and any index outside 2..4 gives text.
    switch (typeIndex) {
    case 2:
        return efHtml;
    case 3:
        return efXml;
    case 4:
        return efXls;
    default:
        return efText;
    }
}

} // namespace

QString TBaseProcessedMachinesForm::SaveDialogFilter() {
    // The filter order must match SaveExtensions and FormatOfType, because the file type is found
    // by its position in this list.
    return QStringLiteral("Text Document (*.txt);;HTML Document (*.html);;XML Document (*.xml);;"
                          "Microsoft Excel Worksheet (*.xls)");
}

QString TBaseProcessedMachinesForm::FileNameForType(const QString& fileName, int typeIndex) {
    // The index is clamped to 1..4, so 0 (no filter found) gives "txt". For example,
    // "C:/out/report.txt" with type 2 becomes "C:/out/report.html".
    const QString extension = SaveExtensions().value(qBound(1, typeIndex, 4) - 1);
    const QFileInfo info(fileName);
    QString base = fileName;
    // Only a suffix of the file's own name is replaced, never a dot in a folder's name.
    if (!info.suffix().isEmpty() && !info.completeBaseName().isEmpty())
        base.chop(info.suffix().size() + 1);
    return base + QLatin1Char('.') + extension;
}

bool TBaseProcessedMachinesForm::ExportGrid(const QString& fileName, int typeIndex, QString* error) {
    TGridExportSource source(*dxDBGrid1);
    TExportSettings settings;
    // The window title becomes the title of the exported list; ExportRows fills Error when it
    // fails.
    settings.Title = windowTitle();
    return ExportRows(FormatOfType(typeIndex), source, fileName, settings, error);
}

void TBaseProcessedMachinesForm::SaveDialogTypeChange() {
    const int index = SaveDialog->nameFilters().indexOf(SaveDialog->selectedNameFilter());
    // If no filter matches, the index is -1, which becomes 0 and gives "txt".
    SaveDialog->setDefaultSuffix(SaveExtensions().value(qMax(0, index)));
}

void TBaseProcessedMachinesForm::mniSaveAsClick() {
    SaveDialog->setNameFilter(SaveDialogFilter());
    // Each Save As starts again from the first filter, whatever was chosen the last time.
    SaveDialog->selectNameFilter(SaveDialog->nameFilters().value(0));
    SaveDialogTypeChange();
    if (Dialogs().ExecDialog(SaveDialog) != QDialog::Accepted)
        return;
    const QStringList files = SaveDialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return;
    // A filter that is not found gives index 0 after the +1; FileNameForType clamps that to "txt"
    // and FormatOfType gives text.
    const int typeIndex = SaveDialog->nameFilters().indexOf(SaveDialog->selectedNameFilter()) + 1;
    const QString fileName = FileNameForType(files.first(), typeIndex);
    QString error;
    if (!ExportGrid(fileName, typeIndex, &error))
        ShowError(this, ApplicationTitle(), error);
}

void TBaseProcessedMachinesForm::mniPrintClick() {
    // The page is landscape because the grid's rows are wide.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return;
    TGridExportSource source(*dxDBGrid1);
    TExportSettings settings;
    settings.Title = windowTitle();
    if (!PrintRows(printer, source, settings))
        ShowError(this, ApplicationTitle(), QStringLiteral("The list could not be printed."));
}

void TBaseProcessedMachinesForm::mniPrintSetupClick() {
    TGridExportSource source(*dxDBGrid1);
    TExportSettings settings;
    settings.Title = windowTitle();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // The margins come from the export settings, so the preview lays out the page with them before
    // any drawing.
    printer.setPageMargins(settings.PdfMarginsInches, QPageLayout::Inch);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    // The preview asks for the pages again whenever it needs them. The lambda holds Source and
    // Settings by reference, which is valid because the dialog runs modally within this method.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
            [&](QPrinter* target) { PaintExportPages(*target, source, settings); });
    Dialogs().ExecDialog(&dialog);
}
