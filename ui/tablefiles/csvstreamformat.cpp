/*
 * Reads and writes a table as delimited text: an optional definition block between marker lines, a
 * header of display labels, then one line per record with each value quoted and escaped according
 * to its field type's form. Saving gathers lines in one byte buffer that WriteLine hands to the
 * stream once it reaches 64 KiB and FlushLines empties at the end. Loading runs BeginLoad,
 * ReadDefinitions, ReadRecords and EndLoad: ReadLine fills m_line from a fixed read buffer,
 * ReadValue cuts values out of it, and StoreStored writes neutral values straight into the record,
 * falling back to StoreValue and the field's own conversions. The line ReadDefinitions stops on
 * stays in m_line with m_haveLine set, so ListFileFields and ReadRecords use the header or first
 * record without reading it twice. Oddities met on the way, such as NUL bytes, broken quotes and a
 * short last line, are noted in m_findings rather than thrown.
 */
#include "ui/tablefiles/csvstreamformat.h"

#include "platform/codepage/ansicodepage.h"
#include "ui/tablefiles/neutraltext.h"

#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Each stream read fills at most this many bytes into the buffer BeginLoad allocates; progress is
// reported every 100 fills, that is every 819,200 bytes.
constexpr qsizetype kReadBufferSize = 8192;

// ---- The forms of the field types ----

// The form a field type's values take in the file. Writing (AppendValue, AppendFormatted) and reading
// (StoreValue, StoreStored) both go by the one table below, so a field type is added in one place.
enum class TCsvForm {
    Other,    // the field's own text, both ways
    Text,     // text with the format's escapes
    Bytes,    // the 6-bit text encoding
    Boolean,  // CSVTrueString or CSVFalseString
    Integer,  // decimal digits
    Float,    // a floating-point number
    Currency, // a floating-point number in the file, four fixed decimals in the record
    Decimal,  // as Currency, written with every digit it holds
    Date,     // dd/mm/yyyy
    Time,     // hh:nn:ss
    DateTime  // date and time
};

// One row of the table below: a field type and the form its values take.
struct TCsvFieldForm {
    TFieldType Type;
    TCsvForm Form;
};

// ftMemo and ftFmtMemo are text first. Types not listed are Other.
constexpr TCsvFieldForm kCsvFieldForms[] = {
    {ftString, TCsvForm::Text},        {ftMemo, TCsvForm::Text},         {ftFmtMemo, TCsvForm::Text},
    {ftFixedChar, TCsvForm::Text},     {ftBytes, TCsvForm::Bytes},       {ftVarBytes, TCsvForm::Bytes},
    {ftBlob, TCsvForm::Bytes},         {ftGraphic, TCsvForm::Bytes},     {ftParadoxOle, TCsvForm::Bytes},
    {ftDBaseOle, TCsvForm::Bytes},     {ftTypedBinary, TCsvForm::Bytes}, {ftBoolean, TCsvForm::Boolean},
    {ftSmallint, TCsvForm::Integer},   {ftInteger, TCsvForm::Integer},   {ftWord, TCsvForm::Integer},
    {ftAutoInc, TCsvForm::Integer},    {ftLargeint, TCsvForm::Integer},  {ftFloat, TCsvForm::Float},
    {ftCurrency, TCsvForm::Currency},  {ftBCD, TCsvForm::Currency},      {ftFMTBcd, TCsvForm::Decimal},
    {ftDate, TCsvForm::Date},          {ftTime, TCsvForm::Time},         {ftDateTime, TCsvForm::DateTime},
    {ftTimeStamp, TCsvForm::DateTime},
};

// The table by type, looked up once per value.
constexpr auto kCsvFormOfType = [] {
    // Built at compile time: every type starts as Other and each listed row overwrites its slot,
    // so a type listed twice would keep its last row.
    std::array<TCsvForm, kFieldTypeCount> forms{};
    forms.fill(TCsvForm::Other);
    for (const TCsvFieldForm& row : kCsvFieldForms)
        forms[size_t(row.Type)] = row.Form;
    return forms;
}();

// Types outside the array, such as negative values, count as Other, so they go through the field's
// own text both ways.
TCsvForm FormOf(TFieldType type) {
    return type >= 0 && type < kFieldTypeCount ? kCsvFormOfType[size_t(type)] : TCsvForm::Other;
}

bool IsTextType(TFieldType type) {
    return FormOf(type) == TCsvForm::Text;
}

bool IsBinaryType(TFieldType type) {
    return FormOf(type) == TCsvForm::Bytes;
}

// The first test lets every byte above CR out with one comparison; below it only CR, LF and NUL
// end a line, so a tab or another control byte stays inside the line.
bool IsLineBreak(char c) {
    return quint8(c) <= quint8('\r') && (c == '\r' || c == '\n' || c == '\0');
}

// ---- Writing text ----

void AppendQuoted(QByteArray& out, const QByteArray& text, char quote) {
    // A quote of '\0' means no quoting and the text goes out as it is; otherwise the text is
    // enclosed and each quote inside doubled, so a"b becomes "a""b" with the double quote.
    if (!quote) {
        out += text;
        return;
    }
    out += quote;
    for (char c : text) {
        out += c;
        if (c == quote)
            out += c;
    }
    out += quote;
}

/// One character of a text value: the escapes of the format, %uXXXX for what 1252 cannot hold, and
/// the quote character doubled.
void AppendTextChar(QByteArray& out, char16_t ch, char quote) {
    // The four escapes come first so that a NUL, a line break or a literal percent can never end a
    // line or be taken for an escape on reading; StoreValue and StoreStored undo these four.
    switch (ch) {
    case u'\0':
        out += "%0";
        return;
    case u'\n':
        out += "%n";
        return;
    case u'\r':
        out += "%c";
        return;
    case u'%':
        out += "%%";
        return;
    default:
        break;
    }
    // ByteOf gives the single byte for the unit, or a negative number when there is none; such a
    // unit goes out as %u and four upper-case hex digits, so a unit 0x0416 would be %u0416, which
    // StoreValue reads back as one unit.
    const int b = ansi::ByteOf(ch);
    if (b < 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%%u%04X", unsigned(ch));
        out += hex;
        return;
    }
    // A mapped quote byte is doubled only when the value is being quoted; with quote '\0' nothing
    // is doubled.
    out += char(b);
    if (quote && char(b) == quote)
        out += char(b);
}

// ---- Neutral number and date forms ----

QString LocalTimeFormat() {
    // The locale's long time format without its time-zone letter 't' and the space before it,
    // since the values carry no zone; both writing and parsing local times use this one result, so
    // the two agree.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1String(" t"));
    format.remove(u't');
    return format.trimmed();
}

// Raises the load error with the value's text put in place of %1.
[[noreturn]] void ConversionError(const char* format, const QString& text) {
    throw EMemTableError(QString::fromLatin1(format).arg(text));
}

} // namespace

// ---------------------------------------------------------------------------------------------------

TkbmCustomCSVStreamFormat::TkbmCustomCSVStreamFormat() = default;
TkbmCustomCSVStreamFormat::~TkbmCustomCSVStreamFormat() = default;

