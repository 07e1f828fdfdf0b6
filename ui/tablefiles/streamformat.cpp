/*
 * Drives every table-file save and load around virtual steps that derived formats fill in. A save
 * runs BeginSave, which disables controls, locks the table, lifts the filter, picks the work
 * stream and builds the save map. SaveTable then runs the hooks around WriteDefinitions and
 * WriteRecords, and EndSave undoes the setup and hands a buffered result to OnCompress. A load
 * runs BeginLoad, taking a snapshot and optionally decompressing into a buffer, then LoadTable and
 * EndLoad. m_opened records that a Begin step has locked the table, so that the matching End runs
 * exactly once, including after an exception.
 */
#include "ui/tablefiles/streamformat.h"

#include <QFileDevice>

TkbmCustomStreamFormat::TkbmCustomStreamFormat() = default;
TkbmCustomStreamFormat::~TkbmCustomStreamFormat() = default;

void TkbmCustomStreamFormat::Assign(const TkbmCustomStreamFormat& source) {
    // Only the option sets are copied; the hooks are not.
    sfData = source.sfData;
    sfCalculated = source.sfCalculated;
    sfLookup = source.sfLookup;
    sfNonVisible = source.sfNonVisible;
    sfBlobs = source.sfBlobs;
    sfDef = source.sfDef;
    sfIndexDef = source.sfIndexDef;
    sfFiltered = source.sfFiltered;
    sfIgnoreRange = source.sfIgnoreRange;
    sfIgnoreMasterDetail = source.sfIgnoreMasterDetail;
    sfDeltas = source.sfDeltas;
    sfDontFilterDeltas = source.sfDontFilterDeltas;
    sfAppend = source.sfAppend;
    sfFieldKind = source.sfFieldKind;
    sfFromStart = source.sfFromStart;
}

TkbmStreamFlags TkbmCustomStreamFormat::Options() const {
    // Each set is masked to its own members, so a flag stored in the wrong set, such as
    // sfSaveFiltered in sfData, has no effect.
    return (sfData & (sfSaveData | sfLoadData)) | (sfCalculated & (sfSaveCalculated | sfLoadCalculated)) |
           (sfLookup & (sfSaveLookup | sfLoadLookup)) | (sfNonVisible & (sfSaveNonVisible | sfLoadNonVisible)) |
           (sfBlobs & (sfSaveBlobs | sfLoadBlobs)) | (sfDef & (sfSaveDef | sfLoadDef)) |
           (sfIndexDef & (sfSaveIndexDef | sfLoadIndexDef)) | (sfFiltered & sfSaveFiltered) |
           (sfIgnoreRange & sfSaveIgnoreRange) | (sfIgnoreMasterDetail & sfSaveIgnoreMasterDetail) |
           (sfDeltas & (sfSaveDeltas | sfLoadDeltas)) | (sfDontFilterDeltas & sfSaveDontFilterDeltas) |
           (sfAppend & (sfSaveAppend | sfSaveInsert)) | (sfFieldKind & (sfSaveFieldKind | sfLoadFieldKind)) |
           (sfFromStart & sfLoadFromStart);
}

// ---------------------------------------------------------------------------------------------------
// Save

void TkbmCustomStreamFormat::SaveTableToStream(TkbmMemTable& table, QIODevice& stream) {
    m_origStream = &stream;
    m_opened = false;
    m_failed = false;
    try {
        BeginSave(table);
        SaveTable(table);
    } catch (...) {
        // If BeginSave threw before locking, there is nothing to undo; otherwise EndSave runs with
        // m_failed set, which skips compression, and the exception is rethrown.
        if (m_opened) {
            m_failed = true;
            EndSave(table);
        }
        throw;
    }
    EndSave(table);
}

