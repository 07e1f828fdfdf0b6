// The disconnected-machines dialog over the inventory network: the list it shows, the ping pass tick by tick,
// the refresh thread (to the end, stopped, with typed credentials, with machines that fail) and the machine
// table it leaves.
#include "inventory/disconnectedmachines.h"
#include "inventory/machineframe.h"
#include "tests/inventory/procdialogsupport.h"

#include "core/wmi.h"
#include "platform/widgets/datagrid.h"
#include "platform/win/icmp.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvymsgdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Provider name AddRow uses when none is given.
const char* const kWindows = "Microsoft Windows Network";

// Each test fills a fresh frame's machine table with AddRow, then Open builds the dialog over that
// frame. The helpers below read the dialog's query and the frame's table by machine name.
class DisconnectedMachines : public procdialogs::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        Frame = std::make_unique<TEnumTreeListFrame>();
    }
    void TearDown() override {
        // The hook is static and the tests' hooks capture their locals by reference, so it is
        // cleared before a later test could call it. The form is released before the frame it was
        // handed as a raw pointer.
        TRefreshThread::BeforeMachineHook = nullptr;
        Form.reset();
        Frame.reset();
        DialogTest::TearDown();
    }
    // HOMEPC's own account of the logon's name gets another password, so the logon is no longer let in
    // there and only typed credentials reach it.
    void SeparateHomePcPassword() {
        simnet::TSimMachine* home = Machine("HOMEPC");
        // The accounts are changed under the simulated machine's own mutex.
        QMutexLocker lock(&home->Mutex());
        for (simnet::TSimAccount& account : home->LocalAccounts)
            if (account.Name.compare(QStringLiteral("netadmin"), Qt::CaseInsensitive) == 0)
                account.Password = QStringLiteral("H0me!Only");
    }
    // Adds one row to the frame's table. Its flags go into the data-content field, and the dialog
    // lists only rows carrying dcDisconnected, as the first test shows.
    void AddRow(const char* domain, const char* machine, TDataContentFlags flags, const char* provider = kWindows) {
        TkbmMemTable& t = *Frame->tbMachineData;
        t.Append();
        t.Field(mfDataContentFlag)->SetAsLargeInt(flags);
        t.Field(mfProviderName)->SetAsString(QString::fromLatin1(provider));
        t.Field(mfDomainName)->SetAsString(QString::fromLatin1(domain));
        t.Field(mfMachineName)->SetAsString(QString::fromLatin1(machine));
        t.Post();
    }
    // The dialog over the frame's table, shown, its timer slowed down so that a test drives the ticks.
    TMachineDisconnectedMachinesForm& Open(TDataContentFlags mask = dcBasic | dcIPAddress) {
        // The tree is rebuilt from the rows added so far before the form is attached to the frame.
        Frame->RebuildTree();
        Form = std::make_unique<TMachineDisconnectedMachinesForm>();
        Form->OptionMask = mask;
        Form->SetFrame(Frame.get());
        // An hour's interval keeps the timer from firing during a test, and Tick calls Timer1Timer
        // directly instead.
        Form->Timer1->setInterval(3600 * 1000);
        Form->show();
        testsupport::ProcessEventsFor(10);
        return *Form;
    }
    int Row(const char* machine) const {
        // Negative when the machine is not in the dialog's query. Cell and MachineValue turn that
        // case into an empty QVariant.
        return Form->xQuery->FindRow(QStringLiteral("MachineName"), QString::fromLatin1(machine));
    }
    QVariant Cell(const char* machine, const char* field) const {
        const int row = Row(machine);
        return row < 0 ? QVariant() : Form->xQuery->RowValue(row, Form->xQuery->FieldByName(field)->Index());
    }
    QStringList PingLines(const char* machine) const {
        const QString text = Cell(machine, "Ping Result").toString();
        // The result holds one line per echo, joined by CRLF. An empty text gives an empty list,
        // since splitting it would give one empty line.
        return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
    }
    QVariant MachineValue(const char* machine, int field) const {
        const int row = Frame->tbMachineData->FindRow(QStringLiteral("MachineName"), QString::fromLatin1(machine));
        return row < 0 ? QVariant() : Frame->tbMachineData->RowValue(row, field);
    }
    // One timer tick, then the lookup and echo it started.
    void Tick() {
        Form->Timer1Timer();
        // A tick can start a lookup and echo that finish later, so the tick is complete only once
        // no reply is awaited.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !Form->WaitingForReply(); }));
    }
    void Select(std::initializer_list<const char*> machines) {
        std::vector<TBookmark> bookmarks;
        for (const char* machine : machines)
            bookmarks.push_back(Form->xQuery->RowBookmark(Row(machine)));
        Form->dxDBGrid1->SelectBookmarks(bookmarks);
    }

    std::unique_ptr<TEnumTreeListFrame> Frame;
    std::unique_ptr<TMachineDisconnectedMachinesForm> Form;
};

} // namespace