// The CSV settings are copied only when the source is also a CSV format; the base part is copied
// in every case, after them.
void TkbmCustomCSVStreamFormat::Assign(const TkbmCustomStreamFormat& source) {
    if (const auto* csv = dynamic_cast<const TkbmCustomCSVStreamFormat*>(&source)) {
        CSVQuote = csv->CSVQuote;
        m_fieldDelimiter = csv->m_fieldDelimiter;
        CSVRecordDelimiter = csv->CSVRecordDelimiter;
        CSVTrueString = csv->CSVTrueString;
        CSVFalseString = csv->CSVFalseString;
        sfLocalFormat = csv->sfLocalFormat;
        sfPlaceHolders = csv->sfPlaceHolders;
    }
    TkbmCustomStreamFormat::Assign(source);
}

// Each CSV option set contributes only the bits that belong to it, so a bit set in
// sfQuoteOnlyStrings other than sfSaveQuoteOnlyStrings never reaches the result.
TkbmStreamFlags TkbmCustomCSVStreamFormat::Options() const {
    return TkbmCustomStreamFormat::Options() | (sfLocalFormat & (sfSaveLocalFormat | sfLoadLocalFormat)) |
           (sfQuoteOnlyStrings & sfSaveQuoteOnlyStrings) | (sfNoHeader & (sfSaveNoHeader | sfLoadNoHeader)) |
           (sfPlaceHolders & sfSavePlaceholders);
}

// Packs the bytes low bit first into 6-bit groups, each written as the character 32 plus its
// value, so every character lies between space and underscore. Three bytes make four characters;
// one byte makes two, the second holding the byte's top two bits. The reserve is exactly that
// count: (1*4+2)/3 = 2.
QByteArray TkbmCustomCSVStreamFormat::EncodeBytes(const QByteArray& bytes) {
    QByteArray out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    quint32 bits = 0;
    int count = 0;
    for (char c : bytes) {
        bits |= quint32(quint8(c)) << count;
        count += 8;
        while (count >= 6) {
            out += char((bits & 63) + 32);
            bits >>= 6;
            count -= 6;
        }
    }
    // The last partial group, padded with zero bits above.
    if (count > 0)
        out += char((bits & 63) + 32);
    return out;
}

