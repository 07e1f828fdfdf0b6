/*
 * Shows the machine queue table in a grid, and lays a hint panel over the grid while the table has
 * no rows. A table count link calls tbServiceInstallAfterCountChanged after each change, which
 * creates or deletes the hint and emits the new count. Drags from the machine tree reach the same
 * two handlers along two paths: through the grid viewport's event filter, and through the hint
 * panel's callbacks. Dropped machines go to the tree frame's own drop logic.
 */
#include "deploy/queueregion.h"

#include "deploy/addiptoqueue.h"
#include "deploy/queuetable.h"
#include "deploy/regiongrid.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/dialogseam.h"
#include "ui/qvybaseform.h"
#include "ui/qvydbgrid.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

// ---- TClearPanel

TClearPanel::TClearPanel(QWidget* host) : QWidget(host), FHost(host) {
    setObjectName(QStringLiteral("ClearPanel"));
    setAcceptDrops(true);
    setAutoFillBackground(false);
    // The panel follows its host's size as well, so that the hint stays centred when the window is sized.
    host->installEventFilter(this);
    show();
    raise();
}

void TClearPanel::SetText(const QString& text) {
    FText = text;
    const QFontMetrics metrics(font());
    // The panel is sized to its text: one pixel wider than the text's advance and one line high.
    resize(metrics.horizontalAdvance(FText) + 1, metrics.height());
    Centre();
    update();
}

void TClearPanel::Centre() {
    if (!FHost)
        return;
    // Integer division centres the panel. For example, a 400×300 host and a 201×16 panel put it at
    // (99, 142).
    move((FHost->width() - width()) / 2, (FHost->height() - height()) / 2);
}

bool TClearPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FHost && event->type() == QEvent::Resize)
        Centre();
    return QWidget::eventFilter(watched, event);
}

void TClearPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The panel is filled with the host's Base colour, so it blends with the empty grid behind it.
    const QColor background = FHost ? FHost->palette().color(QPalette::Base) : palette().color(QPalette::Base);
    painter.fillRect(rect(), background);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, FText);
}

void TClearPanel::dragEnterEvent(QDragEnterEvent* event) {
    // QDragEnterEvent derives from QDragMoveEvent, so entering uses the same accept rule as
    // moving.
    dragMoveEvent(event);
}

void TClearPanel::dragMoveEvent(QDragMoveEvent* event) {
    // Without a handler, the drag is ignored and a drop on the hint is refused.
    if (OnDragOver)
        OnDragOver(event);
    else
        event->ignore();
}

void TClearPanel::dropEvent(QDropEvent* event) {
    if (OnDragDrop)
        OnDragDrop(event);
}

// ---- TQueueRegion

