/*
 * Sets up the stream formats of the main window's table files and wraps table loads and deletions.
 * The two Apply functions fill a format's save and load flags, and the Make functions build a
 * fresh format that is already set up. The table helpers keep a table unchanged after a failed
 * load and keep its bound controls quiet during bulk changes.
 */
#include "deploy/tablefilesettings.h"

#include <QCoreApplication>

void ApplyMainBinaryFormatSettings(TkbmCustomBinaryStreamFormat& format) {
    format.sfData = sfSaveData | sfLoadData;
    format.sfCalculated = {};
    format.sfLookup = {};
    format.sfNonVisible = sfSaveNonVisible;
    format.sfBlobs = sfSaveBlobs | sfLoadBlobs;
    // Definitions are written but never read back, so a load fills the table's existing fields
    // rather than re-creating them.
    format.sfDef = sfSaveDef;
    format.sfIndexDef = sfSaveIndexDef;
    format.sfUsingIndex = sfSaveUsingIndex;
    format.sfFiltered = sfSaveFiltered;
    format.sfIgnoreRange = sfSaveIgnoreRange;
    format.sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
    format.sfDeltas = {};
    format.sfDontFilterDeltas = {};
    format.sfAppend = {};
    format.sfFieldKind = sfSaveFieldKind;
    format.sfFromStart = sfLoadFromStart;
    format.SetBufferSize(16384);
}

std::unique_ptr<TkbmBinaryStreamFormat> MakeMainBinaryFormat() {
    auto format = std::make_unique<TkbmBinaryStreamFormat>();
    ApplyMainBinaryFormatSettings(*format);
    return format;
}

void ApplyDefinitionCsvSettings(TkbmCustomCSVStreamFormat& format) {
    format.CSVQuote = '"';
    format.SetCSVFieldDelimiter(',');
    format.CSVRecordDelimiter = ',';
    format.CSVTrueString = QStringLiteral("True");
    format.CSVFalseString = QStringLiteral("False");
    format.sfLocalFormat = {};
    format.sfQuoteOnlyStrings = {};
    format.sfNoHeader = {};
    format.sfPlaceHolders = {};
    format.sfData = sfSaveData | sfLoadData;
    format.sfCalculated = {};
    format.sfLookup = {};
    format.sfNonVisible = sfSaveNonVisible | sfLoadNonVisible;
    format.sfBlobs = sfSaveBlobs | sfLoadBlobs;
    // Unlike the binary setting, definitions load too, so a CSV load rebuilds the table's fields
    // from the file.
    format.sfDef = sfSaveDef | sfLoadDef;
    format.sfIndexDef = sfSaveIndexDef | sfLoadIndexDef;
    format.sfFiltered = sfSaveFiltered;
    format.sfIgnoreRange = sfSaveIgnoreRange;
    format.sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
    format.sfDeltas = {};
    format.sfDontFilterDeltas = {};
    format.sfAppend = {};
    format.sfFieldKind = sfSaveFieldKind;
    format.sfFromStart = sfLoadFromStart;
}

std::unique_ptr<TkbmCSVStreamFormat> MakeDefinitionCsvFormat() {
    auto format = std::make_unique<TkbmCSVStreamFormat>();
    ApplyDefinitionCsvSettings(*format);
    return format;
}

QString OwnFilesFolder() {
    return QCoreApplication::applicationDirPath();
}

void LoadTableFile(TkbmMemTable& table, const QString& fileName, bool emptyFirst) {
    // The snapshot is taken before EmptyTable, so a load that fails after emptying brings back the
    // old rows. Refresh then redraws the restored contents before the error propagates.
    const TkbmMemTable::Snapshot before = table.TakeSnapshot();
    try {
        if (emptyFirst)
            table.EmptyTable();
        table.LoadFromFile(fileName);
    } catch (...) {
        table.RestoreSnapshot(before);
        table.Refresh();
        throw;
    }
}

void DeleteTableRows(TkbmMemTable& table, const std::vector<TBookmark>& rows) {
    table.DisableControls();
    try {
        for (TBookmark bookmark : rows) {
            // A bookmark that GotoBookmark cannot reach is skipped, so its row stays and no error
            // is raised.
            if (table.GotoBookmark(bookmark))
                table.Delete();
        }
        table.Last();
    } catch (...) {
        table.EnableControls();
        throw;
    }
    table.EnableControls();
}

void EmptyTableRows(TkbmMemTable& table) {
    table.DisableControls();
    table.EmptyTable();
    table.EnableControls();
}
