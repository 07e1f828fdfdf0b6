/*
 * Draws and lays out bordered panels: an outer bevel over the whole widget, a flat border of
 * chosen width and colour, an inner bevel, then the panel colour. Border setters recompute the
 * contents margins through Realign, so child layouts stay inside the border, and then repaint; the
 * colour setters only repaint. The text panel paints a caption after the panel in an 8-pixel
 * horizontal inset. The icon variant moves that caption right to make room for an image from a
 * list. The last class is a preset tall caption bar.
 */
#include "ui/panelqvy.h"

#include "platform/widgets/imagelist.h"

#include <QEvent>
#include <QPainter>

namespace {

QColor ButtonFace() {
    // Read from a new widget, so it is the default palette's button colour, not this panel's.
    return QWidget().palette().color(QPalette::Button);
}

// One-pixel ring: top-left lines in TopLeft, bottom-right lines in BottomRight, on the chosen sides;
// shrinks R by one on each drawn side.
void Ring(QPainter& p, QRect& r, TSides sides, const QColor& topLeft, const QColor& bottomRight) {
    // Right and bottom are one past the last pixel, hence the -1 in each line.
    const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    if (sides & sdLeft) {
        p.setPen(topLeft);
        p.drawLine(left, top, left, bottom - 1);
    }
    if (sides & sdTop) {
        p.setPen(topLeft);
        p.drawLine(left, top, right - 1, top);
    }
    if (sides & sdRight) {
        p.setPen(bottomRight);
        p.drawLine(right - 1, top, right - 1, bottom - 1);
    }
    if (sides & sdBottom) {
        p.setPen(bottomRight);
        p.drawLine(left, bottom - 1, right - 1, bottom - 1);
    }
    // A 10x10 rect with all sides drawn becomes 8x8 at (1,1), ready for the next ring inside it.
    r.adjust(sides & sdLeft ? 1 : 0, sides & sdTop ? 1 : 0, sides & sdRight ? -1 : 0, sides & sdBottom ? -1 : 0);
}

void Pixel(QPainter& p, int x, int y, const QColor& color) {
    p.setPen(color);
    p.drawPoint(x, y);
}

} // namespace

QRect DrawPanelEdge(QPainter& painter, const QPalette& palette, QRect r, TEdgeStyle style, TSides sides) {
    if (style == esNone)
        return r;
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor highlight = palette.color(QPalette::Light);
    const QColor light3d = palette.color(QPalette::Midlight);
    const QColor text = palette.color(QPalette::ButtonText);
    // The returned area always skips two pixels per drawn side, whatever the style.
    const QRect inner =
        r.adjusted(sides & sdLeft ? 2 : 0, sides & sdTop ? 2 : 0, sides & sdRight ? -2 : 0, sides & sdBottom ? -2 : 0);
    painter.save();
    if (style == esRaised || style == esSunken) {
        QRect ring = r;
        // Raised puts light colours top-left and dark bottom-right; sunken swaps them, so the two
        // nested rings form a two-pixel bevel.
        if (style == esRaised) {
            Ring(painter, ring, sides, light3d, text);
            Ring(painter, ring, sides, highlight, shadow);
        } else {
            Ring(painter, ring, sides, shadow, highlight);
            Ring(painter, ring, sides, text, light3d);
        }
    } else {
        // Edged starts with the shadow colour, and any other style starts with the highlight,
        // giving a groove or a ridge from the same two offset rings.
        const QColor c1 = style == esEdged ? shadow : highlight;
        const QColor c2 = style == esEdged ? highlight : shadow;
        const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
        const bool l = sides & sdLeft, t = sides & sdTop, rt = sides & sdRight, b = sides & sdBottom;
        // Single pixels are set at the corners where a drawn side meets an undrawn one.
        if (rt)
            Pixel(painter, right - 1, top, c1);
        else if (t)
            Pixel(painter, right - 1, top, c2);
        if (b)
            Pixel(painter, left, bottom - 1, c1);
        else if (l)
            Pixel(painter, left, bottom - 1, c2);
        if (t && !l)
            Pixel(painter, left, top + 1, c1);
        if (l && !t)
            Pixel(painter, left + 1, top, c1);
        if (b && !rt)
            Pixel(painter, right - 1, bottom - 2, c2);
        if (rt && !b)
            Pixel(painter, right - 2, bottom - 1, c2);
        // A ring in C1 one pixel right and down, then one in C2 back up and left of it.
        QRect first = r.adjusted(1, 1, 0, 0);
        Ring(painter, first, sides, c1, c1);
        QRect second = r.adjusted(0, 0, -1, -1);
        Ring(painter, second, sides, c2, c2);
    }
    painter.restore();
    return inner;
}

TQvyCustomDrawPanel::TQvyCustomDrawPanel(QWidget* parent)
    : QWidget(parent), FBorderColor(ButtonFace()), FColor(ButtonFace()) {
    resize(200, 50);
    // PaintPanel fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Realign();
}

void TQvyCustomDrawPanel::SetBorderWidth(int width) {
    // Clamped to 0..65535, so a negative width becomes 0.
    FBorderWidth = qBound(0, width, 0xFFFF);
    Realign();
    update();
}
void TQvyCustomDrawPanel::SetBorderSides(TSides sides) {
    FBorderSides = sides;
    Realign();
    update();
}
void TQvyCustomDrawPanel::SetBorderColor(const QColor& color) {
    FBorderColor = color;
    update();
}
void TQvyCustomDrawPanel::SetColor(const QColor& color) {
    FColor = color;
    update();
}
void TQvyCustomDrawPanel::SetOuterEdge(TEdgeStyle edge) {
    FOuterEdge = edge;
    Realign();
    update();
}
void TQvyCustomDrawPanel::SetOuterSides(TSides sides) {
    FOuterSides = sides;
    Realign();
    update();
}
void TQvyCustomDrawPanel::SetInnerEdge(TEdgeStyle edge) {
    FInnerEdge = edge;
    Realign();
    update();
}
void TQvyCustomDrawPanel::SetInnerSides(TSides sides) {
    FInnerSides = sides;
    Realign();
    update();
}

