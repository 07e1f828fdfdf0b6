#pragma once
// The in-memory table engine: typed fields, a cursor, editing, locate, bookmarks, filters, events,
// bound views and a lock. Every list of the program is one of these tables; the table file formats
// (ui/tablefiles) save and load them through TMemTableFormat.
//
// Threads: a table is used by one thread at a time. Code that shares a table between threads (a scan
// thread writing rows while the user-interface thread reads them) holds the table's lock around each
// access; the lock may be released for a thread that was abandoned. Tests can have every table count
// the accesses that break this rule (SetLockCheck).
#include "platform/base/readingfile.h"
#include "platform/data/recordbuffer.h"
#include "platform/data/tablelock.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;
class TkbmMemTable;
class TFilterExpression;

/// Failure of a table operation or of a table file; the message is the text shown to the user.
class EMemTableError : public std::runtime_error {
public:
    explicit EMemTableError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

// Data types; the ordinal is the position in the type-name list of the table files.
enum TFieldType : int {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftHugeBlob,
    ftHugeClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd
};
constexpr int kFieldTypeCount = ftFMTBcd + 1;

/// "String", "SmallInt", ... by ordinal.
QString FieldTypeName(TFieldType type);
/// Exact, case-sensitive lookup in the type-name list; false when the name is not listed.
bool FieldTypeFromName(const QString& name, TFieldType* type);
/// The types a table can hold (1 to 21, 23, 25, 26, 27, 36, 37).
bool IsSupportedFieldType(TFieldType type);
/// ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary.
bool IsBlobFieldType(TFieldType type);
TStorageClass StorageClassOf(TFieldType type);

enum TFieldKind : int { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
/// "Data", "Calculated", "Lookup", "InternalCalc", "Aggregate".
QString FieldKindName(TFieldKind kind);
/// fkData when the name is not one of the five.
TFieldKind FieldKindFromName(const QString& name);

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

/// Update status of a stored record, as the table files keep it.
enum TUpdateStatus : int { usUnmodified = 0, usModified = 1, usInserted = 2, usDeleted = 3 };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

enum TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
Q_DECLARE_FLAGS(TFilterOptions, TFilterOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFilterOptions)

enum TkbmProgressCode { mtpcLoad = 1, mtpcSave = 2, mtpcEmpty = 4 };
Q_DECLARE_FLAGS(TkbmProgressCodes, TkbmProgressCode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TkbmProgressCodes)

enum TIndexOption {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32
};
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIndexOptions)

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
};

/// Index definitions are kept and written to table files; the table itself keeps its rows in the
/// order they were added.
struct TIndexDef {
    QString Name;
    QString Fields;
    QString DisplayName;
    TIndexOptions Options;
};

/// A record's identity: stays valid while the record exists, whatever happens to other records.
struct TBookmark {
    qint64 Id = -1;
    bool IsValid() const { return Id >= 0; }
    friend bool operator==(TBookmark a, TBookmark b) { return a.Id == b.Id; }
};

/// One column of a table. Values are those of the table's active record: the edit buffer while the
/// table is in edit or insert state, else the current record (or the record a format or a filter is
/// working on).
class TField {
public:
    const QString& FieldName() const { return m_props.Name; }
    TFieldType DataType() const { return m_props.DataType; }
    int Size() const { return m_props.Size; }
    /// Position in the table's field list, -1 once the field was removed from its table.
    int Index() const { return m_index; }
    TkbmMemTable* DataSet() const { return m_table; }

    /// The display label, or the field name when none is set.
    QString DisplayLabel() const { return m_props.DisplayLabel.isEmpty() ? m_props.Name : m_props.DisplayLabel; }
    void SetDisplayLabel(const QString& label) { m_props.DisplayLabel = label; }
    const QString& EditMask() const { return m_props.EditMask; }
    void SetEditMask(const QString& mask) { m_props.EditMask = mask; }
    int DisplayWidth() const { return m_props.DisplayWidth; }
    void SetDisplayWidth(int width) { m_props.DisplayWidth = width; }
    bool Required() const { return m_props.Required; }
    void SetRequired(bool required) { m_props.Required = required; }
    bool ReadOnly() const { return m_props.ReadOnly; }
    void SetReadOnly(bool readOnly) { m_props.ReadOnly = readOnly; }
    TFieldKind FieldKind() const { return m_props.Kind; }
    void SetFieldKind(TFieldKind kind) { m_props.Kind = kind; }
    const QString& DefaultExpression() const { return m_props.DefaultExpression; }
    void SetDefaultExpression(const QString& expression) { m_props.DefaultExpression = expression; }
    bool Visible() const { return m_props.Visible; }
    void SetVisible(bool visible) { m_props.Visible = visible; }

