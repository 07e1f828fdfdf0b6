#pragma once
// "Disconnected Machines": the machines of the list that carry the unconfirmed bit, with two actions from the
// grid's context menu. A ping pass runs in the user-interface thread, one machine at a time on a one-second
// timer: a name lookup, then one echo per tick, every reply line kept under the machine's row. A refresh runs
// on a TRefreshThread that scans each machine again through the machine frame (RefreshMachineNow), after
// connecting with typed credentials when asked to; a machine that answered gets the ordinary machine picture.
#include "core/lists.h"
#include "inventory/machinetable.h"
#include "inventory/processedmachinesform.h"

#include <QIcon>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QLineEdit;
class QMenu;
class TEnumTreeListFrame;

/// The ping component: resolves a name on a thread of its own and sends one echo synchronously.
class TPing : public QObject {
    Q_OBJECT
public:
    explicit TPing(QObject* parent = nullptr);
    ~TPing() override;

    int Size = 56;     // bytes of echo data
    int Timeout = 900; // milliseconds
    int TTL = 64;
    int Flags = 0;
    /// The address the echo goes to (dotted).
    QString Address;
    /// The address the last lookup found.
    QString DnsResult;
    /// The text of the last failure.
    QString ErrorString;
    /// The last reply: its data size, its round-trip time (milliseconds), who answered.
    int ReplyDataSize = 0;
    int ReplyRoundTrip = 0;
    QString ReplyAddress;

    /// Starts resolving Host; OnDnsLookupDone follows in this object's thread (Error 0: DnsResult holds the
    /// address). Raises Exception when Host is empty or a lookup is still running.
    void DnsLookup(const QString& host);
    bool LookupRunning() const { return FLookupRunning.load(); }
    /// One echo to Address; OnEchoReply runs before it returns (Error 0: the host answered). True when it
    /// answered.
    bool Ping();

    std::function<void(TPing& sender, int error)> OnDnsLookupDone;
    std::function<void(TPing& sender, int error)> OnEchoReply;

private:
    void JoinLookup();
    std::thread FLookup;
    std::atomic<bool> FLookupRunning{false};
    std::shared_ptr<std::atomic<bool>> FAlive;
};

/// "Enter Credentials": a user name and a password, OK only while both are filled in.
class TUserPasswordForm : public TQvyBaseForm {
    Q_OBJECT
public:
    explicit TUserPasswordForm(QWidget* owner = nullptr);

    /// Shows the prompt modally (with a short beep); on OK copies both texts out and gives true.
    static bool Execute(QWidget* owner, QString& userName, QString& password);

    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    void UpdateOK();
};

class TRefreshThread : public TBaseProcessThread {
public:
    struct TMachine {
        qint32 Id = -1;
        QString Name;
    };
    /// Dialog: the disconnected-machines dialog; Machines: the IDs to refresh with their names, in order.
    TRefreshThread(QObject* dialog, TEnumTreeListFrame* frame, TDataContentFlags mask, const QString& userName,
                   const QString& password, bool attemptConnection, std::vector<TMachine> machines);
    ~TRefreshThread() override;

    TDataContentFlags Mask = 0;
    QString UserName;
    QString Password;
    bool AttemptConnection = false;
    std::vector<TMachine> Machines;

    /// Called with the ID that refreshed successfully, in the user-interface thread.
    std::function<void(qint32 id)> OnRefreshed;

    /// Called with each machine's name before it is refreshed; tests hold the thread in mid-run with it.
    static std::function<void(const QString& machine)> BeforeMachineHook;

protected:
    void Execute() override;

private:
    void RefreshOne(const TMachine& machine);
    TEnumTreeListFrame* FFrame;
};

class TMachineDisconnectedMachinesForm : public TBaseProcessedMachinesForm {
    Q_OBJECT
public:
    explicit TMachineDisconnectedMachinesForm(QWidget* owner = nullptr);
    ~TMachineDisconnectedMachinesForm() override;

    /// Lists the disconnected machines of the frame's table and shows the dialog modally; Mask is the main
    /// window's scan option mask, which a refresh uses. True only for modal result 1 (never: the dialog is left
    /// with "&Close" or Escape).
    static bool Execute(QWidget* owner, TEnumTreeListFrame* frame, TDataContentFlags mask = dcBasic);

    /// Keeps the frame and fills the list from its table: every machine whose flag is 0x80000 or more, by
    /// provider, domain and machine; the cancel pane shows their count.
    void SetFrame(TEnumTreeListFrame* frame);
    void OpenQuery();
    TEnumTreeListFrame* Frame() const { return FFrame; }
    TDataContentFlags OptionMask = dcBasic;

    /// ID, ImageIndex (32 at first), ProviderName, DomainName, MachineName, Description, "Ping Result".
    std::unique_ptr<TkbmMemTable> xQuery;
    QCheckBox* ckAttempManulConnectionOnFailure = nullptr;
    TPing* Ping1 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* mniRefreshAll = nullptr;
    QAction* mniRefreshSelected = nullptr;
    QAction* mniPingAll = nullptr;
    QAction* mniPingSelected = nullptr;

    /// The picture of an ImageIndex: 1 the ordinary machine, anything else the disconnected one.
    static QIcon MachineImage(int imageIndex);

    // ---- Ping ----
    /// "&Ping All" (all rows in list order) or "Ping Selected" (the selected rows in selection order).
    void mniPingClick(bool selectedOnly);
    void Timer1Timer();
    /// Appends a line to the "Ping Result" of the row with that ID.
    void AppendPingResult(qint32 id, const QString& line);
    bool Pinging() const { return FPinging; }
    /// A lookup or echo of the pass is awaited.
    bool WaitingForReply() const { return FWaiting; }
    /// Whether the grid shows the ping results.
    bool PreviewOn() const { return FPreview; }
    void SetPreview(bool on);

    // ---- Refresh ----
    void mniRefreshAllClick() { StartRefresh(false); }
    void mniRefreshSelectedClick() { StartRefresh(true); }
    void StartRefresh(bool selectedOnly);
    /// The refreshed machine's row shows the ordinary machine picture.
    void MachineRefreshed(qint32 id);

    void PopupMenuPopup();
    void StartProcess(QObject* sender) override;
    void SetBusy(bool busy) override;
    void StopProcess() override;
    bool KeepProcessRunning() override;

    /// The table rows of the grid's selection, in selection order.
    std::vector<int> SelectedRows() const;
    /// The row of an ID in xQuery, -1 when none.
    int RowOfId(qint32 id) const;

private:
    void FinishPingPass();
    /// Stops the timer and lets messages run until the awaited reply has arrived.
    void StopPinging();
    void PingLookupDone(int error);
    void PingEchoReply(int error);

    TEnumTreeListFrame* FFrame = nullptr;
    TIntegerList FIdList;
    int FIndex = 0;
    int FTicks = 0;
    bool FWaiting = false;
    bool FPinging = false;
    bool FPreview = false;
    /// The machine the lookup and echo in progress are for.
    qint32 FPingId = -1;
};
