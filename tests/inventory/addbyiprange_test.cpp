// "Add Machines via IP-Range" over the simulated network: a sweep from start to end, a sweep stopped part-way,
// closing while it runs, addresses that find nothing, and what OK and Cancel leave in the machine table.
#include "inventory/addbyiprange.h"
#include "inventory/dialogparts.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/testsupport.h"
#include "tests/inventory/inventorynet.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvymsgdialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QSemaphore>
#include <atomic>

namespace {

// The machine table of a tree frame starts with one basic row, PC-XP01 in CORP, and the dialog's
// additions are compared against that row.
class AddByAddressRange : public inventorynet::InventoryNetworkTest {
protected:
    void SetUp() override {
        InventoryNetworkTest::SetUp();
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
        // Set to zero so that the process thread's finish delay adds no wait to each sweep.
        TBaseProcessThread::FinishDelayMs = 0;
        Frame = std::make_unique<TEnumTreeListDataFrame>();
        TkbmMemTable& t = *Frame->tbMachineData;
        t.Append();
        t.Field(mfDataContentFlag)->SetAsLargeInt(dcBasic);
        t.Field(mfProviderName)->SetAsString("Microsoft Windows Network");
        t.Field(mfDomainName)->SetAsString("CORP");
        t.Field(mfMachineName)->SetAsString("PC-XP01");
        t.Post();
        // Rebuilt after Post so that the tree has a node for the row; the first test passes it
        // through MachineNodeOfId(0).
        Frame->RebuildTree();
    }
    void TearDown() override {
        // The hook is static and captures a test's locals by reference, so it is cleared before
        // anything else in TearDown.
        TMachineAddMachinesViaIPRangeForm::TPingThread::BeforeAddressHook = nullptr;
        Frame.reset();
        RegIni_Path.clear();
        InventoryNetworkTest::TearDown();
    }
    // Index 0 is the first octet. For example, (10, 9, 0, 20) fills the boxes with 10, 9, 0 and
    // 20.
    static void SetAddress(TOctetEdit* const (&boxes)[4], int a, int b, int c, int d) {
        const int octets[] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            boxes[i]->SetValue(octets[i]);
    }
    static QStringList Listed(TMachineAddMachinesViaIPRangeForm* form) {
        QStringList names;
        for (const TFoundHost& host : form->FoundHosts())
            names.append(host.DomainName + "/" + host.MachineName);
        return names;
    }
    static bool WaitForSweep(TMachineAddMachinesViaIPRangeForm* form) {
        // The sweep counts as done only when the form is no longer busy and its ProcessThread is
        // empty, so the found list and the buttons have their final state.
        return testsupport::WaitUntil([form] { return !form->Busy() && !form->ProcessThread; });
    }
    QStringList Machines() {
        QStringList rows;
        for (int row = 0; row < Frame->tbMachineData->RecordCount(); ++row)
            rows.append(Frame->tbMachineData->RowValue(row, mfDomainName).toString() + "/" +
                        Frame->tbMachineData->RowValue(row, mfMachineName).toString());
        return rows;
    }

    TScriptedDialogs Dialogs;
    std::unique_ptr<TEnumTreeListDataFrame> Frame;
};

// Execute shows the dialog through the scripted dialogs, so each queued script casts the QDialog
// back to the form.
auto* Form(QDialog* dialog) {
    return qobject_cast<TMachineAddMachinesViaIPRangeForm*>(dialog);
}

} // namespace

TEST_F(AddByAddressRange, ASweepListsTheNamesFoundAndOkAddsTheNewOnes) {
    // The script runs while the dialog is open, and the value it returns becomes the dialog's
    // result.
    Dialogs.QueueDialog([](QDialog* dialog) {
        auto* form = Form(dialog);
        EXPECT_EQ(form->cbDomain->currentText(), "CORP") << "the node's domain";
        EXPECT_TRUE(form->FromSegment[0]->isEnabled());
        EXPECT_FALSE(form->btGetHostNames->isEnabled());
        EXPECT_FALSE(form->btOK->isEnabled());
        SetAddress(form->FromSegment, 10, 9, 0, 20);
        SetAddress(form->ToSegment, 10, 9, 0, 24);
        EXPECT_TRUE(form->btGetHostNames->isEnabled());
        form->btGetHostNames->click();
        EXPECT_TRUE(WaitForSweep(form));
        EXPECT_EQ(Listed(form), (QStringList{"CORP/PC-XP01", "CORP/PC-2K01", "CORP/PC-STOPPED", "CORP/PC-OFF"}));
        EXPECT_EQ(form->StatusCancelPane->Caption(), "4 Records");
        EXPECT_TRUE(form->btOK->isEnabled());
        EXPECT_TRUE(form->btGetHostNames->isEnabled()) << "a finished sweep can be run again";
        form->btOK->click();
        return form->result();
    });
    // Passing the CORP row's node is why the domain box shows CORP.
    ASSERT_TRUE(TMachineAddMachinesViaIPRangeForm::Execute(nullptr, Frame->MachineNodeOfId(0), *Frame->tbMachineData));
    EXPECT_EQ(Machines(), (QStringList{"CORP/PC-XP01", "CORP/PC-2K01", "CORP/PC-STOPPED", "CORP/PC-OFF"}));
    // Row 1 is the first added machine. Its content flag is 0x80001, as the merge test in the
    // address sweep file expects of new machines.
    EXPECT_EQ(Frame->tbMachineData->RowValue(1, mfDataContentFlag).toInt(), 0x80001);
}

