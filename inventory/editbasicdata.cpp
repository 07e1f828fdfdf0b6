/*
 * Edits one machine row of the machine table in place. Each editor of the basic page is found by
 * its name and bound to a field, and the installed-apps memo is bound as well. The bindings are
 * then filled from the current row. An editor whose field holds no value stays disabled. The first
 * user change puts the table in edit state and enables OK. OK writes only the changed fields and
 * posts the row. Cancel, closing the window, Execute's clean-up and the destructor each cancel a
 * row still in edit state.
 */
#include "inventory/editbasicdata.h"

#include "inventory/machinetable.h"
#include "platform/data/memtable.h"
#include "platform/widgets/dialogseam.h"
#include "ui_editbasicdata.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The editors of the basic page (ed + the field's name), in the order they are shown.
struct TEditorSpec {
    const char* Name;
    TMachineField Field;
};

// Each name here must match an editor "ed" + Name in the form, or the assertion in the constructor
// fails; the order sets the order of FBindings.
const TEditorSpec kEditors[] = {
    {"IPAddress", mfIPAddress},
    {"TimeOfDay", mfTimeOfDay},
    {"ProductID", mfProductID},
    {"OSVersion", mfOSVersion},
    {"ServicePack", mfServicePack},
    {"InstallDate", mfInstallDate},
    {"BuildNumber", mfBuildNumber},
    {"OSType", mfOSType},
    {"BIOSSerialNumber", mfBIOSSerialNumber},
    {"MonitorType", mfMonitorType},
    {"CurrentUsers", mfCurrentUsers},
    {"ScanDate", mfScanDate},
    {"PhysicalMemory", mfPhysicalMemory},
    {"ComputerSystemProductName", mfComputerSystemProductName},
    {"Processor", mfProcessor},
};

} // namespace

TMachineEditExtraDataForm::TMachineEditExtraDataForm(TkbmMemTable* table, QWidget* owner)
    : TQvyBaseForm(owner), ui(std::make_unique<Ui::TMachineEditExtraDataForm>()), FTable(table) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("MachineEditExtraDataForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    PageControl = ui->PageControl;
    mmInstalledApps = ui->mmInstalledApps;
    btOK = ui->btOK;
    btCancel = ui->btCancel;

    for (const TEditorSpec& entry : kEditors) {
        // The editor's kind (date or line edit) is found by cast, so the table needs no type
        // column; any other widget kind is still bound but never marks a change.
        QWidget* editor = findChild<QWidget*>(QStringLiteral("ed") + QString::fromLatin1(entry.Name));
        Q_ASSERT(editor);
        if (auto* date = qobject_cast<QDateEdit*>(editor)) {
            connect(date, &QDateEdit::dateChanged, this, [this, field = entry.Field] { EditorChanged(field); });
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // A line edit over a string field is limited to the field's size, so typed text cannot
            // exceed what Post will store.
            if (FTable && FTable->Field(entry.Field)->DataType() == ftString)
                edit->setMaxLength(FTable->Field(entry.Field)->Size());
            // textEdited fires only on user edits, while dateChanged and the memo's textChanged
            // also fire when LoadValues sets a value; those are held off by FLoading.
            connect(edit, &QLineEdit::textEdited, this, [this, field = entry.Field] { EditorChanged(field); });
        }
        FBindings.push_back({entry.Field, editor});
    }
    connect(mmInstalledApps, &QPlainTextEdit::textChanged, this, [this] { EditorChanged(mfInstalledApps); });
    FBindings.push_back({mfInstalledApps, mmInstalledApps});
    connect(btOK, &QPushButton::clicked, this, &TMachineEditExtraDataForm::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TMachineEditExtraDataForm::btCancelClick);

    // Loading must follow the connections and the bindings, since it walks FBindings and relies on
    // FLoading to mute the signals it triggers.
    LoadValues();
    FormCreate();
    resize(sizeHint());
}

TMachineEditExtraDataForm::~TMachineEditExtraDataForm() {
    // A dialog freed without being closed leaves no row half edited.
    if (FTable && FTable->State() == dsEdit)
        FTable->Cancel();
}

void TMachineEditExtraDataForm::FormCreate() {
    PageControl->setCurrentIndex(0);
}

// A linear search over the bindings; a field bound twice returns its first editor.
QWidget* TMachineEditExtraDataForm::Editor(int field) const {
    for (const TBinding& binding : FBindings)
        if (binding.Field == field)
            return binding.Editor;
    return nullptr;
}

