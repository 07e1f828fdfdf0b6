#pragma once
// The advanced export dialog: a format, the columns to export, a file name and a preview of the first
// rows. Exporting errors are shown and the dialog stays open.
#include "platform/widgets/exportwriters.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TAdvancedExportDialog;
}

class TAdvancedExportDialog : public QDialog {
    Q_OBJECT
public:
    TAdvancedExportDialog(const TExportSource& source, const TExportSettings& settings, QWidget* parent = nullptr);
    ~TAdvancedExportDialog() override;

    TExportFormat Format() const;
    void SetFormat(TExportFormat format);
    QString FileName() const;
    void SetFileName(const QString& fileName);
    /// Source columns that are checked, in their order.
    std::vector<int> SelectedColumns() const;
    void SetColumnChecked(int column, bool checked);
    /// Rows shown in the preview.
    static constexpr int kPreviewRows = 50;

public slots:
    /// Exports; closes only when the file was written.
    void accept() override;

private:
    void FormatChanged();
    void Browse();
    void RefreshPreview();

    std::unique_ptr<Ui::TAdvancedExportDialog> m_ui;
    const TExportSource& m_source;
    TExportSettings m_settings;
};

/// Opens the dialog through the dialog seam; answers QDialog::Accepted when a file was written.
int ShowAdvancedExport(QWidget* parent, const TExportSource& source, const TExportSettings& settings = {});