void TkbmCustomStreamFormat::BuildSaveFieldMap(TkbmMemTable& table) {
    m_saveFields.assign(size_t(table.FieldCount()), -1);
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField* field = table.Field(i);
        int mark = -1;
        // A blob field is skipped outright without sfSaveBlobs and starts out marked with it; the
        // kind cases below only add a mark, except aggregates, which clear it.
        if (IsBlobFieldType(field->DataType())) {
            if (!Has(sfSaveBlobs))
                continue;
            mark = i;
        }
        switch (field->FieldKind()) {
        case fkData:
        case fkInternalCalc:
            if (Has(sfSaveData))
                mark = i;
            break;
        case fkCalculated:
            if (Has(sfSaveCalculated))
                mark = i;
            break;
        case fkLookup:
            if (Has(sfSaveLookup))
                mark = i;
            break;
        case fkAggregate:
            mark = -1;
            break;
        }
        // Hidden fields are dropped last, overriding every mark above.
        if (!field->Visible() && !Has(sfSaveNonVisible))
            mark = -1;
        m_saveFields[size_t(i)] = mark;
    }
}

void TkbmCustomStreamFormat::BeginSave(TkbmMemTable& table) {
    table.DisableControls();
    table.Lock();
    // Set only after the table is locked, so EndSave undoes exactly what was done.
    m_opened = true;
    table.Progress(0, mtpcSave);

    // With the filter lifted every stored record is written, also those the filter hides.
    m_wasFiltered = table.Filtered();
    if (Has(sfSaveFiltered))
        table.SetFiltered(false);

    // With OnCompress set, the format writes into a memory buffer that EndSave passes to the hook.
    if (OnCompress) {
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->open(QIODevice::ReadWrite);
        m_workStream = m_buffer.get();
    } else {
        m_workStream = m_origStream;
    }
    // Append seeks to the end of random-access streams; insert writes at the current position;
    // otherwise existing content is emptied (files resized, buffers cleared) and the stream is
    // rewound.
    if (Has(sfSaveAppend)) {
        if (!m_workStream->isSequential())
            m_workStream->seek(m_workStream->size());
    } else if (!Has(sfSaveInsert) && !m_workStream->isSequential() &&
               (m_workStream->size() > 0 || m_workStream->pos() > 0)) {
        if (auto* file = qobject_cast<QFileDevice*>(m_workStream))
            file->resize(0);
        else if (auto* buffer = qobject_cast<QBuffer*>(m_workStream))
            buffer->buffer().clear();
        m_workStream->seek(0);
    }
    BuildSaveFieldMap(table);
}

void TkbmCustomStreamFormat::SaveTable(TkbmMemTable& table) {
    if (OnBeforeSave)
        OnBeforeSave(*this);
    WriteDefinitions(table);
    WriteRecords(table);
    if (OnAfterSave)
        OnAfterSave(*this);
}

void TkbmCustomStreamFormat::EndSave(TkbmMemTable& table) {
    if (!m_opened)
        return;
    // Cleared first, so a second call returns immediately.
    m_opened = false;
    // The destructor restores the filter, reports 100, unlocks and enables controls even if
    // OnCompress throws.
    struct Closing {
        TkbmMemTable& table;
        bool wasFiltered;
        ~Closing() {
            table.SetFiltered(wasFiltered);
            table.Progress(100, mtpcSave);
            table.Unlock();
            table.EnableControls();
        }
    } closing{table, m_wasFiltered};
    // Moved into a local so the buffer is released on every exit.
    std::unique_ptr<QBuffer> buffer = std::move(m_buffer);
    m_workStream = nullptr;
    if (OnCompress && buffer && !m_failed) {
        buffer->seek(0);
        OnCompress(table, *buffer, *m_origStream);
    }
}

// ---------------------------------------------------------------------------------------------------
// Load

void TkbmCustomStreamFormat::LoadTableFromStream(TkbmMemTable& table, QIODevice& stream) {
    m_origStream = &stream;
    m_opened = false;
    m_failed = false;
    try {
        BeginLoad(table);
        LoadTable(table);
    } catch (...) {
        if (m_opened) {
            m_failed = true;
            // The snapshot exists only if BeginLoad got far enough to take it; restoring it before
            // EndLoad returns fields, records and counters to their pre-load state.
            if (m_snapshot)
                table.RestoreSnapshot(*m_snapshot);
            EndLoad(table);
        }
        throw;
    }
    EndLoad(table);
}

