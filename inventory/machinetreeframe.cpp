/*
 * Keeps the machine table in memory and shows it as a tree: provider, domain, machine, then the
 * machine's detail rows and installed applications. Each machine node holds its row's ID, and
 * FMachineNodes maps that ID back to the node; the Node field of the row holds the same ID. Table
 * callbacks may run on a scan thread, so counts are published through an atomic and other work is
 * queued for the user-interface thread, which runs it in timed slices. Commands find rows by ID,
 * edit them and then patch the tree, or the tree is rebuilt from the table, at once or in timer
 * slices. Drags carry the process, the frame and the IDs, and drops copy rows into another frame,
 * a queue grid or any other tree.
 */
#include "inventory/machinetreeframe.h"

#include "core/log.h"
#include "core/network.h"
#include "inventory/addmachines.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/thread.h"
#include "ui/controls.h"
#include "ui/qvymsgdialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QIODevice>
#include <QInputDialog>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

// Registers the compiled-in inventory resources so that the ":/inventory/..." paths resolve. It is
// called before each use of such a path, not once at start-up.
static void InitInventoryResources() {
    Q_INIT_RESOURCE(inventory);
}

namespace {

// The frames alive in this program, so that drag data naming a frame is only believed while it lives.
QSet<const TEnumTreeListDataFrame*>& LiveFrames() {
    // Function-local, so it exists before the first frame inserts itself. The constructor adds the
    // frame and the destructor removes it. DragSource turns a pointer number into a frame only
    // when the number is in this set.
    static QSet<const TEnumTreeListDataFrame*> frames;
    return frames;
}

// The key under which captions that differ only in case meet. For example, "Acme" and "ACME" share
// one provider node during a rebuild and one entry in the expanded paths.
QString FoldKey(const QString& name) {
    return name.toCaseFolded();
}

// Sorts the applications memo into lines: sorted without regard to case, duplicates (any case) dropped.
QStringList ApplicationLines(const QString& memo) {
    // Two stable sorts: the locale-aware pass orders lines that are equal without regard to case,
    // and the case-insensitive pass then groups them while keeping that order. The duplicate drop
    // below keeps the first line of each group, which is the one that comes first in locale order.
    QStringList lines;
    // Compiled once: compiling the expression for each machine cost more than making the machine's nodes.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Splits on CRLF, CR or LF, so a memo with mixed line ends gives the same lines. Blank lines
    // are skipped.
    for (const QString& line : memo.split(lineBreak, Qt::SkipEmptyParts))
        lines.append(line);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList unique;
    for (const QString& line : lines) {
        // Compares only with the last kept line. This is enough because the case-insensitive sort
        // has made lines that are equal without regard to case adjacent.
        if (unique.isEmpty() || unique.last().compare(line, Qt::CaseInsensitive) != 0)
            unique.append(line);
    }
    return unique;
}

} // namespace

QIcon MachineIcon() {
    InitInventoryResources();
    return QIcon(QStringLiteral(":/inventory/icons/machine.png"));
}

QIcon UnconfirmedMachineIcon() {
    // The machine's own picture with red laid over its opaque parts: every menu calls these machines red.
    static const QIcon icon = [] {
        QIcon red;
        const QIcon machine = MachineIcon();
        for (const int size : {16, 32}) {
            QImage image = machine.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            // SourceAtop paints only where the machine picture already has alpha, so its
            // transparent parts stay transparent. The fill's alpha of 190 lets the picture show
            // through the red.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(image.rect(), QColor(220, 0, 0, 190));
            painter.end();
            red.addPixmap(QPixmap::fromImage(image));
        }
        return red;
    }();
    return icon;
}

// The drag format that MachineDragData writes and DragSource reads back.
const QString TEnumTreeListDataFrame::MachineMimeType = QStringLiteral("application/x-karvelo-machines");

// The state of a rebuild that runs in slices: the walk's position and the group nodes made so far.
struct TEnumTreeListDataFrame::TRebuild {
    // The next table row to visit. RebuildStep advances it and keeps it between slices.
    int Row = 0;
    // Provider nodes keyed by FoldKey of the provider name.
    QHash<QString, QTreeWidgetItem*> Providers;
    // Domain nodes keyed by FoldKey of the domain name alone, so a domain name is shared across
    // providers during a rebuild.
    QHash<QString, QTreeWidgetItem*> Domains;
    // Called by EndRebuild after the last slice, when RebuildTreeInSlices set it.
    std::function<void()> Done;
};

