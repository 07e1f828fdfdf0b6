/*
 * Paints a status pane in three layers: the fill, then a frame chosen by the frame style, then the
 * caption clipped to the frame's inside. Mouse presses and releases are turned into Click. Each
 * setter stores its value and schedules a repaint; the caption setter also asks for a new layout,
 * because the preferred width follows the caption. A half-second timer flips the blink phase,
 * which CurrentTextColor reads during painting.
 */
#include "platform/widgets/statuspane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

TRzStatusPane::TRzStatusPane(QWidget* parent) : QWidget(parent), FFillColor(palette().color(QPalette::Button)) {
    // Each timeout flips the phase once, so the caption spends 500 ms in each colour.
    FBlinkTimer.setInterval(500);
    connect(&FBlinkTimer, &QTimer::timeout, this, [this] {
        FBlinkPhase = !FBlinkPhase;
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TRzStatusPane::SetCaption(const QString& caption) {
    // An unchanged caption costs no relayout and no repaint.
    if (FCaption == caption)
        return;
    FCaption = caption;
    updateGeometry();
    update();
}
void TRzStatusPane::SetCaptionOffset(int offset) {
    FCaptionOffset = offset;
    update();
}
void TRzStatusPane::SetAlignment(TPaneAlignment alignment) {
    FAlignment = alignment;
    update();
}
void TRzStatusPane::SetFrameStyle(TFrameStyle style) {
    FFrameStyle = style;
    update();
}
void TRzStatusPane::SetFillColor(const QColor& color) {
    FFillColor = color;
    update();
}
void TRzStatusPane::SetBlinking(bool blinking) {
    if (FBlinking == blinking)
        return;
    FBlinking = blinking;
    // Starting in the blink phase shows the blink colour at once rather than after the first 500
    // ms; stopping clears the phase, so the plain text colour comes back.
    FBlinkPhase = blinking;
    if (blinking)
        FBlinkTimer.start();
    else
        FBlinkTimer.stop();
    update();
}

QColor TRzStatusPane::CurrentTextColor() const {
    if (FBlinking && FBlinkPhase)
        return FBlinkColor;
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
}

QRect TRzStatusPane::InnerRect() const {
    // 0 for fsNone, 1 for fsFlat and fsStatus, and 2 for every other style, matching the one or
    // two bevel rings DrawFrame paints inward.
    const int inset = FFrameStyle == fsNone ? 0 : FFrameStyle == fsFlat || FFrameStyle == fsStatus ? 1 : 2;
    return rect().adjusted(inset, inset, -inset, -inset);
}

QSize TRzStatusPane::sizeHint() const {
    const QFontMetrics fm(font());
    // The caption's width, plus the offset on both sides, plus 12; a 60-pixel caption with the
    // default offset of 2 asks for 76 pixels. The height is the font height plus 6.
    return QSize(fm.horizontalAdvance(FCaption) + 2 * FCaptionOffset + 12, fm.height() + 6);
}

void TRzStatusPane::DrawFrame(QPainter& painter) {
    const QPalette& p = palette();
    // drawRect outlines a rectangle one pixel wider and taller than the one it is given, so r is
    // shrunk by one to keep the outline inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    // Top and left edges take the first colour and bottom and right the second; swapping the
    // colours turns a raised edge into a lowered one.
    auto bevel = [&](const QColor& topLeft, const QColor& bottomRight, QRect box) {
        painter.setPen(topLeft);
        painter.drawLine(box.topLeft(), box.topRight());
        painter.drawLine(box.topLeft(), box.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomRight());
    };
    switch (FFrameStyle) {
    case fsNone:
        break;
    case fsFlat:
    case fsFlatBold:
    case fsFlatRounded:
        painter.setPen(p.color(QPalette::Dark));
        painter.drawRect(r);
        break;
    case fsStatus:
        bevel(p.color(QPalette::Dark), p.color(QPalette::Light), r);
        break;
    case fsLowered:
    case fsButtonDown:
        bevel(p.color(QPalette::Dark), p.color(QPalette::Light), r);
        bevel(p.color(QPalette::Shadow), p.color(QPalette::Midlight), r.adjusted(1, 1, -1, -1));
        break;
    case fsRaised:
    case fsButtonUp:
    case fsPopup:
        bevel(p.color(QPalette::Light), p.color(QPalette::Shadow), r);
        bevel(p.color(QPalette::Midlight), p.color(QPalette::Dark), r.adjusted(1, 1, -1, -1));
        break;
    case fsGroove:
    case fsBump:
        bevel(p.color(QPalette::Dark), p.color(QPalette::Light), r);
        // A groove is a lowered ring with a raised ring inside it, so the two bevels use opposite
        // colour orders.
        bevel(p.color(QPalette::Light), p.color(QPalette::Dark), r.adjusted(1, 1, -1, -1));
        break;
    }
}

void TRzStatusPane::DrawCaption(QPainter& painter) {
    const QRect inner = InnerRect().adjusted(FCaptionOffset, 0, -FCaptionOffset, 0);
    // paLeft, and any value other than paRight and paCenter, aligns left.
    const Qt::Alignment h = FAlignment == paRight    ? Qt::AlignRight
                            : FAlignment == paCenter ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
    painter.setPen(CurrentTextColor());
    // The caption is narrowed by the offset on both sides; a caption too long for that space is
    // cut by the clip set in paintEvent, not wrapped.
    painter.drawText(inner, int(h | Qt::AlignVCenter | Qt::TextSingleLine), FCaption);
}

void TRzStatusPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fill covers the whole widget first, so the frame lines sit on the fill colour.
    painter.fillRect(rect(), FFillColor);
    DrawFrame(painter);
    painter.setFont(font());
    // Clipping to the frame's inside keeps a long caption, or a derived DrawCaption, from painting
    // over the frame.
    painter.setClipRect(InnerRect());
    DrawCaption(painter);
}

void TRzStatusPane::mousePressEvent(QMouseEvent* event) {
    // The press is remembered, so only a release that follows a press on this pane can count as a
    // click.
    if (event->button() == Qt::LeftButton && isEnabled())
        FPressed = true;
    QWidget::mousePressEvent(event);
}

void TRzStatusPane::mouseReleaseEvent(QMouseEvent* event) {
    // The flag is cleared before the test, so every release ends the press, even one outside the
    // pane or with another button.
    const bool wasPressed = FPressed;
    FPressed = false;
    // A release outside the pane cancels the click, as it does on a button.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        Click();
    QWidget::mouseReleaseEvent(event);
}

void TRzStatusPane::enterEvent(QEnterEvent* event) {
    emit MouseEntered();
    QWidget::enterEvent(event);
}

void TRzStatusPane::leaveEvent(QEvent* event) {
    emit MouseLeft();
    QWidget::leaveEvent(event);
}

void TRzStatusPane::changeEvent(QEvent* event) {
    // Painting reads the enabled state (for the text colour) and the font, so a change of either
    // repaints the pane.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}
