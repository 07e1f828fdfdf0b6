/*
 * Provides a tool window listing the grid's hidden columns, with drag and drop to the header using
 * kGridColumnMime. Entries dragged out carry "chooser:" and a column number, and the window
 * accepts "header:" payloads to hide a column. Also provides the grid's hit test over its areas
 * and its right-click handling. An event filter consumes right-button presses and releases, makes
 * the clicked row current and opens PopupMenu over cells, group rows and empty space.
 */
#include "platform/widgets/datagridmenus.h"

#include "platform/widgets/datagrid.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

// ---------------------------------------------------------------------------------------------------
// Column chooser

namespace {
// The chooser's list: an entry dragged out carries its column to the header.
class TChooserList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(kGridColumnMime)}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        if (items.isEmpty())
            return nullptr;
        auto* mime = new QMimeData;
        // The payload carries the first dragged item's column index. The "chooser:" prefix tells
        // it apart from header drags.
        mime->setData(kGridColumnMime,
                      QByteArray("chooser:") + QByteArray::number(items.front()->data(Qt::UserRole).toInt()));
        return mime;
    }
};
} // namespace

TGridColumnChooser::TGridColumnChooser(TDataGrid* grid) : QFrame(grid, Qt::Tool), m_grid(grid) {
    setWindowTitle(tr("Customize"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_list = new TChooserList(this);
    m_list->setDragEnabled(true);
    layout->addWidget(m_hint);
    layout->addWidget(m_list, 1);
    resize(200, 260);
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { m_grid->SetColumnVisible(item->data(Qt::UserRole).toInt(), true); });
    connect(grid, &TDataGrid::ColumnsChanged, this, &TGridColumnChooser::Refresh);
    // Dragging an entry out carries its column to the header.
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    Refresh();
}

void TGridColumnChooser::SetHint(const QString& hint) {
    // "Title|Text": the title above, the text as the hint.
    const int bar = hint.indexOf(QLatin1Char('|'));
    // "Columns|Drag here" shows "Drag here" with tooltip "Columns". Without a bar the whole string
    // is used for both, and an empty hint hides the label.
    m_hint->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
    m_hint->setToolTip(bar >= 0 ? hint.left(bar) : hint);
    m_hint->setVisible(!hint.isEmpty());
    m_list->setToolTip(m_hint->toolTip());
}

void TGridColumnChooser::Refresh() {
    m_list->clear();
    for (int column = 0; column < m_grid->ColumnCount(); ++column) {
        // Only hidden columns are listed. Each item keeps its column index in UserRole.
        if (m_grid->ColumnVisible(column))
            continue;
        auto* item = new QListWidgetItem(m_grid->Column(column).Caption, m_list);
        item->setData(Qt::UserRole, column);
    }
}

void TGridColumnChooser::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that start in the header are accepted.
    if (event->mimeData()->data(kGridColumnMime).startsWith("header:"))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGridColumnChooser::dropEvent(QDropEvent* event) {
    const QByteArray payload = event->mimeData()->data(kGridColumnMime);
    // The number after the first colon is the column, so "header:3" hides column 3.
    m_grid->SetColumnVisible(payload.mid(payload.indexOf(':') + 1).toInt(), false);
    event->acceptProposedAction();
}

void TGridColumnChooser::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    m_grid->Header()->viewport()->update();
}

// ---- Hit test and mouse

