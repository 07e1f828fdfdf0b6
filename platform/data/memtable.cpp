/*
 * Implements an in-memory table: field definitions and field objects, records kept in the order
 * they were added, a cursor over the rows that pass the filter, an edit buffer, and saving and
 * loading through formats. A value takes three forms. The caller's QVariant goes through ToStorage
 * into a storage form (qint64, double, QString or QByteArray per storage class). FromStorage and
 * DecodeValue turn that into a canonical form such as QDate, QTime, QDateTime, bool or a double
 * for currency. Changes go into m_edit between Append or Edit and Post; Post then appends or
 * replaces the stored record and tells the linked views which rows changed. Row numbers count
 * visible rows only. When a filter is on, m_visible maps them to stored indexes, and record
 * identifiers only grow, so lookups can use binary search.
 */
#include "platform/data/memtable.h"

#include "platform/codepage/ansicodepage.h"
#include "platform/data/filterexpression.h"
#include "platform/base/readingfile.h"
#include "platform/base/replacingfile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>
#if defined(Q_OS_LINUX)
#include <fcntl.h>
#endif
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Indexed by TFieldType. FieldTypeName and FieldTypeFromName both read this table, so an entry out
// of the enumeration's order would give a type the wrong name.
const char* const kTypeNames[kFieldTypeCount] = {
    "Unknown",    "String",    "SmallInt", "Integer",    "Word",         "Boolean",     "Float",    "Currency",
    "BCD",        "Date",      "Time",     "DateTime",   "Bytes",        "VarBytes",    "AutoInc",  "Blob",
    "Memo",       "Graphic",   "FmtMemo",  "ParadoxOle", "dBaseOle",     "TypedBinary", "Cursor",   "FixedChar",
    "WideString", "LargeInt",  "ADT",      "Array",      "Reference",    "DataSet",     "HugeBlob", "HugeClob",
    "Variant",    "Interface", "Dispatch", "Guid",       "SQLTimeStamp", "FMTBcdField"};

// Indexed by TFieldKind; FieldKindName and FieldKindFromName rely on these five entries in the
// enumeration's order.
const char* const kKindNames[] = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};

// Day zero of every day-based value. Day counts and date-time keys are counted from it, so the
// next day but one, 1900-01-01, is day 2.
QDate Epoch() {
    return QDate(1899, 12, 30);
}

// Types whose Size limits the text length; ToStorage and SetAsAnsiString cut longer text to that
// size.
bool IsStringWidthType(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftWideString;
}

// Text types show as wide as their size, and every other type gets a fixed width; types not listed
// get 10.
int DefaultDisplayWidth(TFieldType type, int size) {
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return size;
    case ftSmallint:
        return 6;
    case ftInteger:
    case ftAutoInc:
        return 11;
    case ftWord:
        return 5;
    case ftLargeint:
        return 15;
    case ftBoolean:
        return 5;
    case ftDateTime:
    case ftTimeStamp:
        return 18;
    default:
        return 10;
    }
}

QString LongTimeFormat() {
    // The locale's long time format without the time zone, which the day-based values do not carry.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Removing " t" first takes the space before the zone with it, so "HH:mm:ss t" becomes
    // "HH:mm:ss" and not "HH:mm:ss " with a trailing space.
    format.remove(QLatin1String(" t"));
    format.remove(u't');
    return format.trimmed();
}

QDateTime DateTimeFromKey(qint64 key) {
    // Reads back a key that KeyFromDateTime builds as days from Epoch times kMsPerDay plus the
    // milliseconds since midnight. Noon on day 1 is 1 × kMsPerDay + 43200000.
    return QDateTime(Epoch().addDays(daystamp::DaysOfKey(key)),
                     QTime::fromMSecsSinceStartOfDay(int(daystamp::MsOfKey(key))));
}

qint64 KeyFromDateTime(const QDateTime& value) {
    return Epoch().daysTo(value.date()) * daystamp::kMsPerDay + QTime(0, 0).msecsTo(value.time());
}

[[noreturn]] void ConversionError(const char* format, const QString& text) {
    // The format carries one %1, which the offending text fills.
    throw EMemTableError(QString::fromLatin1(format).arg(text));
}

qint64 ParseInteger(const QString& text) {
    const QString s = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    // A leading '$' means hexadecimal and '-$' negative hexadecimal, so "$FF" gives 255 and "-$1F"
    // gives -31. Anything else is decimal, with surrounding spaces ignored.
    if (s.startsWith(u'$'))
        value = s.mid(1).toLongLong(&ok, 16);
    else if (s.startsWith(QLatin1String("-$")))
        value = -s.mid(2).toLongLong(&ok, 16);
    else
        value = s.toLongLong(&ok, 10);
    // The message quotes the text as the caller gave it, not the trimmed copy.
    if (!ok)
        ConversionError("'%1' is not a valid integer value", text);
    return value;
}

double ParseFloat(const QString& text) {
    const QString s = text.trimmed();
    bool ok = false;
    // The C locale is tried first, so "1.5" reads the same under every locale. The user's locale
    // comes second and accepts a form such as "1,5" where that locale uses a decimal comma.
    double value = QLocale::c().toDouble(s, &ok);
    if (!ok)
        value = QLocale().toDouble(s, &ok);
    if (!ok)
        ConversionError("'%1' is not a valid floating point value", text);
    return value;
}

QDate ParseDate(const QString& text) {
    const QString s = text.trimmed();
    // ISO form first, then the locale's short date format; neither is guessed beyond that.
    QDate date = QDate::fromString(s, Qt::ISODate);
    if (!date.isValid())
        date = QLocale().toDate(s, QLocale::ShortFormat);
    if (!date.isValid())
        ConversionError("'%1' is not a valid date", text);
    return date;
}

QTime ParseTime(const QString& text) {
    const QString s = text.trimmed();
    // ISO form first, then the long format without the zone (the form TextOf writes times in),
    // then the short one.
    QTime time = QTime::fromString(s, Qt::ISODate);
    if (!time.isValid())
        time = QLocale().toTime(s, LongTimeFormat());
    if (!time.isValid())
        time = QLocale().toTime(s, QLocale::ShortFormat);
    if (!time.isValid())
        ConversionError("'%1' is not a valid time", text);
    return time;
}

QDateTime ParseDateTime(const QString& text) {
    const QString s = text.trimmed();
    // Tries ISO, then the short date plus the long time (the form TextOf writes), then the
    // locale's short date-time. A date alone comes last and means midnight.
    QDateTime value = QDateTime::fromString(s, Qt::ISODate);
    if (!value.isValid())
        value = QLocale().toDateTime(s, QLocale().dateFormat(QLocale::ShortFormat) + u' ' + LongTimeFormat());
    if (!value.isValid())
        value = QLocale().toDateTime(s, QLocale::ShortFormat);
    if (!value.isValid()) {
        QDate date = QDate::fromString(s, Qt::ISODate);
        if (!date.isValid())
            date = QLocale().toDate(s, QLocale::ShortFormat);
        if (date.isValid())
            value = QDateTime(date, QTime(0, 0));
    }
    if (!value.isValid())
        ConversionError("'%1' is not a valid date and time", text);
    return value;
}

QString FloatText(double value) {
    // Fifteen significant digits, so 0.1 stays "0.1" instead of showing the binary rounding error.
    return QString::number(value, 'g', 15);
}

