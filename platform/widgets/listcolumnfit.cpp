/*
 * Widens the columns of a tree view to fit the text and icons of rows added or changed at the top
 * level. Model signals only widen a pending row range and queue one zero-delay FitNow, so a burst
 * of inserts is measured once. Columns a user has resized with the mouse are remembered in FKept
 * and left alone from then on, and widths are only ever increased.
 */
#include "platform/widgets/listcolumnfit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QTimer>

#include <algorithm>

TListColumnFitter* TListColumnFitter::Install(QTreeView* view) {
    return new TListColumnFitter(view);
}

TListColumnFitter::TListColumnFitter(QTreeView* view) : QObject(view), FView(view) {
    QHeaderView* header = view->header();
    header->viewport()->installEventFilter(this);
    // A resize counts as the user's only while a mouse button is down on the header, as tracked by
    // eventFilter; FKept grows to cover the column.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (!FUserSizing || column < 0)
            return;
        if (size_t(column) >= FKept.size())
            FKept.resize(size_t(column) + 1, false);
        FKept[size_t(column)] = true;
    });
    QAbstractItemModel* model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (!parent.isValid())
            RowsChanged(first, last);
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (!topLeft.parent().isValid())
                    RowsChanged(topLeft.row(), bottomRight.row());
            });
    // The model, not the view: a view that is being destroyed resets its model while it is no view any more.
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        if (model->rowCount() > 0)
            RowsChanged(0, model->rowCount() - 1);
    });
    // Rows already in the model are measured too, once the event loop runs.
    if (model->rowCount() > 0)
        RowsChanged(0, model->rowCount() - 1);
}

bool TListColumnFitter::ColumnWidthKept(int column) const {
    return column >= 0 && size_t(column) < FKept.size() && FKept[size_t(column)];
}

bool TListColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        FUserSizing = true;
    else if (event->type() == QEvent::MouseButtonRelease)
        FUserSizing = false;
    return QObject::eventFilter(watched, event);
}

void TListColumnFitter::RowsChanged(int first, int last) {
    // Ranges merge: (10, 12) then (3, 5) give 3 to 12, and only the first call queues FitNow.
    FFirst = FFirst < 0 ? first : std::min(FFirst, first);
    FLast = std::max(FLast, last);
    if (FQueued)
        return;
    FQueued = true;
    QTimer::singleShot(0, this, [this] { FitNow(); });
}

int TListColumnFitter::CellWidth(const QModelIndex& index) const {
    // Text advance plus 12, plus the icon width and 6 more when the cell has an icon: 80 pixels of
    // text with a 16-pixel icon give 114.
    int width = FView->fontMetrics().horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 12;
    if (!index.data(Qt::DecorationRole).value<QIcon>().isNull())
        width += FView->iconSize().width() + 6;
    return width;
}

void TListColumnFitter::FitNow() {
    FQueued = false;
    const int first = FFirst, last = FLast;
    FFirst = FLast = -1;
    if (!FView || first < 0)
        return;
    QAbstractItemModel* model = FView->model();
    // The rows a user can reach soon: a burst of thousands is measured over its first few thousand.
    const int end = std::min({last, model->rowCount() - 1, first + 4999});
    for (int column = 0; column < model->columnCount(); ++column) {
        if (FView->isColumnHidden(column) || ColumnWidthKept(column))
            continue;
        int width = FView->columnWidth(column);
        const int before = width;
        for (int row = first; row <= end; ++row)
            width = std::max(width, CellWidth(model->index(row, column)));
        if (width > before)
            FView->setColumnWidth(column, width);
    }
}
