/*
 * Turns the rows of a data grid or an item model into export output: tab or CSV text, HTML, XML,
 * an XLS workbook, or painted pages for PDF and printing. Two source adapters map export column
 * indexes onto grid or model columns, and every writer reads only through that TExportSource
 * interface. ExportRows opens a replacing file, hands it to the writer for the chosen format, and
 * commits only when every write succeeded. Report calls the progress callback; a false answer
 * throws ECancelled, which ExportRows turns into a cancelled export. The XLS path builds the sheet
 * streams first to fill the shared string table, writes the workbook globals in front of them,
 * patches the sheet offsets, and wraps the result in a compound document.
 */
#include "platform/widgets/exportwriters.h"

#include "platform/base/replacingfile.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/base/replacingfile.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStringConverter>
#include <QTextStream>
#include <QXmlStreamWriter>
#include <QtEndian>
#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------------
// Sources

TGridExportSource::TGridExportSource(const TDataGrid& grid, std::vector<int> columns)
    : m_grid(grid), m_columns(std::move(columns)) {
    // An empty column list means every visible grid column, in the grid's display order.
    if (m_columns.empty())
        m_columns = grid.VisibleColumnsInOrder();
    // m_rows maps an export row index to a dataset row in the view's order; it is taken once here,
    // so every later Value and Text call indexes into it.
    if (grid.ViewModel())
        m_rows = grid.ViewModel()->OrderedRows();
}

QString TGridExportSource::Caption(int column) const {
    // Each accessor turns the export column index into a grid column through m_columns, so the
    // index must lie within m_columns.
    return m_grid.Column(m_columns[size_t(column)]).Caption;
}
int TGridExportSource::Width(int column) const {
    return m_grid.ColumnWidth(m_columns[size_t(column)]);
}

bool TGridExportSource::RightAligned(int column) const {
    // The alignment flags are tested bitwise, so a combined alignment such as right plus vertical
    // centre still counts as right aligned.
    return m_grid.Column(m_columns[size_t(column)]).Alignment & Qt::AlignRight;
}

// Value gives typed data for the XML and XLS writers; an invalid QVariant stands for null and is
// passed on as is.
QVariant TGridExportSource::Value(int row, int column) const {
    const TDataGridColumn& col = m_grid.Column(m_columns[size_t(column)]);
    const QVariant value = m_grid.DataSet()->RowValue(m_rows[size_t(row)], col.Field);
    // Masked columns and columns with an OnGetText handler export their displayed text rather than
    // the stored value, so typed output matches what the grid shows; a null value stays null.
    if (col.Masked || col.OnGetText)
        return value.isValid() ? QVariant(Text(row, column)) : QVariant();
    // Byte arrays are never exported raw; they are replaced by the cell's text.
    if (value.typeId() == QMetaType::QByteArray)
        return Text(row, column);
    return value;
}

QString TGridExportSource::Text(int row, int column) const {
    const int gridColumn = m_columns[size_t(column)];
    const TDataGridColumn& col = m_grid.Column(gridColumn);
    // Boolean fields always give the fixed words "True" or "False", or an empty string for null,
    // whatever text the grid would show for them.
    if (m_grid.DataSet()->Field(col.Field)->DataType() == ftBoolean) {
        const QVariant v = m_grid.DataSet()->RowValue(m_rows[size_t(row)], col.Field);
        return v.isValid() ? (v.toBool() ? QStringLiteral("True") : QStringLiteral("False")) : QString();
    }
    // Every other field takes the grid's own cell text for the dataset row behind this export row.
    return m_grid.CellText(m_rows[size_t(row)], gridColumn);
}

TModelExportSource::TModelExportSource(const QAbstractItemModel& model, std::vector<int> columns)
    : m_model(model), m_columns(std::move(columns)) {
    // An empty column list means every model column, from 0 up to columnCount() - 1.
    if (m_columns.empty())
        for (int c = 0; c < model.columnCount(); ++c)
            m_columns.push_back(c);
}

QString TModelExportSource::Caption(int column) const {
    // Captions come from the model's horizontal header for the mapped column.
    return m_model.headerData(m_columns[size_t(column)], Qt::Horizontal).toString();
}
int TModelExportSource::RowCount() const {
    // Only rows under the model's root are counted, so a tree model exports just its top level.
    return m_model.rowCount();
}

// Value prefers the edit role, which usually holds the typed data, and falls back to the display
// role when the model gives no edit data for the cell.
QVariant TModelExportSource::Value(int row, int column) const {
    const QModelIndex idx = m_model.index(row, m_columns[size_t(column)]);
    const QVariant edit = idx.data(Qt::EditRole);
    return edit.isValid() ? edit : idx.data(Qt::DisplayRole);
}

QString TModelExportSource::Text(int row, int column) const {
    // Text always uses the display role, so it matches what a view of the model shows.
    return m_model.index(row, m_columns[size_t(column)]).data(Qt::DisplayRole).toString();
}

// ---------------------------------------------------------------------------------------------------
// Names

QString ExportFormatName(TExportFormat format) {
    // The array is indexed by the enum value itself, so its order must follow the order of
    // TExportFormat's values.
    static const char* const names[] = {"Text", "CSV", "HTML", "XML", "XLS", "PDF"};
    return QString::fromLatin1(names[format]);
}

QString ExportFormatExtension(TExportFormat format) {
    // Indexed by the enum value like the names above, so both arrays must keep the same order.
    static const char* const extensions[] = {"txt", "csv", "html", "xml", "xls", "pdf"};
    return QString::fromLatin1(extensions[format]);
}

