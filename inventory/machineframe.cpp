#include "inventory/machineframe.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/profiles.h"
#include "inventory/scandatedialog.h"
#include "platform/widgets/dialogseam.h"

#include <QApplication>
#include <algorithm>
#include <QTimer>

TEnumTreeListFrame::TEnumTreeListFrame(QWidget* parent) : TEnumTreeListDataFrame(parent) {
    setObjectName(QStringLiteral("EnumTreeListFrame"));
    AskScanDays = [this](const QString& caption, int& days) {
        return TMachineFetchFromDateForm::Execute(this, caption, days);
    };
}

TEnumTreeListFrame::~TEnumTreeListFrame() {
    // The program does not leave a scan thread behind: the table and the frame it reports to go now.
    FDestroying = true;
    FScanId = 0;
    std::vector<std::unique_ptr<TBaseDataSetThread>> threads = std::move(FAbandoned);
    for (auto& ended : FEnded)
        threads.push_back(std::move(ended));
    if (FScanThread) {
        FScanThread->Abandon();
        threads.push_back(std::move(FScanThread));
    }
    if (threads.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (auto& thread : threads) {
        thread->Terminate();
        thread->WaitFor();
    }
    threads.clear();
    QApplication::restoreOverrideCursor();
}

// ---- Scan reports: called in the scan thread, applied in the user-interface thread ------------------------

void TEnumTreeListFrame::PostScanReport(quint64 scanId, std::function<void()> report, bool treeWork) {
    // A scan's reports carry its ID: those of a scan stopped hard (or ended) are dropped, but for the nodes
    // of rows it wrote before a hard stop.
    if (scanId != 0)
        PostToUiThread(scanId, std::move(report), treeWork);
}

void TEnumTreeListFrame::ReportProcessing(quint64 scanId, int state, const QString& machine) {
    PostScanReport(scanId, [this, state, machine] { emit ProcessingMachine(state, machine); });
}

void TEnumTreeListFrame::ReportProgress(quint64 scanId, int percent) {
    PostScanReport(scanId, [this, percent] { emit ScanProgress(percent); });
}

void TEnumTreeListFrame::ReportBuildingNetwork(quint64 scanId, const QString& text) {
    PostScanReport(scanId, [this, text] { emit BuildingNetwork(text); });
}

void TEnumTreeListFrame::ReportRowNodes(quint64 scanId, const TMachineRowSnapshot& row) {
    PostScanReport(scanId, [this, row] { ReplaceMachineNodes(row); }, true);
}

// ---- The scan thread's life ---------------------------------------------------------------------------------

void TEnumTreeListFrame::ThreadEnded(TBaseDataSetThread* thread) {
    // Runs in the user-interface thread while the thread waits; its end is handled after its last report.
    PostToUiThread(0, [this, thread] { ScanThreadTerminated(thread); });
}

void TEnumTreeListFrame::StartScan(std::unique_ptr<TBaseDataSetThread> owned) {
    // The count the window shows while the scan holds the table starts from the table as it is now.
    MachineCount();
    tlMachineList->BeginUpdate();
    FScanId = ++FLastScanId;
    TBaseDataSetThread* thread = owned.get();
    thread->ScanId = FScanId;
    FScanThread = std::move(owned);
    emit OnThreadStart(thread);
    thread->OnTerminate = [this](TThread* t) {
        if (!FDestroying)
            ThreadEnded(static_cast<TBaseDataSetThread*>(t));
    };
    if (!thread->Start()) {
        const QString reason = SystemErrorText(GetLastError());
        FinishScan();
        RaiseErrorMessage(reason);
    }
}

void TEnumTreeListFrame::ScanThreadTerminated(TBaseDataSetThread* thread) {
    if (FDestroying)
        return;
    if (thread != FScanThread.get()) {
        // A thread given up by a hard stop has ended by itself: only its object is left to free.
        const auto abandoned = std::find_if(FAbandoned.begin(), FAbandoned.end(),
                                            [thread](const auto& owned) { return owned.get() == thread; });
        if (abandoned != FAbandoned.end()) {
            std::unique_ptr<TBaseDataSetThread> owned = std::move(*abandoned);
            FAbandoned.erase(abandoned);
            FreeThreadLater(std::move(owned));
        }
        return;
    }
    if (dynamic_cast<TLoadDataSetThread*>(thread)) {
        // The tree is built anew from the rows loaded, in slices, so that the window keeps answering; the scan
        // counts as running until it is done.
        FScanId = 0;
        RebuildTreeInSlices([this] { FinishScan(); });
        return;
    }
    FinishScan();
}

void TEnumTreeListFrame::FinishScan() {
    tlMachineList->EndUpdate();
    std::unique_ptr<TBaseDataSetThread> thread = std::move(FScanThread);
    FScanId = 0;
    emit OnThreadTerminate(thread.get());
    if (auto* fetch = dynamic_cast<TFetchDataSetThread*>(thread.get()))
        emit MachinesFetched(fetch->FetchStart);
    if (thread->Started())
        FreeThreadLater(std::move(thread));
}

void TEnumTreeListFrame::FreeThreadLater(std::unique_ptr<TBaseDataSetThread> thread) {
    // Its OnTerminate is still running when it reports its end: it is waited for once that has returned.
    TBaseDataSetThread* key = thread.get();
    FEnded.push_back(std::move(thread));
    QTimer::singleShot(0, this, [this, key] {
        const auto ended = std::find_if(FEnded.begin(), FEnded.end(),
                                        [key](const auto& owned) { return owned.get() == key; });
        if (ended == FEnded.end())
            return;
        std::unique_ptr<TBaseDataSetThread> owned = std::move(*ended);
        FEnded.erase(ended);
        owned->WaitFor();
    });
}

void TEnumTreeListFrame::StopScan(bool hard) {
    if (!FScanThread)
        return;
    if (!hard) {
        FScanThread->Terminate();
        return;
    }
    if (RebuildPending())
        return; // the scan itself is over; its tree is being finished
    // Once abandoned, the thread writes no further row; the nodes of the rows it wrote are already queued and
    // are still made, so that the tree and the table stay together. Its later reports are dropped.
    FScanThread->Abandon();
    FScanThread->Terminate();
    FAbandoned.push_back(std::move(FScanThread));
    KeepTreeWork(FScanId);
    FScanId = 0;
    tlMachineList->EndUpdate();
    emit OnThreadTerminate(nullptr);
}

void TEnumTreeListFrame::LoadAll(TDataContentFlags mask) {
    StartScan(std::make_unique<TLoadDataSetThread>(this, tbMachineData, mask));
}

void TEnumTreeListFrame::LoadSpecificDomain(const QString& provider, const QString& domain, TDataContentFlags mask) {
    StartScan(std::make_unique<TLoadSpecificDomainDataSetThread>(this, tbMachineData, mask, provider, domain));
}

void TEnumTreeListFrame::LoadViaIPRange(const QString& provider, const QString& domain, TDataContentFlags mask,
                                        const QStringList& ignoreList, const QString& fromAddress,
                                        const QString& toAddress) {
    StartScan(std::make_unique<TLoadViaIPRangeDataSetThread>(this, tbMachineData, mask, provider, domain, ignoreList,
                                                             fromAddress, toAddress));
}

void TEnumTreeListFrame::FetchNew(QTreeWidgetItem* node, TScanAgeMode mode, TDataContentFlags mask) {
    if (!node)
        return;
    int days = 30;
    if (mode == smCustom && !(AskScanDays && AskScanDays(QStringLiteral("Fetch with Scan Dates"), days)))
        return;
    QString provider;
    QString domain;
    if (TdxTreeList::Level(node) > 0 && node->parent()) {
        provider = node->parent()->text(0);
        domain = node->text(0);
    } else {
        provider = node->text(0);
    }
    StartScan(std::make_unique<TFetchDataSetThread>(this, tbMachineData, mask, provider, domain, mode != smAll, days));
}

void TEnumTreeListFrame::RefreshSelected(TDataContentFlags mask) {
    TIntegerList ids;
    SelectedMachineIds(true, ids);
    auto thread = std::make_unique<TRefreshDataSetThread>(this, tbMachineData, mask, false);
    thread->Total = ids.Count();
    for (qint32 id : ids.Items()) {
        const int row = tbMachineData->FindRow(QStringLiteral("ID"), QVariant(id));
        if (row >= 0)
            thread->Machines.push_back({tbMachineData->RowValue(row, mfMachineName).toString(), id});
    }
    StartScan(std::move(thread));
}

void TEnumTreeListFrame::UpdateByScanDate(TScanAgeMode mode, TDataContentFlags mask) {
    int days = mode == smAll ? -1 : 30;
    if (mode == smCustom && !(AskScanDays && AskScanDays(QStringLiteral("Update with Scan Dates"), days)))
        return;
    TIntegerList ids;
    SelectedMachineIds(true, ids);
    auto thread = std::make_unique<TRefreshDataSetThread>(this, tbMachineData, mask, true);
    const QDate today = QDate::currentDate();
    for (qint32 id : ids.Items()) {
        const int row = tbMachineData->FindRow(QStringLiteral("ID"), QVariant(id));
        if (row < 0)
            continue;
        const QDate scanned = tbMachineData->RowValue(row, mfScanDate).toDate();
        if (scanned.isValid() && scanned.addDays(days) >= today)
            continue;
        ++thread->Total;
        thread->Machines.push_back({tbMachineData->RowValue(row, mfMachineName).toString(), id});
    }
    StartScan(std::move(thread));
}

bool TEnumTreeListFrame::RefreshMachineNow(qint32 id, TDataContentFlags mask) {
    // Runs on the caller's thread (the disconnected-machines refresh), under the table's lock while it writes;
    // the nodes are made by the user-interface thread.
    TkbmMemTable& table = *tbMachineData;
    QString machine;
    QString domainName;
    table.Lock();
    // The window counts the rows from what is published while this thread holds the table.
    PublishMachineCount();
    const int row = table.FindRow(QStringLiteral("ID"), QVariant(id));
    if (row >= 0) {
        machine = table.RowValue(row, mfMachineName).toString();
        domainName = table.RowValue(row, mfDomainName).toString();
    }
    table.Unlock();
    if (row < 0)
        return false;
    qint32 nodeId = -1;
    const auto findNode = [&] {
        QTreeWidgetItem* domain = nullptr;
        QTreeWidgetItem* node = nullptr;
        if (FindNodeAtLevel(domainName, 1, domain) && FindChildNode(domain, machine, node))
            nodeId = NodeId(node);
    };
    if (TThread::IsMainThread())
        findNode();
    else
        QMetaObject::invokeMethod(this, findNode, Qt::BlockingQueuedConnection);
    if (nodeId < 0)
        return false;
    const TMachineInfo info = GatherMachineInfo(IncludeUncPrefix(machine), mask, TConnectMode::Always);
    table.Lock();
    TMachineRowSnapshot snapshot;
    const bool written = UpdateMachineRecord(table, nodeId, false, info);
    if (written) {
        snapshot = SnapshotCurrentMachine(table);
        table.Edit();
        table.Field(mfNode)->SetAsInteger(snapshot.Id);
        table.Post();
    }
    table.Unlock();
    if (written) {
        if (TThread::IsMainThread())
            ReplaceMachineNodes(snapshot);
        else
            QMetaObject::invokeMethod(
                this, [this, snapshot] { ReplaceMachineNodes(snapshot); }, Qt::QueuedConnection);
    }
    return !(info.Flags & dcDisconnected);
}

void TEnumTreeListFrame::ShowLoggedOnUser() {
    QTreeWidgetItem* node = tlMachineList->FirstSelected();
    if (!node)
        return;
    const int row = tbMachineData->FindRow(QStringLiteral("ID"), QVariant(NodeId(node)));
    if (row < 0)
        return;
    QString user;
    QString domain;
    QString sid;
    const QString machine = IncludeUncPrefix(tbMachineData->RowValue(row, mfMachineName).toString());
    const QString text = GetInteractiveUser(machine, user, domain, sid)
                             ? QStringLiteral(" User: %1%2 Domain: %3%4 SID: %5")
                                   .arg(user, QStringLiteral("\r\n"), domain, QStringLiteral("\r\n"), sid)
                             : QStringLiteral("Unable to access current logged on user information!");
    ShowInformation(this, QString(), text);
}
