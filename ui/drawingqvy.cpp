/*
 * Paints small decorations with a QPainter: filled arrow triangles, and captions layered into
 * raised or recessed shadow effects. Both drawing routines save and restore the painter, so their
 * pen, brush and font changes do not reach the caller. AlignmentFlags turns the caption alignment
 * codes into Qt flags for the text routine and for the panels' own captions.
 */
#include "ui/drawingqvy.h"

#include <QPainter>
#include <QPolygon>

void DrawTriangle(QPainter& painter, int x, int y, int direction, int size, const QColor& color) {
    const int s = size;
    QPolygon points;
    // For example, direction 1 with size 4 at (10,10) gives (10,10), (14,14) and (6,14): the apex
    // with its base below it.
    switch (direction) {
    case 0:
        points << QPoint(x, y) << QPoint(x + s, y + s) << QPoint(x + s, y - s);
        break;
    case 1:
        points << QPoint(x, y) << QPoint(x + s, y + s) << QPoint(x - s, y + s);
        break;
    case 2:
        points << QPoint(x, y) << QPoint(x - s, y + s) << QPoint(x - s, y - s);
        break;
    case 3:
        points << QPoint(x, y) << QPoint(x - s, y - s) << QPoint(x + s, y - s);
        break;
    default:
        return;
    }
    painter.save();
    painter.setBrush(color);
    painter.drawPolygon(points);
    painter.restore();
}

Qt::Alignment AlignmentFlags(int horzAlign, int vertAlign) {
    // A horizontal code other than right or centre falls back to left, and a vertical code other
    // than middle or bottom falls back to top.
    Qt::Alignment flags = horzAlign == taRightJustify ? Qt::AlignRight
                          : horzAlign == taCenter     ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
    flags |= vertAlign == vaMiddle ? Qt::AlignVCenter : vertAlign == vaBottom ? Qt::AlignBottom : Qt::AlignTop;
    return flags;
}

void DrawShadowText(int style, QPainter& painter, int horzAlign, int vertAlign, const QFont& font,
                    const QColor& faceColor, const QRect& rect, const QString& text, int depth) {
    painter.save();
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    const int flags = int(AlignmentFlags(horzAlign, vertAlign)) | Qt::TextSingleLine | Qt::TextExpandTabs;
    auto draw = [&](const QColor& color, int dx, int dy) {
        painter.setPen(color);
        painter.drawText(rect.translated(dx, dy), flags, text);
    };
    if (style == tsNormal) {
        draw(faceColor, 0, 0);
    } else if (style == tsRaised) {
        draw(Qt::white, 0, 0);
        draw(Qt::black, 1, 1);
        // Depth 0 adds no copies; depth 2 adds black copies at offsets (2,2) and (3,3).
        for (int i = 1; i <= depth; ++i)
            draw(Qt::black, 1 + i, 1 + i);
        draw(faceColor, 1, 1);
    } else {
        draw(Qt::black, 0, 0);
        draw(Qt::white, 1, 1);
        draw(faceColor, 1, 1);
    }
    painter.restore();
}
