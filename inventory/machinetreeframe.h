#pragma once
// The machine frame: the machine table tbMachineData and the tree tlMachineList that shows it (provider,
// domain or workgroup, machine, one detail row per item gathered), the builders that turn rows into nodes,
// the selection rules, the editing commands, the machine list files (".nml") and dragging machines out of
// the tree.
//
// A machine node holds its row's ID; the row's Node field refers to the node by that same ID, and the frame
// keeps which node shows which ID, so a reference left by a removed node is simply not found.
#include "core/lists.h"
#include "inventory/machinetable.h"
#include "platform/widgets/treelist.h"
#include "platform/win/uithreadqueue.h"
#include "ui/tablefiles/binarystreamformat.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QInputDialog;
class QMimeData;

class TEnumTreeListDataFrame : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
public:
    /// The type of the dragged machines' data (see MachineDragData).
    static const QString MachineMimeType;

    explicit TEnumTreeListDataFrame(QWidget* parent = nullptr);
    ~TEnumTreeListDataFrame() override;

    TdxTreeList* tlMachineList = nullptr;
    TkbmMemTable* tbMachineData = nullptr;
    TkbmBinaryStreamFormat kbmBinaryStreamFormat;

    /// The machine list file last loaded or merged.
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& fileName) { FFileName = fileName; }
    /// The window that contains the frame.
    QWidget* ParentFormHandle() const { return window(); }
    virtual bool IsScanRunning() const { return false; }
    /// The machine table's row count for the user-interface thread, which never waits for the table: counted
    /// under the table's lock when it is free, else the count that the thread holding it (a scan, a refresh)
    /// published with its last change.
    int MachineCount();

    // ---- Nodes ----
    /// The provider and domain nodes of a machine, made when missing.
    void FindOrAddGroupNodes(const TMachineRowSnapshot& row, QTreeWidgetItem*& providerNode,
                             QTreeWidgetItem*& domainNode);
    /// The machine node (and its detail rows) under DomainNode.
    QTreeWidgetItem* AddMachineNode(const TMachineRowSnapshot& row, QTreeWidgetItem* domainNode);
    /// The same for the table's current row, whose Node field then refers to the new node.
    void FindOrAddGroupNodes(QTreeWidgetItem*& providerNode, QTreeWidgetItem*& domainNode);
    QTreeWidgetItem* AddMachineNode(QTreeWidgetItem* domainNode);
    /// Makes a machine's nodes anew and frees the node that showed it before (if any).
    QTreeWidgetItem* ReplaceMachineNodes(const TMachineRowSnapshot& row);
    /// Makes the nodes of the current row and frees Node (after the row was edited).
    void RefreshMachineNode(QTreeWidgetItem* node);
    /// The first node at Level whose caption equals Text (any case), in display order.
    bool FindNodeAtLevel(const QString& text, int level, QTreeWidgetItem*& node) const;
    static bool FindChildNode(QTreeWidgetItem* parent, const QString& text, QTreeWidgetItem*& node);
    /// The machine node that shows the row Id; null when none does.
    QTreeWidgetItem* MachineNodeOfId(qint32 id) const { return FMachineNodes.value(id); }
    /// Frees a node with its subtree.
    void FreeNode(QTreeWidgetItem* node);
    static int NodeKind(const QTreeWidgetItem* node) { return TdxTreeList::ImageIndex(node); }
    static qint32 NodeId(const QTreeWidgetItem* node) { return qint32(TdxTreeList::NodeData(node)); }

    // ---- Selection ----
    /// Appends the IDs of the machines under the selected nodes; true when Ids then holds one.
    bool SelectedMachineIds(bool includeDisconnected, TIntegerList& ids);

    // ---- Commands ----
    void IgnoreDeadMachines();
    /// Builds the tree anew from the table; the groups and machines the user had expanded are expanded again.
    void RebuildTree();
    /// Asks for machines (AskMachines) and adds them as unconfirmed machines; Node preselects its provider
    /// and domain.
    void AddMachines(QTreeWidgetItem* node);
    /// Appends unconfirmed machines (one per non-empty name) and makes their nodes.
    void AddMachineNames(const QString& provider, const QString& domain, const QStringList& names);
    void ClearMachines();
    void RenameNode(QTreeWidgetItem* node);
    void DeleteSelectedNodes();
    void EditDescription();
    /// The input boxes of RenameNode (holding the old name) and EditDescription, owned by Owner; each is fixed
    /// at a width that shows its whole title.
    static QInputDialog* NewRenameBox(QWidget* owner, const QString& name);
    static QInputDialog* NewDescriptionBox(QWidget* owner);
    bool DeleteMachineById(qint32 id);
    void DeleteCurrentMachine();

    /// The add-machines dialog: given the preselected provider and domain, fills the machine names; false
    /// on Cancel. Without it AddMachines does nothing.
    std::function<bool(QString& provider, QString& domain, QStringList& names)> AskMachines;

    // ---- Machine list files ----
    static QString MachineFileFilter();
    void LoadMachineFile(bool merge, QString fileName);
    void LoadFile() { LoadMachineFile(false, FFileName); }
    void SaveMachineFile(QString fileName);
    void SaveFile() { SaveMachineFile(FFileName); }

    // ---- Drag and drop ----
    /// The selected machines (unconfirmed ones included) as drag data; null when nothing is selected, and while
    /// another thread (a scan) holds the machine table.
    QMimeData* MachineDragData();
    /// The frame a machine drag came from (in this program); null when the data is not a machine drag.
    static TEnumTreeListDataFrame* DragSource(const QMimeData* data);
    /// Whether a drag from Source may be dropped on Target.
    bool DragOverControl(QObject* target, QObject* source) const;
    /// Drops the selected machines on Target: a machine tree of another frame (rows copied), any other tree
    /// (domains and machines). Raises "No event handler for this control type" for other targets. Nothing is
    /// dropped while another thread holds the machine table.
    void DropOnControl(QObject* target, QObject* source, bool includeDisconnected);
    /// Drops the selected machines on a queue table (ProviderName, DomainName, MachineName): a machine already
    /// queued (same domain and name) is skipped, so is an unconfirmed one without IncludeDisconnected.
    /// Returns the rows added (none while another thread holds the machine table).
    int DropOnTable(TkbmMemTable& queue, bool includeDisconnected);

