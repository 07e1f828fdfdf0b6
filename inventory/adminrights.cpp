/*
 * Checks, for each chosen machine, whether the current user is an administrator there, and shows
 * the answers in a grid. The form copies the chosen machines from the machine table into its own
 * table, one row each with a null answer. StartProcess then starts one worker thread that holds
 * that table's lock for the whole run, asks the machines in turn and posts each answer back to the
 * dialog's thread, which writes it to the row found again by bookmark.
 */
#include "inventory/adminrights.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/security.h"
#include "inventory/machinetable.h"
#include "platform/data/tablelock.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"

#include <vector>

namespace {

// These are the field indexes of tbAdminRights and must keep the order in which the constructor
// adds its fields; Field and RowValue calls depend on it.
enum TAdminField { afProviderName, afDomainName, afMachineName, afHaveIAdminRights };

} // namespace

// ---------------------------------------------------------------------------------------------------
// THaveIAdminRightsThread

std::function<void(const QString& machine)> THaveIAdminRightsThread::BeforeMachineHook;

THaveIAdminRightsThread::THaveIAdminRightsThread(QObject* dialog, TkbmMemTable* table, TTableLock* guard)
    : TBaseProcessThread(dialog), FTable(table), FGuard(guard) {}

THaveIAdminRightsThread::~THaveIAdminRightsThread() {
    // A stop is asked first and a started thread is waited for, so the run does not go on past the
    // table and guard pointers it was given.
    Terminate();
    if (Started())
        WaitFor();
}

void THaveIAdminRightsThread::Execute() {
    FGuard->Lock();
    try {
        // The rows as they are now; the answers are written by the user-interface thread (the grid shows the
        // table there), each to the row of the machine that was asked, found by its bookmark.
        struct TRow {
            TBookmark Bookmark;
            QString Machine;
        };
        std::vector<TRow> rows;
        // The snapshot of bookmarks and names is taken once under the lock; the loop reads only
        // the snapshot, never the table, while the dialog's thread writes answers into it.
        for (int row = 0; row < FTable->RecordCount(); ++row)
            rows.push_back({FTable->RowBookmark(row), FTable->RowValue(row, afMachineName).toString()});
        const int count = int(rows.size());
        int counter = 0;
        for (const TRow& row : rows) {
            // Checked before each machine, so a stop lets the machine in progress finish and
            // leaves the boxes of the later ones null.
            if (Terminated())
                break;
            if (BeforeMachineHook)
                BeforeMachineHook(row.Machine);
            PostProcessing(row.Machine);
            const bool admin = IsCurrentUserAdministrator(row.Machine);
            TkbmMemTable* table = FTable;
            const TBookmark bookmark = row.Bookmark;
            // The table pointer, the bookmark and the answer are copied into the call because it
            // runs later on the dialog's thread; a row whose bookmark is no longer found is left
            // untouched.
            PostToDialog([table, bookmark, admin] {
                if (!table->GotoBookmark(bookmark))
                    return;
                table->Edit();
                table->Field(afHaveIAdminRights)->SetAsBoolean(admin);
                table->Post();
            });
            ++counter;
            // Progress is reported after each machine as the share of the snapshot done, counted
            // from 1 to the row count.
            PostProgress(Percent(count, counter));
        }
    } catch (...) {
        // Nothing is reported for a machine that cannot be asked; the rest of the run ends here.
        LogErrorEntry(ExceptionText(), QStringLiteral("THaveIAdminRightsThread.Execute"));
    }
    // The catch takes every error, so each run that got the lock releases it here, after a normal
    // end or a logged error, before the base's Execute runs.
    FGuard->Unlock();
    TBaseProcessThread::Execute();
}

// ---------------------------------------------------------------------------------------------------
// THaveIAdministratorRightsToMachinesForm

