/*
 * Edits a Directory Copy definition in a Designer-built dialog. Values packs the name, source
 * directory and folder choice into a record of kind skDirectoryCopy, and SetValues and ClearFields
 * fill or reset those fields. Saving goes through the base class's btnAddUpdateClick.
 */
#include "deploy/adddirectorycopy.h"

#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui_adddirectorycopy.h"

#include <QDir>

TFrmAddDirectoryCopy::TFrmAddDirectoryCopy(TShortcutDefinitions& definitions, QWidget* parent)
    : TDefinitionEditor(definitions, skDirectoryCopy, parent), ui(std::make_unique<Ui::TFrmAddDirectoryCopy>()) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    // Only the width stays resizable.
    setFixedHeight(sizeHint().height());
    ui->btnAddUpdate->setDefault(true);
    connect(ui->btnAddUpdate, &QPushButton::clicked, this, &TFrmAddDirectoryCopy::btnAddUpdateClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnDirectoryNameBrowse, &QToolButton::clicked, this, &TFrmAddDirectoryCopy::edDirectoryNameBrowse);
    // The folder list is filled here, before SetValues or ClearFields can select an entry in it.
    FillFolderList(ui->cbShellSpecialFolder);
    FixFormWindowSize(this);
}

// Defined here, where the Ui type is complete, so the unique_ptr can delete it.
TFrmAddDirectoryCopy::~TFrmAddDirectoryCopy() = default;

QLineEdit* TFrmAddDirectoryCopy::NameEdit() const {
    return ui->edName;
}

TShortcutDefinitionRecord TFrmAddDirectoryCopy::Values() const {
    TShortcutDefinitionRecord d;
    d.Kind = skDirectoryCopy;
    d.ShortCutName = ui->edName->text();
    d.SourceDirectory = ui->edDirectoryName->text();
    d.ShellSpecialFolder = ui->cbShellSpecialFolder->currentText();
    return d;
}

void TFrmAddDirectoryCopy::SetValues(const TShortcutDefinitionRecord& d) {
    ui->edName->setText(d.ShortCutName);
    ui->edDirectoryName->setText(d.SourceDirectory);
    SelectFolder(ui->cbShellSpecialFolder, d.ShellSpecialFolder);
}

void TFrmAddDirectoryCopy::ClearFields() {
    ui->edName->clear();
    ui->edDirectoryName->clear();
    ui->cbShellSpecialFolder->setCurrentIndex(0);
}

void TFrmAddDirectoryCopy::edDirectoryNameBrowse() {
    const QString folder =
        Dialogs().ExistingDirectory(this, QStringLiteral("Source Directory (.lnk files)"), ui->edDirectoryName->text());
    // An empty result means the picker was cancelled, and the old text stays.
    if (!folder.isEmpty())
        ui->edDirectoryName->setText(QDir::toNativeSeparators(folder));
}
