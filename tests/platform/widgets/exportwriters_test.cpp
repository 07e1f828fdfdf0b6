// Each export is read back by a real reader of its format: Python's csv, html.parser and ElementTree,
// xlrd for the workbooks, pdftotext for the PDF files.
#include "platform/widgets/exportwriters.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "tests/platform/widgets/gridfixture.h"

#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A small table of every kind of value, quotes, separators, non-ASCII text and a null.
class SampleSource : public TExportSource {
public:
    int ColumnCount() const override { return 6; }
    QString Caption(int c) const override {
        static const char* const names[] = {"Name", "Count", "Amount", "Seen", "Day", "Online"};
        return QString::fromLatin1(names[c]);
    }
    bool RightAligned(int c) const override { return c == 1 || c == 2; }
    int RowCount() const override { return 4; }
    // Per column, row r yields names[r]; r*1000-7 (row 1 → 993, row 2 → 1993, row 3 → null);
    // 0.25+r; a leap-day time whose second is 10+r; 1999-12-31 plus r days (row 3 → 2000-01-03);
    // and true for even rows.
    QVariant Value(int r, int c) const override {
        switch (c) {
        case 0: {
            const QString names[] = {"Zoë \"the\" admin", "O'Brien; Ltd", QString::fromUtf8("Ωμέγα 東京"), "plain"};
            return names[r];
        }
        case 1:
            return r == 3 ? QVariant() : QVariant(r * 1000 - 7);
        case 2:
            return 0.25 + r;
        case 3:
            return QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10 + r));
        case 4:
            return QDate(1999, 12, 31).addDays(r);
        default:
            return r % 2 == 0;
        }
    }
    // Gives the text the grid would show and that the delimited and HTML exports must reproduce:
    // timestamps with a space instead of ISO's T, booleans as True/False, and a null as the empty
    // string from toString.
    QString Text(int r, int c) const override {
        const QVariant v = Value(r, c);
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
        if (v.typeId() == QMetaType::Bool)
            return v.toBool() ? "True" : "False";
        return v.toString();
    }
};

// Many rows, cheaply: a row number, a text made from it, and a day.
class LongSource : public TExportSource {
public:
    explicit LongSource(int rows) : m_rows(rows) {}
    int ColumnCount() const override { return 3; }
    QString Caption(int c) const override { return QStringList{"No", "Label", "Day"}[c]; }
    int RowCount() const override { return m_rows; }
    QVariant Value(int r, int c) const override {
        if (c == 0)
            return r;
        if (c == 1)
            return QStringLiteral("row %1 é").arg(r);
        // The day cycles every 1000 rows, so even 70,000 rows stay within a narrow date range.
        return QDate(2020, 1, 1).addDays(r % 1000);
    }
    QString Text(int r, int c) const override { return Value(r, c).toString(); }

private:
    int m_rows;
};

// Runs a Python script (argument 1: the file) and answers its standard output parsed as JSON.
QJsonValue RunPython(const QString& script, const QString& file) {
    QProcess process;
    process.start("/usr/bin/python3", {"-c", script, file});
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "python did not finish";
        return {};
    }
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + process.readAllStandardOutput() + "]", &parse);
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << err.toStdString();
    return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
}

// Elements that are not strings become empty strings through toString.
QStringList Strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

QString PdfText(const QString& file, const QStringList& extra = {}) {
    QProcess process;
    // Extra options go before -layout and the file. The "-" sends the text to standard output,
    // where pdftotext separates pages with form feeds.
    process.start("pdftotext", QStringList(extra) << "-layout" << file << "-");
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TExportSettings Titled(const QString& title) {
    TExportSettings settings;
    settings.Title = title;
    return settings;
}

// Each test gets its own temporary directory, which is removed with the fixture.
class Exports : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Dir.filePath(name); }
    QTemporaryDir Dir;
    SampleSource Sample;
};

// The separator comes from the file's extension: a semicolon for .csv, a tab otherwise. utf-8-sig
// reads the file whether or not it starts with a byte order mark.
const char* const kReadDelimited = R"(
import csv, json, sys
delimiter = sys.argv[2] if len(sys.argv) > 2 else '\t'
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps([row for row in csv.reader(f, delimiter=';' if sys.argv[1].endswith('.csv') else '\t')]))
)";

} // namespace

