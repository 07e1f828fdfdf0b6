/*
 * Builds and runs the program's message box. CreateQvyMsgDialog measures the font's average
 * character size, works out the icon-and-text block, the button row and the optional save
 * checkbox, and places every child by hand on a fixed-size box. RunModal shows the box in its own
 * event loop, with a 100 ms timer for the countdown, until done() records a non-zero result and
 * quits that loop. QvyMessageDlg answers from remembered responses when it can; otherwise it
 * builds the box, centres it over the active window, runs it through the dialog seam and frees it.
 */
#include "ui/qvymsgdialog.h"

#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui/qvybaseform.h"
#include "ui/reginifile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <cmath>
#include <stdexcept>

const QString SavedDialogResponsesSection = QStringLiteral("Saved Dialog Responses");

namespace {

// One row per TQvyMsgDlgBtn, in enum order, so kButtons[b] belongs to bit b of a button set.
// Result is the modal result the button closes with. Help's mrNone makes its click leave the box
// open.
struct TButtonInfo {
    const char* Name;
    const char* Caption;
    int Result;
};

constexpr TButtonInfo kButtons[kQvyMsgButtonCount] = {
    {"Yes", "&Yes", mrYes},
    {"No", "&No", mrNo},
    {"OK", "OK", mrOk},
    {"Cancel", "Cancel", mrCancel},
    {"Abort", "&Abort", mrAbort},
    {"Retry", "&Retry", mrRetry},
    {"Ignore", "&Ignore", mrIgnore},
    {"All", "&All", mrAll},
    {"NoToAll", "N&o to All", mrNoToAll},
    {"YesToAll", "Yes to &All", mrYesToAll},
    {"Help", "&Help", mrNone},
};

const QString kHyphens = QString(25, u'-');
const QString kSaveCaption = QStringLiteral("&Save Response and don't display again");

// Both 0 and all bits set mean no countdown; the default countdown argument -1 becomes 0xFFFFFFFF
// after the quint32 cast in CreateQvyMsgDialog.
bool HasCountdown(quint32 countdown) {
    return countdown != 0 && countdown != 0xFFFFFFFFu;
}

// Rounds to the nearest integer instead of truncating, e.g. MulDiv(45, 7, 4) = 78.75, which gives
// 79.
int MulDiv(int number, int numerator, int denominator) {
    return int(std::lround(double(number) * numerator / denominator));
}

// CRLF is replaced before lone CR, so "\r\n" becomes one line break and not two; the label and the
// text measurement then break lines the same way.
QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

// Only called when the type is at most mtConfirmation, so mtConfirmation takes the default
// question icon and mtCustom gets no icon at all.
QStyle::StandardPixmap IconOf(quint8 type) {
    switch (type) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

} // namespace

// Zero marks a caption not yet measured; the first box that shows a button fills in its width for
// every later box.
std::array<int, kQvyMsgButtonCount>& MsgButtonWidths() {
    static std::array<int, kQvyMsgButtonCount> widths{};
    return widths;
}

TQvyMsgDialog::TQvyMsgDialog(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QApplication::font("QMessageBox"));
    setLayoutDirection(QGuiApplication::layoutDirection());
}

