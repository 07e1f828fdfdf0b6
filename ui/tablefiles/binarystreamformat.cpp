/*
 * Saves and loads a memory table as a tagged binary stream: a "TPF0" signature, a version integer,
 * a list of field definitions, a list of index definitions, then a list of records. From version
 * 230 each record is itself a list holding its status, its field values and any older versions.
 * TBinaryTableWriter buffers output and picks the shortest tag for each integer and string;
 * TBinaryTableReader buffers input and decodes the same tags. A save runs BeginSave,
 * WriteDefinitions, WriteRecords and EndSave through one writer, and a load runs BeginLoad,
 * ReadDefinitions, ReadRecords and EndLoad through one reader. The file's version decides which
 * parts a load expects, and m_plan fixes once per pass how each field's value is coded.
 */
#include "ui/tablefiles/binarystreamformat.h"

#include "platform/codepage/ansicodepage.h"
#include "ui/tablefiles/extendedfloat.h"
#include "ui/tablefiles/neutraltext.h"

#include <cmath>
#include <cstring>

namespace {
// Tag bytes that lead each value in the stream; where a value of one kind is expected, the reader
// refuses tags of other kinds with InvalidValue.
enum : quint8 {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaExtended = 0x05,
    vaString = 0x06,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaLString = 0x0C,
    vaWString = 0x12,
    vaUTF8String = 0x14,
};

// Raised when the stream ends early or the device read fails.
[[noreturn]] void ReadError() {
    throw EMemTableError(QStringLiteral("Stream read error"));
}

[[noreturn]] void InvalidValue() {
    throw EMemTableError(QStringLiteral("Invalid property value"));
}

// The kind of value every field type is written as; a file's field can feed a table field only when
// the table reads what the file wrote.
enum class ValueClass { Integer, Boolean, Float, String };

// Date and time types count as Float because the writer stores them as extended floats.
// ftTimeStamp, ftFMTBcd and any other unlisted type fall to String because they are written as
// text.
ValueClass ValueClassOf(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return ValueClass::Integer;
    case ftBoolean:
        return ValueClass::Boolean;
    case ftFloat:
    case ftLargeint:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return ValueClass::Float;
    default:
        return ValueClass::String;
    }
}

// Only these types have their text cut to the field size on load, through TBinaryFieldPlan's
// width.
bool IsWidthLimited(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftWideString;
}

// One field definition as the file holds it, read in full before deciding whether to rebuild the
// table or to check it against the table's fields.
struct FileFieldDef {
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;
    QString label;
    QString mask;
    int width = 0;
    bool required = false;
    bool readOnly = false;
    TFieldKind kind = fkData;
    QString defaultExpression;
};

/// The writer moves at least this much per call of the stream: a large table is written in a few
/// hundred calls, not thousands.
constexpr int kWorkingBufferSize = 1 << 18;

/// Copies a short value (most are a few dozen bytes) in blocks of 16, 8 or 4 bytes; the last block
/// overlaps the one before instead of copying byte by byte.
inline void CopyShort(char* out, const char* in, size_t n) {
    if (n >= 16) {
        size_t i = 0;
        // The loop stops before the last block, which is copied at n - 16; e.g. n = 20 copies
        // bytes 0-15, then bytes 4-19.
        for (; i + 16 < n; i += 16)
            std::memcpy(out + i, in + i, 16);
        std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else {
        // Below 4 bytes, including n = 0, the copy goes byte by byte.
        for (size_t i = 0; i < n; ++i)
            out[i] = in[i];
    }
}

/// How one field's value is written or read, decided once per save or load instead of per value.
enum class ValueOp : quint8 {
    Integer,
    AutoInc,
    Boolean,
    Float,
    LargeInt,
    Currency,
    Date,
    Time,
    DateTime,
    TimeStamp,
    FmtBcd,
    Text,
    Bytes,
};

ValueOp ValueOpOf(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return ValueOp::Integer;
    case ftAutoInc:
        return ValueOp::AutoInc;
    case ftBoolean:
        return ValueOp::Boolean;
    case ftFloat:
        return ValueOp::Float;
    case ftLargeint:
        return ValueOp::LargeInt;
    case ftCurrency:
    // Both types are kept as integers in ten-thousandths and share one path.
    case ftBCD:
        return ValueOp::Currency;
    case ftDate:
        return ValueOp::Date;
    case ftTime:
        return ValueOp::Time;
    case ftDateTime:
        return ValueOp::DateTime;
    case ftTimeStamp:
        return ValueOp::TimeStamp;
    case ftFMTBcd:
        return ValueOp::FmtBcd;
    default:
        // Unlisted types go by storage class: fields stored as bytes are written as blobs, the
        // rest as text.
        return StorageClassOf(type) == TStorageClass::Bytes ? ValueOp::Bytes : ValueOp::Text;
    }
}

} // namespace

// One entry per field in a pass: the field's index in the table, how its value is coded, and its
// type.
struct TBinaryFieldPlan {
    int index;
    ValueOp op;
    TFieldType type;
    /// The most characters a value keeps (0: no limit).
    int width;
};

