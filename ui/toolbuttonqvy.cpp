/*
 * Paints and drives a row of flat tool buttons. TQvyToolbar lays them out in a horizontal box and
 * lends them its image list, and each button paints itself from FState, which its mouse, hover and
 * enable events move between up, down, disabled and exclusive. Grouped buttons under one parent
 * keep at most one of them down: SetDown tells its siblings through UpdateExclusive, and each
 * matching GroupPressed pops itself up. A bound action pushes its text, enabled state, tooltip,
 * image index and checked state in through ActionChanged. The menu button turns a plain press on
 * its arrow part into a popup menu and swallows the click that press would otherwise cause.
 */
#include "ui/toolbuttonqvy.h"

#include "ui/drawingqvy.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

namespace {

// Property names that SetActionImage writes on an action and that the buttons read back in Images,
// ActionChanged and SetAction.
const char* kImageIndex = "ImageIndex";
const char* kImages = "Images";
const char* kGroupIndex = "GroupIndex";

// Top and left sides take topLeft, bottom and right take bottomRight; swapping the two colours
// turns a raised edge into a sunken one.
void DrawOnePixelEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

} // namespace

// The list is stored as a QObject* so that Images can qobject_cast it back; with a null list only
// the index is recorded and the icon is left alone.
void SetActionImage(QAction* action, TImageList* images, int index) {
    action->setProperty(kImages, QVariant::fromValue<QObject*>(images));
    action->setProperty(kImageIndex, index);
    if (images)
        action->setIcon(images->Icon(index));
}