TQvyMsgDialog* CreateQvyMsgDialog(QWidget* owner, const QString& msg, quint8 dialogType, TQvyMsgDlgButtons buttons,
                                  int defaultIndex, const QString& title, int countdown, bool showSaveOption,
                                  quint8 flags) {
    auto* box = new TQvyMsgDialog(owner);
    box->FDialogType = dialogType;
    box->FMessageText = msg;
    // The countdown is in milliseconds, and the caption shows whole seconds, e.g. 5000 gives "time
    // remaining: 5".
    box->FCountdown = quint32(countdown);
    box->FTitle = title.isEmpty() ? ApplicationTitle() : title;
    box->setWindowTitle(HasCountdown(box->FCountdown)
                            ? QStringLiteral("%1, time remaining: %2").arg(box->FTitle).arg(box->FCountdown / 1000)
                            : box->FTitle);
    box->FFlags = flags;
    if (flags & mfTopMost)
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    const QFontMetrics fm(box->font());
    const QSize unit = GetAveCharSize(fm);
    // Dialog units: horizontal sizes are quarters of the average character width and vertical
    // sizes are eighths of its height. With a 7x16 unit, hMargin = 14, vMargin = 8 and
    // buttonHeight = 28.
    const int hMargin = MulDiv(8, unit.width(), 4), vMargin = MulDiv(4, unit.height(), 8);
    const int hSpacing = MulDiv(10, unit.width(), 4), vSpacing = MulDiv(10, unit.height(), 8);
    int buttonWidth = MulDiv(45, unit.width(), 4);
    const int buttonHeight = MulDiv(14, unit.height(), 8), buttonSpacing = MulDiv(4, unit.width(), 4);

    auto& widths = MsgButtonWidths();
    int shown = 0;
    // First pass: counts the shown buttons and widens buttonWidth to the widest caption plus 8
    // pixels, so every button in the row gets the same width.
    for (int b = 0; b < kQvyMsgButtonCount; ++b) {
        if (!(buttons & MsgButton(TQvyMsgDlgBtn(b))))
            continue;
        ++shown;
        if (widths[size_t(b)] == 0)
            widths[size_t(b)] = fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic,
                                                QString::fromLatin1(kButtons[b].Caption))
                                    .width() +
                                8;
        buttonWidth = qMax(buttonWidth, widths[size_t(b)]);
    }

    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    const QString shownText = DisplayText(msg);
    // The text wraps at half the screen's width; its height grows with the number of wrapped
    // lines.
    const QRect textRect =
        fm.boundingRect(QRect(0, 0, screen.width() / 2, 0), Qt::TextWordWrap | Qt::TextExpandTabs, shownText);
    const bool hasIcon = dialogType <= mtConfirmation;
    int blockWidth = textRect.width(), blockHeight = textRect.height();
    if (hasIcon) {
        blockWidth += 32 + hSpacing;
        blockHeight = qMax(blockHeight, 32);
    }
    box->FBlockHeight = blockHeight;
    // E.g. two buttons 79 wide with a 7-pixel spacing give 2*79 + 7 = 165.
    const int groupWidth = shown ? shown * buttonWidth + (shown - 1) * buttonSpacing : 0;
    int clientWidth = qMax(blockWidth, groupWidth) + 2 * hMargin;
    // The title as the window manager shows it, with the program's name after it.
    clientWidth = qMax(clientWidth, TitleFitWidth(box));
    int clientHeight = blockHeight + buttonHeight + vSpacing + 2 * vMargin;

    // The box grows by 24 pixels first; the bevel and the checkbox are then placed 22 and 18
    // pixels above the new bottom. If the checkbox needs more than 14 pixels of height, the box
    // grows by the difference.
    if (showSaveOption) {
        const QRect saveRect = fm.boundingRect(QRect(0, 0, screen.width() / 2, 0), Qt::TextShowMnemonic, kSaveCaption);
        clientHeight += 14 + 10;
        clientWidth = qMax(clientWidth, 2 * hSpacing + saveRect.width() + 20 + 2 * hMargin);
        auto* bevel = new QFrame(box);
        bevel->setObjectName(QStringLiteral("Bevel"));
        bevel->setFrameShape(QFrame::HLine);
        bevel->setFrameShadow(QFrame::Sunken);
        bevel->setGeometry(hSpacing, clientHeight - 22, clientWidth - 2 * hSpacing, 2);
        box->FCheckBox = new QCheckBox(kSaveCaption, box);
        box->FCheckBox->setObjectName(QStringLiteral("CheckBox"));
        box->FCheckBox->setGeometry(hSpacing + 2, clientHeight - 18, clientWidth - 2 * hSpacing,
                                    qMax(14, box->FCheckBox->sizeHint().height()));
        box->FCheckBox->setFocusPolicy(Qt::TabFocus);
        clientHeight += qMax(0, box->FCheckBox->sizeHint().height() - 14);
    }
    box->setFixedSize(clientWidth, clientHeight);
    // Centred on the screen for now; QvyMessageDlg may move it over the active window.
    box->move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);

    if (hasIcon) {
        auto* image = new QLabel(box);
        image->setObjectName(QStringLiteral("Image"));
        image->setGeometry(hMargin, vMargin, 32, 32);
        image->setPixmap(box->style()->standardIcon(IconOf(dialogType), nullptr, box).pixmap(32, 32));
    }
    box->FMessage = new QLabel(shownText, box);
    box->FMessage->setObjectName(QStringLiteral("Message"));
    box->FMessage->setWordWrap(true);
    box->FMessage->setTextFormat(Qt::PlainText);
    box->FMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With an icon, blockWidth minus the text width is 32 + hSpacing, so the text starts to the
    // right of the icon; without one it starts at hMargin. With the save option the text is
    // centred when that puts it further right.
    int messageLeft = blockWidth - textRect.width() + hMargin;
    if (showSaveOption)
        messageLeft = qMax(messageLeft, (clientWidth - textRect.width()) / 2);
    box->FMessage->setGeometry(messageLeft, vMargin, textRect.width() + 2, blockHeight);

    int left = (clientWidth - groupWidth) / 2;
    const int top = blockHeight + vMargin + vSpacing;
    QPushButton* marked = nullptr;
    for (int b = 0; b < kQvyMsgButtonCount; ++b) {
        if (!(buttons & MsgButton(TQvyMsgDlgBtn(b))))
            continue;
        auto* button = new QPushButton(QString::fromLatin1(kButtons[b].Caption), box);
        button->setObjectName(QString::fromLatin1(kButtons[b].Name));
        button->setGeometry(left, top, buttonWidth, buttonHeight);
        button->setAutoDefault(true);
        const int result = kButtons[b].Result;
        // Each button closes the box with its own table result; Help's mrNone is skipped here, so
        // clicking it does nothing.
        QObject::connect(button, &QPushButton::clicked, box, [box, result] {
            if (result != mrNone)
                box->done(result);
        });
        box->FButtons.append(button);
        // The fallback default is OK when shown, else Yes when OK is absent. Yes comes before OK
        // in the table, so with both shown only OK is marked.
        if (b == mbOK || (b == mbYes && !(buttons & MsgButton(mbOK))))
            marked = button;
        left += buttonWidth + buttonSpacing;
    }
    auto find = [box](const char* name) { return box->findChild<QPushButton*>(QString::fromLatin1(name)); };
    // The button Escape clicks: Cancel, else No, else OK. With none of these, Escape is still
    // swallowed and does nothing.
    box->FCancelButton = find("Cancel") ? find("Cancel") : find("No") ? find("No") : find("OK");
    // defaultIndex counts the shown buttons from 1 in table order, e.g. 2 with Yes|No picks No;
    // any index out of range falls back to the marked button.
    box->FDefaultButton =
        defaultIndex >= 1 && defaultIndex <= box->FButtons.size() ? box->FButtons[defaultIndex - 1] : marked;
    if (box->FDefaultButton)
        box->FDefaultButton->setDefault(true);
    return box;
}

