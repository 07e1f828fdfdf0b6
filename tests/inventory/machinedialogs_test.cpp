// The machine dialogs: adding machines by hand, the scan-date picker, editing a machine's gathered data, and
// the domain and address-range questions of the scan commands, each answered through the dialog seam.
#include "inventory/addmachines.h"
#include "inventory/addressrangedialog.h"
#include "inventory/dialogparts.h"
#include "inventory/domaindialog.h"
#include "inventory/editbasicdata.h"
#include "inventory/machineframe.h"
#include "inventory/scandatedialog.h"
#include "platform/widgets/dialogseam.h"
#include "tests/inventory/inventorynet.h"
#include "ui/qvymsgdialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Runs each dialog against a TEnumTreeListFrame, whose tbMachineData is the machine table. Dialogs
// answers modal dialogs from queued callbacks and records each dialog that is asked. A dialog with
// no queued answer is cancelled, which the scan-date test relies on.
class MachineDialogs : public inventorynet::InventoryNetworkTest {
protected:
    void SetUp() override {
        InventoryNetworkTest::SetUp();
        // The settings path and the display name are set before the frame is built. The display
        // name appears in dialog titles, as the caption test measures.
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
        Frame = std::make_unique<TEnumTreeListFrame>();
    }
    void TearDown() override {
        // The frame is destroyed before the base TearDown, which uninitializes COM and ends the
        // library services.
        Frame.reset();
        RegIni_Path.clear();
        InventoryNetworkTest::TearDown();
    }
    TkbmMemTable& Table() { return *Frame->tbMachineData; }
    // Appends and posts a row with only dcBasic and the three names, leaving every gathered value
    // empty.
    void AddRow(const QString& provider, const QString& domain, const QString& machine) {
        Table().Append();
        Table().Field(mfDataContentFlag)->SetAsLargeInt(dcBasic);
        Table().Field(mfProviderName)->SetAsString(provider);
        Table().Field(mfDomainName)->SetAsString(domain);
        Table().Field(mfMachineName)->SetAsString(machine);
        Table().Post();
    }
    // Machine names in table row order, which here is the order of appending.
    QStringList Names() {
        QStringList names;
        for (int row = 0; row < Table().RecordCount(); ++row)
            names.append(Table().RowValue(row, mfMachineName).toString());
        return names;
    }

    TScriptedDialogs Dialogs;
    std::unique_ptr<TEnumTreeListFrame> Frame;
};

template <typename T> T* Find(QDialog* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

} // namespace

TEST_F(MachineDialogs, AddedNamesBecomeUnconfirmedMachinesOfTheNodesDomain) {
    AddRow("Net", "CORP", "PC1");
    AddRow("Net", "HOME", "PC2");
    Frame->RebuildTree();
    // The node of ID 0 is PC1 in CORP, so the form opens preset to that node's provider and
    // domain.
    QTreeWidgetItem* node = Frame->MachineNodeOfId(0);
    ASSERT_TRUE(node);
    Dialogs.QueueDialog([](QDialog* dialog) {
        auto* form = qobject_cast<TMachineAddMachinesForm*>(dialog);
        EXPECT_EQ(form->cbProvider->currentText(), "Net");
        EXPECT_EQ(form->cbDomain->currentText(), "CORP");
        EXPECT_EQ(form->cbDomain->count(), 2); // every domain of the table, once
        // OK stays disabled while the memo is empty.
        EXPECT_FALSE(form->btOK->isEnabled());
        // Typed letters become capitals; a blank line and blanks around a name are dropped.
        QTest::keyClicks(form->Memo1, "pc7");
        form->Memo1->appendPlainText(QStringLiteral("\n  PC8  "));
        EXPECT_TRUE(form->Memo1->toPlainText().startsWith("PC7"));
        EXPECT_TRUE(form->btOK->isEnabled());
        form->btOK->click();
        return form->result();
    });
    Frame->AddMachines(node);
    // The new names follow the existing rows, in memo order.
    EXPECT_EQ(Names(), (QStringList{"PC1", "PC2", "PC7", "PC8"}));
    EXPECT_EQ(Table().RowValue(2, mfDataContentFlag).toInt(), 0x80001);
    EXPECT_EQ(Table().RowValue(3, mfDomainName).toString(), "CORP");
    // Every queued answer was used.
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

TEST_F(MachineDialogs, ANameAlreadyInTheDomainIsRefusedOnlyWithTheSameLetterCase) {
    AddRow("Net", "CORP", "PC1");
    // The form is built directly, so btOKClick can be called without the seam opening the dialog.
    TMachineAddMachinesForm form(&Table());
    form.FillProviderDomainLists("Net", "CORP");
    form.Memo1->setPlainText("PC5\nPC1");
    // Answers the duplicate-name message box.
    Dialogs.QueueDialog([](QDialog*) { return int(mrOk); });
    // PC1 already exists in CORP with the same letter case, so one box is shown, the dialog stays
    // open and the memo is kept.
    form.btOKClick();
    EXPECT_EQ(form.result(), 0) << "the dialog stays open";
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Caption, "Duplicate Machine Name");
    EXPECT_EQ(form.Memo1->toPlainText(), "PC5\nPC1");

    // Pasted text keeps its case; the same new name twice is the caller's business.
    form.Memo1->setPlainText("pc1\nPC6\nPC6");
    // "pc1" differs from PC1 in case, so it is accepted. PC6 appears twice and passes through
    // MachineNames unchanged.
    form.btOKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.MachineNames(), (QStringList{"pc1", "PC6", "PC6"}));

    // Another domain does not hold PC1.
    TMachineAddMachinesForm other(&Table());
    // No answer is queued here, because no message box is expected.
    other.FillProviderDomainLists("Net", "HOME");
    other.Memo1->setPlainText("PC1");
    other.btOKClick();
    EXPECT_EQ(other.result(), QDialog::Accepted);
}

