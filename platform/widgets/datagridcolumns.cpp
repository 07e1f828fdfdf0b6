/*
 * Draws and handles the grid's three column strips (the header, the group panel and the band
 * header) and carries TDataGrid's column, auto-fit, layout and band methods. A column dragged out
 * of the header or the group panel carries a payload of "header:" or "panel:" followed by its
 * logical index. The header takes back only drags that did not start in itself, and the group
 * panel takes any column drag and groups that column. Auto-fit requests pile up rows, or a flag
 * for all rows, in the grid and run as one pass from a zero-delay timer. Layout reads can be
 * bracketed by BeginLayoutRead and EndLayoutRead so that ViewChanged runs once, when the outermost
 * bracket closes.
 */
#include "platform/widgets/datagridcolumns.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datagridvalues.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <algorithm>

using gridvalues::IsNumericType;

// ---------------------------------------------------------------------------------------------------
// Header

TDataGridHeader::TDataGridHeader(TDataGrid* grid) : QHeaderView(Qt::Horizontal), m_grid(grid) {
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    // The sort arrows and their numbers are drawn by paintSection itself, so the built-in
    // indicator stays off.
    setSortIndicatorShown(false);
    // Drops are accepted so that a column dragged from the group panel or elsewhere can be put
    // back into the header.
    setAcceptDrops(true);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

// The rectangle is 14 pixels wide, 2 pixels in from the section's right edge and 2 from the top
// and bottom. It uses the viewport position, so it follows horizontal scrolling. For example, a
// section at x 100 that is 80 wide, in a header 24 high, gives QRect(164, 2, 14, 20).
QRect TDataGridHeader::FilterButtonRect(int logicalIndex) const {
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    const int bw = 14;
    return QRect(x + w - bw - 2, 2, bw, height() - 4);
}

void TDataGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    // The text is cleared so the style draws only the section's frame and background; the caption
    // is drawn elided below, after room is made for the marks.
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    // The style restores an empty clip region when there was none: keep the painter's state apart.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();

    const int sortIndex = m_grid->SortIndexOf(logicalIndex);
    const bool filtered = m_grid->ColumnFiltered(logicalIndex);
    // The text rectangle loses 4 pixels on each side, 16 more for the filter arrow, and 12 for a
    // sort arrow or 20 when a number follows it. For a section 0..99 with a filter and two sorted
    // columns, this gives right edges of 95, then 79, then 59; the arrow is centred at 67 and the
    // number starts at 71.
    QRect textRect = rect.adjusted(4, 0, -4, 0);
    const bool showFilter = m_grid->Filter.Active;
    if (showFilter)
        textRect.setRight(textRect.right() - 16);
    if (sortIndex >= 0)
        textRect.setRight(textRect.right() - (m_grid->SortedColumns().size() > 1 ? 20 : 12));
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    const Qt::Alignment align = m_grid->Column(logicalIndex).Alignment;
    painter->drawText(textRect, int(align | Qt::AlignVCenter),
                      fontMetrics().elidedText(m_grid->Column(logicalIndex).Caption, Qt::ElideRight, textRect.width()));
    if (sortIndex >= 0) {
        const bool up = m_grid->SortOrderOf(logicalIndex) == Qt::AscendingOrder;
        // The arrow sits in the gap reserved to the right of the text.
        const int cx = textRect.right() + 8;
        const int cy = rect.center().y();
        QPolygon arrow;
        if (up)
            arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(arrow);
        // When more than one column sorts, the column's 1-based position in the sort is drawn
        // after the arrow.
        if (m_grid->SortedColumns().size() > 1) {
            QFont small = font();
            small.setPointSizeF(small.pointSizeF() * 0.75);
            painter->setFont(small);
            painter->drawText(QRect(cx + 4, rect.top(), 10, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              QString::number(sortIndex + 1));
        }
    }
    if (showFilter) {
        QRect button(rect.right() - 15, rect.top() + 3, 13, rect.height() - 6);
        const int cx = button.center().x();
        const int cy = button.center().y();
        QPolygon arrow;
        arrow << QPoint(cx - 3, cy - 1) << QPoint(cx + 4, cy - 1) << QPoint(cx, cy + 3);
        painter->setRenderHint(QPainter::Antialiasing);
        // The arrow takes the highlight colour only when this column has a filter of its own.
        const QColor color = filtered ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
        painter->setPen(color);
        painter->setBrush(color);
        painter->drawPolygon(arrow);
    }
    painter->restore();
}

// A left press on the filter button opens the drop-down and is consumed there, so QHeaderView
// never starts a move, resize or click for it.
void TDataGridHeader::mousePressEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0 && m_grid->Filter.Active &&
        FilterButtonRect(section).contains(event->position().toPoint())) {
        m_grid->ShowFilterDropDown(section);
        event->accept();
        return;
    }
    // Only a left press is remembered as a candidate click or drag.
    m_pressed = event->button() == Qt::LeftButton ? section : -1;
    m_pressPos = event->position().toPoint();
    m_dragging = false;
    // The grid's m_userSizing is set for the length of a left press; both release paths clear it
    // again.
    m_grid->m_userSizing = event->button() == Qt::LeftButton;
    QHeaderView::mousePressEvent(event);
}