// Undoes EncodeBytes: each character gives back six bits, low first, and every eight gathered bits
// make a byte, so two characters (12 bits) give one byte and three (18 bits) give two. A character
// outside the encoding's range is not refused; only its low six bits after subtracting 32 count.
QByteArray TkbmCustomCSVStreamFormat::DecodeBytes(const QByteArray& text) {
    QByteArray out;
    const qsizetype size = text.size() * 3 / 4;
    out.reserve(size);
    quint32 bits = 0;
    int count = 0;
    for (char c : text) {
        bits |= quint32((quint8(c) - 32) & 63) << count;
        count += 6;
        if (count >= 8) {
            if (out.size() < size)
                out += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Save

void TkbmCustomCSVStreamFormat::BeginSave(TkbmMemTable& table) {
    // Only the whole-table form exists here; a delta save is refused before the base class starts
    // anything.
    if (Has(sfSaveDeltas))
        throw EMemTableError(QStringLiteral("Saving deltas is supported only in binary format."));
    TkbmCustomStreamFormat::BeginSave(table);
}

void TkbmCustomCSVStreamFormat::EndSave(TkbmMemTable& table) {
    TkbmCustomStreamFormat::EndSave(table);
}

// Each line ends with CR LF after any record delimiter; lines pile up in the same buffer and go to
// the stream once it holds 64 KiB, so a caller must end with FlushLines or the tail stays
// unwritten.
void TkbmCustomCSVStreamFormat::WriteLine(QByteArray& line) {
    line += "\r\n";
    if (line.size() >= 65536)
        FlushLines(line);
}

// A write that stores fewer bytes than asked fails the save; on success the buffer is emptied for
// the next lines.
void TkbmCustomCSVStreamFormat::FlushLines(QByteArray& line) {
    if (line.isEmpty())
        return;
    if (WorkStream()->write(line) != line.size())
        throw EMemTableError(QStringLiteral("Stream write error"));
    line.resize(0);
}

// The block is the version line, the field lines between TABLEDEF markers and, with
// sfSaveIndexDef, the index lines between INDEXDEF markers; ReadDefinitions recognises each marker
// as the first value of its line.
void TkbmCustomCSVStreamFormat::WriteDefinitions(TkbmMemTable& table) {
    if (!Has(sfSaveDef))
        return;
    const char q = CSVQuote;
    QByteArray line;
    AppendQuoted(line, "@@FILE VERSION@@", q);
    line += m_fieldDelimiter;
    AppendQuoted(line, "251", q);
    WriteLine(line);
    AppendQuoted(line, "@@TABLEDEF START@@", q);
    WriteLine(line);
    // Label, edit mask and default expression are always enclosed in double quotes inside the
    // definition, whatever CSVQuote is, since SplitCommaText on reading knows only that quote.
    const auto dq = [](const QString& text) {
        QString quoted = text;
        quoted.replace(u'"', QLatin1String("\"\""));
        return u'"' + quoted + u'"';
    };
    for (int i = 0; i < table.FieldCount(); ++i) {
        // A field left out of the save is left out of the definitions too, unless placeholders
        // keep every column; the header and records use the same test, so the three stay in step.
        if (SaveFields()[size_t(i)] < 0 && !Has(sfSavePlaceholders))
            continue;
        const TField* field = table.Field(i);
        // The text is name=type,size,"label","mask",width, then ,REQ and ,RO when set, then the
        // kind and the quoted default: seven to nine comma values, which ReadDefinitionLine takes
        // apart from the end.
        QString text = field->FieldName() + u'=' + FieldTypeName(field->DataType()) + u',' +
                       QString::number(field->Size()) + u',' + dq(field->DisplayLabel()) + u',' +
                       dq(field->EditMask()) + u',' + QString::number(field->DisplayWidth());
        if (field->Required())
            text += QLatin1String(",REQ");
        if (field->ReadOnly())
            text += QLatin1String(",RO");
        text += u',' + (Has(sfSaveFieldKind) ? FieldKindName(field->FieldKind()) : QStringLiteral("Data")) + u',' +
                dq(field->DefaultExpression());
        // Everything from the first NUL on is dropped, so the definition holds no byte ReadLine
        // would take for a line break.
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            text.truncate(nul);
        // The whole definition becomes one quoted value; when CSVQuote is also the double quote,
        // the inner double quotes are doubled a second time.
        AppendQuoted(line, ansi::FromUnicode(text), q);
        WriteLine(line);
    }
    if (Has(sfSaveIndexDef)) {
        AppendQuoted(line, "@@INDEXDEF START@@", q);
        WriteLine(line);
        for (const TIndexDef& def : table.IndexDefs()) {
            // Name=, then the field list and the display name each quoted with CSVQuote, then the
            // option words; the whole is quoted once more as one value.
            QByteArray text = ansi::FromUnicode(def.Name) + '=';
            AppendQuoted(text, ansi::FromUnicode(def.Fields), q);
            text += ',';
            AppendQuoted(text, ansi::FromUnicode(def.DisplayName), q);
            if (def.Options.testFlag(ixDescending))
                text += ",DESC";
            if (def.Options.testFlag(ixCaseInsensitive))
                text += ",CASE";
            if (def.Options.testFlag(ixNonMaintained))
                text += ",NONMT";
            if (def.Options.testFlag(ixUnique))
                text += ",UNIQ";
            AppendQuoted(line, text, q);
            WriteLine(line);
        }
        AppendQuoted(line, "@@INDEXDEF END@@", q);
        WriteLine(line);
    }
    // The end marker comes last whatever else was written; on reading it opens the table.
    AppendQuoted(line, "@@TABLEDEF END@@", q);
    WriteLine(line);
    // The definitions reach the stream before any record line is built.
    FlushLines(line);
}

// Writes one non-null value in its form: booleans as the cached true and false texts, integers in
// decimal, and floats, amounts and dates either in the neutral form of neutraltext or, with
// sfSaveLocalFormat, in the user's locale turned into 1252 bytes. Relies on m_saveOptions,
// m_trueText and m_falseText, which WriteRecords sets first.
void TkbmCustomCSVStreamFormat::AppendFormatted(QByteArray& out, TField* field, const TRecordView& record,
                                                int i) const {
    const bool local = m_saveOptions.testFlag(sfSaveLocalFormat);
    const TCsvForm form = FormOf(field->DataType());
    switch (form) {
    case TCsvForm::Boolean:
        out += record.Int(i) ? m_trueText : m_falseText;
        break;
    case TCsvForm::Integer: {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, record.Int(i)).ptr - digits);
        break;
    }
    case TCsvForm::Float:
        out += local ? ansi::FromUnicode(QLocale().toString(record.Float(i), 'g', 15))
                     : neutraltext::Float(record.Float(i));
        break;
    case TCsvForm::Currency:
    case TCsvForm::Decimal: {
        // Amounts are held as integers of ten-thousandths, so 125000 is 12.5. The neutral Decimal
        // form writes that integer's digits through AppendDecimal instead of going through a
        // double, which holds only about 15 significant digits.
        const double value = double(record.Int(i)) / 10000.0;
        if (local)
            out += ansi::FromUnicode(QLocale().toString(value, 'g', 15));
        else if (form == TCsvForm::Decimal)
            neutraltext::AppendDecimal(out, record.Int(i)); // every digit it holds
        else
            out += neutraltext::Float(value);
        break;
    }
    case TCsvForm::Date:
        // A day count is added to the base day used throughout this file and shown in the locale's
        // short date format.
        if (local)
            out +=
                ansi::FromUnicode(QLocale().toString(QDate(1899, 12, 30).addDays(record.Int(i)), QLocale::ShortFormat));
        else
            neutraltext::AppendDate(out, record.Int(i));
        break;
    case TCsvForm::Time:
        // Times are held as milliseconds since midnight.
        if (local)
            out += ansi::FromUnicode(
                QLocale().toString(QTime::fromMSecsSinceStartOfDay(int(record.Int(i))), LocalTimeFormat()));
        else
            neutraltext::AppendTime(out, record.Int(i));
        break;
    case TCsvForm::DateTime: {
        const qint64 key = record.Int(i);
        if (local) {
            // The key holds day and milliseconds together; in local form the time is left off when
            // it is exactly midnight, and StoreValue's local parse also accepts a date alone.
            const qint64 ms = daystamp::MsOfKey(key);
            QString text =
                QLocale().toString(QDate(1899, 12, 30).addDays(daystamp::DaysOfKey(key)), QLocale::ShortFormat);
            if (ms != 0)
                text += u' ' + QLocale().toString(QTime::fromMSecsSinceStartOfDay(int(ms)), LocalTimeFormat());
            out += ansi::FromUnicode(text);
        } else {
            neutraltext::AppendDateTime(out, key, false);
        }
        break;
    }
    default:
        // Other types go through the field's AsString, read from the field rather than from
        // record.
        out += ansi::FromUnicode(field->AsString());
        break;
    }
}

// Appends one value with its quotes and escapes and reports through isNull whether it was null; a
// null value adds nothing, so it shows as two adjacent delimiters. Without a handler, text, bytes
// and neutral integers and dates each have a path that builds no QString.
void TkbmCustomCSVStreamFormat::AppendValue(QByteArray& line, TkbmMemTable& table, int i, const TRecordView& record,
                                            bool* isNull) {
    TField* field = table.Field(i);
    const TFieldType type = field->DataType();
    const char q = CSVQuote;
    *isNull = record.IsNull(i);

    if (OnFormatSaveField) {
        // The owner sees and may change the text; the value then goes through the text path. Numbers
        // and dates are given in the same form as without the handler.
        QString text;
        // A null value reaches the handler as an empty text with null set; the handler may fill it
        // and clear null.
        if (!*isNull) {
            if (IsTextType(type))
                text = record.Text(i);
            else if (IsBinaryType(type))
                text = QString::fromLatin1(EncodeBytes(record.Bytes(i)));
            else {
                QByteArray formatted;
                AppendFormatted(formatted, field, record, i);
                text = ansi::ToUnicode(formatted);
            }
        }
        bool null = *isNull;
        OnFormatSaveField(*this, field, text, null);
        *isNull = null;
        if (null)
            return;
        // With sfSaveQuoteOnlyStrings only text and byte values keep their quotes here; numbers go
        // bare.
        const bool quoted =
            q && (!m_saveOptions.testFlag(sfSaveQuoteOnlyStrings) || IsTextType(type) || IsBinaryType(type));
        if (quoted)
            line += q;
        for (QChar ch : text) {
            // Text values get the format's escapes; other values become 1252 bytes one character
            // at a time, '?' standing for a character with no byte, and only the quote character
            // is doubled.
            if (IsTextType(type))
                AppendTextChar(line, ch.unicode(), quoted ? q : '\0');
            else {
                const int b = ansi::ByteOf(ch.unicode());
                line += char(b < 0 ? '?' : b);
                if (quoted && char(b) == q)
                    line += q;
            }
        }
        if (quoted)
            line += q;
        return;
    }
    if (*isNull)
        return;

    if (IsTextType(type)) {
        qsizetype size;
        // Data gives the value's bytes as stored in the record, one byte per character unless
        // IsWide.
        const char* data = record.Data(i, &size);
        if (!record.IsWide(i)) {
            // Most texts need no escape: quoted and copied in one piece.
            qsizetype k = 0;
            // The scan stops at the first byte that needs care: a control byte, one of 0x80 or
            // above, a percent or the quote; when it reaches the end, the whole value is copied
            // with one resize and memcpy, e.g. abc becomes "abc".
            while (k < size) {
                const auto c = static_cast<unsigned char>(data[k]);
                if (c < 0x20 || c >= 0x80 || c == '%' || char(c) == q)
                    break;
                ++k;
            }
            if (k == size) {
                const qsizetype at = line.size();
                // Room for the text plus the two quotes when quoting.
                line.resize(at + size + (q ? 2 : 0));
                char* out = line.data() + at;
                if (q)
                    *out++ = q;
                if (size)
                    std::memcpy(out, data, size_t(size));
                if (q)
                    out[size] = q;
                return;
            }
        }
        if (q)
            line += q;
        if (record.IsWide(i)) {
            const QString text = record.Text(i); // copied out: UTF-16 in a record need not be aligned
            for (QChar ch : text)
                AppendTextChar(line, ch.unicode(), q);
        } else {
            // Runs of plain characters are copied whole; the rest goes through the escapes.
            qsizetype k = 0;
            while (k < size) {
                const qsizetype run = k;
                while (k < size) {
                    const auto c = static_cast<unsigned char>(data[k]);
                    if (c < 0x20 || c >= 0x80 || c == '%' || char(c) == q)
                        break;
                    ++k;
                }
                if (k > run)
                    line.append(data + run, k - run);
                // Each byte that stops a run is taken as the UTF-16 unit of the same value and
                // escaped or mapped by AppendTextChar; the next run starts after it.
                if (k < size)
                    AppendTextChar(line, char16_t(static_cast<unsigned char>(data[k++])), q);
            }
        }
        if (q)
            line += q;
        return;
    }
    if (IsBinaryType(type)) {
        // The encoded characters, from space to underscore, may include the quote character, which
        // AppendQuoted doubles.
        AppendQuoted(line, EncodeBytes(record.Bytes(i)), q);
        return;
    }
    // Here quoting follows sfSaveQuoteOnlyStrings alone: numbers and dates go bare under it.
    const bool quoted = q && !m_saveOptions.testFlag(sfSaveQuoteOnlyStrings);
    if (!m_saveOptions.testFlag(sfSaveLocalFormat)) {
        // Numbers and dates of the neutral form, quoted, in one piece.
        char buffer[64];
        char* p = buffer;
        if (quoted)
            *p++ = q;
        switch (FormOf(type)) {
        case TCsvForm::Integer:
            // to_chars is bounded at buffer+60, leaving room for the closing quote; 64 bytes hold
            // a quote, the longest 64-bit integer and another quote.
            p = std::to_chars(p, buffer + 60, record.Int(i)).ptr;
            break;
        case TCsvForm::Date:
            p = neutraltext::PutDate(p, record.Int(i));
            break;
        case TCsvForm::Time:
            p = neutraltext::PutTime(p, record.Int(i));
            break;
        case TCsvForm::DateTime:
            p = neutraltext::PutDateTime(p, record.Int(i), false);
            break;
        default:
            // Floats, amounts, booleans and other types have no direct form here and take the
            // general path below.
            p = nullptr;
            break;
        }
        if (p) {
            if (quoted)
                *p++ = q;
            line.append(buffer, p - buffer);
            return;
        }
    }
    if (quoted)
        line += q;
    // Only texts of the Text storage class are scanned for quote characters; the formatted values
    // of other classes are appended straight.
    if (StorageClassOf(type) == TStorageClass::Text) {
        // Texts of other types may hold the quote character.
        QByteArray text;
        AppendFormatted(text, field, record, i);
        for (char c : text) {
            line += c;
            if (quoted && c == q)
                line += c;
        }
    } else {
        AppendFormatted(line, field, record, i);
    }
    if (quoted)
        line += q;
}

// Writes the optional header of display labels, then each record ForEachRecordToSave hands over,
// all in one growing line buffer flushed at 64 KiB. An unsaved field still takes its delimiter
// slot when placeholders are on, so the columns keep their positions.
void TkbmCustomCSVStreamFormat::WriteRecords(TkbmMemTable& table) {
    const char q = CSVQuote;
    QByteArray line;
    const auto writeDelimiters = [&](bool first) {
        if (!first)
            line += m_fieldDelimiter;
    };
    if (!Has(sfSaveNoHeader)) {
        bool first = true;
        for (int i = 0; i < table.FieldCount(); ++i) {
            if (SaveFields()[size_t(i)] < 0 && !Has(sfSavePlaceholders))
                continue;
            writeDelimiters(first);
            first = false;
            AppendQuoted(line, ansi::FromUnicode(table.Field(i)->DisplayLabel()), q);
        }
        // The record delimiter, when set, ends the header and every record before CR LF.
        if (CSVRecordDelimiter)
            line += CSVRecordDelimiter;
        WriteLine(line);
    }
    // A save without data still writes the definitions and the header.
    if (!Has(sfSaveData)) {
        FlushLines(line);
        return;
    }
    m_saveOptions = Options(); // looked up once, not per value
    // The true and false texts in 1252 bytes, converted once here for AppendFormatted.
    m_trueText = ansi::FromUnicode(CSVTrueString);
    m_falseText = ansi::FromUnicode(CSVFalseString);
    // One flush threshold plus headroom, so a buffer rarely reallocates before WriteLine flushes
    // it.
    line.reserve(65536 + 4096);
    const int fieldCount = table.FieldCount();
    const std::vector<int>& saveFields = SaveFields();
    const bool placeholders = Has(sfSavePlaceholders);
    ForEachRecordToSave(table, [&](const TStoredRecord& stored) {
        const TRecordView record = TRecordView::Of(table.Layout(), stored.Data);
        bool first = true;
        for (int i = 0; i < fieldCount; ++i) {
            const bool written = saveFields[size_t(i)] >= 0;
            if (!written && !placeholders)
                continue;
            writeDelimiters(first);
            first = false;
            if (!written)
                continue;
            // The table's save handler runs before each saved value is appended, never for
            // placeholder slots.
            if (table.OnSaveField)
                table.OnSaveField(table, i, table.Field(i));
            bool isNull;
            AppendValue(line, table, i, record, &isNull);
        }
        if (CSVRecordDelimiter)
            line += CSVRecordDelimiter;
        WriteLine(line);
    });
    // Sends the lines still below the 64 KiB threshold.
    FlushLines(line);
}

// ---------------------------------------------------------------------------------------------------
// Reading lines and values

bool TkbmCustomCSVStreamFormat::RefillBuffer() {
    // Reads the next block into the buffer from its start; m_bufferStart moves by the length of
    // the block just used up, so m_bufferStart plus a buffer position is that byte's offset from
    // where the load began, as NoteNulByte needs. Returns false at the end of the stream.
    const qint64 got = WorkStream()->read(m_buffer.get(), kReadBufferSize);
    // A read that fails is no end of the file: what follows it is unknown.
    if (got < 0)
        throw EMemTableError(QStringLiteral("Stream read error"));
    m_bufferStart += m_bufferLength;
    m_bufferPos = 0;
    m_bufferLength = qsizetype(got);
    if (m_bufferLength == 0)
        return false;
    // Progress every 100 fills, and only when the size is known.
    if (++m_fills % 100 == 0 && m_sourceSize > 0)
        WorkStreamProgress();
    return true;
}

void TkbmCustomCSVStreamFormat::WorkStreamProgress() {
    // Reports the stream position as a percent of m_sourceSize, only while a table is loading.
    if (m_table)
        m_table->Progress(int(WorkStream()->pos() * 100 / m_sourceSize), mtpcLoad);
}

// Gathers the next non-empty line into m_line, without its break bytes, over as many buffer fills
// as it spans; CR, LF and NUL each end a line, so CR LF, a lone LF and blank lines all separate
// records alike. Returns false when only break bytes, or nothing, remain. m_lineNumber counts the
// lines returned, so blank lines are not counted.
bool TkbmCustomCSVStreamFormat::ReadLine() {
    m_line.resize(0);
    m_linePos = 0;
    // Line breaks before a line are skipped with those after the previous one, so a source that
    // starts with a line break reads as if it did not.
    for (;;) {
        if (m_bufferPos == m_bufferLength && !RefillBuffer())
            break;
        const char* data = m_buffer.get();
        qsizetype end = m_bufferPos;
        // Eight bytes at a time while none of them is below 14 (CR, LF and NUL are).
        constexpr quint64 kOnes = 0x0101010101010101ull;
        while (end + 8 <= m_bufferLength) {
            quint64 word;
            std::memcpy(&word, data + end, 8);
            // The test flags a word holding a byte below 14; any flag at all hands over to the
            // byte loop below, which finds the exact position.
            if ((word - kOnes * 14) & ~word & (kOnes * 0x80))
                break;
            end += 8;
        }
        while (end < m_bufferLength && !IsLineBreak(data[end]))
            ++end;
        // The piece up to the break, or to the end of the buffer, joins what earlier fills gave.
        m_line.append(data + m_bufferPos, end - m_bufferPos);
        m_bufferPos = end;
        if (end < m_bufferLength) {
            // A break after characters ends the line; one before any character is skipped and the
            // scan goes on, after noting it if it is a NUL.
            if (!m_line.isEmpty())
                break;
            NoteNulByte(m_bufferPos);
            ++m_bufferPos; // a line break before any character of the line
        }
    }
    // The breaks after the line go with it.
    for (;;) {
        if (m_bufferPos == m_bufferLength && !RefillBuffer())
            break;
        if (!IsLineBreak(m_buffer[m_bufferPos]))
            break;
        // NUL bytes among the trailing breaks are recorded too, by their offset.
        NoteNulByte(m_bufferPos);
        ++m_bufferPos;
    }
    if (m_line.isEmpty())
        return false;
    ++m_lineNumber;
    return true;
}

// Like ReadValue but always hands back a QByteArray: a view into the line is copied into m_token,
// while a gathered value is already there. The returned reference is overwritten by the next call.
const QByteArray& TkbmCustomCSVStreamFormat::ReadToken(char quote, bool* isNull) {
    const char* data;
    qsizetype size;
    ReadValue(quote, isNull, &data, &size);
    if (data != m_token.constData()) {
        m_token.resize(0);
        m_token.append(data, size);
    }
    return m_token;
}

// Cuts the next value from m_line at m_linePos and moves past its delimiter; the field and the
// record delimiter both end a value. Null means an empty unquoted slot: a delimiter straight away,
// or the end of the line without a quote character; a quoted empty value "" is an empty text, not
// null.
void TkbmCustomCSVStreamFormat::ReadValue(char quote, bool* isNull, const char** value, qsizetype* valueSize) {
    *isNull = false;
    const qsizetype length = m_line.size();
    const char* data = m_line.constData();
    const char fieldDelimiter = m_fieldDelimiter;
    const char recordDelimiter = CSVRecordDelimiter;
    const auto isDelimiter = [&](char c) { return c == fieldDelimiter || (recordDelimiter && c == recordDelimiter); };
    // Most values are views into the line; only a value with doubled quotes is gathered in m_token.
    const auto view = [&](qsizetype start, qsizetype end) {
        *value = data + start;
        *valueSize = end - start;
    };
    const auto gathered = [&] {
        *value = m_token.constData();
        *valueSize = m_token.size();
    };
    // Past the end of the line: with a quote character, an empty text; without one, null.
    if (m_linePos >= length) {
        *isNull = !quote;
        view(0, 0);
        return;
    }
    if (quote && data[m_linePos] == quote) {
        ++m_linePos;
        bool gathering = false;
        qsizetype start = m_linePos;
        for (;;) {
            // Each pass finds the next quote; a doubled one adds the text before it plus one quote
            // to m_token and goes on, so "a""b" gives a"b, gathered, while "ab" stays a view into
            // the line.
            const char* found =
                static_cast<const char*>(std::memchr(data + m_linePos, quote, size_t(length - m_linePos)));
            if (!found) {
                // No closing quote: only the text up to the last doubled quote counts.
                NoteBrokenQuote(true);
                m_linePos = length;
                if (gathering)
                    gathered();
                else
                    view(start, start);
                return;
            }
            const qsizetype at = found - data;
            m_linePos = at + 1;
            if (m_linePos < length && data[m_linePos] == quote) {
                if (!gathering) {
                    m_token.resize(0);
                    gathering = true;
                }
                m_token.append(data + start, at - start + 1); // the text and one quote character
                ++m_linePos;
                start = m_linePos;
                continue;
            }
            if (gathering) {
                m_token.append(data + start, at - start);
                gathered();
            } else {
                view(start, at);
            }
            if (m_linePos < length) {
                // The character after the closing quote, normally the delimiter; anything else means a quote
                // inside the value that was not doubled, and the values after it are shifted.
                if (!isDelimiter(data[m_linePos]))
                    NoteBrokenQuote(false);
                ++m_linePos;
            }
            return;
        }
    }
    // An unquoted empty slot, such as the middle of a,,b, is null.
    if (isDelimiter(data[m_linePos])) {
        view(m_linePos, m_linePos);
        ++m_linePos;
        *isNull = true;
        return;
    }
    const qsizetype start = m_linePos;
    while (m_linePos < length && !isDelimiter(data[m_linePos]))
        ++m_linePos;
    view(start, m_linePos);
    if (m_linePos < length)
        ++m_linePos;
    if (!quote && *valueSize == 0)
        *isNull = true;
}

void TkbmCustomCSVStreamFormat::NoteNulByte(qsizetype bufferPos) {
    // Keeps the stream offset of the first NUL met among line breaks; later ones are ignored.
    if (m_buffer[bufferPos] == '\0' && m_findings.FirstNulByte < 0)
        m_findings.FirstNulByte = m_bufferStart + bufferPos;
}

void TkbmCustomCSVStreamFormat::NoteBrokenQuote(bool unclosed) {
    // The first line with a broken quote is kept once; the line of the latest unclosed quote is
    // kept for EndLoad, which checks whether it was the last line.
    if (!m_findings.FirstBrokenQuoteLine)
        m_findings.FirstBrokenQuoteLine = m_lineNumber;
    if (unclosed)
        m_unclosedQuoteLine = m_lineNumber;
}

// ---------------------------------------------------------------------------------------------------
// Load

void TkbmCustomCSVStreamFormat::BeginLoad(TkbmMemTable& table) {
    // Resets every reading state, so one format object can load again after an earlier load.
    // m_sourceSize is the bytes left from the current position, or 0 for a sequential stream whose
    // size is unknown; 0 turns progress off and lets ReadDefinitions and ReadRecords test for an
    // empty source.
    TkbmCustomStreamFormat::BeginLoad(table);
    m_table = &table;
    m_buffer.reset(new char[kReadBufferSize]);
    m_bufferPos = m_bufferLength = 0;
    m_bufferStart = 0;
    m_sourceSize = WorkStream()->isSequential() ? 0 : WorkStream()->size() - WorkStream()->pos();
    m_fills = 0;
    m_line.clear();
    m_linePos = 0;
    m_haveLine = false;
    m_lineNumber = 0;
    m_unclosedQuoteLine = 0;
    m_shortRecordLine = 0;
    m_findings = {};
}

void TkbmCustomCSVStreamFormat::EndLoad(TkbmMemTable& table) {
    // The last line read is the source's last one unless the load stopped early.
    m_findings.Lines = m_lineNumber;
    // The last line counts as cut when it ended inside an open quote or gave fewer values than
    // there are columns, as a file stopped part way through writing would.
    m_findings.LastLineCut =
        m_lineNumber > 0 && (m_unclosedQuoteLine == m_lineNumber || m_shortRecordLine == m_lineNumber);
    // The read buffer and line are released only after the findings are taken.
    m_buffer.reset();
    m_line.clear();
    m_table = nullptr;
    TkbmCustomStreamFormat::EndLoad(table);
}

namespace {
// Splits "a,""b c"",d e" as a comma list: quoted values whole (inner quotes undoubled), unquoted
// values end at a comma or at a space, spaces around values are skipped, a comma at the very end
// adds an empty value.
QStringList SplitCommaText(const QString& text) {
    QStringList values;
    qsizetype p = 0;
    const qsizetype n = text.size();
    // Blanks are the characters 1 to 32; NUL is not a blank. For example, a , "x""y", gives a, x"y
    // and an empty value.
    const auto isBlank = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= ' '; };
    while (isBlank(p))
        ++p;
    while (p < n) {
        QString value;
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        value += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                // A quoted value with no closing quote takes the rest of the text.
                value += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > ' ' && text[p] != u',')
                ++p;
            value = text.mid(start, p - start);
        }
        values << value;
        while (isBlank(p))
            ++p;
        if (p < n && text[p] == u',') {
            if (p + 1 == n)
                values << QString();
            do
                ++p;
            while (isBlank(p));
        }
    }
    return values;
}

