/*
 * Renders shadowed text and direction triangles into plain images and finds where each solid
 * colour landed. From those positions it checks the offsets DrawShadowText uses for its raised,
 * recessed and normal styles, and the side DrawTriangle points to for each direction code. A blue
 * canvas and unantialiased fonts keep every drawn pixel one of the exact colours searched for.
 */
#include "ui/drawingqvy.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The extent of the pixels of one colour.
QRect Extent(const QImage& image, QRgb colour) {
    // A null rect is returned when the colour is absent, and a union with a null rect yields the
    // other rect, so the first hit starts the extent.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                r |= QRect(x, y, 1, 1);
    return r;
}

QImage Canvas() {
    QImage image(120, 80, QImage::Format_RGB32);
    // Blue is none of the drawn colours, so every white, black or red pixel comes from the call
    // under test.
    image.fill(QColor(0, 0, 255));
    return image;
}

TEST(DrawShadowText, RaisedTextHasItsWhiteLightAndDepthBlackCopies) {
    QImage image = Canvas();
    QFont font;
    font.setPixelSize(40);
    // Without antialiasing, edge pixels would blend into shades that no exact colour match finds.
    font.setStyleStrategy(QFont::NoAntialias);
    {
        QPainter painter(&image);
        DrawShadowText(tsRaised, painter, taLeftJustify, vaTop, font, QColor(255, 0, 0), QRect(10, 10, 100, 60), "I",
                       3);
    }
    const QRect white = Extent(image, qRgb(255, 255, 255));
    const QRect black = Extent(image, qRgb(0, 0, 0));
    const QRect face = Extent(image, qRgb(255, 0, 0));
    ASSERT_FALSE(face.isNull());
    ASSERT_FALSE(white.isNull());
    // White at the rectangle, the face one pixel lower right, black copies down to four pixels lower right.
    EXPECT_EQ(white.topLeft(), face.topLeft() - QPoint(1, 1));
    // With a shadow depth of 3, the black copies end three pixels below and right of the face.
    EXPECT_EQ(black.bottomRight(), face.bottomRight() + QPoint(3, 3));
}

TEST(DrawShadowText, RecessedAndNormalStyles) {
    QFont font;
    font.setPixelSize(40);
    font.setStyleStrategy(QFont::NoAntialias);
    QImage recessed = Canvas();
    {
        QPainter painter(&recessed);
        DrawShadowText(tsRecessed, painter, taLeftJustify, vaTop, font, QColor(255, 0, 0), QRect(10, 10, 100, 60), "I",
                       3);
    }
    const QRect black = Extent(recessed, qRgb(0, 0, 0));
    const QRect face = Extent(recessed, qRgb(255, 0, 0));
    // Recessed reverses the raised order, so black sits one pixel above and left of the face.
    EXPECT_EQ(black.topLeft(), face.topLeft() - QPoint(1, 1));
    EXPECT_TRUE(Extent(recessed, qRgb(255, 255, 255)).isNull()); // the face covers the white copy

    QImage normal = Canvas();
    {
        QPainter painter(&normal);
        painter.setBrush(Qt::green);
        DrawShadowText(tsNormal, painter, taLeftJustify, vaTop, font, QColor(255, 0, 0), QRect(10, 10, 100, 60), "I",
                       3);
        EXPECT_EQ(painter.brush().color(), QColor(Qt::green)); // the caller's brush comes back
    }
    EXPECT_TRUE(Extent(normal, qRgb(0, 0, 0)).isNull());
    // Normal style draws the face at the rectangle itself, one pixel up and left of where the
    // recessed face lands.
    EXPECT_EQ(Extent(normal, qRgb(255, 0, 0)).topLeft(), face.topLeft() - QPoint(1, 1));
}

TEST(DrawTriangle, PointsTheWayAsked) {
    // Each case samples four pixels on either side of the point (50, 40) across the pointing axis.
    // Inside is black and outside stays blue.
    const struct {
        int direction;
        QPoint inside, outside;
    } cases[] = {
        {0, {54, 40}, {46, 40}}, // left: apex at x 50, base to the right
        {1, {50, 44}, {50, 36}}, // up
        {2, {46, 40}, {54, 40}}, // right
        {3, {50, 36}, {50, 44}}, // down
    };
    for (const auto& c : cases) {
        QImage image = Canvas();
        {
            QPainter painter(&image);
            painter.setPen(Qt::NoPen);
            DrawTriangle(painter, 50, 40, c.direction, 8, Qt::black);
        }
        EXPECT_EQ(image.pixel(c.inside), qRgb(0, 0, 0)) << c.direction;
        EXPECT_EQ(image.pixel(c.outside), qRgb(0, 0, 255)) << c.direction;
    }
    QImage image = Canvas();
    {
        QPainter painter(&image);
        // Direction 7 is none of 0 to 3, and nothing is drawn for it.
        DrawTriangle(painter, 50, 40, 7, 8, Qt::black);
    }
    EXPECT_TRUE(Extent(image, qRgb(0, 0, 0)).isNull());
}

} // namespace