TEST_F(Exports, TextAndCsvReadBackAsTheGridShowsThem) {
    for (const TExportFormat format : {efText, efCsv}) {
        // Both formats go through one reader, so quoting and escaping must be undone by Python's
        // csv module to give back Sample.Text exactly.
        const QString file = Path("rows." + ExportFormatExtension(format));
        QString error;
        ASSERT_TRUE(ExportRows(format, Sample, file, {}, &error)) << error.toStdString();
        const QJsonArray rows = RunPython(kReadDelimited, file).toArray();
        // One header row plus the four sample rows.
        ASSERT_EQ(rows.size(), 5);
        EXPECT_EQ(Strings(rows[0]), QStringList({"Name", "Count", "Amount", "Seen", "Day", "Online"}));
        for (int r = 0; r < 4; ++r) {
            QStringList expected;
            for (int c = 0; c < 6; ++c)
                expected << Sample.Text(r, c);
            EXPECT_EQ(Strings(rows[r + 1]), expected) << ExportFormatName(format).toStdString() << " row " << r;
        }
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(raw.readAll());
        if (format == efText) {
            // Every value in double quotes, tabs between them.
            EXPECT_TRUE(text.contains("\"plain\"\t\"\"\t\"3.25\"")) << text.toStdString();
            EXPECT_TRUE(text.contains("\"Zoë \"\"the\"\" admin\"")) << text.toStdString();
        } else {
            // In CSV, plain values stay unquoted and a null leaves nothing between two separators.
            // A value containing the semicolon must be quoted, as the next check shows.
            EXPECT_TRUE(text.contains("plain;;3.25;")) << text.toStdString();
            EXPECT_TRUE(text.contains("\"O'Brien; Ltd\"")) << text.toStdString();
        }
    }
}

TEST_F(Exports, HtmlAndXmlReadBackWithTheirParsers) {
    const QString html = Path("rows.html");
    // The title contains "<", so it must be escaped for the parser to give it back literally.
    ASSERT_TRUE(ExportRows(efHtml, Sample, html, Titled("Results <2>")));
    const QJsonValue cells = RunPython(R"(
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.cell = None; self.title = ''; self.in_title = False
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag in ('td', 'th'): self.cell = ''
        if tag == 'title': self.in_title = True
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
        if tag == 'title': self.in_title = False
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
        if self.in_title: self.title += data
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
print(json.dumps({'title': p.title, 'rows': p.rows}))
)",
                                       html);
    EXPECT_EQ(cells["title"].toString(), "Results <2>");
    const QJsonArray rows = cells["rows"].toArray();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(Strings(rows[1])[0], "Zoë \"the\" admin");
    EXPECT_EQ(Strings(rows[3])[0], QString::fromUtf8("Ωμέγα 東京"));
    // The last table row is sample row 3: a null count as an empty cell, 0.25+3, second 10+3,
    // 1999-12-31 plus three days, and False.
    EXPECT_EQ(Strings(rows[4]), QStringList({"plain", "", "3.25", "2024-02-29 13:45:13", "2000-01-03", "False"}));

    const QString xml = Path("rows.xml");
    ASSERT_TRUE(ExportRows(efXml, Sample, xml));
    // The reader expects a Columns element whose children carry Caption and Type, and a Rows
    // element of value elements. Null="true" marks a null, which reaches the JSON as null.
    const QJsonValue tree = RunPython(R"(
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
cols = [(c.get('Caption'), c.get('Type')) for c in root.find('Columns')]
rows = [[v.text if v.get('Null') != 'true' else None for v in r] for r in root.find('Rows')]
print(json.dumps({'cols': cols, 'rows': rows}))
)",
                                      xml);
    const QJsonArray cols = tree["cols"].toArray();
    ASSERT_EQ(cols.size(), 6);
    EXPECT_EQ(cols[1].toArray()[1].toString(), "Integer");
    EXPECT_EQ(cols[3].toArray()[1].toString(), "DateTime");
    const QJsonArray xmlRows = tree["rows"].toArray();
    ASSERT_EQ(xmlRows.size(), 4);
    EXPECT_EQ(xmlRows[0].toArray()[0].toString(), "Zoë \"the\" admin");
    // Row 2's count is 2*1000-7 = 1993.
    EXPECT_EQ(xmlRows[2].toArray()[1].toString(), "1993");
    EXPECT_EQ(xmlRows[1].toArray()[2].toString(), "1.25");
    // Unlike Sample.Text, the XML keeps the ISO T separator; row 1 has second 10+1 = 11.
    EXPECT_EQ(xmlRows[1].toArray()[3].toString(), "2024-02-29T13:45:11");
    EXPECT_TRUE(xmlRows[3].toArray()[1].isNull());
}

