// "Add Active Machines to Queue": the ping pass over the simulated network, stopping it, pinging again, closing
// while it runs, and queueing the machines that answered.
#include "core/lists.h"
#include "deploy/activemachines.h"
#include "deploy/queuetable.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/icmp.h"
#include "tests/common/testsupport.h"
#include "tests/inventory/inventorynet.h"
#include "ui/qvydbgrid.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Fixture with a machine tree frame, a queue table and scripted dialogs over the inventory
// network; each test adds its own machine rows.
class ActiveMachines : public inventorynet::InventoryNetworkTest {
protected:
    void SetUp() override {
        InventoryNetworkTest::SetUp();
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
        Frame = std::make_unique<TEnumTreeListDataFrame>();
        // The time-out preference starts absent in every test.
        TRegIniFile prefs(PreferenceKeyPath());
        prefs.DeleteKey(QString(), TAddActiveMachinesToQueueForm::PingTimeoutValue);
    }
    void TearDown() override {
        // Restores instant ICMP replies and clears faults, so a delayed or faulted ping does not
        // carry into the next test.
        SetIcmpSimulatedDelay(false);
        Net->ClearFaults();
        Frame.reset();
        RegIni_Path.clear();
        InventoryNetworkTest::TearDown();
    }
    // Appends one machine row to the frame's table and returns the ID the row holds after Post;
    // flags default to dcBasic.
    qint32 Add(const char* domain, const char* machine, TDataContentFlags flags = dcBasic) {
        TkbmMemTable& t = *Frame->tbMachineData;
        t.Append();
        t.Field(mfDataContentFlag)->SetAsLargeInt(flags);
        t.Field(mfProviderName)->SetAsString(QStringLiteral("Microsoft Windows Network"));
        t.Field(mfDomainName)->SetAsString(QString::fromLatin1(domain));
        t.Field(mfMachineName)->SetAsString(QString::fromLatin1(machine));
        t.Post();
        return t.Field(mfID)->AsInteger();
    }
    // Builds the list in the given order, keeping duplicates and IDs without a machine.
    static TIntegerList Ids(std::initializer_list<qint32> ids) {
        TIntegerList list;
        for (qint32 id : ids)
            list.Add(id);
        return list;
    }
    // Column 1 of the form's table is the answered flag; one entry per listed machine, in row
    // order.
    static std::vector<bool> ActiveFlags(TAddActiveMachinesToQueueForm* form) {
        std::vector<bool> flags;
        for (int row = 0; row < form->MemTable.RecordCount(); ++row)
            flags.push_back(form->MemTable.RowValue(row, 1).toBool());
        return flags;
    }
    /// Waits for the first pass (started once the dialog has shown) or the one in hand to end.
    static bool WaitForPass(TAddActiveMachinesToQueueForm* form) {
        // PassesStarted above 0 keeps the wait from ending before the first pass has begun, when
        // Pinging is still false too.
        return testsupport::WaitUntil([form] { return form->PassesStarted() > 0 && !form->Pinging(); });
    }
    // Reads the queue as "domain;machine" strings in row order, so tests compare both the entries
    // and their order.
    QStringList Queued() {
        TkbmMemTable& t = Queue.Table();
        const int domain = t.FieldByName("DomainName")->Index();
        const int machine = t.FieldByName("MachineName")->Index();
        QStringList rows;
        for (int row = 0; row < t.RecordCount(); ++row)
            rows.append(t.RowValue(row, domain).toString() + ";" + t.RowValue(row, machine).toString());
        return rows;
    }

    // Answers dialogs in the order scripts were queued; each test queues the ping dialog's script
    // before opening it.
    TScriptedDialogs Dialogs;
    std::unique_ptr<TEnumTreeListDataFrame> Frame;
    TQueueTable Queue;
};

// qobject_cast yields nullptr for any dialog that is not the ping form.
TAddActiveMachinesToQueueForm* Form(QDialog* dialog) {
    return qobject_cast<TAddActiveMachinesToQueueForm*>(dialog);
}

} // namespace