TEST_F(MachineDialogs, ALineThatCannotBeAMachineNameIsRefusedByItsNumber) {
    AddRow("Net", "CORP", "WS00016");
    struct Case {
        const char* Memo;
        const char* Message; // empty: accepted
    } const cases[] = {
        {"PC5\nbad name!", "Line 2: \"bad name!\""},
        {"x\\y", "Line 1: \"x\\y\""},
        {"PC5\n\n..\\..\\evil", "Line 3: \"..\\..\\evil\""},
        {"<b>html</b>", "Line 1: \"<b>html</b>\""},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Line 1: "},
        // A whole DNS name longer than the 60 characters the machine table holds, which would cut it.
        {"PC5\nworkstation-0042.accounting.headquarters.north.corp.example.com", "Line 2: \"workstation-0042"},
        {"\\\\WS00016", "Machine CORP/WS00016 already exists."}, // the scanned machine, typed with "\\"
        {"\\\\PC9\n  PC10 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Memo);
        // Cleared for each case so that the size check below sees only this case's box.
        Dialogs.Asked.clear();
        TMachineAddMachinesForm form(&Table());
        form.FillProviderDomainLists("Net", "CORP");
        form.Memo1->setPlainText(QString::fromLatin1(c.Memo));
        QString shown; // the texts of the message box
        // Joins the texts of every label in the box, each followed by '|', so the expected message
        // may sit in any label.
        Dialogs.QueueDialog([&shown](QDialog* box) {
            for (const QLabel* label : box->findChildren<QLabel*>())
                shown += label->text() + u'|';
            return int(mrOk);
        });
        form.btOKClick();
        // An empty Message means the memo must be accepted.
        if (*c.Message) {
            EXPECT_EQ(form.result(), 0) << "the dialog stays open";
            ASSERT_EQ(Dialogs.Asked.size(), 1u);
            EXPECT_TRUE(shown.contains(QString::fromLatin1(c.Message))) << shown.toStdString();
            EXPECT_EQ(form.Memo1->toPlainText(), QString::fromLatin1(c.Memo)) << "the memo is kept";
            Dialogs.Unanswered = 0;
        } else {
            EXPECT_EQ(form.result(), QDialog::Accepted);
            // Leading backslashes and surrounding blanks are removed from accepted names.
            EXPECT_EQ(form.MachineNames(), (QStringList{"PC9", "PC10"}));
            EXPECT_TRUE(Dialogs.Asked.empty());
        }
    }
}

TEST_F(MachineDialogs, AMachineIsAddedOnceWhateverTheMemoRepeats) {
    AddRow("Net", "CORP", "PC1");
    Frame->RebuildTree();
    // PC1 is already present and PC6 comes twice; each name ends up in the table once.
    Frame->AddMachineNames("Net", "CORP", {"PC1", "PC6", "PC6"});
    EXPECT_EQ(Names(), (QStringList{"PC1", "PC6"}));
}

TEST_F(MachineDialogs, WithoutAProviderTheWindowsNetworkIsChosen) {
    TMachineAddMachinesForm form(&Table());
    // With no provider or domain given, the provider falls back to GetNetworkProviderName.
    form.FillProviderDomainLists({}, {});
    EXPECT_EQ(form.Provider(), GetNetworkProviderName());
    EXPECT_FALSE(form.Provider().isEmpty());
    form.Memo1->setPlainText("PC1");
    // OK needs a domain as well as a machine name.
    EXPECT_FALSE(form.btOK->isEnabled()) << "no domain yet";
    form.cbDomain->setEditText("CORP");
    EXPECT_TRUE(form.btOK->isEnabled());
}

TEST_F(MachineDialogs, ScanDatePickerStartsAMonthBackAndStopsAtToday) {
    // 15 June 2008 minus 30 days is 16 May 2008, the date the picker starts at.
    const QDate today(2008, 6, 15);
    TMachineFetchFromDateForm form(nullptr, today);
    EXPECT_EQ(form.DateTimePicker->date(), QDate(2008, 5, 16));
    // Days counts from the picked date up to today.
    EXPECT_EQ(form.Days(), 30);
    // A date after today is clamped to today, giving 0 days.
    form.DateTimePicker->setDate(QDate(2008, 7, 1));
    EXPECT_EQ(form.DateTimePicker->date(), today);
    EXPECT_EQ(form.Days(), 0);
    // One year back spans 29 February 2008, hence 366 days.
    form.DateTimePicker->setDate(QDate(2007, 6, 15));
    EXPECT_EQ(form.Days(), 366);
}

TEST_F(MachineDialogs, CustomScanDatesAreAskedWithTheScansCaptionAndCancelStartsNothing) {
    AddRow("Net", "CORP", "PC-XP01");
    Frame->RebuildTree();
    Frame->tlMachineList->selectAll();
    // smCustom asks for dates first; with no answer queued, the picker is cancelled.
    Frame->UpdateByScanDate(smCustom, dcBasic); // no answer queued: Cancel
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Caption, "Update with Scan Dates");
    // The seam records the dialog's class name as its text.
    EXPECT_EQ(Dialogs.Asked[0].Text, "TMachineFetchFromDateForm");
    // Cancelling the picker starts no scan.
    EXPECT_FALSE(Frame->IsScanRunning());
}

