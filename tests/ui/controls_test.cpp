/*
 * Checks the shared control helpers on plain Qt widgets: the background colour edits and combos
 * take when enabled, disabled or read-only, enabling a container's direct children, the
 * required-fields check, the average character size, and the mapping of dialog types to system
 * sounds. Each test owns its controls through a parent QWidget on the stack, so they are deleted
 * with it.
 */
#include "core/log.h"
#include "ui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Reads QPalette::Base, the colour the tests compare with EnabledColor.
QColor Background(const QWidget* w) {
    return w->palette().color(QPalette::Base);
}

TEST(ControlColors, ReadOnlyOrDisabledEditsGetTheButtonFace) {
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* memo = new QTextEdit(&form);
    // The two colours must differ, or every later comparison would pass trivially.
    ASSERT_NE(EnabledColor(ecWindow), EnabledColor(ecBtnFace));
    EXPECT_EQ(EditColor(edit), EnabledColor(ecWindow));
    edit->setReadOnly(true);
    // Read-only alone, with the control still enabled, already gives the button face.
    EXPECT_EQ(EditColor(edit), EnabledColor(ecBtnFace));
    SetEditEnabled(memo, false);
    EXPECT_FALSE(memo->isEnabled());
    EXPECT_EQ(Background(memo), EnabledColor(ecBtnFace));
    SetEditEnabled(memo, true);
    EXPECT_EQ(Background(memo), EnabledColor(ecWindow));

    // The control's own flag counts, not a disabled container's.
    form.setEnabled(false);
    // The disabled form makes memo report isEnabled() false through its parent. EditColor still
    // gives the window colour, so it reads the control's own flag.
    memo->setReadOnly(false);
    EXPECT_EQ(EditColor(memo), EnabledColor(ecWindow));
}

TEST(ControlColors, ComboColorFollowsAReadOnlyPropertyWhenThereIsOne) {
    QWidget form;
    auto* combo = new QComboBox(&form);
    auto* list = new QListWidget(&form);
    EXPECT_EQ(ComboColor(combo), EnabledColor(ecWindow));
    auto* withProperty = new QLineEdit(&form);
    withProperty->setReadOnly(true);
    // A QLineEdit follows its read-only property. The combo box, which has none, got the window
    // colour.
    EXPECT_EQ(ComboColor(withProperty), EnabledColor(ecBtnFace));
    // SetComboEnabled also works on a list widget.
    SetComboEnabled(list, false);
    EXPECT_EQ(Background(list), EnabledColor(ecBtnFace));
    SetComboEnabled(combo, true);
    EXPECT_EQ(Background(combo), EnabledColor(ecWindow));
}

TEST(ContainerControls, EnablesDirectChildrenWithTheirColoursExceptTheListed) {
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* memo = new QPlainTextEdit(&form);
    auto* combo = new QComboBox(&form);
    auto* list = new QListWidget(&form);
    auto* button = new QPushButton(&form);
    auto* skipped = new QLineEdit(&form);
    auto* inner = new QWidget(&form);
    auto* grandChild = new QLineEdit(inner);

    // skipped stays enabled. inner is disabled, but grandChild still reports enabled, so
    // IsControlEnabled reads each control's own flag.
    EnableContainerControlsExcept(&form, false, {skipped});
    for (QWidget* w : QList<QWidget*>{edit, memo, combo, list, button, inner})
        EXPECT_FALSE(IsControlEnabled(w)) << w->metaObject()->className();
    for (QWidget* w : QList<QWidget*>{edit, memo, combo, list})
        EXPECT_EQ(Background(w), EnabledColor(ecBtnFace)) << w->metaObject()->className();
    EXPECT_TRUE(IsControlEnabled(skipped));
    EXPECT_TRUE(IsControlEnabled(grandChild)); // only direct children are touched

    // With no exceptions listed, skipped is enabled too.
    EnableContainerControls(&form, true);
    for (QWidget* w : QList<QWidget*>{edit, memo, combo, list, button, skipped})
        EXPECT_TRUE(IsControlEnabled(w));
    EXPECT_EQ(Background(edit), EnabledColor(ecWindow));
}

TEST(RequiredControls, FilledInOrderAndStoppingAtTheFirstEmpty) {
    QWidget form;
    auto* edit = new QLineEdit(QStringLiteral("PC1"), &form);
    auto* list = new QListWidget(&form);
    auto* combo = new QComboBox(&form);
    auto* check = new QCheckBox(&form);
    auto* memo = new QTextEdit(&form);

    EXPECT_TRUE(AllControlsFilled({}));
    EXPECT_FALSE(AllControlsFilled({edit, list}));
    // The check box is unsupported, but the empty list ahead of it ends the check with false
    // before the check box is reached.
    EXPECT_FALSE(AllControlsFilled({list, check})); // the empty list stops the check first
    list->addItem(QStringLiteral("192.168.0.1"));
    // setEditText only takes effect on an editable combo.
    combo->setEditable(true);
    combo->setEditText(QStringLiteral("DOMAIN"));
    memo->setPlainText(QStringLiteral("x"));
    EXPECT_TRUE(AllControlsFilled({edit, list, combo, memo}));
    try {
        // Once the edit passes, the check box is reached and raises "Unsupported Control".
        AllControlsFilled({edit, check});
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported Control"));
    }
}

TEST(AverageCharacter, IsTheAlphabetsWidthOver52) {
    const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 10));
    const QSize size = GetAveCharSize(metrics);
    // Integer division: the width of the 52 letters divided by 52, truncated.
    EXPECT_EQ(size.width(),
              metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    EXPECT_EQ(size.height(), metrics.height());
    EXPECT_GT(size.width(), 0);
}

TEST(DialogSounds, TypesMapToAliasesAndUnknownOnesPlayNothing) {
    QStringList played;
    SetSoundPlayer([&](const QString& alias, bool) { played.append(alias); });
    for (int type = 0; type <= 4; ++type)
        EXPECT_TRUE(PlayDialogSound(type, false));
    // Types 0 to 4 map in order to these five aliases.
    EXPECT_EQ(played, (QStringList{"SystemExclamation", "SystemHand", "SystemAsterisk", "SystemQuestion", ".Default"}));
    played.clear();
    EXPECT_FALSE(PlayDialogSound(7, false));
    EXPECT_FALSE(PlayDialogSound(-1, false));
    EXPECT_FALSE(PlaySystemSound(QStringLiteral("NoSuchSound"), false, true));
    EXPECT_TRUE(played.isEmpty());
    EXPECT_TRUE(PlaySystemSound(QStringLiteral("NoSuchSound"), true, false));
    EXPECT_EQ(played, QStringList{".Default"});
    SetSoundPlayer([](const QString&, bool) {});
}

} // namespace