// ---------------------------------------------------------------------------------------------------

class TBinaryTableWriter {
public:
    // The buffer is allocated once at bufferSize bytes; BeginSave never passes less than
    // kWorkingBufferSize.
    TBinaryTableWriter(QIODevice& device, int bufferSize)
        : m_device(device), m_buffer(new char[size_t(bufferSize)]), m_capacity(size_t(bufferSize)) {}

    void Flush() {
        if (m_length) {
            WriteThrough(m_buffer.get(), m_length);
            m_length = 0;
        }
    }
    void Discard() { m_length = 0; }

    /// Room for n more bytes in the buffer (n at most its size); Advance(n) keeps them.
    char* Room(size_t n) {
        // Flushing empties the buffer so all of it is free again, which is why n must not exceed
        // the buffer size.
        if (m_capacity - m_length < n)
            Flush();
        return m_buffer.get() + m_length;
    }
    void Advance(size_t n) { m_length += n; }

    void Byte(quint8 value) {
        *Room(1) = char(value);
        Advance(1);
    }
    void Bytes(const char* data, size_t size) {
        // A block larger than the whole buffer goes straight to the device after the buffered
        // bytes are flushed, which keeps the byte order.
        if (m_length + size > m_capacity) {
            Flush();
            if (size > m_capacity) {
                WriteThrough(data, size);
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_length, data, size);
        m_length += size;
    }
    void Raw32(quint32 value) {
        // Little-endian, low byte first; e.g. 0x01020304 is written as 04 03 02 01.
        const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        Bytes(bytes, 4);
    }

    void Integer(qint32 value) {
        // Room for the longest form (a tag plus 4 bytes) is reserved first, so one check covers
        // every branch. The shortest tag that holds the value is used: e.g. 100 takes two bytes,
        // 1000 takes three (tag, E8, 03) and 100000 takes five.
        char* p = Room(5);
        if (value >= -128 && value <= 127) {
            p[0] = char(vaInt8);
            p[1] = char(value);
            Advance(2);
        } else if (value >= -32768 && value <= 32767) {
            p[0] = char(vaInt16);
            p[1] = char(value);
            p[2] = char(quint16(value) >> 8);
            Advance(3);
        } else {
            p[0] = char(vaInt32);
            const quint32 v = quint32(value);
            p[1] = char(v);
            p[2] = char(v >> 8);
            p[3] = char(v >> 16);
            p[4] = char(v >> 24);
            Advance(5);
        }
    }
    void Boolean(bool value) { Byte(value ? vaTrue : vaFalse); }
    void Float(const TExtended& value) {
        // The tag plus the 10 bytes of the extended value, in one reservation.
        char* p = Room(11);
        p[0] = char(vaExtended);
        std::memcpy(p + 1, value.data(), 10);
        Advance(11);
    }
    void ListBegin() { Byte(vaList); }
    void ListEnd() { Byte(vaNull); }

    /// ASCII bytes as they are, anything else as UTF-8.
    void Latin1String(const char* data, qsizetype size) {
        // Non-ASCII bytes are read as Latin-1, not as the ANSI code page, before the UTF-8
        // encoding; e.g. byte 0xE9 becomes the UTF-8 bytes C3 A9.
        if (ansi::IsAscii(data, size))
            PlainString(data, size);
        else
            Utf8String(QString::fromLatin1(data, size).toUtf8());
    }
    void String(QStringView text) {
        // One character at 0x80 or above sends the whole text as UTF-8. Otherwise every character
        // fits one Latin-1 byte, so text.size() is also the byte count.
        for (QChar ch : text)
            if (ch.unicode() >= 0x80) {
                Utf8String(text.toUtf8());
                return;
            }
        PlainString(text.toLatin1().constData(), text.size());
    }
    /// Bytes of a blob: kept as they are when ASCII, else as the UTF-8 of their 1252 reading, which
    /// reads back to the same bytes.
    void ByteString(const char* data, qsizetype size) {
        if (ansi::IsAscii(data, size))
            PlainString(data, size);
        else
            Utf8String(ansi::ToUnicode(data, size).toUtf8());
    }

private:
    void WriteThrough(const char* data, size_t size) {
        // A short write counts as a failure and throws; nothing is retried.
        if (m_device.write(data, qint64(size)) != qint64(size))
            throw EMemTableError(QStringLiteral("Stream write error"));
    }
    void PlainString(const char* data, qsizetype size) {
        // Up to 255 bytes fit the one-byte length of the short form, so tag, length and bytes
        // share one reservation. Longer text gets the long tag and a 4-byte length, and its bytes
        // go through Bytes, which may write them straight through.
        if (size <= 255) {
            char* p = Room(size_t(size) + 2);
            p[0] = char(vaString);
            p[1] = char(quint8(size));
            CopyShort(p + 2, data, size_t(size));
            Advance(size_t(size) + 2);
            return;
        } else {
            Byte(vaLString);
            Raw32(quint32(size));
        }
        Bytes(data, size_t(size));
    }
    void Utf8String(const QByteArray& utf8) {
        // Always the 4-byte length form, even for short text.
        Byte(vaUTF8String);
        Raw32(quint32(utf8.size()));
        Bytes(utf8.constData(), size_t(utf8.size()));
    }

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
};

class TBinaryTableReader {
public:
    enum class TextKind { Ansi, Utf16, Utf8 };