// The area inside the flat border; Realign uses the same widths as contents margins.
QRect TQvyCustomDrawPanel::GetClientRect() const {
    const int w = FBorderWidth;
    return rect().adjusted(FBorderSides & sdLeft ? w : 0, FBorderSides & sdTop ? w : 0, FBorderSides & sdRight ? -w : 0,
                           FBorderSides & sdBottom ? -w : 0);
}

void TQvyCustomDrawPanel::Realign() {
    const int w = FBorderWidth;
    setContentsMargins(FBorderSides & sdLeft ? w : 0, FBorderSides & sdTop ? w : 0, FBorderSides & sdRight ? w : 0,
                       FBorderSides & sdBottom ? w : 0);
}

void TQvyCustomDrawPanel::PaintPanel(QPainter& painter) {
    // The border colour fills everything first. The outer edge is drawn over it and its returned
    // area is ignored, so the outer bevel overlaps the border instead of shrinking it.
    painter.fillRect(rect(), FBorderColor);
    DrawPanelEdge(painter, palette(), rect(), FOuterEdge, FOuterSides);
    const QRect inside = DrawPanelEdge(painter, palette(), GetClientRect(), FInnerEdge, FInnerSides);
    // Only the area inside the inner bevel gets the panel colour.
    painter.fillRect(inside, FColor);
}

void TQvyCustomDrawPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintPanel(painter);
}

void TQvyCustomDrawPanel::changeEvent(QEvent* event) {
    // These changes alter the painted look, so they repaint; the base handler still runs
    // afterwards.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

TQvyPanel::TQvyPanel(QWidget* parent) : TQvyCustomDrawPanel(parent) {}

TQvyCustomPanelText::TQvyCustomPanelText(QWidget* parent) : TQvyCustomDrawPanel(parent) {}

void TQvyCustomPanelText::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}
void TQvyCustomPanelText::SetAlignment(int alignment) {
    FAlignment = alignment;
    update();
}
void TQvyCustomPanelText::SetVerticalAlignment(TVerticalAlignment alignment) {
    FVerticalAlignment = alignment;
    update();
}
void TQvyCustomPanelText::SetCaptionStyle(TTextStyle style) {
    FCaptionStyle = style;
    update();
}
void TQvyCustomPanelText::SetShadowDepth(int depth) {
    FShadowDepth = qBound(0, depth, 0xFFFF);
    update();
}

QRect TQvyCustomPanelText::GetTextRect() const {
    return TQvyCustomDrawPanel::GetClientRect().adjusted(8, 0, -8, 0);
}

void TQvyCustomPanelText::PaintText(QPainter& painter) {
    QRect r = GetTextRect();
    painter.setFont(font());
    const int flags = int(AlignmentFlags(FAlignment, FVerticalAlignment)) | Qt::TextSingleLine;
    // A disabled panel ignores the caption style and draws an embossed light copy at (1,1) under a
    // dark one.
    if (!isEnabled()) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(r.translated(1, 1), flags, GetCaption());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(r, flags, GetCaption());
    } else if (FCaptionStyle == tsNormal) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, flags, GetCaption());
    } else {
        // The shadow copies reach FShadowDepth + 1 pixels right and down, so the rect shrinks by
        // FShadowDepth + 2 to keep them inside the text area.
        r.adjust(0, 0, -(FShadowDepth + 2), -(FShadowDepth + 2));
        DrawShadowText(FCaptionStyle, painter, FAlignment, FVerticalAlignment, font(),
                       palette().color(QPalette::WindowText), r, GetCaption(), FShadowDepth);
    }
}

void TQvyCustomPanelText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintPanel(painter);
    PaintText(painter);
}

TQvyCustomPanelIconText::TQvyCustomPanelIconText(QWidget* parent) : TQvyCustomPanelText(parent) {}

void TQvyCustomPanelIconText::SetImages(TImageList* images) {
    FImages = images;
    update();
}
void TQvyCustomPanelIconText::SetImageIndex(int index) {
    FImageIndex = index;
    update();
}
void TQvyCustomPanelIconText::SetMargin(int margin) {
    FMargin = margin;
    update();
}

QRect TQvyCustomPanelIconText::GetTextRect() const {
    QRect r = TQvyCustomPanelText::GetTextRect();
    // The image width, the margin and a fixed 20 pixels are skipped before the text.
    if (FImages)
        r.setLeft(r.left() + FImages->Width() + FMargin + 20);
    return r;
}

void TQvyCustomPanelIconText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintPanel(painter);
    PaintText(painter);
    if (FImages && FImageIndex >= 0 && FImageIndex < FImages->Count())
        FImages->Draw(painter, BorderWidth() + 20, height() / 2 - FImages->Height() / 2, FImageIndex, isEnabled());
}

TQvyPanelIconText::TQvyPanelIconText(QWidget* parent) : TQvyCustomPanelIconText(parent) {
    setFixedHeight(64);
    SetAlignment(taRightJustify);
    SetVerticalAlignment(vaMiddle);
    SetCaptionStyle(tsRecessed);
    SetColor(QColor(60, 85, 108));
    SetOuterEdge(esNone);
    SetInnerEdge(esSunken);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(24);
    setFont(f);
    QPalette p = palette();
    // The caption face takes the palette's button colour and is drawn recessed on the panel colour
    // set above.
    p.setColor(QPalette::WindowText, p.color(QPalette::Button));
    setPalette(p);
}