TEST_F(MachineDialogs, TheScanDatePickerShowsItsWholeCaptionWithTheProgramsName) {
    // The title text is measured in a bold variant of the application font.
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const QString& caption : {QStringLiteral("Fetch with Scan Dates"), QStringLiteral("Update with Scan Dates")}) {
        SCOPED_TRACE(caption.toStdString());
        QSize shown, least, most;
        // Reads the sizes while the dialog is shown, then rejects it.
        Dialogs.QueueDialog([&](QDialog* dialog) {
            shown = dialog->size();
            least = dialog->minimumSize();
            most = dialog->maximumSize();
            return int(QDialog::Rejected);
        });
        int days = 0;
        // Execute returns false when the dialog is rejected.
        EXPECT_FALSE(TMachineFetchFromDateForm::Execute(nullptr, caption, days));
        // The title bar shows "<caption> \u2014 Karvelo" beside its buttons.
        EXPECT_GT(shown.width(), QFontMetrics(bold).horizontalAdvance(caption + QStringLiteral(" \u2014 Karvelo")) + 90);
        // Equal minimum and maximum sizes make the dialog fixed-size, and it is shown at exactly
        // that size.
        EXPECT_EQ(least, most);
        EXPECT_EQ(shown, least);
    }
}

TEST_F(MachineDialogs, EditBasicDataEditsOnlyFilledFieldsAndPostsOnOk) {
    AddRow("Net", "CORP", "PC1");
    Table().Edit();
    Table().Field(mfIPAddress)->SetAsString("10.0.0.7");
    Table().Post();
    {
        TMachineEditExtraDataForm form(&Table());
        EXPECT_EQ(form.PageControl->currentIndex(), 0);
        // Only the editors of fields that hold a value are enabled; here that is only the IP
        // address.
        for (int field : {mfIPAddress, mfTimeOfDay, mfBuildNumber, mfScanDate, mfInstalledApps})
            EXPECT_EQ(form.Editor(field)->isEnabled(), field == mfIPAddress) << field;
        // OK stays disabled until something is edited.
        EXPECT_FALSE(form.btOK->isEnabled());
        auto* ip = qobject_cast<QLineEdit*>(form.Editor(mfIPAddress));
        EXPECT_EQ(ip->text(), "10.0.0.7");
        ip->selectAll();
        QTest::keyClicks(ip, "10.0.0.8");
        EXPECT_TRUE(form.btOK->isEnabled());
        // The form puts the table into dsEdit while it is open, and OK posts the row back to
        // dsBrowse.
        EXPECT_EQ(Table().State(), dsEdit);
        form.btOKClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Table().State(), dsBrowse);
    EXPECT_EQ(Table().RowValue(0, mfIPAddress).toString(), "10.0.0.8");

    // Cancel (Esc) throws the typed change away.
    {
        TMachineEditExtraDataForm form(&Table());
        auto* ip = qobject_cast<QLineEdit*>(form.Editor(mfIPAddress));
        QTest::keyClicks(ip, "9");
        // Escape rejects the dialog and cancels the edit, so the stored address stays 10.0.0.8.
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Table().State(), dsBrowse);
    EXPECT_EQ(Table().RowValue(0, mfIPAddress).toString(), "10.0.0.8");
}