TQvyBaseToolButton::TQvyBaseToolButton(QWidget* parent) : QWidget(parent) {
    resize(64, 22);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void TQvyBaseToolButton::SetCaption(const QString& caption) {
    FCaption = caption;
    UpdateShortcut();
    update();
}

// Called from SetCaption so the button's Alt shortcut always follows the letter after "&"; the old
// grab is released first, and a caption without a mnemonic leaves FShortcutId at 0, which event()
// never matches.
void TQvyBaseToolButton::UpdateShortcut() {
    if (FShortcutId)
        releaseShortcut(FShortcutId);
    FShortcutId = 0;
    const QKeySequence mnemonic = QKeySequence::mnemonic(FCaption);
    if (!mnemonic.isEmpty())
        FShortcutId = grabShortcut(mnemonic, Qt::WindowShortcut);
}

void TQvyBaseToolButton::SetGroupIndex(int index) {
    if (FGroupIndex == index)
        return;
    FGroupIndex = index;
    UpdateExclusive();
}

void TQvyBaseToolButton::SetAllowAllUp(bool allow) {
    if (FAllowAllUp == allow)
        return;
    FAllowAllUp = allow;
    UpdateExclusive();
}

void TQvyBaseToolButton::SetImageIndex(int index) {
    FImageIndex = index;
    update();
}
void TQvyBaseToolButton::SetSpacing(int spacing) {
    FSpacing = spacing;
    update();
}
void TQvyBaseToolButton::SetMargin(int margin) {
    if (margin < -1)
        return;
    FMargin = margin;
    update();
}
void TQvyBaseToolButton::SetFlat(bool flat) {
    FFlat = flat;
    update();
}
void TQvyBaseToolButton::SetShowCaption(bool show) {
    FShowCaption = show;
    update();
}

// Buttons outside a group can never stay down. A down button in a group without AllowAllUp refuses
// to come up here; only a sibling going down releases it, through GroupPressed.
void TQvyBaseToolButton::SetDown(bool down) {
    if (FGroupIndex == 0)
        down = false;
    if (down == FDown || (FDown && !FAllowAllUp))
        return;
    FDown = down;
    // Going down, the repaint is only asked for when coming from bsUp; from bsDown the release
    // handler repaints afterwards.
    if (down) {
        if (FState == bsUp)
            update();
        FState = bsExclusive;
        UpdateExclusive();
    } else {
        FState = bsUp;
        update();
    }
    // The action is only kept in step when it can be toggled back up, matching the reverse check
    // in ActionChanged, which keeps the two from feeding each other.
    if (FAction && FAction->isCheckable() && FGroupIndex && FAllowAllUp)
        FAction->setChecked(FDown);
}

// Groups are per parent: only direct child buttons of the same widget are told, and GroupPressed
// filters out the other group indexes.
void TQvyBaseToolButton::UpdateExclusive() {
    if (FGroupIndex == 0 || !parentWidget())
        return;
    for (auto* other : parentWidget()->findChildren<TQvyBaseToolButton*>(Qt::FindDirectChildrenOnly))
        if (other != this)
            other->GroupPressed(this);
}

// Besides popping this button up, it copies the sender's AllowAllUp, so setting that flag on one
// member spreads to the whole group; the field is assigned directly, so no further round of
// notices follows.
void TQvyBaseToolButton::GroupPressed(TQvyBaseToolButton* sender) {
    if (sender->FGroupIndex != FGroupIndex)
        return;
    if (sender->FDown && FDown) {
        FDown = false;
        FState = bsUp;
        if (FAction && FAction->isCheckable())
            FAction->setChecked(false);
        update();
    }
    FAllowAllUp = sender->FAllowAllUp;
}

// The old action's signals are cut first so a replaced action no longer updates this button. The
// action's group index is only taken when the button has none yet, and ActionChanged runs at once
// for the first sync.
void TQvyBaseToolButton::SetAction(QAction* action) {
    if (FAction)
        disconnect(FAction, nullptr, this, nullptr);
    FAction = action;
    if (action) {
        const int groupIndex = action->property(kGroupIndex).toInt();
        if (FGroupIndex == 0 && groupIndex)
            SetGroupIndex(groupIndex);
        connect(action, &QAction::changed, this, &TQvyBaseToolButton::ActionChanged);
        connect(action, &QObject::destroyed, this, [this] { FAction = nullptr; });
        ActionChanged();
    }
}

void TQvyBaseToolButton::ActionChanged() {
    if (!FAction)
        return;
    SetCaption(FAction->text());
    setEnabled(FAction->isEnabled());
    setToolTip(FAction->toolTip());
    // An action without the ImageIndex property keeps the button's own index.
    const QVariant index = FAction->property(kImageIndex);
    if (index.isValid())
        SetImageIndex(index.toInt());
    if (FGroupIndex && FAllowAllUp && FAction->isCheckable() && FAction->isChecked() != FDown)
        SetDown(FAction->isChecked());
}

// The action's list wins over the tool bar's, so one button can show a picture from another list.
TImageList* TQvyBaseToolButton::Images() const {
    if (FAction)
        if (auto* images = qobject_cast<TImageList*>(FAction->property(kImages).value<QObject*>()))
            return images;
    if (auto* bar = qobject_cast<TQvyToolbar*>(parentWidget()))
        return bar->Images();
    return nullptr;
}

// Moves the left edge past the image, margin and spacing, and sets the top so that a line of the
// font's height sits centred with 2 pixels added; for example a rect from 1 to 20 and a 16-pixel
// line give (20 + 1 - 1 - 16) / 2 + 2 = 4.
void TQvyBaseToolButton::CalcTextRect(QRect& rect, int imageWidth) const {
    rect.setLeft(rect.left() + imageWidth + FMargin + FSpacing + 1);
    const int textHeight = QFontMetrics(font()).boundingRect(QStringLiteral("Hg")).height();
    rect.setTop((rect.bottom() + 1 - rect.top() - textHeight) / 2 + 2);
}

int TQvyBaseToolButton::ContentWidth() const {
    TImageList* images = Images();
    const int imageWidth = images && FImageIndex >= 0 && FImageIndex < images->Count() ? images->Width() : 0;
    // Where CalcTextRect starts the caption; after it, Spacing on the right as well and room for the edge and
    // the pressed offset.
    int width = 1 + imageWidth + FMargin + FSpacing + 1;
    if (FShowCaption && !FCaption.isEmpty()) {
        // The caption as drawn: "&&" shows one ampersand, any other "&" only underlines the next letter.
        QString text;
        // A trailing lone "&" is kept as it is, since no letter follows it; "&&Save" measures as
        // "&Save" and "&Open" as "Open".
        for (qsizetype i = 0; i < FCaption.size(); ++i) {
            if (FCaption[i] == u'&' && i + 1 < FCaption.size())
                ++i;
            text += FCaption[i];
        }
        width += QFontMetrics(font()).horizontalAdvance(text) + FSpacing;
    }
    // With a 16-pixel image, margin -1 and spacing 4 and no caption, this gives 1 + 16 - 1 + 4 + 1
    // + 1 + 2 = 24.
    return width + 1 + 2;
}

// The disabled state is derived from isEnabled at paint time; on re-enabling, a down grouped
// button returns to exclusive and any other to up.
void TQvyBaseToolButton::PaintButton(QPainter& painter) {
    if (!isEnabled()) {
        FState = bsDisabled;
        FDragging = false;
    } else if (FState == bsDisabled) {
        FState = FDown && FGroupIndex ? bsExclusive : bsUp;
    }
    painter.setFont(font());
    const QPalette& pal = palette();
    const QColor face = pal.color(QPalette::Button);
    QRect r = rect();
    const bool pressed = FState == bsDown || FState == bsExclusive;
    // A flat button draws no edge at rest, only when pressed or hovered, and a transparent one
    // never fills its face; the content rect then shrinks by the one-pixel edge.
    if (FFlat) {
        if (pressed || (FMouseInside && FState != bsDisabled)) {
            if (!FTransparent)
                painter.fillRect(r, face);
            if (pressed)
                DrawOnePixelEdge(painter, r.adjusted(0, 0, -1, -1), pal.color(QPalette::Dark),
                                 pal.color(QPalette::Light));
            else
                DrawOnePixelEdge(painter, r.adjusted(0, 0, -1, -1), pal.color(QPalette::Light),
                                 pal.color(QPalette::Dark));
        } else if (!FTransparent) {
            painter.fillRect(r, face);
        }
        r.adjust(1, 1, -1, -1);
    } else {
        // The raised or sunken frame is two pixels deep, so the content rect shrinks by 2 on each
        // side.
        painter.fillRect(r, face);
        const QRect frame = r.adjusted(0, 0, -1, -1);
        if (pressed) {
            DrawOnePixelEdge(painter, frame, pal.color(QPalette::Shadow), pal.color(QPalette::Light));
            DrawOnePixelEdge(painter, frame.adjusted(1, 1, -1, -1), pal.color(QPalette::Dark),
                             pal.color(QPalette::Midlight));
        } else {
            DrawOnePixelEdge(painter, frame, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
            DrawOnePixelEdge(painter, frame.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight),
                             pal.color(QPalette::Dark));
        }
        r.adjust(2, 2, -2, -2);
    }
    const int offset = pressed ? 1 : 0;
    // A button held down shows a hatched face, except while a flat one is hovered, where the
    // sunken edge alone marks it.
    if (FState == bsExclusive && (!FFlat || !FMouseInside))
        painter.fillRect(r, QBrush(pal.color(QPalette::Light), Qt::Dense4Pattern));
    int imageWidth = 0;
    TImageList* images = Images();
    if (images && FImageIndex >= 0 && FImageIndex < images->Count()) {
        // The image is placed against the widget's own left edge rather than the shrunken rect,
        // centred on the full height and shifted by one pixel when pressed.
        images->Draw(painter, offset + FMargin + FSpacing + 2, (height() - images->Height()) / 2, FImageIndex,
                     FState != bsDisabled);
        imageWidth = images->Width();
    }
    if (FShowCaption && !FCaption.isEmpty()) {
        QRect text = r;
        CalcTextRect(text, imageWidth);
        text.translate(offset, offset);
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic;
        // Disabled text is drawn twice, a light copy one pixel down and right under a dark one,
        // which gives an etched look.
        if (FState == bsDisabled) {
            painter.setPen(pal.color(QPalette::Light));
            painter.drawText(text.translated(1, 1), flags, FCaption);
            painter.setPen(pal.color(QPalette::Dark));
        } else {
            painter.setPen(pal.color(QPalette::ButtonText));
        }
        painter.drawText(text, flags, FCaption);
    }
}

void TQvyBaseToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintButton(painter);
}