// On each showing the default button is set again and takes the focus, so Enter and the keyboard
// start there.
void TQvyMsgDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FDefaultButton) {
        FDefaultButton->setDefault(true);
        FDefaultButton->setFocus(Qt::OtherFocusReason);
    }
}

// Ctrl+C copies even with other modifiers held; Escape counts only without modifiers.
void TQvyMsgDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
        CopyToClipboard();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (FCancelButton)
            FCancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQvyMsgDialog::closeEvent(QCloseEvent* event) {
    // The window's close button answers like Cancel.
    event->ignore();
    done(mrCancel);
}

// The result is always recorded, but mrNone neither closes the box nor ends RunModal's loop. Any
// other result hides the box and also quits the loop while RunModal is waiting.
void TQvyMsgDialog::done(int result) {
    FModalResult = result;
    if (result == mrNone)
        return;
    QDialog::done(result);
    if (FLoop)
        FLoop->quit();
}

// The stored message is used, not the display text, and lines end in CRLF. Each caption keeps its
// ampersands and is followed by two spaces.
QString TQvyMsgDialog::ClipboardText() const {
    const QString crlf = QStringLiteral("\r\n");
    QString text = kHyphens + crlf + FTitle + crlf + kHyphens + crlf + FMessageText + crlf + kHyphens + crlf;
    for (QPushButton* button : FButtons)
        text += button->text() + QStringLiteral("  ");
    return text + crlf + kHyphens + crlf;
}

void TQvyMsgDialog::CopyToClipboard() const {
    QGuiApplication::clipboard()->setText(ClipboardText());
}

// The remaining time is rounded to the nearest second, e.g. 4499 ms shows 4. The caption changes
// only when that number changes and is above zero; at zero or below the box closes with mrIgnore.
void TQvyMsgDialog::UpdateCountdownCaption() {
    const qint64 remaining = qint64(FCountdown) - FClock.elapsed();
    if (remaining <= 0) {
        done(mrIgnore);
        return;
    }
    const int seconds = int(std::nearbyint(double(remaining) / 1000.0));
    if (seconds != FLastSeconds && seconds > 0) {
        FLastSeconds = seconds;
        setWindowTitle(QStringLiteral("%1, time remaining: %2").arg(FTitle).arg(seconds));
    }
}

