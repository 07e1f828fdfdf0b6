/*
 * Lets the user export the rows of a TExportSource by picking a format, ticking columns, naming a
 * file and checking a preview of the first rows. Each format item carries its TExportFormat and
 * each column item its source column in Qt::UserRole, and the other methods read them back from
 * there. Changing the format rewrites the file name's extension, and ticking a column rebuilds the
 * preview and enables Export only while at least one is ticked. accept checks the name and the
 * columns, runs ExportRows over the ticked columns under a progress dialog, and closes the dialog
 * only when the export succeeds.
 */
#include "platform/widgets/advancedexportdialog.h"

#include "platform/widgets/dialogseam.h"
#include "ui_advancedexportdialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>

namespace {
// The list rows follow this order and SetFormat selects row int(format), so row i must hold the
// format whose value is i.
const TExportFormat kFormats[] = {efText, efCsv, efHtml, efXml, efXls, efPdf};

// Indexed by the format's value, in the same order as kFormats and the descriptions below.
QString FormatFilter(TExportFormat format) {
    static const char* const filters[] = {"Text files (*.txt)", "CSV files (*.csv)", "HTML (*.html)",
                                          "XML (*.xml)",        "XLS (*.xls)",       "PDF (*.pdf)"};
    return QString::fromLatin1(filters[format]);
}
} // namespace

TAdvancedExportDialog::TAdvancedExportDialog(const TExportSource& source, const TExportSettings& settings,
                                             QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TAdvancedExportDialog>()), m_source(source), m_settings(settings) {
    m_ui->setupUi(this);
    static const char* const descriptions[] = {"Text (tab-separated)", "CSV (\";\")", "HTML", "XML",
                                               "Excel 97-2003 (XLS)",  "PDF"};
    for (TExportFormat format : kFormats) {
        auto* item = new QListWidgetItem(QString::fromLatin1(descriptions[format]), m_ui->lbFormats);
        item->setData(Qt::UserRole, int(format));
    }
    // Every column starts ticked; the row index equals the source column because rows are added in
    // order.
    for (int c = 0; c < source.ColumnCount(); ++c) {
        auto* item = new QListWidgetItem(source.Caption(c), m_ui->lbColumns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, c);
    }
    m_ui->tblPreview->verticalHeader()->setVisible(false);
    m_ui->tblPreview->horizontalHeader()->setStretchLastSection(true);
    m_ui->tblPreview->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Selected before currentRowChanged is connected, so FormatChanged does not run during
    // construction.
    m_ui->lbFormats->setCurrentRow(0);
    connect(m_ui->lbFormats, &QListWidget::currentRowChanged, this, &TAdvancedExportDialog::FormatChanged);
    // itemChanged fires on every tick or untick, so the preview and the Export button follow the
    // ticked columns.
    connect(m_ui->lbColumns, &QListWidget::itemChanged, this, &TAdvancedExportDialog::RefreshPreview);
    connect(m_ui->btnBrowse, &QToolButton::clicked, this, &TAdvancedExportDialog::Browse);
    connect(m_ui->btnBox, &QDialogButtonBox::accepted, this, &TAdvancedExportDialog::accept);
    connect(m_ui->btnBox, &QDialogButtonBox::rejected, this, &TAdvancedExportDialog::reject);
    m_ui->btnBox->button(QDialogButtonBox::Ok)->setText(tr("&Export"));
    if (!settings.Title.isEmpty())
        setWindowTitle(tr("Export - %1").arg(settings.Title));
    RefreshPreview();
}

TAdvancedExportDialog::~TAdvancedExportDialog() = default;

// With no current row the format falls back to efText.
TExportFormat TAdvancedExportDialog::Format() const {
    const QListWidgetItem* item = m_ui->lbFormats->currentItem();
    return item ? TExportFormat(item->data(Qt::UserRole).toInt()) : efText;
}

void TAdvancedExportDialog::SetFormat(TExportFormat format) {
    m_ui->lbFormats->setCurrentRow(int(format));
}

QString TAdvancedExportDialog::FileName() const {
    return m_ui->edFileName->text().trimmed();
}
void TAdvancedExportDialog::SetFileName(const QString& fileName) {
    m_ui->edFileName->setText(fileName);
}