TEST_F(DisconnectedMachines, ListsTheUnconfirmedMachinesInOrder) {
    // Five rows go in. LABPC lacks dcDisconnected and is left out, while ZEBRA is listed even
    // though its provider differs, which makes the four records.
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    AddRow("CORP", "LABPC", dcBasic);
    AddRow("HOME", "HOMEPC", dcDisconnected);
    AddRow("CORP", "PC-OFF", dcDisconnected | dcIPAddress);
    AddRow("LAB", "ZEBRA", dcDisconnected, "Another Network");
    auto& form = Open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Disconnected Machines"));
    EXPECT_EQ(form.StatusCancelPane->Caption(), QStringLiteral("4 Records"));
    QStringList rows;
    for (int row = 0; row < form.xQuery->RecordCount(); ++row)
        rows << form.xQuery->RowValue(row, 4).toString() + "/" + form.xQuery->RowValue(row, 1).toString();
    EXPECT_EQ(rows, (QStringList{"ZEBRA/32", "PC-OFF/32", "PC-XP01/32", "HOMEPC/32"}));
    QStringList columns;
    for (int column : form.dxDBGrid1->VisibleColumnsInOrder())
        columns << form.dxDBGrid1->Column(column).Caption;
    // The Machine caption keeps its leading spaces exactly as the grid shows them.
    EXPECT_EQ(columns, (QStringList{"       Machine", "Domain", "Provider", "Description"}));
    // Nothing starts by itself.
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(form.ProcessThread, nullptr);

    // "Refresh &Selected" only with a selection.
    emit form.PopupMenu->aboutToShow();
    EXPECT_FALSE(form.mniRefreshSelected->isEnabled());
    Select({"PC-OFF"});
    emit form.PopupMenu->aboutToShow();
    EXPECT_TRUE(form.mniRefreshSelected->isEnabled());
}

TEST_F(DisconnectedMachines, PingPassGivesTheFirstMachineThreeEchoesAndTheNextFour) {
    AddRow("CORP", "PC-2K01", dcDisconnected);
    AddRow("CORP", "PC-XP01", dcDisconnected);
    auto& form = Open();
    // Triggering sends the first echo to PC-2K01 at once. After its reply and two ticks that
    // machine has three lines and PC-XP01 has none.
    form.mniPingAll->trigger();
    EXPECT_TRUE(form.Pinging());
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(form.StatusCancelPane->ShowButton());
    EXPECT_TRUE(form.PreviewOn());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form.WaitingForReply(); }));
    Tick();
    Tick();
    EXPECT_EQ(PingLines("PC-2K01").size(), 3);
    EXPECT_TRUE(PingLines("PC-XP01").isEmpty());
    // The third tick moves on and sends PC-XP01's first echo, so the progress bar shows 1 of 2
    // machines done, which is 50.
    Tick(); // on to the second machine
    testsupport::ProcessEventsFor(10);
    EXPECT_EQ(form.RzProgressBar->value(), 50);
    EXPECT_EQ(form.StatusPane->Caption(), QStringLiteral("Processing: <RED>\\\\PC-XP01</RED>"));
    // Three more ticks bring PC-XP01 to four lines while the pass is still running.
    Tick();
    Tick();
    Tick();
    EXPECT_TRUE(form.Pinging());
    // The next tick finds no machine left and ends the pass: the timer stops, the cancel button
    // hides, and progress and status are cleared.
    Tick(); // past the end
    testsupport::ProcessEventsFor(10);
    EXPECT_FALSE(form.Pinging());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
    EXPECT_EQ(form.RzProgressBar->value(), 0);
    EXPECT_TRUE(form.StatusPane->Caption().isEmpty());

    const QStringList first = PingLines("PC-2K01");
    const QStringList second = PingLines("PC-XP01");
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 4);
    EXPECT_TRUE(QRegularExpression(R"(^Received 56 bytes from 10\.9\.0\.22 in \d+ msecs$)").match(first[0]).hasMatch())
        << first[0].toStdString();
    EXPECT_TRUE(second[3].startsWith(QStringLiteral("Received 56 bytes from 10.9.0.21 in ")));
    // The grid shows the lines joined on one line.
    const int ping = form.dxDBGrid1->ColumnByFieldName(QStringLiteral("Ping Result"));
    EXPECT_TRUE(form.dxDBGrid1->ColumnVisible(ping));
    // The grid cell shows the same lines joined with ", " instead of CRLF.
    EXPECT_EQ(form.dxDBGrid1->CellText(Row("PC-2K01"), ping), first.join(QStringLiteral(", ")));
}