TEnumTreeListDataFrame::TEnumTreeListDataFrame(QWidget* parent) : QFrame(parent) {
    InitInventoryResources();
    LiveFrames().insert(this);
    setObjectName(QStringLiteral("EnumTreeListDataFrame"));
    FTable = std::make_unique<TkbmMemTable>(QStringLiteral("tbMachineData"));
    tbMachineData = FTable.get();
    SetupMachineTable(*tbMachineData);
    // The default way to ask for new machines is the add-machines form. AddMachines calls through
    // this member and does nothing when it is empty.
    AskMachines = [this](QString& provider, QString& domain, QStringList& names) {
        return TMachineAddMachinesForm::Ask(this, provider, domain, names);
    };
    // Files hold the data, the non-visible fields and the blobs in both directions. The field and
    // index definitions, filtered rows, ranges and field kinds are only saved. The stream buffer
    // is 16384 bytes.
    tbMachineData->DefaultFormat = &kbmBinaryStreamFormat;
    kbmBinaryStreamFormat.sfData = sfSaveData | sfLoadData;
    kbmBinaryStreamFormat.sfNonVisible = sfSaveNonVisible | sfLoadNonVisible;
    kbmBinaryStreamFormat.sfBlobs = sfSaveBlobs | sfLoadBlobs;
    kbmBinaryStreamFormat.sfDef = sfSaveDef;
    kbmBinaryStreamFormat.sfIndexDef = sfSaveIndexDef;
    kbmBinaryStreamFormat.sfFiltered = sfSaveFiltered;
    kbmBinaryStreamFormat.sfIgnoreRange = sfSaveIgnoreRange;
    kbmBinaryStreamFormat.sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
    kbmBinaryStreamFormat.sfFieldKind = sfSaveFieldKind;
    kbmBinaryStreamFormat.SetBufferSize(16384);
    // Every post and delete publishes the count. These callbacks may run on a scan's thread, and
    // PostMachineCount decides how the signal reaches the window.
    tbMachineData->AfterPost = [this](TkbmMemTable&) { PostMachineCount(); };
    tbMachineData->AfterDelete = [this](TkbmMemTable&) { PostMachineCount(); };
    // Progress is emitted only on the main thread; reports from a scan thread are not emitted.
    tbMachineData->OnProgress = [this](TkbmMemTable&, int percent, TkbmProgressCode code) {
        // A table emptied by a scan says so only here: its count of 0 is published like any other.
        if (code == mtpcEmpty && percent == 100)
            PublishMachineCount();
        if (TThread::IsMainThread())
            emit FileProgress(percent);
    };

    // Zero-interval single-shot timers: each slice runs after the events already queued, and
    // starting a running timer does not queue a second run.
    FPendingSlice.setSingleShot(true);
    FPendingSlice.setInterval(0);
    connect(&FPendingSlice, &QTimer::timeout, this, [this] { RunPendingWork(); });
    FRebuildSlice.setSingleShot(true);
    FRebuildSlice.setInterval(0);
    connect(&FRebuildSlice, &QTimer::timeout, this, [this] { RebuildSlice(); });

    tlMachineList = new TdxTreeList(this);
    tlMachineList->setObjectName(QStringLiteral("tlMachineList"));
    tlMachineList->setHeaderLabels({QStringLiteral("Caption"), QStringLiteral("Value")});
    tlMachineList->header()->resizeSection(0, 240); // the longest item labels fit
    tlMachineList->header()->setStretchLastSection(true);
    // The image list is indexed by TMachineNodeKind, so its order must match: 0 provider, 1
    // machine, 2 domain, 3 unconfirmed machine.
    tlMachineList->SetImages({QIcon(QStringLiteral(":/inventory/icons/provider.png")), MachineIcon(),
                              QIcon(QStringLiteral(":/inventory/icons/domain.png")), UnconfirmedMachineIcon(),
                              QIcon(QStringLiteral(":/inventory/icons/server.png")),
                              QIcon(QStringLiteral(":/inventory/icons/network.png"))});
    tlMachineList->setIconSize(QSize(16, 16));
    // Decides whether a node may join the current selection; see CanNodeSelected.
    tlMachineList->OnCanNodeSelected = [this](QTreeWidgetItem* node, const QList<QTreeWidgetItem*>& selected) {
        return CanNodeSelected(node, selected);
    };
    // Decides the tree's sort order; see CompareNodes.
    tlMachineList->OnCompare = [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b, Qt::SortOrder order) {
        return CompareNodes(a, b, order);
    };
    tlMachineList->DragMimeType = MachineMimeType;
    tlMachineList->OnStartDrag = [this] { return MachineDragData(); };
    // A wait cursor for the length of a sort. The two signals must come in pairs because override
    // cursors stack.
    connect(tlMachineList, &TdxTreeList::SortingStarted, this, [] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    connect(tlMachineList, &TdxTreeList::SortingFinished, this, [] { QApplication::restoreOverrideCursor(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tlMachineList);
}

// The frame leaves the live set first, so a drag naming it no longer resolves. The table callbacks
// capture this and are cleared before the table, owned by FTable, is destroyed with the members.
TEnumTreeListDataFrame::~TEnumTreeListDataFrame() {
    LiveFrames().remove(this);
    FPending.Detach();
    tbMachineData->AfterPost = nullptr;
    tbMachineData->AfterDelete = nullptr;
    tbMachineData->OnProgress = nullptr;
}

// Tries the table lock without waiting. While a scan holds it, the count published last is
// returned instead of reading the table.
int TEnumTreeListDataFrame::MachineCount() {
    const TTableLockAttempt lock(tbMachineData->TableLock());
    if (lock.Held())
        PublishMachineCount();
    return FLatestCount.load();
}

void TEnumTreeListDataFrame::PublishMachineCount() {
    // Stored atomically so that any thread can publish it and the user-interface thread can read
    // it.
    FLatestCount.store(tbMachineData->RecordCount());
}

// On the main thread the signal is emitted at once. From other threads, FCountPosted lets only one
// posted call be on its way. For example, three posts from a scan before the window runs queue one
// call, and that call shows the third count.
void TEnumTreeListDataFrame::PostMachineCount() {
    PublishMachineCount();
    if (TThread::IsMainThread()) {
        emit MachineCountChanged(FLatestCount.load());
        return;
    }
    if (FCountPosted.exchange(true))
        return; // the count already on its way is read when it is shown
    // Tag 0 makes AcceptsReports take the call whatever tags are current. The flag is cleared
    // before the count is read, so a count published after the clear queues another call and is
    // not lost.
    PostToUiThread(0, [this] {
        FCountPosted.store(false);
        emit MachineCountChanged(FLatestCount.load());
    });
}

void TEnumTreeListDataFrame::PostToUiThread(quint64 tag, std::function<void()> work, bool treeWork) {
    // May be called from any thread. A work item marked as tree work can be kept from being
    // dropped by KeepTreeWork.
    FPending.Push({tag, std::move(work), treeWork});
}

// Takes the whole queue in one go into FWorking and runs it in order. The loop ends when FWorking
// is empty and the queue has nothing new.
void TEnumTreeListDataFrame::RunPendingWork() {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (FWorking.empty() && !FPending.TakeAll(FWorking))
            return;
        TPendingWork next = std::move(FWorking.front());
        FWorking.pop_front();
        // Work whose tag is no longer accepted is discarded, not run later.
        if (AcceptsReports(next.Tag))
            next.Work();
        // After 8 ms the rest waits for the slice timer, so the window stays responsive during a
        // long burst of reports.
        if (timer.elapsed() >= 8) {
            // The rest after the window's own events and timers (a posted call would run before the timers).
            FPendingSlice.start();
            return;
        }
    }
}

// Sets the tag of the tree work with this tag to 0, so that it still runs after the tag stops
// being accepted. Other work with the tag is left as it is.
void TEnumTreeListDataFrame::KeepTreeWork(quint64 tag) {
    // Tag 0 is always accepted. What is already taken off the queue is older than what is still on it.
    const auto keep = [tag](std::deque<TPendingWork>& queue) {
        for (TPendingWork& work : queue)
            if (work.Tag == tag && work.TreeWork)
                work.Tag = 0;
    };
    keep(FWorking);
    FPending.WithQueued(keep);
}

QString TEnumTreeListDataFrame::ProgramFolder() const {
    // The starting folder of the file dialogs.
    return QCoreApplication::applicationDirPath();
}

// ---- nodes ----------------------------------------------------------------------------------------

bool TEnumTreeListDataFrame::FindNodeAtLevel(const QString& text, int level, QTreeWidgetItem*& node) const {
    // Level 0 means the top-level nodes, level 1 their children, and so on. The first node in
    // display order whose caption matches without regard to case is returned.
    node = nullptr;
    // Depth first in display order; only the nodes down to Level need a visit.
    std::function<bool(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* parent, int depth) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            if (depth == level) {
                if (child->text(0).compare(text, Qt::CaseInsensitive) == 0) {
                    node = child;
                    return true;
                }
            } else if (walk(child, depth + 1)) {
                return true;
            }
        }
        return false;
    };
    // The walk starts at the invisible root, so depth 0 visits the top-level nodes.
    return walk(tlMachineList->invisibleRootItem(), 0);
}

