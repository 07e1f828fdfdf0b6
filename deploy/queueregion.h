#pragma once
// The queue region of the "&Machine Queue" page: the grid grdServiceInstall over the queue table, the hint
// laid over it while the queue is empty, machines dropped from the machine tree, and the address-range
// window. The Processing menu (processingmenu.h) works on its grid through ProcessingTarget.
#include "deploy/processingmenu.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QDragMoveEvent;
class QDropEvent;
class TMachineAddIPToQueue;
class TQueueTable;
class TQvyDbGrid;
class TTableCountLink;

/// A hint text laid over a host control, centred on it. Machines dragged over the hint go to the host's
/// drag handlers, so a drop on the hint acts as a drop on the host.
class TClearPanel : public QWidget {
    Q_OBJECT
public:
    explicit TClearPanel(QWidget* host);
    QWidget* HostControl() const { return FHost; }
    QString Text() const { return FText; }
    /// Sets the text, sizes the panel to it and centres it on the host.
    void SetText(const QString& text);

    /// The host's drag handlers (taken over when the panel is made).
    std::function<void(QDragMoveEvent*)> OnDragOver;
    std::function<void(QDropEvent*)> OnDragDrop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Centre();
    QPointer<QWidget> FHost;
    QString FText;
};

class TQueueRegion : public QWidget {
    Q_OBJECT
public:
    /// The queue table belongs to the main window; the region shows it and works on it.
    explicit TQueueRegion(TQueueTable& queue, QWidget* parent = nullptr);
    ~TQueueRegion() override;

    TQueueTable& Queue() const { return FQueue; }
    TQvyDbGrid* grdServiceInstall = nullptr;
    /// Created with the region and kept, so its edits keep their text.
    TMachineAddIPToQueue* MachineAddIPToQueue = nullptr;

    /// Whether a scan runs (a drop is then still taken, as the tree's own rules decide).
    std::function<bool()> IsScanRunning;

    /// The hint over the empty grid; null while the queue has rows.
    TClearPanel* HintPanel() const { return FHint; }
    /// "Queued: %d".
    QString QueuedText() const;
    /// "&Execute Action" follows the queue: enabled with rows.
    bool ExecuteEnabled() const;

    /// The Processing menu's view of the queue grid.
    TProcessingTarget ProcessingTarget();

    /// The count, the hint and the "&Execute Action" state after the queue changed (runs by itself after
    /// every change of the table).
    void tbServiceInstallAfterCountChanged();

    /// Drag handlers of the grid (and of the hint over it): machines dragged from the machine tree.
    void grdServiceInstallDragOver(QDragMoveEvent* event);
    void grdServiceInstallDragDrop(QDropEvent* event);

    /// Shows the address-range window modally.
    void AddIPsAddressRangetoMachineQueue1Click();

    /// The end of the main window's loading: the grid's stored layout.
    void Loaded();

signals:
    /// The queue's row count after a change (the status line's "Queued: %d" and "&Execute Action").
    void QueueCountChanged(int count);
    /// A range was queued: the main window shows the queue page.
    void AddressRangeAdded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TQueueTable& FQueue;
    QPointer<TClearPanel> FHint;
    std::unique_ptr<TTableCountLink> FCountLink;
};