TEST_F(DisconnectedMachines, PingFailuresGiveTheirLines) {
    AddRow("CORP", "NOSUCHPC", dcDisconnected);
    AddRow("CORP", "PC-OFF", dcDisconnected);
    AddRow("CORP", "PC-XP01", dcDisconnected);
    // Every echo to PC-XP01 now reports the unreachable error, while its name still resolves to an
    // address.
    ASSERT_TRUE(
        Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("IcmpSendEcho"), {IP_DEST_HOST_UNREACHABLE, {}, -1}));
    auto& form = Open();
    form.mniPingAll->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form.WaitingForReply(); }));
    // The loop is capped at 12 ticks so a pass that never ends fails instead of hanging, and it
    // leaves as soon as the pass ends.
    for (int tick = 0; tick < 12 && form.Pinging(); ++tick)
        Tick();
    EXPECT_FALSE(form.Pinging());
    // An unknown host is given up after one line.
    EXPECT_EQ(PingLines("NOSUCHPC"), QStringList{"Unknown Host "});
    const QStringList off = PingLines("PC-OFF");
    ASSERT_FALSE(off.isEmpty());
    // PC-OFF may fail at the lookup or at the echo, and either first line is accepted.
    EXPECT_TRUE(off[0] == "Unknown Host " || off[0] == "Cannot ping host (10.9.0.24) : Request timed out")
        << off[0].toStdString();
    const QStringList unreachable = PingLines("PC-XP01");
    // A failing echo still yields all four lines, unlike an unknown host, which gives only one.
    ASSERT_EQ(unreachable.size(), 4);
    EXPECT_EQ(unreachable[0], QStringLiteral("Cannot ping host (10.9.0.21) : Destination host unreachable"));
}

TEST_F(DisconnectedMachines, AReplyIsWrittenToTheMachineItWasAskedFor) {
    AddRow("CORP", "PC-2K01", dcDisconnected);
    AddRow("CORP", "PC-XP01", dcDisconnected);
    auto& form = Open();
    Select({"PC-XP01"});
    form.mniPingSelected->trigger();
    // While the lookup for PC-XP01 runs, the user moves to the other row.
    form.xQuery->MoveToRow(Row("PC-2K01"));
    form.dxDBGrid1->GotoRow(Row("PC-2K01"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form.WaitingForReply(); }));
    // The single line lands on PC-XP01, the machine it was asked for, and not on the current row.
    EXPECT_EQ(PingLines("PC-XP01").size(), 1);
    EXPECT_TRUE(PingLines("PC-2K01").isEmpty());
}

TEST_F(DisconnectedMachines, PingSelectedWithoutSelectionFinishesAtOnce) {
    AddRow("CORP", "PC-XP01", dcDisconnected);
    auto& form = Open();
    // With no rows selected, the pass ends inside the trigger and leaves no timer, button or
    // progress behind.
    form.mniPingSelected->trigger();
    testsupport::ProcessEventsFor(10);
    EXPECT_FALSE(form.Pinging());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
    EXPECT_EQ(form.RzProgressBar->value(), 0);
    EXPECT_FALSE(form.Busy());
}