int TQvyMsgDialog::RunModal() {
    if (isVisible() || !isEnabled() || FLoop)
        throw std::logic_error("Cannot make a visible window modal");
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    // Remembered so that it can be activated again once the box is hidden.
    QPointer<QWidget> previous = QApplication::activeWindow();
    setWindowModality(Qt::ApplicationModal);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    FModalResult = mrNone;
    QEventLoop loop;
    FLoop = &loop;
    QTimer countdown;
    // When the application quits, the box answers Cancel so the loop below does not keep waiting.
    const QMetaObject::Connection quitting =
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { done(mrCancel); });
    try {
        PlayDialogSound(FDialogType, false);
        show();
        // The box is forced forward only when the program had no active window.
        if ((FFlags & mfForceForeground) && !previous)
            ForceForegroundWindow(this, true);
        activateWindow();
        FClock.start();
        FLastSeconds = 0;
        if (HasCountdown(FCountdown)) {
            // The loop waits for events; the timer wakes it often enough to keep the caption and the
            // time-out within a tenth of a second of the deadline.
            connect(&countdown, &QTimer::timeout, this, &TQvyMsgDialog::UpdateCountdownCaption);
            countdown.start(100);
            UpdateCountdownCaption();
        }
        // A result may already be set while showing, and then the loop is not entered; a closing
        // application always yields mrCancel.
        if (FModalResult == mrNone && !QCoreApplication::closingDown())
            loop.exec(QEventLoop::DialogExec);
        if (QCoreApplication::closingDown())
            FModalResult = mrCancel;
    } catch (...) {
        FLoop = nullptr;
        disconnect(quitting);
        QApplication::restoreOverrideCursor();
        hide();
        throw;
    }
    countdown.stop();
    FLoop = nullptr;
    disconnect(quitting);
    hide();
    QApplication::restoreOverrideCursor();
    setWindowModality(Qt::NonModal);
    if (previous)
        previous->activateWindow();
    // Keeps QDialog::result() equal to the returned modal result.
    setResult(FModalResult);
    return FModalResult;
}

int QvyMessageDlg(const QString& msg, quint8 dialogType, TQvyMsgDlgButtons buttons, int defaultIndex,
                  const QString& title, int countdown, TRegIniFile* prefs, quint8 flags) {
    if (prefs) {
        const int saved = prefs->ReadInteger(SavedDialogResponsesSection, title, -1);
        // A remembered answer of 0 or more is returned without showing anything; the default -1
        // means nothing is remembered.
        if (saved >= 0) {
            QApplication::beep();
            return saved;
        }
    }
    QPointer<QWidget> active = QApplication::activeWindow();
    TQvyMsgDialog* box =
        CreateQvyMsgDialog(active, msg, dialogType, buttons, defaultIndex, title, countdown, prefs != nullptr, flags);
    // Frees the box and reactivates the previously active window on every way out of this
    // function, including an exception from ExecDialog.
    struct Free {
        TQvyMsgDialog* box;
        QPointer<QWidget>& active;
        ~Free() {
            delete box;
            if (active) {
                active->raise();
                active->activateWindow();
            }
        }
    } free{box, active};
    QWidget* over = active ? active.data() : TQvyBaseForm::MainForm();
    // Centred over the active window, else over the main form, but only when that window is
    // visible.
    if (over && over->isVisible())
        box->move(over->frameGeometry().center() - QPoint(box->width() / 2, box->height() / 2));
    const int result = Dialogs().ExecDialog(box);
    // The checkbox exists only when prefs was given; the answer is then stored under the title.
    if (prefs && box->SaveCheckBox() && box->SaveCheckBox()->isChecked())
        prefs->WriteInteger(SavedDialogResponsesSection, title, result);
    return result;
}

bool ShowConfirmation(const QString& msg, const QString& title, int countdown, TRegIniFile* prefs, quint8 flags) {
    // Index 2 is the second shown button in table order: No for Yes|No and Cancel for OK|Cancel.
    return QvyMessageDlg(msg, mtConfirmation, MsgButton(mbYes) | MsgButton(mbNo), 2, title, countdown, prefs, flags) ==
           mrYes;
}

bool ShowOkCancelConfirmation(const QString& msg, const QString& title, int countdown, TRegIniFile* prefs,
                              quint8 flags) {
    return QvyMessageDlg(msg, mtConfirmation, MsgButton(mbOK) | MsgButton(mbCancel), 2, title, countdown, prefs,
                         flags) == mrOk;
}

void ShowInformation(const QString& msg, const QString& title, int countdown, TRegIniFile* prefs, quint8 flags) {
    QvyMessageDlg(msg, mtInformation, MsgButton(mbOK), 1, title, countdown, prefs, flags);
}

void ShowError(const QString& msg, const QString& title, int countdown, TRegIniFile* prefs, quint8 flags) {
    QvyMessageDlg(msg, mtError, MsgButton(mbOK), 1, title, countdown, prefs, flags);
}

bool ForceForegroundWindow(QWidget* window, bool) {
    if (!window)
        return false;
    QWidget* top = window;
    // Climbs from window to window up to the outermost owner, which is restored when minimised.
    while (top->parentWidget())
        top = top->parentWidget()->window();
    if (top->isMinimized())
        top->showNormal();
    window->raise();
    window->activateWindow();
    return true;
}
