#pragma once
// The scan threads: load the whole network, one domain or an address range, fetch the machines of a provider
// or domain that are not listed yet (or too old), refresh chosen machines. Each holds the machine table's lock
// for its whole run and writes rows under it; everything it has to show (status texts, progress, tree nodes)
// it posts to its frame, tagged with its scan, and never touches a widget.
//
// A hard stop abandons a thread: the frame releases the table's lock for it and ignores whatever it still
// posts; the thread notices at its next table access and ends by itself.
#include "inventory/gatherers.h"
#include "inventory/machinetable.h"
#include "platform/win/thread.h"

#include <QMutex>
#include <QStringList>
#include <atomic>
#include <functional>

/// Where a scan thread's reports go (the machine list frame). Called in the scan thread with the scan's ID; the
/// receiver hands them to the user-interface thread and drops those of a scan that is over.
class IScanReports {
public:
    /// The machine being read (State 0) or a step of its reading.
    virtual void ReportProcessing(quint64 scanId, int state, const QString& machine) = 0;
    virtual void ReportProgress(quint64 scanId, int percent) = 0;
    virtual void ReportBuildingNetwork(quint64 scanId, const QString& text) = 0;
    /// A row the scan wrote, whose nodes are to be made anew in the tree; made even after a hard stop, so that
    /// the tree and the table stay together.
    virtual void ReportRowNodes(quint64 scanId, const TMachineRowSnapshot& row) = 0;

protected:
    ~IScanReports() = default;
};

class TBaseDataSetThread : public TThread {
public:
    TBaseDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask);
    ~TBaseDataSetThread() override;

    TDataContentFlags Mask = 0;
    TkbmMemTable* Table = nullptr;
    int Processed = 0;
    int Total = 0;
    /// The scan this thread runs; its reports carry it.
    quint64 ScanId = 0;

    /// Gives the thread up: later table access fails, and the table's lock is released for it. Called by the
    /// frame in the user-interface thread; waits at most for one row write in progress.
    void Abandon();
    bool Abandoned() const { return FAbandoned.load(); }

    /// Called before each machine is gathered (with "\\" + its name); tests hold a scan in mid-run with it.
    static std::function<void(const QString& machine)> BeforeMachineHook;

protected:
    void Execute() override;
    virtual void DoExecute() = 0;

    bool Stopped() const { return Terminated() || Abandoned(); }
    /// Runs F on the table unless the thread was abandoned; false then.
    bool WithTable(const std::function<void()>& f);
    void ReportProcessing(int state, const QString& machine);
    void ReportProgress();
    void ReportBuildingNetwork(const QString& text);
    /// The current row's nodes made anew in the tree (and the old node of that machine freed).
    void ReportRowNodes();
    void Pause(int ms);

    /// Gathers a machine and appends its row; a row of the same domain and name is replaced when Replace.
    void LoadMachine(const QString& provider, const QString& machine, const QString& domain, bool replace);
    TGatherStatus GatherStatus();

    IScanReports* Reports = nullptr;

private:
    std::atomic<bool> FAbandoned{false};
    QMutex FWriteGate;
    Qt::HANDLE FLockOwner = nullptr;
};

class TLoadDataSetThread : public TBaseDataSetThread {
public:
    using TBaseDataSetThread::TBaseDataSetThread;

protected:
    void DoExecute() override;
    void LoadList(const QString& provider, const QString& domain, const QStringList& machines);
};

class TLoadSpecificDomainDataSetThread : public TLoadDataSetThread {
public:
    TLoadSpecificDomainDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask,
                                     const QString& provider, const QString& domain);
    QString Provider;
    QString Domain;

protected:
    void DoExecute() override;
};

class TLoadViaIPRangeDataSetThread : public TLoadDataSetThread {
public:
    TLoadViaIPRangeDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask,
                                 const QString& provider, const QString& domain, const QStringList& ignoreList,
                                 const QString& fromAddress, const QString& toAddress);
    QString Provider;
    QString Domain;
    QString FromAddress;
    QString ToAddress;
    QStringList IgnoreList;

    /// The host names of the range, octet by octet (each octet from its start to its end value), less the
    /// ignored addresses; false for an invalid bound or when sockets cannot start.
    bool SweepAddressRange(QStringList& hosts);

protected:
    void DoExecute() override;
};

class TFetchDataSetThread : public TBaseDataSetThread {
public:
    TFetchDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask, const QString& provider,
                        const QString& domain, bool ageCheck, int ageDays);
    QString Provider;
    QString Domain; // empty: every domain of the provider
    QDateTime FetchStart;
    bool AgeCheck = false;
    int AgeDays = 30;

protected:
    void DoExecute() override;

private:
    void FetchDomain(const class TQvyEnumNet& net, const QString& provider, const QString& domain);
    void FetchMachine(const QString& provider, const QString& domain, qint32 id, const QString& machine);
};

class TRefreshDataSetThread : public TBaseDataSetThread {
public:
    struct TMachine {
        QString Name; // as the node shows it
        qint32 Id = -1;
    };
    TRefreshDataSetThread(IScanReports* reports, TkbmMemTable* table, TDataContentFlags mask, bool mergeMode);
    std::vector<TMachine> Machines;
    bool MergeMode = false;

protected:
    void DoExecute() override;

private:
    void RefreshMachine(const TMachine& machine);
};

/// The known machines of a domain (ID, MachineName, ScanDate, Node of the rows whose domain equals the name
/// without regard to case): "SELECT ID, MachineName, ScanDate, Node from MachineData WHERE
/// UPPER(DomainName) = UPPER(:DomainName)".
class TFetchQuery {
public:
    struct TRow {
        qint32 Id = -1;
        QString MachineName;
        QDate ScanDate;
        qint32 Node = -1;
    };
    static const QString Sql;
    explicit TFetchQuery(TkbmMemTable* table) : FTable(table) {}
    QString DomainName;
    void Open();
    void Close() { FRows.clear(); }
    const std::vector<TRow>& Rows() const { return FRows; }
    /// The row of a machine name, any case; null when none.
    const TRow* LocateMachine(const QString& name) const;

private:
    TkbmMemTable* FTable;
    std::vector<TRow> FRows;
};
