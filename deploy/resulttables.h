#pragma once
// The detailed results of a run: the table tbStatusQueue (one row per reported step, shown grouped by
// status), its ".sti" files through the Processing menu, the result counter, and which items the export
// menus show. The live and multi-tasking lists are plain line lists (resultlistfile.h).
#include "deploy/tablefilesettings.h"
#include "platform/data/memtable.h"

#include <QString>
#include <memory>

/// Visibility of the detailed results' export menu: the three quick exports, "&Export Advanced" and the
/// second separator with rows, "NO DATA AVAILABLE" without.
struct TResultExportMenuState {
    bool QuickExports = false;
    bool ExportAdvanced = false;
    bool SecondSeparator = false;
    bool NoDataLine = false;
};
TResultExportMenuState ResultExportMenuState(bool hasRows);

/// Visibility of the multi-tasking list's context menu: "&Load from File" always; "&Save to File",
/// "&Export Data" and "&Clear" only with lines.
struct TListMenuState {
    bool Load = true;
    bool Save = false;
    bool Export = false;
    bool Clear = false;
};
TListMenuState MultiTaskingListMenuState(int lineCount);

class TResultTables {
public:
    TResultTables();
    ~TResultTables();
    TResultTables(const TResultTables&) = delete;
    TResultTables& operator=(const TResultTables&) = delete;

    TkbmMemTable& StatusQueue() { return m_status; }
    /// The always-empty table under the list pages, so the file commands find a grid there and stay off.
    TkbmMemTable& Empty() { return m_empty; }

    /// A worker's status row (machine, step or outcome, detail).
    void AddStatusRow(const QString& machineName, const QString& status, const QString& description);
    void Clear();
    /// "Results: %d".
    QString ResultsText() const;

    /// Load (emptying first) or merge a ".sti" file; a file that cannot be read changes nothing. Throws
    /// EMemTableError.
    void LoadFromFile(const QString& fileName, bool merge);
    void SaveToFile(const QString& fileName);

private:
    TkbmMemTable m_status;
    TkbmMemTable m_empty;
    std::unique_ptr<TkbmBinaryStreamFormat> m_format;
};