bool TQvyBaseToolButton::Inside(const QPoint& p) const {
    return !(p.x() < 0 || p.x() >= width() || p.y() < 0 || p.y() > height());
}

void TQvyBaseToolButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // A button already down keeps its exclusive look while pressed; only the dragging flag
        // starts.
        if (!FDown) {
            FState = bsDown;
            update();
        }
        FDragging = true;
    }
}

void TQvyBaseToolButton::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging)
        return;
    // While dragging, a down button stays exclusive, and any other shows pressed only while the
    // pointer is over it.
    const TButtonState next = FDown ? bsExclusive : Inside(event->position().toPoint()) ? bsDown : bsUp;
    if (next != FState) {
        FState = next;
        update();
    }
}

void TQvyBaseToolButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!FDragging || event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    const bool inside = Inside(event->position().toPoint());
    // An ungrouped button always springs back up; a grouped one toggles through SetDown when
    // released over it, which may be refused, and when released elsewhere returns to exclusive if
    // it was down.
    if (FGroupIndex == 0) {
        FState = bsUp;
        FMouseInside = false;
        if (inside)
            update();
    } else if (inside) {
        SetDown(!FDown);
        if (FDown)
            update();
    } else {
        if (FDown)
            FState = bsExclusive;
        update();
    }
    // The click only fires when the release lands on the button, so dragging off cancels it.
    if (inside)
        Click();
    FMouseInside = underMouse();
    update();
}

