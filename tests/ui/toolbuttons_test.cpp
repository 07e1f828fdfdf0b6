/*
 * Drives the tool buttons, the menu button and the tool bar with synthetic mouse and key events
 * and checks their state afterwards. It covers grouped buttons acting as exclusive toggles, a
 * press that slides off without clicking, the menu button's arrow and left part, image and caption
 * geometry, and the bar's margins. Mouse events go straight to the widget through
 * QApplication::sendEvent, so only the menu and accelerator tests show a window.
 */
#include "ui/toolbuttonqvy.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each event names the left button as the one that changed, while buttons gives the ones still
// held, so a release passes NoButton.
void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint at) {
    Send(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
}
void Move(QWidget* w, QPoint at) {
    Send(w, QEvent::MouseMove, at, Qt::LeftButton);
}
void Release(QWidget* w, QPoint at) {
    Send(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
// A press and release at one point with no move between them, which the tests count as one click.
void ClickAt(QWidget* w, QPoint at) {
    Press(w, at);
    Release(w, at);
}

// A 300x26 tool bar holding three fresh buttons; the test reaches them through the raw pointers in
// Buttons.
struct Bar {
    Bar() {
        Toolbar.resize(300, 26);
        for (auto*& b : Buttons) {
            b = new TQvyToolButton;
            Toolbar.AddButton(b);
        }
    }
    TQvyToolbar Toolbar;
    TQvyToolButton* Buttons[3];
};

TEST(ToolButtonGroups, OneButtonOfAGroupIsDown) {
    Bar bar;
    auto [a, b, c] = bar.Buttons;
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    a->SetDown(true);
    int clicks = 0;
    QObject::connect(b, &TQvyBaseToolButton::Clicked, [&] { ++clicks; });
    // a and b share group index 1, so clicking b moves the group's down state from a to b: b turns
    // bsExclusive and a returns to bsUp.
    ClickAt(b, {5, 5});
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_EQ(b->State(), bsExclusive);
    EXPECT_EQ(a->State(), bsUp);
    ClickAt(b, {5, 5});
    EXPECT_TRUE(b->Down()); // a down button of such a group cannot be released directly
    EXPECT_EQ(clicks, 2);

    // With AllowAllUp (shared by the group) it can.
    a->SetAllowAllUp(true);
    // AllowAllUp was set on a but reads true on b.
    EXPECT_TRUE(b->AllowAllUp());
    ClickAt(b, {5, 5});
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(a->Down());

    // Down means nothing without a group.
    c->SetDown(true);
    // c never got a group index, so asking for it to be down has no effect.
    EXPECT_FALSE(c->Down());
}

TEST(ToolButtonMouse, MovingOffBeforeReleasingIsNoClick) {
    Bar bar;
    TQvyToolButton* button = bar.Buttons[0];
    QAction action("&Refresh");
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    button->SetAction(&action);
    // The & marking the accelerator letter stays in the caption as given.
    EXPECT_EQ(button->Caption(), "&Refresh");
    Press(button, {5, 5});
    EXPECT_EQ(button->State(), bsDown);
    // While the button is held, its state follows the pointer: leaving drops it to bsUp and coming
    // back restores bsDown.
    Move(button, {-10, 5});
    EXPECT_EQ(button->State(), bsUp);
    Move(button, {6, 6});
    EXPECT_EQ(button->State(), bsDown);
    Move(button, {200, 5});
    // Releasing while off the button fires nothing and leaves it up.
    Release(button, {200, 5});
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(button->State(), bsUp);
    ClickAt(button, {5, 5});
    EXPECT_EQ(triggered, 1);

    // The action leads: disabled action, disabled button that takes no press.
    action.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    ClickAt(button, {5, 5});
    EXPECT_EQ(triggered, 1);
}

TEST(ToolMenuButton, TheArrowDropsTheMenuAndTheLeftPartRunsTheAction) {
    QWidget window;
    window.resize(300, 100);
    TQvyToolMenuButton button(&window);
    button.setGeometry(10, 10, 80, 22);
    QMenu menu;
    menu.addAction("Scan &Domain");
    button.SetDropDownMenu(&menu);
    QAction action("&Scan Network");
    int triggered = 0, dropped = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    button.SetAction(&action);
    button.OnDropDown = [&](QMenu* m) {
        EXPECT_EQ(m, &menu);
        ++dropped;
    };
    window.show();

    // x 75 of the 80-wide button is in its drop-down arrow part, and x 20 later lands on the left
    // part.
    ClickAt(&button, {75, 10});
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(triggered, 0);
    EXPECT_TRUE(menu.isVisible());
    // The menu drops below the button, with its top-left at the button's bottom-left in screen
    // coordinates.
    EXPECT_EQ(menu.pos(), button.mapToGlobal(QPoint(0, button.height())));

    // A second press on the arrow right away only closes the menu.
    menu.hide();
    ClickAt(&button, {75, 10});
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(triggered, 0);

    ClickAt(&button, {20, 10});
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(dropped, 1);

    // A default item takes the place of the action; AlwaysUseDropDown drops down from anywhere.
    QAction fallback("Default");
    int defaults = 0;
    QObject::connect(&fallback, &QAction::triggered, [&] { ++defaults; });
    // With DefaultItem set, a click on the left part triggers fallback, not the button's action.
    button.DefaultItem = &fallback;
    ClickAt(&button, {20, 10});
    EXPECT_EQ(defaults, 1);
    button.AlwaysUseDropDown = true;
    QTest::qWait(120);
    ClickAt(&button, {20, 10});
    EXPECT_EQ(dropped, 2);
    // Hides the menu dropped by the last click before the test ends.
    menu.hide();
}

TEST(ToolButtonDrawing, ImagesMarginAndCaptionPlace) {
    Bar bar;
    TQvyToolButton* button = bar.Buttons[0];
    EXPECT_EQ(button->Images(), nullptr); // no action, a tool bar without images
    button->SetMargin(-2);
    // Margins below -1 are clamped: a request of -2 reads back as -1.
    EXPECT_EQ(button->Margin(), -1);
    button->SetMargin(3);
    EXPECT_EQ(button->Margin(), 3);

    TImageList images(QSize(16, 16));
    images.Add(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    bar.Toolbar.SetImages(&images);
    EXPECT_EQ(button->Images(), &images);
    QRect r(1, 1, 62, 20);
    button->CalcTextRect(r, 16);
    // The text starts right of the image: left 1, plus image width 16, margin 3 and 4 + 1 more
    // pixels, which gives 25.
    EXPECT_EQ(r.left(), 1 + 16 + 3 + 4 + 1);
    TQvyToolMenuButton menuButton;
    menuButton.resize(80, 22);
    QRect m(1, 1, 78, 20);
    menuButton.CalcTextRect(m, 0);
    // The menu button keeps 15 pixels at the right out of the text rectangle, so right() goes from
    // 78 to 63.
    EXPECT_EQ(m.right(), 78 - 15);

    // An action's own list wins over the tool bar's.
    TImageList actionImages(QSize(16, 16));
    QAction action("&Update");
    SetActionImage(&action, &actionImages, 0);
    button->SetAction(&action);
    EXPECT_EQ(button->Images(), &actionImages);
    EXPECT_EQ(button->ImageIndex(), 0);
}

TEST(Toolbar, ButtonsSitInsideTheGroove) {
    TQvyToolbar bar;
    // A new bar is 26 high with 2-pixel top and bottom margins. Four border sides of width 4 make
    // every margin 4, and with no inner edge the top and bottom go back to 2.
    EXPECT_EQ(bar.height(), 26);
    EXPECT_EQ(bar.contentsMargins(), QMargins(0, 2, 0, 2));
    bar.SetBorderWidth(4);
    bar.SetBorderSides(sdLeft | sdTop | sdRight | sdBottom);
    EXPECT_EQ(bar.contentsMargins(), QMargins(4, 4, 4, 4));
    bar.SetInnerEdge(esNone);
    EXPECT_EQ(bar.contentsMargins(), QMargins(4, 2, 4, 2));
}

} // namespace

namespace {

TEST(ToolButtonKeys, TheCaptionsAcceleratorClicksAnEnabledButton) {
    QWidget window;
    window.resize(200, 40);
    TQvyToolbar bar(&window);
    auto* button = new TQvyToolButton;
    button->SetCaption("&Fetch");
    bar.AddButton(button);
    int clicks = 0;
    QObject::connect(button, &TQvyBaseToolButton::Clicked, [&] { ++clicks; });
    window.show();
    QApplication::setActiveWindow(&window);
    // The accelerator only reaches the button in the active window, so the test waits for
    // activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    // The same Alt+F on the disabled button leaves the count at 1.
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
}

} // namespace