    // A sequential device has no position or size, so the base starts at 0 and m_end is -1, which
    // turns off the length check in StringData.
    TBinaryTableReader(QIODevice& device, int bufferSize)
        : m_device(device), m_buffer(new char[size_t(bufferSize)]), m_capacity(qsizetype(bufferSize)),
          m_base(device.isSequential() ? 0 : device.pos()), m_end(device.isSequential() ? -1 : device.size()) {}

    // m_base is the stream offset of buffer byte 0, so the sum is the offset of the next unread
    // byte.
    qint64 Position() const { return m_base + m_pos; }

    quint8 Byte() {
        if (m_pos == m_length && !Fill(1))
            ReadError();
        return quint8(m_buffer[m_pos++]);
    }
    quint8 Peek() {
        if (m_pos == m_length && !Fill(1))
            ReadError();
        return quint8(m_buffer[m_pos]);
    }
    /// n contiguous bytes (n at most the buffer size), valid until the next read.
    const char* Take(qsizetype n) {
        // Fill keeps the unread bytes and reads until n are present. The pointer is into the
        // buffer, so the next Fill may move or overwrite what it points to.
        if (m_length - m_pos < n && !Fill(n))
            ReadError();
        const char* data = m_buffer.get() + m_pos;
        m_pos += n;
        return data;
    }

    qint32 IntegerOfTag(quint8 tag) {
        // Accepts the three integer tags that the writer's Integer produces and sign-extends each;
        // e.g. the int8 byte FF reads as -1, and the int16 bytes 18 FC read as -1000.
        switch (tag) {
        case vaInt8:
            return qint8(Byte());
        case vaInt16: {
            const auto* p = reinterpret_cast<const quint8*>(Take(2));
            return qint16(quint16(p[0] | (p[1] << 8)));
        }
        case vaInt32:
            return qint32(Raw32());
        default:
            InvalidValue();
        }
    }
    qint32 Integer() { return IntegerOfTag(Byte()); }
    // An integer tag is also accepted here, so an integer written to the file can be read into a
    // float field, as ReadDefinitions allows.
    double Float() {
        const quint8 tag = Byte();
        if (tag == vaExtended)
            return DoubleFromExtended(reinterpret_cast<const quint8*>(Take(10)));
        return IntegerOfTag(tag);
    }
    /// One tag byte: 0x09 is true, any other byte false.
    bool Boolean() { return Byte() == vaTrue; }
    void ListBegin() {
        if (Byte() != vaList)
            InvalidValue();
    }
    void ListEnd() {
        if (Byte() != vaNull)
            InvalidValue();
    }
    // Looks at the next tag without taking it, so the end marker is still there for ListEnd.
    bool EndOfList() { return Peek() == vaNull; }
    /// True when nothing follows what has been read. A read that fails is an error, never the end.
    bool AtEnd() {
        // Unread bytes left in the buffer mean more data follows.
        if (m_pos < m_length)
            return false;
        // With the buffer empty, the offset moves into m_base and one more read decides; any bytes
        // it returns stay buffered.
        m_base += m_pos;
        m_pos = 0;
        m_length = 0;
        const qint64 got = m_device.read(m_buffer.get(), m_capacity);
        if (got < 0)
            ReadError();
        m_length = qsizetype(got);
        return got == 0;
    }

    /// The bytes of a string value; short values point into the buffer, long ones into scratch.
    TextKind StringData(const char** data, qsizetype* size, QByteArray& scratch) {
        TextKind kind = TextKind::Ansi;
        qint64 bytes = 0;
        // The tag picks the length form and the encoding. Short ANSI has a one-byte length, long
        // ANSI and UTF-8 a 4-byte byte count, and UTF-16 a 4-byte character count that is doubled
        // to bytes.
        switch (Byte()) {
        case vaString:
            bytes = Byte();
            break;
        case vaLString:
            bytes = Raw32();
            break;
        case vaWString:
            kind = TextKind::Utf16;
            bytes = qint64(Raw32()) * 2;
            break;
        case vaUTF8String:
            kind = TextKind::Utf8;
            bytes = Raw32();
            break;
        default:
            InvalidValue();
        }
        // A damaged length must not make us allocate what the file cannot hold.
        if (m_end >= 0 && bytes > m_end - Position())
            ReadError();
        *size = qsizetype(bytes);
        // A value that fits the buffer is taken in place. A longer one is copied into scratch,
        // since Take cannot return more than the buffer holds.
        if (bytes <= m_capacity) {
            *data = Take(qsizetype(bytes));
        } else {
            scratch.resize(qsizetype(bytes));
            TakeInto(scratch.data(), qsizetype(bytes));
            *data = scratch.constData();
        }
        return kind;
    }

