/*
 * Scan threads that fill or update a shared in-memory machine table from one worker thread.
 * Execute sets up COM, holds the table lock around DoExecute and logs any exception, so the lock
 * is released on every path. The derived threads enumerate machines (the whole network, one
 * domain, an address range, a stored list), gather each machine's data outside the gate and write
 * rows only inside WithTable. WithTable shares a mutex with Abandon. Once Abandon has run, table
 * writes and reports to IScanReports stop, and the lock the thread took is released on its behalf.
 */
#include "inventory/scanthreads.h"

#include "core/lists.h"
#include "core/log.h"
#include "inventory/enumnet.h"
#include "platform/win/com.h"
#include "platform/win/winsock.h"

#include <QLocale>
#include <QThread>

// Static and shared by every scan thread. When set, it is called with each machine's UNC name just
// before its data is gathered.
std::function<void(const QString& machine)> TBaseDataSetThread::BeforeMachineHook;

// ---- TBaseDataSetThread ---------------------------------------------------------------------------

TBaseDataSetThread::TBaseDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask)
    : Mask(mask), Table(table), Reports(reports) {}

// A thread that started and has not finished is told to terminate and waited for before its
// members go.
TBaseDataSetThread::~TBaseDataSetThread() {
    if (Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
}

void TBaseDataSetThread::Abandon() {
    // The same gate as WithTable: a write already under way completes before the flag is set, and
    // no later write starts.
    QMutexLocker gate(&FWriteGate);
    FAbandoned.store(true);
    // FLockOwner is set only once Execute runs. Before that it is null and there is no lock to
    // release.
    if (FLockOwner)
        Table->TableLock().ReleaseFor(FLockOwner);
    // A row the thread left half-edited or half-inserted is cancelled, not posted.
    if (Table->State() == dsEdit || Table->State() == dsInsert)
        Table->Cancel();
}

// Returns false without calling f once abandoned; FetchDomain uses that to give up on its domain.
bool TBaseDataSetThread::WithTable(const std::function<void()>& f) {
    QMutexLocker gate(&FWriteGate);
    if (FAbandoned.load())
        return false;
    f();
    return true;
}

void TBaseDataSetThread::Execute() {
    CoInitialize();
    {
        QMutexLocker gate(&FWriteGate);
        // The owner is recorded under the gate, so Abandon sees either no owner or this thread's
        // id.
        FLockOwner = QThread::currentThreadId();
    }
    Table->Lock();
    try {
        // An abandon that came before the lock was taken skips the work entirely.
        if (!Abandoned())
            DoExecute();
    } catch (...) {
        // The scan ends here; its end is still reported and the lock released.
        LogErrorEntry(ExceptionText(std::current_exception()), QStringLiteral("TBaseDataSetThread.Execute"));
    }
    Table->Unlock();
    CoUninitialize();
}

void TBaseDataSetThread::ReportProcessing(int state, const QString& machine) {
    if (!Abandoned())
        Reports->ReportProcessing(ScanId, state, machine);
}

void TBaseDataSetThread::ReportProgress() {
    if (!Abandoned())
        Reports->ReportProgress(ScanId, Percent(Total, Processed));
}

void TBaseDataSetThread::ReportBuildingNetwork(const QString& text) {
    if (!Abandoned())
        Reports->ReportBuildingNetwork(ScanId, text);
}

// Must run inside WithTable. The Node field is rewritten only when it is null or differs from the
// row's Id: node 7 on row 12 becomes 12, while node 12 stays unedited.
void TBaseDataSetThread::ReportRowNodes() {
    // Under the table gate: the row is the table's current row.
    const TMachineRowSnapshot row = SnapshotCurrentMachine(*Table);
    TField* node = Table->Field(mfNode);
    if (node->IsNull() || node->AsInteger() != row.Id) {
        Table->Edit();
        node->SetAsInteger(row.Id);
        Table->Post();
    }
    if (!Abandoned())
        Reports->ReportRowNodes(ScanId, row);
}

// Polls every 10 ms, so Pause(200) sleeps at most 20 times and ends at the next poll after an
// abandon.
void TBaseDataSetThread::Pause(int ms) {
    for (int waited = 0; waited < ms && !Abandoned(); waited += 10)
        QThread::msleep(10);
}

TGatherStatus TBaseDataSetThread::GatherStatus() {
    // Status from the gatherer goes through ReportProcessing, so it falls silent after Abandon
    // like every other report.
    return [this](int state, const QString& machine) { ReportProcessing(state, machine); };
}

// The gather runs outside the gate, so Abandon is not held up by a slow machine. Only the row
// write waits on the gate.
void TBaseDataSetThread::LoadMachine(const QString& provider, const QString& machine, const QString& domain,
                                     bool replace) {
    if (Stopped())
        return;
    const QString unc = IncludeUncPrefix(machine);
    ReportProcessing(0, unc);
    if (BeforeMachineHook)
        BeforeMachineHook(unc);
    const TMachineInfo info = GatherMachineInfo(unc, Mask, TConnectMode::UnlessBasicOnly, GatherStatus());
    WithTable([&] {
        // The machine's old row goes only now that its new one is ready: a stop or a failure part-way never
        // leaves a listed machine deleted.
        if (replace) {
            int row;
            // Rows are looked up again after each delete, so every duplicate of the domain and
            // machine pair goes, not just the first.
            while ((row = Table->FindRow(QStringLiteral("DomainName;MachineName"), QVariantList{domain, machine})) >=
                   0) {
                Table->MoveToRow(row);
                Table->Delete();
            }
        }
        AppendMachineRecord(*Table, provider, domain, machine, info);
    });
    // Counted even when WithTable refused the write, so progress still reaches the total.
    ++Processed;
    ReportProgress();
}

// ---- loads ----------------------------------------------------------------------------------------

void TLoadDataSetThread::DoExecute() {
    // Emptying first makes a full load replace the table rather than add to it.
    WithTable([this] { Table->EmptyTable(); });
    ReportBuildingNetwork(QString());
    TQvyEnumNet net;
    net.Enumerate(2);
    Processed = 0;
    // Total is the enumerated count, fixed before the first machine is gathered.
    Total = net.MachineCount();
    TQvyEnumNetRec rec;
    if (net.FindFirst(rec)) {
        do {
            LoadMachine(rec.ProviderName, rec.MachineName, rec.DomainName, false);
        } while (!Stopped() && net.FindNext(rec));
    }
    // FindClose runs even when FindFirst found nothing.
    net.FindClose(rec);
    Pause(200);
}

void TLoadDataSetThread::LoadList(const QString& provider, const QString& domain, const QStringList& machines) {
    // Total accumulates, so each list adds its machines to whatever count is already there.
    Total += int(machines.size());
    for (const QString& machine : machines) {
        if (Stopped())
            break;
        // With replace set, a machine already listed under the same domain gets a fresh row
        // instead of a duplicate.
        LoadMachine(provider, machine, domain, true);
    }
}

TLoadSpecificDomainDataSetThread::TLoadSpecificDomainDataSetThread(IScanReports* reports, TkbmMemTable* table,
                                                                   TDataContentFlags mask, const QString& provider,
                                                                   const QString& domain)
    : TLoadDataSetThread(reports, table, mask), Provider(provider), Domain(domain) {}

void TLoadSpecificDomainDataSetThread::DoExecute() {
    ReportBuildingNetwork(Provider);
    TQvyEnumNet net;
    net.EnumerateDomain(Provider, Domain);
    QStringList machines;
    if (net.GetMachines(Provider, Domain, machines))
        LoadList(Provider, Domain, machines);
    Pause(200);
}

TLoadViaIPRangeDataSetThread::TLoadViaIPRangeDataSetThread(IScanReports* reports, TkbmMemTable* table,
                                                           TDataContentFlags mask, const QString& provider,
                                                           const QString& domain, const QStringList& ignoreList,
                                                           const QString& fromAddress, const QString& toAddress)
    : TLoadDataSetThread(reports, table, mask), Provider(provider), Domain(domain), FromAddress(fromAddress),
      ToAddress(toAddress), IgnoreList(ignoreList) {}

// Returns false when Winsock cannot start or either address does not parse. Otherwise it returns
// true, with the names found by reverse lookup in hosts.
bool TLoadViaIPRangeDataSetThread::SweepAddressRange(QStringList& hosts) {
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0)
        return false;
    const std::uint32_t from = inet_addr(FromAddress);
    const std::uint32_t to = inet_addr(ToAddress);
    if (from == INADDR_NONE || to == INADDR_NONE) {
        WSACleanup();
        return false;
    }
    // inet_addr yields network byte order. The conversion puts the first dotted part in the top
    // byte, which is what octet index 0 reads.
    const std::uint32_t f = HostToNetworkLong(from);
    const std::uint32_t t = HostToNetworkLong(to);
    const auto octet = [](std::uint32_t value, int index) { return int((value >> (24 - 8 * index)) & 0xFFu); };
    // Each octet runs on its own from its start to its end value, the first outermost.
    for (int a = octet(f, 0); a <= octet(t, 0) && !Stopped(); ++a) {
        for (int b = octet(f, 1); b <= octet(t, 1) && !Stopped(); ++b) {
            for (int c = octet(f, 2); c <= octet(t, 2) && !Stopped(); ++c) {
                for (int d = octet(f, 3); d <= octet(t, 3) && !Stopped(); ++d) {
                    in_addr address;
                    address.S_addr = HostToNetworkLong(std::uint32_t(a) << 24 | std::uint32_t(b) << 16 |
                                                       std::uint32_t(c) << 8 | std::uint32_t(d));
                    const QString text = inet_ntoa(address);
                    // Ignored addresses match on their dotted text and get neither a report nor a
                    // lookup.
                    if (IgnoreList.contains(text))
                        continue;
                    ReportProcessing(9, text);
                    // Only addresses with a reverse name are kept, as the first label in upper
                    // case: "ws12.lan" becomes "WS12".
                    if (const hostent* host = gethostbyaddr(&address.S_addr, 4, AF_INET))
                        hosts.append(QLocale().toUpper(host->h_name.section(u'.', 0, 0)));
                }
            }
        }
    }
    // Cleanup pairs the successful startup on both paths that got past it.
    WSACleanup();
    return true;
}