TEST_F(DisconnectedMachines, ClosingDuringAPingPassAsksItsOwnQuestion) {
    AddRow("CORP", "PC-XP01", dcDisconnected);
    auto& form = Open();
    form.mniPingAll->trigger();
    QString asked;
    // QueueDialog answers the next modal dialog, and the message text is kept so the test can
    // check which question was asked.
    Scripted().QueueDialog([&](QDialog* d) {
        asked = static_cast<TQvyMsgDialog*>(d)->MessageLabel()->text();
        return int(mrNo);
    });
    // Answered No: the close is refused and the pass keeps running.
    form.close();
    EXPECT_EQ(asked, QStringLiteral("Stop Pinging process?"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Pinging());
    EXPECT_TRUE(form.Timer1->isActive());

    Scripted().QueueDialog([](QDialog*) { return int(mrYes); });
    // Answered Yes: the form closes and the pass stops with it.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Pinging());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.Busy());
}

TEST_F(DisconnectedMachines, RefreshAllMarksTheMachinesThatAnswered) {
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    AddRow("CORP", "PC-OFF", dcBasic | dcDisconnected);
    AddRow("HOME", "HOMEPC", dcBasic | dcDisconnected);
    SeparateHomePcPassword();
    auto& form = Open(dcBasic | dcIPAddress);
    // Only PC-XP01 answers. Its image index becomes 1, and in the frame's table its address is
    // filled and dcDisconnected cleared, which also turns its tree node into a connected machine.
    form.mniRefreshAll->trigger();
    EXPECT_TRUE(form.Busy());
    EXPECT_TRUE(form.StatusCancelPane->ShowButton());
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(Cell("PC-XP01", "ImageIndex").toInt(), 1);
    EXPECT_EQ(Cell("PC-OFF", "ImageIndex").toInt(), 32);
    EXPECT_EQ(Cell("HOMEPC", "ImageIndex").toInt(), 32); // the logon is not known there
    EXPECT_EQ(MachineValue("PC-XP01", mfIPAddress).toString(), QStringLiteral("10.9.0.21"));
    EXPECT_FALSE(MachineValue("PC-XP01", mfDataContentFlag).toLongLong() & dcDisconnected);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Frame->MachineNodeOfId(0)), nkMachine);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Frame->MachineNodeOfId(1)), nkDisconnectedMachine);
    // The table lock taken for the refresh is released by the time the dialog is idle.
    EXPECT_FALSE(Frame->tbMachineData->TableLock().IsLocked());
    EXPECT_EQ(form.RzProgressBar->value(), 0);
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
}

TEST_F(DisconnectedMachines, RefreshStoppedAfterTheMachineInHand) {
    AddRow("CORP", "PC-2K01", dcBasic | dcDisconnected);
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    AddRow("LAB", "LABPC", dcBasic | dcDisconnected);
    QSemaphore reached;
    QSemaphore go;
    // The hook runs on the refresh thread. For PC-XP01 it signals reached and then blocks on go,
    // holding the thread on that machine.
    TRefreshThread::BeforeMachineHook = [&](const QString& machine) {
        if (machine == "PC-XP01") {
            reached.release();
            go.acquire();
        }
    };
    auto& form = Open();
    form.mniRefreshAll->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return reached.available() > 0; }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Cell("PC-2K01", "ImageIndex").toInt() == 1; }));
    // PC-2K01 was finished before the hold, so progress shows 1 of 3 machines, which is 33.
    EXPECT_EQ(form.RzProgressBar->value(), 33);
    // Nothing else starts while the refresh runs.
    TBaseProcessThread* running = form.ProcessThread;
    emit form.PopupMenu->aboutToShow();
    EXPECT_FALSE(form.mniRefreshAll->isEnabled());
    EXPECT_FALSE(form.mniPingAll->isEnabled());
    // Calling the starters directly, past the disabled menu items, changes nothing either: the
    // same thread keeps running and no ping pass begins.
    form.StartRefresh(false);
    form.mniPingClick(false);
    EXPECT_EQ(form.ProcessThread, running);
    EXPECT_FALSE(form.Pinging());
    // The stop is requested while the thread is held. Releasing go lets it finish PC-XP01, and
    // LABPC is never reached, so it keeps its disconnected flag.
    form.StatusCancelPaneButtonClick();
    go.release();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(Cell("PC-XP01", "ImageIndex").toInt(), 1);
    EXPECT_EQ(Cell("LABPC", "ImageIndex").toInt(), 32);
    EXPECT_TRUE(MachineValue("LABPC", mfDataContentFlag).toLongLong() & dcDisconnected);
}