bool TEnumTreeListDataFrame::FindChildNode(QTreeWidgetItem* parent, const QString& text, QTreeWidgetItem*& node) {
    // Looks only at the direct children, without regard to case. A null parent finds nothing.
    node = nullptr;
    if (!parent)
        return false;
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0) {
            node = parent->child(i);
            return true;
        }
    }
    return false;
}

void TEnumTreeListDataFrame::FindOrAddGroupNodes(const TMachineRowSnapshot& row, QTreeWidgetItem*& providerNode,
                                                 QTreeWidgetItem*& domainNode) {
    // The provider is looked for among the top-level nodes and the domain only under that
    // provider. A missing domain is added under the provider found, and a missing provider gets a
    // new domain too. New group nodes carry the row's ID.
    domainNode = nullptr;
    if (FindNodeAtLevel(row.ProviderName, 0, providerNode))
        FindChildNode(providerNode, row.DomainName, domainNode);
    else
        providerNode = tlMachineList->AddNode(nullptr, row.ProviderName, QString(), nkProvider, row.Id);
    if (!domainNode)
        domainNode = tlMachineList->AddNode(providerNode, row.DomainName, QString(), nkDomain, row.Id);
}

QTreeWidgetItem* TEnumTreeListDataFrame::AddMachineNode(const TMachineRowSnapshot& row, QTreeWidgetItem* domainNode) {
    // An unconfirmed machine (dcDisconnected) gets no detail rows and no applications. The
    // description shows only when dcDescription is set.
    const bool unconfirmed = row.Flags & dcDisconnected;
    QTreeWidgetItem* machine =
        tlMachineList->MakeNode(row.MachineName, (row.Flags & dcDescription) ? row.Description : QString(),
                                unconfirmed ? nkDisconnectedMachine : nkMachine, row.Id);
    if (!unconfirmed) {
        QList<QTreeWidgetItem*> details;
        details.reserve(int(row.Details.size()) + 1);
        for (const auto& [caption, text] : row.Details)
            details.append(tlMachineList->MakeNode(caption, text, nkDetail, row.Id));
        // The applications heading goes after the detail rows; CompareNodes keeps the detail rows
        // first in a sorted tree.
        const QStringList apps = ApplicationLines(row.InstalledApps);
        if (!apps.isEmpty()) {
            QTreeWidgetItem* heading =
                tlMachineList->MakeNode(QStringLiteral("Installed Apps"), QString(), nkAppsHeading, row.Id);
            QList<QTreeWidgetItem*> lines;
            for (const QString& app : apps)
                lines.append(tlMachineList->MakeNode(app, QString(), nkDetail, row.Id));
            tlMachineList->AddNodes(heading, lines);
            details.append(heading);
        }
        tlMachineList->AddNodes(machine, details);
    }
    // With no domain node the machine goes to the top level.
    QTreeWidgetItem* owner = domainNode ? domainNode : tlMachineList->invisibleRootItem();
    // Sorted place among the domain's machines.
    if (tlMachineList->SortedByCaption()) {
        // A binary search for the first child that compares greater, so the new machine goes after
        // the machines with the same caption. For example, with A, C and E ascending and a new D:
        // the middle is C, which is not greater, so low becomes 2; then E is greater, so D is
        // inserted at 2.
        int low = 0;
        int count = owner->childCount();
        while (count > 0) {
            const int step = count / 2;
            const int middle = low + step;
            if (CompareNodes(owner->child(middle), machine, tlMachineList->CaptionSortOrder()) <= 0) {
                low = middle + 1;
                count -= step + 1;
            } else {
                count = step;
            }
        }
        owner->insertChild(low, machine);
    } else {
        owner->addChild(machine);
    }
    // The map now points at this node, replacing any earlier node of the same ID.
    FMachineNodes.insert(row.Id, machine);
    return machine;
}

void TEnumTreeListDataFrame::FindOrAddGroupNodes(QTreeWidgetItem*& providerNode, QTreeWidgetItem*& domainNode) {
    // The same as above for the table's current row.
    FindOrAddGroupNodes(SnapshotCurrentMachine(*tbMachineData), providerNode, domainNode);
}

void TEnumTreeListDataFrame::SetCurrentNodeField(qint32 id) {
    // The Node field holds the ID under which FMachineNodes keeps the row's node, and
    // DeleteCurrentMachine reads it. Rows copied from a file or another frame bring their old
    // value, which is rewritten here.
    TField* node = tbMachineData->Field(mfNode);
    // Edits only on a change, because each Post sets off AfterPost and a count report.
    if (node->IsNull() || node->AsInteger() != id) {
        tbMachineData->Edit();
        node->SetAsInteger(id);
        tbMachineData->Post();
    }
}

QTreeWidgetItem* TEnumTreeListDataFrame::AddMachineNode(QTreeWidgetItem* domainNode) {
    const TMachineRowSnapshot row = SnapshotCurrentMachine(*tbMachineData);
    SetCurrentNodeField(row.Id);
    return AddMachineNode(row, domainNode);
}

// The new node is made before the old one goes. FreeNode then leaves the map alone, because the
// map already points at the new node. A group node the old machine leaves empty is kept.
QTreeWidgetItem* TEnumTreeListDataFrame::ReplaceMachineNodes(const TMachineRowSnapshot& row) {
    QTreeWidgetItem* old = FMachineNodes.value(row.Id);
    QTreeWidgetItem* provider = nullptr;
    QTreeWidgetItem* domain = nullptr;
    FindOrAddGroupNodes(row, provider, domain);
    QTreeWidgetItem* node = AddMachineNode(row, domain);
    if (old)
        FreeNode(old);
    FMachineNodes.insert(row.Id, node);
    return node;
}

// Like ReplaceMachineNodes for the current row. It also writes the Node field, and it keeps the
// given node when it is the one just made.
void TEnumTreeListDataFrame::RefreshMachineNode(QTreeWidgetItem* node) {
    tlMachineList->BeginUpdate();
    const TMachineRowSnapshot row = SnapshotCurrentMachine(*tbMachineData);
    SetCurrentNodeField(row.Id);
    QTreeWidgetItem* provider = nullptr;
    QTreeWidgetItem* domain = nullptr;
    FindOrAddGroupNodes(row, provider, domain);
    QTreeWidgetItem* made = AddMachineNode(row, domain);
    if (node && node != made)
        FreeNode(node);
    FMachineNodes.insert(row.Id, made);
    tlMachineList->EndUpdate();
}