    bool IsNull() const;
    /// Null is an invalid QVariant; otherwise int (SmallInt, Integer, Word, AutoInc), qlonglong
    /// (Largeint), bool, double (Float, Currency, BCD, FMTBcd), QDate, QTime, QDateTime, QString or
    /// QByteArray (the byte and blob types).
    QVariant Value() const;
    /// Converts the value to the field's type (texts as AsString does); an invalid QVariant clears.
    void SetValue(const QVariant& value);
    void Clear();

    QString AsString() const;
    /// Text conversions of the field's type; an empty text clears a non-text field.
    void SetAsString(const QString& text);
    int AsInteger() const { return int(AsLargeInt()); }
    void SetAsInteger(int value) { SetAsLargeInt(value); }
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 value);
    /// Date and time fields give and take the day-based double (days since 1899-12-30).
    double AsFloat() const;
    void SetAsFloat(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime& value);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& value);
    /// Text from 8-bit file bytes (Windows-1252); ASCII is kept as it is, without a QString.
    void SetAsAnsiString(const QByteArray& bytes);
    /// The value as a view shows it: dates and times in the user's short date and long time format.
    QString DisplayText() const;

private:
    friend class TkbmMemTable;
    struct Props {
        QString Name;
        TFieldType DataType = ftUnknown;
        int Size = 0;
        QString DisplayLabel;
        QString EditMask;
        int DisplayWidth = 0;
        bool Required = false;
        bool ReadOnly = false;
        TFieldKind Kind = fkData;
        QString DefaultExpression;
        bool Visible = true;
    };
    TField(TkbmMemTable* table, Props props) : m_table(table), m_props(std::move(props)) {}

    TkbmMemTable* m_table;
    Props m_props;
    int m_index = -1;
};

/// A view bound to a table (the item model). Told about changes unless the table's controls are
/// disabled; after the last EnableControls it gets one TableReset.
class TMemTableLink {
public:
    virtual ~TMemTableLink() = default;
    virtual void TableReset() = 0;
    virtual void RowsAboutToBeInserted(int first, int last) = 0;
    virtual void RowsInserted() = 0;
    virtual void RowsAboutToBeRemoved(int first, int last) = 0;
    virtual void RowsRemoved() = 0;
    virtual void RowChanged(int row) = 0;
    /// The table is going away; the link must forget it.
    virtual void TableDestroyed() {}
};

/// A table file format (the binary and the CSV table files). The table opens the files; the format
/// writes or reads the stream.
class TMemTableFormat {
public:
    virtual ~TMemTableFormat() = default;
    virtual void SaveTableToStream(TkbmMemTable& table, QIODevice& stream) = 0;
    virtual void LoadTableFromStream(TkbmMemTable& table, QIODevice& stream) = 0;
    /// A save that continues an existing file instead of replacing it.
    virtual bool SavesAtEndOfFile() const { return false; }
    /// The largest file of this format that a load reads, and the kind's name for the message refusing a larger one.
    virtual TReadLimit FileLimit() const { return {"table file", qint64(1) << 30}; }
};

/// One stored record with its update status and, when a file brought them, its older versions.
struct TStoredRecord {
    struct Version {
        int Status = usUnmodified;
        QByteArray Data;
    };
    qint64 Id = 0;
    int Status = usUnmodified;
    QByteArray Data;
    /// Older versions, newest first; shared because records are copied into snapshots.
    std::shared_ptr<const std::vector<Version>> Older;
};

class TkbmMemTable {
public:
    explicit TkbmMemTable(const QString& name = {});
    ~TkbmMemTable();
    TkbmMemTable(const TkbmMemTable&) = delete;
    TkbmMemTable& operator=(const TkbmMemTable&) = delete;