bool ToInteger(const QString& text, int* value) {
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    return ok;
}
} // namespace

// Turns one definition, already unquoted, into an index definition or a field. The name is the
// text before the first '=', the rest is split by SplitCommaText; a field line is read from both
// ends, since REQ and RO may or may not stand between the width and the kind.
void TkbmCustomCSVStreamFormat::ReadDefinitionLine(TkbmMemTable& table, const QString& text, bool inIndex) {
    const qsizetype eq = text.indexOf(u'=');
    const QString name = eq < 0 ? text : text.left(eq);
    QStringList values = SplitCommaText(eq < 0 ? QString() : text.mid(eq + 1));
    if (inIndex) {
        TIndexDef def;
        def.Fields = values.value(0);
        def.DisplayName = values.value(1);
        if (text.contains(QLatin1String(",CASE")))
            def.Options |= ixCaseInsensitive;
        if (text.contains(QLatin1String(",DESC")))
            def.Options |= ixDescending;
        if (text.contains(QLatin1String(",UNIQ")))
            def.Options |= ixUnique;
        if (text.contains(QLatin1String(",NONMT")))
            def.Options |= ixNonMaintained;
        // The display name, when given, becomes the index's name; the text before '=' serves
        // otherwise.
        def.Name = def.DisplayName.isEmpty() ? name : def.DisplayName;
        table.IndexDefs().push_back(def);
        return;
    }
    QString defaultExpression;
    // More than six values means a default expression is last; after it is taken, the last of six
    // or more values is the kind, and shorter lines take Data. With REQ and RO the line has nine:
    // type, size, label, mask, width, REQ, RO, kind, default.
    if (values.size() > 6)
        defaultExpression = values.takeLast();
    const QString kindName = values.size() >= 6 ? values.last() : QStringLiteral("Data");
    const QString typeName = values.value(0);
    TFieldType type;
    // An unknown or unsupported type stops the load, naming both the type and the whole line.
    if (!FieldTypeFromName(typeName, &type) || !IsSupportedFieldType(type))
        throw EMemTableError(QStringLiteral("Unknown field type (%1) in CSV file. (%2)").arg(typeName, text));
    int size, width;
    if (!ToInteger(values.value(1), &size))
        throw EMemTableError(QStringLiteral("'%1' is not a valid integer value").arg(values.value(1)));
    if (!ToInteger(values.value(4), &width))
        throw EMemTableError(QStringLiteral("'%1' is not a valid integer value").arg(values.value(4)));
    // The flags are looked for anywhere in the definition, as the format always did.
    const bool required = text.contains(QLatin1String(",REQ"));
    const bool readOnly = text.contains(QLatin1String(",RO"));
    const bool invisible = text.contains(QLatin1String(",INV"));
    // The field definition and its field are made here, one per line in file order; the table
    // opens at the TABLEDEF END marker.
    table.FieldDefs().push_back({name, type, size, required});
    TField* field = table.CreateField(table.FieldDefs().back());
    field->SetFieldKind(FieldKindFromName(kindName));
    const QString label = values.value(2);
    // A label equal to the name is stored as empty.
    field->SetDisplayLabel(label == name ? QString() : label);
    field->SetEditMask(values.value(3));
    field->SetReadOnly(readOnly);
    field->SetDisplayWidth(width);
    field->SetDefaultExpression(defaultExpression);
    // INV may appear in a definition, though WriteDefinitions never writes it; without it the
    // field is visible.
    field->SetVisible(!invisible);
}