// Removes the map entries of a machine node, or of every machine under a provider or domain. An
// entry is removed only while it still points at that node, so a newer node for the same ID stays
// mapped. Detail nodes are ignored.
void TEnumTreeListDataFrame::ForgetMachineNodes(QTreeWidgetItem* node) {
    const int kind = NodeKind(node);
    if (kind == nkMachine || kind == nkDisconnectedMachine) {
        const qint32 id = NodeId(node);
        if (FMachineNodes.value(id) == node)
            FMachineNodes.remove(id);
        return;
    }
    if (kind == nkProvider || kind == nkDomain) {
        for (int i = 0; i < node->childCount(); ++i)
            ForgetMachineNodes(node->child(i));
    }
}

// Cleans the map before the delete, so no entry is left pointing at a deleted item. Deleting the
// item detaches it from its parent and deletes its children.
void TEnumTreeListDataFrame::FreeNode(QTreeWidgetItem* node) {
    if (!node)
        return;
    ForgetMachineNodes(node);
    delete node;
}

// ---- sorting and selection ------------------------------------------------------------------------

int TEnumTreeListDataFrame::CompareNodes(const QTreeWidgetItem* a, const QTreeWidgetItem* b,
                                         Qt::SortOrder order) const {
    const bool aDetail = NodeKind(a) == nkDetail;
    const bool bDetail = NodeKind(b) == nkDetail;
    // Detail rows come before anything else (the applications heading), whichever the direction.
    if (aDetail != bDetail)
        return aDetail ? -1 : 1;
    const int c = a->text(0).localeAwareCompare(b->text(0));
    return order == Qt::AscendingOrder ? c : -c;
}

bool TEnumTreeListDataFrame::CanNodeSelected(QTreeWidgetItem* node, const QList<QTreeWidgetItem*>& selected) const {
    // The cast makes nkDetail (-1) a very large value, so with nothing selected only kinds 0 to 3
    // (provider, machine, domain, unconfirmed machine) can be picked. Otherwise a node joins only
    // its own group: machines of either state together, domains together, and never a second
    // provider.
    const unsigned kind = unsigned(NodeKind(node));
    if (selected.isEmpty())
        return kind <= 3u;
    switch (NodeKind(selected.first())) {
    case nkProvider:
        return false;
    case nkMachine:
    case nkDisconnectedMachine:
        return kind == nkMachine || kind == nkDisconnectedMachine;
    case nkDomain:
        return kind == nkDomain;
    default:
        return false;
    }
}

void TEnumTreeListDataFrame::CollectMachineNodes(QTreeWidgetItem* node, int kind,
                                                 QList<QTreeWidgetItem*>& machines) const {
    if (kind == nkMachine || kind == nkDisconnectedMachine) {
        machines.append(node);
        return;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        const int childKind = NodeKind(child);
        if (kind == nkProvider && childKind == nkDomain)
            CollectMachineNodes(child, childKind, machines);
        else if (kind == nkDomain && (childKind == nkMachine || childKind == nkDisconnectedMachine))
            machines.append(child);
    }
}

// One pass over the table: the ID of each row maps to its position. If an ID occurs twice, the
// later row wins.
QHash<qint32, int> TEnumTreeListDataFrame::RowsById() const {
    QHash<qint32, int> rows;
    const int count = tbMachineData->RecordCount();
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.insert(tbMachineData->RowValue(row, mfID).toInt(), row);
    return rows;
}

bool TEnumTreeListDataFrame::LocateId(qint32 id) {
    // Makes the row with this ID current, so Field() reads and writes it; returns false when no
    // row has it.
    return tbMachineData->Locate(QStringLiteral("ID"), QVariant(id));
}

// Appends to ids without clearing it. The result says whether ids holds any ID afterwards.
bool TEnumTreeListDataFrame::SelectedMachineIds(bool includeDisconnected, TIntegerList& ids) {
    const QList<QTreeWidgetItem*> selected = tlMachineList->SelectedNodes();
    if (!selected.isEmpty()) {
        // The first node's kind is applied to the whole selection, which CanNodeSelected keeps to
        // one group. An unconfirmed first node is treated as a machine.
        const int kind = NodeKind(selected.first());
        QList<QTreeWidgetItem*> machines;
        for (QTreeWidgetItem* node : selected)
            CollectMachineNodes(node, kind == nkDisconnectedMachine ? nkMachine : kind, machines);
        // A machine is found by the ID its node holds: captions may repeat in other domains or differ in case.
        // The rows are looked up in one pass over the table, so that thousands of machines take no longer than
        // the table's size.
        const QHash<qint32, int> rows = RowsById();
        for (QTreeWidgetItem* node : machines) {
            const qint32 id = NodeId(node);
            // A node whose row has been deleted is skipped.
            if (!rows.contains(id))
                continue;
            // Without includeDisconnected, only confirmed machine nodes count.
            if (includeDisconnected || NodeKind(node) == nkMachine)
                ids.Add(id);
        }
    }
    return ids.Count() > 0;
}

// ---- rebuild --------------------------------------------------------------------------------------

void TEnumTreeListDataFrame::BeginRebuild() {
    // Begins the tree update and disables the table's controls; EndRebuild must follow to undo
    // both. The map is emptied with the tree it described.
    FRebuild = std::make_unique<TRebuild>();
    tlMachineList->BeginUpdate();
    tlMachineList->clear();
    FMachineNodes.clear();
    tbMachineData->DisableControls();
}

// A negative maxMs runs to the end. Otherwise the time is checked after each machine, so each call
// adds at least one machine. For example, with 1000 rows and 5 ms, a call stops after the first
// machine that ends past 5 ms and returns false until the last row is done.
bool TEnumTreeListDataFrame::RebuildStep(int maxMs) {
    QElapsedTimer timer;
    timer.start();
    TRebuild& r = *FRebuild;
    const int rows = tbMachineData->RecordCount();
    while (r.Row < rows) {
        // A row that cannot be made current ends the walk as finished.
        if (!tbMachineData->MoveToRow(r.Row++))
            break;
        const TMachineRowSnapshot row = SnapshotCurrentMachine(*tbMachineData);
        SetCurrentNodeField(row.Id);
        // A reference into the hash: a new key first stores null, and the new node is assigned
        // through the reference.
        QTreeWidgetItem*& provider = r.Providers[FoldKey(row.ProviderName)];
        if (!provider)
            provider = tlMachineList->AddNode(nullptr, row.ProviderName, QString(), nkProvider, row.Id);
        // One node per domain name, under the provider where it first occurs.
        QTreeWidgetItem*& domain = r.Domains[FoldKey(row.DomainName)];
        if (!domain)
            domain = tlMachineList->AddNode(provider, row.DomainName, QString(), nkDomain, row.Id);
        AddMachineNode(row, domain);
        if (maxMs >= 0 && timer.elapsed() >= maxMs)
            return r.Row >= rows;
    }
    return true;
}

