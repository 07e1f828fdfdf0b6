/*
 * Shows the machines that a fetch scan wrote or updated. OpenQuery reads the machine table under
 * its lock. It keeps the rows whose last-update time is valid and not before LastUpdateDateTime,
 * sorts them and copies them into the local table xQuery, which the grid shows. StartProcess runs
 * that query and hands the row count to the base form.
 */
#include "inventory/fetchedmachines.h"

#include "inventory/machinetable.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "ui/customstatuspanelqvy.h"

TMachineFetchedMachinesForm::TMachineFetchedMachinesForm(QWidget* owner)
    : TBaseProcessedMachinesForm(owner), xQuery(std::make_unique<TkbmMemTable>(QStringLiteral("xQuery"))) {
    setObjectName(QStringLiteral("MachineFetchedMachinesForm"));
    setWindowTitle(QStringLiteral("Fetched Machines"));
    SetBorderStyle(bsDialog);
    resize(633, 430);
    Heading->SetTexts(QStringLiteral("Fetched Machines from Scan"),
                      QStringLiteral("Display all newly fetched machines in network."));

    // OpenQuery fills fields by index 0 to 3, so these four fields must stay in this order.
    xQuery->AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    xQuery->AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    xQuery->AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
    xQuery->AddField(QStringLiteral("Description"), ftString, 80)->SetDisplayLabel(QStringLiteral("Description"));
    xQuery->Open();
    dxDBGrid1->SetDataSet(xQuery.get());
    for (const char* name : {"MachineName", "Description"}) {
        const int column = dxDBGrid1->ColumnByFieldName(QString::fromLatin1(name));
        if (column >= 0)
            dxDBGrid1->Column(column).AllowGroup = false;
    }
    // The widths apply to the first four grid columns in order; a grid with fewer columns takes
    // only as many widths as it has.
    const int widths[] = {185, 105, 135, 175};
    for (int column = 0; column < dxDBGrid1->ColumnCount() && column < 4; ++column)
        dxDBGrid1->SetColumnWidth(column, widths[column]);
}

TMachineFetchedMachinesForm::~TMachineFetchedMachinesForm() {
    // The grid belongs to the base form, which is destroyed after xQuery, so it is detached before
    // xQuery is freed.
    dxDBGrid1->SetDataSet(nullptr);
}

bool TMachineFetchedMachinesForm::Execute(QWidget* owner, TkbmMemTable* machineTable, const QDateTime& since) {
    // The dialog is deleted on both the normal and the throwing path.
    auto* dialog = new TMachineFetchedMachinesForm(owner);
    dialog->SetMachineTable(machineTable);
    dialog->LastUpdateDateTime = since;
    int result = QDialog::Rejected;
    try {
        result = Dialogs().ExecDialog(dialog);
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
    // 1 is QDialog::Accepted; every other result gives false.
    return result == 1;
}

int TMachineFetchedMachinesForm::OpenQuery() {
    struct TRow {
        QString Provider, Domain, Machine, Description;
    };
    std::vector<TRow> rows;
    // Without a machine table the query yields no rows and xQuery is emptied.
    if (FMachineData) {
        // The fetch that wrote these rows has ended; the lock keeps out a scan started meanwhile.
        FMachineData->Lock();
        for (int row = 0; row < FMachineData->RecordCount(); ++row) {
            const QDateTime updated = FMachineData->RowValue(row, mfLastUpdateDateTime).toDateTime();
            // A row with no valid update time never matches, like a NULL in the SQL comparison;
            // the boundary counts, since >= is kept.
            if (!updated.isValid() || updated < LastUpdateDateTime)
                continue;
            rows.push_back({FMachineData->RowValue(row, mfProviderName).toString(),
                            FMachineData->RowValue(row, mfDomainName).toString(),
                            FMachineData->RowValue(row, mfMachineName).toString(),
                            FMachineData->RowValue(row, mfDescription).toString()});
        }
        FMachineData->Unlock();
    }
    SortByProviderDomainMachine(rows);
    // Controls are disabled while rows are appended, so the grid is not refreshed once per row.
    xQuery->DisableControls();
    xQuery->EmptyTable();
    for (const TRow& row : rows) {
        xQuery->Append();
        xQuery->Field(0)->SetAsString(row.Provider);
        xQuery->Field(1)->SetAsString(row.Domain);
        xQuery->Field(2)->SetAsString(row.Machine);
        xQuery->Field(3)->SetAsString(row.Description);
        xQuery->Post();
    }
    xQuery->First();
    xQuery->EnableControls();
    return xQuery->RecordCount();
}

void TMachineFetchedMachinesForm::StartProcess(QObject*) {
    SetRecordCount(OpenQuery());
}