void TDataGridHeader::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A left press that moves more than 4 pixels above or below the header turns into a column
    // drag out of the header.
    if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton) && !m_dragging &&
        (pos.y() < -4 || pos.y() > height() + 4)) {
        // Out of the header: the column is dragged to the group panel or the column chooser.
        m_dragging = true;
        // A release at the press position is sent to QHeaderView, so its own pending press (such
        // as a section move) ends where it began instead of following the drag.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos), event->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        const int column = m_pressed;
        m_pressed = -1;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        // The payload names the source and the logical column, e.g. "header:3".
        mime->setData(kGridColumnMime, QByteArray("header:") + QByteArray::number(column));
        drag->setMimeData(mime);
        // The drag image is as wide as the section and shows the caption.
        QPixmap pixmap(sectionSize(column), height());
        pixmap.fill(palette().color(QPalette::Button));
        QPainter p(&pixmap);
        p.drawText(pixmap.rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter, m_grid->Column(column).Caption);
        p.end();
        drag->setPixmap(pixmap);
        // exec blocks until the drop is over. m_dragging stays set, so later moves bypass
        // QHeaderView until a release or a new press clears it.
        drag->exec(Qt::MoveAction);
        return;
    }
    if (!m_dragging)
        QHeaderView::mouseMoveEvent(event);
}

void TDataGridHeader::mouseReleaseEvent(QMouseEvent* event) {
    // After a drag the release only clears the state; no click or base handling follows.
    if (m_dragging) {
        m_dragging = false;
        m_grid->m_userSizing = false;
        return;
    }
    const int section = logicalIndexAt(event->position().toPoint());
    // A click needs a left release on the pressed section, less than the drag distance away, and
    // not on a resize handle (where the cursor is the split shape). This keeps the end of a resize
    // from counting as a click.
    const bool click =
        event->button() == Qt::LeftButton && section >= 0 && section == m_pressed &&
        (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance() &&
        cursor().shape() != Qt::SplitHCursor;
    // The modifiers and the click decision are taken before the base release runs.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(event);
    m_grid->m_userSizing = false;
    // HeaderClicked runs last, after QHeaderView has finished its own release.
    if (click)
        m_grid->HeaderClicked(section, modifiers);
}

// Only column payloads that did not come from this header are taken; reordering inside the header
// is left to QHeaderView's own section moves.
void TDataGridHeader::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kGridColumnMime) &&
        !event->mimeData()->data(kGridColumnMime).startsWith("header:"))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Any move is accepted, because dragEnterEvent has already filtered the payload.
void TDataGridHeader::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