void TEnumTreeListDataFrame::EndRebuild() {
    tbMachineData->EnableControls();
    tlMachineList->EndUpdate();
    // Done is moved out and the state is dropped before the call, so done may itself start another
    // rebuild.
    std::function<void()> done = std::move(FRebuild->Done);
    FRebuild.reset();
    if (done)
        done();
}

// A path is the folded captions from the top joined by QChar(0), which avoids mixing up captions
// that contain a separator. Only expanded nodes with children are recorded, and only they are
// descended into.
QSet<QString> TEnumTreeListDataFrame::ExpandedPaths() const {
    QSet<QString> paths;
    std::function<void(QTreeWidgetItem*, const QString&)> walk = [&](QTreeWidgetItem* parent, const QString& path) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            if (!child->isExpanded() || child->childCount() == 0)
                continue;
            const QString childPath = path + QChar(0) + FoldKey(child->text(0));
            paths.insert(childPath);
            walk(child, childPath);
        }
    };
    walk(tlMachineList->invisibleRootItem(), QString());
    return paths;
}

// Matches by folded caption, so a node whose caption changed only in case opens again. Two
// siblings with the same folded caption both open.
void TEnumTreeListDataFrame::ExpandPaths(const QSet<QString>& paths) {
    if (paths.isEmpty())
        return;
    // Only the nodes under an expanded path need a visit.
    std::function<void(QTreeWidgetItem*, const QString&)> walk = [&](QTreeWidgetItem* parent, const QString& path) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            const QString childPath = path + QChar(0) + FoldKey(child->text(0));
            if (!paths.contains(childPath))
                continue;
            child->setExpanded(true);
            walk(child, childPath);
        }
    };
    walk(tlMachineList->invisibleRootItem(), QString());
}

// Rebuilds all in one go and restores the expanded nodes. On an exception the rebuild is closed
// and the cursor restored before the exception goes on, and the expansion is not restored.
void TEnumTreeListDataFrame::RebuildTree() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QSet<QString> expanded = ExpandedPaths();
    BeginRebuild();
    try {
        RebuildStep(-1);
    } catch (...) {
        EndRebuild();
        QApplication::restoreOverrideCursor();
        throw;
    }
    EndRebuild();
    ExpandPaths(expanded);
    QApplication::restoreOverrideCursor();
}

// Returns at once; the slices run from the timer, and done runs after the last one.
void TEnumTreeListDataFrame::RebuildTreeInSlices(std::function<void()> done) {
    BeginRebuild();
    FRebuild->Done = std::move(done);
    RebuildSliceLater();
}

void TEnumTreeListDataFrame::RebuildSliceLater() {
    // A timer, not a posted call: the window's other timers get their turn between two slices.
    FRebuildSlice.start();
}

// The timer may fire after the state is gone, for example when RebuildTree finished it in between;
// then there is nothing to do.
void TEnumTreeListDataFrame::RebuildSlice() {
    if (!FRebuild)
        return;
    bool finished = true;
    try {
        // An exception is logged and leaves finished true, so the rebuild ends instead of failing
        // again on each slice.
        finished = RebuildStep(5);
    } catch (const std::exception& e) {
        LogErrorEntry(QString::fromLocal8Bit(e.what()), QStringLiteral("RebuildTree"));
    }
    if (finished)
        EndRebuild();
    else
        RebuildSliceLater();
}

// ---- commands -------------------------------------------------------------------------------------

void TEnumTreeListDataFrame::IgnoreDeadMachines() {
    // Acts on unconfirmed machine nodes whose row still exists. It clears only dcDisconnected and
    // swaps the icon; the node gets no detail rows here.
    for (QTreeWidgetItem* node : tlMachineList->SelectedNodes()) {
        if (NodeKind(node) != nkDisconnectedMachine || !LocateId(NodeId(node)))
            continue;
        tbMachineData->Edit();
        TField* flags = tbMachineData->Field(mfDataContentFlag);
        flags->SetAsLargeInt(qint64(TDataContentFlags(flags->AsLargeInt()) & ~TDataContentFlags(dcDisconnected)));
        tbMachineData->Post();
        tlMachineList->SetImageIndex(node, nkMachine);
    }
}

void TEnumTreeListDataFrame::AddMachines(QTreeWidgetItem* node) {
    QString provider;
    QString domain;
    // For a provider or domain node, the ID is that of the row that made it, so its provider and
    // domain fill the form in advance.
    if (node && LocateId(NodeId(node))) {
        provider = tbMachineData->Field(mfProviderName)->AsString();
        domain = tbMachineData->Field(mfDomainName)->AsString();
    }
    QStringList names;
    if (!AskMachines || !AskMachines(provider, domain, names))
        return;
    AddMachineNames(provider, domain, names);
}

void TEnumTreeListDataFrame::AddMachineNames(const QString& provider, const QString& domain, const QStringList& names) {
    tlMachineList->BeginUpdate();
    // Blank lines are skipped; other names are stored as given, spaces included.
    for (const QString& line : names) {
        if (line.trimmed().isEmpty())
            continue;
        // A name listed twice would be queued and worked on twice.
        if (tbMachineData->FindRow(QStringLiteral("ProviderName;DomainName;MachineName"),
                                   QVariantList{provider, domain, line}) >= 0)
            continue;
        tbMachineData->Append();
        // New rows are basic and unconfirmed, so they show red and without details until scanned.
        tbMachineData->Field(mfDataContentFlag)->SetAsLargeInt(qint64(dcBasic | dcDisconnected));
        tbMachineData->Field(mfProviderName)->SetAsString(provider);
        tbMachineData->Field(mfDomainName)->SetAsString(domain);
        tbMachineData->Field(mfMachineName)->SetAsString(line);
        tbMachineData->Field(mfLastUpdateDateTime)->SetValue(QDateTime::currentDateTime());
        tbMachineData->Post();
        // The new row is found as the one with the table's highest auto-increment ID.
        if (LocateId(qint32(tbMachineData->AutoIncMax()))) {
            QTreeWidgetItem* providerNode = nullptr;
            QTreeWidgetItem* domainNode = nullptr;
            FindOrAddGroupNodes(providerNode, domainNode);
            AddMachineNode(domainNode);
        }
    }
    tlMachineList->EndUpdate();
}

void TEnumTreeListDataFrame::ClearMachines() {
    // The table, the tree and the map are emptied together, so no node is left naming a row.
    tbMachineData->EmptyTable();
    tlMachineList->clear();
    FMachineNodes.clear();
    PostMachineCount();
}