void TMachineEditExtraDataForm::LoadValues() {
    FLoading = true;
    for (TBinding& binding : FBindings) {
        // With no table or no current row every field counts as empty, so all editors end up
        // disabled and blank.
        const TField* field = FTable && FTable->CurrentRow() >= 0 ? FTable->Field(binding.Field) : nullptr;
        // A field counts as filled when its text is non-empty, whatever its type; only filled
        // fields get an enabled editor.
        const bool filled = field && !field->AsString().isEmpty();
        if (auto* date = qobject_cast<QDateEdit*>(binding.Editor)) {
            // An empty date field leaves the date editor at its current date, but the editor is
            // disabled, so that date is never written.
            if (filled)
                date->setDate(field->AsDateTime().date());
        } else if (auto* edit = qobject_cast<QLineEdit*>(binding.Editor)) {
            edit->setText(filled ? field->AsString() : QString());
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(binding.Editor)) {
            memo->setPlainText(filled ? field->AsString() : QString());
        }
        binding.Editor->setEnabled(filled);
        binding.Changed = false;
    }
    FLoading = false;
}

void TMachineEditExtraDataForm::EditorChanged(int field) {
    // Signals raised during loading, or with no row to edit, mark nothing and leave the table's
    // state alone.
    if (FLoading || !FTable || FTable->CurrentRow() < 0)
        return;
    for (TBinding& binding : FBindings)
        if (binding.Field == field)
            binding.Changed = true;
    // Only the first change calls Edit; later changes find the table already in edit state.
    if (FTable->State() != dsEdit) {
        FTable->Edit();
        DataSourceStateChange();
    }
}

void TMachineEditExtraDataForm::DataSourceStateChange() {
    btOK->setEnabled(FTable && FTable->State() == dsEdit);
}

void TMachineEditExtraDataForm::WriteChanges() {
    for (const TBinding& binding : FBindings) {
        // Untouched fields are not written back, so their stored values, such as a date's time of
        // day, stay exactly as they were.
        if (!binding.Changed)
            continue;
        TField* field = FTable->Field(binding.Field);
        if (auto* date = qobject_cast<QDateEdit*>(binding.Editor)) {
            // A date and time keeps its time of day; only the date is edited here.
            QDateTime value = field->AsDateTime();
            value.setDate(date->date());
            // A pure date field takes the QDate; a date-time field takes the old value with only
            // its date replaced, so 2020-03-01 14:30 edited to 2021-05-02 becomes 2021-05-02
            // 14:30.
            field->SetValue(field->DataType() == ftDate ? QVariant(date->date()) : QVariant(value));
        } else if (auto* edit = qobject_cast<QLineEdit*>(binding.Editor)) {
            field->SetAsString(edit->text());
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(binding.Editor)) {
            field->SetAsString(memo->toPlainText());
        }
    }
}

void TMachineEditExtraDataForm::btOKClick() {
    // With no change the table never entered edit state, so OK just closes without posting.
    if (FTable && FTable->State() == dsEdit) {
        try {
            WriteChanges();
            FTable->Post();
        } catch (const EMemTableError& e) {
            // The row stays in edit state with what was typed, so the user can correct it.
            ::ShowError(this, windowTitle(), e.Message());
            return;
        }
    }
    accept();
}

void TMachineEditExtraDataForm::btCancelClick() {
    reject();
}

// Cancel and Escape both land here, so either one discards the edit and refreshes the OK button
// before the dialog closes.
void TMachineEditExtraDataForm::reject() {
    if (FTable && FTable->State() == dsEdit)
        FTable->Cancel();
    DataSourceStateChange();
    TQvyBaseForm::reject();
}

void TMachineEditExtraDataForm::closeEvent(QCloseEvent* event) {
    if (FTable && FTable->State() == dsEdit)
        FTable->Cancel();
    TQvyBaseForm::closeEvent(event);
}

bool TMachineEditExtraDataForm::Execute(QWidget* owner, TkbmMemTable& table) {
    // The dialog lives on the stack; its destructor cancels any edit still open when Execute
    // returns.
    TMachineEditExtraDataForm dialog(&table, owner);
    const bool ok = Dialogs().ExecDialog(&dialog) == QDialog::Accepted;
    if (!ok && table.State() == dsEdit)
        table.Cancel();
    return ok;
}