TEST_F(DisconnectedMachines, ClosingDuringARefreshStopsItOnYes) {
    AddRow("CORP", "PC-2K01", dcBasic | dcDisconnected);
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    QSemaphore reached;
    QSemaphore go;
    TRefreshThread::BeforeMachineHook = [&](const QString& machine) {
        if (machine == "PC-2K01") {
            reached.release();
            go.acquire();
        }
    };
    auto& form = Open();
    form.mniRefreshAll->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return reached.available() > 0; }));
    QString asked;
    Scripted().QueueDialog([&](QDialog* d) {
        asked = static_cast<TQvyMsgDialog*>(d)->MessageLabel()->text();
        // go is released only after the dialog has answered Yes and the stop has been requested,
        // so the thread resumes with the stop already set.
        QTimer::singleShot(30, [&] { go.release(); }); // once the stop has been asked for
        return int(mrYes);
    });
    form.close();
    EXPECT_EQ(asked, QStringLiteral("Stop Refresh process?"));
    EXPECT_FALSE(form.isVisible());
    // The expectations require close to return only after the thread is gone. PC-2K01, held when
    // the stop came, is still written.
    EXPECT_EQ(form.ProcessThread, nullptr);
    EXPECT_EQ(Cell("PC-2K01", "ImageIndex").toInt(), 1); // the machine in hand was completed
    EXPECT_EQ(Cell("PC-XP01", "ImageIndex").toInt(), 32);
}

TEST_F(DisconnectedMachines, TypedCredentialsReachAMachineAndTheirConnectionIsClosedAfterwards) {
    AddRow("HOME", "HOMEPC", dcBasic | dcDisconnected);
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    SeparateHomePcPassword();
    auto& form = Open(dcBasic | dcIPAddress);
    // With manual connection on, a machine the logon cannot reach prompts for credentials. Here
    // only HOMEPC needs them.
    form.ckAttempManulConnectionOnFailure->setChecked(true);
    Scripted().QueueDialog([](QDialog* d) {
        auto* prompt = qobject_cast<TUserPasswordForm*>(d);
        EXPECT_TRUE(prompt);
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Enter Credentials"));
        prompt->edUserName->setText(QStringLiteral("netadmin"));
        prompt->edPassword->setText(QStringLiteral("H0me!Only"));
        QTest::mouseClick(prompt->btOK, Qt::LeftButton);
        // Clicking OK sets the dialog's result, which is passed back as the scripted answer.
        return prompt->result();
    });
    form.mniRefreshAll->trigger();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(Cell("HOMEPC", "ImageIndex").toInt(), 1);
    EXPECT_EQ(MachineValue("HOMEPC", mfIPAddress).toString(), QStringLiteral("10.9.1.20"));
    EXPECT_EQ(Cell("PC-XP01", "ImageIndex").toInt(), 1); // reachable as the logon: no connection made
    // No session is left on either machine, including the connection made with the typed
    // credentials.
    EXPECT_FALSE(Machine("HOMEPC")->Session.has_value());
    EXPECT_FALSE(Machine("PC-XP01")->Session.has_value());

    // A wrong password: the machine is skipped without a message and no connection stays behind.
    Scripted().QueueDialog([](QDialog* d) {
        auto* prompt = static_cast<TUserPasswordForm*>(d);
        prompt->edUserName->setText(QStringLiteral("netadmin"));
        prompt->edPassword->setText(QStringLiteral("wrong"));
        return 1;
    });
    // HOMEPC is marked unconfirmed again by hand, so the second refresh shows whether it was
    // reached.
    form.xQuery->MoveToRow(Row("HOMEPC"));
    form.xQuery->Edit();
    form.xQuery->FieldByName("ImageIndex")->SetAsInteger(32);
    form.xQuery->Post();
    Select({"HOMEPC"});
    form.mniRefreshSelected->trigger();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(Cell("HOMEPC", "ImageIndex").toInt(), 32);
    EXPECT_FALSE(Machine("HOMEPC")->Session.has_value());
    // Asked counts the scripted dialogs: one prompt per refresh and no error message.
    EXPECT_EQ(Scripted().Asked.size(), 2u); // the two prompts, no message
}

