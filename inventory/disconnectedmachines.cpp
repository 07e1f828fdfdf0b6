/*
 * Lists the machines the machine table marks as disconnected and lets the user ping or refresh
 * them. On opening, the form copies the marked rows into its own table, xQuery. A ping pass runs
 * on the dialog's thread: a one-second timer takes the chosen machines in turn, TPing resolves
 * each name on a short-lived worker thread and then sends a blocking echo, and each outcome is
 * appended to the row's ping result. A refresh runs in TRefreshThread, which may connect with
 * typed credentials, asks the frame to refresh each machine and posts back the IDs refreshed so
 * their rows change picture. FPinging and ProcessThread tell which of the two is running.
 */
#include "inventory/disconnectedmachines.h"

#include "core/log.h"
#include "core/network.h"
#include "core/sockets.h"
#include "inventory/machineframe.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/com.h"
#include "platform/win/icmp.h"
#include "platform/win/registry.h"
#include "ui/controls.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvymsgdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeView>
#include <cstring>

namespace {

// Field indexes of xQuery, in the order the constructor adds the fields; every Field and RowValue
// call relies on that order.
enum TQueryField { qfID, qfImageIndex, qfProviderName, qfDomainName, qfMachineName, qfDescription, qfPingResult };

// Picture indexes stored in each row: every row starts with kDisconnectedImage and gets
// kMachineImage once refreshed.
constexpr int kDisconnectedImage = 32;
constexpr int kMachineImage = 1;

} // namespace

// ---------------------------------------------------------------------------------------------------
// TPing

TPing::TPing(QObject* parent) : QObject(parent), FAlive(std::make_shared<std::atomic<bool>>(true)) {}

TPing::~TPing() {
    // The flag is cleared before the join, so a completion already queued on the event loop finds
    // it false and touches nothing of this object.
    FAlive->store(false);
    JoinLookup();
}

void TPing::JoinLookup() {
    // A std::thread that is still joinable must be joined before it is replaced or destroyed, or
    // the program terminates.
    if (FLookup.joinable())
        FLookup.join();
}

void TPing::DnsLookup(const QString& host) {
    // A blank name, or a second lookup while one runs, is refused with an exception before any
    // thread starts.
    if (host.trimmed().isEmpty())
        throw Exception(QStringLiteral("No host name to look up"));
    if (FLookupRunning.load())
        throw Exception(QStringLiteral("A name lookup is already running"));
    // Joins the thread of an earlier lookup that has finished but was not joined yet, so the
    // assignment below does not replace a joinable thread.
    JoinLookup();
    FLookupRunning.store(true);
    DnsResult.clear();
    const std::shared_ptr<std::atomic<bool>> alive = FAlive;
    // The name and the flag are captured by value; the worker reads no member and reaches this
    // object only through the queued call.
    FLookup = std::thread([this, alive, host] {
        std::uint32_t address = InvalidIPAddress;
        QString text;
        int error = 0;
        // A failure reports the worker thread's own last error, or ERROR_HOST_UNREACHABLE when
        // that is 0, so a failed lookup never reports 0.
        if (ResolveHostAddress(host, address) && IPAddressToText(address, text))
            error = 0;
        else
            error = GetLastError() != 0 ? int(GetLastError()) : int(ERROR_HOST_UNREACHABLE);
        // The completion runs in the component's thread; a component gone meanwhile never hears of it.
        QMetaObject::invokeMethod(
            this,
            [this, alive, text, error] {
                if (!alive->load())
                    return;
                // Running is cleared and the worker joined before the callback, so the callback
                // may start the next lookup; DnsResult is set before it so the callback can read
                // it.
                FLookupRunning.store(false);
                JoinLookup();
                DnsResult = text;
                if (OnDnsLookupDone)
                    OnDnsLookupDone(*this, error);
            },
            Qt::QueuedConnection);
    });
}