// A second fast press arrives as a double click: a down button reports it, any other treats it as
// a normal press.
void TQvyBaseToolButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (FDown)
        emit DoubleClicked();
    else
        mousePressEvent(event);
}

void TQvyBaseToolButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // No hover highlight is shown while another widget holds the mouse, such as a button being
    // dragged from.
    if (FFlat && isEnabled() && !QWidget::mouseGrabber()) {
        FMouseInside = true;
        update();
    }
}

void TQvyBaseToolButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The highlight stays while this button is being dragged, even with the pointer outside.
    if (FFlat && isEnabled() && !FDragging) {
        FMouseInside = false;
        update();
    }
}

void TQvyBaseToolButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        FMouseInside = isEnabled() && underMouse();
        update();
    } else if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

bool TQvyBaseToolButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        // Only the id from UpdateShortcut counts, and a hidden or disabled button lets the
        // shortcut pass on to QWidget.
        if (shortcut->shortcutId() == FShortcutId && isEnabled() && isVisible()) {
            Click();
            return true;
        }
    }
    return QWidget::event(event);
}

void TQvyBaseToolButton::Click() {
    if (FAction)
        FAction->trigger();
    emit Clicked();
}

TQvyToolMenuButton::TQvyToolMenuButton(QWidget* parent) : TQvyToolButton(parent) {}

// FDropDownMenu is a QPointer, so a deleted menu reads as null and DropDown does nothing.
void TQvyToolMenuButton::SetDropDownMenu(QMenu* menu) {
    FDropDownMenu = menu;
    update();
}

void TQvyToolMenuButton::SetShowArrow(bool show) {
    FShowArrow = show;
    update();
}

void TQvyToolMenuButton::CalcTextRect(QRect& rect, int imageWidth) const {
    TQvyToolButton::CalcTextRect(rect, imageWidth);
    // Keeps the caption clear of the 15-pixel arrow part that ContentWidth adds and paintEvent
    // draws.
    if (FShowArrow)
        rect.setRight(rect.right() - 15);
}

int TQvyToolMenuButton::ContentWidth() const {
    return TQvyToolButton::ContentWidth() + (FShowArrow ? 15 : 0);
}

void TQvyToolMenuButton::DropDown() {
    if (!FDropDownMenu)
        return;
    // OnDropDown runs before the popup, so it can still change the menu. The one-shot link clicks
    // a grouped button that is up once the menu closes.
    if (OnDropDown)
        OnDropDown(FDropDownMenu);
    QMenu* menu = FDropDownMenu;
    connect(
        menu, &QMenu::aboutToHide, this,
        [this] {
            if (GroupIndex() > 0 && !Down())
                Click();
        },
        Qt::SingleShotConnection);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void TQvyToolMenuButton::mousePressEvent(QMouseEvent* event) {
    const bool plain =
        event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
    // With the arrow shown, only presses in its rightmost 15 pixels open the menu; without it, any
    // plain left press does.
    if (plain && isEnabled() && FDropDownMenu && (!FShowArrow || event->position().x() >= width() - 15)) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A second such press within 100 ms of a drop clears the tick and opens nothing.
        if (FDropTick && now - FDropTick < 100) {
            // The click that closed the menu is swallowed.
            FMenuJustDropped = true;
            FDropTick = 0;
        } else {
            DropDown();
            FMenuJustDropped = true;
            FDropTick = QDateTime::currentMSecsSinceEpoch();
        }
        // The press ends at once, as a release at the same point.
        TQvyToolButton::mousePressEvent(event);
        // The made-up release lands inside the button, so the base handler calls Click, which
        // FMenuJustDropped then swallows, and the button springs back up.
        QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        TQvyToolButton::mouseReleaseEvent(&release);
        return;
    }
    TQvyToolButton::mousePressEvent(event);
}

