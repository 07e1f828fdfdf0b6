// Gallery entries of the machine dialogs: adding machines by hand, the scan-date picker, editing a machine's
// gathered data, the domain and address-range scan questions, the active-machines dialog, and the machine
// tree's input boxes for a new name and a description.
#include "tools/render/gallery.h"

#include "deploy/activemachines.h"
#include "inventory/addbyiprange.h"
#include "inventory/addmachines.h"
#include "inventory/addressrangedialog.h"
#include "inventory/dialogparts.h"
#include "inventory/domaindialog.h"
#include "inventory/editbasicdata.h"
#include "inventory/machinetable.h"
#include "inventory/machinetreeframe.h"
#include "inventory/scandatedialog.h"

#include <QComboBox>
#include <QInputDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Sets RegIni_Path only when it is empty, so a path set earlier stays as it is; every entry below
// that builds a dialog over the machine table calls this first.
void Prepare() {
    if (RegIni_Path.isEmpty())
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
}

// A small machine table whose current row is a scanned XP machine.
TkbmMemTable& SampleTable() {
    // The table is built once, on the first call, and is never freed, so every entry shares it and
    // its current row for the rest of the process.
    static TkbmMemTable* table = [] {
        auto* t = new TkbmMemTable(QStringLiteral("tbMachineData"));
        SetupMachineTable(*t);
        // Each row is provider, domain and machine name. Only these differ from row to row; every
        // other field below gets the same value in all three rows.
        const char* rows[][3] = {{"Microsoft Windows Network", "CORP", "PC-ACCOUNTS-07"},
                                 {"Microsoft Windows Network", "CORP", "PC-XP01"},
                                 {"Microsoft Windows Network", "HOME", "HOMEPC"}};
        for (const auto& r : rows) {
            // Each row is filled between Append and Post, and only Post adds it to the table.
            t->Append();
            t->Field(mfDataContentFlag)->SetAsLargeInt(0x1FFFF);
            t->Field(mfProviderName)->SetAsString(QString::fromLatin1(r[0]));
            t->Field(mfDomainName)->SetAsString(QString::fromLatin1(r[1]));
            t->Field(mfMachineName)->SetAsString(QString::fromLatin1(r[2]));
            t->Field(mfIPAddress)->SetAsString(QStringLiteral("10.9.0.21"));
            t->Field(mfTimeOfDay)->SetValue(QDateTime(QDate(2008, 6, 12), QTime(9, 41, 5)));
            t->Field(mfProductID)->SetAsString(QStringLiteral("55274-640-1011873-23"));
            t->Field(mfOSVersion)->SetAsString(QStringLiteral("5.1"));
            t->Field(mfServicePack)->SetAsString(QStringLiteral("Service Pack 2"));
            t->Field(mfInstallDate)->SetValue(QDateTime(QDate(2006, 3, 2), QTime(14, 0)));
            t->Field(mfBuildNumber)->SetAsInteger(2600);
            t->Field(mfOSType)->SetAsString(QStringLiteral("Workstation"));
            t->Field(mfCurrentUsers)->SetAsString(QStringLiteral("CORP\\jsmith"));
            t->Field(mfScanDate)->SetValue(QDate(2008, 6, 12));
            t->Field(mfPhysicalMemory)->SetAsInteger(512);
            t->Field(mfProcessor)->SetAsString(QStringLiteral("Intel(R) Pentium(R) 4 CPU 3.00GHz"));
            t->Field(mfInstalledApps)->SetAsString(QStringLiteral("Adobe Reader 8.1.2\r\nMicrosoft Office 2003"));
            t->Post();
        }
        // Leaves the table on its first row, PC-ACCOUNTS-07, once all three rows are posted.
        t->First();
        return t;
    }();
    return *table;
}

// Shown idle, as after a pass: rendering sends no echo.
class TIdleActiveMachinesForm : public TAddActiveMachinesToQueueForm {
protected:
    // An empty override, so nothing runs once the dialog is shown, and it stays exactly as the
    // factory filled it.
    void AfterShow() override {}
};

} // namespace

