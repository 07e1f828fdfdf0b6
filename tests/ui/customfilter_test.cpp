/*
 * Drives the custom filter dialog through scripted runs and checks the filter records it appends,
 * or leaves out, for each combination of operators, values and And/Or choice. Each test queues a
 * callback with TScriptedDialogs, and TCustomDialogForm::Execute then hands it the dialog. The
 * callback plays the user's part and returns the dialog result. One test builds the form directly,
 * so it can press Delete on the operator lists and read the OK button's state without running the
 * dialog.
 */
#include "tests/ui/uifixture.h"

#include "platform/widgets/dialogseam.h"
#include "ui/customdialogform.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <QTest>

namespace {

using CustomFilter = uitest::LocalNetworkTest;

// Fills the rows (operator index -1 leaves a list unchosen) and closes with OK when it is enabled.
std::function<int(QDialog*)> Fill(int op1, const QString& v1, int op2, const QString& v2, bool useOr,
                                  bool* okEnabled = nullptr) {
    // The returned callback runs inside Execute, so the return value becomes the dialog's result.
    // okEnabled records the button state before any click.
    return [=](QDialog* d) {
        auto& c = *static_cast<TCustomDialogForm*>(d);
        c.cbOperator1->setCurrentIndex(op1);
        // setCurrentIndex does not emit activated, which Qt emits only on user choice, so the
        // signal is raised by hand to run the form's own handling of a picked operator.
        c.cbOperator1->activated(op1);
        QTest::keyClicks(c.Edit1, v1);
        c.cbOperator2->setCurrentIndex(op2);
        c.cbOperator2->activated(op2);
        QTest::keyClicks(c.Edit2, v2);
        (useOr ? c.rbOr : c.rbAnd)->setChecked(true);
        if (okEnabled)
            *okEnabled = c.btOK->isEnabled();
        // A disabled OK cannot be clicked, so the run ends as a rejection and Execute reports
        // false.
        if (!c.btOK->isEnabled())
            return int(QDialog::Rejected);
        QTest::mouseClick(c.btOK, Qt::LeftButton);
        return d->result();
    };
}

// Each case starts from a fresh list. A second row whose value is empty (case two) adds no record.
// The first record always carries OrWithPrevious false, and the second carries the radio choice.
TEST_F(CustomFilter, ConditionsBecomeFilterRecords) {
    TScriptedDialogs dialogs;
    struct Case {
        int op1;
        QString v1;
        int op2;
        QString v2;
        bool useOr;
        QList<TFilterRec> expected;
    } cases[] = {
        {fopEqual, "PC1", -1, "", true, {{false, fopEqual, "MachineName", "PC1"}}},
        {fopEqual, "PC1", fopLess, "", true, {{false, fopEqual, "MachineName", "PC1"}}},
        {fopGreater,
         "A",
         fopLess,
         "M",
         true,
         {{false, fopGreater, "MachineName", "A"}, {true, fopLess, "MachineName", "M"}}},
        {fopNotEqual,
         "A",
         fopNonBlanks,
         "x",
         false,
         {{false, fopNotEqual, "MachineName", "A"}, {false, fopNonBlanks, "MachineName", "x"}}},
    };
    for (const Case& c : cases) {
        QList<TFilterRec> list;
        dialogs.QueueDialog(Fill(c.op1, c.v1, c.op2, c.v2, c.useOr));
        EXPECT_TRUE(TCustomDialogForm::Execute(nullptr, "MachineName", "Machine Name", list));
        ASSERT_EQ(list.size(), c.expected.size());
        for (int i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].OrWithPrevious, c.expected[i].OrWithPrevious);
            EXPECT_EQ(list[i].Operator, c.expected[i].Operator);
            EXPECT_EQ(list[i].FieldName, "MachineName");
            EXPECT_EQ(list[i].Value, c.expected[i].Value);
        }
    }
    // Asked keeps every shown dialog, so back() is the last run's caption.
    EXPECT_EQ(dialogs.Asked.back().Caption, "Custom Filter");
}

TEST_F(CustomFilter, CancelAndTheCloseButtonAppendNothing) {
    TScriptedDialogs dialogs;
    QList<TFilterRec> list;
    dialogs.QueueDialog([](QDialog* d) {
        auto& c = *static_cast<TCustomDialogForm*>(d);
        EXPECT_EQ(c.laColumnName->text(), "Machine Name");
        // Eight operators are listed, and index 6 reads "blanks".
        EXPECT_EQ(c.cbOperator1->count(), 8);
        EXPECT_EQ(c.cbOperator1->itemText(6), "blanks");
        c.cbOperator1->setCurrentIndex(fopEqual);
        c.Edit1->setText("x");
        // A filled first row still yields no record when the dialog is cancelled.
        QTest::mouseClick(c.btCancel, Qt::LeftButton);
        return d->result();
    });
    EXPECT_FALSE(TCustomDialogForm::Execute(nullptr, "MachineName", "Machine Name", list));
    dialogs.QueueDialog([](QDialog* d) {
        // Closing by the window's close button gives the same false result as Cancel.
        d->close();
        return d->result();
    });
    EXPECT_FALSE(TCustomDialogForm::Execute(nullptr, "MachineName", "Machine Name", list));
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(CustomFilter, OkNeedsAValueAndAnOperatorEvenForBlanks) {
    TScriptedDialogs dialogs;
    QList<TFilterRec> list;
    // It starts true, so the false read after each run shows that Fill saw OK disabled.
    bool enabled = true;
    // Even the blanks operator needs text in its row before OK enables.
    dialogs.QueueDialog(Fill(fopBlanks, "", -1, "", false, &enabled));
    EXPECT_FALSE(TCustomDialogForm::Execute(nullptr, "Description", "Description", list));
    EXPECT_FALSE(enabled);
    // An index of -1 leaves the first list empty, so a value alone does not enable OK either.
    dialogs.QueueDialog(Fill(-1, "abc", -1, "", false, &enabled));
    EXPECT_FALSE(TCustomDialogForm::Execute(nullptr, "Description", "Description", list));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(CustomFilter, TheDeleteKeyClearsTheOperatorAndDisablesOk) {
    TCustomDialogForm form;
    auto& c = form;
    c.cbOperator1->setCurrentIndex(fopEqual);
    c.Edit1->setText("PC1");
    EXPECT_TRUE(c.btOK->isEnabled());
    // Delete on the focused list clears its selection to -1.
    QTest::keyClick(c.cbOperator1, Qt::Key_Delete);
    EXPECT_EQ(c.cbOperator1->currentIndex(), -1);
    EXPECT_FALSE(c.btOK->isEnabled());
    // The second list too; a cleared second row adds no record.
    c.cbOperator2->setCurrentIndex(fopLess);
    QTest::keyClick(c.cbOperator2, Qt::Key_Delete);
    EXPECT_EQ(c.cbOperator2->currentIndex(), -1);
    EXPECT_FALSE(form.SecondRowComplete());
}

} // namespace