bool TPing::Ping() {
    // The reply fields are cleared first, so values from an earlier ping never show alongside a
    // failure.
    ErrorString.clear();
    ReplyDataSize = 0;
    ReplyRoundTrip = 0;
    ReplyAddress.clear();
    int error = 0;
    const std::uint32_t address = IPTextToAddress(Address);
    // No ICMP handle is opened for an address that does not parse; that case reports
    // IP_BAD_DESTINATION instead.
    HANDLE icmp = address == InvalidIPAddress ? INVALID_HANDLE_VALUE : IcmpCreateFile();
    if (address == InvalidIPAddress) {
        error = int(IP_BAD_DESTINATION);
        ErrorString = IcmpStatusCodeText(IP_BAD_DESTINATION);
    } else if (icmp == INVALID_HANDLE_VALUE) {
        error = int(GetLastError());
        IcmpStatusText(ErrorString);
    } else {
        // The request is Size bytes of 'X'; a negative Size sends 0 bytes.
        const QByteArray request(qMax(0, Size), 'X');
        IP_OPTION_INFORMATION options;
        options.Ttl = UCHAR(TTL);
        options.Flags = UCHAR(Flags);
        // Room for one reply record, the echoed data and 8 bytes more.
        QByteArray buffer(int(sizeof(ICMP_ECHO_REPLY)) + request.size() + 8, '\0');
        // IcmpSendEcho blocks the calling thread until a reply arrives or Timeout milliseconds
        // pass.
        const DWORD replies = IcmpSendEcho(icmp, address, request.constData(), USHORT(request.size()), &options,
                                           buffer.data(), DWORD(buffer.size()), DWORD(Timeout));
        if (replies == 1) {
            ICMP_ECHO_REPLY reply;
            // The record is copied out of the byte buffer before its fields are read, so the read
            // does not depend on the buffer's alignment.
            std::memcpy(&reply, buffer.constData(), sizeof reply);
            if (reply.Status == IP_SUCCESS) {
                ReplyDataSize = reply.DataSize;
                ReplyRoundTrip = int(reply.RoundTripTime);
                IPAddressToText(reply.Address, ReplyAddress);
            } else {
                error = int(reply.Status);
                ErrorString = IcmpStatusCodeText(reply.Status);
            }
        } else {
            // No reply: the last error, or IP_REQ_TIMED_OUT when none is set; when the status text
            // comes back empty the error code's own text is used.
            error = GetLastError() != 0 ? int(GetLastError()) : int(IP_REQ_TIMED_OUT);
            IcmpStatusText(ErrorString);
            if (ErrorString.isEmpty())
                ErrorString = IcmpStatusCodeText(DWORD(error));
        }
        IcmpCloseHandle(icmp);
    }
    // The callback runs on every path, success or failure, before Ping returns.
    if (OnEchoReply)
        OnEchoReply(*this, error);
    return error == 0;
}

// ---------------------------------------------------------------------------------------------------
// TUserPasswordForm

