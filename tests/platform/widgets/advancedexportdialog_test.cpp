/*
 * Tests the advanced export dialog against a small in-memory source. They drive it through its
 * child widgets, found by object name, and through its setters. File and message prompts go to a
 * `TScriptedDialogs` object that returns queued answers and records what was asked. The tests
 * cover the format list, the preview, file-name extensions, column selection, the bytes written on
 * accept, error handling, and opening the dialog through `ShowAdvancedExport`.
 */
#include "platform/widgets/advancedexportdialog.h"

#include "platform/widgets/dialogseam.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A fixed source of 120 rows in three columns: column 0 is "PC" plus the row number, column 1 is
// always "Done" and column 2 is the row number as an integer, so the last row reads PC119 and 119.
class ThreeColumns : public TExportSource {
public:
    int ColumnCount() const override { return 3; }
    QString Caption(int c) const override { return QStringList{"Machine", "Status", "Count"}[c]; }
    int RowCount() const override { return 120; }
    QVariant Value(int r, int c) const override {
        return c == 0 ? QVariant(QStringLiteral("PC%1").arg(r)) : c == 1 ? QVariant("Done") : QVariant(r);
    }
    QString Text(int r, int c) const override { return Value(r, c).toString(); }
};

} // namespace

TEST(AdvancedExportDialog, ExportsTheCheckedColumnsInTheChosenFormat) {
    QTemporaryDir dir;
    ThreeColumns source;
    TScriptedDialogs dialogs;
    TAdvancedExportDialog dialog(source, {});
    auto* preview = dialog.findChild<QTableWidget*>("tblPreview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(dialog.findChild<QListWidget*>("lbFormats")->count(), 6);
    EXPECT_EQ(preview->rowCount(), TAdvancedExportDialog::kPreviewRows);
    EXPECT_EQ(preview->columnCount(), 3);

    // The file name follows the format; the picker answers through the seam.
    dialogs.QueueFileName(dir.filePath("results"));
    // The queued answer has no extension; the dialog adds the one for the current format, which is
    // ".txt" at first.
    dialog.findChild<QToolButton*>("btnBrowse")->click();
    EXPECT_EQ(dialog.FileName(), dir.filePath("results.txt"));
    dialog.SetFormat(efCsv);
    EXPECT_EQ(dialog.FileName(), dir.filePath("results.csv"));

    // Column 1 is unchecked, so the preview keeps columns 0 and 2 and "Count" moves to header
    // position 1.
    dialog.SetColumnChecked(1, false);
    EXPECT_EQ(dialog.SelectedColumns(), (std::vector<int>{0, 2}));
    EXPECT_EQ(preview->columnCount(), 2);
    EXPECT_EQ(preview->horizontalHeaderItem(1)->text(), "Count");

    dialog.show();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    QFile file(dir.filePath("results.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines[0].trimmed(), "\xEF\xBB\xBFMachine;Count");
    EXPECT_EQ(lines[120].trimmed(), "PC119;119");
    EXPECT_EQ(dialogs.Unanswered, 0);
}

TEST(AdvancedExportDialog, ProblemsAreShownAndTheDialogStaysOpen) {
    QTemporaryDir dir;
    ThreeColumns source;
    TScriptedDialogs dialogs;
    TAdvancedExportDialog dialog(source, {});
    dialog.show();
    // Accept checks its input first; on failure it shows a message and the dialog stays visible.
    dialog.accept(); // no file name
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    EXPECT_EQ(dialogs.Asked[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(dialog.isVisible());

    dialog.SetFileName(dir.filePath("no/such/folder/x.txt"));
    dialog.accept();
    ASSERT_EQ(dialogs.Asked.size(), 2u);
    EXPECT_TRUE(dialogs.Asked[1].Text.startsWith("Cannot create the file"));
    EXPECT_TRUE(dialog.isVisible());

    for (int c = 0; c < 3; ++c)
        dialog.SetColumnChecked(c, false);
    EXPECT_FALSE(dialog.findChild<QDialogButtonBox*>("btnBox")->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST(AdvancedExportDialog, OpensThroughTheSeam) {
    QTemporaryDir dir;
    ThreeColumns source;
    TScriptedDialogs dialogs;
    dialogs.QueueDialog([&](QDialog* d) {
        auto* export_ = qobject_cast<TAdvancedExportDialog*>(d);
        EXPECT_TRUE(export_);
        export_->SetFormat(efXls);
        export_->SetFileName(dir.filePath("grid.xls"));
        export_->accept();
        return export_->result();
    });
    // The queued callback gets the dialog that `ShowAdvancedExport` opens, fills it, accepts it
    // and returns its result; the return value of `ShowAdvancedExport` must match that result.
    EXPECT_EQ(ShowAdvancedExport(nullptr, source), QDialog::Accepted);
    EXPECT_TRUE(QFile::exists(dir.filePath("grid.xls")));
}
