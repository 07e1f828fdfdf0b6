// The inspector: check rows toggled by a click on their value unless read-only or refused, pick rows whose
// list-only drop-down is filled just before it opens and whose pick is reported, read-only colours, and the
// report when the focus leaves it.
#include "platform/widgets/inspector.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(Inspector, CheckRowsToggleUnlessReadOnlyOrRefused) {
    TInspector inspector;
    QTreeWidgetItem* category = inspector.AddCategory(QStringLiteral("Options"));
    QTreeWidgetItem* a = inspector.AddCheckRow(QStringLiteral("Alpha"), QStringLiteral("dcAlpha"), category);
    QTreeWidgetItem* b = inspector.AddCheckRow(QStringLiteral("Beta"), QStringLiteral("dcBeta"), category);
    // Counts RowEdited emissions, which come only from edits made through the inspector.
    QSignalSpy edited(&inspector, &TInspector::RowEdited);
    // Rows lists the two check rows but not the category above them.
    EXPECT_EQ(inspector.Rows(), (QList<QTreeWidgetItem*>{a, b}));
    EXPECT_EQ(inspector.Text(a), QStringLiteral("False"));

    inspector.resize(300, 200);
    inspector.show();
    // Clicks 80 pixels right of the row's centre, aiming at its value; the toggle comes from this
    // click, not from a call.
    QTest::mouseClick(inspector.viewport(), Qt::LeftButton, {}, inspector.visualItemRect(a).center() + QPoint(80, 0));
    EXPECT_TRUE(inspector.Checked(a));
    EXPECT_EQ(inspector.Text(a), QStringLiteral("True"));
    EXPECT_EQ(edited.count(), 1);

    inspector.SetRowReadOnly(b, true);
    EXPECT_FALSE(inspector.ToggleCheck(b));
    // The read-only row gets its own value-column background, unlike the editable row a.
    EXPECT_NE(b->background(1).color(), a->background(1).color());
    inspector.SetRowReadOnly(b, false);
    // OnEditing can veto an edit: it refuses b even though b is no longer read-only, and lets a
    // through.
    inspector.OnEditing = [b](QTreeWidgetItem* row) { return row != b; };
    EXPECT_FALSE(inspector.ToggleCheck(b));
    EXPECT_TRUE(inspector.ToggleCheck(a));
    EXPECT_FALSE(inspector.Checked(a));
    inspector.SetChecked(b, true); // by the owner: no edit reported
    // Two edits in all: the click on a and ToggleCheck(a). The refused toggles and SetChecked add
    // none.
    EXPECT_EQ(edited.count(), 2);
}

TEST(Inspector, PickRowsAreFilledBeforeTheyOpenAndReportThePick) {
    TInspector inspector;
    QTreeWidgetItem* row = inspector.AddPickRow(QStringLiteral("Machine"), QStringLiteral("MachineName"));
    int fills = 0;
    // Fills the list through the out-parameter each time the drop-down opens; fills proves that
    // OpenDropDown asks exactly once.
    inspector.OnDropDown = [&fills](QTreeWidgetItem*, QStringList& items) {
        ++fills;
        items = {QStringLiteral("[All]"), QStringLiteral("PC1"), QStringLiteral("PC2")};
    };
    QSignalSpy closeUp(&inspector, &TInspector::CloseUp);
    // Returns the combo box placed in the row's value column, or null when the row can't be
    // edited.
    QComboBox* editor = inspector.OpenDropDown(row);
    ASSERT_TRUE(editor);
    EXPECT_EQ(fills, 1);
    EXPECT_FALSE(editor->isEditable());
    EXPECT_EQ(editor->maxVisibleItems(), 15);
    EXPECT_EQ(editor->count(), 3);
    // setCurrentIndex selects the item, and the emitted activated stands in for the user's pick.
    // The row takes the text, and CloseUp carries it as its second argument.
    editor->setCurrentIndex(2);
    emit editor->activated(2);
    EXPECT_EQ(inspector.Text(row), QStringLiteral("PC2"));
    ASSERT_EQ(closeUp.count(), 1);
    EXPECT_EQ(closeUp.at(0).at(1).toString(), QStringLiteral("PC2"));
    // Lets queued events run before checking that the editor has left the value column.
    QCoreApplication::processEvents();
    EXPECT_EQ(inspector.itemWidget(row, 1), nullptr); // the editor is gone again

    inspector.SetRowReadOnly(row, true);
    EXPECT_EQ(inspector.OpenDropDown(row), nullptr);
}

TEST(Inspector, LeavingItIsReported) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* inspector = new TInspector;
    auto* other = new QLineEdit;
    layout->addWidget(inspector);
    layout->addWidget(other);
    inspector->AddCheckRow(QStringLiteral("Alpha"), QStringLiteral("dcAlpha"));
    window.show();
    // The window must be shown and active for focus changes to produce focus events; each
    // processEvents delivers them before the next step.
    window.activateWindow();
    QSignalSpy exited(inspector, &TInspector::Exited);
    inspector->setFocus();
    QCoreApplication::processEvents();
    other->setFocus();
    QCoreApplication::processEvents();
    // Moving the focus to the other line edit reports exactly one Exited.
    EXPECT_EQ(exited.count(), 1);
}