void TLoadViaIPRangeDataSetThread::DoExecute() {
    ReportBuildingNetwork(Provider);
    QStringList hosts;
    // A stop during the sweep skips loading even the hosts already found.
    if (SweepAddressRange(hosts) && !Stopped())
        LoadList(Provider, Domain, hosts);
    Pause(200);
}

// ---- fetch ----------------------------------------------------------------------------------------

const QString TFetchQuery::Sql = QStringLiteral(
    "SELECT ID, MachineName, ScanDate, Node from MachineData WHERE UPPER(DomainName) = UPPER(:DomainName)");

// Rebuilds FRows from the table in memory rather than running Sql. Domain names compare in upper
// case, and a missing node becomes -1.
void TFetchQuery::Open() {
    FRows.clear();
    const QString domain = DomainName.toUpper();
    for (int row = 0; row < FTable->RecordCount(); ++row) {
        if (FTable->RowValue(row, mfDomainName).toString().toUpper() != domain)
            continue;
        TRow r;
        r.Id = FTable->RowValue(row, mfID).toInt();
        r.MachineName = FTable->RowValue(row, mfMachineName).toString();
        r.ScanDate = FTable->RowValue(row, mfScanDate).toDate();
        const QVariant node = FTable->RowValue(row, mfNode);
        r.Node = node.isValid() ? node.toInt() : -1;
        FRows.push_back(r);
    }
}