    const QString& Name() const { return m_name; }

    // ---- Definitions (change only while the table is closed) ----
    std::vector<TFieldDef>& FieldDefs() { return m_fieldDefs; }
    const std::vector<TFieldDef>& FieldDefs() const { return m_fieldDefs; }
    std::vector<TIndexDef>& IndexDefs() { return m_indexDefs; }
    const std::vector<TIndexDef>& IndexDefs() const { return m_indexDefs; }
    /// Adds a definition and its field. A string field's display width defaults to its size.
    TField* AddField(const QString& name, TFieldType type, int size = 0, bool required = false);
    /// Creates the field of a definition (not added to FieldDefs).
    TField* CreateField(const TFieldDef& def);
    /// Removes every field; field objects others still hold stay alive but read null and ignore writes.
    void DestroyFields();
    int FieldCount() const { return int(m_fields.size()); }
    TField* Field(int index) const { return m_fields[size_t(index)]; }
    const std::vector<TField*>& Fields() const { return m_fields; }
    /// Case-insensitive; nullptr when missing.
    TField* FindField(const QString& name) const;
    /// Throws "Field 'X' not found".
    TField* FieldByName(const QString& name) const;

    // ---- Open and close ----
    /// Creates the fields from FieldDefs when there are none.
    void Open();
    /// Closing empties the table.
    void Close();
    bool Active() const { return m_state != dsInactive; }
    TDataSetState State() const { return m_state; }

    // ---- Cursor ----
    /// Rows a view sees: all records, or those that pass the filter while Filtered.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    /// 0-based row of the cursor, -1 when the table is empty.
    int CurrentRow() const;
    /// Moves the cursor to a row; false when out of range.
    bool MoveToRow(int row);

    // ---- Row access by index (the cursor does not move) ----
    QVariant RowValue(int row, int field) const;
    QString RowDisplayText(int row, int field) const;
    TBookmark RowBookmark(int row) const;
    /// Row of a bookmark, -1 when the record is gone or hidden by the filter.
    int RowOfBookmark(TBookmark bookmark) const;

    // ---- Editing ----
    /// Starts a new record at the end: fields null, OnNewRecord fires.
    void Append();
    void Edit();
    /// Stores the edit buffer: an empty auto-increment field gets the next number; a required field
    /// without a value fails. BeforePost and AfterPost fire.
    void Post();
    void Cancel();
    /// Deletes the current record; the cursor goes to the next one (or the new last).
    void Delete();
    /// Removes every record; the auto-increment counter keeps its value.
    void EmptyTable();
    /// Tells bound views to re-read everything and fires AfterRefresh.
    void Refresh();

