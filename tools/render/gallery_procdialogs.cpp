// Gallery entries of the machine dialogs that work on a background thread, shown in mid-run (rows partly
// done, the progress and the machine in hand in the status bar, the cancel button showing), and the
// fetched-machines view.
#include "tools/render/gallery.h"

#include "inventory/adminrights.h"
#include "inventory/disconnectedmachines.h"
#include "inventory/fetchedmachines.h"
#include "inventory/machinetable.h"
#include "platform/widgets/datagrid.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvybaseform.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// The provider name written to every row below.
const QString kWindows = QStringLiteral("Microsoft Windows Network");

void PrepareForms() {
    // Runs before each form is built, so every entry sets the registry path no matter which one
    // runs first.
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
}

// The look of a dialog whose thread is working on Machine, Percent done; no thread runs.
void ShowMidRun(TBaseProcessedMachinesForm& form, const QString& machine, int percent) {
    // Sets the busy look, the cancel button and the progress without any thread running, so the
    // dialog can be drawn as if mid-run.
    form.SetBusy(true);
    form.StatusCancelPane->SetShowButton(true);
    // The percentage travels in the last parameter of the progress message.
    SendMessage(&form, WM_WORKER_PROGRESS, 0, percent);
    form.StatusPane->SetCaption(TBaseProcessThread::ProcessingText(machine));
}

class TAdminRightsMidRun : public THaveIAdministratorRightsToMachinesForm {
public:
    TAdminRightsMidRun() {
        struct {
            const char* Machine;
            const char* Domain;
            // Rights -1 leaves field 3 unset, so the row shows no answer.
            int Rights; // 1 yes, 0 no, -1 not asked yet
        } rows[] = {{"PC-XP01", "CORP", 1},   {"PC-XP02", "CORP", 0},     {"PC-2K01", "CORP", 1},
                    {"PC-NT401", "CORP", -1}, {"SALES-XP1", "SALES", -1}, {"HOMEPC", "HOME", -1}};
        for (const auto& row : rows) {
            tbAdminRights->Append();
            tbAdminRights->Field(0)->SetAsString(kWindows);
            tbAdminRights->Field(1)->SetAsString(QString::fromLatin1(row.Domain));
            tbAdminRights->Field(2)->SetAsString(QString::fromLatin1(row.Machine));
            if (row.Rights >= 0)
                tbAdminRights->Field(3)->SetAsBoolean(row.Rights == 1);
            tbAdminRights->Post();
        }
        // The count is read back from the table after all rows are posted.
        SetRecordCount(tbAdminRights->RecordCount());
    }
    // Replaces starting the thread with the mid-run look; three of the six rows have an answer,
    // which gives the 50 percent.
    void StartProcess(QObject*) override { ShowMidRun(*this, QStringLiteral("PC-NT401"), 50); }
};