    QString String() {
        const char* data;
        qsizetype size;
        // ANSI text goes through the ANSI code page, UTF-16 bytes are copied as raw 16-bit units,
        // and UTF-8 is decoded.
        switch (StringData(&data, &size, m_scratch)) {
        case TextKind::Ansi:
            return ansi::ToUnicode(data, size);
        case TextKind::Utf16: {
            QString text(size / 2, Qt::Uninitialized);
            std::memcpy(text.data(), data, size_t(size));
            return text;
        }
        case TextKind::Utf8:
            return QString::fromUtf8(data, size);
        }
        return {};
    }

private:
    quint32 Raw32() {
        const auto* p = reinterpret_cast<const quint8*>(Take(4));
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }

    bool Fill(qsizetype need) {
        const qsizetype left = m_length - m_pos;
        // Unread bytes move to the front of the buffer, so a value split across two reads ends up
        // contiguous.
        if (left)
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos, size_t(left));
        m_base += m_pos;
        m_pos = 0;
        m_length = left;
        // Reads until need bytes are buffered; returns false when the device gives nothing more or
        // fails.
        while (m_length < need) {
            const qint64 got = m_device.read(m_buffer.get() + m_length, m_capacity - m_length);
            if (got <= 0)
                return false;
            m_length += qsizetype(got);
        }
        return true;
    }

    void TakeInto(char* out, qsizetype n) {
        // Drains the buffered bytes first and reads the rest straight into out. m_base grows by
        // each direct read while m_pos stays at the buffer's end, so Position stays correct.
        const qsizetype fromBuffer = std::min(n, m_length - m_pos);
        std::memcpy(out, m_buffer.get() + m_pos, size_t(fromBuffer));
        m_pos += fromBuffer;
        qsizetype done = fromBuffer;
        while (done < n) {
            const qint64 got = m_device.read(out + done, n - done);
            if (got <= 0)
                ReadError();
            done += qsizetype(got);
            m_base += got;
        }
    }

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity;
    qsizetype m_pos = 0;
    qsizetype m_length = 0;
    // The stream offset of buffer byte 0.
    qint64 m_base;
    // The stream size, or -1 when it is unknown.
    qint64 m_end;
    // Holds long strings for String() and is reused across calls.
    QByteArray m_scratch;
};

// ---------------------------------------------------------------------------------------------------

TkbmCustomBinaryStreamFormat::TkbmCustomBinaryStreamFormat() = default;
TkbmCustomBinaryStreamFormat::~TkbmCustomBinaryStreamFormat() = default;

TkbmStreamFlags TkbmCustomBinaryStreamFormat::Options() const {
    return TkbmCustomStreamFormat::Options() | (sfUsingIndex & sfSaveUsingIndex);
}

void TkbmCustomBinaryStreamFormat::BeginSave(TkbmMemTable& table) {
    TkbmCustomStreamFormat::BeginSave(table);
    // The writer's buffer is at least kWorkingBufferSize, even when a smaller buffer size is set.
    m_writer = std::make_unique<TBinaryTableWriter>(*WorkStream(), std::max(m_bufferSize, kWorkingBufferSize));
    // The signature and the version integer, which BeginLoad checks and reads back.
    m_writer->Bytes("TPF0", 4);
    m_writer->Integer(kWrittenVersion);
}

void TkbmCustomBinaryStreamFormat::WriteDefinitions(TkbmMemTable& table) {
    TBinaryTableWriter& w = *m_writer;
    // Both lists are always written, left empty when their option is off, so a reader always finds
    // the same structure.
    w.ListBegin();
    if (Has(sfSaveDef)) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            // Fields with a negative SaveFields entry are left out here and in WriteRecords' plan,
            // so the definitions and the values stay in step.
            if (SaveFields()[size_t(i)] < 0)
                continue;
            const TField* field = table.Field(i);
            // The values go out in the order ReadDefinitions reads them: name, type name, size,
            // label, mask, width, required, read-only, kind, default expression.
            w.String(field->FieldName());
            w.String(FieldTypeName(field->DataType()));
            w.Integer(field->Size());
            w.String(field->DisplayLabel());
            w.String(field->EditMask());
            w.Integer(field->DisplayWidth());
            w.Boolean(field->Required());
            w.Boolean(field->ReadOnly());
            // Without sfSaveFieldKind, every field is written as a data field.
            w.String(Has(sfSaveFieldKind) ? FieldKindName(field->FieldKind()) : QStringLiteral("Data"));
            w.String(field->DefaultExpression());
        }
    }
    w.ListEnd();
    w.ListBegin();
    if (Has(sfSaveIndexDef)) {
        for (const TIndexDef& def : table.IndexDefs()) {
            w.String(def.Name);
            w.String(def.Fields);
            w.String(def.DisplayName);
            w.Boolean(def.Options.testFlag(ixDescending));
            w.Boolean(def.Options.testFlag(ixCaseInsensitive));
            w.Boolean(def.Options.testFlag(ixNonMaintained));
            w.Boolean(def.Options.testFlag(ixUnique));
        }
    }
    w.ListEnd();
}