signals:
    /// The table's row count after a post or delete (also from a scan, delivered in the user-interface thread).
    void MachineCountChanged(int count);
    /// Percent of a machine list file loaded or saved.
    void FileProgress(int percent);

protected:
    /// Rebuilds in slices of the event loop, so that the window stays responsive; Done runs at the end.
    void RebuildTreeInSlices(std::function<void()> done);
    bool RebuildPending() const { return FRebuild != nullptr; }
    /// Posts the table's row count (from any thread); counts posted faster than they are shown are merged.
    void PostMachineCount();
    /// Publishes the table's row count for MachineCount; the caller holds the table's lock or is its only user.
    void PublishMachineCount();
    /// Queues work for the user-interface thread (from any thread). The queue is worked off in order, a few
    /// milliseconds at a time, so that a thread reporting faster than the window can show never keeps the
    /// window from its events. Work whose tag the frame no longer accepts is dropped.
    void PostToUiThread(quint64 tag, std::function<void()> work, bool treeWork = false);
    /// The tree work of Tag queued so far runs even once Tag is no longer accepted (a scan stopped hard: the
    /// nodes of the rows it wrote are still made); its other work, and whatever it queues later, is dropped.
    void KeepTreeWork(quint64 tag);
    /// Whether work of that tag still runs (0 always does).
    virtual bool AcceptsReports(quint64 tag) const {
        Q_UNUSED(tag);
        return true;
    }

private:
    struct TRebuild;
    void BeginRebuild();
    bool RebuildStep(int maxMs);
    void RebuildSliceLater();
    void RebuildSlice();
    void EndRebuild();
    void ForgetMachineNodes(QTreeWidgetItem* node);
    /// The expanded nodes (only those the user can see open) by their caption paths, and expanding them again.
    QSet<QString> ExpandedPaths() const;
    void ExpandPaths(const QSet<QString>& paths);
    bool CanNodeSelected(QTreeWidgetItem* node, const QList<QTreeWidgetItem*>& selected) const;
    int CompareNodes(const QTreeWidgetItem* a, const QTreeWidgetItem* b, Qt::SortOrder order) const;
    void CollectMachineNodes(QTreeWidgetItem* node, int kind, QList<QTreeWidgetItem*>& machines) const;
    bool LocateId(qint32 id);
    /// The (filtered) row of each machine ID, in one pass over the table.
    QHash<qint32, int> RowsById() const;
    void SetCurrentNodeField(qint32 id);
    /// Shows the box (and frees it); the text typed, or an empty text with Ok false on Cancel.
    static QString AskText(QInputDialog* box, bool& ok);
    QString ProgramFolder() const;

    struct TPendingWork {
        quint64 Tag = 0;
        std::function<void()> Work;
        bool TreeWork = false;
    };
    void RunPendingWork();

    TUiThreadQueue<TPendingWork> FPending{this, [this] { RunPendingWork(); }};
    std::deque<TPendingWork> FWorking; // taken from FPending, older than all of it; user-interface thread only
    QTimer FPendingSlice;              // the next slice of the queue, after the window's events and timers
    QTimer FRebuildSlice;              // the next slice of a rebuild
    std::atomic<bool> FCountPosted{false};
    std::atomic<int> FLatestCount{0}; // the count published last (PublishMachineCount)

    QString FFileName;
    std::unique_ptr<TkbmMemTable> FTable;
    QHash<qint32, QTreeWidgetItem*> FMachineNodes;
    std::unique_ptr<TRebuild> FRebuild;
};

/// The pictures of a machine node: a confirmed machine, and an unconfirmed ("red") one, which is the same
/// machine drawn in red.
QIcon MachineIcon();
QIcon UnconfirmedMachineIcon();

/// The machine names of the drag data, with their domains ("DOMAIN\MACHINE" per line) as plain text for
/// other programs.
QString MachineDragText(const QMimeData* data);