void TQvyToolMenuButton::Click() {
    if (FMenuJustDropped) {
        FMenuJustDropped = false;
        return;
    }
    // AlwaysUseDropDown makes every click open the menu; otherwise an enabled DefaultItem takes
    // the click instead of the button's own action.
    if (AlwaysUseDropDown)
        DropDown();
    else if (DefaultItem && DefaultItem->isEnabled())
        DefaultItem->trigger();
    else
        TQvyToolButton::Click();
}

void TQvyToolMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintButton(painter);
    if (!FShowArrow)
        return;
    const bool pressed = State() == bsDown || State() == bsExclusive;
    // The divider is hidden on a flat button at rest and whenever the whole button drops the menu,
    // and it moves one pixel right when pressed to match the shifted content.
    if (((MouseInside() && isEnabled()) || !Flat()) && !AlwaysUseDropDown) {
        const int x = pressed ? width() - 14 : width() - 15;
        if (!pressed) {
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(x, 0, x, height() - 1);
        }
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(x - 1, 0, x - 1, height() - 1);
    }
    // The arrow is a downward triangle with its tip at the bottom; on a 22-pixel-high button the
    // tip sits at y 13 with its base at 10, and it shifts one pixel down and right when pressed.
    int x = width() - 8, y = height() / 2 + 2;
    if (pressed)
        ++x, ++y;
    const QColor color = isEnabled() ? QColor(Qt::black) : palette().color(QPalette::Dark);
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawPolygon(QPolygon({QPoint(x, y), QPoint(x - 3, y - 3), QPoint(x + 3, y - 3)}));
}

// A spacer is disabled, shows no image and lets mouse events through to what lies below it.
TQvyToolSpacer::TQvyToolSpacer(QWidget* parent) : TQvyBaseToolButton(parent) {
    resize(23, 22);
    SetTransparent(true);
    setEnabled(false);
    SetImageIndex(-1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TQvyToolSpacer::SetShowLine(bool show) {
    FShowLine = show;
    update();
}

// It skips PaintButton, so no face is ever filled; on a 23-pixel spacer the light line is at x 11
// and the dark one at x 10.
void TQvyToolSpacer::paintEvent(QPaintEvent*) {
    if (!FShowLine)
        return;
    QPainter painter(this);
    const int x = width() / 2;
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(x, 0, x, height() - 1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(x - 1, 0, x - 1, height() - 1);
}

// With no border width and a groove on top and bottom, Realign gives margins of 0, 2, 0 and 2,
// which leaves 22 of the 26 pixels for buttons, their own size hint.
TQvyToolbar::TQvyToolbar(QWidget* parent) : TQvyCustomDrawPanel(parent) {
    SetBorderWidth(0);
    SetOuterSides(0);
    SetInnerSides(sdTop | sdBottom);
    SetBorderSides(sdLeft | sdTop | sdRight);
    SetInnerEdge(esGroove);
    SetOuterEdge(esNone);
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FLayout = new QHBoxLayout(this);
    FLayout->setSpacing(0);
    FLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch splits the row: left buttons are inserted before it and right ones appended
    // after it.
    FLayout->addStretch(1);
    Realign();
}

// Buttons look the list up through Images at paint time, so a repaint is all they need.
void TQvyToolbar::SetImages(TImageList* images) {
    FImages = images;
    for (auto* button : findChildren<TQvyBaseToolButton*>(Qt::FindDirectChildrenOnly))
        button->update();
}

void TQvyToolbar::AddButton(TQvyBaseToolButton* button, bool alignRight) {
    button->setParent(this);
    if (alignRight) {
        FLayout->addWidget(button);
    } else {
        // FRightIndex counts the left buttons, which is also the stretch's position, so each new
        // left button lands just before it.
        FLayout->insertWidget(FRightIndex++, button);
    }
    button->show();
}

// Left and right margins take the full border width, top and bottom only half of it, plus 2 pixels
// for an inner edge on that side.
void TQvyToolbar::Realign() {
    const int w = BorderWidth();
    const int half = w ? w / 2 : 0;
    const bool innerTop = InnerEdge() != esNone && (InnerSides() & sdTop);
    const bool innerBottom = InnerEdge() != esNone && (InnerSides() & sdBottom);
    const int top = (BorderSides() & sdTop ? half : 0) + (innerTop ? 2 : 0);
    const int bottom = (BorderSides() & sdBottom ? half : 0) + (innerBottom ? 2 : 0);
    setContentsMargins(BorderSides() & sdLeft ? w : 0, top, BorderSides() & sdRight ? w : 0, bottom);
}