// Returns the first case-insensitive name match. The pointer stays valid only until the next Open.
const TFetchQuery::TRow* TFetchQuery::LocateMachine(const QString& name) const {
    for (const TRow& r : FRows) {
        if (r.MachineName.compare(name, Qt::CaseInsensitive) == 0)
            return &r;
    }
    return nullptr;
}

TFetchDataSetThread::TFetchDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask,
                                         const QString& provider, const QString& domain, bool ageCheck, int ageDays)
    : TBaseDataSetThread(reports, table, mask), Provider(provider), Domain(domain), AgeCheck(ageCheck), AgeDays(ageDays) {
}

// With a domain given, only that domain is fetched. Otherwise every domain of the provider is
// fetched, with a stop checked between domains.
void TFetchDataSetThread::DoExecute() {
    FetchStart = QDateTime::currentDateTime();
    TQvyEnumNet net;
    if (!Domain.isEmpty()) {
        net.EnumerateDomain(Provider, Domain);
        FetchDomain(net, Provider, Domain);
        return;
    }
    net.EnumerateProvider(Provider, 2);
    QStringList domains;
    if (!net.GetDomains(Provider, domains))
        return;
    for (const QString& domain : domains) {
        if (Stopped())
            return;
        FetchDomain(net, Provider, domain);
    }
}