void TkbmCustomBinaryStreamFormat::WriteRecordVersion(TkbmMemTable& table, int status, const QByteArray& data,
                                                      bool fireEvents) {
    TBinaryTableWriter& w = *m_writer;
    const TRecordView record = TRecordView::Of(table.Layout(), data);
    // The status comes first, then for each planned field a null flag followed, when the field is
    // not null, by its value.
    w.Integer(status);
    // Whether events fire is decided once for the whole record.
    const bool events = fireEvents && table.OnSaveField;
    for (const TBinaryFieldPlan& plan : m_plan) {
        const int i = plan.index;
        if (events)
            table.OnSaveField(table, i, table.Field(i));
        const bool isNull = record.IsNull(i);
        w.Boolean(isNull);
        if (isNull)
            continue;
        switch (plan.op) {
        case ValueOp::Integer:
        case ValueOp::AutoInc:
            w.Integer(qint32(record.Int(i)));
            break;
        case ValueOp::Boolean:
            w.Boolean(record.Int(i) != 0);
            break;
        case ValueOp::Float:
            w.Float(ExtendedFromDouble(record.Float(i)));
            break;
        case ValueOp::LargeInt:
            // Large integers, currency and dates all go out as 10-byte extended floats. Currency
            // is held in ten-thousandths, so e.g. 12.5 is held as 125000 and written as 125000 /
            // 10000.
            w.Float(ExtendedFromInt64(record.Int(i)));
            break;
        case ValueOp::Currency:
            w.Float(ExtendedFromRatio(record.Int(i), 10000));
            break;
        case ValueOp::Date:
            // A date is held as a day count and written as that number. A time is held in
            // milliseconds and written as a fraction of a day, so noon (kMsPerDay / 2) writes 0.5.
            w.Float(ExtendedFromDouble(double(record.Int(i))));
            break;
        case ValueOp::Time:
            w.Float(ExtendedFromDouble(double(record.Int(i)) / double(daystamp::kMsPerDay)));
            break;
        case ValueOp::DateTime:
            w.Float(ExtendedFromDouble(daystamp::DoubleFromKey(record.Int(i))));
            break;
        // SQL time stamps and FMTBcd values are strings of their text, in the neutral form.
        case ValueOp::TimeStamp:
        case ValueOp::FmtBcd:
            m_text.resize(0);
            if (plan.op == ValueOp::TimeStamp)
                neutraltext::AppendDateTime(m_text, record.Int(i), true);
            else
                neutraltext::AppendDecimal(m_text, record.Int(i));
            w.Latin1String(m_text.constData(), m_text.size());
            break;
        case ValueOp::Bytes: {
            qsizetype size;
            const char* bytes = record.Data(i, &size);
            w.ByteString(bytes, size);
            break;
        }
        case ValueOp::Text: {
            qsizetype size;
            const char* bytes = record.Data(i, &size);
            if (record.IsWide(i))
                w.String(record.Text(i)); // copied out: UTF-16 in a record need not be aligned
            else
                w.Latin1String(bytes, size);
            break;
        }
        }
    }
}

void TkbmCustomBinaryStreamFormat::WriteRecords(TkbmMemTable& table) {
    TBinaryTableWriter& w = *m_writer;
    // The plan is rebuilt for each save; width stays 0 because writing never cuts text.
    m_plan.clear();
    for (int i = 0; i < table.FieldCount(); ++i)
        if (SaveFields()[size_t(i)] >= 0)
            m_plan.push_back({i, ValueOpOf(table.Field(i)->DataType()), table.Field(i)->DataType(), 0});
    // The options are looked up once, not per record.
    const bool saveData = Has(sfSaveData);
    const bool filterDeltas = !Has(sfSaveDontFilterDeltas);
    const bool saveDeltas = Has(sfSaveDeltas);
    w.ListBegin();
    ForEachRecordToSave(table, [&](const TStoredRecord& record) {
        // Unmodified records are written only with sfSaveData; changed records are always written.
        if (record.Status == usUnmodified && !saveData)
            return;
        // Unless sfSaveDontFilterDeltas is set, a deleted record is dropped when its last Older
        // entry, or its own status if it has none, is an insert; e.g. a row inserted and then
        // deleted is not written at all.
        if (filterDeltas && record.Status == usDeleted) {
            const int oldest = record.Older && !record.Older->empty() ? record.Older->back().Status : record.Status;
            if (oldest == usInserted)
                return;
        }
        w.ListBegin();
        WriteRecordVersion(table, record.Status, record.Data, true);
        // Older versions follow the current one inside the record's list only with sfSaveDeltas,
        // and they are written without OnSaveField events.
        if (saveDeltas && record.Older)
            for (const TStoredRecord::Version& version : *record.Older)
                WriteRecordVersion(table, version.Status, version.Data, false);
        w.ListEnd();
    });
    w.ListEnd();
}

void TkbmCustomBinaryStreamFormat::EndSave(TkbmMemTable& table) {
    // A failed save's bytes are not flushed: the file save discards them anyway.
    std::unique_ptr<TBinaryTableWriter> writer = std::move(m_writer);
    if (writer && !Failed()) {
        try {
            writer->Flush();
        } catch (...) {
            // The base EndSave still runs when the flush throws, and then the error continues.
            TkbmCustomStreamFormat::EndSave(table);
            throw;
        }
    }
    TkbmCustomStreamFormat::EndSave(table);
}