// Reads lines until the first one that is neither a marker nor inside the TABLEDEF block and
// leaves it in m_line with m_haveLine set; that is the header or, without one, the first record.
// Without sfLoadDef the block is read and skipped, keeping the table's own fields and index
// definitions. If the stream ends first, m_haveLine is false.
void TkbmCustomCSVStreamFormat::ReadDefinitions(TkbmMemTable& table) {
    // An empty seekable source returns at once; a sequential one is always tried.
    if (m_sourceSize == 0 && WorkStream()->atEnd())
        return;
    const bool loadDef = Has(sfLoadDef);
    bool inBlock = false;
    bool inIndex = false;
    while ((m_haveLine = ReadLine())) {
        bool isNull;
        const QByteArray first = ReadToken(CSVQuote, &isNull);
        // The version value is read and not checked.
        if (first == "@@FILE VERSION@@") {
            ReadToken(CSVQuote, &isNull);
            continue;
        }
        if (first == "@@TABLEDEF START@@") {
            inBlock = true;
            // The file's fields replace the table's: the table closes and loses its field
            // definitions and fields before the lines that follow create new ones.
            if (loadDef) {
                table.Close();
                table.FieldDefs().clear();
                table.DestroyFields();
            }
            continue;
        }
        if (first == "@@TABLEDEF END@@") {
            inBlock = false;
            // The table opens at the end marker even without sfLoadDef.
            table.Open();
            continue;
        }
        if (first == "@@INDEXDEF START@@") {
            inIndex = true;
            if (loadDef)
                table.IndexDefs().clear();
            continue;
        }
        if (first == "@@INDEXDEF END@@") {
            inIndex = false;
            continue;
        }
        if (!inBlock) {
            m_linePos = 0; // the header or the first record line
            return;
        }
        if (!loadDef)
            continue;
        // The whole line is one quoted text: the definition.
        QString text = ansi::ToUnicode(m_line);
        // The definition was written as one quoted value: the outer quotes come off and doubled
        // ones are undone, leaving name=type,... with its inner double-quoted texts for
        // SplitCommaText.
        if (CSVQuote && text.size() >= 2 && text.startsWith(QLatin1Char(CSVQuote)) &&
            text.endsWith(QLatin1Char(CSVQuote))) {
            text = text.mid(1, text.size() - 2);
            text.replace(QString(2, QLatin1Char(CSVQuote)), QString(QLatin1Char(CSVQuote)));
        }
        ReadDefinitionLine(table, text, inIndex);
    }
}