// The column is parsed from the text after the first colon, so "panel:2" gives 2; indices outside
// the grid's columns end the drop.
void TDataGridHeader::dropEvent(QDropEvent* event) {
    const QByteArray payload = event->mimeData()->data(kGridColumnMime);
    const int colon = payload.indexOf(':');
    const int column = payload.mid(colon + 1).toInt();
    if (column < 0 || column >= m_grid->ColumnCount())
        return;
    // This is the visual position under the drop, -1 past the last section; in that case the
    // column is shown but not moved.
    const int target = visualIndexAt(event->position().toPoint().x());
    // A column dragged from the group panel first leaves the grouping, then it is shown and moved
    // to the drop position.
    if (payload.startsWith("panel:"))
        m_grid->UngroupColumn(column);
    m_grid->SetColumnVisible(column, true);
    if (target >= 0)
        m_grid->SetColumnIndex(column, target);
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------------
// Group panel

TGridGroupPanel::TGridGroupPanel(TDataGrid* grid) : QFrame(grid), m_grid(grid) {
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
    // The fixed vertical policy makes the panel's height follow sizeHint, which grows with the
    // number of grouping levels.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The height fits the staircase that BoxRects builds: one full box and half a box more for each
// further level. With a font height of 16, rowHeight is 24, and 3 grouped columns give 10 + 24 + 2
// * 12 = 58.
QSize TGridGroupPanel::sizeHint() const {
    const int rowHeight = fontMetrics().height() + 8;
    const int levels = std::max<int>(1, int(m_grid->GroupedColumns().size()));
    return QSize(200, 10 + rowHeight + (levels - 1) * (rowHeight / 2));
}

// Each grouped column gets a box as wide as its caption plus 28. The next box starts 10 pixels to
// the right of it and half a box lower. With a box height of 24 and captions 40 and 60 wide, this
// gives (8, 5, 68, 24) and (86, 17, 88, 24).
std::vector<QRect> TGridGroupPanel::BoxRects() const {
    std::vector<QRect> rects;
    int x = 8;
    const int h = fontMetrics().height() + 8;
    int y = 5;
    for (int column : m_grid->GroupedColumns()) {
        const int w = fontMetrics().horizontalAdvance(m_grid->Column(column).Caption) + 28;
        rects.emplace_back(x, y, w, h);
        x += w + 10;
        y += h / 2;
    }
    return rects;
}

// updateGeometry lets the layout ask for sizeHint again after the number of grouped columns
// changes.
void TGridGroupPanel::Refresh() {
    updateGeometry();
    update();
}

// The result is the index of the first box whose centre lies right of x, or the box count when x
// is past all of them. With centres at 42 and 130, x = 100 gives 1.
int TGridGroupPanel::DropPosition(int x) const {
    const std::vector<QRect> rects = BoxRects();
    for (int i = 0; i < int(rects.size()); ++i)
        if (x < rects[size_t(i)].center().x())
            return i;
    return int(rects.size());
}

void TGridGroupPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const std::vector<QRect> rects = BoxRects();
    // With nothing grouped, a hint text is drawn in place of the boxes.
    if (rects.empty()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   tr("Drag a column header here to group by that column"));
        return;
    }
    for (int i = 0; i < int(rects.size()); ++i) {
        const int column = m_grid->GroupedColumns()[size_t(i)];
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = rects[size_t(i)];
        opt.state |= QStyle::State_Raised;
        opt.text.clear();
        p.save();
        style()->drawControl(QStyle::CE_Header, &opt, &p, this);
        p.restore();
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(opt.rect.adjusted(6, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, m_grid->Column(column).Caption);
        // A grouped column that is not sorted descending, including one not sorted at all, shows
        // an upward arrow.
        const bool up = m_grid->SortOrderOf(column) != Qt::DescendingOrder;
        const int cx = opt.rect.right() - 9;
        const int cy = opt.rect.center().y();
        QPolygon arrow;
        if (up)
            arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        p.setBrush(palette().color(QPalette::ButtonText));
        p.drawPolygon(arrow);
        // A connector runs down from near the left of each box and then right into the middle of
        // the next box, drawing the grouping hierarchy.
        if (i + 1 < int(rects.size())) {
            const QRect& a = rects[size_t(i)];
            const QRect& b = rects[size_t(i + 1)];
            p.setPen(palette().color(QPalette::Shadow));
            p.drawLine(a.left() + 10, a.bottom(), a.left() + 10, b.center().y());
            p.drawLine(a.left() + 10, b.center().y(), b.left(), b.center().y());
        }
    }
}

// The press remembers the grouped column whose box is under the cursor; any button other than left
// clears it again.
void TGridGroupPanel::mousePressEvent(QMouseEvent* event) {
    m_pressed = -1;
    const std::vector<QRect> rects = BoxRects();
    for (int i = 0; i < int(rects.size()); ++i)
        if (rects[size_t(i)].contains(event->position().toPoint()))
            m_pressed = m_grid->GroupedColumns()[size_t(i)];
    m_pressPos = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        m_pressed = -1;
}

void TGridGroupPanel::mouseReleaseEvent(QMouseEvent* event) {
    // A click on a grouped column reverses the order of its groups.
    const int column = m_pressed;
    m_pressed = -1;
    // Only a left release within the drag distance of the press counts as a click on a box.
    if (column < 0 || event->button() != Qt::LeftButton ||
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        return;
    // Only a column now sorted descending goes back to ascending. Any other column, including an
    // unsorted one shown with an upward arrow, becomes descending.
    const bool descending = m_grid->SortIndexOf(column) >= 0 && m_grid->SortOrderOf(column) == Qt::DescendingOrder;
    m_grid->SortByColumn(column, descending ? Qt::AscendingOrder : Qt::DescendingOrder, true);
    update();
}

// The drag starts once a left press on a box moves the drag distance; m_pressed is cleared so one
// press yields one drag.
void TGridGroupPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed < 0 || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int column = m_pressed;
    m_pressed = -1;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The payload is "panel:" and the column index; the header's dropEvent reads this prefix to
    // ungroup the column there.
    mime->setData(kGridColumnMime, QByteArray("panel:") + QByteArray::number(column));
    drag->setMimeData(mime);
    // exec blocks until the drop ends. A drop taken by the header returns MoveAction and is
    // handled in the header's dropEvent.
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    // Dropped nowhere that takes a column: the column leaves the grouping.
    if (action == Qt::IgnoreAction && m_grid->GroupIndexOf(column) >= 0)
        m_grid->UngroupColumn(column);
}

// Drags from the header and from this panel are both accepted: the first groups a new column, the
// second moves a grouped one.
void TGridGroupPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kGridColumnMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGridGroupPanel::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void TGridGroupPanel::dropEvent(QDropEvent* event) {
    const QByteArray payload = event->mimeData()->data(kGridColumnMime);
    const int column = payload.mid(payload.indexOf(':') + 1).toInt();
    // The column must be in range and allowed to group by the grid; otherwise the drop is refused,
    // so the source sees it as ignored.
    if (column < 0 || column >= m_grid->ColumnCount() || !m_grid->CanGroupByColumn(column)) {
        event->ignore();
        return;
    }
    int position = DropPosition(event->position().toPoint().x());
    const int current = m_grid->GroupIndexOf(column);
    // A grouped column moving right is counted as taken out first. Dropping the first of three
    // grouped columns between the second and the third gives DropPosition 2 and passes 1.
    if (current >= 0 && current < position)
        --position;
    m_grid->GroupByColumn(column, position);
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------------
// Band header

TGridBandHeader::TGridBandHeader(TDataGrid* grid) : QWidget(grid), m_grid(grid) {
    // The fixed vertical policy keeps the strip at one text line plus 8 pixels.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TGridBandHeader::sizeHint() const {
    return QSize(200, fontMetrics().height() + 8);
}

std::vector<QRect> TGridBandHeader::BandRects(int band) const {
    // One piece for each run of neighbouring columns of the band.
    const int offset =
        m_grid->View()->viewport()->geometry().left() + m_grid->View()->geometry().left() - geometry().left();
    TDataGridHeader* header = m_grid->Header();
    std::vector<QRect> rects;
    bool inRun = false;
    // Columns are walked in visual order. A visible column of another band ends the current run,
    // so band 0 over the columns [0, 0, 1, 0] yields two pieces. Hidden columns are not in the
    // list, so they never split a run.
    for (int column : m_grid->VisibleColumnsInOrder()) {
        if (m_grid->Column(column).BandIndex != band) {
            inRun = false;
            continue;
        }
        // Each piece spans the full height of the strip.
        const QRect cell(offset + header->sectionViewportPosition(column), 0, header->sectionSize(column), height());
        if (inRun)
            rects.back() = rects.back().united(cell);
        else
            rects.push_back(cell);
        inRun = true;
    }
    return rects;
}

// Bands are tested in index order at the strip's vertical middle; hidden bands are skipped and the
// first hit wins.
int TGridBandHeader::BandAt(int x) const {
    for (int band = 0; band < m_grid->BandCount(); ++band)
        if (m_grid->Band(band).Visible)
            for (const QRect& r : BandRects(band))
                if (r.contains(x, height() / 2))
                    return band;
    return -1;
}

void TGridBandHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    for (int band = 0; band < m_grid->BandCount(); ++band) {
        if (!m_grid->Band(band).Visible)
            continue;
        for (const QRect& r : BandRects(band)) {
            QStyleOptionHeader opt;
            opt.initFrom(this);
            opt.rect = r;
            // CE_HeaderSection draws only the section itself. The band caption is drawn centred on
            // top, elided to the piece's width less 8.
            opt.position = QStyleOptionHeader::Middle;
            p.save();
            style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
            p.restore();
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r, Qt::AlignCenter,
                       fontMetrics().elidedText(m_grid->Band(band).Caption, Qt::ElideRight, r.width() - 8));
        }
    }
}

