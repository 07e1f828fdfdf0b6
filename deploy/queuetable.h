#pragma once
// The machine queue: the table tbServiceInstall that the next run works through, one row per machine,
// and everything the queue page does to it apart from drawing: appending dropped or pinged machines
// without duplicates, queueing an address range, deleting rows, the queue files (".mdf") with load,
// merge and save, and the texts and enabled states the page shows.
//
// A machine is identified in the queue by "DomainName;MachineName", compared exactly.
#include "deploy/tablefilesettings.h"
#include "inventory/machinetable.h"
#include "platform/data/memtable.h"

#include <QString>
#include <memory>
#include <vector>

/// A machine offered to the queue (from the machine tree or the ping dialog).
struct TQueueMachine {
    QString ProviderName;
    QString DomainName;
    QString MachineName;
    int DataContentFlag = 0;
};

/// The outcome of queueing an address range; Message says why nothing was queued.
struct TAddressRangeResult {
    bool Ok = false;
    int Added = 0;
    QString Message;
};

/// Enabled states of the Processing menu for the active grid.
struct TProcessingMenuState {
    bool Delete = false;
    bool Load = false;
    bool Merge = false;
    bool Save = false;
};
TProcessingMenuState ProcessingMenuState(bool tableEmpty, bool scanRunning, int selectedRows);

/// File dialog filter and default extension of the Processing menu by main page (0 queue, 1 results).
QString ProcessingFileFilter(int pageIndex);
QString ProcessingDefaultExt(int pageIndex);

class TQueueTable {
public:
    /// Addresses a range may hold at most; a wider range is refused instead of flooding the queue.
    static constexpr int kMaxAddressRange = 65536;

    TQueueTable();
    ~TQueueTable();
    TQueueTable(const TQueueTable&) = delete;
    TQueueTable& operator=(const TQueueTable&) = delete;

    TkbmMemTable& Table() { return m_table; }
    int Count() const { return m_table.RecordCount(); }

    /// "Queued: %d".
    QString QueuedText() const;
    /// The hint over the empty grid and the "&Execute Action" button follow the count.
    bool ShowsEmptyHint() const { return Count() == 0; }
    bool ExecuteEnabled() const { return Count() != 0; }
    static QString EmptyHintText();

    /// Whether "DomainName;MachineName" is queued (exact comparison); the cursor does not move.
    bool IsQueued(const QString& domainName, const QString& machineName) const;
    /// Appends one row without any test.
    void Append(const QString& providerName, const QString& domainName, const QString& machineName);
    /// A drop from the machine tree: one row per machine in the given order, skipping a machine already
    /// queued (also one queued earlier in the same drop) and, unless admitted, an unconfirmed one. A name
    /// with a leading "\\" is queued without it, so "\\PC" and PC are one machine.
    /// Returns the number of rows added.
    int AppendMachines(const std::vector<TQueueMachine>& machines, bool admitUnconfirmed = false);

    /// "&Add Range": checks both addresses and the range first, and only then empties the queue (when asked)
    /// and appends one row per address, provider "Microsoft Windows Network", domain as given or
    /// "DOMAIN" when empty. A refused range leaves the queue untouched.
    TAddressRangeResult AppendAddressRange(const QString& fromText, const QString& toText, const QString& domain,
                                           bool emptyFirst);

    /// Deletes the rows of the given bookmarks, in the given order; the cursor ends on the last row.
    void DeleteRows(const std::vector<TBookmark>& rows);
    void Empty();

    /// "&Load From File" (emptying first) and "&Merge From File" (appending, no duplicate test). A file that
    /// cannot be read leaves the queue as it was. Throws EMemTableError.
    void LoadFromFile(const QString& fileName, bool merge);
    /// Writes every row, also those a grid filter hides. Throws EMemTableError.
    void SaveToFile(const QString& fileName);

private:
    TkbmMemTable m_table;
    std::unique_ptr<TkbmBinaryStreamFormat> m_format;
};