namespace {
QInputDialog* NewInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& text) {
    // The caller owns the box; AskText takes it over.
    auto* box = new QInputDialog(owner);
    box->setObjectName(QStringLiteral("InputBox"));
    box->setWindowTitle(caption);
    box->setLabelText(prompt);
    box->setTextValue(text);
    FixFormWindowSize(box);
    return box;
}
} // namespace

QInputDialog* TEnumTreeListDataFrame::NewRenameBox(QWidget* owner, const QString& name) {
    return NewInputBox(owner, QStringLiteral("Rename"), QStringLiteral("Enter a new name"), name);
}

QInputDialog* TEnumTreeListDataFrame::NewDescriptionBox(QWidget* owner) {
    return NewInputBox(owner, QStringLiteral("Description"), QStringLiteral("Enter a new description"), {});
}

QString TEnumTreeListDataFrame::AskText(QInputDialog* box, bool& ok) {
    // The box is deleted when this returns, also on an exception. A cancelled box gives ok false
    // and an empty string.
    const std::unique_ptr<QInputDialog> owned(box);
    ok = Dialogs().ExecDialog(box) == QDialog::Accepted;
    return ok ? box->textValue() : QString();
}

void TEnumTreeListDataFrame::RenameNode(QTreeWidgetItem* node) {
    if (!node)
        return;
    bool ok = false;
    QString name = AskText(NewRenameBox(this, node->text(0)), ok);
    if (!ok || name.isEmpty())
        return;
    // The depth picks the field: 0 provider, 1 domain, deeper the machine name.
    const int depth = TdxTreeList::Level(node);
    const int field = depth == 0 ? mfProviderName : depth == 1 ? mfDomainName : mfMachineName;
    if (field == mfMachineName) {
        // The name goes into the paths the program opens on that machine. It is stored in capitals and checked
        // as stored: the capitals of some letters are longer (the sharp s is "SS") or take more bytes of UTF-8,
        // and a name longer than the table holds would be cut.
        const QString upper = QLocale().toUpper(name);
        QString checked;
        QString reason;
        if (!CheckMachineTableName(upper, checked, reason)) {
            ::ShowError(QStringLiteral("\"%1\" cannot be a machine name: %2.").arg(upper.trimmed(), reason),
                        QStringLiteral("Invalid Machine Name"));
            return;
        }
        name = checked;
    }
    const QString old = node->text(0);
    // The rows are chosen first: a renamed row may leave the filter, which moves the rows after it.
    QList<qint32> ids;
    // Every row whose field equals the old caption without regard to case is chosen, whatever its
    // provider or domain. The rows are then found again by ID.
    for (int row = 0; row < tbMachineData->RecordCount(); ++row) {
        if (tbMachineData->RowValue(row, field).toString().compare(old, Qt::CaseInsensitive) == 0)
            ids.append(tbMachineData->RowValue(row, mfID).toInt());
    }
    // Controls are enabled again on both paths, also when a Post throws.
    tbMachineData->DisableControls();
    try {
        for (qint32 id : ids) {
            if (!LocateId(id))
                continue;
            tbMachineData->Edit();
            tbMachineData->Field(field)->SetAsString(name);
            tbMachineData->Post();
        }
    } catch (...) {
        tbMachineData->EnableControls();
        throw;
    }
    tbMachineData->EnableControls();
    node->setText(0, name);
}

void TEnumTreeListDataFrame::EditDescription() {
    bool ok = false;
    // An empty text is accepted and clears the descriptions.
    const QString text = AskText(NewDescriptionBox(this), ok);
    if (!ok)
        return;
    // Each selected node edits the row whose ID it holds, and column 1 shows the new text.
    for (QTreeWidgetItem* node : tlMachineList->SelectedNodes()) {
        if (!LocateId(NodeId(node)))
            continue;
        tbMachineData->Edit();
        tbMachineData->Field(mfDescription)->SetAsString(text);
        tbMachineData->Post();
        node->setText(1, text);
    }
}

bool TEnumTreeListDataFrame::DeleteMachineById(qint32 id) {
    if (!LocateId(id))
        return false;
    DeleteCurrentMachine();
    return true;
}

void TEnumTreeListDataFrame::DeleteCurrentMachine() {
    // The node is read from the Node field before the delete, while the row is still there.
    const TField* nodeField = tbMachineData->Field(mfNode);
    QTreeWidgetItem* node = nodeField->IsNull() ? nullptr : FMachineNodes.value(qint32(nodeField->AsInteger()));
    tbMachineData->Delete();
    if (!node)
        return;
    // The machine's node goes, and with it a domain and a provider that it would leave empty.
    while (node->parent() && node->parent()->childCount() == 1)
        node = node->parent();
    FreeNode(node);
}

void TEnumTreeListDataFrame::DeleteSelectedNodes() {
    // Nothing is deleted during a scan.
    if (IsScanRunning())
        return;
    const QList<QTreeWidgetItem*> selected = tlMachineList->SelectedNodes();
    if (selected.isEmpty())
        return;
    if (!ShowOkCancelConfirmation(QStringLiteral("Delete selected items?"), QStringLiteral("Delete itmes")))
        return;
    // The IDs first: deleting a node may free others of the selection.
    QList<qint32> ids;
    for (QTreeWidgetItem* node : selected)
        ids.append(NodeId(node));
    tlMachineList->BeginUpdate();
    // Each selected node deletes the one row its ID names.
    for (qsizetype i = ids.size() - 1; i >= 0; --i)
        DeleteMachineById(ids[i]);
    tlMachineList->EndUpdate();
}

// ---- machine list files ---------------------------------------------------------------------------

QString TEnumTreeListDataFrame::MachineFileFilter() {
    return QStringLiteral("Network Machine List (*.nml)");
}