class TDisconnectedMidRun : public TMachineDisconnectedMachinesForm {
public:
    // When pinged is false, every ping column is left empty, as before a ping.
    explicit TDisconnectedMidRun(bool pinged) {
        struct {
            const char* Domain;
            const char* Machine;
            const char* Description;
            int Image;
            const char* Ping;
        } rows[] = {
            {"CORP", "PC-OFF01", "Store room", 32, "Cannot ping host (10.1.0.26) : Request timed out"},
            {"CORP", "PC-XP01", "Front desk", 1,
             "Received 56 bytes from 10.1.0.21 in 1 msecs\r\nReceived 56 bytes from 10.1.0.21 in 1 msecs\r\n"
             "Received 56 bytes from 10.1.0.21 in 2 msecs"},
            {"CORP", "PC-XP02", "", 32, "Received 56 bytes from 10.1.0.22 in 3 msecs"},
            {"HOME", "HOMEPC", "Family computer", 32, ""},
            {"SALES", "SALES-OLD", "Old order entry", 32, ""},
        };
        // Ids run 0 to 4, one per row, in table order.
        qint32 id = 0;
        for (const auto& row : rows) {
            xQuery->Append();
            xQuery->Field(0)->SetAsInteger(id++);
            xQuery->Field(1)->SetAsInteger(row.Image);
            xQuery->Field(2)->SetAsString(kWindows);
            xQuery->Field(3)->SetAsString(QString::fromLatin1(row.Domain));
            xQuery->Field(4)->SetAsString(QString::fromLatin1(row.Machine));
            xQuery->Field(5)->SetAsString(QString::fromLatin1(row.Description));
            xQuery->Field(6)->SetAsString(pinged ? QString::fromLatin1(row.Ping) : QString());
            xQuery->Post();
        }
        SetRecordCount(xQuery->RecordCount());
        // Stored for StartProcess, which chooses between the two mid-run looks.
        FPinged = pinged;
    }
    // Pinged shows the preview at 40 percent, that is 2 of 5 rows; the refresh case ticks the
    // manual-connection box and shows 60 percent, that is 3 of 5.
    void StartProcess(QObject*) override {
        if (FPinged) {
            SetPreview(true);
            ShowMidRun(*this, QStringLiteral("PC-XP02"), 40);
        } else {
            ckAttempManulConnectionOnFailure->setChecked(true);
            ShowMidRun(*this, QStringLiteral("HOMEPC"), 60);
        }
    }

private:
    bool FPinged = false;
};

// Static and filled only on a call that finds the table inactive, so every use of the entry shares
// the same rows.
TkbmMemTable& FetchedMachineTable() {
    static TkbmMemTable table;
    if (!table.Active()) {
        SetupMachineTable(table);
        const QDateTime scan(QDate(2026, 3, 9), QTime(10, 0));
        struct {
            const char* Domain;
            const char* Machine;
            const char* Description;
        } rows[] = {{"CORP", "PC-VISTA1", "Reception"},
                    {"CORP", "PC-NT401", "Print server"},
                    {"SALES", "SALES-XP1", "Order entry"},
                    {"SALES", "SALES-VISTA", ""}};
        int minute = 1;
        for (const auto& row : rows) {
            table.Append();
            table.Field(mfProviderName)->SetAsString(kWindows);
            table.Field(mfDomainName)->SetAsString(QString::fromLatin1(row.Domain));
            table.Field(mfMachineName)->SetAsString(QString::fromLatin1(row.Machine));
            table.Field(mfDescription)->SetAsString(QString::fromLatin1(row.Description));
            // minute starts at 1, so the rows are stamped 1, 2, 3 and 4 minutes after the scan
            // time.
            table.Field(mfLastUpdateDateTime)->SetAsDateTime(scan.addSecs(60 * minute++));
            table.Post();
        }
    }
    return table;
}

} // namespace

KARVELO_GALLERY("procdialogs-adminrights-midrun", [] {
    PrepareForms();
    return new TAdminRightsMidRun;
});

KARVELO_GALLERY("procdialogs-disconnected-ping-midrun", [] {
    PrepareForms();
    return new TDisconnectedMidRun(true);
});

KARVELO_GALLERY("procdialogs-disconnected-refresh-midrun", [] {
    PrepareForms();
    return new TDisconnectedMidRun(false);
});

KARVELO_GALLERY("procdialogs-fetched-machines", [] {
    PrepareForms();
    auto* form = new TMachineFetchedMachinesForm;
    form->SetMachineTable(&FetchedMachineTable());
    // The base time matches the time the rows were built from, so each row is 1 to 4 minutes newer
    // than it.
    form->LastUpdateDateTime = QDateTime(QDate(2026, 3, 9), QTime(10, 0));
    return form;
});

KARVELO_GALLERY("procdialogs-enter-credentials", [] {
    PrepareForms();
    auto* form = new TUserPasswordForm;
    // Both fields are filled so the rendering shows text in each.
    form->edUserName->setText(QStringLiteral("CORP\\netadmin"));
    form->edPassword->setText(QStringLiteral("secret"));
    return form;
});
