#include "inventory/editbasicdata.h"

#include "inventory/machinetable.h"
#include "platform/data/memtable.h"
#include "platform/widgets/dialogseam.h"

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

struct TEditorSpec {
    const char* Label;
    TMachineField Field;
    bool Date;
};

const TEditorSpec kEditors[] = {
    {"IP Address", mfIPAddress, false},
    {"Time Of Day", mfTimeOfDay, false},
    {"Product ID", mfProductID, false},
    {"OS-Version", mfOSVersion, false},
    {"Service Pack", mfServicePack, false},
    {"Install Date", mfInstallDate, true},
    {"Build Number", mfBuildNumber, false},
    {"OS Type", mfOSType, false},
    {"Computer Serial", mfBIOSSerialNumber, false},
    {"Monitor Type", mfMonitorType, false},
    {"Current Users", mfCurrentUsers, false},
    {"Scan Date", mfScanDate, true},
    {"Total Physical Memory", mfPhysicalMemory, false},
    {"Computer Product Info", mfComputerSystemProductName, false},
    {"Processor", mfProcessor, false},
};

QString EditorName(const TkbmMemTable* table, int field) {
    return QStringLiteral("ed") + (table ? table->Field(field)->FieldName() : QString::number(field));
}

} // namespace

TMachineEditExtraDataForm::TMachineEditExtraDataForm(TkbmMemTable* table, QWidget* owner)
    : TQvyBaseForm(owner), FTable(table) {
    setObjectName(QStringLiteral("MachineEditExtraDataForm"));
    setWindowTitle(QStringLiteral("Edit Basic Data"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    outer->addWidget(PageControl);

    auto* basic = new QWidget;
    basic->setObjectName(QStringLiteral("tsBasic"));
    auto* grid = new QGridLayout(basic);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(5);
    int row = 0;
    for (const TEditorSpec& spec : kEditors) {
        QWidget* editor = nullptr;
        if (spec.Date) {
            auto* date = new QDateEdit(basic);
            date->setCalendarPopup(true);
            connect(date, &QDateEdit::dateChanged, this, [this, field = spec.Field] { EditorChanged(field); });
            editor = date;
        } else {
            auto* edit = new QLineEdit(basic);
            if (FTable && FTable->Field(spec.Field)->DataType() == ftString)
                edit->setMaxLength(FTable->Field(spec.Field)->Size());
            connect(edit, &QLineEdit::textEdited, this, [this, field = spec.Field] { EditorChanged(field); });
            editor = edit;
        }
        editor->setObjectName(EditorName(FTable, spec.Field));
        editor->setMinimumWidth(260);
        auto* label = new QLabel(QString::fromLatin1(spec.Label), basic);
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        FBindings.push_back({spec.Field, editor});
        ++row;
    }
    grid->setRowStretch(row, 1);
    PageControl->addTab(basic, QStringLiteral("&Basic"));

    auto* apps = new QWidget;
    apps->setObjectName(QStringLiteral("tsInstalledApps"));
    auto* appsLayout = new QVBoxLayout(apps);
    mmInstalledApps = new QPlainTextEdit(apps);
    mmInstalledApps->setObjectName(QStringLiteral("mmInstalledApps"));
    mmInstalledApps->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmInstalledApps->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmInstalledApps->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(mmInstalledApps, &QPlainTextEdit::textChanged, this, [this] { EditorChanged(mfInstalledApps); });
    appsLayout->addWidget(mmInstalledApps);
    FBindings.push_back({mfInstalledApps, mmInstalledApps});
    PageControl->addTab(apps, QStringLiteral("&Installed Applications"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->setEnabled(false);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    outer->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &TMachineEditExtraDataForm::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TMachineEditExtraDataForm::btCancelClick);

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

QWidget* TMachineEditExtraDataForm::Editor(int field) const {
    for (const TBinding& binding : FBindings)
        if (binding.Field == field)
            return binding.Editor;
    return nullptr;
}

void TMachineEditExtraDataForm::LoadValues() {
    FLoading = true;
    for (TBinding& binding : FBindings) {
        const TField* field = FTable && FTable->CurrentRow() >= 0 ? FTable->Field(binding.Field) : nullptr;
        const bool filled = field && !field->AsString().isEmpty();
        if (auto* date = qobject_cast<QDateEdit*>(binding.Editor)) {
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
    if (FLoading || !FTable || FTable->CurrentRow() < 0)
        return;
    for (TBinding& binding : FBindings)
        if (binding.Field == field)
            binding.Changed = true;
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
        if (!binding.Changed)
            continue;
        TField* field = FTable->Field(binding.Field);
        if (auto* date = qobject_cast<QDateEdit*>(binding.Editor)) {
            // A date and time keeps its time of day; only the date is edited here.
            QDateTime value = field->AsDateTime();
            value.setDate(date->date());
            field->SetValue(field->DataType() == ftDate ? QVariant(date->date()) : QVariant(value));
        } else if (auto* edit = qobject_cast<QLineEdit*>(binding.Editor)) {
            field->SetAsString(edit->text());
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(binding.Editor)) {
            field->SetAsString(memo->toPlainText());
        }
    }
}

void TMachineEditExtraDataForm::btOKClick() {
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
    TMachineEditExtraDataForm dialog(&table, owner);
    const bool ok = Dialogs().ExecDialog(&dialog) == QDialog::Accepted;
    if (!ok && table.State() == dsEdit)
        table.Cancel();
    return ok;
}