QStringList TkbmCustomStreamFormat::ListFileFields(TkbmMemTable& table) {
    QStringList names;
    // The base lists the table's display labels, and its MatchFileField matches nothing, so every
    // column maps to -1 until a format overrides them.
    for (const TField* field : table.Fields())
        names << field->DisplayLabel();
    return names;
}

int TkbmCustomStreamFormat::MatchFileField(TkbmMemTable&, const QString&, int) {
    return -1;
}

void TkbmCustomStreamFormat::BuildLoadFieldMap(TkbmMemTable& table) {
    const QStringList columns = ListFileFields(table);
    m_loadFields.assign(size_t(columns.size()), -1);
    for (int column = 0; column < columns.size(); ++column) {
        int index = MatchFileField(table, columns[column], column);
        if (index < 0 || index >= table.FieldCount())
            continue;
        const TField* field = table.Field(index);
        // Unlike the save map, these cases clear the index when the matching load option is off.
        switch (field->FieldKind()) {
        case fkCalculated:
            if (!Has(sfLoadCalculated))
                index = -1;
            break;
        case fkLookup:
            if (!Has(sfLoadLookup))
                index = -1;
            break;
        case fkData:
        case fkInternalCalc:
            if (!Has(sfLoadData))
                index = -1;
            break;
        case fkAggregate:
            index = -1;
            break;
        }
        if (IsBlobFieldType(field->DataType()) && !Has(sfLoadBlobs))
            index = -1;
        if (!field->Visible() && !Has(sfLoadNonVisible))
            index = -1;
        m_loadFields[size_t(column)] = index;
    }
}

void TkbmCustomStreamFormat::BeginLoad(TkbmMemTable& table) {
    table.DisableControls();
    table.Lock();
    m_opened = true;
    // Taken before the stream is touched, so any later failure can be undone.
    m_snapshot = std::make_unique<TkbmMemTable::Snapshot>(table.TakeSnapshot());
    m_current = table.GetBookmark();
    table.Progress(0, mtpcLoad);

    // The whole source is decoded into the buffer before reading starts, rewound first when
    // sfLoadFromStart applies.
    if (OnDeCompress) {
        if (Has(sfLoadFromStart) && !m_origStream->isSequential())
            m_origStream->seek(0);
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->open(QIODevice::ReadWrite);
        OnDeCompress(table, *m_origStream, *m_buffer);
        m_buffer->seek(0);
        m_workStream = m_buffer.get();
    } else {
        m_workStream = m_origStream;
        if (Has(sfLoadFromStart) && !m_workStream->isSequential())
            m_workStream->seek(0);
    }
    // The map is built twice: once here, and again in LoadTable after ReadDefinitions may have
    // changed the fields.
    m_loadingProper = false;
    BuildLoadFieldMap(table);
}

void TkbmCustomStreamFormat::LoadTable(TkbmMemTable& table) {
    if (OnBeforeLoad)
        OnBeforeLoad(*this);
    ReadDefinitions(table);
    m_loadingProper = true;
    BuildLoadFieldMap(table);
    // A table without fields (also one whose file defines none) has nothing to take a record.
    if (m_loadFields.empty() || table.FieldCount() == 0)
        throw EMemTableError(QStringLiteral("Couldnt determine field count for load."));
    ReadRecords(table);
    if (OnAfterLoad)
        OnAfterLoad(*this);
}

void TkbmCustomStreamFormat::EndLoad(TkbmMemTable& table) {
    if (!m_opened)
        return;
    m_opened = false;
    // The snapshot is discarded, so the loaded data is kept.
    m_snapshot.reset();
    table.Unlock();
    if (table.Active()) {
        // Returns to the saved bookmark when AutoReposition is set and the bookmark still exists;
        // otherwise moves to the first record.
        if (!(table.AutoReposition && table.GotoBookmark(m_current)))
            table.First();
    }
    table.EnableControls();
    table.Progress(100, mtpcLoad);
    if (table.Active())
        table.Refresh();
    m_workStream = nullptr;
    m_buffer.reset();
}