TGridHitInfo TDataGrid::HitTest(const QPoint& globalPos) const {
    // The areas are checked in order: header, band header, footer, group panel, filter bar, then
    // the row viewport. The first one containing the point decides the result.
    TGridHitInfo info;
    if (!m_header->isHidden()) {
        const QPoint p = m_header->mapFromGlobal(globalPos);
        if (m_header->rect().contains(p)) {
            info.Column = m_header->logicalIndexAt(p.x());
            info.Area = ghtColumnHeader;
            if (info.Column >= 0) {
                const int right = m_header->sectionViewportPosition(info.Column) + m_header->sectionSize(info.Column);
                // A point within 3 px of a section's right edge is on the edge. A section at 100
                // with width 80 has its edge from x 177 to 183.
                if (std::abs(p.x() - right) <= 3)
                    info.Area = ghtColumnHeaderEdge;
            }
            return info;
        }
    }
    if (!m_bandHeader->isHidden()) {
        const QPoint p = m_bandHeader->mapFromGlobal(globalPos);
        if (m_bandHeader->rect().contains(p)) {
            info.Area = ghtBandHeader;
            return info;
        }
    }
    if (!m_footer->isHidden()) {
        const QPoint p = m_footer->mapFromGlobal(globalPos);
        if (m_footer->rect().contains(p)) {
            info.Area = ghtGridFooter;
            info.Column = m_footer->ColumnAt(p.x());
            return info;
        }
    }
    if (!m_groupPanel->isHidden() && m_groupPanel->rect().contains(m_groupPanel->mapFromGlobal(globalPos))) {
        info.Area = ghtGroupPanel;
        return info;
    }
    if (!m_filterBar->isHidden() && m_filterBar->rect().contains(m_filterBar->mapFromGlobal(globalPos))) {
        info.Area = ghtFilterBar;
        return info;
    }
    const QPoint p = m_view->viewport()->mapFromGlobal(globalPos);
    if (!m_view->viewport()->rect().contains(p))
        return info;
    const QModelIndex idx = m_view->indexAt(p);
    if (!idx.isValid())
        return info;
    info.Column = m_header->logicalIndexAt(p.x());
    if (m_model->IsGroup(idx)) {
        info.Area = ghtGroupRow;
        // A group row becomes a group footer hit when a group summary is set on the column. If
        // several are, the last one's index is kept.
        for (int i = 0; i < int(m_groupSummaries.size()); ++i) {
            if (m_groupSummaries[size_t(i)].Column == info.Column) {
                info.Area = ghtGroupFooter;
                info.SummaryItem = i;
            }
        }
        return info;
    }
    info.Area = ghtCell;
    return info;
}

void TDataGrid::GridMouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    if (button != Qt::RightButton || !PopupMenu || !PopupMenuAutoPopup)
        return;
    const TGridHitInfo hit = HitTest(globalPos);
    // The menu opens only over cells, group rows and empty space, and only for the right button
    // with a menu set and auto-popup on.
    if (hit.Area == ghtCell || hit.Area == ghtNowhere || hit.Area == ghtGroupRow)
        PopupMenu->popup(globalPos);
}

void TDataGrid::GridMouseUp(Qt::MouseButton, const QPoint&) {}

// Right-button presses and releases are consumed (true), so the watched widget never sees them.
// All other events go to the base class.
bool TDataGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint global = mouse->globalPosition().toPoint();
            if (event->type() == QEvent::MouseButtonPress) {
                // A right click also makes the row under the mouse current, as a list does.
                if (watched == m_view->viewport()) {
                    const QModelIndex idx = m_view->indexAt(mouse->position().toPoint());
                    // An already selected row keeps the current selection, so a multi-row
                    // selection survives the right click.
                    if (idx.isValid() && !m_view->selectionModel()->isSelected(idx))
                        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                                           QItemSelectionModel::Rows);
                }
                GridMouseDown(Qt::RightButton, global);
            } else {
                GridMouseUp(Qt::RightButton, global);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Column chooser

bool TDataGrid::ColumnChooserVisible() const {
    return m_chooser && m_chooser->isVisible();
}

void TDataGrid::ShowColumnChooser(const QString& hint) {
    // The chooser is created on first show and then reused. It is placed 20 px inside the grid's
    // right edge and 40 px down.
    if (!m_chooser)
        m_chooser = new TGridColumnChooser(this);
    m_chooser->SetHint(hint);
    m_chooser->Refresh();
    m_chooser->move(mapToGlobal(QPoint(width() - m_chooser->width() - 20, 40)));
    m_chooser->show();
}

void TDataGrid::HideColumnChooser() {
    if (m_chooser)
        m_chooser->hide();
}