// ---- Columns

void TDataGrid::BuildColumns() {
    // Cleared first, so a grid without a table has no columns.
    m_columns.clear();
    if (!m_table)
        return;
    // There is one column per source-model column, and its Field is the table field that the
    // source maps to it.
    for (int column = 0; column < m_source->columnCount(); ++column) {
        TDataGridColumn col;
        col.Field = m_source->FieldOfColumn(column);
        const TField* field = m_table->Field(col.Field);
        col.FieldName = field->FieldName();
        // The name is "col" plus the field name; ColumnByName and the saved layouts find columns
        // by it.
        col.Name = QStringLiteral("col") + col.FieldName;
        col.Caption = field->DisplayLabel();
        // Numeric fields align right and boolean fields centre; all others keep the default left
        // alignment.
        if (IsNumericType(field->DataType()))
            col.Alignment = Qt::AlignRight;
        else if (field->DataType() == ftBoolean)
            col.Alignment = Qt::AlignCenter;
        // Blob fields cannot be grouped by.
        col.AllowGroup = !IsBlobFieldType(field->DataType());
        m_columns.push_back(std::move(col));
    }
    // These per-column vectors are resized to match m_columns, so every column index is valid in
    // them.
    m_footerValues.assign(m_columns.size(), QVariant());
    m_widthKept.assign(m_columns.size(), false);
}

