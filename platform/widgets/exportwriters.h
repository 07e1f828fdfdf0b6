#pragma once
// Writers that export rows of a grid or a list view: tab-separated text with every value in double
// quotes, CSV with ";", HTML, XML, an Excel 97-2003 workbook (BIFF8 in a compound document) and PDF, and
// printing the same pages a PDF gets. Each writer replaces the target file only when the whole export
// succeeded.
#include <QMarginsF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QAbstractItemModel;
class QPainter;
class QPagedPaintDevice;
class QPrinter;
class QWidget;
class TDataGrid;

/// The rows to export: columns with captions, rows with typed values and the texts a user sees.
class TExportSource {
public:
    virtual ~TExportSource() = default;
    virtual int ColumnCount() const = 0;
    virtual QString Caption(int column) const = 0;
    /// Relative width (pixels on screen), for PDF and printing.
    virtual int Width(int column) const { return column >= 0 ? 100 : 0; }
    virtual bool RightAligned(int column) const { return column < 0; }
    virtual int RowCount() const = 0;
    /// Typed value: QString, int, qlonglong, double, bool, QDate, QTime, QDateTime; invalid for null.
    virtual QVariant Value(int row, int column) const = 0;
    /// The text a user sees.
    virtual QString Text(int row, int column) const = 0;
};

/// What a grid shows: its visible columns in their order (or the columns given), its rows in display
/// order with the filter applied. Masked columns stay masked; Boolean columns give True or False.
class TGridExportSource : public TExportSource {
public:
    explicit TGridExportSource(const TDataGrid& grid, std::vector<int> columns = {});
    int ColumnCount() const override { return int(m_columns.size()); }
    QString Caption(int column) const override;
    int Width(int column) const override;
    bool RightAligned(int column) const override;
    int RowCount() const override { return int(m_rows.size()); }
    QVariant Value(int row, int column) const override;
    QString Text(int row, int column) const override;
    const std::vector<int>& GridColumns() const { return m_columns; }

private:
    const TDataGrid& m_grid;
    std::vector<int> m_columns;
    std::vector<int> m_rows;
};

/// The rows of a flat item model (a list view's): display texts, the edit role as the value.
class TModelExportSource : public TExportSource {
public:
    explicit TModelExportSource(const QAbstractItemModel& model, std::vector<int> columns = {});
    int ColumnCount() const override { return int(m_columns.size()); }
    QString Caption(int column) const override;
    int RowCount() const override;
    QVariant Value(int row, int column) const override;
    QString Text(int row, int column) const override;

private:
    const QAbstractItemModel& m_model;
    std::vector<int> m_columns;
};

/// A subset of another source's columns, in a chosen order.
class TColumnSubsetSource : public TExportSource {
public:
    TColumnSubsetSource(const TExportSource& source, std::vector<int> columns)
        : m_source(source), m_columns(std::move(columns)) {}
    int ColumnCount() const override { return int(m_columns.size()); }
    QString Caption(int c) const override { return m_source.Caption(m_columns[size_t(c)]); }
    int Width(int c) const override { return m_source.Width(m_columns[size_t(c)]); }
    bool RightAligned(int c) const override { return m_source.RightAligned(m_columns[size_t(c)]); }
    int RowCount() const override { return m_source.RowCount(); }
    QVariant Value(int r, int c) const override { return m_source.Value(r, m_columns[size_t(c)]); }
    QString Text(int r, int c) const override { return m_source.Text(r, m_columns[size_t(c)]); }

private:
    const TExportSource& m_source;
    std::vector<int> m_columns;
};

enum TExportFormat { efText, efCsv, efHtml, efXml, efXls, efPdf };

/// "Text", "CSV", "HTML", "XML", "XLS", "PDF".
QString ExportFormatName(TExportFormat format);
/// "txt", "csv", "html", "xml", "xls", "pdf".
QString ExportFormatExtension(TExportFormat format);

struct TExportSettings {
    QString Title;
    QChar CsvSeparator = QLatin1Char(';');
    QString SheetTitle = QStringLiteral("Sheet 1");
    /// Left, top, right, bottom, in inches.
    QMarginsF PdfMarginsInches = QMarginsF(1.17, 0.78, 0.57, 0.78);
    /// "&P" is the page number, "&N" the page count.
    QString PageFooter = QStringLiteral("Page &P of &N");
    /// Rows of one worksheet, the header row included (the format's limit); rows beyond go on in
    /// the next sheet.
    int RowsPerSheet = 65536;
    /// Called with the percentage done; answers false to cancel.
    std::function<bool(int percent)> Progress;
};

/// Writes the rows to the file; false with a message for the user when it fails or was cancelled
/// (the previous file, when there was one, is left as it was).
bool ExportRows(TExportFormat format, const TExportSource& source, const QString& fileName,
                const TExportSettings& settings = {}, QString* error = nullptr);

/// The workbook bytes of an .xls file (for tests and for writers into other devices).
QByteArray XlsWorkbookFile(const TExportSource& source, const TExportSettings& settings = {});

/// Paints the rows on the pages of a device (PDF writer or printer) whose margins are already set;
/// returns the page count.
int PaintExportPages(QPagedPaintDevice& device, const TExportSource& source, const TExportSettings& settings);

/// Prints the rows on a printer (margins from the settings).
bool PrintRows(QPrinter& printer, const TExportSource& source, const TExportSettings& settings = {});

/// Shows the print preview of the rows (through the dialog seam); printing from it prints the rows.
int PreviewAndPrintRows(QWidget* parent, const TExportSource& source, const TExportSettings& settings = {});