QStringList TkbmCustomCSVStreamFormat::ListFileFields(TkbmMemTable& table) {
    // The header's columns are given only in a real load with a line waiting and a header
    // expected; otherwise the base class answers. Each value of the line is one column, and
    // HeaderRead records that the line served as a header.
    if (!LoadingProper() || !m_haveLine || Has(sfLoadNoHeader))
        return TkbmCustomStreamFormat::ListFileFields(table);
    QStringList columns;
    m_findings.HeaderRead = true;
    m_linePos = 0;
    while (m_linePos < m_line.size()) {
        bool isNull;
        columns << ansi::ToUnicode(ReadToken(CSVQuote, &isNull));
    }
    return columns;
}

// Matches a header column to the first field whose display label is equal with only ASCII letters
// folded to upper case, so é and É differ. Returns -1 for no match or outside a real load.
int TkbmCustomCSVStreamFormat::MatchFileField(TkbmMemTable& table, const QString& column, int) {
    if (!LoadingProper())
        return -1;
    const auto asciiUpper = [](const QString& s) {
        QString upper = s;
        for (QChar& ch : upper)
            if (ch >= u'a' && ch <= u'z')
                ch = QChar(ch.unicode() - 32);
        return upper;
    };
    const QString wanted = asciiUpper(column);
    for (int i = 0; i < table.FieldCount(); ++i)
        if (asciiUpper(table.Field(i)->DisplayLabel()) == wanted)
            return i;
    return -1;
}