void TEnumTreeListDataFrame::LoadMachineFile(bool merge, QString fileName) {
    // A missing or empty name opens the dialog. A name without a suffix gets ".nml" only when no
    // file of that exact name exists.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        fileName = Dialogs().OpenFileName(
            this, merge ? QStringLiteral("Merge Enumerate File") : QStringLiteral("Open Enumerate File"),
            ProgramFolder(), MachineFileFilter());
        if (fileName.isEmpty())
            return;
        if (QFileInfo(fileName).suffix().isEmpty() && !QFileInfo::exists(fileName))
            fileName += QStringLiteral(".nml");
    }
    tbMachineData->DisableControls();
    try {
        if (merge) {
            // Read the whole file first: a damaged file adds nothing. Merged rows get IDs of their own, so no
            // ID is held twice.
            TkbmMemTable file(QStringLiteral("MachineFile"));
            SetupMachineTable(file);
            file.LoadFromFileViaFormat(fileName, &kbmBinaryStreamFormat);
            for (int row = 0; row < file.RecordCount(); ++row) {
                tbMachineData->Append();
                // Starts after mfID, so the table gives each merged row a new ID.
                for (int f = mfNode; f < mfFieldCount; ++f)
                    tbMachineData->Field(f)->SetValue(file.RowValue(row, f));
                tbMachineData->Post();
            }
        } else {
            // A failed load puts every row back, so the list on screen and the file behind it stay as they were.
            const TkbmMemTable::Snapshot before = tbMachineData->TakeSnapshot();
            try {
                // Replaces the contents: the table is emptied before the load, and the snapshot
                // taken before is restored if the load throws.
                tbMachineData->EmptyTable();
                tbMachineData->LoadFromFile(fileName);
            } catch (...) {
                tbMachineData->RestoreSnapshot(before);
                throw;
            }
        }
    } catch (const EMemTableError& e) {
        // Controls and count are put right on every failure before the exception goes on.
        tbMachineData->EnableControls();
        PostMachineCount();
        // The table's formats know only a stream ("Stream read error"): the message names the file.
        const QString shown = QDir::toNativeSeparators(fileName);
        // A message that already names the file is passed on unchanged; otherwise the file's name
        // is put in front of it.
        if (e.Message().contains(shown))
            throw;
        throw EMemTableError(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, e.Message()));
    } catch (...) {
        tbMachineData->EnableControls();
        PostMachineCount();
        throw;
    }
    tbMachineData->EnableControls();
    // The tree is rebuilt and FFileName changed only after a load that succeeded; the rebuild also
    // rewrites each row's Node field.
    RebuildTree();
    FFileName = fileName;
    PostMachineCount();
}

void TEnumTreeListDataFrame::SaveMachineFile(QString fileName) {
    // The dialog opens when no name is given or the file does not exist yet, starting at the given
    // name or else the program's folder. A name without a suffix gets ".nml".
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        fileName = Dialogs().SaveFileName(this, QStringLiteral("Save Enumerate File"),
                                          fileName.isEmpty() ? ProgramFolder() : fileName, MachineFileFilter());
        if (fileName.isEmpty())
            return;
        if (QFileInfo(fileName).suffix().isEmpty())
            fileName += QStringLiteral(".nml");
    }
    tbMachineData->DisableControls();
    try {
        tbMachineData->SaveToFile(fileName);
    } catch (...) {
        tbMachineData->EnableControls();
        throw;
    }
    tbMachineData->EnableControls();
}

// ---- drag and drop --------------------------------------------------------------------------------

QMimeData* TEnumTreeListDataFrame::MachineDragData() {
    // No drag while a scan holds the table: the rows behind the nodes are the scan's until it ends.
    const TTableLockAttempt lock(tbMachineData->TableLock());
    // Returning null starts no drag.
    if (!lock.Held())
        return nullptr;
    TIntegerList ids;
    // Unconfirmed machines are dragged too; the drop decides whether to take them.
    if (!SelectedMachineIds(true, ids))
        return nullptr;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The process ID and frame address let DragSource find this frame again, and only within this
    // process.
    out << quint64(QCoreApplication::applicationPid()) << quint64(quintptr(this)) << ids.Items();
    QStringList names;
    const QHash<qint32, int> rows = RowsById();
    for (qint32 id : ids.Items()) {
        const int row = rows.value(id, -1);
        if (row >= 0)
            names.append(tbMachineData->RowValue(row, mfDomainName).toString() + u'\\' +
                         tbMachineData->RowValue(row, mfMachineName).toString());
    }
    auto* mime = new QMimeData;
    mime->setData(MachineMimeType, payload);
    mime->setText(names.join(u'\n'));
    return mime;
}

TEnumTreeListDataFrame* TEnumTreeListDataFrame::DragSource(const QMimeData* data) {
    // Null for data of any other format.
    if (!data || !data->hasFormat(MachineMimeType))
        return nullptr;
    QDataStream in(data->data(MachineMimeType));
    quint64 pid = 0;
    quint64 frame = 0;
    in >> pid >> frame;
    // A drag from another process, or a damaged stream, gives no source.
    if (in.status() != QDataStream::Ok || pid != quint64(QCoreApplication::applicationPid()))
        return nullptr;
    // The number is only compared with the live frames, never used to reach a frame that is no
    // longer there.
    auto* source = reinterpret_cast<TEnumTreeListDataFrame*>(quintptr(frame));
    return LiveFrames().contains(source) ? source : nullptr;
}

QString MachineDragText(const QMimeData* data) {
    // An empty string for null data.
    return data ? data->text() : QString();
}

namespace {

// The data grid a drop target belongs to (the grid itself or its rows' view), when its table can take queue
// rows; null otherwise.
TkbmMemTable* GridTableOfTarget(QObject* target) {
    // A drop on the grid's rows' view is traced up the parents to its grid.
    TDataGrid* grid = qobject_cast<TDataGrid*>(target);
    if (!grid && qobject_cast<TDataGridView*>(target)) {
        for (QObject* parent = target->parent(); parent && !grid; parent = parent->parent())
            grid = qobject_cast<TDataGrid*>(parent);
    }
    TkbmMemTable* table = grid ? grid->DataSet() : nullptr;
    // The target table needs DomainName and MachineName fields; ProviderName is optional.
    if (!table || !table->FindField(QStringLiteral("DomainName")) || !table->FindField(QStringLiteral("MachineName")))
        return nullptr;
    return table;
}

} // namespace

bool TEnumTreeListDataFrame::DragOverControl(QObject* target, QObject* source) const {
    // Only what a drop can take: a tree (a machine tree of another frame, or any other), or a data grid over
    // queue rows.
    const bool takesDrop = qobject_cast<QTreeWidget*>(target) || GridTableOfTarget(target);
    // Only drags that start in this frame's tree, go to another control and carry a selection.
    return source == tlMachineList && target != source && takesDrop && !tlMachineList->SelectedNodes().isEmpty();
}

