// The administrator-rights check over the inventory network: each chosen machine gets the answer for the
// program's logon, a stop leaves the machines not reached greyed, and the rows' guard is held for the run.
#include "inventory/adminrights.h"
#include "inventory/machinetable.h"
#include "tests/inventory/procdialogsupport.h"

#include "platform/data/tablelock.h"
#include "platform/widgets/datagrid.h"
#include "ui/customstatuspanelqvy.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

namespace {

// Five machines with row ids 0 to 4: PC-XP01, SALES-XP1 in SALES, PC-OFF01, HOMEPC in HOME, and
// PC-2K01.
class AdminRights : public procdialogs::DemoDialogTest {
protected:
    void SetUp() override {
        DemoDialogTest::SetUp();
        SetupMachineTable(Machines);
        for (const char* name : {"PC-XP01", "SALES-XP1", "PC-OFF01", "HOMEPC", "PC-2K01"}) {
            Machines.Append();
            Machines.Field(mfProviderName)->SetAsString(QStringLiteral("Microsoft Windows Network"));
            // HOMEPC goes to HOME, names starting with SALES go to SALES, and all the others go to
            // CORP.
            Machines.Field(mfDomainName)
                ->SetAsString(QString::fromLatin1(name) == "HOMEPC"           ? "HOME"
                              : QString::fromLatin1(name).startsWith("SALES") ? "SALES"
                                                                              : "CORP");
            Machines.Field(mfMachineName)->SetAsString(QString::fromLatin1(name));
            Machines.Post();
        }
    }
    void TearDown() override {
        // The hook is static and captures this test's semaphores, so it is cleared before the base
        // teardown.
        THaveIAdminRightsThread::BeforeMachineHook = nullptr;
        DemoDialogTest::TearDown();
    }
    static TIntegerList Ids(std::initializer_list<qint32> ids) {
        TIntegerList list;
        for (qint32 id : ids)
            list.Add(id);
        return list;
    }
    // Machine and answer of each row: "1" checked, "0" unchecked, "-" greyed.
    static QStringList Answers(THaveIAdministratorRightsToMachinesForm& form) {
        QStringList out;
        TkbmMemTable& table = *form.tbAdminRights;
        for (int row = 0; row < table.RecordCount(); ++row) {
            // Column 2 holds the machine and column 3 the answer; a null answer means the machine
            // was not reached.
            const QVariant v = table.RowValue(row, 3);
            out << table.RowValue(row, 2).toString() + "=" + (v.isNull() ? "-" : v.toBool() ? "1" : "0");
        }
        return out;
    }
    TkbmMemTable Machines;
};

} // namespace

TEST_F(AdminRights, EveryChosenMachineGetsItsAnswerAndMissingIdsAreSkipped) {
    QStringList answers;
    QString records;
    QStringList columns;
    Scripted().QueueDialog([&](QDialog* d) {
        auto& form = *static_cast<THaveIAdministratorRightsToMachinesForm*>(d);
        records = form.StatusCancelPane->Caption();
        EXPECT_TRUE(procdialogs::WaitIdle(form));
        // Lets the updates the thread posted reach the table before it is read.
        testsupport::ProcessEventsFor(20);
        answers = Answers(form);
        for (int column : form.dxDBGrid1->VisibleColumnsInOrder())
            columns << form.dxDBGrid1->Column(column).Caption;
        form.btClose->click();
        return form.result();
    });
    // Id 99 has no row and is skipped, which leaves four records. Execute returns false because
    // the dialog is left with Close.
    EXPECT_FALSE(THaveIAdministratorRightsToMachinesForm::Execute(nullptr, &Machines, Ids({0, 1, 99, 2, 3})));
    EXPECT_EQ(records, QStringLiteral("4 Records"));
    // The logon is a domain administrator of CORP; an offline machine and a workgroup machine give no.
    EXPECT_EQ(answers, (QStringList{"PC-XP01=1", "SALES-XP1=1", "PC-OFF01=0", "HOMEPC=0"}));
    EXPECT_EQ(columns, (QStringList{"Machine", "Rights", "Provider", "Domain"}));
    EXPECT_EQ(Scripted().Unanswered, 0);
}

TEST_F(AdminRights, MidRunProgressAndStopLeaveTheRestGreyed) {
    QSemaphore reached;
    QSemaphore go;
    // Blocks the thread before PC-OFF01, the third of the four machines.
    THaveIAdminRightsThread::BeforeMachineHook = [&](const QString& machine) {
        if (machine == "PC-OFF01") {
            reached.release();
            go.acquire();
        }
    };
    THaveIAdministratorRightsToMachinesForm form;
    form.LoadMachines(&Machines, Ids({0, 1, 2, 3}));
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return reached.available() > 0; }));
    // Two of four machines done gives 50.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.RzProgressBar->value() == 50; }));
    // The pane still names SALES-XP1, because the hook holds the thread before PC-OFF01 is
    // announced.
    EXPECT_EQ(form.StatusPane->Caption(), QStringLiteral("Processing: <RED>\\\\SALES-XP1</RED>"));
    EXPECT_TRUE(form.AdminRightsThreadDataSet().IsLocked());
    EXPECT_EQ(Answers(form), (QStringList{"PC-XP01=1", "SALES-XP1=1", "PC-OFF01=-", "HOMEPC=-"}));

    // The stop comes while PC-OFF01 is held. The release then lets that one machine finish, and
    // HOMEPC is never asked.
    form.StatusCancelPaneButtonClick();
    go.release();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    // The machine in hand is completed; the one after it was never asked.
    EXPECT_EQ(Answers(form), (QStringList{"PC-XP01=1", "SALES-XP1=1", "PC-OFF01=0", "HOMEPC=-"}));
    EXPECT_FALSE(form.AdminRightsThreadDataSet().IsLocked());
    // After the run, the progress resets to 0 and the cancel button is hidden.
    EXPECT_EQ(form.RzProgressBar->value(), 0);
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
}

TEST_F(AdminRights, AMachineWhoseDomainCannotBeAskedIsAnUncheckedBox) {
    // The policy of the machine cannot be read: no answer is a "no", and the next machine is still asked.
    ASSERT_TRUE(Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("LsaOpenPolicy"), {5, {}, -1}));
    THaveIAdministratorRightsToMachinesForm form;
    form.LoadMachines(&Machines, Ids({0, 4}));
    form.show();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(Answers(form), (QStringList{"PC-XP01=0", "PC-2K01=1"}));
}

TEST_F(AdminRights, AnEmptyChoiceEndsAtOnce) {
    THaveIAdministratorRightsToMachinesForm form;
    // Id 42 has no row, so the form loads zero records, ends at once, and leaves Save As enabled.
    form.LoadMachines(&Machines, Ids({42}));
    EXPECT_EQ(form.StatusCancelPane->Caption(), QStringLiteral("0 Records"));
    form.show();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
    EXPECT_TRUE(form.mniSaveAs->isEnabled());
}