// Stores one non-null value through the field's own setters; used when the direct path declines a
// value, when a load handler is set, or with sfLoadLocalFormat. Parse failures raise
// EMemTableError naming the value.
void TkbmCustomCSVStreamFormat::StoreValue(TField* field, const QByteArray& raw) {
    const TFieldType type = field->DataType();
    if (IsTextType(type)) {
        // Text with no percent holds no escape and goes in as its bytes unchanged.
        if (!std::memchr(raw.constData(), '%', size_t(raw.size()))) {
            field->SetAsAnsiString(raw);
            return;
        }
        const QString text = ansi::ToUnicode(raw);
        QString value;
        value.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            // A percent at the very end has nothing after it and is kept.
            if (ch != u'%' || i + 1 >= text.size()) {
                value += ch;
                continue;
            }
            const QChar next = text[i + 1];
            if (next == u'0' || next == u'n' || next == u'c' || next == u'%') {
                value += next == u'0'   ? QChar(u'\0')
                         : next == u'n' ? QChar(u'\n')
                         : next == u'c' ? QChar(u'\r')
                                        : QChar(u'%');
                ++i;
                continue;
            }
            // %u needs four more characters, read as hex, so %u0416 becomes the unit 0x0416 and i
            // moves past all six; fewer or non-hex characters leave the percent as text.
            if (next == u'u' && i + 6 <= text.size()) {
                bool ok = false;
                const ushort unit = text.mid(i + 2, 4).toUShort(&ok, 16);
                if (ok) {
                    value += QChar(unit);
                    i += 5;
                    continue;
                }
            }
            value += ch; // not an escape of the format: kept as it is
        }
        field->SetAsString(value);
        return;
    }
    if (IsBinaryType(type)) {
        field->SetAsBytes(DecodeBytes(raw));
        return;
    }
    const TCsvForm form = FormOf(type);
    if (form == TCsvForm::Boolean) {
        // True only for an exact match of CSVTrueString; any other text, an empty one included, is
        // false.
        field->SetAsBoolean(ansi::ToUnicode(raw) == CSVTrueString);
        return;
    }
    // An empty value of any other type is null.
    if (raw.isEmpty()) {
        field->Clear();
        return;
    }
    const char* begin = raw.constData();
    const char* end = begin + raw.size();
    const bool local = Has(sfLoadLocalFormat);
    const auto text = [&] { return ansi::ToUnicode(raw); };
    switch (form) {
    case TCsvForm::Integer: {
        qint64 value;
        if (!neutraltext::ParseInteger(begin, end, &value))
            ConversionError("'%1' is not a valid integer value", text());
        field->SetAsLargeInt(value);
        break;
    }
    case TCsvForm::Float:
    case TCsvForm::Currency:
    case TCsvForm::Decimal: {
        double value = 0;
        bool ok = false;
        if (local)
            value = QLocale().toDouble(text().trimmed(), &ok);
        else
            ok = neutraltext::ParseFloat(begin, end, &value);
        if (!ok)
            ConversionError("'%1' is not a valid floating point value", text());
        field->SetAsFloat(value);
        break;
    }
    case TCsvForm::Date: {
        qint64 days;
        // With sfLoadLocalFormat the locale's short date is tried first and used if it falls
        // within daystamp's range; otherwise, and always without the option, the neutral
        // dd/mm/yyyy form decides.
        const QDate date = local ? QLocale().toDate(text().trimmed(), QLocale::ShortFormat) : QDate();
        if (date.isValid() && daystamp::DayInRange(QDate(1899, 12, 30).daysTo(date)))
            days = QDate(1899, 12, 30).daysTo(date);
        else if (!neutraltext::ParseDate(begin, end, &days))
            ConversionError("'%1' is not a valid date", text());
        // The day count goes in as a float, the field's setter storing it.
        field->SetAsFloat(double(days));
        break;
    }
    case TCsvForm::Time: {
        qint64 ms;
        const QTime time = local ? QLocale().toTime(text().trimmed(), LocalTimeFormat()) : QTime();
        if (time.isValid())
            ms = time.msecsSinceStartOfDay();
        else if (!neutraltext::ParseTime(begin, end, &ms))
            ConversionError("'%1' is not a valid time", text());
        // The milliseconds since midnight go in as a QTime.
        field->SetValue(QTime::fromMSecsSinceStartOfDay(int(ms)));
        break;
    }
    case TCsvForm::DateTime: {
        qint64 days = 0, ms = 0;
        bool ok = false;
        if (local) {
            const QString s = text().trimmed();
            // The local form is tried as short date plus time, then as a date alone at midnight; a
            // result outside the day range falls back to the neutral parse.
            QDateTime value =
                QLocale().toDateTime(s, QLocale().dateFormat(QLocale::ShortFormat) + u' ' + LocalTimeFormat());
            if (!value.isValid()) {
                const QDate date = QLocale().toDate(s, QLocale::ShortFormat);
                if (date.isValid())
                    value = QDateTime(date, QTime(0, 0));
            }
            if (value.isValid()) {
                days = QDate(1899, 12, 30).daysTo(value.date());
                ms = value.time().msecsSinceStartOfDay();
                ok = daystamp::DayInRange(days);
            }
        }
        if (!ok) {
            qint64 key = 0;
            ok = neutraltext::ParseDateTime(begin, end, &key);
            days = daystamp::DaysOfKey(key);
            ms = daystamp::MsOfKey(key);
        }
        if (!ok)
            ConversionError("'%1' is not a valid date and time", text());
        // Days and milliseconds are joined into one key, e.g. day 2 at one second past midnight is
        // 2*kMsPerDay + 1000, and handed to the field as its float.
        field->SetAsFloat(daystamp::DoubleFromKey(days * daystamp::kMsPerDay + ms));
        break;
    }
    default:
        field->SetAsString(text());
        break;
    }
}