namespace {
// For each sheet, reads up to six rows with each cell tagged by its xlrd type. Dates are converted
// with the workbook's date mode into (year, month, day, hour, minute, second). The raw values of
// the sheet's last row are read as well.
const char* const kReadWorkbook = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
out = []
for sheet in book.sheets():
    cells = []
    for r in range(min(sheet.nrows, 6)):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append(['date', list(xlrd.xldate_as_tuple(cell.value, book.datemode))])
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                row.append(['number', cell.value])
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(['bool', bool(cell.value)])
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                row.append(['text', cell.value])
            else:
                row.append(['empty', None])
        cells.append(row)
    last = [sheet.cell_value(sheet.nrows - 1, c) for c in range(sheet.ncols)] if sheet.nrows else []
    out.append({'name': sheet.name, 'rows': sheet.nrows, 'cols': sheet.ncols, 'cells': cells, 'last': last})
print(json.dumps(out))
)";
}

TEST_F(Exports, XlsWorkbookHoldsEveryCellWithItsType) {
    const QString file = Path("rows.xls");
    ASSERT_TRUE(ExportRows(efXls, Sample, file));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.read(8).toHex(), "d0cf11e0a1b11ae1"); // a compound document, not HTML under another name

    const QJsonArray sheets = RunPython(kReadWorkbook, file).toArray();
    ASSERT_EQ(sheets.size(), 1);
    const QJsonObject sheet = sheets[0].toObject();
    EXPECT_EQ(sheet["name"].toString(), "Sheet 1");
    EXPECT_EQ(sheet["rows"].toInt(), 5);
    const QJsonArray cells = sheet["cells"].toArray();
    // cell(r, c) uses workbook rows, so workbook row 1 is sample row 0.
    auto cell = [&](int r, int c) { return cells[r].toArray()[c].toArray(); };
    EXPECT_EQ(cell(0, 3)[1].toString(), "Seen");
    EXPECT_EQ(cell(1, 0)[1].toString(), "Zoë \"the\" admin");
    EXPECT_EQ(cell(3, 0)[1].toString(), QString::fromUtf8("Ωμέγα 東京"));
    EXPECT_EQ(cell(2, 1)[0].toString(), "number");
    // Workbook row 2 is sample row 1, whose count is 1*1000-7 = 993, stored as a number and not as
    // text.
    EXPECT_EQ(cell(2, 1)[1].toDouble(), 993);
    EXPECT_EQ(cell(4, 1)[0].toString(), "empty"); // null stays empty
    EXPECT_EQ(cell(2, 2)[1].toDouble(), 1.25);
    EXPECT_EQ(cell(1, 3)[0].toString(), "date");
    EXPECT_EQ(cell(1, 3)[1].toArray(), (QJsonArray{2024, 2, 29, 13, 45, 10}));
    // Sample row 1's day is 1999-12-31 plus one day; a date without a time reads back as midnight.
    EXPECT_EQ(cell(2, 4)[1].toArray(), (QJsonArray{2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(cell(1, 5), (QJsonArray{"bool", true}));
    EXPECT_EQ(cell(2, 5), (QJsonArray{"bool", false}));
}

TEST_F(Exports, XlsRowsBeyondOneSheetGoOnInTheNextAndLongTextsSurvive) {
    const QString file = Path("long.xls");
    LongSource source(70000);
    ASSERT_TRUE(ExportRows(efXls, source, file));
    const QJsonArray sheets = RunPython(kReadWorkbook, file).toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0]["name"].toString(), "Sheet 1");
    EXPECT_EQ(sheets[1]["name"].toString(), "Sheet 2");
    // Sheet 1 holds the header and data rows 0 to 65534, so its last row's first cell is 65534.
    EXPECT_EQ(sheets[0]["rows"].toInt(), 65536); // the header and 65,535 rows
    // Sheet 2 repeats the header and holds the remaining 70000-65535 = 4465 rows, starting with
    // row number 65535.
    EXPECT_EQ(sheets[1]["rows"].toInt(), 70000 - 65535 + 1);
    EXPECT_EQ(sheets[0]["last"].toArray()[0].toDouble(), 65534);
    EXPECT_EQ(sheets[1]["cells"].toArray()[0].toArray()[1].toArray()[1].toString(), "Label");
    EXPECT_EQ(sheets[1]["cells"].toArray()[1].toArray()[0].toArray()[1].toDouble(), 65535);
    EXPECT_EQ(sheets[1]["last"].toArray()[1].toString(), "row 69999 é");

    // Texts longer than one record of the string table, split across its continuations.
    class Wide : public TExportSource {
    public:
        int ColumnCount() const override { return 1; }
        QString Caption(int) const override { return "Text"; }
        int RowCount() const override { return 3; }
        // Row r has 5000 + r*7000 copies of one letter plus a trailing "é", so the lengths are
        // 5001, 12001 and 19001.
        QVariant Value(int r, int) const override { return QString(5000 + r * 7000, QChar(u'a' + r)) + "é"; }
        QString Text(int r, int c) const override { return Value(r, c).toString(); }
    } wide;
    const QString wideFile = Path("wide.xls");
    ASSERT_TRUE(ExportRows(efXls, wide, wideFile));
    const QJsonValue lengths = RunPython(R"(
import json, sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps([[len(s.cell_value(r, 0)), s.cell_value(r, 0)[0], s.cell_value(r, 0)[-1]] for r in range(1, 4)]))
)",
                                         wideFile);
    // The first and last characters are checked too, so the text must come back whole, including
    // the non-ASCII character at the end.
    EXPECT_EQ(lengths.toArray(),
              (QJsonArray{QJsonArray{5001, "a", "é"}, QJsonArray{12001, "b", "é"}, QJsonArray{19001, "c", "é"}}));
}