TEST_F(MachineDialogs, EditBasicDataKeepsTheDialogOpenForAValueTheFieldCannotTake) {
    AddRow("Net", "CORP", "PC1");
    Table().Edit();
    Table().Field(mfBuildNumber)->SetAsInteger(2600);
    Table().Field(mfScanDate)->SetValue(QDate(2008, 5, 1));
    Table().Post();
    TMachineEditExtraDataForm form(&Table());
    auto* build = qobject_cast<QLineEdit*>(form.Editor(mfBuildNumber));
    auto* scanDate = qobject_cast<QDateEdit*>(form.Editor(mfScanDate));
    ASSERT_TRUE(build->isEnabled() && scanDate->isEnabled());
    build->selectAll();
    // "26x" cannot be stored in the integer build-number field.
    QTest::keyClicks(build, "26x");
    scanDate->setDate(QDate(2008, 5, 20));
    // The bad value gives one Critical message, the dialog is not accepted, and the row stays in
    // dsEdit, so the new scan date survives for the next try.
    form.btOKClick();
    EXPECT_NE(form.result(), QDialog::Accepted);
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Table().State(), dsEdit);

    build->selectAll();
    QTest::keyClicks(build, "3790");
    // Once the build number is valid, both typed values are posted.
    form.btOKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Table().RowValue(0, mfBuildNumber).toInt(), 3790);
    EXPECT_EQ(Table().RowValue(0, mfScanDate).toDate(), QDate(2008, 5, 20));
}

TEST_F(MachineDialogs, DomainScanQuestionStartsFromTheWindowsNetworkAndAnEmptyDomain) {
    AddRow("Net", "CORP", "PC1");
    Dialogs.QueueDialog([](QDialog* dialog) {
        // The provider list also holds "Net" from the table, and OK waits for a domain.
        auto* form = qobject_cast<TRefreshSpecificDomainForm*>(dialog);
        EXPECT_EQ(form->cbProvider->currentText(), GetNetworkProviderName());
        EXPECT_TRUE(form->cbDomain->currentText().isEmpty());
        EXPECT_GE(form->cbProvider->findText("Net"), 0);
        EXPECT_FALSE(form->btOK->isEnabled());
        form->cbDomain->setEditText("CORP");
        EXPECT_TRUE(form->btOK->isEnabled());
        form->btOK->click();
        return form->result();
    });
    QString provider, domain;
    // Execute hands the accepted provider and domain back through its reference arguments.
    ASSERT_TRUE(TRefreshSpecificDomainForm::Execute(nullptr, Table(), provider, domain));
    EXPECT_EQ(provider, GetNetworkProviderName());
    EXPECT_EQ(domain, "CORP");
}

