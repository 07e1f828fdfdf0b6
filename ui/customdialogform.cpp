/*
 * Runs the custom filter dialog for one column: two rows, each an operator combo and a value edit,
 * joined by And or Or radio buttons. The combos list FilterOperatorTexts in TFilterOperator order,
 * so a combo's index is the operator value stored in a TFilterRec. Every edit change and combo
 * choice re-checks the OK button, but only the first row decides it. Execute owns the dialog,
 * shows it through the dialog seam and appends one or two records to the caller's list.
 */
#include "ui/customdialogform.h"

#include "platform/data/memtable.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui_customdialogform.h"

#include <QKeyEvent>

const QStringList& FilterOperatorTexts() {
    static const QStringList texts{
        QStringLiteral("does not equal"),
        QStringLiteral("is greater than or equal to"),
        QStringLiteral("is less than or equal to"),
        QStringLiteral("equals"),
        QStringLiteral("is greater than"),
        QStringLiteral("is less than"),
        QStringLiteral("blanks"),
        QStringLiteral("non blanks"),
    };
    return texts;
}

TCustomDialogForm::TCustomDialogForm(QWidget* owner) : TQvyBaseForm(owner), ui(new Ui::TCustomDialogForm) {
    ui->setupUi(this);
    laColumnName = ui->laColumnName;
    cbOperator1 = ui->cbOperator1;
    Edit1 = ui->Edit1;
    rbAnd = ui->rbAnd;
    rbOr = ui->rbOr;
    cbOperator2 = ui->cbOperator2;
    Edit2 = ui->Edit2;
    btOK = ui->btOK;
    btCancel = ui->btCancel;
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    for (QComboBox* list : {ui->cbOperator1, ui->cbOperator2}) {
        list->addItems(FilterOperatorTexts());
        // With no item chosen the combo text is empty, so the row counts as incomplete until the
        // user picks an operator.
        list->setCurrentIndex(-1);
        list->installEventFilter(this);
        // Both combos and both edits feed the same slots; UpdateOk looks only at the first row, so
        // the second row never disables OK.
        connect(list, qOverload<int>(&QComboBox::activated), this, &TCustomDialogForm::cbOperator1CloseUp);
    }
    for (QLineEdit* edit : {ui->Edit1, ui->Edit2})
        connect(edit, &QLineEdit::textChanged, this, &TCustomDialogForm::Edit1Change);
    connect(ui->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed at least 440 by 200, or larger if the layout needs it.
    setFixedSize(sizeHint().expandedTo(QSize(440, 200)));
}

TCustomDialogForm::~TCustomDialogForm() = default;

bool TCustomDialogForm::FirstRowComplete() const {
    return AllControlsFilled({ui->Edit1, ui->cbOperator1});
}

bool TCustomDialogForm::SecondRowComplete() const {
    return AllControlsFilled({ui->Edit2, ui->cbOperator2});
}

void TCustomDialogForm::UpdateOk() {
    ui->btOK->setEnabled(FirstRowComplete());
}

void TCustomDialogForm::cbOperator1CloseUp() {
    UpdateOk();
}

void TCustomDialogForm::Edit1Change() {
    UpdateOk();
}

bool TCustomDialogForm::eventFilter(QObject* watched, QEvent* event) {
    // Delete clears the operator choice of either combo, which makes that row incomplete.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        (watched == ui->cbOperator1 || watched == ui->cbOperator2)) {
        static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
        // The OK button follows this change like every other one.
        UpdateOk();
        return true;
    }
    return TQvyBaseForm::eventFilter(watched, event);
}

bool TCustomDialogForm::Execute(QWidget* owner, const QString& fieldName, const QString& displayLabel,
                                QList<TFilterRec>& filterList) {
    std::unique_ptr<TCustomDialogForm> dialog(new TCustomDialogForm(owner));
    dialog->laColumnName->setText(displayLabel);
    // The dialog is destroyed when the unique_ptr goes out of scope, on every return path.
    if (Dialogs().ExecDialog(dialog.get()) != QDialog::Accepted)
        return false;
    const TCustomDialogForm& c = *dialog;
    if (!dialog->FirstRowComplete())
        return false;
    // A complete row has a chosen item, so its index lies in 0..7. The first record never joins by
    // OR; the field name is stored and the label is only shown.
    filterList.append({false, quint8(c.cbOperator1->currentIndex()), fieldName, c.Edit1->text()});
    if (dialog->SecondRowComplete())
        filterList.append({c.rbOr->isChecked(), quint8(c.cbOperator2->currentIndex()), fieldName, c.Edit2->text()});
    return true;
}

bool TCustomDialogForm::Execute(QWidget* owner, const TField& field, QList<TFilterRec>& filterList) {
    return Execute(owner, field.FieldName(), field.DisplayLabel(), filterList);
}