    // ---- Locate ----
    /// Fields separated by ';'; one value (a QVariant) for one field, a QVariantList for several.
    /// Exact comparison unless the options say otherwise; the search sees the filtered rows.
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {});
    /// The row Locate would move to, -1 when none; the cursor does not move.
    int FindRow(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {}) const;
    /// The result fields' values (one value or a list) of the row found, an invalid QVariant when none.
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) const;

    // ---- Bookmarks ----
    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark bookmark) const;
    /// False when the record is gone or hidden.
    bool GotoBookmark(TBookmark bookmark);

    // ---- Filter ----
    /// Expression such as "(UPPER(MachineName) = UPPER('PC1')) OR (Description Is Null)". A text
    /// the filter cannot parse throws here.
    void SetFilter(const QString& expression);
    const QString& Filter() const { return m_filterText; }
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }
    void SetFilterOptions(TFilterOptions options);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    /// Called with the record under test active; the record is shown when it answers true. Set it
    /// before SetFiltered(true) or call Refresh() after changing it.
    std::function<bool(TkbmMemTable&)> OnFilterRecord;

    // ---- Bound views ----
    /// Nested: views are told nothing until the last EnableControls, which resets them.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    void AddLink(TMemTableLink* link);
    void RemoveLink(TMemTableLink* link);

    // ---- Auto-increment ----
    /// The first number given; setting it above the counter moves the counter.
    qint64 AutoIncMinValue() const { return m_autoIncMin; }
    void SetAutoIncMinValue(qint64 value);
    /// The highest number given so far (AutoIncMinValue - 1 before the first).
    qint64 AutoIncMax() const { return m_autoIncMax; }
    void SetAutoIncMax(qint64 value) { m_autoIncMax = value; }
    /// The highest auto-increment value in the stored records (AutoIncMinValue - 1 when none).
    qint64 HighestStoredAutoInc() const;

    // ---- Lock (see TTableLock) ----
    TTableLock& TableLock() { return m_lock; }
    void Lock() { m_lock.Lock(); }
    bool Unlock() { return m_lock.Unlock(); }
    /// While on, every table notes the thread that writes it while holding its lock, and counts each access
    /// (a read or a write) by another thread that does not hold the lock while that writer still does: an
    /// access that races with the writer. Off in the program, where it costs one relaxed load per access;
    /// tests turn it on.
    static void SetLockCheck(bool on) { FLockCheck.store(on, std::memory_order_relaxed); }
    /// The accesses counted so far.
    int AccessesOutsideLock() const { return FAccessesOutsideLock.load(std::memory_order_relaxed); }

    // ---- Events ----
    std::function<void(TkbmMemTable&)> OnNewRecord;
    std::function<void(TkbmMemTable&)> BeforePost;
    std::function<void(TkbmMemTable&)> AfterPost;
    std::function<void(TkbmMemTable&)> BeforeDelete;
    std::function<void(TkbmMemTable&)> AfterDelete;
    std::function<void(TkbmMemTable&)> AfterRefresh;
    std::function<void(TkbmMemTable&, bool& accept)> OnSaveRecord;
    std::function<void(TkbmMemTable&, int fieldIndex, TField* field)> OnSaveField;
    std::function<void(TkbmMemTable&, bool& accept)> OnLoadRecord;
    std::function<void(TkbmMemTable&, int fieldIndex, TField* field)> OnLoadField;

    // ---- Progress ----
    TkbmProgressCodes ProgressFlags = mtpcLoad | mtpcSave | mtpcEmpty;
    std::function<void(TkbmMemTable&, int percent, TkbmProgressCode code)> OnProgress;
    /// Fires OnProgress when the code is among ProgressFlags.
    void Progress(int percent, TkbmProgressCode code);
    /// After a load, go back to the record that was current (when it still exists) instead of the first.
    bool AutoReposition = false;

    // ---- Files ----
    TMemTableFormat* DefaultFormat = nullptr;
    /// Writes a temporary file beside the target and replaces the target only when the whole save
    /// succeeded, so a failed save leaves the previous file as it was. Throws EMemTableError.
    /// ownerOnly: the file holds passwords and is readable by its owner only.
    void SaveToFileViaFormat(const QString& fileName, TMemTableFormat* format, bool ownerOnly = false);
    void LoadFromFileViaFormat(const QString& fileName, TMemTableFormat* format);
    void SaveToFile(const QString& fileName, bool ownerOnly = false) {
        SaveToFileViaFormat(fileName, DefaultFormat, ownerOnly);
    }
    void LoadFromFile(const QString& fileName) { LoadFromFileViaFormat(fileName, DefaultFormat); }
    void SaveToStreamViaFormat(QIODevice& stream, TMemTableFormat* format);
    void LoadFromStreamViaFormat(QIODevice& stream, TMemTableFormat* format);

    // ---- Low-level access for the table file formats ----
    const TRecordLayout& Layout() const { return m_layout; }
    /// Every stored record, filtered or not, in storage order.
    int StoredRecordCount() const { return int(m_records.size()); }
    const TStoredRecord& StoredRecord(int index) const { return m_records[size_t(index)]; }
    /// Whether a stored record passes the filter (always, while not filtered).
    bool IsStoredRecordVisible(int index) const;
    /// Appends a record built for this table's layout, with no events; the caller raises the
    /// auto-increment counter itself.
    void AppendStoredRecord(QByteArray data, int status = usUnmodified,
                            std::shared_ptr<const std::vector<TStoredRecord::Version>> older = {});
    void ReserveRecords(int count) { m_records.reserve(size_t(count)); }
    /// The record an append or edit builds, for a format that sets values in their stored form
    /// (TRecordBuilder) instead of converting them; fails outside edit and insert state.
    TRecordBuilder& EditRecord() { return EditBuffer(); }

    /// Makes field access read the given record until the scope ends (formats, filters, events).
    class RecordAccessScope {
    public:
        RecordAccessScope(const TkbmMemTable& table, const TRecordView& record);
        ~RecordAccessScope();
        RecordAccessScope(const RecordAccessScope&) = delete;
        RecordAccessScope& operator=(const RecordAccessScope&) = delete;

    private:
        const TkbmMemTable& m_table;
        TRecordView m_view;
        const TRecordView* m_previous;
    };

    /// Everything a failed load must put back: definitions, fields, records, counters, cursor.
    class Snapshot {
    private:
        friend class TkbmMemTable;
        std::vector<TFieldDef> FieldDefs;
        std::vector<TIndexDef> IndexDefs;
        std::vector<std::pair<TField*, TField::Props>> Fields;
        std::vector<TStoredRecord> Records;
        qint64 AutoIncMax = 0;
        qint64 NextRecordId = 0;
        TDataSetState State = dsInactive;
        TBookmark Current;
    };
    Snapshot TakeSnapshot() const;
    void RestoreSnapshot(const Snapshot& snapshot);

    /// Value conversions shared with the formats.
    static QVariant DecodeValue(TFieldType type, const TRecordView& record, int field);
    static void EncodeValue(TFieldType type, TRecordBuilder& builder, int field, const QVariant& value);