// Writes a neutral value straight into the record being built, skipping the field's conversions;
// returns false, with the record untouched, when the value needs StoreValue: non-ASCII text, a %u
// escape, a value that does not parse, or a true text that does not survive the trip to 1252.
bool TkbmCustomCSVStreamFormat::StoreStored(TRecordBuilder& record, const TCsvColumn& column, const char* data,
                                            qsizetype size) {
    const int i = column.index;
    switch (FormOf(column.type)) {
    case TCsvForm::Text: {
        if (!ansi::IsAscii(data, size))
            return false; // 1252 characters beyond Latin-1 need the text path
        if (const char* percent = static_cast<const char*>(std::memchr(data, '%', size_t(size)))) {
            // The escapes of the format, undone on the bytes; the runs between them are copied whole.
            m_unescaped.resize(size);
            char* out = m_unescaped.data();
            qsizetype n = 0;
            const char* p = data;
            const char* end = data + size;
            while (percent) {
                std::memcpy(out + n, p, size_t(percent - p));
                n += percent - p;
                p = percent + 1;
                const char next = p < end ? *p : '\0';
                if (p < end && next == 'u')
                    return false; // a character 1252 cannot hold
                if (p < end && (next == '0' || next == 'n' || next == 'c' || next == '%')) {
                    out[n++] = next == '0' ? '\0' : next == 'n' ? '\n' : next == 'c' ? '\r' : '%';
                    ++p;
                } else {
                    out[n++] = '%'; // not an escape of the format: kept as it is
                }
                percent = static_cast<const char*>(std::memchr(p, '%', size_t(end - p)));
            }
            std::memcpy(out + n, p, size_t(end - p));
            n += end - p;
            data = out;
            size = n;
        }
        // String fields cut the value at their width; other text types keep all of it.
        record.SetLatin1(i, data, column.width > 0 ? std::min<qsizetype>(size, column.width) : size);
        return true;
    }
    case TCsvForm::Boolean:
        if (!m_trueTextExact)
            return false;
        // True exactly when the bytes equal the true text; everything else, empty included, is
        // false.
        record.SetInt(i, size == m_trueText.size() && std::memcmp(data, m_trueText.constData(), size_t(size)) == 0);
        return true;
    case TCsvForm::Integer: {
        qint64 value;
        if (!neutraltext::ParseInteger(data, data + size, &value))
            return false; // the field's own conversion names the fault
        // ftLargeint keeps all 64 bits; other integer types keep the low 32 bits, sign-extended.
        record.SetInt(i, column.type == ftLargeint ? value : qint64(qint32(value)));
        return true;
    }
    case TCsvForm::Float: {
        double value;
        if (!neutraltext::ParseFloat(data, data + size, &value))
            return false;
        record.SetFloat(i, value);
        return true;
    }
    case TCsvForm::Currency:
    case TCsvForm::Decimal: {
        double value;
        // The bound keeps value*10000 inside qint64 before rounding: 12.5 becomes 125000, while
        // larger amounts go through StoreValue.
        if (!neutraltext::ParseFloat(data, data + size, &value) || !(std::fabs(value * 10000.0) < 9.2e18))
            return false;
        record.SetInt(i, std::llround(value * 10000.0));
        return true;
    }
    case TCsvForm::Date: {
        qint64 days;
        if (!neutraltext::ParseDate(data, data + size, &days))
            return false;
        // Days, milliseconds and keys are stored as the same integers AppendFormatted reads when
        // saving.
        record.SetInt(i, days);
        return true;
    }
    case TCsvForm::Time: {
        qint64 ms;
        if (!neutraltext::ParseTime(data, data + size, &ms))
            return false;
        record.SetInt(i, ms);
        return true;
    }
    case TCsvForm::DateTime: {
        qint64 key;
        if (!neutraltext::ParseDateTime(data, data + size, &key))
            return false;
        record.SetInt(i, key);
        return true;
    }
    default:
        return false;
    }
}

// Appends one record per line, from the line ReadDefinitions left or the next one, to the end of
// the source. Columns map to fields by LoadFieldMap, decided once; values beyond the mapped
// columns are ignored, and a line with fewer values leaves the remaining fields unset by this loop
// and is marked short.
void TkbmCustomCSVStreamFormat::ReadRecords(TkbmMemTable& table) {
    // Nothing to do on an empty source with no line waiting, or when data are not to be loaded.
    if ((m_sourceSize == 0 && !m_haveLine) || !Has(sfLoadData))
        return;
    if (!table.Active())
        table.Open();
    // The counter continues above every number already in the table.
    table.SetAutoIncMax(std::max(table.AutoIncMinValue() - 1, table.HighestStoredAutoInc()));
    // The waiting line is the first record only under sfLoadNoHeader; otherwise it was the header,
    // and the first record is the next line.
    if (!(Has(sfLoadNoHeader) && m_haveLine))
        m_haveLine = ReadLine();
    // What each column feeds, decided once: the field, or nothing.
    const std::vector<int>& map = LoadFieldMap();
    const bool allKinds = Has(sfLoadFieldKind);
    std::vector<TCsvColumn> columns;
    for (const int index : map) {
        TCsvColumn column{-1, ftUnknown, 0, nullptr};
        // Calculated and lookup fields are fed only under sfLoadFieldKind; otherwise their columns
        // are read and dropped like unmapped ones.
        if (index >= 0 && (allKinds || table.Field(index)->FieldKind() == fkData)) {
            TField* field = table.Field(index);
            const TFieldType type = field->DataType();
            // Only these types carry a width that StoreStored enforces; 0 means no limit.
            const bool widthLimited = type == ftString || type == ftFixedChar || type == ftWideString;
            column = {index, type, widthLimited ? std::max(field->Size(), 0) : 0, field};
        }
        columns.push_back(column);
    }
    m_trueText = ansi::FromUnicode(CSVTrueString);
    // The direct boolean test compares bytes, which is only right when the true text survives the
    // trip to 1252 and back.
    m_trueTextExact = ansi::ToUnicode(m_trueText) == CSVTrueString;
    // Neutral values go straight into the record; the rest through the field's conversions.
    const bool direct = !OnFormatLoadField && !Has(sfLoadLocalFormat);
    while (m_haveLine) {
        // Each line becomes one appended record, posted or cancelled at the end of the line.
        table.Append();
        m_linePos = 0;
        size_t c = 0;
        // Reading stops at the end of the line, so missing trailing values leave c below the
        // column count.
        for (; c < columns.size() && m_linePos < m_line.size(); ++c) {
            bool isNull;
            const char* data;
            qsizetype size;
            ReadValue(CSVQuote, &isNull, &data, &size);
            const TCsvColumn& column = columns[c];
            if (column.index < 0)
                continue;
            TField* field = column.field;
            if (OnFormatLoadField) {
                QString text = ansi::ToUnicode(data, size);
                OnFormatLoadField(*this, field, text, isNull);
                // Back to the file's form; %uXXXX keeps what 1252 cannot hold in text values.
                QByteArray changed;
                for (QChar ch : text) {
                    const int b = ansi::ByteOf(ch.unicode());
                    if (b >= 0)
                        changed += char(b);
                    else
                        changed += QByteArray("%u") + QByteArray::number(ch.unicode(), 16).rightJustified(4, '0');
                }
                // The handler may turn a value null or non-null; a changed text goes through
                // StoreValue, which reads the %u escapes back.
                if (isNull)
                    field->Clear();
                else
                    StoreValue(field, changed);
            } else if (isNull) {
                // A null value is set null in the record directly, with no conversion.
                table.EditRecord().SetNull(column.index);
            } else if (!direct || !StoreStored(table.EditRecord(), column, data, size)) {
                StoreValue(field, QByteArray(data, size));
            }
            if (table.OnLoadField)
                table.OnLoadField(table, column.index, field);
        }
        // The short line is remembered so EndLoad can tell whether it was the last one.
        if (c < columns.size())
            m_shortRecordLine = m_lineNumber;
        bool accept = true;
        // The record handler may refuse the record, which is then cancelled instead of posted.
        if (table.OnLoadRecord)
            table.OnLoadRecord(table, accept);
        if (accept)
            table.Post();
        else
            table.Cancel();
        m_haveLine = ReadLine();
    }
}