TUserPasswordForm::TUserPasswordForm(QWidget* owner) : TQvyBaseForm(owner) {
    setObjectName(QStringLiteral("UserPasswordForm"));
    setWindowTitle(QStringLiteral("Enter Credentials"));
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    edUserName = new QLineEdit(this);
    edUserName->setObjectName(QStringLiteral("edUserName"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    auto* lbUserName = new QLabel(QStringLiteral("&User Name"), this);
    lbUserName->setBuddy(edUserName);
    auto* lbPassword = new QLabel(QStringLiteral("&Password"), this);
    lbPassword->setBuddy(edPassword);
    btOK = new QPushButton(QStringLiteral("&OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->setEnabled(false);
    btCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    grid->addWidget(lbUserName, 0, 0);
    grid->addWidget(edUserName, 0, 1);
    grid->addWidget(btOK, 0, 2);
    grid->addWidget(lbPassword, 1, 0);
    grid->addWidget(edPassword, 1, 1);
    grid->addWidget(btCancel, 1, 2);
    grid->setColumnStretch(1, 1);
    setFixedSize(370, 99);
    connect(edUserName, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    connect(edPassword, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    // Modal result 1 is OK and 2 is Cancel; Execute accepts only 1.
    connect(btOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(2); });
}

void TUserPasswordForm::UpdateOK() {
    // Spaces alone count as empty here, though the texts handed back by Execute are not trimmed.
    btOK->setEnabled(!edUserName->text().trimmed().isEmpty() && !edPassword->text().trimmed().isEmpty());
}

bool TUserPasswordForm::Execute(QWidget* owner, QString& userName, QString& password) {
    TUserPasswordForm dialog(owner);
    PlaySystemSound(QStringLiteral(".Default"), false, false);
    if (Dialogs().ExecDialog(&dialog) != 1)
        return false;
    // The out parameters are written only after OK; on any other result they keep what they held.
    userName = dialog.edUserName->text();
    password = dialog.edPassword->text();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// TRefreshThread

std::function<void(const QString& machine)> TRefreshThread::BeforeMachineHook;

TRefreshThread::TRefreshThread(QObject* dialog, TEnumTreeListFrame* frame, TDataContentFlags mask,
                               const QString& userName, const QString& password, bool attemptConnection,
                               std::vector<TMachine> machines)
    : TBaseProcessThread(dialog), Mask(mask), UserName(userName), Password(password),
      AttemptConnection(attemptConnection), Machines(std::move(machines)), FFrame(frame) {}

TRefreshThread::~TRefreshThread() {
    // A stop is asked first and a started thread waited for, so the machine list and credentials
    // outlive the run.
    Terminate();
    if (Started())
        WaitFor();
}

void TRefreshThread::Execute() {
    // The refresh reads WMI for the information bits that ask for it whether or not the mask has "Use WMI"
    // (the bit only chooses WMI over the registry for some items), so COM is always initialised here; without
    // it every WMI item would be written over with "<WMI not available>".
    const bool comInitialised = SUCCEEDED(CoInitialize());
    try {
        const int count = int(Machines.size());
        // Machines are refreshed in list order until the list ends or a stop is asked; with 3
        // machines, progress is reported after the first, second and third.
        for (int position = 0; position < count && !Terminated(); ++position) {
            RefreshOne(Machines[size_t(position)]);
            PostProgress(Percent(count, position + 1));
        }
    } catch (const std::exception& e) {
        // An error ends the whole run once logged; machines after the failing one are not
        // refreshed.
        LogTrace(QStringLiteral("TRefreshThread: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        LogTrace(QStringLiteral("TRefreshThread: unexpected error"));
    }
    // COM is released only when this thread's own initialisation succeeded, and before the base's
    // Execute runs.
    if (comInitialised)
        CoUninitialize();
    TBaseProcessThread::Execute();
}

void TRefreshThread::RefreshOne(const TMachine& machine) {
    if (BeforeMachineHook)
        BeforeMachineHook(machine.Name);
    PostProcessing(machine.Name);
    // The registry and connection calls use the name with the UNC prefix added.
    const QString unc = IncludeUncPrefix(machine.Name);
    bool connected = false;
    if (AttemptConnection) {
        HKEY key = nullptr;
        // When the remote registry opens with the program's own logon, the key is closed at once
        // and no credentials are used; connected stays false.
        const LONG opened = RegConnectMachine(&unc, HKEY_LOCAL_MACHINE, key);
        if (opened == ERROR_SUCCESS) {
            RegCloseKey(key);
        } else {
            QString errorText;
            // Only when the registry could not be opened are the typed credentials tried.
            connected = ConnectMachineEx(unc, UserName, Password, 0, errorText);
            if (!connected) {
                // Nothing may stay behind of a connection that failed half-way.
                DisconnectMachine(unc, true);
                return;
            }
        }
    }
    // With no frame nothing is refreshed and no notice is posted.
    const bool refreshed = FFrame && FFrame->RefreshMachineNow(machine.Id, Mask);
    // The typed credentials are for this machine's refresh only: later access to the machine goes as the
    // program's own logon again.
    if (connected)
        DisconnectMachine(unc, true);
    if (refreshed) {
        const qint32 id = machine.Id;
        // The handler is copied into the posted call, so it runs on the dialog's thread without
        // reading this thread object afterwards.
        auto notify = OnRefreshed;
        PostToDialog([notify, id] {
            if (notify)
                notify(id);
        });
    }
}

// ---------------------------------------------------------------------------------------------------
// The machine cell: the row's picture, then the name.

namespace {

class TMachineCellDelegate : public QStyledItemDelegate {
public:
    TMachineCellDelegate(TDataGrid* grid, TkbmMemTable* table)
        : QStyledItemDelegate(grid), FGrid(grid), FTable(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view's row is mapped to a row of the table; a cell that maps to none is painted the
        // default way.
        const int row = FGrid->ViewModel()->SourceRow(index);
        if (row < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
        const int image = FTable->RowValue(row, qfImageIndex).toInt();
        const QSize size(16, 16);
        // A 16 by 16 picture 2 pixels from the cell's left and centred vertically; the name starts
        // 6 pixels after it, 24 pixels in, and is cut with an ellipsis to the width left.
        const QRect imageRect(option.rect.left() + 2, option.rect.top() + (option.rect.height() - size.height()) / 2,
                              size.width(), size.height());
        TMachineDisconnectedMachinesForm::MachineImage(image).paint(painter, imageRect);
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
        const QRect textRect = option.rect.adjusted(2 + size.width() + 6, 0, -2, 0);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(FTable->RowValue(row, qfMachineName).toString(), Qt::ElideRight,
                                                        textRect.width()));
        // The focus frame is drawn here because this paint replaces the default drawing of the
        // cell.
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(palette.color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }

private:
    TDataGrid* FGrid;
    TkbmMemTable* FTable;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// TMachineDisconnectedMachinesForm

TMachineDisconnectedMachinesForm::TMachineDisconnectedMachinesForm(QWidget* owner)
    : TBaseProcessedMachinesForm(owner), xQuery(std::make_unique<TkbmMemTable>(QStringLiteral("xQuery"))) {
    setObjectName(QStringLiteral("MachineDisconnectedMachinesForm"));
    setWindowTitle(QStringLiteral("Disconnected Machines"));
    SetBorderStyle(bsDialog);
    resize(635, 416);
    Heading->SetTexts(QStringLiteral("Disconnected Machines"), QStringLiteral("Display all disconnected machines."));

    // Fields are added in TQueryField order; ID and ImageIndex are kept in the table but hidden
    // from the grid.
    TField* id = xQuery->AddField(QStringLiteral("ID"), ftInteger);
    id->SetVisible(false);
    xQuery->AddField(QStringLiteral("ImageIndex"), ftInteger)->SetVisible(false);
    xQuery->AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    xQuery->AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    xQuery->AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("       Machine"));
    xQuery->AddField(QStringLiteral("Description"), ftString, 80)->SetDisplayLabel(QStringLiteral("Description"));
    xQuery->AddField(QStringLiteral("Ping Result"), ftString, 200);
    xQuery->Open();

    dxDBGrid1->SetDataSet(xQuery.get());
    const int machine = dxDBGrid1->ColumnByFieldName(QStringLiteral("MachineName"));
    const int domain = dxDBGrid1->ColumnByFieldName(QStringLiteral("DomainName"));
    const int provider = dxDBGrid1->ColumnByFieldName(QStringLiteral("ProviderName"));
    const int description = dxDBGrid1->ColumnByFieldName(QStringLiteral("Description"));
    const int ping = dxDBGrid1->ColumnByFieldName(QStringLiteral("Ping Result"));
    // Columns go Machine, Domain, Provider, Description, Ping Result; the ping column stays hidden
    // until a ping pass shows it.
    dxDBGrid1->SetColumnIndex(machine, 0);
    dxDBGrid1->SetColumnIndex(domain, 1);
    dxDBGrid1->SetColumnIndex(provider, 2);
    dxDBGrid1->SetColumnIndex(description, 3);
    dxDBGrid1->SetColumnIndex(ping, 4);
    dxDBGrid1->SetColumnWidth(machine, 140);
    dxDBGrid1->SetColumnWidth(domain, 90);
    dxDBGrid1->SetColumnWidth(provider, 170);
    dxDBGrid1->SetColumnWidth(description, 170);
    dxDBGrid1->SetColumnWidth(ping, 330);
    dxDBGrid1->SetColumnVisible(ping, false);
    // The ping results are shown on one line: their lines joined by ", ".
    dxDBGrid1->Column(ping).OnGetText = [](int, const QString& text) {
        return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(", "));
    };
    // The machine column is drawn by TMachineCellDelegate, which reads the picture index and name
    // straight from xQuery.
    dxDBGrid1->View()->setItemDelegateForColumn(machine, new TMachineCellDelegate(dxDBGrid1, xQuery.get()));

    ckAttempManulConnectionOnFailure =
        new QCheckBox(QStringLiteral("&Attempt manual connection on Refresh failure"), OptionsArea);
    ckAttempManulConnectionOnFailure->setObjectName(QStringLiteral("ckAttempManulConnectionOnFailure"));
    OptionsArea->layout()->addWidget(ckAttempManulConnectionOnFailure);

    Ping1 = new TPing(this);
    Ping1->setObjectName(QStringLiteral("Ping1"));
    // The two callbacks carry a ping pass from the name lookup to the echo and from the echo to
    // the result.
    Ping1->OnDnsLookupDone = [this](TPing&, int error) { PingLookupDone(error); };
    Ping1->OnEchoReply = [this](TPing&, int error) { PingEchoReply(error); };
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One tick a second drives the ping pass through Timer1Timer.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    mniRefreshAll = PopupMenu->addAction(QStringLiteral("Refresh &All"));
    mniRefreshAll->setObjectName(QStringLiteral("mniRefreshAll"));
    mniRefreshSelected = PopupMenu->addAction(QStringLiteral("Refresh &Selected"));
    mniRefreshSelected->setObjectName(QStringLiteral("mniRefreshSelected"));
    PopupMenu->addSeparator();
    mniPingAll = PopupMenu->addAction(QStringLiteral("&Ping All"));
    mniPingAll->setObjectName(QStringLiteral("mniPingAll"));
    mniPingSelected = PopupMenu->addAction(QStringLiteral("Ping Selected"));
    mniPingSelected->setObjectName(QStringLiteral("mniPingSelected"));
    // The items are enabled or disabled again each time, just before the menu opens.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    connect(mniRefreshAll, &QAction::triggered, this, [this] { mniRefreshAllClick(); });
    connect(mniRefreshSelected, &QAction::triggered, this, [this] { mniRefreshSelectedClick(); });
    connect(mniPingAll, &QAction::triggered, this, [this] { mniPingClick(false); });
    connect(mniPingSelected, &QAction::triggered, this, [this] { mniPingClick(true); });
    dxDBGrid1->PopupMenu = PopupMenu;
}

TMachineDisconnectedMachinesForm::~TMachineDisconnectedMachinesForm() {
    // The timer is stopped first so no tick starts a lookup during teardown; the refresh thread is
    // finished before xQuery, which its notices edit, and the grid is detached before xQuery is
    // freed.
    Timer1->stop();
    if (ProcessThread)
        FinishThreadNow();
    dxDBGrid1->SetDataSet(nullptr);
}

QIcon TMachineDisconnectedMachinesForm::MachineImage(int imageIndex) {
    // Any index other than kMachineImage, kDisconnectedImage included, gives the unconfirmed
    // picture.
    return imageIndex == kMachineImage ? MachineIcon() : UnconfirmedMachineIcon();
}

bool TMachineDisconnectedMachinesForm::Execute(QWidget* owner, TEnumTreeListFrame* frame, TDataContentFlags mask) {
    auto* dialog = new TMachineDisconnectedMachinesForm(owner);
    int result = QDialog::Rejected;
    try {
        dialog->OptionMask = mask;
        dialog->SetFrame(frame);
        // Only modal result 1 makes Execute return true; the dialog is deleted on every path, an
        // error included.
        result = Dialogs().ExecDialog(dialog);
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
    return result == 1;
}

void TMachineDisconnectedMachinesForm::SetFrame(TEnumTreeListFrame* frame) {
    FFrame = frame;
    // Setting the frame refills the list at once.
    OpenQuery();
}

void TMachineDisconnectedMachinesForm::OpenQuery() {
    struct TRow {
        qint32 Id;
        QString Provider, Domain, Machine, Description;
    };
    std::vector<TRow> rows;
    if (FFrame && FFrame->tbMachineData) {
        // The machine table is read under its lock into a local list, so the lock is released
        // before xQuery is rebuilt.
        TkbmMemTable& table = *FFrame->tbMachineData;
        // The dialog opens while no scan runs (the main window allows one or the other), so this does not wait.
        table.Lock();
        for (int row = 0; row < table.RecordCount(); ++row) {
            // Only rows whose DataContentFlag, read as a 64-bit number, is at least dcDisconnected
            // are taken.
            if (table.RowValue(row, mfDataContentFlag).toLongLong() < qint64(dcDisconnected))
                continue;
            rows.push_back({table.RowValue(row, mfID).toInt(), table.RowValue(row, mfProviderName).toString(),
                            table.RowValue(row, mfDomainName).toString(), table.RowValue(row, mfMachineName).toString(),
                            table.RowValue(row, mfDescription).toString()});
        }
        table.Unlock();
    }
    // The copy is sorted by provider, domain and machine, so xQuery is filled in that order.
    SortByProviderDomainMachine(rows);
    xQuery->DisableControls();
    // Any earlier rows are dropped; every row starts with the disconnected picture and an empty
    // ping result.
    xQuery->EmptyTable();
    for (const TRow& row : rows) {
        xQuery->Append();
        xQuery->Field(qfID)->SetAsInteger(row.Id);
        xQuery->Field(qfImageIndex)->SetAsInteger(kDisconnectedImage);
        xQuery->Field(qfProviderName)->SetAsString(row.Provider);
        xQuery->Field(qfDomainName)->SetAsString(row.Domain);
        xQuery->Field(qfMachineName)->SetAsString(row.Machine);
        xQuery->Field(qfDescription)->SetAsString(row.Description);
        xQuery->Field(qfPingResult)->SetAsString(QString());
        xQuery->Post();
    }
    xQuery->First();
    xQuery->EnableControls();
    SetRecordCount(xQuery->RecordCount());
}

int TMachineDisconnectedMachinesForm::RowOfId(qint32 id) const {
    // A negative result means the ID has no row; every caller checks for it.
    return xQuery->FindRow(QStringLiteral("ID"), QVariant(id));
}

std::vector<int> TMachineDisconnectedMachinesForm::SelectedRows() const {
    std::vector<int> rows;
    for (const TBookmark& bookmark : dxDBGrid1->SelectedBookmarks()) {
        // Selected rows that can no longer be found are left out.
        const int row = xQuery->RowOfBookmark(bookmark);
        if (row >= 0)
            rows.push_back(row);
    }
    return rows;
}

void TMachineDisconnectedMachinesForm::StartProcess(QObject*) {
    // Nothing starts by itself: pinging and refreshing start from the grid's menu.
}

void TMachineDisconnectedMachinesForm::PopupMenuPopup() {
    // While a refresh runs nothing else may start: a second thread would take the place of the running one.
    const bool idle = !ProcessThread;
    mniRefreshAll->setEnabled(idle);
    mniRefreshSelected->setEnabled(idle && !SelectedRows().empty());
    mniPingAll->setEnabled(idle);
    mniPingSelected->setEnabled(idle);
}

void TMachineDisconnectedMachinesForm::SetPreview(bool on) {
    FPreview = on;
    // The results show beside the machine they belong to, where the eye is during a pass.
    const int ping = dxDBGrid1->ColumnByFieldName(QStringLiteral("Ping Result"));
    dxDBGrid1->SetColumnVisible(ping, on);
    // When shown, the ping column moves to position 1, next to the machine.
    if (on)
        dxDBGrid1->SetColumnIndex(ping, 1);
}

void TMachineDisconnectedMachinesForm::SetBusy(bool busy) {
    TBaseProcessedMachinesForm::SetBusy(busy);
    // Either way a ping pass in progress ends here; a new one marks itself again after this.
    Timer1->stop();
    FWaiting = false;
    FPinging = false;
}

// ---- Ping pass ----

void TMachineDisconnectedMachinesForm::mniPingClick(bool selectedOnly) {
    // A running refresh blocks a ping pass; SetBusy(true) also ends any ping pass still going.
    if (ProcessThread)
        return;
    SetBusy(true);
    FIdList.Clear();
    std::vector<int> rows;
    if (selectedOnly) {
        rows = SelectedRows();
    } else {
        for (int row = 0; row < xQuery->RecordCount(); ++row)
            rows.push_back(row);
    }
    for (int row : rows) {
        // A row that cannot be reached is left out. Each row taken has its old result cleared and
        // its ID recorded, so the pass follows IDs rather than row positions.
        if (!xQuery->MoveToRow(row))
            continue;
        xQuery->Edit();
        xQuery->Field(qfPingResult)->SetAsString(QString());
        xQuery->Post();
        FIdList.Add(xQuery->RowValue(row, qfID).toInt());
    }
    xQuery->First();
    // The result column appears before the first reply comes in.
    SetPreview(true);
    FIndex = 0;
    FTicks = 0;
    FPinging = true;
    // The first machine is asked at once rather than a second later.
    Timer1Timer();
    // An empty choice has finished in that first tick.
    if (!FPinging)
        return;
    Timer1->start();
    // The status bar's cancel button lets the user stop the pass.
    StatusCancelPane->SetShowButton(true);
}

void TMachineDisconnectedMachinesForm::Timer1Timer() {
    // A tick does nothing while the reply to the last ask is still awaited, so a slow lookup only
    // delays the pass.
    if (!FPinging || FWaiting)
        return;
    FWaiting = true;
    // With every ID passed, or none chosen, the pass ends here.
    if (FIndex >= FIdList.Count()) {
        FinishPingPass();
        return;
    }
    // FTicks counts ticks spent on the current machine; when it reaches 4 it goes back to 0,
    // FIndex moves to the next ID, and that ID is asked on the same tick. Progress is posted as
    // the share of IDs passed.
    ++FTicks;
    if (FTicks == 4) {
        FTicks = 0;
        ++FIndex;
        if (FIndex >= FIdList.Count()) {
            FinishPingPass();
            return;
        }
        PostMessage(this, WM_WORKER_PROGRESS, 0, Percent(FIdList.Count(), FIndex));
    }
    FPingId = FIdList[FIndex];
    const int row = RowOfId(FPingId);
    // An ID whose row is gone gives an empty name, which DnsLookup refuses; the catch then records
    // Unknown Host, which finds no row to write to.
    const QString name = row >= 0 ? xQuery->RowValue(row, qfMachineName).toString() : QString();
    PostMessage(this, WM_PROCESSING_MACHINE, 0,
                reinterpret_cast<LPARAM>(new QString(TBaseProcessThread::ProcessingText(name))));
    try {
        Ping1->DnsLookup(ExcludeUncPrefix(name));
    } catch (const Exception&) {
        // A lookup that cannot even start counts as an unknown host, so the pass moves on instead of waiting
        // for a reply that never comes.
        PingLookupDone(ERROR_HOST_UNREACHABLE);
    }
}

void TMachineDisconnectedMachinesForm::PingLookupDone(int error) {
    if (error != 0) {
        AppendPingResult(FPingId, QStringLiteral("Unknown Host "));
        // Setting FTicks to 3 makes the next tick reach 4, so a host that does not resolve is not
        // asked again and the pass moves to the next ID.
        FTicks = 3;
        return;
    }
    Ping1->Address = Ping1->DnsResult;
    // The echo is sent on this thread, and its outcome reaches PingEchoReply before Ping returns.
    Ping1->Ping();
}

void TMachineDisconnectedMachinesForm::PingEchoReply(int error) {
    // Both outcomes name the address pinged; a success also gives the reply's data size and
    // round-trip time.
    if (error != 0)
        AppendPingResult(FPingId, QStringLiteral("Cannot ping host (%1) : %2").arg(Ping1->Address, Ping1->ErrorString));
    else
        AppendPingResult(FPingId, QStringLiteral("Received %1 bytes from %2 in %3 msecs")
                                      .arg(Ping1->ReplyDataSize)
                                      .arg(Ping1->Address)
                                      .arg(Ping1->ReplyRoundTrip));
}

void TMachineDisconnectedMachinesForm::AppendPingResult(qint32 id, const QString& line) {
    // The reply belongs to the machine it was asked for, wherever the grid's cursor is by now.
    const int row = RowOfId(id);
    if (row >= 0 && xQuery->MoveToRow(row)) {
        const QString old = xQuery->Field(qfPingResult)->AsString();
        xQuery->Edit();
        // A blank old result is replaced; otherwise the new line goes below it after CR LF.
        xQuery->Field(qfPingResult)->SetAsString(old.trimmed().isEmpty() ? line : old + QStringLiteral("\r\n") + line);
        xQuery->Post();
    }
    // Cleared even when the row is gone, so the next tick can go on.
    FWaiting = false;
}

void TMachineDisconnectedMachinesForm::FinishPingPass() {
    // SetBusy(false) stops the timer and clears FPinging and FWaiting; then progress goes back to
    // 0, the status caption is cleared and the cancel button hidden.
    SetBusy(false);
    PostMessage(this, WM_WORKER_PROGRESS, 0, 0);
    StatusPane->SetCaption(QString());
    StatusCancelPane->SetShowButton(false);
}

void TMachineDisconnectedMachinesForm::StopPinging() {
    // Stopped first so no tick starts another lookup during the wait.
    Timer1->stop();
    // The lookup in progress ends by itself within its time; its reply is awaited so that nothing arrives
    // after the pass has ended.
    while (FWaiting && Ping1->LookupRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    SetBusy(false);
}

// ---- Refresh ----

void TMachineDisconnectedMachinesForm::StartRefresh(bool selectedOnly) {
    if (ProcessThread)
        return;
    SetBusy(true);
    FIdList.Clear();
    // The progress bar is shown for the refresh run.
    RzProgressBar->show();
    std::vector<int> rows;
    if (selectedOnly) {
        rows = SelectedRows();
    } else {
        for (int row = 0; row < xQuery->RecordCount(); ++row)
            rows.push_back(row);
    }
    std::vector<TRefreshThread::TMachine> machines;
    for (int row : rows) {
        const qint32 id = xQuery->RowValue(row, qfID).toInt();
        FIdList.Add(id);
        // IDs and names are copied into the thread's own list, so the thread never reads xQuery.
        machines.push_back({id, xQuery->RowValue(row, qfMachineName).toString()});
    }
    QString userName;
    QString password;
    const bool attempt = ckAttempManulConnectionOnFailure->isChecked();
    // Credentials are asked only when manual connection is chosen; cancelling the prompt leaves
    // the form idle with no thread started.
    if (attempt && !TUserPasswordForm::Execute(this, userName, password)) {
        SetBusy(false);
        return;
    }
    auto* thread = new TRefreshThread(this, FFrame, OptionMask, userName, password, attempt, std::move(machines));
    QPointer<TMachineDisconnectedMachinesForm> self(this);
    // The notice arrives on the dialog's thread; the guarded pointer drops it when the form is
    // already gone.
    thread->OnRefreshed = [self](qint32 id) {
        if (self)
            self->MachineRefreshed(id);
    };
    RunProcessThread(thread);
}

void TMachineDisconnectedMachinesForm::MachineRefreshed(qint32 id) {
    const int row = RowOfId(id);
    // A refreshed machine whose row is gone changes nothing; otherwise its picture becomes
    // kMachineImage.
    if (row < 0 || !xQuery->MoveToRow(row))
        return;
    xQuery->Edit();
    xQuery->Field(qfImageIndex)->SetAsInteger(kMachineImage);
    xQuery->Post();
}

// ---- Stopping and closing ----

void TMachineDisconnectedMachinesForm::StopProcess() {
    // A ping pass has no thread, so it is stopped here; any other case goes to the base form's
    // StopProcess.
    if (FPinging) {
        StopPinging();
        StatusCancelPane->SetShowButton(false);
        PostMessage(this, WM_WORKER_PROGRESS, 0, 0);
        return;
    }
    TBaseProcessedMachinesForm::StopProcess();
}

bool TMachineDisconnectedMachinesForm::KeepProcessRunning() {
    // Returns true when the user declines to stop a ping pass; a yes stops the pass and returns
    // false.
    if (FPinging) {
        if (!ShowConfirmation(QStringLiteral("Stop Pinging process?")))
            return true;
        StopPinging();
        return false;
    }
    // A refresh thread goes through the base's own prompt; with nothing running, false.
    if (ProcessThread)
        return KeepThreadRunning(QStringLiteral("Stop Refresh process?"));
    return false;
}
