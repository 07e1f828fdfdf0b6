#pragma once
// The result list file ("Result Data|*.dat"): the multi-tasking result list on disk. Little-endian, no
// gaps, no version, no trailer:
//
//   "LVF", item count (u16), then per item: sub-item count (u16), image index (i32), caption length (u16)
//   and its bytes, then per sub-item its length (u16) and its bytes.
//
// Texts are Windows-1252 bytes without a terminator; a character 1252 cannot hold is written as "?".
// A list that the 16-bit counts cannot describe is refused before the file is touched.
#include <QString>
#include <QStringList>
#include <vector>

/// One line of a result list: caption (the domain), sub-items (computer, action or status), image
/// (0 success, 1 failure).
struct TResultListItem {
    QString Caption;
    QStringList SubItems;
    int ImageIndex = 0;
    friend bool operator==(const TResultListItem&, const TResultListItem&) = default;
};

struct TResultListSaveResult {
    bool Ok = false;
    QString Error;
};

/// Writes the items as a result list file, replacing an existing file only when the whole list was
/// written. A list with more than 65535 lines or sub-items, or a text longer than 65535 bytes, is refused
/// with a message and nothing is written.
TResultListSaveResult SaveResultListFile(const std::vector<TResultListItem>& items, const QString& fileName);

/// A list that fails to load keeps its lines, and the user is told why.
enum class TResultListLoadStatus {
    Loaded,      // every line read
    Missing,     // "File "%s" does not exist!"
    NotListFile, // ""%s" is not a ListView file!"
    Unreadable,  // the file could not be opened or read
    Broken       // the file ends before all of its lines were read
};

struct TResultListLoadResult {
    TResultListLoadStatus Status = TResultListLoadStatus::Loaded;
    /// The message box text of every status but Loaded (caption ResultListErrorCaption()).
    QString Error;
    /// The lines read (for Broken, those read whole before the file ended).
    std::vector<TResultListItem> Items;
    /// Whether Items replace the list's lines.
    bool ReplacesList() const { return Status == TResultListLoadStatus::Loaded; }
};

TResultListLoadResult LoadResultListFile(const QString& fileName);

/// "I/O Error".
QString ResultListErrorCaption();
