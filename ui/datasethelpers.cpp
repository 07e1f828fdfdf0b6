/*
 * Copies one table's current record into another by field name, keeps a list of record bookmarks
 * that reports each change, and implements SQL parameters whose value, type and kind live in a
 * shared holder. A parameter finds its holder lazily: the first case-insensitive name match in its
 * collection. It caches that holder until the collection's Update clears every cache, so
 * same-named parameters read and write one state. The collection owns its parameters, copies
 * itself into another collection and decodes a stored little-endian block of parameters. The date
 * parser only sets its texts and three quoting formatters.
 */
#include "ui/datasethelpers.h"

#include "core/log.h"
#include "core/strings.h"

#include <QBuffer>
#include <QtEndian>

namespace {

/// The silent stop of a copy into a table that lacks a field.
struct EAbort {};

} // namespace

bool CopyCurrentRecordExcept(TkbmMemTable& source, TkbmMemTable& dest, const QString& skipFields,
                             bool ignoreMissingFields, bool append) {
    // Upper-casing here and on each field name makes the skip test case-insensitive; the trailing
    // ";" closes the last entry like the others.
    const QString skip = UpperCaseStr(skipFields) + QStringLiteral(";");
    // Shared by every catch: records the reason, cancels a pending edit or insert on Dest so no
    // half-filled record stays, and yields false.
    const auto fail = [&](const QString& message) {
        ReportErrorText(message, false, ecCallerText);
        if (dest.State() == dsEdit || dest.State() == dsInsert)
            dest.Cancel();
        return false;
    };
    try {
        // Without Append, a record already in edit or insert state is continued rather than
        // restarted, so values set on it before the call remain.
        if (append)
            dest.Append();
        else if (dest.State() != dsEdit && dest.State() != dsInsert)
            dest.Edit();
        for (TField* from : source.Fields()) {
            TField* to = dest.FindField(from->FieldName());
            // The missing-field test comes before the skip test, so even a skipped field that Dest
            // lacks aborts the copy unless IgnoreMissingFields.
            if (!to) {
                if (!ignoreMissingFields)
                    throw EAbort();
                continue;
            }
            if (!IsInDelimitedList(UpperCaseStr(from->FieldName()), skip, QStringLiteral(";")))
                to->SetValue(from->Value());
        }
        // Post can throw too; its failure reaches the same catches and the record is cancelled.
        dest.Post();
        return true;
    } catch (const EAbort&) {
        return fail(QStringLiteral("Operation aborted"));
    } catch (const EMemTableError& e) {
        return fail(e.Message());
    } catch (const Exception& e) {
        return fail(e.Message());
    }
}

bool CopyCurrentRecord(TkbmMemTable& source, TkbmMemTable& dest, bool append, bool ignoreMissingFields) {
    // Copies with no field skipped; the flag order here is append then ignoreMissingFields, the
    // reverse of the callee's.
    return CopyCurrentRecordExcept(source, dest, QString(), ignoreMissingFields, append);
}

bool TQvyBookmarkList::Get(int index, TBookmark& bookmark) const {
    if (index < 0 || index >= Count())
        return false;
    bookmark = FItems[size_t(index)];
    return true;
}

int TQvyBookmarkList::Add(TBookmark bookmark) {
    FItems.push_back(bookmark);
    // Fires on every add, duplicates included; the returned index is Count() - 1 read after the
    // handler ran.
    if (OnChange)
        OnChange();
    return Count() - 1;
}

void TQvyBookmarkList::Clear() {
    // Returns early on an empty list, so OnChange fires only when something was removed.
    if (FItems.empty())
        return;
    FItems.clear();
    if (OnChange)
        OnChange();
}

TQvySQLParam::TQvySQLParam(TQvySQLParams* collection) : FCollection(collection) {}

// Resolved once and cached. A named parameter in a collection points to that collection's first
// same-named parameter, which may be itself, while an unnamed or free-standing one holds its own
// state. Renames keep the old holder until TQvySQLParams::Update clears the cache.
TQvySQLParam* TQvySQLParam::Holder() const {
    if (!FHolder) {
        TQvySQLParam* first = FCollection && !Name.isEmpty() ? FCollection->FindParam(Name) : nullptr;
        FHolder = first ? first : const_cast<TQvySQLParam*>(this);
    }
    return FHolder;
}

// Example: with ID and id in one collection, a value set through the second is written into the
// first, and both read it back.
QVariant TQvySQLParam::Value() const {
    return Holder()->FValue;
}
TFieldType TQvySQLParam::DataType() const {
    return Holder()->FDataType;
}
TParamType TQvySQLParam::ParamType() const {
    return Holder()->FParamType;
}
void TQvySQLParam::SetParamType(TParamType type) {
    Holder()->FParamType = type;
}
bool TQvySQLParam::Bound() const {
    return Holder()->FBound;
}
bool TQvySQLParam::IsNull() const {
    return Holder()->FNull;
}

