/*
 * Status panes built on TRzStatusPane. TCustomDrawStatusPane splits its caption into coloured runs
 * and draws them itself. The cancel panes swap between a status text and a blinking Cancel button:
 * SetShowButton saves and restores the frame, alignment and caption, and the text set while the
 * button shows is only remembered. A press gives a pressed, disabled look until
 * SetShowButton(false) or a hide undoes it. The arrow override cursor is paired with one restore
 * through FCursorOverridden.
 */
#include "ui/customstatuspanelqvy.h"

#include "ui/drawingqvy.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

namespace {
const QString kRedOpen = QStringLiteral("<RED>");
const QString kRedClose = QStringLiteral("</RED>");
} // namespace

TCustomDrawStatusPane::TCustomDrawStatusPane(QWidget* parent) : TRzStatusPane(parent) {}

int TCustomDrawStatusPane::TextTop() const {
    const QFontMetrics fm(font());
    // The height of "Pp" is centred in the inner rectangle. Example: inner top 2, height 20 and
    // text height 14 give 2 + (20 - 14) / 2 = 5.
    return InnerRect().top() + (InnerRect().height() - fm.boundingRect(QStringLiteral("Pp")).height()) / 2;
}

QList<TCustomDrawStatusPane::TRun> TCustomDrawStatusPane::CaptionRuns() const {
    const QFontMetrics fm(font());
    const int x = InnerRect().left() + CaptionOffset() + 1;
    const QString caption = Caption();
    if (!isEnabled())
        return {{caption, palette().color(QPalette::Disabled, QPalette::WindowText), x}};
    const QColor normal = CurrentTextColor();
    const qsizetype open = caption.indexOf(kRedOpen);
    // Without a marker the whole caption is one run in the current text colour.
    if (open < 0)
        return {{caption, normal, x}};
    const QString before = caption.left(open);
    const qsizetype redStart = open + kRedOpen.size();
    const qsizetype close = caption.indexOf(kRedClose, redStart);
    const QString red = close < 0 ? caption.mid(redStart) : caption.mid(redStart, close - redStart);
    // Example: "Copying to <RED>PC1</RED> done" gives "Copying to " in the normal colour at x,
    // "PC1" in red right after it, and " done" in the normal colour after that; the markers
    // themselves are not drawn.
    const QString after = close < 0 ? QString() : caption.mid(close + kRedClose.size(), 255);
    QList<TRun> runs;
    // The leading run is added even when it is empty, so the red run is always the second one.
    runs.append({before, normal, x});
    const int redX = x + fm.horizontalAdvance(before);
    runs.append({red, QColor(255, 0, 0), redX});
    if (!after.isEmpty())
        runs.append({after, normal, redX + fm.horizontalAdvance(red)});
    return runs;
}

void TCustomDrawStatusPane::DrawCaption(QPainter& painter) {
    const QFontMetrics fm(font());
    const int baseline = TextTop() + fm.ascent();
    if (!isEnabled()) {
        const int x = InnerRect().left() + CaptionOffset() + 1;
        // A disabled caption is drawn twice, first as a light copy one pixel down and right, then
        // in grey, which gives an engraved look.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(x + 1, baseline + 1, Caption());
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(x, baseline, Caption());
        return;
    }
    // The clip keeps long runs from drawing over the pane's frame.
    painter.setClipRect(InnerRect());
    for (const TRun& run : CaptionRuns()) {
        painter.setPen(run.Color);
        painter.drawText(run.X, baseline, run.Text);
    }
}

TBaseThreadCancelStatusPane::TBaseThreadCancelStatusPane(QWidget* parent) : TRzStatusPane(parent) {
    SetAlignment(paRight);
}

TBaseThreadCancelStatusPane::~TBaseThreadCancelStatusPane() {
    RestoreCursor();
}

void TBaseThreadCancelStatusPane::SetShowButton(bool show) {
    // Returning on an unchanged state keeps a second true from saving the button's frame and
    // alignment over the real ones.
    if (show == FShowButton)
        return;
    if (show) {
        FRememberedCaption = Caption();
        FShowButton = true;
        // The base SetCaption is called directly; the override would store "Cancel" as the
        // remembered text.
        TRzStatusPane::SetCaption(QStringLiteral("Cancel"));
        FSavedFrameStyle = FrameStyle();
        SetFrameStyle(fsButtonUp);
        FSavedAlignment = Alignment();
        SetAlignment(paCenter);
        SetBlinkColor(Qt::red);
        SetBlinking(true);
    } else {
        FShowButton = false;
        RestoreCursor();
        SetFrameStyle(FSavedFrameStyle);
        SetAlignment(FSavedAlignment);
        SetBlinking(false);
        TRzStatusPane::SetCaption(FRememberedCaption);
        // The pane is enabled again, since a press on the button disabled it.
        setEnabled(true);
    }
}

