#pragma once
// Drawing helpers of the status panes and panels: the drop-down triangle and captions drawn raised or
// recessed, with the caption styles and vertical alignments they take.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

enum TTextStyle { tsNormal = 0, tsRaised = 1, tsRecessed = 2 };
enum TVerticalAlignment { vaTop = 0, vaMiddle = 1, vaBottom = 2 };
/// Horizontal alignment of captions: left 0, right 1, centre 2.
enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

/// A filled triangle with its apex at (X, Y) and its base Size away, half-width Size: Direction 0 points
/// left, 1 up, 2 right, 3 down; any other direction draws nothing. The outline is the painter's pen.
void DrawTriangle(QPainter& painter, int x, int y, int direction, int size, const QColor& color);

/// Draws Text once per layer in Rect with Font, without a background: style 0 the face only; 1 (raised)
/// white at Rect, black at (1,1) and Depth more black copies each one pixel further, then the face at
/// (1,1); 2 and any other style (recessed) black at Rect, white at (1,1), the face at (1,1).
void DrawShadowText(int style, QPainter& painter, int horzAlign, int vertAlign, const QFont& font,
                    const QColor& faceColor, const QRect& rect, const QString& text, int depth);

/// Qt alignment flags of a horizontal and a vertical alignment.
Qt::Alignment AlignmentFlags(int horzAlign, int vertAlign);
