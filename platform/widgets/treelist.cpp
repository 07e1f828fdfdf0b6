/*
 * Builds a two-column tree widget whose nodes carry an image index and a 64-bit data value in
 * roles of column 0. All ordering goes through Less, which the binary search in AddNode, the batch
 * sort in AddNodes and the nodes' own operator< share, so insertion and Qt's sortItems agree. The
 * order in which rows were selected is kept in a list of persistent indexes. selectionChanged
 * trims and extends that list, asks OnCanNodeSelected for each new row and deselects the rows it
 * refuses. Painting suspension and drags wrap the widget's own mechanisms.
 */
#include "platform/widgets/treelist.h"

#include <QDrag>
#include <QHeaderView>
#include <QMimeData>

#include <algorithm>

// A node that sorts by its tree's comparison, so that the view keeps expansion and selection while it sorts.
class TTreeListNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // A node not yet in a tree has no treeWidget, so it falls back to the default text comparison.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto* tree = static_cast<const TdxTreeList*>(treeWidget());
        return tree ? tree->Less(this, &other) : QTreeWidgetItem::operator<(other);
    }
};

TdxTreeList::TdxTreeList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Caption"), QStringLiteral("Value")});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(true);
    header()->setSortIndicatorShown(true);
    // FSorted starts true and FOrder ascending, so a new tree shows the indicator and keeps nodes
    // sorted as they are added.
    header()->setSortIndicator(0, FOrder);
    // A click on the caption header turns an ascending sort into descending; in every other case,
    // including an unsorted tree, it sorts ascending. Qt's own header sorting stays off, so this
    // is the only path that sorts from the header.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // A click on another column would move the indicator there, so it is put back on column 0
        // with the current order.
        if (section != 0) {
            header()->setSortIndicator(0, FOrder); // only the caption column sorts
            return;
        }
        SortByCaption(FSorted && FOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

QTreeWidgetItem* TdxTreeList::MakeNode(const QString& caption, const QString& value, int imageIndex,
                                       qint64 nodeData) const {
    auto* node = new TTreeListNode(QStringList{caption, value});
    // The data and the image index both live in column 0 under their own roles, where NodeData and
    // ImageIndex read them back.
    node->setData(0, DataRole, nodeData);
    SetImageIndex(node, imageIndex);
    return node;
}

QTreeWidgetItem* TdxTreeList::AddNode(QTreeWidgetItem* parent, const QString& caption, const QString& value,
                                      int imageIndex, qint64 nodeData) {
    QTreeWidgetItem* node = MakeNode(caption, value, imageIndex, nodeData);
    QTreeWidgetItem* owner = parent ? parent : invisibleRootItem();
    // Inserting at the searched position keeps the children sorted without a resort; when the tree
    // is unsorted, the position is the end.
    owner->insertChild(InsertPosition(owner, node), node);
    return node;
}

void TdxTreeList::AddNodes(QTreeWidgetItem* parent, QList<QTreeWidgetItem*> nodes) {
    // stable_sort keeps nodes that compare equal in the order given, the same rule InsertPosition
    // follows for single nodes.
    if (FSorted)
        std::stable_sort(nodes.begin(), nodes.end(), [this](auto* a, auto* b) { return Less(a, b); });
    (parent ? parent : invisibleRootItem())->addChildren(nodes);
}

int TdxTreeList::InsertPosition(QTreeWidgetItem* parent, const QTreeWidgetItem* node) const {
    int count = parent->childCount();
    if (!FSorted)
        return count;
    // The first child that the new node comes before; equal nodes keep the order they were added in.
    int low = 0;
    // An upper-bound search over [low, low+count). With children A, B, B, C and a new B: middle 2
    // (B) is not greater, so low becomes 3 and count 1; middle 3 (C) is greater, so count becomes
    // 0. The new B goes to 3, after both Bs.
    while (count > 0) {
        const int step = count / 2;
        const int middle = low + step;
        if (!Less(node, parent->child(middle))) {
            low = middle + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    return low;
}

int TdxTreeList::ImageIndex(const QTreeWidgetItem* node) {
    return node->data(0, ImageIndexRole).toInt();
}

void TdxTreeList::SetImageIndex(QTreeWidgetItem* node, int imageIndex) const {
    node->setData(0, ImageIndexRole, imageIndex);
    // An index outside the image list, such as -1, is still stored but shows no icon. Icons are
    // looked up only here, so nodes keep their icon when SetImages changes the list later.
    node->setIcon(0, imageIndex >= 0 && imageIndex < FImages.size() ? FImages[imageIndex] : QIcon());
}

qint64 TdxTreeList::NodeData(const QTreeWidgetItem* node) {
    return node->data(0, DataRole).toLongLong();
}

int TdxTreeList::Level(const QTreeWidgetItem* node) {
    int level = 0;
    // Counts ancestors; a top-level node has no parent item, so it gets 0.
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

QList<QTreeWidgetItem*> TdxTreeList::SelectedNodes() const {
    QList<QTreeWidgetItem*> nodes;
    // Persistent indexes follow rows that move during sorting or insertion; the index of a deleted
    // row turns invalid and is skipped.
    for (const QPersistentModelIndex& index : FSelectionOrder) {
        if (index.isValid() && selectionModel()->isSelected(index))
            nodes.append(itemFromIndex(index));
    }
    return nodes;
}

QTreeWidgetItem* TdxTreeList::FirstSelected() const {
    const QList<QTreeWidgetItem*> nodes = SelectedNodes();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

void TdxTreeList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeWidget::selectionChanged(selected, deselected);
    // The deselection of refused rows below calls this method again; the flag makes those calls
    // leave the order list and the veto alone.
    if (FVetoing)
        return;
    // Rows that are no longer selected, or are gone, are dropped first, so SelectedNodes handed to
    // OnCanNodeSelected holds only rows still chosen, in their selection order.
    FSelectionOrder.erase(std::remove_if(FSelectionOrder.begin(), FSelectionOrder.end(),
                                         [this](const QPersistentModelIndex& i) {
                                             return !i.isValid() || !selectionModel()->isSelected(i);
                                         }),
                          FSelectionOrder.end());
    QList<QModelIndex> refused;
    for (const QModelIndex& index : selected.indexes()) {
        // Whole rows are selected, so each row appears once per column; only column 0 is used, so
        // each node is asked about once.
        if (index.column() != 0)
            continue;
        QTreeWidgetItem* node = itemFromIndex(index);
        // SelectedNodes is read afresh for each node, so nodes accepted earlier in the same change
        // already count as selected for the next one.
        if (OnCanNodeSelected && !OnCanNodeSelected(node, SelectedNodes()))
            refused.append(index);
        else
            FSelectionOrder.append(QPersistentModelIndex(index));
    }
    if (refused.isEmpty())
        return;
    FVetoing = true;
    // Each refused row is deselected whole; the resulting selection change reaches this method
    // with FVetoing set and does nothing.
    for (const QModelIndex& index : refused)
        selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    FVetoing = false;
}

bool TdxTreeList::Less(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const {
    // Less is true exactly when OnCompare is negative, whatever the order, so OnCompare must
    // reverse its own result for descending order.
    if (OnCompare)
        return OnCompare(a, b, FOrder) < 0;
    const int c = a->text(0).localeAwareCompare(b->text(0));
    // Descending reverses the test, not the comparison, so equal captions are Less in neither
    // direction.
    return FOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void TdxTreeList::SortByCaption(Qt::SortOrder order) {
    FSorted = true;
    FOrder = order;
    header()->setSortIndicator(0, order);
    Resort();
}

void TdxTreeList::Resort() {
    if (!FSorted)
        return;
    emit SortingStarted();
    // Always "ascending" for the view: the comparison itself knows the direction.
    sortItems(0, Qt::AscendingOrder);
    // sortItems sets the indicator to the order it was given, which is always ascending here, so
    // the real order is put back.
    header()->setSortIndicator(0, FOrder);
    emit SortingFinished();
}

void TdxTreeList::BeginUpdate() {
    // Only the outermost BeginUpdate turns painting off; the count is the nesting depth.
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TdxTreeList::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        setUpdatesEnabled(true);
}

void TdxTreeList::startDrag(Qt::DropActions supportedActions) {
    Q_UNUSED(supportedActions);
    // Without a provider no drag starts; the widget's default drag of the selected items is not
    // used.
    if (!OnStartDrag)
        return;
    QMimeData* mime = OnStartDrag();
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (QTreeWidgetItem* node = FirstSelected())
        drag->setPixmap(node->icon(0).pixmap(16, 16));
    // Only copying is offered and it is the default; the drag takes ownership of the mime data,
    // and exec runs its own event loop until the drop ends.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
