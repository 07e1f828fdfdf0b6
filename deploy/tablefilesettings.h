#pragma once
// The table file settings of the main window's own files. One binary formatter setting serves the queue
// (".mdf"), the results (".sti"), the failed computers (".fcl") and "AlternateCredentials.acr"; one CSV
// setting serves the three shortcut-definition files beside the program.
//
// Binary: data saved and loaded, invisible fields saved, blobs saved and loaded, field and index
// definitions saved but never loaded (a file is read into the table's own fields), records written in
// index order and whole while a filter hides some, field kinds saved, load from the start of the stream,
// a 16384-byte buffer.
//
// CSV: '"' quotes, ',' separates fields and ends every line, "True"/"False", neutral number formats, every
// value quoted, header written; definitions saved and loaded, so a load re-creates the table from the file.
#include "ui/tablefiles/binarystreamformat.h"
#include "ui/tablefiles/csvstreamformat.h"

#include <QString>
#include <memory>
#include <vector>

void ApplyMainBinaryFormatSettings(TkbmCustomBinaryStreamFormat& format);
std::unique_ptr<TkbmBinaryStreamFormat> MakeMainBinaryFormat();

void ApplyDefinitionCsvSettings(TkbmCustomCSVStreamFormat& format);
std::unique_ptr<TkbmCSVStreamFormat> MakeDefinitionCsvFormat();

/// The executable's folder, where the program keeps its own files (the definition files, the credentials).
QString OwnFilesFolder();

/// Loads a whole file into a table through its default format and keeps the table exactly as it was when
/// the file cannot be read, also when EmptyFirst emptied it: a load either replaces (or, for a merge,
/// extends) the rows or changes nothing. Throws EMemTableError with the reason.
void LoadTableFile(TkbmMemTable& table, const QString& fileName, bool emptyFirst);

/// Deletes the rows of the bookmarks in the given order with the table's controls disabled; the cursor
/// ends on the last row, and the controls are enabled again also after an error.
void DeleteTableRows(TkbmMemTable& table, const std::vector<TBookmark>& rows);

/// Empties the table with its controls disabled, so a bound grid redraws once.
void EmptyTableRows(TkbmMemTable& table);