// The canonical value (see TField::Value) of an integer-class stored value.
QVariant CanonicalFromInt(TFieldType type, qint64 v) {
    // Currency and BCD are stored in ten-thousandths: 12345 comes back as 1.2345. Every remaining
    // integer type except Largeint comes back as int.
    switch (type) {
    case ftBoolean:
        return v != 0;
    case ftDate:
        return Epoch().addDays(v);
    case ftTime:
        return QTime::fromMSecsSinceStartOfDay(int(v));
    case ftDateTime:
    case ftTimeStamp:
        return DateTimeFromKey(v);
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return double(v) / 10000.0;
    case ftLargeint:
        return qlonglong(v);
    default:
        return int(v);
    }
}

// Brings a value to the form a record stores for the field's type: qint64 for the integer class
// (days, milliseconds, date-time keys, currency in ten-thousandths), double, QString (cut to the
// width) or QByteArray. Dates given as day-based doubles never pass through QDateTime, whose local
// time conversions are slow. Throws the conversion message when a text does not convert.
QVariant ToStorage(TFieldType type, int size, const QString& fieldName, const QVariant& v) {
    // A null value stays null for every type.
    if (!v.isValid())
        return {};
    const int t = v.typeId();
    // A date or time that holds no value (QDate() and the like) is a null field, not a date to refuse.
    if ((t == QMetaType::QDate && v.toDate().isNull()) || (t == QMetaType::QTime && v.toTime().isNull()) ||
        (t == QMetaType::QDateTime && v.toDateTime().isNull()))
        return {};
    const bool isText = t == QMetaType::QString;
    // Only the integer class falls through to the switch below; the other classes are finished
    // inside this one.
    switch (StorageClassOf(type)) {
    case TStorageClass::Text: {
        QString s;
        if (t == QMetaType::QByteArray)
            s = ansi::ToUnicode(v.toByteArray());
        else if (t == QMetaType::Bool)
            s = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (t == QMetaType::Double)
            s = FloatText(v.toDouble());
        else if (isText)
            s = *static_cast<const QString*>(v.constData());
        else
            s = v.toString();
        // A size of 0 or less sets no limit. With size 5, "abcdefg" is stored as "abcde".
        if (IsStringWidthType(type) && size > 0 && s.size() > size)
            s.truncate(size);
        return QVariant(std::move(s));
    }
    case TStorageClass::Bytes:
        // Text headed for a byte field is encoded as 1252, and characters 1252 cannot hold become
        // '?'.
        return isText ? ansi::FromUnicode(v.toString()) : v.toByteArray();
    case TStorageClass::Float:
        // Text for a float field must parse, or this throws; other values go through QVariant's
        // own conversion.
        return isText ? ParseFloat(v.toString()) : v.toDouble();
    case TStorageClass::Int:
        break;
    }
    // Dates beyond the years 1 to 9999 and amounts beyond 64 bits are refused, not wrapped.
    const auto days = [&](const QDate& date) {
        // A date that is invalid or whose day count lies outside daystamp's range throws instead
        // of being stored.
        const qint64 n = Epoch().daysTo(date);
        if (!date.isValid() || !daystamp::DayInRange(n))
            ConversionError("'%1' is not a valid date", date.toString(Qt::ISODate));
        return n;
    };
    const auto dayDouble = [&](double value) {
        // A day-based double outside daystamp's range throws in the same way.
        if (!daystamp::InRange(value))
            ConversionError("'%1' is not a valid date and time", FloatText(value));
        return value;
    };
    qint64 n = 0;
    switch (type) {
    case ftBoolean:
        // Text must read True or False in any case, with spaces around it allowed; "yes" throws
        // with the field's name. Numbers give 1 for any value other than 0.
        if (isText) {
            const QString s = v.toString().trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                n = 1;
            else if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                n = 0;
            else
                throw EMemTableError(
                    QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(s, fieldName));
        } else {
            n = (t == QMetaType::Bool ? v.toBool() : v.toLongLong() != 0) ? 1 : 0;
        }
        break;
    case ftDate:
        if (isText)
            n = days(ParseDate(v.toString()));
        else if (t == QMetaType::QDate)
            n = days(v.toDate());
        else if (t == QMetaType::QDateTime)
            n = days(v.toDateTime().date());
        else
            n = daystamp::DaysOfKey(daystamp::KeyFromDouble(dayDouble(v.toDouble())));
        break;
    case ftTime:
        if (isText)
            n = ParseTime(v.toString()).msecsSinceStartOfDay();
        else if (t == QMetaType::QTime)
            n = v.toTime().msecsSinceStartOfDay();
        else if (t == QMetaType::QDateTime)
            n = v.toDateTime().time().msecsSinceStartOfDay();
        else
            n = daystamp::MsOfKey(daystamp::KeyFromDouble(dayDouble(v.toDouble())));
        break;
    case ftDateTime:
    case ftTimeStamp:
        if (isText) {
            const QDateTime value = ParseDateTime(v.toString());
            n = days(value.date()) * daystamp::kMsPerDay + value.time().msecsSinceStartOfDay();
        } else if (t == QMetaType::QDateTime) {
            const QDateTime value = v.toDateTime();
            n = days(value.date()) * daystamp::kMsPerDay + value.time().msecsSinceStartOfDay();
        } else if (t == QMetaType::QDate) {
            n = days(v.toDate()) * daystamp::kMsPerDay;
        } else if (t == QMetaType::QTime) {
            // A time alone lands on day zero, Epoch, at that time.
            n = v.toTime().msecsSinceStartOfDay();
        } else {
            n = daystamp::KeyFromDouble(dayDouble(v.toDouble()));
        }
        break;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        // The limit lies just under the largest qint64, so llround cannot overflow. A NaN fails
        // the test as well, because every comparison with it is false. 1.23456 scales to 12345.6
        // and is stored as 12346.
        const double scaled = (isText ? ParseFloat(v.toString()) : v.toDouble()) * 10000.0;
        if (!(std::fabs(scaled) < 9.2e18))
            ConversionError("'%1' is not a valid floating point value", FloatText(scaled / 10000.0));
        n = std::llround(scaled);
        break;
    }
    default:
        // Doubles are rounded to the nearest integer. For every type except Largeint only the low
        // 32 bits are kept, so 4294967297 becomes 1.
        if (isText)
            n = ParseInteger(v.toString());
        else if (t == QMetaType::Double || t == QMetaType::Float)
            n = std::llround(v.toDouble());
        else if (t == QMetaType::Bool)
            n = v.toBool() ? 1 : 0;
        else
            n = v.toLongLong();
        if (type != ftLargeint)
            n = qint32(n);
        break;
    }
    return QVariant(qlonglong(n));
}

QVariant FromStorage(TFieldType type, const QVariant& stored) {
    // Only the integer class differs between storage and canonical form; every other value is
    // returned as it is.
    if (!stored.isValid() || StorageClassOf(type) != TStorageClass::Int)
        return stored;
    return CanonicalFromInt(type, stored.toLongLong());
}

// The canonical form of any value for the field's type.
QVariant ConvertTo(TFieldType type, int size, const QString& fieldName, const QVariant& v) {
    // Passes a value through storage and back, with the same range checks and throws, to get the
    // canonical value for the type.
    return FromStorage(type, ToStorage(type, size, fieldName, v));
}

