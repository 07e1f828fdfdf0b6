#pragma once
// The tree list: a tree of nodes with a caption and a value column, an image index and a data value per
// node, a selection that its owner may veto node by node, sorting on the first column by the owner's
// comparison, painting that can be suspended while many nodes change, and drags whose contents the owner
// supplies.
#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QMimeData;

class TdxTreeList : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    static constexpr int DataRole = Qt::UserRole + 2;

    explicit TdxTreeList(QWidget* parent = nullptr);

    // ---- Nodes ----
    /// Adds a node under Parent (the top level when null), at its sorted place while the tree is sorted.
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& caption, const QString& value, int imageIndex,
                             qint64 data);
    /// Makes a node without adding it (for AddNodes).
    QTreeWidgetItem* MakeNode(const QString& caption, const QString& value, int imageIndex, qint64 data) const;
    /// Adds many nodes at once, sorted among themselves (not among the parent's present children).
    void AddNodes(QTreeWidgetItem* parent, QList<QTreeWidgetItem*> nodes);
    static int ImageIndex(const QTreeWidgetItem* node);
    void SetImageIndex(QTreeWidgetItem* node, int imageIndex) const;
    static qint64 NodeData(const QTreeWidgetItem* node);
    /// 0 for a top-level node.
    static int Level(const QTreeWidgetItem* node);
    /// The pictures of the image indexes; an index without one shows no picture.
    void SetImages(const QList<QIcon>& images) { FImages = images; }

    // ---- Selection ----
    /// The selected nodes in the order they were selected (the first decides what may join).
    QList<QTreeWidgetItem*> SelectedNodes() const;
    QTreeWidgetItem* FirstSelected() const;
    /// Asked before a node joins the selection; the nodes selected so far are given.
    std::function<bool(QTreeWidgetItem* node, const QList<QTreeWidgetItem*>& selected)> OnCanNodeSelected;

    // ---- Sorting (first column only) ----
    /// Negative when A comes first in ascending order. Unset: the captions by locale.
    std::function<int(const QTreeWidgetItem* a, const QTreeWidgetItem* b, Qt::SortOrder order)> OnCompare;
    bool SortedByCaption() const { return FSorted; }
    Qt::SortOrder CaptionSortOrder() const { return FOrder; }
    void SortByCaption(Qt::SortOrder order);
    /// Sorts every level again.
    void Resort();

    // ---- Painting ----
    /// Nested; painting resumes at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // ---- Drag ----
    QString DragMimeType;
    /// The dragged contents; a drag with no contents does not start.
    std::function<QMimeData*()> OnStartDrag;

signals:
    void SortingStarted();
    void SortingFinished();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    friend class TTreeListNode;
    bool Less(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const;
    int InsertPosition(QTreeWidgetItem* parent, const QTreeWidgetItem* node) const;

    QList<QIcon> FImages;
    QList<QPersistentModelIndex> FSelectionOrder;
    bool FVetoing = false;
    bool FSorted = true;
    Qt::SortOrder FOrder = Qt::AscendingOrder;
    int FUpdateCount = 0;
};