TEST_F(MachineDialogs, AddressRangeQuestionEnablesItsBoxesAndOkByItsInputs) {
    TRefreshViaIPRangeForm form;
    form.FillProviderDomainLists(Table());
    // The address boxes and the ignore list stay disabled until both provider and domain are
    // filled.
    EXPECT_FALSE(form.FromSegment[0]->isEnabled());
    EXPECT_FALSE(form.lbFrom->isEnabled());
    EXPECT_FALSE(form.IgnoreSegment[0]->isEnabled());
    form.cbProvider->setEditText("Net");
    form.cbDomain->setEditText("CORP");
    EXPECT_TRUE(form.FromSegment[0]->isEnabled());
    EXPECT_TRUE(form.ToSegment[3]->isEnabled());
    EXPECT_TRUE(form.IPListToIgnore->isEnabled());
    EXPECT_FALSE(form.aiAddIgnoreIP->isEnabled()) << "0.0.0.0 is not added";

    // OK needs both From and To to be different from 0.0.0.0.
    EXPECT_FALSE(form.btOK->isEnabled());
    form.FromSegment[3]->SetValue(1); // From 0.0.0.1
    EXPECT_FALSE(form.btOK->isEnabled()) << "To is still 0.0.0.0";
    form.ToSegment[0]->SetValue(300); // accepted here; the scan finds the address invalid
    EXPECT_TRUE(form.btOK->isEnabled());
    // The addresses are the four segments joined by dots.
    EXPECT_EQ(form.FromAddress(), "0.0.0.1");
    EXPECT_EQ(form.ToAddress(), "300.0.0.0");
}

TEST_F(MachineDialogs, IgnoreListStaysSortedAndRefusesDuplicates) {
    TRefreshViaIPRangeForm form;
    form.cbProvider->setEditText("Net");
    form.cbDomain->setEditText("CORP");
    // Fills the four ignore boxes and runs the add action.
    auto add = [&](int a, int b, int c, int d) {
        form.IgnoreSegment[0]->SetValue(a);
        form.IgnoreSegment[1]->SetValue(b);
        form.IgnoreSegment[2]->SetValue(c);
        form.IgnoreSegment[3]->SetValue(d);
        form.aiAddIgnoreIPExecute();
    };
    add(10, 0, 0, 100);
    EXPECT_EQ(form.IgnoreAddress(), "0.0.0.0") << "the boxes are emptied after an add";
    add(10, 0, 0, 20);
    add(10, 0, 0, 5);
    EXPECT_EQ(form.IgnoreList(), (QStringList{"10.0.0.100", "10.0.0.20", "10.0.0.5"}));
    // A duplicate is refused with one message box, and the list keeps its three entries.
    add(10, 0, 0, 5);
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Text, "Dulicate IP Addresses not allowed");
    EXPECT_EQ(form.IgnoreList().size(), 3);
    EXPECT_EQ(form.IgnoreAddress(), "10.0.0.5") << "a refused add keeps the boxes";

    // The delete action is enabled only while a row is selected; it removes row 1, which holds
    // 10.0.0.20.
    EXPECT_FALSE(form.aiDeleteIgnoredIP->isEnabled());
    form.IPListToIgnore->setCurrentRow(1);
    EXPECT_TRUE(form.aiDeleteIgnoredIP->isEnabled());
    form.aiDeleteIgnoredIP->trigger();
    EXPECT_EQ(form.IgnoreList(), (QStringList{"10.0.0.100", "10.0.0.5"}));
}

TEST_F(MachineDialogs, OctetBoxesTakeDigitsUpToTheirLimitAndMoveOnWithADot) {
    TRefreshViaIPRangeForm form;
    form.cbProvider->setEditText("Net");
    form.cbDomain->setEditText("CORP");
    // The form is shown and made active so that focus and key clicks reach the boxes.
    form.show();
    QApplication::setActiveWindow(&form);
    // Each case clears one box, types Keys into it and expects Text, the characters the box
    // accepted.
    struct Case {
        TOctetEdit* Box;
        const char* Keys;
        const char* Text;
    } cases[] = {
        {form.FromSegment[0], "300", "30"},                                     // the first octet takes 0..255
        {form.FromSegment[0], "255", "255"}, {form.ToSegment[0], "300", "300"}, // the others 0..999
        {form.ToSegment[1], "1234", "123"},                                     // three digits at most
        {form.ToSegment[2], "1a2", "12"},                                       // digits only
    };
    for (const Case& c : cases) {
        c.Box->clear();
        c.Box->setFocus();
        QTest::keyClicks(c.Box, c.Keys);
        EXPECT_EQ(c.Box->text(), c.Text) << c.Box->objectName().toStdString() << " " << c.Keys;
    }
    // Typing '.' in the second From box moves the focus to the third box; the second box then
    // reads "07".
    form.FromSegment[1]->setFocus();
    ASSERT_TRUE(form.FromSegment[1]->hasFocus());
    QTest::keyClicks(form.FromSegment[1], "7.");
    EXPECT_EQ(form.FromSegment[1]->text(), "07");
    EXPECT_TRUE(form.FromSegment[2]->hasFocus()) << "'.' moves on and is not typed";
}