namespace {

// Thrown by Report out of any writer when the progress callback asks to stop; ExportRows catches
// it and abandons the file.
class ECancelled {};

// Report calls the callback only on every 2048th row and on the last row; with 5000 rows it
// reports 40 at row 2048, 81 at row 4096 and 100 at row 5000. The qint64 product keeps done × 100
// from overflowing an int for large row counts.
void Report(const TExportSettings& settings, int done, int total) {
    // With no callback or no rows nothing is reported, which also keeps the division below from
    // dividing by zero.
    if (!settings.Progress || total <= 0)
        return;
    if (done % 2048 != 0 && done != total)
        return;
    if (!settings.Progress(int(qint64(done) * 100 / total)))
        throw ECancelled();
}

// NeutralText gives locale-independent text for the XML writer, so the file reads the same on
// every machine.
QString NeutralText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
        // Fifteen significant digits in 'g' form: 0.1 gives "0.1" and 1e20 gives "1e+20".
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        // Date-times are written without milliseconds or a time zone.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return v.toString();
    }
}

// ---- Text and CSV

QString Quoted(const QString& text) {
    // Every double quote is doubled and the whole text wrapped in quotes: He said "hi" becomes "He
    // said ""hi""".
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// WriteDelimited writes UTF-8 with a byte order mark and CRLF line ends: a line of captions, then
// one line per row built from Text, so values appear as the source displays them.
void WriteDelimited(QIODevice& device, const TExportSource& source, QChar separator, bool quoteAll,
                    const TExportSettings& settings) {
    QTextStream out(&device);
    out.setEncoding(QStringConverter::Utf8);
    out.setGenerateByteOrderMark(true);
    auto field = [&](const QString& text) {
        // A field is quoted when quoteAll is set (the tab format always sets it), or when it holds
        // the separator, a quote or a line break, or begins or ends with a space, so it reads back
        // as the same single field.
        const bool needsQuotes = quoteAll || text.contains(separator) || text.contains(QLatin1Char('"')) ||
                                 text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                                 text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
        return needsQuotes ? Quoted(text) : text;
    };
    const int columns = source.ColumnCount();
    // The separator goes before every field except the first, so no line ends with a separator.
    for (int c = 0; c < columns; ++c)
        out << (c ? QString(separator) : QString()) << field(source.Caption(c));
    out << "\r\n";
    const int rows = source.RowCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            out << (c ? QString(separator) : QString()) << field(source.Text(r, c));
        out << "\r\n";
        // Progress is reported after each data row; the caption line is not counted.
        Report(settings, r + 1, rows);
    }
    // Flushing pushes the buffered text into the device before the function returns, so
    // ExportRows' check of the device sees any failed write.
    out.flush();
}

// ---- HTML

void WriteHtml(QIODevice& device, const TExportSource& source, const TExportSettings& settings) {
    // No byte order mark here; the meta tag in the head declares UTF-8 instead.
    QTextStream out(&device);
    out.setEncoding(QStringConverter::Utf8);
    // The title is escaped once and reused in both the title tag and the heading.
    const QString title = settings.Title.toHtmlEscaped();
    out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" << title << "</title>\n"
        << "<style>table{border-collapse:collapse;font-family:Tahoma,Arial,sans-serif;font-size:9pt}"
           "th{background:#d4d0c8;text-align:left}th,td{border:1px solid #a0a0a0;padding:2px 6px}"
           "td.n{text-align:right}</style>\n</head>\n<body>\n";
    // The heading appears only when a title was given.
    if (!title.isEmpty())
        out << "<h3>" << title << "</h3>\n";
    out << "<table>\n<thead><tr>";
    const int columns = source.ColumnCount();
    for (int c = 0; c < columns; ++c)
        out << "<th>" << source.Caption(c).toHtmlEscaped() << "</th>";
    out << "</tr></thead>\n<tbody>\n";
    const int rows = source.RowCount();
    for (int r = 0; r < rows; ++r) {
        out << "<tr>";
        for (int c = 0; c < columns; ++c)
            out << (source.RightAligned(c) ? "<td class=\"n\">" : "<td>") << source.Text(r, c).toHtmlEscaped()
                << "</td>";
        out << "</tr>\n";
        Report(settings, r + 1, rows);
    }
    out << "</tbody>\n</table>\n</body>\n</html>\n";
    out.flush();
}

// ---- XML

QString TypeName(const QVariant& v) {
    // Integer and LongLong become Integer; types not listed here, unsigned integers among them,
    // fall back to String.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("Integer");
    case QMetaType::Double:
        return QStringLiteral("Float");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::QDate:
        return QStringLiteral("Date");
    case QMetaType::QTime:
        return QStringLiteral("Time");
    case QMetaType::QDateTime:
        return QStringLiteral("DateTime");
    default:
        return QStringLiteral("String");
    }
}

