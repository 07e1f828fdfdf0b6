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

enum class TResultListLoadStatus {
    Loaded,      // every line read
    Missing,     // "File "%s" does not exist!": the list keeps its lines
    NotListFile, // ""%s" is not a ListView file!": the list keeps its lines
    Unreadable,  // the file could not be opened (not reported): the list keeps its lines
    Broken       // the file ended early or could not be read: the lines read so far replace the list
};

struct TResultListLoadResult {
    TResultListLoadStatus Status = TResultListLoadStatus::Loaded;
    /// The message box text for Missing and NotListFile (caption ResultListErrorCaption()).
    QString Error;
    std::vector<TResultListItem> Items;
    /// Whether Items replace the list's lines.
    bool ReplacesList() const {
        return Status == TResultListLoadStatus::Loaded || Status == TResultListLoadStatus::Broken;
    }
};

TResultListLoadResult LoadResultListFile(const QString& fileName);

/// "I/O Error".
QString ResultListErrorCaption();