TEST_F(Exports, PdfPagesCarryTheRowsTheMarginsAndPageNumbers) {
    LongSource source(150);
    const QString file = Path("rows.pdf");
    ASSERT_TRUE(ExportRows(efPdf, source, file, Titled("Results")));
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains("Results"));
    EXPECT_TRUE(text.contains("Label"));
    EXPECT_TRUE(text.contains("row 0 é"));
    EXPECT_TRUE(text.contains("row 149 é"));
    // Text is split on form feeds, and only pages with visible text are counted, so a trailing
    // form feed does not add a page.
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    const int count =
        int(std::count_if(pages.begin(), pages.end(), [](const QString& p) { return !p.trimmed().isEmpty(); }));
    ASSERT_GE(count, 2);
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of %1").arg(count)));
    // With count in both places, this matches only the last page's footer, so the total is correct
    // on every page checked.
    EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %1").arg(count)));

    // The left margin: 1.17 inches is 84 points.
    const QString boxes = PdfText(file, {"-bbox", "-f", "1", "-l", "1"});
    // With -bbox, pdftotext lists each word of page 1 with its box in points. The first "Results"
    // is the title.
    const QRegularExpression first(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>Results</word>)re");
    const QRegularExpressionMatch m = first.match(boxes);
    ASSERT_TRUE(m.hasMatch()) << boxes.left(500).toStdString();
    // The title starts at 84 points from the left edge, give or take 3.
    EXPECT_NEAR(m.captured(1).toDouble(), 1.17 * 72, 3);
    // The title starts no higher than 0.78 inch from the top edge, with 1 point of slack.
    EXPECT_GE(m.captured(2).toDouble(), 0.78 * 72 - 1);
}