// WriteXml writes a DataSet element holding a Columns list, which gives each column's index,
// caption and type, and a Rows list with one Value element per cell.
void WriteXml(QIODevice& device, const TExportSource& source, const TExportSettings& settings) {
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("DataSet"));
    if (!settings.Title.isEmpty())
        xml.writeAttribute(QStringLiteral("Title"), settings.Title);
    const int columns = source.ColumnCount();
    const int rows = source.RowCount();
    xml.writeStartElement(QStringLiteral("Columns"));
    for (int c = 0; c < columns; ++c) {
        xml.writeEmptyElement(QStringLiteral("Column"));
        xml.writeAttribute(QStringLiteral("Index"), QString::number(c));
        xml.writeAttribute(QStringLiteral("Caption"), source.Caption(c));
        // A column's type comes from its first non-null value, searched from the top; a column
        // that is null in every row stays String.
        QString type = QStringLiteral("String");
        for (int r = 0; r < rows; ++r) {
            const QVariant v = source.Value(r, c);
            if (v.isValid()) {
                type = TypeName(v);
                break;
            }
        }
        xml.writeAttribute(QStringLiteral("Type"), type);
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Rows"));
    for (int r = 0; r < rows; ++r) {
        xml.writeStartElement(QStringLiteral("Row"));
        for (int c = 0; c < columns; ++c) {
            const QVariant v = source.Value(r, c);
            xml.writeStartElement(QStringLiteral("Value"));
            xml.writeAttribute(QStringLiteral("Column"), QString::number(c));
            // Null is marked with a Null="true" attribute on an empty element, which keeps it
            // apart from an empty string.
            if (!v.isValid())
                xml.writeAttribute(QStringLiteral("Null"), QStringLiteral("true"));
            else
                xml.writeCharacters(NeutralText(v));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        Report(settings, r + 1, rows);
    }
    // These close Rows and then DataSet, in the reverse order of opening.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
}

// ---- XLS: BIFF8 records

class TBiffWriter {
public:
    // Each record is a 16-bit id, a 16-bit data length and the data; the length is cut to 16 bits,
    // and the string table below keeps its pieces within kMaxRecordData.
    void Record(quint16 id, const QByteArray& data) {
        Put16(m_out, id);
        Put16(m_out, quint16(data.size()));
        m_out += data;
    }
    QByteArray& Bytes() { return m_out; }
    int Size() const { return int(m_out.size()); }

    // All helpers append little-endian: Put16(0x1234) appends 0x34 then 0x12.
    static void Put8(QByteArray& b, quint8 v) { b += char(v); }
    static void Put16(QByteArray& b, quint16 v) {
        b += char(v & 0xFF);
        b += char(v >> 8);
    }
    static void Put32(QByteArray& b, quint32 v) {
        Put16(b, quint16(v & 0xFFFF));
        Put16(b, quint16(v >> 16));
    }
    // The double's IEEE bits are copied out unchanged and written as eight little-endian bytes,
    // low word first.
    static void PutDouble(QByteArray& b, double d) {
        quint64 bits;
        memcpy(&bits, &d, 8);
        Put32(b, quint32(bits & 0xFFFFFFFFu));
        Put32(b, quint32(bits >> 32));
    }
    // A string with an 8-bit length (names of sheets and fonts), stored as UTF-16.
    static void PutShortString(QByteArray& b, const QString& s) {
        // At most 255 UTF-16 units are kept, because the length must fit in one byte; the flags
        // byte 0x01 goes before the 16-bit characters, as in every string writer here.
        const QString t = s.left(255);
        Put8(b, quint8(t.size()));
        Put8(b, 0x01);
        for (QChar c : t)
            Put16(b, c.unicode());
    }
    // A string with a 16-bit length, stored as UTF-16.
    static void PutLongString(QByteArray& b, const QString& s) {
        // The length is not capped here; the only callers pass short number-format strings.
        Put16(b, quint16(s.size()));
        Put8(b, 0x01);
        for (QChar c : s)
            Put16(b, c.unicode());
    }

private:
    // The stream built so far; Record only ever appends to it.
    QByteArray m_out;
};

// Record ids used by the workbook and sheet streams.
constexpr quint16 kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D, kDateMode = 0x0022,
                  kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC,
                  kContinue = 0x003C, kDimensions = 0x0200, kWindow2 = 0x023E, kColInfo = 0x007D, kLabelSst = 0x00FD,
                  kNumber = 0x0203, kBoolErr = 0x0205;
// The largest data size any one record may hold; the shared string table splits into CONTINUE
// records at this size.
constexpr int kMaxRecordData = 8224;
// Cell text and captions are cut to this many characters before they enter the string table.
constexpr int kMaxCellText = 32767;

// Cell formats: 15 general, 16 date-time, 17 date, 18 time, 19 header (bold).
constexpr quint16 kXfGeneral = 15, kXfDateTime = 16, kXfDate = 17, kXfTime = 18, kXfHeader = 19;

// Starts a substream; the callers pass 0x0010 for each worksheet and 0x0005 for the workbook
// globals, and every other field is a fixed value.
QByteArray Bof(quint16 type) {
    QByteArray b;
    TBiffWriter::Put16(b, 0x0600);
    TBiffWriter::Put16(b, type);
    TBiffWriter::Put16(b, 0x0DBB);
    TBiffWriter::Put16(b, 0x07CC);
    TBiffWriter::Put32(b, 0);
    TBiffWriter::Put32(b, 0x06);
    return b;
}

QByteArray Font(bool bold) {
    QByteArray b;
    // Font height is given in twentieths of a point, so 200 is the 10 pt noted; the weight is 700
    // for bold and 400 otherwise, and the font name is Arial.
    TBiffWriter::Put16(b, 200); // 10 pt
    TBiffWriter::Put16(b, 0);
    TBiffWriter::Put16(b, 0x7FFF);
    TBiffWriter::Put16(b, bold ? 700 : 400);
    TBiffWriter::Put16(b, 0);
    TBiffWriter::Put8(b, 0);
    TBiffWriter::Put8(b, 0);
    TBiffWriter::Put8(b, 0);
    TBiffWriter::Put8(b, 0);
    TBiffWriter::PutShortString(b, QStringLiteral("Arial"));
    return b;
}

// An XF record ties a font index to a number-format index; style chooses between a style XF and a
// cell XF.
QByteArray Xf(quint16 font, quint16 format, bool style) {
    QByteArray b;
    TBiffWriter::Put16(b, font);
    TBiffWriter::Put16(b, format);
    TBiffWriter::Put16(b, style ? 0xFFF5 : 0x0001); // locked; a style, or a cell of the Normal style
    TBiffWriter::Put8(b, 0x20);                     // bottom aligned
    TBiffWriter::Put8(b, 0);
    TBiffWriter::Put8(b, 0);
    TBiffWriter::Put8(b, style ? 0x00 : 0xF8);
    TBiffWriter::Put32(b, 0);
    TBiffWriter::Put32(b, 0);
    TBiffWriter::Put16(b, 0x20C0);
    return b;
}

// Dates become Excel serial numbers: whole days since 1899-12-30 plus the fraction of the day, so
// 2000-01-01 gives 36526 and 12:00 gives 0.5.
double ExcelSerial(const QVariant& v) {
    static const QDate epoch(1899, 12, 30);
    switch (v.typeId()) {
    case QMetaType::QDate:
        return double(epoch.daysTo(v.toDate()));
    case QMetaType::QTime:
        // A time alone gives only the day fraction, with no date part.
        return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    default: {
        // Any other type is read as a date-time; its date and time parts are used as stored, with
        // no time zone conversion.
        const QDateTime dt = v.toDateTime();
        return double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    }
}

// The shared string table, split into CONTINUE records as the format wants: a string never splits
// inside its header, and a split string goes on after a new flags byte.
class TSstBuilder {
public:
    // Add counts every use in m_total but stores each distinct string once; adding "A", "B", "A"
    // returns 0, 1, 0 and leaves 3 uses of 2 strings.
    int Add(const QString& text) {
        ++m_total;
        const auto it = m_index.constFind(text);
        if (it != m_index.constEnd())
            return it.value();
        const int index = int(m_strings.size());
        m_index.insert(text, index);
        m_strings.push_back(text);
        return index;
    }
    int Total() const { return m_total; }

    // The first record starts with the count of uses and the count of distinct strings, then the
    // strings in index order.
    void Write(TBiffWriter& biff) const {
        std::vector<QByteArray> records(1);
        TBiffWriter::Put32(records[0], quint32(m_total));
        TBiffWriter::Put32(records[0], quint32(m_strings.size()));
        for (const QString& s : m_strings) {
            QByteArray* current = &records.back();
            // The header takes 3 bytes (length and flags) and one character 2 more; when they do
            // not fit, a new CONTINUE record is begun first, so a header never splits. An empty
            // string needs only the 3 header bytes.
            if (current->size() + 3 + (s.isEmpty() ? 0 : 2) > kMaxRecordData) {
                records.emplace_back();
                current = &records.back();
            }
            TBiffWriter::Put16(*current, quint16(s.size()));
            TBiffWriter::Put8(*current, 0x01);
            int done = 0;
            while (done < s.size()) {
                // Room is counted in whole characters, so a character is never split between
                // records.
                int room = (kMaxRecordData - int(current->size())) / 2;
                // A full record gets a new CONTINUE that starts with a fresh flags byte, leaving
                // room for (8224 - 1) / 2 = 4111 characters. A 10000-character string right after
                // the 8 count bytes puts 4106 characters in the first record, 4111 in the next and
                // 1783 in a third.
                if (room <= 0) {
                    records.emplace_back();
                    current = &records.back();
                    TBiffWriter::Put8(*current, 0x01);
                    room = (kMaxRecordData - 1) / 2;
                }
                const int n = std::min<int>(room, int(s.size()) - done);
                for (int i = 0; i < n; ++i)
                    TBiffWriter::Put16(*current, s[done + i].unicode());
                done += n;
            }
        }
        // The first piece is written as the SST record, every later piece as CONTINUE.
        for (size_t i = 0; i < records.size(); ++i)
            biff.Record(i == 0 ? kSst : kContinue, records[i]);
    }

private:
    // m_strings holds the distinct strings in index order, m_index finds a string's index, and
    // m_total counts every Add.
    std::vector<QString> m_strings;
    QHash<QString, int> m_index;
    int m_total = 0;
};

QByteArray BuildWorkbookStream(const TExportSource& source, const TExportSettings& settings) {
    // Columns past the 256th are dropped.
    const int columns = std::min(source.ColumnCount(), 256);
    const int rows = source.RowCount();
    // RowsPerSheet is clamped to 2..65536 and one row is kept back for the header: 65536 leaves
    // 65535 data rows and 0 leaves 1.
    const int perSheet = std::max(2, std::min(settings.RowsPerSheet, 65536)) - 1; // data rows under the header
    // A ceiling division with at least one sheet, so an empty source still gets a sheet holding
    // just the captions; 150000 rows at 65535 per sheet give 3 sheets of 65535, 65535 and 18930
    // rows.
    const int sheets = std::max(1, (rows + perSheet - 1) / perSheet);

    // Sheets first (their cells fill the string table), then the globals in front of them.
    TSstBuilder sst;
    std::vector<QByteArray> sheetStreams;
    int done = 0;
    for (int s = 0; s < sheets; ++s) {
        // This sheet holds source rows first up to, but not including, last.
        const int first = s * perSheet;
        const int last = std::min(rows, first + perSheet);
        TBiffWriter sheet;
        sheet.Record(kBof, Bof(0x0010));
        QByteArray dims;
        TBiffWriter::Put32(dims, 0);
        // The row limit is past the last used row: this sheet's data rows plus the header row.
        TBiffWriter::Put32(dims, quint32(last - first + 1));
        TBiffWriter::Put16(dims, 0);
        TBiffWriter::Put16(dims, quint16(columns));
        TBiffWriter::Put16(dims, 0);
        sheet.Record(kDimensions, dims);
        QByteArray window;
        // Only the first sheet uses option word 0x06B6; every other sheet uses 0x00B6.
        TBiffWriter::Put16(window, s == 0 ? 0x06B6 : 0x00B6);
        TBiffWriter::Put16(window, 0);
        TBiffWriter::Put16(window, 0);
        TBiffWriter::Put32(window, 64);
        TBiffWriter::Put16(window, 0);
        TBiffWriter::Put16(window, 0);
        TBiffWriter::Put32(window, 0);
        sheet.Record(kWindow2, window);
        for (int c = 0; c < columns; ++c) {
            QByteArray info;
            TBiffWriter::Put16(info, quint16(c));
            TBiffWriter::Put16(info, quint16(c));
            // The width is scaled into 1/256-character units and clamped between 4 × 256 and 255 ×
            // 256: a width of 100 gives 3657 and a width of 10 gives 365, raised to 1024.
            TBiffWriter::Put16(info, quint16(std::clamp(source.Width(c) * 256 / 7, 256 * 4, 255 * 256)));
            TBiffWriter::Put16(info, kXfGeneral);
            TBiffWriter::Put16(info, 0);
            TBiffWriter::Put16(info, 0);
            sheet.Record(kColInfo, info);
        }
        // Every cell record starts with its row, column and XF index; rows stay below 65536
        // because perSheet is at most 65535.
        auto cellHeader = [](QByteArray& b, int row, int column, quint16 xf) {
            TBiffWriter::Put16(b, quint16(row));
            TBiffWriter::Put16(b, quint16(column));
            TBiffWriter::Put16(b, xf);
        };
        // Every sheet repeats the captions in row 0 with the bold header XF; the repeats raise the
        // string table's use count but reuse the same strings.
        for (int c = 0; c < columns; ++c) {
            QByteArray cell;
            cellHeader(cell, 0, c, kXfHeader);
            TBiffWriter::Put32(cell, quint32(sst.Add(source.Caption(c).left(kMaxCellText))));
            sheet.Record(kLabelSst, cell);
        }
        for (int r = first; r < last; ++r) {
            // Sheet row 0 is the header, so data rows start at 1.
            const int row = r - first + 1;
            for (int c = 0; c < columns; ++c) {
                const QVariant v = source.Value(r, c);
                // Null cells are skipped and stay empty in the sheet.
                if (!v.isValid())
                    continue;
                QByteArray cell;
                // Every integer type and double is written as an 8-byte floating-point NUMBER
                // cell.
                switch (v.typeId()) {
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::UInt:
                case QMetaType::ULongLong:
                case QMetaType::Double:
                    cellHeader(cell, row, c, kXfGeneral);
                    TBiffWriter::PutDouble(cell, v.toDouble());
                    sheet.Record(kNumber, cell);
                    break;
                case QMetaType::QDate:
                case QMetaType::QTime:
                case QMetaType::QDateTime:
                    // Dates and times are written as serial numbers with the XF whose number
                    // format shows them as a date, a time or both.
                    cellHeader(cell, row, c,
                               v.typeId() == QMetaType::QDate   ? kXfDate
                               : v.typeId() == QMetaType::QTime ? kXfTime
                                                                : kXfDateTime);
                    TBiffWriter::PutDouble(cell, ExcelSerial(v));
                    sheet.Record(kNumber, cell);
                    break;
                // A BOOLERR cell whose second byte is 0 holds a boolean value.
                case QMetaType::Bool:
                    cellHeader(cell, row, c, kXfGeneral);
                    TBiffWriter::Put8(cell, v.toBool() ? 1 : 0);
                    TBiffWriter::Put8(cell, 0);
                    sheet.Record(kBoolErr, cell);
                    break;
                // Any other type, strings included, takes the source's Text and goes into the
                // shared string table.
                default:
                    cellHeader(cell, row, c, kXfGeneral);
                    TBiffWriter::Put32(cell, quint32(sst.Add(source.Text(r, c).left(kMaxCellText))));
                    sheet.Record(kLabelSst, cell);
                    break;
                }
            }
            // done counts rows across all sheets, so the progress runs from 0 to 100 over the
            // whole workbook.
            Report(settings, ++done, rows);
        }
        sheet.Record(kEof, {});
        // The finished sheet stream is kept for placing after the globals once their size is
        // known.
        sheetStreams.push_back(std::move(sheet.Bytes()));
    }

    TBiffWriter globals;
    globals.Record(kBof, Bof(0x0005));
    QByteArray codepage;
    TBiffWriter::Put16(codepage, 1200);
    globals.Record(kCodepage, codepage);
    QByteArray window;
    for (quint16 v : {quint16(0), quint16(0), quint16(0x4000), quint16(0x2000), quint16(0x0038), quint16(0), quint16(0),
                      quint16(1), quint16(0x0258)})
        TBiffWriter::Put16(window, v);
    globals.Record(kWindow1, window);
    QByteArray dateMode;
    // 0 selects the 1900 date system, which matches ExcelSerial's 1899-12-30 epoch.
    TBiffWriter::Put16(dateMode, 0);
    globals.Record(kDateMode, dateMode);
    // Four plain fonts take indexes 0 to 3; the bold font comes next and gets index 5, which XF 19
    // refers to.
    for (int i = 0; i < 4; ++i)
        globals.Record(kFont, Font(false));
    globals.Record(kFont, Font(true)); // index 5 (there is no font 4)
    // Custom number formats 164, 165 and 166 are the ones XFs 16, 17 and 18 refer to.
    const std::pair<quint16, QString> formats[] = {{164, QStringLiteral("yyyy-mm-dd hh:mm:ss")},
                                                   {165, QStringLiteral("yyyy-mm-dd")},
                                                   {166, QStringLiteral("hh:mm:ss")}};
    for (const auto& [index, text] : formats) {
        QByteArray format;
        TBiffWriter::Put16(format, index);
        TBiffWriter::PutLongString(format, text);
        globals.Record(kFormat, format);
    }
    // Fifteen style XFs come first, so the cell XFs below land on indexes 15 to 19, matching the
    // kXf constants.
    for (int i = 0; i < 15; ++i)
        globals.Record(kXf, Xf(0, 0, true));
    globals.Record(kXf, Xf(0, 0, false));   // 15 general
    globals.Record(kXf, Xf(0, 164, false)); // 16 date-time
    globals.Record(kXf, Xf(0, 165, false)); // 17 date
    globals.Record(kXf, Xf(0, 166, false)); // 18 time
    globals.Record(kXf, Xf(5, 0, false));   // 19 header
    QByteArray style;
    TBiffWriter::Put16(style, 0x8000);
    TBiffWriter::Put8(style, 0);
    TBiffWriter::Put8(style, 0xFF);
    globals.Record(kStyle, style);
    // Sheet entries point at their sheet's first byte; their size is known before the offsets are.
    std::vector<int> boundSheetPositions;
    for (int s = 0; s < sheets; ++s) {
        // The 4 skips the record's id and length, so this is where the entry's 32-bit sheet offset
        // lands; it is written as 0 now and patched once the globals' size is known.
        boundSheetPositions.push_back(globals.Size() + 4);
        QByteArray entry;
        TBiffWriter::Put32(entry, 0);
        TBiffWriter::Put8(entry, 0);
        TBiffWriter::Put8(entry, 0);
        // The first sheet takes SheetTitle as it is; later sheets replace its last space-separated
        // word with their number, or append the number when it has no space: "Sales Orders" gives
        // "Sales 2" and "Orders" gives "Orders 2".
        const QString title =
            s == 0 ? settings.SheetTitle
            : settings.SheetTitle.section(QLatin1Char(' '), 0, -2).isEmpty()
                ? settings.SheetTitle + QStringLiteral(" %1").arg(s + 1)
                : settings.SheetTitle.section(QLatin1Char(' '), 0, -2) + QStringLiteral(" %1").arg(s + 1);
        // Sheet names are cut to 31 characters.
        TBiffWriter::PutShortString(entry, title.left(31));
        globals.Record(kBoundSheet, entry);
    }
    // The string table is complete at this point, because every sheet was built before the
    // globals.
    sst.Write(globals);
    globals.Record(kEof, {});

    // The first sheet starts right after the globals and each later sheet right after the one
    // before; each offset is written little-endian into its saved position.
    QByteArray stream = globals.Bytes();
    int offset = int(stream.size());
    for (int s = 0; s < sheets; ++s) {
        qToLittleEndian<quint32>(quint32(offset), stream.data() + boundSheetPositions[size_t(s)]);
        offset += int(sheetStreams[size_t(s)].size());
    }
    for (const QByteArray& sheet : sheetStreams)
        stream += sheet;
    return stream;
}

// ---- XLS: the compound document around the workbook stream

QByteArray CompoundDocument(QByteArray workbook) {
    // Markers for the file allocation table: a free sector, the end of a chain, a FAT sector, a
    // DIFAT sector, and no directory entry.
    constexpr quint32 kFree = 0xFFFFFFFFu, kEndOfChain = 0xFFFFFFFEu, kFatSector = 0xFFFFFFFDu,
                      kDifSector = 0xFFFFFFFCu, kNoStream = 0xFFFFFFFFu;
    constexpr int kSector = 512;
    // Streams under the mini-stream cutoff would go into the mini stream: keep the workbook above it.
    if (workbook.size() < 4096)
        workbook.append(QByteArray(4096 - workbook.size(), '\0'));
    const quint32 streamSize = quint32(workbook.size());
    // The workbook is padded to whole 512-byte sectors; 10000 bytes take 20 sectors and are padded
    // to 10240, while the directory still records 10000 as the stream size.
    const int workbookSectors = int((workbook.size() + kSector - 1) / kSector);
    workbook.append(QByteArray(workbookSectors * kSector - workbook.size(), '\0'));
    // The one extra sector holds the directory, whose four 128-byte entries fill exactly one
    // sector.
    const int dataSectors = workbookSectors + 1; // + the directory
    int fatSectors = 1, difatSectors = 0;
    // Each FAT sector holds 128 entries and must also cover the FAT and DIFAT sectors themselves;
    // the header lists 109 FAT sectors and each DIFAT sector 127 more, so the counts are
    // recomputed until they stop changing. With 20 workbook sectors the total is 22 and one FAT
    // sector suffices.
    for (;;) {
        const int total = dataSectors + fatSectors + difatSectors;
        const int needFat = (total + 127) / 128;
        const int needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // Sector layout: the workbook from sector 0, then the directory, then the FAT sectors, then
    // any DIFAT sectors.
    const int directorySector = workbookSectors;
    const int firstFat = directorySector + 1;
    const int firstDifat = firstFat + fatSectors;
    const int totalSectors = firstDifat + difatSectors;

    // The workbook's sectors chain each to the next and the last ends the chain; the directory is
    // a one-sector chain, FAT and DIFAT sectors are marked as such, and every entry past them
    // stays free.
    std::vector<quint32> fat(size_t(fatSectors) * 128, kFree);
    for (int i = 0; i < workbookSectors; ++i)
        fat[size_t(i)] = i + 1 < workbookSectors ? quint32(i + 1) : kEndOfChain;
    fat[size_t(directorySector)] = kEndOfChain;
    for (int i = 0; i < fatSectors; ++i)
        fat[size_t(firstFat + i)] = kFatSector;
    for (int i = 0; i < difatSectors; ++i)
        fat[size_t(firstDifat + i)] = kDifSector;
    Q_ASSERT(totalSectors <= int(fat.size()));

    QByteArray header;
    header += QByteArray::fromHex("D0CF11E0A1B11AE1");
    header += QByteArray(16, '\0');
    TBiffWriter::Put16(header, 0x003E);
    TBiffWriter::Put16(header, 0x0003);
    TBiffWriter::Put16(header, 0xFFFE);
    TBiffWriter::Put16(header, 9);
    TBiffWriter::Put16(header, 6);
    header += QByteArray(6, '\0');
    TBiffWriter::Put32(header, 0);
    TBiffWriter::Put32(header, quint32(fatSectors));
    TBiffWriter::Put32(header, quint32(directorySector));
    TBiffWriter::Put32(header, 0);
    // The mini-stream cutoff, which the 4096-byte padding above keeps the workbook stream from
    // falling under.
    TBiffWriter::Put32(header, 4096);
    TBiffWriter::Put32(header, kEndOfChain);
    TBiffWriter::Put32(header, 0);
    TBiffWriter::Put32(header, difatSectors ? quint32(firstDifat) : kEndOfChain);
    TBiffWriter::Put32(header, quint32(difatSectors));
    // The header holds the locations of the first 109 FAT sectors; unused slots are marked free.
    for (int i = 0; i < 109; ++i)
        TBiffWriter::Put32(header, i < fatSectors ? quint32(firstFat + i) : kFree);
    Q_ASSERT(header.size() == kSector);

    // Builds one 128-byte directory entry: the UTF-16 name padded to 64 bytes, its byte length
    // including a terminating zero ("Workbook" gives 18), the type, colour, sibling and child
    // links, zeroed fields, then the start sector and size.
    auto entry = [](const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (QChar c : name)
            TBiffWriter::Put16(e, c.unicode());
        e.append(QByteArray(64 - e.size(), '\0'));
        TBiffWriter::Put16(e, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
        TBiffWriter::Put8(e, type);
        TBiffWriter::Put8(e, 1); // black
        TBiffWriter::Put32(e, 0xFFFFFFFFu);
        TBiffWriter::Put32(e, 0xFFFFFFFFu);
        TBiffWriter::Put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        TBiffWriter::Put32(e, start);
        TBiffWriter::Put32(e, size);
        TBiffWriter::Put32(e, 0);
        return e;
    };
    QByteArray directory;
    // The root entry's child is entry 1, the Workbook stream, which starts at sector 0; the two
    // empty entries fill out the sector.
    directory += entry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    directory += entry(QStringLiteral("Workbook"), 2, kNoStream, 0, streamSize);
    directory += entry(QString(), 0, kNoStream, 0, 0);
    directory += entry(QString(), 0, kNoStream, 0, 0);
    Q_ASSERT(directory.size() == kSector);

    // The header is followed by the sectors in index order, so each sector's position matches the
    // layout the FAT describes.
    QByteArray file;
    file.reserve((totalSectors + 1) * kSector);
    file += header;
    file += workbook;
    file += directory;
    for (quint32 v : fat)
        TBiffWriter::Put32(file, v);
    // Each DIFAT sector lists up to 127 FAT sectors beyond the first 109, and its last slot points
    // on to the next DIFAT sector or ends the chain.
    for (int d = 0; d < difatSectors; ++d) {
        for (int i = 0; i < 127; ++i) {
            const int fatIndex = 109 + d * 127 + i;
            TBiffWriter::Put32(file, fatIndex < fatSectors ? quint32(firstFat + fatIndex) : kFree);
        }
        TBiffWriter::Put32(file, d + 1 < difatSectors ? quint32(firstDifat + d + 1) : kEndOfChain);
    }
    return file;
}

} // namespace

// Builds the workbook stream and wraps it in the compound document; the whole file is built in
// memory.
QByteArray XlsWorkbookFile(const TExportSource& source, const TExportSettings& settings) {
    return CompoundDocument(BuildWorkbookStream(source, settings));
}

// ---------------------------------------------------------------------------------------------------
// Pages: PDF and printing

int PaintExportPages(QPagedPaintDevice& device, const TExportSource& source, const TExportSettings& settings) {
    // Returns 0 when the painter cannot start on the device, otherwise the number of pages
    // painted.
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8);
    painter.setFont(font);
    QFont bold = font;
    bold.setBold(true);
    // Metrics are taken for the device itself, so the sizes below are in the device's own units at
    // its resolution.
    const QFontMetricsF fm(font, &device);
    const QRectF page(QPointF(0, 0), QSizeF(device.width(), device.height()));
    const double rowHeight = fm.height() * 1.35;
    const double pad = fm.averageCharWidth() * 0.6;
    const double titleHeight = settings.Title.isEmpty() ? 0 : rowHeight * 1.6;
    const double footerHeight = rowHeight * 1.5;
    const int columns = source.ColumnCount();
    const int rows = source.RowCount();
    // Rows per page fill the height left after the title, the footer and the header row, with at
    // least one row per page.
    const int rowsPerPage = std::max(1, int((page.height() - titleHeight - footerHeight - rowHeight) / rowHeight));
    // At least one page, so an empty source still prints its title and header row.
    const int pages = std::max(1, (rows + rowsPerPage - 1) / rowsPerPage);

    // Column widths are scaled to fill the page width in proportion to the source widths, each
    // counted as at least 1; source widths 100 and 300 on a page 2000 units wide give 500 and
    // 1500.
    double total = 0;
    for (int c = 0; c < columns; ++c)
        total += std::max(1, source.Width(c));
    std::vector<double> widths;
    for (int c = 0; c < columns; ++c)
        widths.push_back(total > 0 ? page.width() * std::max(1, source.Width(c)) / total : 0);

    for (int p = 0; p < pages; ++p) {
        // Every page after the first needs a new page before it is painted.
        if (p > 0)
            device.newPage();
        double y = 0;
        if (!settings.Title.isEmpty()) {
            painter.setFont(bold);
            painter.drawText(QRectF(0, y, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, settings.Title);
            y += titleHeight;
        }
        // Header row.
        painter.setFont(bold);
        double x = 0;
        // The header row's background is filled first, then each cell's border and its bold
        // caption, elided with the bold font's metrics.
        painter.fillRect(QRectF(0, y, page.width(), rowHeight), QColor(0xD4, 0xD0, 0xC8));
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(x, y, widths[size_t(c)], rowHeight);
            painter.drawRect(cell);
            painter.drawText(
                cell.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(bold, &device).elidedText(source.Caption(c), Qt::ElideRight, cell.width() - 2 * pad));
            x += widths[size_t(c)];
        }
        y += rowHeight;
        painter.setFont(font);
        const int first = p * rowsPerPage;
        const int last = std::min(rows, first + rowsPerPage);
        painter.setPen(QColor(0xB0, 0xB0, 0xB0));
        // Draws one grey rule above each row of this page and one under its last row.
        for (int r = first; r <= last && r > first - 1; ++r) {
            const double lineY = y + (r - first) * rowHeight;
            painter.drawLine(QPointF(0, lineY), QPointF(page.width(), lineY));
        }
        painter.setPen(Qt::black);
        for (int r = first; r < last; ++r) {
            x = 0;
            for (int c = 0; c < columns; ++c) {
                const QRectF cell(x, y, widths[size_t(c)], rowHeight);
                // Cell text is elided to the cell's width minus padding, using the regular font's
                // metrics.
                const QString text = fm.elidedText(source.Text(r, c), Qt::ElideRight, cell.width() - 2 * pad);
                painter.drawText(cell.adjusted(pad, 0, -pad, 0),
                                 (source.RightAligned(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
                x += widths[size_t(c)];
            }
            y += rowHeight;
            // Report may throw ECancelled out of the painting.
            Report(settings, r + 1, rows);
        }
        // &P becomes the page number and &N the page count: "Page &P of &N" on page 2 of 5 reads
        // "Page 2 of 5".
        QString footer = settings.PageFooter;
        footer.replace(QLatin1String("&P"), QString::number(p + 1))
            .replace(QLatin1String("&N"), QString::number(pages));
        painter.drawText(QRectF(0, page.height() - footerHeight, page.width(), footerHeight),
                         Qt::AlignHCenter | Qt::AlignBottom, footer);
    }
    painter.end();
    return pages;
}

bool PrintRows(QPrinter& printer, const TExportSource& source, const TExportSettings& settings) {
    // Margins are set before painting, so the page size read in PaintExportPages is the area
    // inside them; false means nothing could be painted.
    printer.setPageMargins(settings.PdfMarginsInches, QPageLayout::Inch);
    return PaintExportPages(printer, source, settings) > 0;
}

// The preview emits paintRequested each time it needs its pages, and the lambda repaints them; it
// captures source and settings by reference, which holds because the dialog runs and ends inside
// this function.
int PreviewAndPrintRows(QWidget* parent, const TExportSource& source, const TExportSettings& settings) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageMargins(settings.PdfMarginsInches, QPageLayout::Inch);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(settings.Title.isEmpty() ? QObject::tr("Print Preview") : settings.Title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* target) { PaintExportPages(*target, source, settings); });
    // The dialog goes through Dialogs() so that a test can answer it without a modal loop; the
    // result is QDialog::Accepted or Rejected.
    return Dialogs().ExecDialog(&dialog);
}

// ---------------------------------------------------------------------------------------------------
// Files

bool ExportRows(TExportFormat format, const TExportSource& source, const QString& fileName,
                const TExportSettings& settings, QString* error) {
    // fail stores the message when the caller gave somewhere to put it, and always returns false.
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    TReplacingFile target(fileName, TReplacingFile::ForcedWrite);
    if (!target.Open())
        return fail(
            QObject::tr("Cannot create the file %1: %2").arg(QDir::toNativeSeparators(fileName), target.ErrorString()));
    // Every write is checked: the first failed one (a full disk) fails the export and leaves no file.
    TReplacingDevice file(target);
    try {
        // The text format always uses a tab and quotes every field; CSV uses the configured
        // separator and quotes only when a field needs it.
        switch (format) {
        case efText:
            WriteDelimited(file, source, QLatin1Char('\t'), true, settings);
            break;
        case efCsv:
            WriteDelimited(file, source, settings.CsvSeparator, false, settings);
            break;
        case efHtml:
            WriteHtml(file, source, settings);
            break;
        case efXml:
            WriteXml(file, source, settings);
            break;
        case efXls:
            // The XLS file is built whole in memory and written in a single call.
            file.write(XlsWorkbookFile(source, settings));
            break;
        case efPdf: {
            // PDF pages are A4 at 300 dpi with the configured margins.
            QPdfWriter writer(&file);
            writer.setResolution(300);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(settings.PdfMarginsInches, QPageLayout::Inch);
            writer.setTitle(settings.Title);
            writer.setCreator(QCoreApplication::applicationName());
            // Zero pages means the painter could not start on the PDF writer.
            if (PaintExportPages(writer, source, settings) == 0) {
                target.Cancel();
                return fail(QObject::tr("Cannot write the PDF file %1.").arg(QDir::toNativeSeparators(fileName)));
            }
            break;
        }
        }
    } catch (const ECancelled&) {
        target.Cancel();
        return fail(QObject::tr("The export was cancelled."));
    }
    // A failed write on the device or a failed commit both cancel the target and report the file's
    // error.
    if (!file.Good() || !target.Commit()) {
        target.Cancel();
        return fail(
            QObject::tr("Cannot write the file %1: %2").arg(QDir::toNativeSeparators(fileName), target.ErrorString()));
    }
    return true;
}
