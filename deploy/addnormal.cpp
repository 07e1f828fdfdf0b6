/*
 * Builds the editor of a Normal shortcut definition on the shared definition editor. The
 * constructor wires the three buttons and fills the folder and window-state lists. Values reads
 * the same ten fields into a record of kind skNormal that SetValues writes back, and ClearFields
 * empties them.
 */
#include "deploy/addnormal.h"

#include "deploy/machinesetting.h"
#include "ui/controls.h"
#include "ui_addnormal.h"

TFrmAddNormal::TFrmAddNormal(TShortcutDefinitions& definitions, QWidget* parent)
    : TDefinitionEditor(definitions, skNormal, parent), ui(std::make_unique<Ui::TFrmAddNormal>()) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    // Pins the height at the layout's preferred height, so only the width can change before
    // FixFormWindowSize runs.
    setFixedHeight(sizeHint().height());
    // As the default button, "Add/Update" is what Enter presses.
    ui->btnAddUpdate->setDefault(true);
    connect(ui->btnAddUpdate, &QPushButton::clicked, this, &TFrmAddNormal::btnAddUpdateClick);
    connect(ui->btnDemo, &QPushButton::clicked, this, &TFrmAddNormal::btnDemoClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // FormCreate: the first item of both lists.
    FillFolderList(ui->cbShellSpecialFolder);
    ui->cbShowWindow->addItems(ShowWindowNames());
    ui->cbShowWindow->setCurrentIndex(0);
    FixFormWindowSize(this);
}

TFrmAddNormal::~TFrmAddNormal() = default;

QLineEdit* TFrmAddNormal::NameEdit() const {
    return ui->edName;
}

TShortcutDefinitionRecord TFrmAddNormal::Values() const {
    TShortcutDefinitionRecord d;
    d.Kind = skNormal;
    d.ShortCutName = ui->edName->text();
    d.TargetFileName = ui->edTargetFileName->text();
    d.LinkName = ui->edLinkName->text();
    d.ShellSpecialFolder = ui->cbShellSpecialFolder->currentText();
    d.WorkingDir = ui->edWorkingDirectory->text();
    d.Description = ui->edDescription->text();
    d.ShowCmd = ui->cbShowWindow->currentText();
    d.IconFileName = ui->edIconFileName->text();
    d.IconIndex = ui->edIconIndex->text();
    d.Arguments = ui->edArguments->text();
    return d;
}

void TFrmAddNormal::SetValues(const TShortcutDefinitionRecord& d) {
    ui->edName->setText(d.ShortCutName);
    ui->edTargetFileName->setText(d.TargetFileName);
    ui->edLinkName->setText(d.LinkName);
    SelectFolder(ui->cbShellSpecialFolder, d.ShellSpecialFolder);
    ui->edWorkingDirectory->setText(d.WorkingDir);
    ui->edDescription->setText(d.Description);
    // MatchFixedString finds the text without letter case; a ShowCmd not in the list gives -1,
    // which leaves no state selected, as ClearFields does.
    ui->cbShowWindow->setCurrentIndex(ui->cbShowWindow->findText(d.ShowCmd, Qt::MatchFixedString));
    ui->edIconFileName->setText(d.IconFileName);
    ui->edIconIndex->setText(d.IconIndex);
    ui->edArguments->setText(d.Arguments);
}

void TFrmAddNormal::ClearFields() {
    for (QLineEdit* edit : {ui->edName, ui->edTargetFileName, ui->edLinkName, ui->edWorkingDirectory, ui->edDescription,
                            ui->edIconFileName, ui->edIconIndex, ui->edArguments})
        edit->clear();
    ui->cbShellSpecialFolder->setCurrentIndex(0);
    // With index -1 no window state is selected, so Values then reads an empty ShowCmd.
    ui->cbShowWindow->setCurrentIndex(-1);
}

void TFrmAddNormal::btnDemoClick() {
    // The sample only fills the fields; nothing reaches the table until "Add/Update" is pressed.
    SetValues(DemoNormalDefinition());
}