TEST_F(Exports, PrintingGoesToAPrinterOrThroughThePreview) {
    QPrinter printer(QPrinter::HighResolution);
    // A PDF printer lets the printed pages be read back like an export; the four sample rows fit
    // on one page.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Path("printed.pdf"));
    ASSERT_TRUE(PrintRows(printer, Sample));
    const QString text = PdfText(Path("printed.pdf"));
    EXPECT_TRUE(text.contains("O'Brien; Ltd"));
    EXPECT_TRUE(text.contains("Page 1 of 1"));

    TScriptedDialogs dialogs;
    bool previewed = false;
    // The handler records whether the dialog shown is a print preview and closes it with Rejected.
    // Unanswered 0 then shows that nothing fell through to a default.
    dialogs.QueueDialog([&](QDialog* d) {
        previewed = qobject_cast<QPrintPreviewDialog*>(d) != nullptr;
        return int(QDialog::Rejected);
    });
    PreviewAndPrintRows(nullptr, Sample, Titled("Preview"));
    EXPECT_TRUE(previewed);
    EXPECT_EQ(dialogs.Unanswered, 0);
}

TEST_F(Exports, AFailedOrCancelledExportKeepsThePreviousFile) {
    const QString file = Path("keep.csv");
    ASSERT_TRUE(ExportRows(efCsv, Sample, file));
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();

    LongSource source(10000);
    TExportSettings settings;
    // Returning false once progress reaches 30 percent cancels the export partway through.
    settings.Progress = [](int percent) { return percent < 30; };
    QString error;
    for (const TExportFormat format : {efCsv, efXls}) {
        // Both formats must report the cancellation and leave the earlier CSV byte for byte as it
        // was.
        EXPECT_FALSE(ExportRows(format, source, file, settings, &error));
        EXPECT_EQ(error, "The export was cancelled.");
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), original);
    }
    // The directory does not exist, so creating the file fails and the error says so.
    EXPECT_FALSE(ExportRows(efHtml, Sample, Path("missing/dir/x.html"), {}, &error));
    EXPECT_TRUE(error.startsWith("Cannot create the file")) << error.toStdString();
}

TEST_F(Exports, AGridExportsWhatItShows) {
    auto table = gridtest::MachineTable(40);
    TDataGrid grid;
    grid.SetDataSet(table.get());
    // The grid is sorted by Count descending, filtered to Failed, has Password masked and Amount
    // hidden, and shows Status first.
    grid.SortByColumn(grid.ColumnByFieldName("Count"), Qt::DescendingOrder);
    const TGridFilterNode failed = TGridFilterNode::Condition("Status", gfoEqual, QString("Failed"));
    grid.SetColumnFilter(grid.ColumnByFieldName("Status"), &failed);
    grid.SetColumnMasked(grid.ColumnByFieldName("Password"), true);
    grid.SetColumnVisible(grid.ColumnByFieldName("Amount"), false);
    grid.SetColumnIndex(grid.ColumnByFieldName("Status"), 0);

    TGridExportSource source(grid);
    // The source exposes only the visible columns, in display order, so the hidden Amount is gone
    // and Status leads.
    ASSERT_EQ(source.ColumnCount(), 6);
    EXPECT_EQ(source.Caption(0), "Status");
    EXPECT_EQ(source.Caption(1), "Machine");
    const QString file = Path("grid.txt");
    ASSERT_TRUE(ExportRows(efText, source, file));
    const QJsonArray rows = RunPython(kReadDelimited, file).toArray();
    // One header row plus the eight rows from the 40-row fixture that pass the Failed filter.
    ASSERT_EQ(rows.size(), 1 + 8);
    // Starting above any count lets the first row pass the descending-order check.
    int previous = 1 << 30;
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList row = Strings(rows[r]);
        EXPECT_EQ(row[0], "Failed");
        const int count = row[2].toInt();
        EXPECT_LE(count, previous);
        previous = count;
        EXPECT_EQ(row[5], "********"); // a masked column never shows its secret in a file
        // Column 4 holds a boolean that may be null, which exports as an empty value.
        EXPECT_TRUE(row[4] == "True" || row[4] == "False" || row[4].isEmpty());
    }
    // The workbook of a grid: the password masked there too, numbers as numbers.
    ASSERT_TRUE(ExportRows(efXls, source, Path("grid.xls")));
    const QJsonArray sheets = RunPython(kReadWorkbook, Path("grid.xls")).toArray();
    const QJsonArray firstRow = sheets[0]["cells"].toArray()[1].toArray();
    // Workbook row 1 is the first data row, and its Count cell must be a number rather than text.
    EXPECT_EQ(firstRow[2].toArray()[0].toString(), "number");
    EXPECT_EQ(firstRow[5].toArray()[1].toString(), "********");
}