int TEnumTreeListDataFrame::DropOnTable(TkbmMemTable& queue, bool includeDisconnected) {
    // Returns the number of rows added to the queue; 0 while a scan holds the lock.
    const TTableLockAttempt lock(tbMachineData->TableLock());
    if (!lock.Held())
        return 0; // a scan holds the rows
    TIntegerList ids;
    if (!SelectedMachineIds(includeDisconnected, ids))
        return 0;
    TField* providerField = queue.FindField(QStringLiteral("ProviderName"));
    TField* domainField = queue.FindField(QStringLiteral("DomainName"));
    TField* machineField = queue.FindField(QStringLiteral("MachineName"));
    if (!domainField || !machineField)
        return 0;
    // The queued machines (domain and name, exact) and the machine rows are looked up in sets made once: a drop
    // of thousands of machines takes a time in proportion to their number.
    const auto key = [](const QString& domain, const QString& machine) { return domain + QChar(0) + machine; };
    QSet<QString> queued;
    queued.reserve(queue.RecordCount() + ids.Count());
    for (int row = 0; row < queue.RecordCount(); ++row)
        queued.insert(key(queue.RowValue(row, domainField->Index()).toString(),
                          queue.RowValue(row, machineField->Index()).toString()));
    const QHash<qint32, int> rows = RowsById();
    int added = 0;
    tbMachineData->DisableControls();
    queue.DisableControls();
    try {
        for (qint32 id : ids.Items()) {
            const int row = rows.value(id, -1);
            if (row < 0)
                continue;
            const QString domain = tbMachineData->RowValue(row, mfDomainName).toString();
            const QString machine = tbMachineData->RowValue(row, mfMachineName).toString();
            const auto flags = TDataContentFlags(tbMachineData->RowValue(row, mfDataContentFlag).toLongLong());
            if ((flags & dcDisconnected) && !includeDisconnected)
                continue;
            if (queued.contains(key(domain, machine)))
                continue;
            queue.Append();
            if (providerField)
                providerField->SetAsString(tbMachineData->RowValue(row, mfProviderName).toString());
            domainField->SetAsString(domain);
            machineField->SetAsString(machine);
            queue.Post();
            // A machine selected twice is queued once.
            queued.insert(key(domain, machine));
            ++added;
        }
    } catch (...) {
        // An exception cancels the row still being inserted, so the queue keeps no half-filled
        // row, and both tables' controls are enabled before the exception goes on.
        if (queue.State() == dsInsert)
            queue.Cancel();
        queue.EnableControls();
        tbMachineData->EnableControls();
        throw;
    }
    queue.EnableControls();
    tbMachineData->EnableControls();
    return added;
}

void TEnumTreeListDataFrame::DropOnControl(QObject* target, QObject* source, bool includeDisconnected) {
    Q_UNUSED(source);
    const TTableLockAttempt lock(tbMachineData->TableLock());
    if (!lock.Held())
        return; // a scan holds the rows
    // A queue grid goes first; any other target that is not a tree raises an error.
    if (TkbmMemTable* table = GridTableOfTarget(target)) {
        DropOnTable(*table, includeDisconnected);
        return;
    }
    auto* tree = qobject_cast<QTreeWidget*>(target);
    if (!tree)
        RaiseErrorMessage(QStringLiteral("No event handler for this control type"));
    TIntegerList ids;
    if (!SelectedMachineIds(includeDisconnected, ids))
        return;
    auto* targetFrame = qobject_cast<TEnumTreeListDataFrame*>(tree->parentWidget());
    // The tree of another machine frame: rows are copied there unless the same provider, domain
    // and machine are already there.
    if (targetFrame && targetFrame->tlMachineList == tree && targetFrame != this) {
        // Another machine frame: the rows are copied (with IDs of the target's own) and shown there.
        TkbmMemTable& to = *targetFrame->tbMachineData;
        to.DisableControls();
        targetFrame->tlMachineList->BeginUpdate();
        for (qint32 id : ids.Items()) {
            const int row = tbMachineData->FindRow(QStringLiteral("ID"), QVariant(id));
            if (row < 0)
                continue;
            const auto flags = TDataContentFlags(tbMachineData->RowValue(row, mfDataContentFlag).toLongLong());
            if ((flags & dcDisconnected) && !includeDisconnected)
                continue;
            const QVariantList key{tbMachineData->RowValue(row, mfProviderName),
                                   tbMachineData->RowValue(row, mfDomainName),
                                   tbMachineData->RowValue(row, mfMachineName)};
            if (to.FindRow(QStringLiteral("ProviderName;DomainName;MachineName"), key) >= 0)
                continue;
            to.Append();
            // Copies from mfNode on, so the target gives a new ID. AddMachineNode below rewrites
            // the copied Node value with that ID.
            for (int f = mfNode; f < mfFieldCount; ++f)
                to.Field(f)->SetValue(tbMachineData->RowValue(row, f));
            to.Post();
            to.Locate(QStringLiteral("ID"), QVariant(qint32(to.AutoIncMax())));
            QTreeWidgetItem* provider = nullptr;
            QTreeWidgetItem* domain = nullptr;
            targetFrame->FindOrAddGroupNodes(provider, domain);
            targetFrame->AddMachineNode(domain);
        }
        targetFrame->tlMachineList->EndUpdate();
        to.EnableControls();
        return;
    }
    // Any other tree: domains at the top, their machines below.
    tree->setUpdatesEnabled(false);
    for (qint32 id : ids.Items()) {
        const int row = tbMachineData->FindRow(QStringLiteral("ID"), QVariant(id));
        if (row < 0)
            continue;
        const QString domainName = tbMachineData->RowValue(row, mfDomainName).toString();
        const QString machineName = tbMachineData->RowValue(row, mfMachineName).toString();
        const bool unconfirmed =
            TDataContentFlags(tbMachineData->RowValue(row, mfDataContentFlag).toLongLong()) & dcDisconnected;
        QTreeWidgetItem* domain = nullptr;
        // Top-level nodes are taken as domains and matched without regard to case.
        for (int i = 0; i < tree->topLevelItemCount() && !domain; ++i) {
            if (tree->topLevelItem(i)->text(0).compare(domainName, Qt::CaseInsensitive) == 0)
                domain = tree->topLevelItem(i);
        }
        if (!domain) {
            domain = new QTreeWidgetItem(tree, QStringList{domainName});
            domain->setData(0, TdxTreeList::ImageIndexRole, int(nkDomain));
            domain->setData(0, TdxTreeList::DataRole, id);
            domain->setIcon(0, QIcon(QStringLiteral(":/inventory/icons/domain.png")));
        }
        QTreeWidgetItem* existing = nullptr;
        // A machine already under the domain, or an unconfirmed one when those are excluded, adds
        // no node.
        if (FindChildNode(domain, machineName, existing) || (unconfirmed && !includeDisconnected))
            continue;
        auto* machine = new QTreeWidgetItem(domain, QStringList{machineName});
        const int kind = unconfirmed ? nkDisconnectedMachine : nkMachine;
        machine->setData(0, TdxTreeList::ImageIndexRole, kind);
        machine->setData(0, TdxTreeList::DataRole, id);
        machine->setIcon(0, unconfirmed ? UnconfirmedMachineIcon() : MachineIcon());
    }
    tree->setUpdatesEnabled(true);
}