TEST_F(DisconnectedMachines, CancelledPromptStartsNothing) {
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    auto& form = Open();
    form.ckAttempManulConnectionOnFailure->setChecked(true);
    // The prompt, answered with 2, comes up inside the trigger, before any thread starts.
    Scripted().QueueDialog([](QDialog*) { return 2; });
    form.mniRefreshAll->trigger();
    EXPECT_EQ(form.ProcessThread, nullptr);
    EXPECT_FALSE(form.Busy());
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
    testsupport::ProcessEventsFor(50);
    // After 50 more of event processing, nothing has touched the row.
    EXPECT_EQ(Cell("PC-XP01", "ImageIndex").toInt(), 32);
}

TEST_F(DisconnectedMachines, RefreshReadsWmiItemsWithoutTheUseWmiBit) {
    AddRow("CORP", "PC-XP01", dcBasic | dcDisconnected);
    {
        TkbmMemTable& t = *Frame->tbMachineData;
        t.First();
        t.Edit();
        // A stale serial is stored first, so the final check shows that the refresh overwrote it.
        t.Field(mfBIOSSerialNumber)->SetAsString(QStringLiteral("OLD-SERIAL"));
        t.Post();
    }
    QString expected;
    ASSERT_TRUE(TryGetBIOSSerialNumber(QStringLiteral("PC-XP01"), expected)); // this thread has COM
    // The mask asks for the BIOS serial and monitor type without the use-WMI bit, yet the refresh
    // reads both.
    auto& form = Open(dcBasic | dcBIOSSerialNumber | dcMonitorType);
    form.mniRefreshAll->trigger();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(MachineValue("PC-XP01", mfBIOSSerialNumber).toString(), expected);
    // The monitor type must not be left as a text beginning with "<WMI".
    EXPECT_FALSE(MachineValue("PC-XP01", mfMonitorType).toString().startsWith(QStringLiteral("<WMI")));
}

TEST_F(DisconnectedMachines, CredentialsPromptEnablesOkOnlyWithBothTexts) {
    TUserPasswordForm prompt;
    const struct {
        const char* User;
        const char* Password;
        bool Enabled;
    } cases[] = {{"", "", false},         {"admin", "", false},      {"", "secret", false},   {"  ", "secret", false},
                 {"admin", "   ", false}, {"admin", "secret", true}, {" admin ", " s ", true}};
    for (const auto& c : cases) {
        prompt.edUserName->setText(QString::fromLatin1(c.User));
        prompt.edPassword->setText(QString::fromLatin1(c.Password));
        EXPECT_EQ(prompt.btOK->isEnabled(), c.Enabled) << c.User << "/" << c.Password;
    }
    EXPECT_EQ(prompt.edPassword->echoMode(), QLineEdit::Password);

    // OK copies both texts out exactly as typed.
    Scripted().QueueDialog([](QDialog* d) {
        auto* form = static_cast<TUserPasswordForm*>(d);
        form->edUserName->setText(QStringLiteral("CORP\\jsmith"));
        form->edPassword->setText(QStringLiteral(" Summer08"));
        // Return in the password field accepts the dialog. Execute then copies both texts
        // untrimmed, including the leading space of the password.
        QTest::keyClick(form->edPassword, Qt::Key_Return);
        return form->result();
    });
    QString user;
    QString password;
    EXPECT_TRUE(TUserPasswordForm::Execute(nullptr, user, password));
    EXPECT_EQ(user, QStringLiteral("CORP\\jsmith"));
    EXPECT_EQ(password, QStringLiteral(" Summer08"));
}