// ---------------------------------------------------------------------------------------------------

void TkbmCustomBinaryStreamFormat::BeginLoad(TkbmMemTable& table) {
    TkbmCustomStreamFormat::BeginLoad(table);
    QIODevice& stream = *WorkStream();
    // 0 when the size is unknown; the reserve estimate and progress reports are both skipped at 0.
    m_fileSize = stream.isSequential() ? 0 : stream.size();
    m_recordCount = 0;
    m_indexDefsTaken = false;
    m_reader = std::make_unique<TBinaryTableReader>(stream, BufferSize());
    // A stream shorter than four bytes throws a read error here instead of failing the comparison.
    if (std::memcmp(m_reader->Take(4), "TPF0", 4) != 0)
        throw EMemTableError(QStringLiteral("Invalid stream format"));
    // A file whose field list starts straight after the signature has no version integer and
    // counts as version 100. The version then decides whether the index list (200), record status
    // and deltas (230), null flags (249), field kind (250) and default expression (251) are
    // present.
    m_fileVersion = m_reader->Peek() == vaList ? 100 : m_reader->Integer();
}

void TkbmCustomBinaryStreamFormat::ReadDefinitions(TkbmMemTable& table) {
    TBinaryTableReader& r = *m_reader;
    std::vector<FileFieldDef> defs;
    r.ListBegin();
    // Every definition is read before any is used, so the whole list is consumed whether or not
    // the table takes it.
    while (!r.EndOfList()) {
        FileFieldDef def;
        def.name = r.String();
        const QString typeName = r.String();
        def.size = r.Integer();
        def.label = r.String();
        def.mask = r.String();
        def.width = r.Integer();
        def.required = r.Boolean();
        def.readOnly = r.Boolean();
        // Older files leave kind as a data field and the default expression empty.
        if (m_fileVersion >= 250)
            def.kind = FieldKindFromName(r.String());
        if (m_fileVersion >= 251)
            def.defaultExpression = r.String();
        // The type is checked only after its whole definition has been read; an unknown or
        // unsupported type stops the load.
        if (!FieldTypeFromName(typeName, &def.type) || !IsSupportedFieldType(def.type))
            throw EMemTableError(QStringLiteral("Unknown field type (%1)").arg(typeName));
        defs.push_back(def);
    }
    r.ListEnd();

    // With sfLoadDef, a non-empty list replaces the table's fields: the table is closed, its
    // definitions and fields are dropped and rebuilt in file order, and then it is reopened.
    if (Has(sfLoadDef)) {
        if (!defs.empty()) {
            table.Close();
            table.FieldDefs().clear();
            table.DestroyFields();
            for (const FileFieldDef& def : defs) {
                table.FieldDefs().push_back({def.name, def.type, def.size, def.required});
                TField* field = table.CreateField(table.FieldDefs().back());
                field->SetFieldKind(def.kind);
                // A label equal to the field name is stored as no label.
                field->SetDisplayLabel(def.label == def.name ? QString() : def.label);
                field->SetEditMask(def.mask);
                field->SetReadOnly(def.readOnly);
                field->SetDisplayWidth(def.width);
                field->SetDefaultExpression(def.defaultExpression);
            }
            table.Open();
        }
    } else if (!defs.empty() && table.FieldCount() > 0) {
        // The records are read by position into the table's fields: they must be the same fields.
        if (int(defs.size()) != table.FieldCount())
            throw EMemTableError(QStringLiteral("The file's fields do not fit the table: the file holds %1 fields, "
                                                "the table %2.")
                                     .arg(defs.size())
                                     .arg(table.FieldCount()));
        // Names are compared ignoring case, and kinds must match, except that an integer in the
        // file may feed a float field. E.g. ftInteger in the file and ftFloat in the table passes,
        // while ftString into ftInteger throws.
        for (int i = 0; i < table.FieldCount(); ++i) {
            const FileFieldDef& def = defs[size_t(i)];
            const TField* field = table.Field(i);
            const ValueClass fileClass = ValueClassOf(def.type);
            const ValueClass tableClass = ValueClassOf(field->DataType());
            const bool readable =
                fileClass == tableClass || (tableClass == ValueClass::Float && fileClass == ValueClass::Integer);
            if (def.name.compare(field->FieldName(), Qt::CaseInsensitive) != 0 || !readable)
                throw EMemTableError(
                    QStringLiteral("The file's fields do not fit the table: field %1 is \"%2\" (%3) "
                                   "in the file and \"%4\" (%5) in the table.")
                        .arg(i + 1)
                        .arg(def.name, FieldTypeName(def.type), field->FieldName(), FieldTypeName(field->DataType())));
        }
    }

    // Index definitions replace the table's only with sfLoadDef, and the table's list is cleared
    // only once the file holds at least one definition.
    if (m_fileVersion >= 200) {
        r.ListBegin();
        bool first = true;
        while (!r.EndOfList()) {
            TIndexDef def;
            def.Name = r.String();
            def.Fields = r.String();
            def.DisplayName = r.String();
            if (r.Boolean())
                def.Options |= ixDescending;
            if (r.Boolean())
                def.Options |= ixCaseInsensitive;
            if (r.Boolean())
                def.Options |= ixNonMaintained;
            if (r.Boolean())
                def.Options |= ixUnique;
            if (Has(sfLoadDef)) {
                if (first)
                    table.IndexDefs().clear();
                table.IndexDefs().push_back(def);
                // Reset in BeginLoad and EndLoad, so it is true only when this load took the
                // file's index definitions.
                m_indexDefsTaken = true;
            }
            first = false;
        }
        r.ListEnd();
    }
}