TEST_F(ActiveMachines, AnsweringMachinesAreQueuedOnceAndTheOthersLeftOut) {
    Add("CORP", "PC-XP01");
    Add("CORP", "PC-2K01");
    Add("CORP", "PC-OFF");
    Add("CORP", "NOSUCHPC");
    Add("CORP", "PC-STOPPED", dcBasic | 0x80000); // unconfirmed, but it answers
    Add("HOME", "HOMEPC");                        // not selected
    Frame->RebuildTree();
    // Selecting the domain node above machine 0 selects the CORP machines and leaves HOMEPC out.
    QTreeWidgetItem* corp = Frame->MachineNodeOfId(0)->parent();
    Frame->tlMachineList->selectionModel()->select(Frame->tlMachineList->indexFromItem(corp),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // PC-XP01 is queued already, so answering must not add it a second time.
    Queue.Append("Microsoft Windows Network", "CORP", "PC-XP01");

    Dialogs.QueueDialog([](QDialog* dialog) {
        auto* form = Form(dialog);
        EXPECT_TRUE(WaitForPass(form));
        EXPECT_EQ(form->seTimeout->value(), 1500) << "no stored time-out";
        QStringList answered; // in the tree's order
        for (int row = 0; row < form->MemTable.RecordCount(); ++row)
            if (form->MemTable.RowValue(row, 1).toBool())
                answered.append(form->MemTable.RowValue(row, 2).toString());
        EXPECT_EQ(answered, (QStringList{"PC-2K01", "PC-STOPPED", "PC-XP01"}));
        // All five selected CORP machines are listed, answered or not.
        EXPECT_EQ(form->MemTable.RecordCount(), 5);
        EXPECT_TRUE(form->btOK->isEnabled());
        EXPECT_EQ(form->btPing->text(), "Ping again...");
        form->btOK->click();
        return form->result();
    });
    // Only PC-2K01 and PC-STOPPED are added; they follow the entry that was already there.
    EXPECT_EQ(TAddActiveMachinesToQueueForm::AddSelectedMachines(nullptr, *Frame, Queue), 2);
    EXPECT_EQ(Queued(), (QStringList{"CORP;PC-XP01", "CORP;PC-2K01", "CORP;PC-STOPPED"}));
    // Every queued dialog script must have been used.
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

TEST_F(ActiveMachines, NoAnswerLeavesOkDisabledAndCancelKeepsTheList) {
    const qint32 off = Add("CORP", "PC-OFF");
    const qint32 xp = Add("CORP", "PC-XP01");
    Net->SetFault("PC-XP01", "IcmpSendEcho", {11010, {}, -1}); // request timed out
    // ID 77 has no machine row.
    TIntegerList ids = Ids({off, xp, 77});
    Dialogs.QueueDialog([](QDialog* dialog) {
        auto* form = Form(dialog);
        EXPECT_EQ(form->MemTable.RecordCount(), 2) << "an ID without a machine is not listed";
        EXPECT_TRUE(WaitForPass(form));
        EXPECT_EQ(ActiveFlags(form), (std::vector<bool>{false, false}));
        EXPECT_FALSE(form->btOK->isEnabled());
        form->btCancel->click();
        return form->result();
    });
    EXPECT_FALSE(TAddActiveMachinesToQueueForm::Execute(nullptr, ids, *Frame->tbMachineData));
    // Cancel leaves the caller's list exactly as passed, 77 included.
    EXPECT_EQ(ids.Items(), (QList<qint32>{off, xp, 77}));
}

TEST_F(ActiveMachines, AStoppedPassLeavesTheRestAndPingAgainPingsOnlyTheSilentOnes) {
    const qint32 xp = Add("CORP", "PC-XP01");
    const qint32 off = Add("CORP", "PC-OFF");
    const qint32 w2k = Add("CORP", "PC-2K01");
    TIntegerList ids = Ids({xp, off, w2k});
    SetIcmpSimulatedDelay(true); // PC-OFF keeps the pass waiting for its time-out
    Dialogs.QueueDialog([this](QDialog* dialog) {
        auto* form = Form(dialog);
        // Waits until PC-XP01's row shows answered while PC-OFF holds the pass on its delayed
        // time-out.
        EXPECT_TRUE(testsupport::WaitUntil([form] { return form->MemTable.RowValue(0, 1).toBool(); }));
        EXPECT_TRUE(form->Pinging());
        EXPECT_EQ(form->btPing->text(), "Stop Pinging");
        // During a pass Cancel and the grid are disabled and the ping button reads as a stop
        // button.
        EXPECT_FALSE(form->btCancel->isEnabled());
        EXPECT_FALSE(form->QvyDbGrid1->isEnabled());
        form->btPing->click(); // stop: the ping in hand ends the pass
        EXPECT_TRUE(WaitForPass(form));
        // The pass ended on PC-OFF, so PC-2K01 was never pinged.
        EXPECT_EQ(ActiveFlags(form), (std::vector<bool>{true, false, false}));

        // PC-XP01 answered already: a fault waiting on it shows whether it is pinged again.
        SetIcmpSimulatedDelay(false);
        Net->SetFault("PC-XP01", "IcmpSendEcho", {11010, {}, 1});
        form->btPing->click();
        EXPECT_TRUE(WaitForPass(form));
        // The second pass reaches PC-2K01, which answers; PC-OFF stays silent.
        EXPECT_EQ(ActiveFlags(form), (std::vector<bool>{true, false, true}));
        // The fault is still pending, so the second pass left PC-XP01 alone.
        EXPECT_TRUE(Machine("PC-XP01")->TakeFault("IcmpSendEcho").has_value());
        form->btOK->click();
        return form->result();
    });
    EXPECT_TRUE(TAddActiveMachinesToQueueForm::Execute(nullptr, ids, *Frame->tbMachineData));
    // OK narrows the caller's list to the answered IDs, in their original order.
    EXPECT_EQ(ids.Items(), (QList<qint32>{xp, w2k}));
}

TEST_F(ActiveMachines, ClosingWhileAPassRunsAsksThenStopsAndWaits) {
    const qint32 off = Add("CORP", "PC-OFF");
    const qint32 xp = Add("CORP", "PC-XP01");
    TIntegerList ids = Ids({off, xp});
    SetIcmpSimulatedDelay(true);
    Dialogs.QueueDialog([this](QDialog* dialog) {
        auto* form = Form(dialog);
        EXPECT_TRUE(testsupport::WaitUntil([form] { return form->Pinging(); }));
        Dialogs.QueueButton(QMessageBox::No);
        // Closing while a pass runs asks first; the scripted No keeps the dialog open.
        form->reject();
        EXPECT_TRUE(form->Pinging()) << "No keeps the pass running";
        EXPECT_TRUE(form->isVisible());
        Dialogs.QueueButton(QMessageBox::Yes);
        form->reject();
        // Yes stops the pass and waits for it, so Pinging is already false when reject returns.
        EXPECT_FALSE(form->Pinging());
        EXPECT_EQ(ActiveFlags(form), (std::vector<bool>{false, false})) << "stopped before PC-XP01";
        return form->result();
    });
    EXPECT_FALSE(TAddActiveMachinesToQueueForm::Execute(nullptr, ids, *Frame->tbMachineData));
    // Asked records every message box in the order shown.
    ASSERT_EQ(Dialogs.Asked.size(), 3u);
    EXPECT_EQ(Dialogs.Asked[1].Text, "Stop pinging?");
}

TEST_F(ActiveMachines, TheTimeOutIsKeptInThePreferencesWithinItsBounds) {
    const qint32 xp = Add("CORP", "PC-XP01");
    // A stored value below the spin box's range shows as 1500, one above it as 5000, and 2500 is
    // shown as stored.
    for (const auto& [stored, shown] : std::vector<std::pair<int, int>>{{2500, 2500}, {10, 1500}, {99999, 5000}}) {
        {
            TRegIniFile prefs(PreferenceKeyPath());
            prefs.WriteInteger(QString(), TAddActiveMachinesToQueueForm::PingTimeoutValue, stored);
        }
        TIntegerList ids = Ids({xp});
        Dialogs.QueueDialog([shown = shown](QDialog* dialog) {
            auto* form = Form(dialog);
            EXPECT_TRUE(WaitForPass(form));
            EXPECT_EQ(form->seTimeout->value(), shown);
            form->seTimeout->setValue(2000);
            form->seTimeoutExit();
            return int(QDialog::Rejected);
        });
        TAddActiveMachinesToQueueForm::Execute(nullptr, ids, *Frame->tbMachineData);
        TRegIniFile prefs(PreferenceKeyPath());
        // Whatever was stored before, the preference afterwards holds 2000, written by
        // seTimeoutExit.
        EXPECT_EQ(prefs.ReadString(QString(), TAddActiveMachinesToQueueForm::PingTimeoutValue, {}), "2000");
    }
}

TEST_F(ActiveMachines, QueueingSkipsMissingAndNamelessMachines) {
    const qint32 xp = Add("CORP", "PC-XP01");
    const qint32 blank = Add("CORP", "");
    const qint32 home = Add("HOME", "HOMEPC");
    Queue.Append("Microsoft Windows Network", "HOME", "HOMEPC");
    // An empty machine name, an ID with no row (42), a machine already queued (HOMEPC) and a
    // repeated ID are all skipped, so only PC-XP01 is added, once; the return is the number added.
    EXPECT_EQ(AddActiveMachinesToQueue(Ids({xp, blank, 42, home, xp}), *Frame->tbMachineData, Queue), 1);
    EXPECT_EQ(Queued(), (QStringList{"HOME;HOMEPC", "CORP;PC-XP01"}));
}