THaveIAdministratorRightsToMachinesForm::THaveIAdministratorRightsToMachinesForm(QWidget* owner)
    : TBaseProcessedMachinesForm(owner),
      tbAdminRights(std::make_unique<TkbmMemTable>(QStringLiteral("tbAdminRights"))) {
    setObjectName(QStringLiteral("HaveIAdministratorRightsToMachinesForm"));
    setWindowTitle(QStringLiteral("Have I Administrator Rights"));
    SetBorderStyle(bsDialog);
    resize(544, 406);
    Heading->SetTexts(QStringLiteral("Have I Administrator Rights"),
                      QStringLiteral("Query machines for administrator rights."));

    tbAdminRights->AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    tbAdminRights->AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    tbAdminRights->AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
    tbAdminRights->AddField(QStringLiteral("HaveIAdminRights"), ftBoolean)->SetDisplayLabel(QStringLiteral("Rights"));
    tbAdminRights->Open();
    tbAdminRights->SetFiltered(true);

    dxDBGrid1->SetDataSet(tbAdminRights.get());
    const int machine = dxDBGrid1->ColumnByFieldName(QStringLiteral("MachineName"));
    const int rights = dxDBGrid1->ColumnByFieldName(QStringLiteral("HaveIAdminRights"));
    // Machine becomes the first column and Rights the second.
    dxDBGrid1->SetColumnIndex(machine, 0);
    dxDBGrid1->SetColumnIndex(rights, 1);
    // The "Rights" header needs room for its caption beside the filter button.
    dxDBGrid1->SetColumnWidth(machine, 140);
    dxDBGrid1->SetColumnWidth(rights, 72);
    dxDBGrid1->SetColumnWidth(dxDBGrid1->ColumnByFieldName(QStringLiteral("ProviderName")), 185);
    dxDBGrid1->SetColumnWidth(dxDBGrid1->ColumnByFieldName(QStringLiteral("DomainName")), 100);
}

THaveIAdministratorRightsToMachinesForm::~THaveIAdministratorRightsToMachinesForm() {
    // The thread writes tbAdminRights, so it is finished first; the grid is then detached so it no
    // longer points at the table freed with this form.
    if (ProcessThread)
        FinishThreadNow();
    dxDBGrid1->SetDataSet(nullptr);
}

TTableLock& THaveIAdministratorRightsToMachinesForm::AdminRightsThreadDataSet() {
    return tbAdminRights->TableLock();
}

void THaveIAdministratorRightsToMachinesForm::LoadMachines(TkbmMemTable* machineTable, const TIntegerList& idList) {
    // Both tables' views are held still during the copy. An ID listed twice is found twice and
    // gives two rows; an ID with no row adds nothing.
    machineTable->DisableControls();
    tbAdminRights->DisableControls();
    for (qint32 id : idList.Items()) {
        const int row = machineTable->FindRow(QStringLiteral("ID"), QVariant(id));
        if (row < 0)
            continue;
        tbAdminRights->Append();
        tbAdminRights->Field(afProviderName)->SetAsString(machineTable->RowValue(row, mfProviderName).toString());
        tbAdminRights->Field(afDomainName)->SetAsString(machineTable->RowValue(row, mfDomainName).toString());
        tbAdminRights->Field(afMachineName)->SetAsString(machineTable->RowValue(row, mfMachineName).toString());
        tbAdminRights->Field(afHaveIAdminRights)->Clear();
        tbAdminRights->Post();
    }
    // The cursor goes back to the first row before the views are turned on again, and the shown
    // count is the table's own row count.
    tbAdminRights->First();
    tbAdminRights->EnableControls();
    machineTable->EnableControls();
    SetRecordCount(tbAdminRights->RecordCount());
}

bool THaveIAdministratorRightsToMachinesForm::Execute(QWidget* owner, TkbmMemTable* machineTable,
                                                      const TIntegerList& idList) {
    // The dialog is deleted on both paths, so an error while loading or showing it still frees it
    // before the error goes on.
    auto* dialog = new THaveIAdministratorRightsToMachinesForm(owner);
    int result = QDialog::Rejected;
    try {
        dialog->LoadMachines(machineTable, idList);
        result = Dialogs().ExecDialog(dialog);
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
    return result == 1;
}

void THaveIAdministratorRightsToMachinesForm::StartProcess(QObject*) {
    // The thread gets the table and that table's own lock, the same one AdminRightsThreadDataSet
    // returns.
    RunProcessThread(new THaveIAdminRightsThread(this, tbAdminRights.get(), &AdminRightsThreadDataSet()));
}
