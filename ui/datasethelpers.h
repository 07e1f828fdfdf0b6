#pragma once
// Small data-set tools: copying the current record of one table into another by field name (with fields
// to skip), the list of bookmarks a window fills with the selected rows of a grid before it deletes them,
// and the SQL parameter classes with their parser component (one parser is created at start and freed at
// exit; nothing else uses them).
#include "platform/data/memtable.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

/// Copies the current record of Source into Dest (appending a record with Append, else editing Dest's
/// current one), field by field by name, except the fields named in SkipFields (";"-separated, any
/// case); null stays null. A field of Source that Dest lacks stops the copy ("Operation aborted")
/// unless IgnoreMissingFields. On success Dest's record is posted; on a failure the reason goes to the
/// last-error slot, Dest's edit is cancelled (no half-filled record stays behind) and the answer is false.
bool CopyCurrentRecordExcept(TkbmMemTable& source, TkbmMemTable& dest, const QString& skipFields,
                             bool ignoreMissingFields, bool append);
bool CopyCurrentRecord(TkbmMemTable& source, TkbmMemTable& dest, bool append, bool ignoreMissingFields);

/// Bookmarks of a table's records (for example the selected rows of a grid).
class TQvyBookmarkList {
public:
    int Count() const { return int(FItems.size()); }
    /// False when Index is out of range.
    bool Get(int index, TBookmark& bookmark) const;
    int Add(TBookmark bookmark);
    void Clear();
    /// Fired after every change of the list.
    std::function<void()> OnChange;

private:
    std::vector<TBookmark> FItems;
};

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TQvySQLParams;
class QIODevice;

/// An object that can write itself to a stream (a picture, for example).
class IStreamSaver {
public:
    virtual ~IStreamSaver() = default;
    virtual void SaveToStream(QIODevice& stream) const = 0;
};

class TQvySQLParam {
public:
    explicit TQvySQLParam(TQvySQLParams* collection = nullptr);

    QString Name;
    int Size = 0;
    int Precision = 0;
    int NumericScale = 0;
    bool Stored = false;

    /// Value, data type and kind go through the first parameter of the collection with the same name,
    /// so same-named parameters share one value.
    QVariant Value() const;
    void SetValue(const QVariant& value);
    TFieldType DataType() const;
    /// A parameter that holds a value loses it (its kind stays).
    void SetDataType(TFieldType type);
    TParamType ParamType() const;
    void SetParamType(TParamType type);
    bool Bound() const;
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }

    void SetAsSmallInt(int v) { SetTyped(ftSmallint, v); }
    void SetAsInteger(int v) { SetTyped(ftInteger, v); }
    void SetAsWord(int v) { SetTyped(ftWord, v); }
    void SetAsFloat(double v) { SetTyped(ftFloat, v); }
    void SetAsCurrency(double v) { SetTyped(ftCurrency, v); }
    void SetAsBCD(double v) { SetTyped(ftBCD, v); }
    void SetAsFMTBCD(double v) { SetTyped(ftFMTBcd, v); }
    void SetAsDate(const QDate& v) { SetTyped(ftDate, v); }
    void SetAsTime(const QTime& v) { SetTyped(ftTime, v); }
    void SetAsDateTime(const QDateTime& v) { SetTyped(ftDateTime, v); }
    void SetAsSQLTimeStamp(const QDateTime& v) { SetTyped(ftTimeStamp, v); }
    void SetAsBoolean(bool v) { SetTyped(ftBoolean, v); }
    void SetAsString(const QString& v) { SetTyped(ftString, v); }
    void SetAsMemo(const QString& v) { SetTyped(ftMemo, v); }
    void SetAsBlob(const QByteArray& v) { SetTyped(ftBlob, v); }

    /// Takes another parameter's type, value, bound flag, name, size, precision and scale (and its kind
    /// when this one's is unknown).
    void Assign(const TQvySQLParam& other);
    /// Takes a field's value, type and name; the stored flag is set.
    void AssignField(const TField& field);
    /// A string list's text as a memo value.
    void AssignStrings(const QStringList& lines);
    /// The bytes an object writes of itself as a graphic value.
    void AssignStreamSaver(const IStreamSaver& source);
    /// Sets the field's value.
    void AssignTo(TField& field) const;
    /// The name, or the item's default text.
    QString DisplayName() const;

    TQvySQLParams* Collection() const { return FCollection; }

private:
    friend class TQvySQLParams;
    void SetTyped(TFieldType type, const QVariant& value);
    TQvySQLParam* Holder() const;

    TQvySQLParams* FCollection;
    QVariant FValue;
    TFieldType FDataType = ftUnknown;
    TParamType FParamType = ptUnknown;
    bool FBound = false;
    bool FNull = true;
    mutable TQvySQLParam* FHolder = nullptr;
};

class TQvySQLParams {
public:
    TQvySQLParam* Add();
    int Count() const { return int(FItems.size()); }
    TQvySQLParam* Items(int index) const { return FItems[size_t(index)].get(); }
    void Clear();
    /// The first parameter of that name (any case); raises Exception "Parameter '%s' not found".
    TQvySQLParam* ParamByName(const QString& name) const;
    TQvySQLParam* FindParam(const QString& name) const;
    /// Forgets every parameter's value holder.
    void Update();
    /// Makes Other a copy of this collection.
    void AssignTo(TQvySQLParams& other) const;
    /// Reads the stored "Data" property (little-endian; versions 0 to 2); raises Exception "Unable to
    /// load bind parameters" for an unknown version or a damaged block.
    void ReadData(const QByteArray& data);

private:
    std::vector<std::unique_ptr<TQvySQLParam>> FItems;
};

class TQvySQLParser : public QObject {
    Q_OBJECT
public:
    explicit TQvySQLParser(QObject* parent = nullptr);
    TQvySQLParams Params;
    QString NullText = QStringLiteral("NULL");
    QString QuoteText = QStringLiteral("\"");
};

/// The parser of the database pack's SQL: its three formatters turn a date, a time and a date-time into
/// quoted literals.
class TQvyDBISAMSQLParser : public TQvySQLParser {
    Q_OBJECT
public:
    explicit TQvyDBISAMSQLParser(QObject* parent = nullptr);
    bool PackFormats = true;
    std::function<QString(const QDateTime&)> FormatDate;
    std::function<QString(const QDateTime&)> FormatTime;
    std::function<QString(const QDateTime&)> FormatDateTime;
};