void TkbmCustomBinaryStreamFormat::ReadRecordFields(TkbmMemTable& table, TRecordBuilder& builder, bool fireEvents) {
    TBinaryTableReader& r = *m_reader;
    QByteArray scratch;
    for (const TBinaryFieldPlan& plan : m_plan) {
        const int i = plan.index;
        // Files before version 249 have no null flags, and the short-circuit skips the read, so
        // every field reads a value.
        const bool isNull = m_fileVersion >= 249 && r.Boolean();
        if (!isNull) {
            const TFieldType type = plan.type;
            switch (type) {
            case ftSmallint:
            case ftInteger:
            case ftWord:
                builder.SetInt(i, r.Integer());
                break;
            case ftAutoInc: {
                const qint32 value = r.Integer();
                builder.SetInt(i, value);
                // The table's counter is raised to the largest auto-increment value read.
                if (value > table.AutoIncMax())
                    table.SetAutoIncMax(value);
                break;
            }
            case ftBoolean:
                builder.SetInt(i, r.Boolean() ? 1 : 0);
                break;
            case ftFloat:
                builder.SetFloat(i, r.Float());
                break;
            // A value the field cannot hold is refused like a value of the wrong kind.
            case ftLargeint: {
                const double value = r.Float();
                // The negated comparison also rejects NaN; 9.2e18 sits just under the qint64
                // limit.
                if (!(std::fabs(value) < 9.2e18))
                    InvalidValue();
                builder.SetInt(i, std::llround(value));
                break;
            }
            case ftCurrency:
            case ftBCD: {
                // Currency is kept in ten-thousandths; e.g. 12.5 reads as 125000, rounded to the
                // nearest integer.
                const double scaled = r.Float() * 10000.0;
                if (!(std::fabs(scaled) < 9.2e18))
                    InvalidValue();
                builder.SetInt(i, qint64(std::nearbyint(scaled)));
                break;
            }
            case ftTimeStamp:
            case ftFMTBcd: {
                const char* data;
                qsizetype size;
                // UTF-16 text is narrowed to Latin-1 before parsing and kept in m_text, so data
                // stays valid until the parse.
                if (r.StringData(&data, &size, scratch) == TBinaryTableReader::TextKind::Utf16) {
                    QString text(size / 2, Qt::Uninitialized);
                    std::memcpy(text.data(), data, size_t(size));
                    m_text = text.toLatin1();
                    data = m_text.constData();
                    size = m_text.size();
                }
                qint64 value;
                if (type == ftTimeStamp ? neutraltext::ParseDateTime(data, data + size, &value)
                                        : neutraltext::ParseDecimal(data, data + size, &value))
                    builder.SetInt(i, value);
                else // another writer's text: the field's own conversion, which names what it refuses
                    TkbmMemTable::EncodeValue(type, builder, i, QVariant(QString::fromUtf8(data, size)));
                break;
            }
            case ftDate:
            case ftTime:
            case ftDateTime: {
                const double value = r.Float();
                if (value == 0.0)
                    break; // the epoch itself reads as no date
                // A date out of range throws. Otherwise the key is split by type: a date keeps the
                // days, a time keeps the milliseconds and a date-time keeps the whole key.
                if (!daystamp::InRange(value))
                    InvalidValue();
                const qint64 key = daystamp::KeyFromDouble(value);
                builder.SetInt(i, type == ftDate   ? daystamp::DaysOfKey(key)
                                  : type == ftTime ? daystamp::MsOfKey(key)
                                                   : key);
                break;
            }
            default: {
                const char* data;
                qsizetype size;
                const auto kind = r.StringData(&data, &size, scratch);
                const bool bytesField = plan.op == ValueOp::Bytes;
                // Text that is not UTF-16 and is all ASCII is stored directly, cut to the plan's
                // width; e.g. width 5 and "abcdefgh" keep "abcde".
                if (kind != TBinaryTableReader::TextKind::Utf16 && ansi::IsAscii(data, size)) {
                    const qsizetype kept = plan.width > 0 ? std::min<qsizetype>(size, plan.width) : size;
                    builder.SetLatin1(i, data, kept);
                    break;
                }
                QString text;
                // A non-ASCII ANSI value for a bytes field keeps its bytes unchanged.
                if (kind == TBinaryTableReader::TextKind::Ansi && bytesField) {
                    builder.SetBytes(i, data, size);
                    break;
                }
                if (kind == TBinaryTableReader::TextKind::Ansi) {
                    text = ansi::ToUnicode(data, size);
                } else if (kind == TBinaryTableReader::TextKind::Utf8) {
                    text = QString::fromUtf8(data, size);
                } else {
                    text = QString(size / 2, Qt::Uninitialized);
                    std::memcpy(text.data(), data, size_t(size));
                }
                // A blob written as UTF-8 is turned back into ANSI bytes, reversing ByteString, so
                // it yields the original bytes.
                if (bytesField) {
                    const QByteArray bytes = ansi::FromUnicode(text);
                    builder.SetBytes(i, bytes.constData(), bytes.size());
                    break;
                }
                // Non-ASCII text is cut to the width in UTF-16 units.
                if (plan.width > 0 && text.size() > plan.width)
                    text.truncate(plan.width);
                builder.SetText(i, text);
                break;
            }
            }
        }
        // OnLoadField sees the record still being built, through a scope that points the table's
        // record access at the builder; older versions pass fireEvents as false and fire nothing.
        if (fireEvents && table.OnLoadField) {
            TkbmMemTable::RecordAccessScope scope(table, builder.View());
            table.OnLoadField(table, i, table.Field(i));
        }
    }
}