// Names compare case-insensitively and the first match wins; -1 means no match.
int TDataGrid::ColumnByFieldName(const QString& fieldName) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (m_columns[size_t(c)].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// Matching is case-insensitive, returning the first match or -1, as in ColumnByFieldName.
int TDataGrid::ColumnByName(const QString& name) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (m_columns[size_t(c)].Name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// There is no range check: the column must be a valid index. The group panel repaints because its
// boxes show captions.
void TDataGrid::SetColumnCaption(int column, const QString& caption) {
    m_columns[size_t(column)].Caption = caption;
    if (m_model)
        emit m_model->headerDataChanged(Qt::Horizontal, column, column);
    m_groupPanel->update();
}

// Width, visibility and position are read from the header section of the same logical index.
int TDataGrid::ColumnWidth(int column) const {
    return m_header->sectionSize(column);
}
void TDataGrid::SetColumnWidth(int column, int width) {
    m_header->resizeSection(column, width);
}
bool TDataGrid::ColumnVisible(int column) const {
    return !m_header->isSectionHidden(column);
}

void TDataGrid::SetColumnVisible(int column, bool visible) {
    // Out-of-range columns and unchanged states return early, so no repaint or signal follows.
    if (column < 0 || column >= ColumnCount() || ColumnVisible(column) == visible)
        return;
    m_header->setSectionHidden(column, !visible);
    m_footer->update();
    if (!m_grouped.empty())
        m_model->ScheduleRebuild(); // the group captions follow the leftmost column shown
    if (visible)
        FitColumnsLater(-1, -1); // a column shown late has not followed its texts
    emit ColumnsChanged();
}

// The result is the logical index of the leftmost shown section in visual order, or -1 when every
// section is hidden.
int TDataGrid::FirstShownColumn() const {
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

int TDataGrid::ColumnIndex(int column) const {
    return m_header->visualIndex(column);
}

// index is a visual position; the section moves only when both positions are valid and differ.
void TDataGrid::SetColumnIndex(int column, int index) {
    const int from = m_header->visualIndex(column);
    if (from >= 0 && index >= 0 && index < ColumnCount() && from != index)
        m_header->moveSection(from, index);
}

void TDataGrid::SetColumnAlignment(int column, Qt::Alignment alignment) {
    m_columns[size_t(column)].Alignment = alignment;
    // The row-count guard matters because an empty model would make the end index row -1.
    if (m_model && m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, column), m_model->index(m_model->rowCount() - 1, column));
    m_header->viewport()->update();
    m_view->viewport()->update();
    m_footer->update();
}

void TDataGrid::SetColumnMasked(int column, bool masked) {
    m_columns[size_t(column)].Masked = masked;
    m_view->viewport()->update();
}

// The result holds logical indices in visual order, without hidden sections.
std::vector<int> TDataGrid::VisibleColumnsInOrder() const {
    std::vector<int> columns;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (logical >= 0 && !m_header->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

// The width is the largest of several needs. The caption needs its width plus 12, plus 16 with the
// filter button and 14 (22 when numbered) with a sort mark. The footer text needs its width plus
// 14, and a boolean column at least 28. Other columns also need each of their first maxRows cell
// texts plus 12. Example: a caption 50 wide with a filter and a single sort column gives 50 + 12 +
// 16 + 14 = 92.
int TDataGrid::ContentWidth(int column, const std::vector<int>* rows, size_t maxRows) const {
    const QFontMetrics fm = m_view->fontMetrics();
    int width = m_header->fontMetrics().horizontalAdvance(m_columns[size_t(column)].Caption) + 12 +
                (Filter.Active ? 16 : 0) + (SortIndexOf(column) >= 0 ? (m_sorted.size() > 1 ? 22 : 14) : 0);
    if (m_showFooter)
        width = std::max(width, m_footer->fontMetrics().horizontalAdvance(FooterText(column)) + 14);
    const bool check = m_table && m_table->Field(m_columns[size_t(column)].Field)->DataType() == ftBoolean;
    // Boolean columns skip the cell scan and keep only the minimum of 28.
    if (check)
        width = std::max(width, 28);
    if (m_model && !check) {
        // Without a row list, the model's display order is scanned.
        const std::vector<int>& order = rows ? *rows : m_model->OrderedRows();
        const size_t n = std::min(order.size(), maxRows);
        const int count = m_table->RecordCount();
        for (size_t i = 0; i < n; ++i)
            if (order[i] < count)
                width = std::max(width, fm.horizontalAdvance(CellText(order[i], column)) + 12);
    }
    // The leftmost shown column also carries the tree indentation, once per grouping level.
    if (!m_grouped.empty() && column == FirstShownColumn())
        width += m_view->indentation() * int(m_grouped.size());
    return width;
}

void TDataGrid::BestFit(int column) {
    if (column < 0 || column >= ColumnCount())
        return;
    // The rows a user can reach soon: the first few thousand in display order.
    m_header->resizeSection(column, ContentWidth(column, nullptr, 5000));
}

void TDataGrid::SetAutoFitColumns(bool on) {
    m_autoFit = on;
    // Before the first show, the fit waits for showEvent.
    if (on && m_shownOnce)
        FitColumnsLater(-1, -1);
}

// The check is bounds-safe. ReadColumnLayout sets the flag when a layout gives a width, and
// auto-fit then leaves that column alone.
bool TDataGrid::ColumnWidthKept(int column) const {
    return column >= 0 && size_t(column) < m_widthKept.size() && m_widthKept[size_t(column)];
}

void TDataGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show queues a full fit.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FitColumnsLater(-1, -1);
    }
}

namespace {
// How many rows a column follows in one pass: the first screens of a grid (in display order) or of a burst of
// rows, so that a grid of 100,000 rows shows as quickly as one of a hundred.
constexpr size_t kAutoFitRows = 250;
} // namespace

// A first below 0 asks for all rows. Otherwise the row range is added to the pending rows, unless
// that would pass 250 rows, in which case the request turns into an all-rows pass. For example,
// 200 pending rows plus rows 100..159 makes 260, so all rows are fitted. Once set, the all flag
// holds until the pass runs.
void TDataGrid::FitColumnsLater(int first, int last) {
    if (!m_autoFit || !m_shownOnce)
        return;
    if (first < 0 || m_fitAll || size_t(last - first + 1) + m_fitRows.size() > kAutoFitRows) {
        m_fitAll = true;
        m_fitRows.clear();
    } else {
        for (int row = first; row <= last; ++row)
            m_fitRows.push_back(row);
    }
    // Every request made before the timer fires shares one pass.
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    // Bound to this as context, the timer's call is dropped if the grid is destroyed first.
    QTimer::singleShot(0, this, [this] { FitColumnsNow(); });
}

void TDataGrid::FitColumnsNow() {
    // The pending state is taken and reset before any work, so a request made during the pass
    // queues a new one.
    m_fitQueued = false;
    const bool all = m_fitAll;
    std::vector<int> rows;
    rows.swap(m_fitRows);
    m_fitAll = false;
    // Pending rows are dropped when there is no table.
    if (!m_table || (!all && rows.empty()))
        return;
    for (int column : VisibleColumnsInOrder()) {
        if (ColumnWidthKept(column))
            continue;
        const int width = ContentWidth(column, all ? nullptr : &rows, kAutoFitRows);
        // Auto-fit only ever widens a column.
        if (width > ColumnWidth(column))
            m_header->resizeSection(column, width);
    }
}

void TDataGrid::BestFitAll() {
    for (int column : VisibleColumnsInOrder())
        BestFit(column);
}

// ---- Layout

TGridLayoutValues TDataGrid::SaveLayoutValues() const {
    TGridLayoutValues layout;
    QVariantMap grid;
    QStringList grouped;
    for (int column : m_grouped)
        grouped << m_columns[size_t(column)].Name;
    QStringList sorted;
    for (const auto& [column, order] : m_sorted)
        sorted << m_columns[size_t(column)].Name +
                      (order == Qt::DescendingOrder ? QLatin1String(":D") : QLatin1String(":A"));
    grid[QStringLiteral("GroupedColumns")] = grouped.join(QLatin1Char(','));
    grid[QStringLiteral("SortedColumns")] = sorted.join(QLatin1Char(','));
    grid[QStringLiteral("ShowGroupPanel")] = ShowGroupPanel();
    grid[QStringLiteral("ShowFooter")] = ShowFooter();
    layout[QString()] = grid;
    for (int c = 0; c < ColumnCount(); ++c) {
        const TDataGridColumn& col = m_columns[size_t(c)];
        QVariantMap values;
        values[QStringLiteral("Caption")] = col.Caption;
        values[QStringLiteral("Width")] = ColumnWidth(c);
        values[QStringLiteral("Visible")] = ColumnVisible(c);
        values[QStringLiteral("Index")] = ColumnIndex(c);
        // Only the horizontal part of the alignment is stored.
        values[QStringLiteral("Alignment")] = int(col.Alignment & Qt::AlignHorizontal_Mask);
        values[QStringLiteral("SummaryFooterType")] = int(col.FooterSummary);
        values[QStringLiteral("BandIndex")] = col.BandIndex;
        values[QStringLiteral("RowIndex")] = col.RowIndex;
        values[QStringLiteral("StoredRowIndex")] = col.StoredRowIndex;
        layout[QStringLiteral("Columns\\") + col.Name] = values;
    }
    for (int band = 0; band < BandCount(); ++band) {
        QVariantMap values;
        values[QStringLiteral("Visible")] = m_bands[size_t(band)].Visible;
        values[QStringLiteral("Width")] = m_bands[size_t(band)].Width;
        values[QStringLiteral("Index")] = band;
        layout[QStringLiteral("Band\\Band") + QString::number(band)] = values;
    }
    return layout;
}

// This is a nesting counter: ViewChanged is held back until the outermost EndLayoutRead.
void TDataGrid::BeginLayoutRead() {
    ++m_layoutReading;
}

void TDataGrid::EndLayoutRead() {
    if (--m_layoutReading == 0)
        ViewChanged();
}

// Only keys that are present change anything. Names that match no column, and repeats, are
// dropped.
void TDataGrid::ReadGridLayout(const QVariantMap& values) {
    if (values.contains(QStringLiteral("GroupedColumns"))) {
        m_grouped.clear();
        for (const QString& name :
             values.value(QStringLiteral("GroupedColumns")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int c = ColumnByName(name);
            if (c >= 0 && GroupIndexOf(c) < 0)
                m_grouped.push_back(c);
        }
        // The tree decoration shows only when grouping is in force.
        m_view->setRootIsDecorated(!m_grouped.empty());
        m_groupPanel->Refresh();
    }
    if (values.contains(QStringLiteral("SortedColumns"))) {
        m_sorted.clear();
        for (const QString& entry :
             values.value(QStringLiteral("SortedColumns")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // The name is the text before the first colon; a ":D" ending means descending, and
            // anything else ascending.
            const int c = ColumnByName(entry.section(QLatin1Char(':'), 0, 0));
            if (c >= 0 && SortIndexOf(c) < 0)
                m_sorted.emplace_back(c,
                                      entry.endsWith(QLatin1String(":D")) ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }
    if (values.contains(QStringLiteral("ShowGroupPanel")))
        SetShowGroupPanel(values.value(QStringLiteral("ShowGroupPanel")).toBool());
    if (values.contains(QStringLiteral("ShowFooter")))
        SetShowFooter(values.value(QStringLiteral("ShowFooter")).toBool());
    // Inside a BeginLayoutRead bracket, ViewChanged waits for EndLayoutRead.
    if (m_layoutReading == 0)
        ViewChanged();
}

void TDataGrid::ReadColumnLayout(int column, const QVariantMap& values) {
    if (column < 0 || column >= ColumnCount())
        return;
    TDataGridColumn& col = m_columns[size_t(column)];
    if (values.contains(QStringLiteral("Caption")))
        SetColumnCaption(column, values.value(QStringLiteral("Caption")).toString());
    // A width of nothing (a layout written after its columns were gone) is no width at all.
    if (const int width = values.value(QStringLiteral("Width")).toInt(); width > 0) {
        // Widths are raised to at least 8. Marking the width kept stops auto-fit from changing it.
        SetColumnWidth(column, std::max(8, width));
        m_widthKept[size_t(column)] = true;
    }
    if (values.contains(QStringLiteral("Visible")))
        SetColumnVisible(column, values.value(QStringLiteral("Visible")).toBool());
    if (values.contains(QStringLiteral("Alignment")))
        col.Alignment = Qt::Alignment(values.value(QStringLiteral("Alignment")).toInt()) & Qt::AlignHorizontal_Mask;
    if (values.contains(QStringLiteral("SummaryFooterType"))) {
        const int type = values.value(QStringLiteral("SummaryFooterType")).toInt();
        // Types outside cstNone..cstAvg fall back to cstNone.
        col.FooterSummary = type >= cstNone && type <= cstAvg ? TSummaryType(type) : cstNone;
    }
}

void TDataGrid::AssignColumns(const TDataGrid& source) {
    for (int c = 0; c < ColumnCount(); ++c) {
        // Columns are matched by name, case-insensitively; a column with no match in the source
        // keeps its settings.
        const int s = source.ColumnByName(m_columns[size_t(c)].Name);
        if (s < 0)
            continue;
        const TDataGridColumn& from = source.Column(s);
        m_columns[size_t(c)].Alignment = from.Alignment;
        m_columns[size_t(c)].Masked = from.Masked;
        m_columns[size_t(c)].FooterSummary = from.FooterSummary;
        SetColumnVisible(c, source.ColumnVisible(s));
    }
    // The source's visual positions are walked left to right. Each matched column goes to the same
    // position, clamped to this grid's last one.
    for (int v = 0; v < source.ColumnCount(); ++v) {
        const int s = source.Header()->logicalIndex(v);
        const int c = s >= 0 ? ColumnByName(source.Column(s).Name) : -1;
        if (c >= 0)
            SetColumnIndex(c, std::min(v, ColumnCount() - 1));
    }
    // Summaries are recomputed because the footer summary types may have changed.
    RecomputeSummaries();
    m_view->viewport()->update();
}

// ---- Bands

int TDataGrid::AddBand(const QString& caption) {
    TGridBand band;
    band.Caption = caption;
    m_bands.push_back(band);
    // The band header is shown from the first band on. The result is the new band's index.
    m_bandHeader->show();
    m_bandHeader->update();
    return int(m_bands.size()) - 1;
}

// order[i] is the old index of the band that goes to position i, so order must hold valid band
// indices, and a size mismatch does nothing. With [2, 0, 1], old band 2 becomes 0, 0 becomes 1 and
// 1 becomes 2, and the columns' BandIndex values follow.
void TDataGrid::ReorderBands(const std::vector<int>& order) {
    if (order.size() != m_bands.size())
        return;
    std::vector<TGridBand> bands;
    std::vector<int> newIndexOf(m_bands.size(), 0);
    for (int i = 0; i < int(order.size()); ++i) {
        bands.push_back(m_bands[size_t(order[size_t(i)])]);
        newIndexOf[size_t(order[size_t(i)])] = i;
    }
    m_bands = std::move(bands);
    for (TDataGridColumn& col : m_columns)
        if (col.BandIndex >= 0 && col.BandIndex < int(newIndexOf.size()))
            col.BandIndex = newIndexOf[size_t(col.BandIndex)];
    m_bandHeader->update();
}

// Neither index is checked. Only the band header repaints, since BandRects reads BandIndex each
// time it is asked.
void TDataGrid::SetColumnBand(int column, int band) {
    m_columns[size_t(column)].BandIndex = band;
    m_bandHeader->update();
}