// Reads the QString or QByteArray inside the QVariant in place, so it must be given ToStorage's
// output for the same type and never the caller's raw value.
void EncodeStored(TFieldType type, TRecordBuilder& builder, int field, const QVariant& stored) {
    if (!stored.isValid()) {
        builder.SetNull(field);
        return;
    }
    switch (StorageClassOf(type)) {
    case TStorageClass::Int:
        builder.SetInt(field, stored.toLongLong());
        break;
    case TStorageClass::Float:
        builder.SetFloat(field, stored.toDouble());
        break;
    case TStorageClass::Text:
        builder.SetText(field, *static_cast<const QString*>(stored.constData()));
        break;
    case TStorageClass::Bytes: {
        const auto* bytes = static_cast<const QByteArray*>(stored.constData());
        builder.SetBytes(field, bytes->constData(), bytes->size());
        break;
    }
    }
}

// With display set, doubles use the locale's decimal sign and binary fields show "(BLOB)". Without
// it, text comes out in the forms the Parse functions read back. A date-time at midnight shows
// only its date.
QString TextOf(TFieldType type, const QVariant& v, bool display) {
    if (!v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        return display ? QLocale().toString(v.toDouble(), 'g', 15) : FloatText(v.toDouble());
    case QMetaType::QDate:
        return QLocale().toString(v.toDate(), QLocale::ShortFormat);
    case QMetaType::QTime:
        return QLocale().toString(v.toTime(), LongTimeFormat());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        QString text = QLocale().toString(dt.date(), QLocale::ShortFormat);
        if (dt.time() != QTime(0, 0))
            text += u' ' + QLocale().toString(dt.time(), LongTimeFormat());
        return text;
    }
    case QMetaType::QByteArray:
        return display && type != ftMemo && type != ftFmtMemo ? QStringLiteral("(BLOB)")
                                                              : ansi::ToUnicode(v.toByteArray());
    default:
        return v.toString();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------

QString FieldTypeName(TFieldType type) {
    // A type out of the table's range gets an empty name.
    return type >= 0 && type < kFieldTypeCount ? QString::fromLatin1(kTypeNames[type]) : QString();
}

// The match is exact and case-sensitive, and *type is left untouched when no name matches.
bool FieldTypeFromName(const QString& name, TFieldType* type) {
    for (int i = 0; i < kFieldTypeCount; ++i)
        if (name == QLatin1String(kTypeNames[i])) {
            *type = TFieldType(i);
            return true;
        }
    return false;
}

bool IsSupportedFieldType(TFieldType type) {
    // The range test depends on the enumeration's order from ftString to ftTypedBinary.
    return (type >= ftString && type <= ftTypedBinary) || type == ftFixedChar || type == ftLargeint || type == ftADT ||
           type == ftArray || type == ftTimeStamp || type == ftFMTBcd;
}

bool IsBlobFieldType(TFieldType type) {
    return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo || type == ftParadoxOle ||
           type == ftDBaseOle || type == ftTypedBinary;
}

TStorageClass StorageClassOf(TFieldType type) {
    // Booleans, dates, times and currency are all integers in storage. Every type not listed, the
    // memos included, is stored as text.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftBoolean:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return TStorageClass::Int;
    case ftFloat:
        return TStorageClass::Float;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
        return TStorageClass::Bytes;
    default:
        return TStorageClass::Text;
    }
}

QString FieldKindName(TFieldKind kind) {
    return kind >= fkData && kind <= fkAggregate ? QString::fromLatin1(kKindNames[kind]) : QString();
}

// An unknown name gives fkData instead of failing.
TFieldKind FieldKindFromName(const QString& name) {
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(kKindNames[i]))
            return TFieldKind(i);
    return fkData;
}

// ---------------------------------------------------------------------------------------------------
// TField

bool TField::IsNull() const {
    return !Value().isValid();
}

QVariant TField::Value() const {
    // A field detached by DestroyFields or RestoreSnapshot has index -1 and reads as null.
    return m_index >= 0 ? m_table->ActiveValue(m_index) : QVariant();
}

void TField::SetValue(const QVariant& value) {
    if (m_index < 0)
        return;
    // The value is converted before it reaches the edit buffer, so a conversion error throws and
    // changes nothing. Outside edit or insert mode EditBuffer throws.
    m_table->SetActiveValue(m_index, ToStorage(m_props.DataType, m_props.Size, m_props.Name, value));
}

void TField::Clear() {
    SetValue(QVariant());
}

QString TField::AsString() const {
    return TextOf(m_props.DataType, Value(), false);
}

void TField::SetAsString(const QString& text) {
    const TStorageClass storage = StorageClassOf(m_props.DataType);
    // An empty text clears a field of any other class, so "" on an integer field stores null
    // instead of failing to convert. Text and byte fields store an empty value.
    if (text.isEmpty() && storage != TStorageClass::Text && storage != TStorageClass::Bytes)
        Clear();
    else
        SetValue(text);
}

qint64 TField::AsLargeInt() const {
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        // Dates and times go through their day-based double and are then rounded, so 1900-01-01
        // gives 2 and noon on day 0 rounds to 1.
        return std::llround(AsFloat());
    default:
        return ConvertTo(ftLargeint, 0, m_props.Name, v).toLongLong();
    }
}

void TField::SetAsLargeInt(qint64 value) {
    SetValue(QVariant(qlonglong(value)));
}

double TField::AsFloat() const {
    const QVariant v = Value();
    if (!v.isValid())
        return 0.0;
    // Dates give whole days from Epoch and times give a fraction of a day, so 06:00 gives 0.25.
    // Text is parsed and may throw.
    switch (m_props.DataType) {
    case ftDate:
        return double(Epoch().daysTo(v.toDate()));
    case ftTime:
        return double(QTime(0, 0).msecsTo(v.toTime())) / double(daystamp::kMsPerDay);
    case ftDateTime:
    case ftTimeStamp:
        return daystamp::DoubleFromKey(KeyFromDateTime(v.toDateTime()));
    default:
        return v.typeId() == QMetaType::QString ? ParseFloat(v.toString()) : v.toDouble();
    }
}

void TField::SetAsFloat(double value) {
    SetValue(value);
}

bool TField::AsBoolean() const {
    const QVariant v = Value();
    if (!v.isValid())
        return false;
    // A text value must read True or False, or the conversion throws.
    return ConvertTo(ftBoolean, 0, m_props.Name, v).toBool();
}

void TField::SetAsBoolean(bool value) {
    SetValue(value);
}

QDateTime TField::AsDateTime() const {
    const QVariant v = Value();
    if (!v.isValid())
        return {};
    return ConvertTo(ftDateTime, 0, m_props.Name, v).toDateTime();
}