void TQvySQLParam::SetValue(const QVariant& value) {
    TQvySQLParam* h = Holder();
    h->FValue = value;
    // An invalid variant means unbound and null; a valid variant holding null is bound yet null.
    h->FBound = value.isValid();
    h->FNull = !value.isValid() || value.isNull();
    // The type is inferred only when none is set and the value is valid, so a declared type is
    // never replaced here.
    if (h->FDataType != ftUnknown || !value.isValid())
        return;
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        h->FDataType = ftSmallint;
        break;
    case QMetaType::Int:
    case QMetaType::UShort:
        h->FDataType = ftInteger;
        break;
    case QMetaType::Float:
    case QMetaType::Double:
    // Unsigned 32-bit values map to ftFloat, while unsigned 16-bit ones fit ftInteger.
    case QMetaType::UInt:
        h->FDataType = ftFloat;
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        h->FDataType = ftDateTime;
        break;
    case QMetaType::QString:
        h->FDataType = ftString;
        break;
    case QMetaType::Bool:
        h->FDataType = ftBoolean;
        break;
    case QMetaType::LongLong:
        h->FDataType = ftLargeint;
        break;
    // Any other variant type, a byte array for example, leaves the type ftUnknown.
    default:
        break;
    }
}

void TQvySQLParam::SetDataType(TFieldType type) {
    TQvySQLParam* h = Holder();
    // Only a real type change drops the value; setting the same type again keeps it.
    if (h->FValue.isValid() && h->FDataType != type) {
        h->FValue = QVariant();
        h->FBound = false;
        h->FNull = true;
    }
    h->FDataType = type;
}

void TQvySQLParam::SetTyped(TFieldType type, const QVariant& value) {
    // The type is written first so SetValue sees it known and skips inference; SetAsWord(5) thus
    // stays ftWord instead of becoming ftInteger.
    Holder()->FDataType = type;
    SetValue(value);
}

void TQvySQLParam::Assign(const TQvySQLParam& other) {
    TQvySQLParam* h = Holder();
    h->FDataType = other.DataType();
    // A null source gives an invalid variant, so the copy reads as null whatever the source's
    // variant held.
    h->FValue = other.IsNull() ? QVariant() : other.Value();
    h->FNull = other.IsNull();
    h->FBound = other.Bound();
    // Name and the size fields belong to this object, not to its holder; only value, type, kind
    // and flags are shared.
    Name = other.Name;
    // TQvySQLParams::AssignTo sets each copy's kind before calling this, so this branch keeps it.
    if (h->FParamType == ptUnknown)
        h->FParamType = other.ParamType();
    Size = other.Size;
    Precision = other.Precision;
    NumericScale = other.NumericScale;
}

void TQvySQLParam::AssignField(const TField& field) {
    TFieldType type = field.DataType();
    // A memo field of size 256 or more is sent as a string; a shorter memo stays ftMemo.
    if (type == ftMemo && field.Size() >= 256)
        type = ftString;
    Holder()->FDataType = type;
    SetValue(field.Value());
    Name = field.FieldName();
    Size = field.Size();
    // For both BCD types the field's Size is also taken as NumericScale.
    if (type == ftBCD || type == ftFMTBcd)
        NumericScale = field.Size();
    Stored = true;
}

void TQvySQLParam::AssignStrings(const QStringList& lines) {
    // Lines are joined with CR LF, and no line break follows the last line.
    SetAsMemo(lines.join(QStringLiteral("\r\n")));
}

void TQvySQLParam::AssignStreamSaver(const IStreamSaver& source) {
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    source.SaveToStream(stream);
    // The buffer wrote into Bytes, which becomes the value with the graphic type.
    SetTyped(ftGraphic, bytes);
}

void TQvySQLParam::AssignTo(TField& field) const {
    field.SetValue(Value());
}

QString TQvySQLParam::DisplayName() const {
    return Name.isEmpty() ? QStringLiteral("TQvySQLParam") : Name;
}

TQvySQLParam* TQvySQLParams::Add() {
    // Each parameter is told its collection so that Holder can search it; the collection keeps
    // ownership through the unique pointers.
    FItems.push_back(std::make_unique<TQvySQLParam>(this));
    return FItems.back().get();
}

void TQvySQLParams::Clear() {
    // Destroys every parameter, so pointers handed out by Add, Items or FindParam no longer point
    // to live objects.
    FItems.clear();
}