void TBaseThreadCancelStatusPane::SetCaption(const QString& caption) {
    FRememberedCaption = caption;
    if (!FShowButton)
        TRzStatusPane::SetCaption(caption);
}

void TBaseThreadCancelStatusPane::RestoreCursor() {
    // Override cursors stack, so the flag makes each setOverrideCursor get exactly one restore;
    // the destructor and the leave and hide events all go through here.
    if (FCursorOverridden) {
        FCursorOverridden = false;
        QApplication::restoreOverrideCursor();
    }
}

void TBaseThreadCancelStatusPane::enterEvent(QEnterEvent* event) {
    TRzStatusPane::enterEvent(event);
    // A busy window shows the hourglass elsewhere; over the button the user gets the arrow.
    if (FShowButton && !FCursorOverridden) {
        FCursorOverridden = true;
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
}

void TBaseThreadCancelStatusPane::leaveEvent(QEvent* event) {
    TRzStatusPane::leaveEvent(event);
    RestoreCursor();
}

void TBaseThreadCancelStatusPane::hideEvent(QHideEvent* event) {
    TRzStatusPane::hideEvent(event);
    RestoreCursor();
    // Hiding clears any pressed look and the disabled state left by a press.
    SetFrameStyle(fsButtonUp);
    setEnabled(true);
}

void TThreadCancelStatusPane::Click() {
    if (!ShowButton()) {
        TRzStatusPane::Click();
        return;
    }
    SetFrameStyle(fsButtonDown);
    // repaint draws the pressed frame now, before the handler runs.
    repaint();
    // Disabling the pane blocks a second press, so OnButtonClick fires once per showing of the
    // button.
    setEnabled(false);
    if (OnButtonClick)
        OnButtonClick(this);
}

TThreadMenuCancelStatusPane::TThreadMenuCancelStatusPane(QWidget* parent) : TBaseThreadCancelStatusPane(parent) {
    // The menu is a child of the pane and is destroyed with it.
    FDropDownMenu = new QMenu(this);
    FDropDownMenu->setObjectName(QStringLiteral("DropDownMenu"));
    mniTerminateNormal = FDropDownMenu->addAction(QStringLiteral("Terminate - Normal"));
    mniTerminateNormal->setObjectName(QStringLiteral("mniTerminateNormal"));
    mniTerminateHard = FDropDownMenu->addAction(QStringLiteral("Terminate - Hard"));
    mniTerminateHard->setObjectName(QStringLiteral("mniTerminateHard"));
    connect(mniTerminateNormal, &QAction::triggered, this, [this] {
        if (OnTerminateNormalClick) {
            // The pane is disabled only when a handler exists to act on the choice.
            setEnabled(false);
            OnTerminateNormalClick(mniTerminateNormal);
        }
    });
    connect(mniTerminateHard, &QAction::triggered, this, [this] {
        if (OnTerminateHardClick) {
            setEnabled(false);
            OnTerminateHardClick(mniTerminateHard);
        }
    });
}

void TThreadMenuCancelStatusPane::Click() {
    if (!ShowButton()) {
        TRzStatusPane::Click();
        return;
    }
    SetFrameStyle(fsButtonDown);
    repaint();
    // Opening the menu does not disable the pane; only choosing an item does.
    FDropDownMenu->popup(mapToGlobal(ArrowPoint()));
}

void TThreadMenuCancelStatusPane::paintEvent(QPaintEvent* event) {
    TBaseThreadCancelStatusPane::paintEvent(event);
    if (!ShowButton())
        return;
    QPainter painter(this);
    painter.setPen(Qt::black);
    const QPoint apex = ArrowPoint();
    // Drawn after the base paint, so the arrow sits on top of the button face.
    DrawTriangle(painter, apex.x(), apex.y(), 3, 5, Qt::black);
}