// The known rows of the domain are read once, under the gate, before any machine is gathered. A
// refused read or a failed listing ends the domain with nothing fetched.
void TFetchDataSetThread::FetchDomain(const TQvyEnumNet& net, const QString& provider, const QString& domain) {
    TFetchQuery query(Table);
    query.DomainName = domain;
    if (!WithTable([&] { query.Open(); }))
        return;
    QStringList machines;
    if (!net.GetMachines(provider, domain, machines))
        return;
    const QDate today = QDate::currentDate();
    for (const QString& machine : machines) {
        if (Stopped())
            return;
        ReportProcessing(0, IncludeUncPrefix(machine));
        // An unknown machine is appended. A known one is gathered again only with AgeCheck on and
        // a stale date: with AgeDays 30, a scan 31 days old is refetched and one 30 days old is
        // not.
        const TFetchQuery::TRow* known = query.LocateMachine(machine);
        if (!known) {
            FetchMachine(provider, domain, -1, machine);
        } else if (AgeCheck) {
            // An empty scan date counts as very old.
            if (!known->ScanDate.isValid() || today > known->ScanDate.addDays(AgeDays))
                FetchMachine(provider, domain, known->Id, machine);
        }
    }
}

void TFetchDataSetThread::FetchMachine(const QString& provider, const QString& domain, qint32 id,
                                       const QString& machine) {
    const QString unc = IncludeUncPrefix(machine);
    if (BeforeMachineHook)
        BeforeMachineHook(unc);
    const TMachineInfo info = GatherMachineInfo(unc, Mask, TConnectMode::UnlessBasicOnly, GatherStatus());
    WithTable([&] {
        if (id < 0) {
            AppendMachineRecord(*Table, provider, domain, machine, info);
        } else if (!UpdateMachineRecord(*Table, id, false, info)) {
            // Leaves only the lambda. A failed update skips the node report.
            return;
        }
        ReportRowNodes();
    });
}

// ---- refresh --------------------------------------------------------------------------------------

TRefreshDataSetThread::TRefreshDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask,
                                             bool mergeMode)
    : TBaseDataSetThread(reports, table, mask), MergeMode(mergeMode) {}

// Machines is walked in order, and Processed is set to the index plus one after each machine, so a
// stop leaves it at the count done.
void TRefreshDataSetThread::DoExecute() {
    for (size_t i = 0; i < Machines.size(); ++i) {
        if (Stopped())
            return;
        ReportProcessing(0, IncludeUncPrefix(Machines[i].Name));
        RefreshMachine(Machines[i]);
        Processed = int(i) + 1;
        ReportProgress();
    }
    Pause(200);
}

void TRefreshDataSetThread::RefreshMachine(const TMachine& machine) {
    const QString unc = IncludeUncPrefix(machine.Name);
    if (BeforeMachineHook)
        BeforeMachineHook(unc);
    // Basic data is always asked for, and the connection is always attempted, whatever the mask.
    const TMachineInfo info = GatherMachineInfo(unc, Mask | dcBasic, TConnectMode::Always, GatherStatus());
    // An unreachable machine keeps its row and node in an update by scan date.
    if ((info.Flags & dcDisconnected) && MergeMode)
        return;
    WithTable([&] {
        // The node report follows only an update that succeeded.
        if (UpdateMachineRecord(*Table, machine.Id, MergeMode, info))
            ReportRowNodes();
    });
}