TQvySQLParam* TQvySQLParams::FindParam(const QString& name) const {
    // A linear, case-insensitive search where the first match wins, so a duplicate name always
    // resolves to the earliest parameter.
    for (const auto& p : FItems)
        if (p->Name.compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TQvySQLParam* TQvySQLParams::ParamByName(const QString& name) const {
    if (TQvySQLParam* p = FindParam(name))
        return p;
    throw Exception(QStringLiteral("Parameter '%1' not found").arg(name));
}

void TQvySQLParams::Update() {
    // Each parameter finds its holder again on its next access, which picks up renames, additions
    // and removals.
    for (const auto& p : FItems)
        p->FHolder = nullptr;
}

void TQvySQLParams::AssignTo(TQvySQLParams& other) const {
    // Other's previous parameters are destroyed first.
    other.Clear();
    for (const auto& p : FItems) {
        TQvySQLParam* copy = other.Add();
        copy->FParamType = p->FParamType;
        // The copy is still unnamed when Assign resolves its holder, so each copy caches itself as
        // holder and duplicate names keep separate values until Update.
        copy->Assign(*p);
    }
}

void TQvySQLParams::ReadData(const QByteArray& data) {
    const auto fail = [] { throw Exception(QStringLiteral("Unable to load bind parameters")); };
    qsizetype at = 0;
    // Reads that many bytes as an unsigned little-endian integer and fails before reading past the
    // end; bytes 02 00 give 2.
    const auto take = [&](int bytes) -> quint64 {
        if (at + bytes > data.size())
            fail();
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint64(quint8(data[at + i])) << (8 * i);
        at += bytes;
        return value;
    };
    const auto takeBytes = [&](quint64 n) {
        // The length is checked against the bytes left, so an over-long length fails instead of
        // being cut short by mid.
        if (n > quint64(data.size() - at))
            fail();
        QByteArray bytes = data.mid(at, qsizetype(n));
        at += qsizetype(n);
        return bytes;
    };
    // Existing parameters go first; if reading then fails, the parameters read before the failure
    // stay in the collection.
    Clear();
    const int version = int(take(2));
    if (version > 2)
        fail();
    const bool v2 = version == 2;
    // Version 2 uses 4-byte counts, name lengths and value lengths. Versions 0 and 1 use a 2-byte
    // count, a 1-byte name length and a 2-byte value length.
    const quint64 count = take(v2 ? 4 : 2);
    for (quint64 i = 0; i < count; ++i) {
        TQvySQLParam* p = Add();
        p->Name = QString::fromLatin1(takeBytes(take(v2 ? 4 : 1)));
        p->FParamType = TParamType(take(1));
        const int type = int(take(1));
        if (type >= kFieldTypeCount)
            fail();
        p->FDataType = TFieldType(type);
        // An ftUnknown record has no length or value bytes; the null and bound flags follow at
        // once.
        if (p->FDataType != ftUnknown) {
            const quint64 length = take(v2 ? 4 : 2);
            // Values are read into a buffer of 2048 bytes; a longer one is a damaged block.
            if (length > 2048)
                fail();
            const QByteArray bytes = takeBytes(length);
            QVariant value;
            switch (p->FDataType) {
            case ftSmallint:
                // A value too short for its type gives an invalid variant, which is then marked
                // null.
                value = bytes.size() >= 2 ? int(qFromLittleEndian<qint16>(bytes.constData())) : QVariant();
                break;
            case ftInteger:
            case ftWord:
            case ftAutoInc:
                value = bytes.size() >= 4 ? int(qFromLittleEndian<qint32>(bytes.constData())) : QVariant();
                break;
            case ftLargeint:
                value = bytes.size() >= 8 ? qlonglong(qFromLittleEndian<qint64>(bytes.constData())) : QVariant();
                break;
            case ftFloat:
            case ftCurrency:
                value = bytes.size() >= 8 ? qFromLittleEndian<double>(bytes.constData()) : QVariant();
                break;
            case ftBoolean:
                value = bytes.size() >= 1 ? bytes[0] != 0 : QVariant();
                break;
            case ftString:
            case ftFixedChar:
            case ftMemo:
            case ftFmtMemo: {
                QByteArray text = bytes;
                // The text ends at the first zero byte, so any padding after it is dropped.
                const qsizetype nul = text.indexOf('\0');
                if (nul >= 0)
                    text.truncate(nul);
                value = QString::fromLatin1(text);
                break;
            }
            // Every other type keeps the raw bytes.
            default:
                value = bytes;
                break;
            }
            p->FValue = value;
            p->FNull = !value.isValid();
        }
        // A nonzero null flag overrides any value just read.
        if (take(1) != 0) {
            p->FValue = QVariant();
            p->FNull = true;
        }
        // Last byte of each record: any nonzero value means bound.
        p->FBound = take(1) != 0;
    }
}

TQvySQLParser::TQvySQLParser(QObject* parent) : QObject(parent) {}

TQvyDBISAMSQLParser::TQvyDBISAMSQLParser(QObject* parent) : TQvySQLParser(parent) {
    NullText = QStringLiteral("NULL");
    QuoteText = QStringLiteral("\"");
    // Each formatter wraps the QDateTime text in single quotes, with zero-padded date and time
    // fields.
    const auto quoted = [](const QString& format) {
        return [format](const QDateTime& value) { return u'\'' + value.toString(format) + u'\''; };
    };
    FormatDate = quoted(QStringLiteral("yyyy-MM-dd"));
    FormatTime = quoted(QStringLiteral("HH:mm:ss"));
    FormatDateTime = quoted(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
