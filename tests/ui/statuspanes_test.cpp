/*
 * Tests two kinds of status pane. TCustomDrawStatusPane splits its caption at a <RED> marker into
 * coloured runs that are drawn side by side. The thread cancel panes turn into a Cancel button and
 * hold back the status text meanwhile. The caption tests read the runs through CaptionRuns and
 * also grab the widget to count pure red pixels. The cancel tests drive the button with
 * SetShowButton and mouse clicks, then check frame style, alignment, blinking and whether the pane
 * is enabled.
 */
#include "ui/customstatuspanelqvy.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Counts only pixels exactly equal to pure red in a grab of the widget, so blended edge pixels are
// not counted. It shows whether any red text was painted at all.
int RedPixels(QWidget& w) {
    const QImage image = w.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(255, 0, 0))
                ++count;
    return count;
}

TEST(CustomDrawStatusPane, TheFirstMarkedPartIsRed) {
    TCustomDrawStatusPane pane;
    pane.resize(400, 20);
    // Runs outside the marker use the palette's window text colour.
    const QColor normal = pane.palette().color(QPalette::WindowText);
    // Only the first <RED>...</RED> pair is split out. Later markers stay as literal text in the
    // last run, and a marker that is never closed colours the rest of the caption. Four
    // backslashes in C++ source stand for two in the caption.
    struct Case {
        QString caption;
        QStringList texts;
        QList<bool> red;
    } cases[] = {
        {"Processing: <RED>\\\\PC1</RED>", {"Processing: ", "\\\\PC1"}, {false, true}},
        {"Ready", {"Ready"}, {false}},
        {"a <RED>one</RED> b <RED>two</RED> c", {"a ", "one", " b <RED>two</RED> c"}, {false, true, false}},
        {"x <RED>open end", {"x ", "open end"}, {false, true}},
    };
    for (const Case& c : cases) {
        pane.SetCaption(c.caption);
        const auto runs = pane.CaptionRuns();
        ASSERT_EQ(runs.size(), c.texts.size()) << c.caption.toStdString();
        for (int i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].Text, c.texts[i]);
            EXPECT_EQ(runs[i].Color, c.red[i] ? QColor(255, 0, 0) : normal);
        }
        // Each piece starts where the one before ends.
        const QFontMetrics fm(pane.font());
        for (int i = 1; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].X, runs[i - 1].X + fm.horizontalAdvance(runs[i - 1].Text));
    }
    pane.SetCaption("Processing: <RED>\\\\PC1</RED>");
    // More than 10 red pixels shows the marked run was really painted in red. The same caption
    // without markers paints none.
    EXPECT_GT(RedPixels(pane), 10);
    pane.SetCaption("Processing: PC1");
    EXPECT_EQ(RedPixels(pane), 0);
}

TEST(CustomDrawStatusPane, ADisabledPaneShowsTheMarkersInGrey) {
    TCustomDrawStatusPane pane;
    pane.resize(400, 20);
    pane.SetCaption("Processing: <RED>PC1</RED>");
    // Once disabled, the caption is one run with the markers kept as text, and nothing is painted
    // red.
    pane.setEnabled(false);
    const auto runs = pane.CaptionRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].Text, "Processing: <RED>PC1</RED>");
    EXPECT_EQ(RedPixels(pane), 0);
}

TEST(CancelStatusPane, TheButtonKeepsTheStatusTextForLater) {
    TThreadMenuCancelStatusPane pane;
    // The fsNone frame and the plain caption are what SetShowButton(false) must bring back later.
    pane.SetFrameStyle(fsNone);
    pane.SetCaption("Machines: 12");
    pane.SetShowButton(true);
    // Showing the button replaces the caption with Cancel, raises the frame, centres the text and
    // starts blinking.
    EXPECT_EQ(pane.Caption(), "Cancel");
    EXPECT_EQ(pane.FrameStyle(), fsButtonUp);
    EXPECT_EQ(pane.Alignment(), paCenter);
    EXPECT_TRUE(pane.Blinking());
    // A caption set while the button shows is held back and appears only after the button is
    // removed.
    pane.SetCaption("Machines: 13");
    EXPECT_EQ(pane.Caption(), "Cancel");
    pane.SetShowButton(false);
    EXPECT_EQ(pane.Caption(), "Machines: 13");
    EXPECT_EQ(pane.FrameStyle(), fsNone);
    // Removing the button sets the alignment to paRight and stops the blinking.
    EXPECT_EQ(pane.Alignment(), paRight);
    EXPECT_FALSE(pane.Blinking());
}

TEST(CancelStatusPane, PressingTwiceFiresOnce) {
    TThreadCancelStatusPane pane;
    pane.resize(92, 20);
    pane.show();
    int clicks = 0, plain = 0;
    pane.OnButtonClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &pane);
        ++clicks;
    };
    QObject::connect(&pane, &TRzStatusPane::Clicked, [&] { ++plain; });
    QTest::mouseClick(&pane, Qt::LeftButton);
    EXPECT_EQ(clicks, 0); // no button: an ordinary click
    EXPECT_EQ(plain, 1);
    // With the button shown, the first click calls OnButtonClick with the pane as sender, presses
    // the frame down and disables the pane, so the second click does not fire again.
    pane.SetShowButton(true);
    QTest::mouseClick(&pane, Qt::LeftButton);
    QTest::mouseClick(&pane, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(pane.FrameStyle(), fsButtonDown);
    EXPECT_FALSE(pane.isEnabled());
    pane.SetShowButton(false);
    // Removing the button enables the pane again for its next use.
    EXPECT_TRUE(pane.isEnabled());
}

TEST(CancelStatusPane, TheMenuPaneDropsDownAndTerminatesOnce) {
    TThreadMenuCancelStatusPane pane;
    pane.resize(120, 20);
    pane.show();
    pane.SetShowButton(true);
    // On the menu pane a click opens a two-item menu instead of firing. Closing the menu without a
    // choice leaves the frame down and the pane enabled.
    QTest::mouseClick(&pane, Qt::LeftButton);
    EXPECT_EQ(pane.FrameStyle(), fsButtonDown);
    EXPECT_TRUE(pane.DropDownMenu()->isVisible());
    EXPECT_EQ(pane.DropDownMenu()->actions().size(), 2);
    pane.DropDownMenu()->close();
    EXPECT_EQ(pane.FrameStyle(), fsButtonDown);
    EXPECT_TRUE(pane.isEnabled());

    // Without a handler nothing happens.
    pane.mniTerminateNormal->trigger();
    EXPECT_TRUE(pane.isEnabled());

    QList<QObject*> hard;
    pane.OnTerminateHardClick = [&](QObject* sender) { hard << sender; };
    // With a handler set, the menu item passes itself as sender and the pane is disabled, as the
    // plain pane is after its click.
    pane.mniTerminateHard->trigger();
    EXPECT_EQ(hard, QList<QObject*>({pane.mniTerminateHard}));
    EXPECT_FALSE(pane.isEnabled());
    EXPECT_EQ(pane.mniTerminateHard->text(), "Terminate - Hard");
    EXPECT_EQ(pane.mniTerminateNormal->text(), "Terminate - Normal");
}

} // namespace