TQueueRegion::TQueueRegion(TQueueTable& queue, QWidget* parent) : QWidget(parent), FQueue(queue) {
    setObjectName(QStringLiteral("QueueRegion"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    grdServiceInstall = new TQvyDbGrid(this);
    grdServiceInstall->setObjectName(QStringLiteral("grdServiceInstall"));
    grdServiceInstall->RegistryPath = QStringLiteral("..\\grdServiceInstall");
    grdServiceInstall->OptionsBehavior = edgoAutoSort | edgoMultiSelect | edgoStoreToRegistry;
    grdServiceInstall->Filter.AutoDataSetFilter = true;
    // Hiding the ID field keeps the auto-increment number out of the grid.
    FQueue.Table().FieldByName(QStringLiteral("ID"))->SetVisible(false);
    grdServiceInstall->SetDataSet(&FQueue.Table());
    for (const char* field : {"ProviderName", "DomainName", "MachineName"})
        grdServiceInstall->SetColumnWidth(grdServiceInstall->ColumnByFieldName(QString::fromLatin1(field)), 160);
    grdServiceInstall->Column(grdServiceInstall->ColumnByFieldName(QStringLiteral("MachineName"))).AllowGroup = false;
    grdServiceInstall->SortByColumn(grdServiceInstall->ColumnByFieldName(QStringLiteral("DomainName")),
                                    Qt::DescendingOrder);
    layout->addWidget(grdServiceInstall);

    // Item views receive drag and drop on their viewport, so drops are enabled and filtered there
    // rather than on the grid widget.
    QWidget* viewport = grdServiceInstall->View()->viewport();
    viewport->setAcceptDrops(true);
    viewport->installEventFilter(this);

    MachineAddIPToQueue = new TMachineAddIPToQueue(FQueue, this);
    MachineAddIPToQueue->setWindowFlag(Qt::Dialog);
    MachineAddIPToQueue->OnRangeAdded = [this] { emit AddressRangeAdded(); };

    // The link calls tbServiceInstallAfterCountChanged after each change of the table. The direct
    // call after it sets the hint and count for the table as it already is.
    FCountLink = std::make_unique<TTableCountLink>(FQueue.Table(), [this] { tbServiceInstallAfterCountChanged(); });
    tbServiceInstallAfterCountChanged();
}

TQueueRegion::~TQueueRegion() {
    // Dropping the link first stops its callback before the region's members and child widgets are
    // torn down.
    FCountLink.reset();
}

QString TQueueRegion::QueuedText() const {
    return FQueue.QueuedText();
}

bool TQueueRegion::ExecuteEnabled() const {
    return FQueue.ExecuteEnabled();
}

TProcessingTarget TQueueRegion::ProcessingTarget() {
    TProcessingTarget target;
    target.Grid = grdServiceInstall;
    target.Table = &FQueue.Table();
    target.PageIndex = 0;
    target.LoadFromFile = [this](const QString& fileName, bool merge) { FQueue.LoadFromFile(fileName, merge); };
    target.SaveToFile = [this](const QString& fileName) { FQueue.SaveToFile(fileName); };
    return target;
}

void TQueueRegion::tbServiceInstallAfterCountChanged() {
    const int count = FQueue.Count();
    if (count != 0) {
        // Deleting through the QPointer is a no-op when no hint exists, and the pointer becomes
        // null once the panel is deleted.
        delete FHint.data();
    } else if (!FHint) {
        // The hint is a child of the grid, so the grid is its host, and its drag callbacks lead
        // back to this region's handlers.
        FHint = new TClearPanel(grdServiceInstall);
        FHint->OnDragOver = [this](QDragMoveEvent* event) { grdServiceInstallDragOver(event); };
        FHint->OnDragDrop = [this](QDropEvent* event) { grdServiceInstallDragDrop(event); };
        FHint->SetText(TQueueTable::EmptyHintText());
    }
    emit QueueCountChanged(count);
}

void TQueueRegion::grdServiceInstallDragOver(QDragMoveEvent* event) {
    TEnumTreeListDataFrame* frame = TEnumTreeListDataFrame::DragSource(event->mimeData());
    // A drag is accepted only when it comes from a machine tree frame and that frame agrees to
    // drop onto the grid's view.
    const bool accept = frame && frame->DragOverControl(grdServiceInstall->View(), frame->tlMachineList);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TQueueRegion::grdServiceInstallDragDrop(QDropEvent* event) {
    TEnumTreeListDataFrame* frame = TEnumTreeListDataFrame::DragSource(event->mimeData());
    if (!frame) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A wait cursor is shown while the frame adds the dropped machines, and restored after the
    // guarded call returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunGuarded(this, [&] { frame->DropOnControl(grdServiceInstall->View(), frame->tlMachineList, false); });
    QApplication::restoreOverrideCursor();
}

void TQueueRegion::AddIPsAddressRangetoMachineQueue1Click() {
    Dialogs().ExecDialog(MachineAddIPToQueue);
}

void TQueueRegion::Loaded() {
    RunGuarded(this, [this] { grdServiceInstall->Loaded(); });
}

bool TQueueRegion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grdServiceInstall->View()->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Returning true consumes the viewport's drag events, so the view's own drag handling
            // does not also run.
            grdServiceInstallDragOver(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop:
            grdServiceInstallDragDrop(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