TEST_F(AddByAddressRange, CancelAfterASweepAddsNothing) {
    Dialogs.QueueDialog([](QDialog* dialog) {
        auto* form = Form(dialog);
        SetAddress(form->FromSegment, 10, 9, 0, 1);
        // The range is a box of octets: third octet 0 to 3 times fourth octet 1 to 30 gives 120
        // addresses, and 8 of them give names.
        SetAddress(form->ToSegment, 10, 9, 3, 30);
        form->btGetHostNames->click();
        EXPECT_TRUE(WaitForSweep(form));
        EXPECT_EQ(form->FoundHosts().size(), 8u);
        form->btClose->click();
        return form->result();
    });
    // Closing gives a false result, and the table keeps only its original row. No node is passed
    // here.
    EXPECT_FALSE(TMachineAddMachinesViaIPRangeForm::Execute(nullptr, nullptr, *Frame->tbMachineData));
    EXPECT_EQ(Machines(), QStringList{"CORP/PC-XP01"});
}

TEST_F(AddByAddressRange, AnInvalidOrEmptyBoxFindsNothingAndLeavesOkDisabled) {
    TMachineAddMachinesViaIPRangeForm form;
    form.FillProviderDomainLists(*Frame->tbMachineData);
    struct Case {
        int From[4];
        int To[4];
    } cases[] = {
        {{10, 0, 0, 250}, {10, 0, 1, 5}}, // the fourth octet's range is empty
        {{10, 9, 0, 1}, {300, 9, 0, 30}}, // not an address
        {{0, 0, 0, 5}, {0, 0, 0, 9}},     // not 0.0.0.0, so it may be swept
    };
    // Every case passes the enabled check on the button, so the empty range, the octet of 300 and
    // the 0.0.0.x range are only caught by the sweep, which finds nothing and leaves OK disabled.
    for (const Case& c : cases) {
        SetAddress(form.FromSegment, c.From[0], c.From[1], c.From[2], c.From[3]);
        SetAddress(form.ToSegment, c.To[0], c.To[1], c.To[2], c.To[3]);
        ASSERT_TRUE(form.btGetHostNames->isEnabled()) << form.FromAddress().toStdString();
        // Starts the sweep through its handler on a form that is never shown.
        form.btGetHostNamesClick();
        EXPECT_TRUE(WaitForSweep(&form));
        EXPECT_TRUE(form.FoundHosts().empty()) << form.FromAddress().toStdString();
        EXPECT_FALSE(form.btOK->isEnabled());
        EXPECT_EQ(form.StatusCancelPane->Caption(), "0 Records");
    }
}

TEST_F(AddByAddressRange, AStopEndsTheSweepAfterTheAddressInHand) {
    TMachineAddMachinesViaIPRangeForm form;
    form.FillProviderDomainLists(*Frame->tbMachineData);
    QSemaphore reached, release;
    TMachineAddMachinesViaIPRangeForm::TPingThread::BeforeAddressHook = [&](const QString& address) {
        if (address == "10.9.0.22") {
            reached.release();
            release.acquire();
        }
    };
    SetAddress(form.FromSegment, 10, 9, 0, 20);
    SetAddress(form.ToSegment, 10, 9, 0, 30);
    form.btGetHostNamesClick();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return reached.available() > 0; }));
    EXPECT_TRUE(form.Busy());
    EXPECT_FALSE(form.btOK->isEnabled());
    form.StatusCancelPaneButtonClick();
    release.release();
    EXPECT_TRUE(WaitForSweep(&form));
    EXPECT_EQ(Listed(&form), (QStringList{"CORP/PC-XP01", "CORP/PC-2K01"}));
    EXPECT_TRUE(form.btOK->isEnabled());
}

TEST_F(AddByAddressRange, ClosingWhileASweepRunsAsksFirst) {
    QSemaphore reached, release;
    std::atomic<bool> held{true};
    TMachineAddMachinesViaIPRangeForm::TPingThread::BeforeAddressHook = [&](const QString& address) {
        if (address == "10.9.0.22" && held) {
            reached.release();
            release.acquire();
        }
    };
    Dialogs.QueueDialog([&](QDialog* dialog) {
        auto* form = Form(dialog);
        SetAddress(form->FromSegment, 10, 9, 0, 20);
        SetAddress(form->ToSegment, 10, 9, 0, 30);
        form->btGetHostNames->click();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return reached.available() > 0; }));
        // The confirmation that closing asks for is answered No, so the form stays open and the
        // sweep keeps running.
        Dialogs.QueueDialog([](QDialog*) { return int(mrNo); });
        static_cast<QDialog*>(form)->reject();
        EXPECT_TRUE(form->Busy()) << "No keeps the sweep running";
        EXPECT_TRUE(form->isVisible());
        // The Yes script clears held and releases the blocked thread before returning, so the
        // form's wait for the thread to stop can end.
        Dialogs.QueueDialog([&](QDialog*) {
            held = false;
            release.release();
            return int(mrYes);
        });
        static_cast<QDialog*>(form)->reject();
        // After Yes, reject returns only once the process thread is gone.
        EXPECT_FALSE(form->ProcessThread) << "Yes stops the sweep and waits for it";
        return form->result();
    });
    EXPECT_FALSE(TMachineAddMachinesViaIPRangeForm::Execute(nullptr, nullptr, *Frame->tbMachineData));
    EXPECT_EQ(Machines(), QStringList{"CORP/PC-XP01"});
}
