/*
 * Lays out and grabs the panel widgets to check their geometry and painting: the client rect left
 * inside the border band on the chosen sides, which edges are painted in palette colours, and the
 * shadowed or embossed caption. It also checks the room the icon panel keeps for its image. Pixel
 * counts and samples on grabbed images stand in for what a user would see. The panels' own
 * painting is observed only through those images.
 */
#include "ui/panelqvy.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

int CountColour(const QImage& image, const QColor& colour, QRect area = {}) {
    // A null area counts the whole image, and both bounds are inclusive.
    if (area.isNull())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                ++count;
    return count;
}

TEST(Panel, ChildrenGoInsideTheBorderBandOnItsSides) {
    TQvyPanel panel;
    panel.resize(200, 50);
    // A 4-pixel band on every side turns 200 by 50 into 192 by 42.
    EXPECT_EQ(panel.GetClientRect(), QRect(4, 4, 192, 42));
    panel.SetBorderWidth(0);
    EXPECT_EQ(panel.GetClientRect(), panel.rect()); // an inner edge would overlap the outer one
    panel.SetBorderWidth(6);
    panel.SetBorderSides(sdTop | sdRight | sdBottom);
    auto* layout = new QVBoxLayout(&panel);
    auto* child = new QLabel("x");
    layout->addWidget(child);
    layout->setContentsMargins(0, 0, 0, 0);
    panel.show();
    layout->activate();
    EXPECT_EQ(child->x(), 0);
    EXPECT_EQ(child->y(), 6);
    // The left side is outside the border sides, so it keeps no band: 200 - 6 = 194 wide and 50 -
    // 12 = 38 high. The layout, with zero margins, puts the child at (0, 6).
    EXPECT_EQ(panel.GetClientRect(), QRect(0, 6, 194, 38));
}

TEST(Panel, EdgesUseThePaletteOnTheChosenSidesOnly) {
    TQvyPanel panel;
    panel.resize(40, 30);
    panel.SetBorderColor(Qt::blue);
    panel.SetColor(Qt::green);
    panel.SetOuterEdge(esSunken);
    panel.SetOuterSides(sdTop);
    const QImage image = panel.grab().toImage();
    const QColor shadow = panel.palette().color(QPalette::Dark);
    // A sunken top edge paints its outer line in the palette's Dark colour.
    EXPECT_EQ(image.pixel(20, 0), shadow.rgb());
    // Without a left edge, the border colour shows at the panel's left.
    EXPECT_EQ(image.pixel(0, 20), QColor(Qt::blue).rgb()); // no left edge
    EXPECT_EQ(image.pixel(20, 15), QColor(Qt::green).rgb());
    QImage canvas(10, 10, QImage::Format_RGB32);
    QPainter painter(&canvas);
    // DrawPanelEdge returns the rect left inside the edge. With esNone that is the whole rect.
    EXPECT_EQ(DrawPanelEdge(painter, panel.palette(), canvas.rect(), esNone, AllSides), canvas.rect());
    // A groove takes 2 pixels on each side it is drawn, here only left and top, leaving (2, 2, 8,
    // 8).
    EXPECT_EQ(DrawPanelEdge(painter, panel.palette(), canvas.rect(), esGroove, sdLeft | sdTop), QRect(2, 2, 8, 8));
}

TEST(PanelText, RaisedCaptionsHaveTheirShadowsAndDisabledOnesAreEmbossed) {
    TQvyPanelText panel;
    panel.resize(200, 40);
    QFont f = panel.font();
    f.setPixelSize(24);
    f.setBold(true);
    panel.setFont(f);
    QPalette p = panel.palette();
    p.setColor(QPalette::WindowText, QColor(255, 0, 255));
    // Background, border and button are all one grey, so white, black and magenta can only come
    // from the caption.
    p.setColor(QPalette::Button, QColor(90, 90, 90));
    panel.setPalette(p);
    panel.SetBorderColor(QColor(90, 90, 90));
    panel.SetColor(QColor(90, 90, 90));
    panel.SetCaption("Machine Filters");
    panel.SetCaptionStyle(tsRaised);
    panel.SetShadowDepth(3);
    QImage image = panel.grab().toImage();
    EXPECT_GT(CountColour(image, Qt::white), 0);
    // The depth of 3 lays several black copies, so black outnumbers the single white highlight.
    EXPECT_GT(CountColour(image, Qt::black), CountColour(image, Qt::white));
    EXPECT_GT(CountColour(image, QColor(255, 0, 255)), 0);

    panel.setEnabled(false);
    image = panel.grab().toImage();
    // Disabled text drops its own colour and is drawn embossed, with Dark pixels in its place.
    EXPECT_EQ(CountColour(image, QColor(255, 0, 255)), 0);
    EXPECT_GT(CountColour(image, panel.palette().color(QPalette::Dark)), 0);
}

TEST(PanelIconText, TheTextLeavesRoomForTheImageEvenWhenNoneIsDrawn) {
    TQvyPanelIconText panel;
    panel.resize(300, 64);
    EXPECT_EQ(panel.height(), 64);
    TImageList images(QSize(32, 32));
    images.Add(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    panel.SetImages(&images);
    // The base class's text rect gives the left edge with no image room.
    const int left = panel.TQvyCustomPanelText::GetTextRect().left();
    for (int index : {-1, 0, 5}) {
        panel.SetImageIndex(index);
        // Room for a 32-pixel image and two 20-pixel gaps is kept for every index, including -1
        // and 5, which are past the single image.
        EXPECT_EQ(panel.GetTextRect().left(), left + 32 + 20 + 20);
    }
    panel.SetBorderColor(QColor(60, 85, 108));
    panel.SetImageIndex(5);
    // The image sits 20 pixels inside the border and is centred vertically: (64 - 32) / 2 = 16.
    const QRect imageArea(panel.BorderWidth() + 20, 16, 32, 32);
    const int plain = CountColour(panel.grab().toImage(), QColor(60, 85, 108), imageArea);
    panel.SetImageIndex(0);
    // Index 0 draws the icon over the area, so fewer border-coloured pixels remain than with index
    // 5, which draws nothing.
    EXPECT_LT(CountColour(panel.grab().toImage(), QColor(60, 85, 108), imageArea), plain);
}

} // namespace
