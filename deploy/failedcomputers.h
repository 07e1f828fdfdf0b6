#pragma once
// The machines that failed during the last run: the table tbFailedComputers (one row per failed step,
// with the reason and the run's action keyword), its ".fcl" files, the enabled states of its panel and
// menu, and Re-Apply's refilling of the machine queue.
#include "deploy/tablefilesettings.h"
#include "platform/data/memtable.h"

#include <QString>
#include <memory>
#include <vector>

class TQueueTable;

/// What Re-Apply repeats, by the first failed row's Action.
enum class TReApplyRun { None, CreateShortcut, RemoveShortcut, FetchVariables };

struct TReApplyResult {
    bool Ok = false;
    /// The first failed row's Action text.
    QString Action;
    TReApplyRun Run = TReApplyRun::None;
    /// Machines queued (each failed machine once).
    int Queued = 0;
    /// "Failed to assign failed computers to machine queue!" when Ok is false.
    QString Error;
};

/// Enabled states of PopupMenuFailedPC when it opens.
struct TFailedMenuState {
    bool DeleteSelected = false;
    bool ClearAll = false;
    bool LoadList = true;
    bool SaveList = false;
};

class TFailedComputers {
public:
    TFailedComputers();
    ~TFailedComputers();
    TFailedComputers(const TFailedComputers&) = delete;
    TFailedComputers& operator=(const TFailedComputers&) = delete;

    TkbmMemTable& Table() { return m_table; }
    int Count() const { return m_table.RecordCount(); }

    /// A worker's failed-computer row.
    void AddFailedComputer(const QString& providerName, const QString& domainName, const QString& machineName,
                           const QString& failReason, const QString& action);
    void DeleteRows(const std::vector<TBookmark>& rows);
    void Clear();

    /// "&Load List": the file's rows replace the list; a file that cannot be read leaves the list as it was.
    /// Throws EMemTableError.
    void LoadList(const QString& fileName);
    /// "&Save List". Throws EMemTableError.
    void SaveList(const QString& fileName);

    /// "&Re-Apply" is enabled with rows while neither a scan nor a run is active.
    bool ReApplyEnabled(bool busy) const { return Count() > 0 && !busy; }
    TFailedMenuState MenuState(bool scanRunning, int selectedRows) const;

    /// Empties the queue and queues each failed machine ("DomainName;MachineName") once, in the order of its
    /// first failed row; tells which run the first row's Action asks for. The window starts that run.
    TReApplyResult BuildReApplyQueue(TQueueTable& queue);

    static QString FileFilter() { return QStringLiteral("Failed Computers List|*.fcl"); }
    static QString ReApplyErrorText() { return QStringLiteral("Failed to assign failed computers to machine queue!"); }

private:
    TkbmMemTable m_table;
    std::unique_ptr<TkbmBinaryStreamFormat> m_format;
};

/// The run an Action keyword names: "CREATESHORTCUT", "REMOVESHORTCUT", "FETCHVARIABLES", else none.
TReApplyRun ReApplyRunOf(const QString& action);