void TkbmCustomBinaryStreamFormat::ReadRecords(TkbmMemTable& table) {
    // The table is opened first so that its fields and layout exist for the plan.
    if (!table.Active())
        table.Open();
    TBinaryTableReader& r = *m_reader;
    // The counter continues above every number in the table and in the file, so rows added after a
    // merge never repeat an ID.
    table.SetAutoIncMax(std::max(table.AutoIncMinValue() - 1, table.HighestStoredAutoInc()));
    const int recordSize = table.Layout().FixedSize();
    // With a fixed record size and a known file size, room is reserved for the current records
    // plus the file size over the record size plus 2%, capped at 50,000,000. E.g. a 1,000,000-byte
    // file with 100-byte records reserves 10,200 more.
    if (recordSize > 0 && m_fileSize > 0) {
        const qint64 estimate = m_fileSize / recordSize;
        table.ReserveRecords(int(std::min<qint64>(table.StoredRecordCount() + estimate + estimate / 50, 50000000)));
    }
    m_plan.clear();
    // The plan covers every table field in order, matching the order the fields were rebuilt to or
    // checked against. Only string types get a width, and a negative size counts as no limit (0).
    for (const TField* field : table.Fields()) {
        const TFieldType type = field->DataType();
        m_plan.push_back(
            {field->Index(), ValueOpOf(type), type, IsWidthLimited(type) ? std::max(field->Size(), 0) : 0});
    }
    // Both builders are reused across records, and Reset prepares each one for the table's layout.
    TRecordBuilder builder;
    TRecordBuilder olderBuilder;
    r.ListBegin();
    while (!r.EndOfList()) {
        ++m_recordCount;
        // Progress is reported every 100 records as the percentage of the file consumed, and only
        // when the file size is known.
        if (m_recordCount % 100 == 0 && m_fileSize > 0)
            table.Progress(int(r.Position() * 100 / m_fileSize), mtpcLoad);
        builder.Reset(&table.Layout());
        int status = usUnmodified;
        // From version 230 each record is a list with its status first; in older files every
        // record is unmodified.
        if (m_fileVersion >= 230) {
            r.ListBegin();
            status = r.Integer();
        }
        ReadRecordFields(table, builder, true);
        std::shared_ptr<std::vector<TStoredRecord::Version>> older;
        if (m_fileVersion >= 230) {
            // Whatever follows the current version before the record's end marker are older
            // versions, and their list is created only when one exists.
            while (!r.EndOfList()) {
                if (!older)
                    older = std::make_shared<std::vector<TStoredRecord::Version>>();
                TStoredRecord::Version version;
                version.Status = r.Integer();
                olderBuilder.Reset(&table.Layout());
                ReadRecordFields(table, olderBuilder, false);
                version.Data = olderBuilder.Finish();
                older->push_back(std::move(version));
            }
            r.ListEnd();
        }
        // OnLoadRecord sees the current version and can reject the record, which drops it together
        // with its older versions.
        if (table.OnLoadRecord) {
            bool accept = true;
            {
                TkbmMemTable::RecordAccessScope scope(table, builder.View());
                table.OnLoadRecord(table, accept);
            }
            if (!accept)
                continue;
        }
        // A record deleted before it was saved is counted as deleted: it is never shown or saved.
        if (status == usDeleted)
            continue;
        table.AppendStoredRecord(builder.Finish(), status, std::move(older));
    }
    r.ListEnd();
    // A whole file ends with the record list's end marker. Bytes after it are damage, not a shorter table: zeros that
    // a crash left in place of the last records would otherwise read as an early end of the list.
    if (!r.AtEnd())
        ReadError();
}

void TkbmCustomBinaryStreamFormat::EndLoad(TkbmMemTable& table) {
    // Releasing the reader and clearing the index flag lets the next load start from a clean
    // state.
    m_reader.reset();
    m_indexDefsTaken = false;
    TkbmCustomStreamFormat::EndLoad(table);
}