std::vector<int> TAdvancedExportDialog::SelectedColumns() const {
    std::vector<int> columns;
    for (int i = 0; i < m_ui->lbColumns->count(); ++i)
        if (m_ui->lbColumns->item(i)->checkState() == Qt::Checked)
            columns.push_back(m_ui->lbColumns->item(i)->data(Qt::UserRole).toInt());
    return columns;
}

// Column is a list row, which here is also the source column.
void TAdvancedExportDialog::SetColumnChecked(int column, bool checked) {
    m_ui->lbColumns->item(column)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TAdvancedExportDialog::FormatChanged() {
    // The file name follows the format.
    const QString name = FileName();
    if (!name.isEmpty()) {
        const QFileInfo info(name);
        // Only the last suffix is replaced: "report.tar.gz" keeps 13 - 2 - 1 = 10 characters,
        // "report.tar", and becomes "report.tar.csv"; "report" has no suffix and becomes
        // "report.csv".
        const QString base = info.completeSuffix().isEmpty() ? name : name.left(name.size() - info.suffix().size() - 1);
        SetFileName(base + QLatin1Char('.') + ExportFormatExtension(Format()));
    }
}

void TAdvancedExportDialog::Browse() {
    const QString chosen = Dialogs().SaveFileName(this, tr("Export"), FileName(), FormatFilter(Format()));
    if (chosen.isEmpty())
        return;
    const QString extension = QLatin1Char('.') + ExportFormatExtension(Format());
    // The extension is compared without regard to case, so "Out.CSV" is kept as chosen rather than
    // becoming "Out.CSV.csv".
    SetFileName(chosen.endsWith(extension, Qt::CaseInsensitive) ? chosen : chosen + extension);
}

void TAdvancedExportDialog::RefreshPreview() {
    const std::vector<int> columns = SelectedColumns();
    QTableWidget* table = m_ui->tblPreview;
    table->clear();
    table->setColumnCount(int(columns.size()));
    // The preview shows at most kPreviewRows rows; clear() drops the old items and header labels
    // before the new columns are set.
    const int rows = std::min(m_source.RowCount(), kPreviewRows);
    table->setRowCount(rows);
    QStringList captions;
    for (int c : columns)
        captions << m_source.Caption(c);
    table->setHorizontalHeaderLabels(captions);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < int(columns.size()); ++i) {
            auto* item = new QTableWidgetItem(m_source.Text(r, columns[size_t(i)]));
            if (m_source.RightAligned(columns[size_t(i)]))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, i, item);
        }
    table->resizeColumnsToContents();
    // Export is disabled while no column is ticked, and accept checks this again.
    m_ui->btnBox->button(QDialogButtonBox::Ok)->setEnabled(!columns.empty());
}

void TAdvancedExportDialog::accept() {
    if (FileName().isEmpty()) {
        ShowError(this, windowTitle(), tr("Enter the name of the file to export to."));
        m_ui->edFileName->setFocus();
        return;
    }
    const std::vector<int> columns = SelectedColumns();
    if (columns.empty()) {
        ShowError(this, windowTitle(), tr("Choose at least one column to export."));
        return;
    }
    TColumnSubsetSource subset(m_source, columns);
    // The progress dialog appears only when the export runs longer than 500 ms.
    QProgressDialog progress(tr("Exporting..."), tr("Cancel"), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    TExportSettings settings = m_settings;
    // The callback returns false once Cancel has been pressed, which is how cancelling reaches
    // ExportRows.
    settings.Progress = [&](int percent) {
        progress.setValue(percent);
        return !progress.wasCanceled();
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool written = ExportRows(Format(), subset, FileName(), settings, &error);
    QApplication::restoreOverrideCursor();
    // Hides the progress dialog before any error box is shown.
    progress.reset();
    if (!written) {
        ShowError(this, windowTitle(), error);
        return;
    }
    // Reached only after a successful write; on any failure the dialog stays open with its
    // settings.
    QDialog::accept();
}

int ShowAdvancedExport(QWidget* parent, const TExportSource& source, const TExportSettings& settings) {
    TAdvancedExportDialog dialog(source, settings, parent);
    // Runs through the Dialogs() seam and returns the result that ExecDialog gives back.
    return Dialogs().ExecDialog(&dialog);
}
