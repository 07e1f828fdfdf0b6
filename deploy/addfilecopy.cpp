/*
 * Edits a File Copy definition in a Designer-built dialog. The source name is kept in its
 * CleanSourceFileName form: typed text is cleaned as it changes, and a picked file is cleaned
 * after its separators are made native. Values, SetValues and ClearFields move the name, source
 * file and folder choice between the fields and a record of kind skFileCopy.
 */
#include "deploy/addfilecopy.h"

#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui_addfilecopy.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

TFrmAddFileCopy::TFrmAddFileCopy(TShortcutDefinitions& definitions, QWidget* parent)
    : TDefinitionEditor(definitions, skFileCopy, parent), ui(std::make_unique<Ui::TFrmAddFileCopy>()) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    setFixedHeight(sizeHint().height());
    ui->btnAddUpdate->setDefault(true);
    connect(ui->btnAddUpdate, &QPushButton::clicked, this, &TFrmAddFileCopy::btnAddUpdateClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnSourceFileNameBrowse, &QToolButton::clicked, this, &TFrmAddFileCopy::edSourceFileNameBrowse);
    connect(ui->edSourceFileName, &QLineEdit::textChanged, this, &TFrmAddFileCopy::edSourceFileNameChange);
    FillFolderList(ui->cbShellSpecialFolder);
    FixFormWindowSize(this);
}

TFrmAddFileCopy::~TFrmAddFileCopy() = default;

QLineEdit* TFrmAddFileCopy::NameEdit() const {
    return ui->edName;
}

TShortcutDefinitionRecord TFrmAddFileCopy::Values() const {
    TShortcutDefinitionRecord d;
    d.Kind = skFileCopy;
    d.ShortCutName = ui->edName->text();
    d.SourceLinkFileName = ui->edSourceFileName->text();
    d.ShellSpecialFolder = ui->cbShellSpecialFolder->currentText();
    return d;
}

void TFrmAddFileCopy::SetValues(const TShortcutDefinitionRecord& d) {
    ui->edName->setText(d.ShortCutName);
    ui->edSourceFileName->setText(d.SourceLinkFileName);
    SelectFolder(ui->cbShellSpecialFolder, d.ShellSpecialFolder);
}

void TFrmAddFileCopy::ClearFields() {
    ui->edName->clear();
    ui->edSourceFileName->clear();
    ui->cbShellSpecialFolder->setCurrentIndex(0);
}

void TFrmAddFileCopy::edSourceFileNameChange(const QString& text) {
    const QString cleaned = CleanSourceFileName(text);
    if (cleaned == text)
        return;
    // The blocker keeps setText from firing textChanged again and re-entering this handler.
    const QSignalBlocker block(ui->edSourceFileName);
    ui->edSourceFileName->setText(cleaned);
}

void TFrmAddFileCopy::edSourceFileNameBrowse() {
    const QString current = CleanSourceFileName(ui->edSourceFileName->text());
    // The picker opens in the folder part of the current name. With no name, it opens wherever its
    // default is.
    const QString fileName = Dialogs().OpenFileName(this, QStringLiteral("Source .lnk Filename"),
                                                    current.isEmpty() ? QString() : QFileInfo(current).path(),
                                                    QStringLiteral("Shortcut Link File (*.lnk)"));
    if (!fileName.isEmpty())
        edSourceFileNameAfterDialog(fileName);
}

void TFrmAddFileCopy::edSourceFileNameAfterDialog(const QString& fileName) {
    // setText still fires textChanged, but the change handler finds the text already clean and
    // returns.
    ui->edSourceFileName->setText(CleanSourceFileName(QDir::toNativeSeparators(fileName)));
}