private:
    friend class TField;

    QVariant ActiveValue(int field) const;
    void SetActiveValue(int field, const QVariant& stored);
    TRecordBuilder& EditBuffer();
    void RebuildLayout();
    void CheckBrowse();
    void CheckActive() const;
    void CheckHasFields() const; // appending and editing need at least one field
    void EnsureVisible() const;
    int VisibleToStored(int row) const;
    int StoredIndexOfId(qint64 id) const;
    bool PassesFilter(const TStoredRecord& record) const;
    void InvalidateView();
    void SyncCursor();
    void SetCurrentStored(int storedIndex);
    std::vector<int> ParseFieldList(const QString& fields) const;
    bool RowMatches(int storedIndex, const std::vector<int>& fields, const QVariantList& values,
                    TLocateOptions options) const;
    void NotifyReset();
    template <typename F> void NotifyLinks(F f);
    void NoteAccess(bool write) const {
        if (FLockCheck.load(std::memory_order_relaxed))
            CheckLockedAccess(write);
    }
    void CheckLockedAccess(bool write) const;

    QString m_name;
    std::vector<TFieldDef> m_fieldDefs;
    std::vector<TIndexDef> m_indexDefs;
    std::vector<std::unique_ptr<TField>> m_ownedFields;
    std::vector<TField*> m_fields;
    TRecordLayout m_layout;

    std::vector<TStoredRecord> m_records;
    qint64 m_nextRecordId = 1;
    TDataSetState m_state = dsInactive;

    // Cursor: the current record by identity; eof/bof as the last move left them.
    qint64 m_currentId = -1;
    mutable int m_currentRow = -1;
    bool m_eof = true;
    bool m_bof = true;

    // Edit buffer (dsEdit, dsInsert): the record being built. An edit starts from the stored bytes,
    // so a post never rewrites a value nobody touched.
    TRecordBuilder m_edit;
    qint64 m_editId = -1;

    mutable const TRecordView* m_access = nullptr;

    QString m_filterText;
    std::shared_ptr<TFilterExpression> m_filterExpr;
    bool m_filtered = false;
    TFilterOptions m_filterOptions;
    mutable std::vector<int> m_visible;
    mutable bool m_visibleDirty = true;

    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    std::vector<TMemTableLink*> m_links;

    qint64 m_autoIncMin = 0;
    qint64 m_autoIncMax = -1;

    TTableLock m_lock;
    static inline std::atomic<bool> FLockCheck{false};
    mutable std::atomic<Qt::HANDLE> FLockedWriter{nullptr};
    mutable std::atomic<int> FAccessesOutsideLock{0};
};

using TMemTable = TkbmMemTable;