void TField::SetAsDateTime(const QDateTime& value) {
    // An invalid date-time clears the field.
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

QByteArray TField::AsBytes() const {
    const QVariant v = Value();
    // A text value comes back encoded as 1252.
    return v.typeId() == QMetaType::QString ? ansi::FromUnicode(v.toString()) : v.toByteArray();
}

void TField::SetAsBytes(const QByteArray& value) {
    SetValue(value);
}

void TField::SetAsAnsiString(const QByteArray& bytes) {
    if (m_index < 0)
        return;
    // Fields of other classes and bytes with any byte at or above 0x80 are decoded as 1252 and go
    // the usual way through SetAsString.
    if (StorageClassOf(m_props.DataType) != TStorageClass::Text || !ansi::IsAscii(bytes.constData(), bytes.size())) {
        SetAsString(ansi::ToUnicode(bytes));
        return;
    }
    // ASCII bytes go into the record as they are.
    const qsizetype size = IsStringWidthType(m_props.DataType) && m_props.Size > 0
                               ? std::min<qsizetype>(bytes.size(), m_props.Size)
                               : bytes.size();
    // ASCII text reads the same as Latin-1, so the bytes are written straight into the buffer, cut
    // to the field's size, without building a QString. EditBuffer throws outside edit or insert
    // mode.
    m_table->EditBuffer().SetLatin1(m_index, bytes.constData(), size);
}

QString TField::DisplayText() const {
    return TextOf(m_props.DataType, Value(), true);
}

// ---------------------------------------------------------------------------------------------------
// TkbmMemTable: definitions

TkbmMemTable::TkbmMemTable(const QString& name) : m_name(name) {}

TkbmMemTable::~TkbmMemTable() {
    // Iterates over a copy, so a link that takes itself out of m_links during the call does not
    // disturb the loop.
    const std::vector<TMemTableLink*> links = m_links;
    for (TMemTableLink* link : links)
        link->TableDestroyed();
}

TField* TkbmMemTable::AddField(const QString& name, TFieldType type, int size, bool required) {
    // The definition is kept before the field is made, and Open rebuilds fields from m_fieldDefs
    // when it finds none.
    if (Active())
        throw EMemTableError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fieldDefs.push_back({name, type, size, required});
    return CreateField(m_fieldDefs.back());
}

TField* TkbmMemTable::CreateField(const TFieldDef& def) {
    if (Active())
        throw EMemTableError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // The type, then the name, is checked before anything is created; both are refused with an
    // exception.
    if (!IsSupportedFieldType(def.DataType))
        throw EMemTableError(
            QStringLiteral("Field '%1' is of an unsupported type (%2)").arg(def.Name, FieldTypeName(def.DataType)));
    if (FindField(def.Name))
        throw EMemTableError(QStringLiteral("Duplicate field name '%1'").arg(def.Name));
    TField::Props props;
    props.Name = def.Name;
    props.DataType = def.DataType;
    props.Size = def.Size;
    props.Required = def.Required;
    props.DisplayWidth = DefaultDisplayWidth(def.DataType, def.Size);
    // A field object that a definition load removed comes back when the same field is defined again,
    // so code that kept the pointer still reaches it.
    TField* field = nullptr;
    for (auto& owned : m_ownedFields)
        if (owned->m_index < 0 && owned->m_props.DataType == def.DataType && owned->m_props.Size == def.Size &&
            owned->m_props.Name.compare(def.Name, Qt::CaseInsensitive) == 0) {
            field = owned.get();
            field->m_props = props;
            break;
        }
    if (!field) {
        m_ownedFields.push_back(std::unique_ptr<TField>(new TField(this, props)));
        field = m_ownedFields.back().get();
    }
    // The field's index is its position in m_fields. Each new field rebuilds the layout, which is
    // why fields cannot change while the table is open.
    field->m_index = int(m_fields.size());
    m_fields.push_back(field);
    RebuildLayout();
    return field;
}

void TkbmMemTable::DestroyFields() {
    if (Active())
        throw EMemTableError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // Detached fields keep their objects in m_ownedFields, so pointers held elsewhere stay valid
    // and read as null. The filter holds field indexes and is therefore dropped.
    for (TField* field : m_fields)
        field->m_index = -1;
    m_fields.clear();
    m_filterExpr.reset();
    RebuildLayout();
}

TField* TkbmMemTable::FindField(const QString& name) const {
    // A linear, case-insensitive search; the first field with a matching name wins.
    for (TField* field : m_fields)
        if (field->m_props.Name.compare(name, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

TField* TkbmMemTable::FieldByName(const QString& name) const {
    TField* field = FindField(name);
    if (!field)
        throw EMemTableError(QStringLiteral("Field '%1' not found").arg(name));
    return field;
}

void TkbmMemTable::RebuildLayout() {
    // The layout takes one storage class per field in index order, so stored records follow
    // m_fields' order.
    std::vector<TStorageClass> classes;
    classes.reserve(m_fields.size());
    for (TField* field : m_fields)
        classes.push_back(StorageClassOf(field->m_props.DataType));
    m_layout = TRecordLayout(std::move(classes));
}

void TkbmMemTable::Open() {
    if (Active())
        return;
    // Fields come from the definitions only when none exist, so fields added directly before
    // opening are kept.
    if (m_fields.empty())
        for (const TFieldDef& def : m_fieldDefs)
            CreateField(def);
    RebuildLayout();
    // The saved filter text is parsed again against the current fields. A text that no longer
    // parses is dropped without an error, and the table opens unfiltered by expression.
    if (!m_filterText.isEmpty()) {
        try {
            m_filterExpr = std::make_shared<TFilterExpression>(m_filterText, *this);
        } catch (const EMemTableError&) {
            m_filterExpr.reset();
        }
    }
    m_state = dsBrowse;
    InvalidateView();
    First();
    NotifyReset();
}

void TkbmMemTable::Close() {
    if (!Active())
        return;
    // Records go, but definitions and field objects stay, so Open can follow at once.
    m_records.clear();
    m_state = dsInactive;
    m_currentId = -1;
    m_currentRow = -1;
    m_eof = m_bof = true;
    InvalidateView();
    NotifyReset();
}

void TkbmMemTable::CheckActive() const {
    if (!Active())
        throw EMemTableError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TkbmMemTable::CheckHasFields() const {
    if (m_fields.empty())
        throw EMemTableError(QStringLiteral("Cannot perform this operation on a dataset without fields"));
}

void TkbmMemTable::CheckBrowse() {
    CheckActive();
    // Posts a pending edit first, so any move or search may throw what Post throws.
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

// ---------------------------------------------------------------------------------------------------
// Values

QVariant TkbmMemTable::DecodeValue(TFieldType type, const TRecordView& record, int field) {
    // Null is decided by the record, before the type is looked at.
    if (record.IsNull(field))
        return {};
    switch (StorageClassOf(type)) {
    case TStorageClass::Float:
        return record.Float(field);
    case TStorageClass::Text:
        return record.Text(field);
    case TStorageClass::Bytes:
        return record.Bytes(field);
    case TStorageClass::Int:
        break;
    }
    return CanonicalFromInt(type, record.Int(field));
}

void TkbmMemTable::EncodeValue(TFieldType type, TRecordBuilder& builder, int field, const QVariant& value) {
    // Size 0 means text is not cut, and the empty name shows in a boolean error message.
    EncodeStored(type, builder, field, ToStorage(type, 0, QString(), value));
}

QVariant TkbmMemTable::ActiveValue(int field) const {
    if (field < 0 || field >= FieldCount())
        return {};
    // Reads in a fixed order: a record set by RecordAccessScope during filtering comes first, then
    // the edit buffer while editing, and then the current stored record.
    NoteAccess(false);
    const TFieldType type = m_fields[size_t(field)]->m_props.DataType;
    if (m_access)
        return DecodeValue(type, *m_access, field);
    if (m_state == dsEdit || m_state == dsInsert)
        return DecodeValue(type, m_edit.View(), field);
    if (m_state == dsInactive || m_currentId < 0)
        return {};
    const int stored = StoredIndexOfId(m_currentId);
    return stored < 0 ? QVariant()
                      : DecodeValue(type, TRecordView::Of(m_layout, m_records[size_t(stored)].Data), field);
}

TRecordBuilder& TkbmMemTable::EditBuffer() {
    if (m_state != dsEdit && m_state != dsInsert)
        throw EMemTableError(QStringLiteral("Dataset not in edit or insert mode"));
    return m_edit;
}

void TkbmMemTable::SetActiveValue(int field, const QVariant& stored) {
    EncodeStored(m_fields[size_t(field)]->m_props.DataType, EditBuffer(), field, stored);
}

TkbmMemTable::RecordAccessScope::RecordAccessScope(const TkbmMemTable& table, const TRecordView& record)
    : m_table(table), m_view(record), m_previous(table.m_access) {
    table.m_access = &m_view;
}

TkbmMemTable::RecordAccessScope::~RecordAccessScope() {
    m_table.m_access = m_previous;
}

void TkbmMemTable::CheckLockedAccess(bool write) const {
    // Relaxed loads and stores only: the check must not order the two threads itself, or a sanitizer run with
    // the check on would no longer see a missing lock.
    const Qt::HANDLE self = QThread::currentThreadId();
    // Warns when another thread touches the table while the lock holder is also the last thread
    // recorded as writing it. The counter lets the warning appear only once per table, on the
    // first such access.
    const Qt::HANDLE holder = m_lock.OwnerHint();
    if (holder == self) {
        if (write)
            FLockedWriter.store(self, std::memory_order_relaxed);
        return;
    }
    if (holder == nullptr || holder != FLockedWriter.load(std::memory_order_relaxed))
        return;
    if (FAccessesOutsideLock.fetch_add(1, std::memory_order_relaxed) == 0)
        qWarning("Table %s %s by a thread that does not hold its lock while another thread writes it",
                 qPrintable(m_name), write ? "written" : "read");
}

// ---------------------------------------------------------------------------------------------------
// Visible rows and the cursor

bool TkbmMemTable::PassesFilter(const TStoredRecord& record) const {
    // A record must satisfy both the expression and OnFilterRecord when both are set. The scope
    // makes field values read this record rather than the cursor's.
    if (!m_filtered || (!m_filterExpr && !OnFilterRecord))
        return true;
    RecordAccessScope scope(*this, TRecordView::Of(m_layout, record.Data));
    if (m_filterExpr && !m_filterExpr->Matches(*this))
        return false;
    if (OnFilterRecord && !OnFilterRecord(const_cast<TkbmMemTable&>(*this)))
        return false;
    return true;
}

bool TkbmMemTable::IsStoredRecordVisible(int index) const {
    return PassesFilter(m_records[size_t(index)]);
}

void TkbmMemTable::InvalidateView() {
    m_visibleDirty = true;
}

void TkbmMemTable::EnsureVisible() const {
    // Rebuilt only after InvalidateView. m_visible holds stored indexes in ascending order, and it
    // stays empty when no filter applies, because row numbers then equal stored indexes.
    if (!m_visibleDirty)
        return;
    m_visible.clear();
    if (m_filtered && (m_filterExpr || OnFilterRecord))
        for (int i = 0; i < int(m_records.size()); ++i)
            if (PassesFilter(m_records[size_t(i)]))
                m_visible.push_back(i);
    m_visibleDirty = false;
}

int TkbmMemTable::RecordCount() const {
    if (!Active())
        return 0;
    NoteAccess(false);
    EnsureVisible();
    return m_filtered && (m_filterExpr || OnFilterRecord) ? int(m_visible.size()) : int(m_records.size());
}

int TkbmMemTable::VisibleToStored(int row) const {
    EnsureVisible();
    // Does no range check; callers check row against RecordCount first.
    return m_filtered && (m_filterExpr || OnFilterRecord) ? m_visible[size_t(row)] : row;
}

int TkbmMemTable::StoredIndexOfId(qint64 id) const {
    // Records are kept in the order they were added, and identifiers only grow.
    const auto it = std::lower_bound(m_records.begin(), m_records.end(), id,
                                     [](const TStoredRecord& r, qint64 value) { return r.Id < value; });
    return it != m_records.end() && it->Id == id ? int(it - m_records.begin()) : -1;
}

int TkbmMemTable::RowOfBookmark(TBookmark bookmark) const {
    if (!Active() || !bookmark.IsValid())
        return -1;
    NoteAccess(false);
    const int stored = StoredIndexOfId(bookmark.Id);
    if (stored < 0)
        return -1;
    EnsureVisible();
    if (!(m_filtered && (m_filterExpr || OnFilterRecord)))
        return stored;
    // m_visible is ascending, so a binary search finds the row. A record that exists but is
    // filtered out gives -1.
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), stored);
    return it != m_visible.end() && *it == stored ? int(it - m_visible.begin()) : -1;
}

TBookmark TkbmMemTable::RowBookmark(int row) const {
    if (row < 0 || row >= RecordCount())
        return {};
    return {m_records[size_t(VisibleToStored(row))].Id};
}

void TkbmMemTable::SyncCursor() {
    const int count = RecordCount();
    if (count == 0) {
        m_currentId = -1;
        m_currentRow = -1;
        return;
    }
    // The current record keeps the cursor while it is still visible. Otherwise the old row number
    // is clamped into range: deleting the last of five rows leaves the cursor on row 3, and
    // deleting row 2 leaves it on the record that moved up into row 2.
    const int row = RowOfBookmark({m_currentId});
    if (row >= 0) {
        m_currentRow = row;
        return;
    }
    m_currentRow = std::clamp(m_currentRow, 0, count - 1);
    m_currentId = m_records[size_t(VisibleToStored(m_currentRow))].Id;
}

int TkbmMemTable::CurrentRow() const {
    if (!Active() || m_currentId < 0)
        return -1;
    // -1 also when the current record is now filtered out.
    return RowOfBookmark({m_currentId});
}

bool TkbmMemTable::MoveToRow(int row) {
    // Posts a pending edit first, so moving the cursor saves the edit.
    CheckBrowse();
    if (row < 0 || row >= RecordCount())
        return false;
    m_currentRow = row;
    m_currentId = m_records[size_t(VisibleToStored(row))].Id;
    m_eof = m_bof = false;
    return true;
}

void TkbmMemTable::First() {
    CheckBrowse();
    const bool any = RecordCount() > 0;
    if (any)
        MoveToRow(0);
    else
        m_currentId = -1;
    // Bof is set even when rows exist, while Eof is set only for an empty table.
    m_bof = true;
    m_eof = !any;
}

void TkbmMemTable::Last() {
    CheckBrowse();
    const int count = RecordCount();
    if (count > 0)
        MoveToRow(count - 1);
    else
        m_currentId = -1;
    m_eof = true;
    m_bof = count == 0;
}

void TkbmMemTable::Next() {
    CheckBrowse();
    const int row = CurrentRow();
    // At the last row, or when the current record is not visible, Eof is set and the cursor stays
    // where it is.
    if (row >= 0 && row + 1 < RecordCount()) {
        MoveToRow(row + 1);
    } else {
        m_eof = true;
        m_bof = false;
    }
}

void TkbmMemTable::Prior() {
    CheckBrowse();
    const int row = CurrentRow();
    // At the first row Bof is set and the cursor stays.
    if (row > 0) {
        MoveToRow(row - 1);
    } else {
        m_bof = true;
        m_eof = false;
    }
}

bool TkbmMemTable::Eof() const {
    return m_eof || RecordCount() == 0;
}

bool TkbmMemTable::Bof() const {
    return m_bof || RecordCount() == 0;
}

QVariant TkbmMemTable::RowValue(int row, int field) const {
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount())
        return {};
    // Reads the stored record, so a row being edited shows its old values until Post.
    return DecodeValue(m_fields[size_t(field)]->m_props.DataType,
                       TRecordView::Of(m_layout, m_records[size_t(VisibleToStored(row))].Data), field);
}

QString TkbmMemTable::RowDisplayText(int row, int field) const {
    if (field < 0 || field >= FieldCount())
        return {};
    return TextOf(m_fields[size_t(field)]->m_props.DataType, RowValue(row, field), true);
}

// ---------------------------------------------------------------------------------------------------
// Editing

void TkbmMemTable::Append() {
    NoteAccess(true);
    // Posts any pending edit first. OnNewRecord runs after the buffer is reset and can fill in
    // default values.
    CheckBrowse();
    CheckHasFields();
    m_state = dsInsert;
    m_editId = -1;
    m_edit.Reset(&m_layout);
    if (OnNewRecord)
        OnNewRecord(*this);
}

void TkbmMemTable::Edit() {
    NoteAccess(true);
    CheckActive();
    CheckHasFields();
    // A second call while editing or inserting changes nothing.
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    // Editing an empty table, or one with no current record, starts an insert instead.
    if (RecordCount() == 0 || m_currentId < 0) {
        Append();
        return;
    }
    m_state = dsEdit;
    m_editId = m_currentId;
    // The buffer starts as a copy of the current record.
    m_edit.Assign(&m_layout, m_records[size_t(StoredIndexOfId(m_currentId))].Data);
}

void TkbmMemTable::Cancel() {
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Only the state changes; the buffer is replaced by the next Append or Edit.
    m_state = dsBrowse;
}

void TkbmMemTable::Post() {
    if (m_state != dsEdit && m_state != dsInsert)
        throw EMemTableError(QStringLiteral("Dataset not in edit or insert mode"));
    NoteAccess(true);
    // BeforePost may still change values or throw to stop the post; the checks below see its
    // changes.
    if (BeforePost)
        BeforePost(*this);
    const bool inserting = m_state == dsInsert;
    const int editStored = inserting ? -1 : StoredIndexOfId(m_editId);
    if (!inserting && editStored < 0) {
        // The record went away while it was edited (another path emptied the table).
        Cancel();
        return;
    }
    for (TField* field : m_fields)
        if (field->m_props.Required && field->m_props.Kind == fkData && field->m_props.DataType != ftAutoInc &&
            m_edit.View().IsNull(field->m_index))
            throw EMemTableError(QStringLiteral("Field '%1' must have a value").arg(field->DisplayLabel()));
    // An empty auto-increment field gets the next value, and a given value raises the maximum:
    // with the maximum at 7 an empty field gets 8, and a given 20 makes the next one 21.
    for (TField* field : m_fields) {
        if (field->m_props.DataType != ftAutoInc)
            continue;
        const int i = field->m_index;
        if (m_edit.View().IsNull(i))
            m_edit.SetInt(i, ++m_autoIncMax);
        else if (m_edit.View().Int(i) > m_autoIncMax)
            m_autoIncMax = m_edit.View().Int(i);
    }
    TStoredRecord record;
    record.Data = m_edit.Finish();
    const bool filterActive = m_filtered && (m_filterExpr || OnFilterRecord);
    // The filter is tested on the finished record, so a change can move a record into or out of
    // the view.
    const bool passes = PassesFilter(record);

    m_state = dsBrowse;
    if (inserting) {
        record.Id = m_nextRecordId++;
        // The new row is the visible count before the append, and the views hear of it before the
        // record exists. m_visible is extended by hand, so the view stays valid without being
        // rebuilt.
        const int row = RecordCount();
        if (passes)
            NotifyLinks([row](TMemTableLink* link) { link->RowsAboutToBeInserted(row, row); });
        m_records.push_back(std::move(record));
        if (filterActive && passes)
            m_visible.push_back(int(m_records.size()) - 1);
        if (passes)
            NotifyLinks([](TMemTableLink* link) { link->RowsInserted(); });
        m_currentId = m_records.back().Id;
        m_currentRow = row;
        // A new record that fails the filter is not visible, so the cursor moves to the nearest
        // visible row.
        if (!passes)
            SyncCursor();
    } else {
        const int row = RowOfBookmark({m_editId});
        TStoredRecord& target = m_records[size_t(editStored)];
        // Three cases follow. A record that leaves the view is announced as removed. One that
        // enters the view resets the views, since its row is not known in advance. One that stays
        // where it was is reported as changed.
        if (row >= 0 && !passes) {
            NotifyLinks([row](TMemTableLink* link) { link->RowsAboutToBeRemoved(row, row); });
            target.Data = std::move(record.Data);
            InvalidateView();
            NotifyLinks([](TMemTableLink* link) { link->RowsRemoved(); });
        } else if (row < 0 && passes) {
            target.Data = std::move(record.Data);
            InvalidateView();
            NotifyReset();
        } else {
            target.Data = std::move(record.Data);
            if (row >= 0)
                NotifyLinks([row](TMemTableLink* link) { link->RowChanged(row); });
        }
        SyncCursor();
    }
    m_eof = m_bof = false;
    if (AfterPost)
        AfterPost(*this);
}

void TkbmMemTable::Delete() {
    NoteAccess(true);
    CheckActive();
    if (m_state == dsInsert) {
        // In insert mode the unposted record is discarded and nothing is deleted.
        Cancel();
        return;
    }
    // A pending edit is discarded, not posted, before the record goes.
    Cancel();
    const int row = CurrentRow();
    if (row < 0)
        throw EMemTableError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // BeforeDelete may throw to keep the record.
    if (BeforeDelete)
        BeforeDelete(*this);
    const int stored = StoredIndexOfId(m_currentId);
    NotifyLinks([row](TMemTableLink* link) { link->RowsAboutToBeRemoved(row, row); });
    m_records.erase(m_records.begin() + stored);
    InvalidateView();
    NotifyLinks([](TMemTableLink* link) { link->RowsRemoved(); });
    // SyncCursor then clamps this row, so the cursor lands on the record that followed, or on the
    // new last row.
    m_currentRow = row;
    SyncCursor();
    m_eof = m_bof = false;
    if (AfterDelete)
        AfterDelete(*this);
}

void TkbmMemTable::EmptyTable() {
    NoteAccess(true);
    CheckActive();
    Progress(0, mtpcEmpty);
    Cancel();
    m_records.clear();
    // Also releases the record vector's memory, not just its contents.
    m_records.shrink_to_fit();
    InvalidateView();
    m_currentId = -1;
    m_currentRow = -1;
    m_eof = m_bof = true;
    NotifyReset();
    Progress(100, mtpcEmpty);
}

void TkbmMemTable::Refresh() {
    NoteAccess(true);
    CheckActive();
    // Runs the filter again over every record, which is needed when OnFilterRecord depends on
    // state outside the table.
    InvalidateView();
    SyncCursor();
    NotifyReset();
    if (AfterRefresh)
        AfterRefresh(*this);
}

void TkbmMemTable::AppendStoredRecord(QByteArray data, int status,
                                      std::shared_ptr<const std::vector<TStoredRecord::Version>> older) {
    // Meant for loading: no link is notified and the cursor stays where it is. Callers reset the
    // views afterwards, or EnableControls does it for them.
    NoteAccess(true);
    TStoredRecord record;
    record.Id = m_nextRecordId++;
    record.Status = status;
    record.Data = std::move(data);
    record.Older = std::move(older);
    m_records.push_back(std::move(record));
    m_visibleDirty = true;
    if (m_disableCount > 0)
        m_changedWhileDisabled = true;
}

// ---------------------------------------------------------------------------------------------------
// Locate and bookmarks

std::vector<int> TkbmMemTable::ParseFieldList(const QString& fields) const {
    std::vector<int> result;
    // Names are separated by ';', empty parts are skipped and spaces trimmed, so "Name; City"
    // gives two indexes. An unknown name throws.
    for (const QString& name : fields.split(u';', Qt::SkipEmptyParts))
        result.push_back(FieldByName(name.trimmed())->m_index);
    return result;
}

bool TkbmMemTable::RowMatches(int storedIndex, const std::vector<int>& fields, const QVariantList& values,
                              TLocateOptions options) const {
    const TRecordView record = TRecordView::Of(m_layout, m_records[size_t(storedIndex)].Data);
    for (size_t k = 0; k < fields.size(); ++k) {
        const TField* field = m_fields[size_t(fields[k])];
        const QVariant key = values[qsizetype(k)];
        const QVariant value = DecodeValue(field->m_props.DataType, record, fields[k]);
        // A null key matches only a null value.
        if (!key.isValid() || !value.isValid()) {
            if (key.isValid() != value.isValid())
                return false;
            continue;
        }
        // Text fields compare as text with the options: loPartialKey turns equality into a prefix
        // test, and loCaseInsensitive ignores case.
        if (StorageClassOf(field->m_props.DataType) == TStorageClass::Text) {
            const QString s = value.toString();
            const QString wanted = key.toString();
            const Qt::CaseSensitivity cs =
                options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (options.testFlag(loPartialKey) ? !s.startsWith(wanted, cs) : s.compare(wanted, cs) != 0)
                return false;
            continue;
        }
        // Other keys are converted to the field's type first, so "12" finds the integer 12. A key
        // that does not convert matches nothing instead of throwing.
        QVariant converted;
        try {
            converted = ConvertTo(field->m_props.DataType, field->m_props.Size, field->m_props.Name, key);
        } catch (const EMemTableError&) {
            return false;
        }
        if (converted != value)
            return false;
    }
    return true;
}

int TkbmMemTable::FindRow(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) const {
    if (!Active())
        return -1;
    const std::vector<int> fields = ParseFieldList(keyFields);
    QVariantList values;
    // A single field may take a bare value; several fields need a list with one value each.
    if (fields.size() == 1 && keyValues.typeId() != QMetaType::QVariantList)
        values.append(keyValues);
    else
        values = keyValues.toList();
    if (fields.empty() || size_t(values.size()) != fields.size())
        throw EMemTableError(QStringLiteral("Locate needs one value for each of the fields %1").arg(keyFields));
    const int count = RecordCount();
    // A linear scan over the visible rows, in order; the first match wins.
    for (int row = 0; row < count; ++row)
        if (RowMatches(VisibleToStored(row), fields, values, options))
            return row;
    return -1;
}

bool TkbmMemTable::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
    CheckBrowse();
    const int row = FindRow(keyFields, keyValues, options);
    return row >= 0 && MoveToRow(row);
}

QVariant TkbmMemTable::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) const {
    // Does not move the cursor. One result field gives a bare value, and several give a list in
    // the order they were named.
    const int row = FindRow(keyFields, keyValues);
    if (row < 0)
        return {};
    const std::vector<int> result = ParseFieldList(resultFields);
    if (result.size() == 1)
        return RowValue(row, result.front());
    QVariantList values;
    for (int field : result)
        values.append(RowValue(row, field));
    return values;
}

TBookmark TkbmMemTable::GetBookmark() const {
    return CurrentRow() >= 0 ? TBookmark{m_currentId} : TBookmark{};
}

bool TkbmMemTable::BookmarkValid(TBookmark bookmark) const {
    // A bookmark stays valid while its record exists, even when the filter hides it; GotoBookmark
    // then fails.
    return Active() && bookmark.IsValid() && StoredIndexOfId(bookmark.Id) >= 0;
}

bool TkbmMemTable::GotoBookmark(TBookmark bookmark) {
    CheckBrowse();
    const int row = RowOfBookmark(bookmark);
    return row >= 0 && MoveToRow(row);
}

// ---------------------------------------------------------------------------------------------------
// Filter

void TkbmMemTable::SetFilter(const QString& expression) {
    NoteAccess(true);
    // The expression is parsed before anything changes, so a bad text throws and leaves the old
    // filter in place. Text that is empty or only spaces clears the filter.
    std::shared_ptr<TFilterExpression> parsed;
    if (!expression.trimmed().isEmpty())
        parsed = std::make_shared<TFilterExpression>(expression, *this);
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
    m_filterText = expression;
    m_filterExpr = std::move(parsed);
    // While filtering is off the new text is only stored.
    if (m_filtered) {
        InvalidateView();
        SyncCursor();
        NotifyReset();
    }
}

void TkbmMemTable::SetFiltered(bool filtered) {
    NoteAccess(true);
    if (filtered == m_filtered)
        return;
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
    m_filtered = filtered;
    InvalidateView();
    if (Active()) {
        SyncCursor();
        NotifyReset();
    }
}

void TkbmMemTable::SetFilterOptions(TFilterOptions options) {
    m_filterOptions = options;
    if (m_filtered) {
        InvalidateView();
        if (Active()) {
            SyncCursor();
            NotifyReset();
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Bound views

template <typename F> void TkbmMemTable::NotifyLinks(F f) {
    // While controls are disabled, changes are only noted; EnableControls sends one reset for all
    // of them.
    if (m_disableCount > 0) {
        m_changedWhileDisabled = true;
        return;
    }
    // Iterates over a copy, so a link that adds or removes links while being notified does not
    // disturb the loop.
    const std::vector<TMemTableLink*> links = m_links;
    for (TMemTableLink* link : links)
        f(link);
}

void TkbmMemTable::NotifyReset() {
    NotifyLinks([](TMemTableLink* link) { link->TableReset(); });
}

void TkbmMemTable::DisableControls() {
    NoteAccess(true);
    // Calls nest; each DisableControls needs its own EnableControls.
    ++m_disableCount;
}

void TkbmMemTable::EnableControls() {
    NoteAccess(true);
    if (m_disableCount == 0)
        return;
    // The last EnableControls resets the views once, and only if something changed in the
    // meantime; extra calls are ignored.
    if (--m_disableCount == 0 && m_changedWhileDisabled) {
        m_changedWhileDisabled = false;
        NotifyReset();
    }
}

void TkbmMemTable::AddLink(TMemTableLink* link) {
    // Adding a link twice still notifies it only once.
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TkbmMemTable::RemoveLink(TMemTableLink* link) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

// ---------------------------------------------------------------------------------------------------
// Auto-increment, progress

void TkbmMemTable::SetAutoIncMinValue(qint64 value) {
    // When no value has been handed out yet (the maximum is below the old minimum), the next value
    // becomes the new minimum. A higher maximum is kept: setting 100 with the maximum at 40 gives
    // 100 next, while with the maximum at 150 it gives 151.
    const bool untouched = m_autoIncMax < m_autoIncMin;
    m_autoIncMin = value;
    if (untouched || m_autoIncMax < value - 1)
        m_autoIncMax = value - 1;
}

qint64 TkbmMemTable::HighestStoredAutoInc() const {
    // Scans every stored record, filtered out or not, and never returns less than the minimum
    // minus one.
    qint64 highest = m_autoIncMin - 1;
    for (TField* field : m_fields) {
        if (field->m_props.DataType != ftAutoInc)
            continue;
        for (const TStoredRecord& record : m_records) {
            const TRecordView view = TRecordView::Of(m_layout, record.Data);
            if (!view.IsNull(field->m_index))
                highest = std::max(highest, view.Int(field->m_index));
        }
    }
    return highest;
}

void TkbmMemTable::Progress(int percent, TkbmProgressCode code) {
    // Reports only the codes set in ProgressFlags.
    if (ProgressFlags.testFlag(code) && OnProgress)
        OnProgress(*this, percent, code);
}

// ---------------------------------------------------------------------------------------------------
// Snapshots

TkbmMemTable::Snapshot TkbmMemTable::TakeSnapshot() const {
    // Copies the records and the field objects with their properties. A pending edit is not part
    // of it, and the state is saved as browse.
    Snapshot snapshot;
    snapshot.FieldDefs = m_fieldDefs;
    snapshot.IndexDefs = m_indexDefs;
    for (TField* field : m_fields)
        snapshot.Fields.emplace_back(field, field->m_props);
    snapshot.Records = m_records;
    snapshot.AutoIncMax = m_autoIncMax;
    snapshot.NextRecordId = m_nextRecordId;
    snapshot.State = m_state == dsInactive ? dsInactive : dsBrowse;
    snapshot.Current = TBookmark{m_currentId};
    return snapshot;
}

void TkbmMemTable::RestoreSnapshot(const Snapshot& snapshot) {
    m_fieldDefs = snapshot.FieldDefs;
    m_indexDefs = snapshot.IndexDefs;
    // Current fields are detached first. The saved field objects are then attached again by
    // pointer, so pointers held elsewhere follow the restored layout.
    for (TField* field : m_fields)
        field->m_index = -1;
    m_fields.clear();
    for (const auto& [field, props] : snapshot.Fields) {
        field->m_props = props;
        field->m_index = int(m_fields.size());
        m_fields.push_back(field);
    }
    RebuildLayout();
    m_records = snapshot.Records;
    m_autoIncMax = snapshot.AutoIncMax;
    m_nextRecordId = snapshot.NextRecordId;
    m_state = snapshot.State;
    m_filterExpr.reset();
    // The filter is parsed again against the restored fields; a text that no longer parses leaves
    // no filter.
    if (!m_filterText.isEmpty()) {
        try {
            m_filterExpr = std::make_shared<TFilterExpression>(m_filterText, *this);
        } catch (const EMemTableError&) {
        }
    }
    InvalidateView();
    m_currentId = snapshot.Current.Id;
    // The cursor goes back to the saved record by its identifier, or to the nearest visible row
    // when that record is not visible.
    SyncCursor();
    NotifyReset();
}

// ---------------------------------------------------------------------------------------------------
// Files

void TkbmMemTable::SaveToStreamViaFormat(QIODevice& stream, TMemTableFormat* format) {
    // A missing format is refused before the stream is touched.
    if (!format)
        throw EMemTableError(QStringLiteral("No format specified."));
    format->SaveTableToStream(*this, stream);
}

void TkbmMemTable::LoadFromStreamViaFormat(QIODevice& stream, TMemTableFormat* format) {
    if (!format)
        throw EMemTableError(QStringLiteral("No format specified."));
    format->LoadTableFromStream(*this, stream);
}

namespace {
/// The save's way to its passing file: every few megabytes the bytes written so far are handed to
/// the disk, so that the disk writes while the format still works and the closing sync has little
/// left to wait for. The first failed write stays.
class TWriteBehind : public QIODevice {
public:
    // Opened unbuffered, so every write the format makes reaches writeData at once.
    explicit TWriteBehind(TReplacingFile& file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    bool Good() const { return m_good; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // After the first failure every later write fails as well and keeps that first reason.
        if (!m_good || !m_file.Write(data, size)) {
            m_good = false;
            setErrorString(m_file.ErrorString());
            return -1;
        }
        m_written += size;
        // Hands over data in steps of at least kChunk, which is 4 MiB (4194304 bytes).
        if (m_written - m_handedOver >= kChunk) {
#if defined(Q_OS_LINUX)
            // Only a start of the writing: its failures show in the closing sync and commit.
            ::sync_file_range(m_file.Handle(), m_handedOver, m_written - m_handedOver, SYNC_FILE_RANGE_WRITE);
#endif
            m_handedOver = m_written;
        }
        return size;
    }

private:
    static constexpr qint64 kChunk = qint64(4) << 20;
    TReplacingFile& m_file;
    qint64 m_written = 0;
    qint64 m_handedOver = 0;
    bool m_good = true;
};
} // namespace

void TkbmMemTable::SaveToFileViaFormat(const QString& fileName, TMemTableFormat* format, bool ownerOnly) {
    if (!format)
        throw EMemTableError(QStringLiteral("No format specified."));
    const QString shown = QDir::toNativeSeparators(fileName);
    // A failed open throws before the format runs, so nothing has been written.
    TReplacingFile file(fileName, TReplacingFile::ForcedWrite | (ownerOnly ? TReplacingFile::OwnerOnly : 0));
    if (!file.Open())
        throw EMemTableError(QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.ErrorString()));
    // Every byte must have reached the file before it replaces the previous one: a write that failed
    // (a full disk) gives up the passing file and leaves the previous file as it was.
    const auto writeError = [&] {
        const QString reason = file.ErrorString();
        file.Cancel();
        return EMemTableError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, reason));
    };
    // For formats that add to the end of a file, the existing bytes are copied across first in 64
    // KiB reads. An empty read before the end counts as a read error.
    if (format->SavesAtEndOfFile() && QFile::exists(fileName)) {
        // The new bytes follow the file's contents; they are copied so that the file is still replaced
        // as a whole, and stays as it was when the save fails.
        QFile existing;
        QString reason;
        if (!OpenForReading(existing, fileName, &reason))
            throw EMemTableError(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, reason));
        while (!existing.atEnd()) {
            const QByteArray chunk = existing.read(1 << 16);
            if (chunk.isEmpty())
                throw EMemTableError(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, existing.errorString()));
            if (!file.Write(chunk))
                throw writeError();
        }
    }
    TWriteBehind target(file);
    try {
        format->SaveTableToStream(*this, target);
    } catch (const EMemTableError&) {
        // When the format throws because a write failed, the file's reason is reported instead of
        // the format's message.
        if (!target.Good())
            throw writeError();
        throw;
    }
    if (!target.Good())
        throw writeError();
    // Only a successful Commit lets the new file replace the old one.
    if (!file.Commit())
        throw EMemTableError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.ErrorString()));
}

void TkbmMemTable::LoadFromFileViaFormat(const QString& fileName, TMemTableFormat* format) {
    if (!format)
        throw EMemTableError(QStringLiteral("No format specified."));
    const QString shown = QDir::toNativeSeparators(fileName);
    QFile file;
    QString reason;
    if (!OpenForReading(file, fileName, &reason))
        throw EMemTableError(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, reason));
    // A file larger than any of its format can be is refused, also one that grows past that while it is read.
    TLimitedReading limited(file, format->FileLimit());
    try {
        format->LoadTableFromStream(*this, limited);
    } catch (const EMemTableError&) {
        // The formats know only a stream: a read that failed gets the file and the system's reason.
        if (file.error() == QFileDevice::NoError && limited.Refusal().isEmpty())
            throw;
        throw EMemTableError(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, limited.errorString()));
    } catch (const std::bad_alloc&) {
        throw EMemTableError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(shown, SystemReason(ENOMEM)));
    }
}