KARVELO_GALLERY("machinedialogs-addmachines", [] {
    // The dialog gets the shared table, not a copy of it.
    auto* dialog = new TMachineAddMachinesForm(&SampleTable());
    dialog->FillProviderDomainLists(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"));
    dialog->Memo1->setPlainText(QStringLiteral("PC-LAB-01\nPC-LAB-02\nPRINTSRV"));
    return dialog;
});

KARVELO_GALLERY("machinedialogs-scandate", [] {
    auto* dialog = new TMachineFetchFromDateForm(nullptr, QDate(2008, 6, 15));
    dialog->setWindowTitle(QStringLiteral("Fetch with Scan Dates"));
    return dialog;
});

KARVELO_GALLERY("machinedialogs-editbasicdata", [] {
    Prepare();
    // Entries share the table and an earlier one may have moved its row, so the form is always
    // built on the first row.
    SampleTable().First();
    return new TMachineEditExtraDataForm(&SampleTable());
});

KARVELO_GALLERY("machinedialogs-domain", [] {
    Prepare();
    auto* dialog = new TRefreshSpecificDomainForm;
    dialog->FillProviderDomainLists(SampleTable());
    dialog->cbDomain->setEditText(QStringLiteral("CORP"));
    return dialog;
});

KARVELO_GALLERY("machinedialogs-addressrange", [] {
    Prepare();
    auto* dialog = new TRefreshViaIPRangeForm;
    dialog->FillProviderDomainLists(SampleTable());
    const int from[] = {10, 9, 0, 1}, to[] = {10, 9, 3, 254};
    for (int i = 0; i < 4; ++i) {
        dialog->FromSegment[i]->SetValue(from[i]);
        dialog->ToSegment[i]->SetValue(to[i]);
    }
    for (const char* address : {"10.9.0.100", "10.9.0.20", "10.9.0.5", "10.9.1.1"})
        dialog->IPListToIgnore->addItem(QString::fromLatin1(address));
    // Called after the range and the ignore list are filled, so that it sees both.
    dialog->ActionListUpdate();
    return dialog;
});

KARVELO_GALLERY("machinedialogs-addressrange-empty", [] {
    Prepare();
    return new TRefreshViaIPRangeForm;
});

// After a sweep, as the user sees it before pressing OK.
KARVELO_GALLERY("machinedialogs-addbyiprange", [] {
    Prepare();
    auto* dialog = new TMachineAddMachinesViaIPRangeForm;
    dialog->FillProviderDomainLists(SampleTable());
    const int from[] = {10, 9, 0, 1}, to[] = {10, 9, 0, 40};
    for (int i = 0; i < 4; ++i) {
        dialog->FromSegment[i]->SetValue(from[i]);
        dialog->ToSegment[i]->SetValue(to[i]);
    }
    // Four hosts as a sweep would report them, all under the same provider and domain.
    for (const char* name : {"PC-ACCOUNTS-07", "PC-XP01", "PC-2K01", "PRINTSRV"})
        dialog->AppendFoundHost(
            {QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), QString::fromLatin1(name)});
    // Not busy, so the dialog shows as it does once a sweep has ended and before OK is pressed.
    dialog->SetBusy(false);
    // The cast makes the lambda return QWidget*, the factory's type.
    return static_cast<QWidget*>(dialog);
});

KARVELO_GALLERY("machinedialogs-activemachines", [] {
    Prepare();
    auto* dialog = new TIdleActiveMachinesForm;
    const char* names[] = {"PC-ACCOUNTS-07", "PC-XP01", "PC-2K01", "PC-OFF", "HOMEPC"};
    const bool active[] = {true, true, true, false, true};
    // Controls stay disabled while the five rows are appended and are enabled again once all are
    // posted. The fields are, in order, the row index (0 to 4), whether the machine answered, and
    // its name. PC-OFF is the only inactive row.
    dialog->MemTable.DisableControls();
    for (int i = 0; i < 5; ++i) {
        dialog->MemTable.Append();
        dialog->MemTable.Field(0)->SetAsInteger(i);
        dialog->MemTable.Field(1)->SetAsBoolean(active[i]);
        dialog->MemTable.Field(2)->SetAsString(QString::fromLatin1(names[i]));
        dialog->MemTable.Post();
    }
    dialog->MemTable.EnableControls();
    // A timeout of 1500, with OK enabled by hand, as after a finished pass.
    dialog->seTimeout->setValue(1500);
    dialog->btOK->setEnabled(true);
    return static_cast<QWidget*>(dialog);
});

// The rename box opens holding the machine's present name.
KARVELO_GALLERY("machinedialogs-rename",
                [] { return TEnumTreeListDataFrame::NewRenameBox(nullptr, QStringLiteral("PC-XP01")); });

KARVELO_GALLERY("machinedialogs-description", [] { return TEnumTreeListDataFrame::NewDescriptionBox(nullptr); });
