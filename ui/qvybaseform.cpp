/*
 * Gives the application's forms shared preference stores, remembered placement, centring and a
 * start-up hook that runs after the first paint. The first form constructed becomes the main form:
 * it creates the user and system stores from RegIni_Path, which must be set before then, and later
 * forms borrow them. Showing a form restores its placement once, fixes its size for fixed borders
 * and centres it, then posts WM_AFTER_SHOW so that AfterShow runs after painting; hiding it saves
 * the placement once per showing. TQvyBaseDialogForm adds a heading, a client area, a separator
 * and OK and Cancel buttons laid out from a 410 by 274 design.
 */
#include "ui/qvybaseform.h"

#include "core/log.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui/panelqvy.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

QString RegIni_Path;

namespace {
TQvyBaseForm* mainForm = nullptr;
}

QString ApplicationTitle() {
    return QGuiApplication::applicationDisplayName();
}

// RegIni_Path "Software" with title "Demo" gives "Software\Demo"; a path already ending in a
// backslash gets no second one.
QString PreferenceKeyPath() {
    QString path = RegIni_Path;
    if (!path.endsWith(u'\\'))
        path += u'\\';
    return path + ApplicationTitle();
}

TUserPrefs::TUserPrefs(const QString& keyPath, QObject* parent) : QObject(parent), TRegIniFile(keyPath) {}

// The system store opens the same key path under HKEY_LOCAL_MACHINE.
TSystemPrefs::TSystemPrefs(const QString& keyPath, QObject* parent) : QObject(parent), TRegIniFile(keyPath, 0xF003F) {
    ReopenUnder(HKEY_LOCAL_MACHINE);
}

// WM_AFTER_SHOW, posted by showEvent, is routed through Messages to WMAfterShow.
TQvyBaseForm::TQvyBaseForm(QWidget* owner) : QDialog(owner) {
    AttachPrefs();
    Messages.SetHandler(WM_AFTER_SHOW, [this](TMessage& message) { WMAfterShow(message); });
}

TQvyBaseForm::~TQvyBaseForm() {
    // Only the form that created the stores deletes them; the other forms hold borrowed pointers.
    if (FOwnsPrefs) {
        delete FUserPrefs;
        delete FSystemPrefs;
    }
    if (mainForm == this)
        mainForm = nullptr;
}

TQvyBaseForm* TQvyBaseForm::MainForm() {
    return mainForm;
}

// Throws when RegIni_Path is empty, so it must be set before the first form is constructed.
void TQvyBaseForm::AttachPrefs() {
    if (FUserPrefs)
        return;
    if (mainForm) {
        FUserPrefs = mainForm->FUserPrefs;
        FSystemPrefs = mainForm->FSystemPrefs;
        return;
    }
    if (RegIni_Path.isEmpty())
        throw Exception(QStringLiteral("You need to Assign the value of RegIni_Path in the project file"));
    FUserPrefs = new TUserPrefs(PreferenceKeyPath());
    FSystemPrefs = new TSystemPrefs(PreferenceKeyPath());
    FOwnsPrefs = true;
    mainForm = this;
}

// A fixed style locks the size only while the form is visible; a hidden form is locked when it is
// shown, in setVisible.
void TQvyBaseForm::SetBorderStyle(TFormBorderStyle style) {
    FBorderStyle = style;
    const bool fixed = style == bsDialog || style == bsSingle || style == bsToolWindow;
    setSizeGripEnabled(false);
    if (fixed && isVisible())
        setFixedSize(size());
    else if (!fixed)
        setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

TWindowState TQvyBaseForm::WindowState() const {
    if (windowState() & Qt::WindowMinimized)
        return wsMinimized;
    if (windowState() & Qt::WindowMaximized)
        return wsMaximized;
    return wsNormal;
}

void TQvyBaseForm::SetWindowState(TWindowState state) {
    setWindowState(state == wsMinimized   ? Qt::WindowMinimized
                   : state == wsMaximized ? Qt::WindowMaximized
                                          : Qt::WindowNoState);
}

QMainWindow* TQvyBaseForm::UseAsMainWindow() {
    if (FMainWindow)
        return FMainWindow;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    FMainWindow = new QMainWindow(this);
    // QMainWindow makes itself a window of its own whatever flags its constructor gets; inside this form it is
    // a plain child that fills it.
    FMainWindow->setWindowFlags(Qt::Widget);
    // The zero-margin layout makes the main window fill the form.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FMainWindow);
    return FMainWindow;
}

QRect TQvyBaseForm::DesktopRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to 1024 by 768 when there is no screen.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool TQvyBaseForm::IsCentred() const {
    return FPosition == poScreenCenter || FPosition == poDesktopCenter || FPosition == poMainFormCenter ||
           FPosition == poOwnerFormCenter;
}

void TQvyBaseForm::Loaded() {
    if (FLoaded)
        return;
    FLoaded = true;
    if (FStoreLoadFormPosition)
        RestorePlacement();
}

void TQvyBaseForm::RestorePlacement() {
    TUserPrefs* prefs = FUserPrefs;
    // Stored placement is ignored for dialog borders and while the form is minimized; a centred
    // form takes only its size from it, because PlaceCentred sets the position.
    if (!prefs || !prefs->SectionExists(PlacementKey()) || FBorderStyle == bsDialog)
        return;
    if (WindowState() == wsMinimized)
        return;
    const int state = prefs->ReadInteger(PlacementKey(), QStringLiteral("WindowState"), WindowState());
    SetWindowState(TWindowState(state));
    if (state == wsMaximized)
        return;
    const QRect desk = DesktopRect();
    // Keeps at least 100 pixels on the desktop: on a desktop from 0 to 1920 wide, a saved Left of
    // 2500 becomes 1820 and one of -300 becomes 0.
    if (!IsCentred()) {
        const int left = qMin(qMax(desk.left(), prefs->ReadInteger(PlacementKey(), QStringLiteral("Left"), x())),
                              desk.left() + desk.width() - 100);
        const int top = qMin(qMax(desk.top(), prefs->ReadInteger(PlacementKey(), QStringLiteral("Top"), y())),
                             desk.top() + desk.height() - 100);
        move(left, top);
    }
    // Only sizeable borders restore their size, capped to the desktop.
    if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) {
        const int w = qMin(desk.width(), prefs->ReadInteger(PlacementKey(), QStringLiteral("Width"), width()));
        const int h = qMin(desk.height(), prefs->ReadInteger(PlacementKey(), QStringLiteral("Height"), height()));
        resize(w, h);
    }
}

void TQvyBaseForm::SavePlacement() {
    TUserPrefs* prefs = FUserPrefs;
    // Mirrors RestorePlacement's keys and conditions; nothing is written while the application is
    // closing down.
    if (!prefs || WindowState() == wsMinimized || QCoreApplication::closingDown() || FBorderStyle == bsDialog)
        return;
    const QString key = PlacementKey();
    prefs->WriteInteger(key, QStringLiteral("WindowState"), WindowState());
    // A maximized form keeps its last normal position and size.
    if (WindowState() == wsMaximized)
        return;
    if (!IsCentred()) {
        prefs->WriteInteger(key, QStringLiteral("Left"), x());
        prefs->WriteInteger(key, QStringLiteral("Top"), y());
    }
    if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) {
        prefs->WriteInteger(key, QStringLiteral("Width"), width());
        prefs->WriteInteger(key, QStringLiteral("Height"), height());
    }
}

void TQvyBaseForm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // Placement is restored before the size is fixed and the form centred, so both use the
        // restored size.
        Loaded();
        // A border the user does not size: the window keeps the size it is shown at.
        if (FBorderStyle == bsDialog || FBorderStyle == bsSingle || FBorderStyle == bsToolWindow)
            FixFormWindowSize(this);
        if (IsCentred())
            PlaceCentred();
    }
    QDialog::setVisible(visible);
}

void TQvyBaseForm::PlaceCentred() {
    QRect area = DesktopRect();
    QWidget* over = nullptr;
    // Owner-centred forms centre over the parent's window, or over the main form when there is no
    // parent; when the target is this form or is hidden, the desktop is used.
    if (FPosition == poOwnerFormCenter)
        over = parentWidget() ? parentWidget()->window() : mainForm;
    else if (FPosition == poMainFormCenter)
        over = mainForm;
    if (over && over != this && over->isVisible())
        area = over->frameGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

bool TQvyBaseForm::event(QEvent* e) {
    // Messages handles the form's own messages first, and anything it does not take goes to
    // QDialog.
    return Messages.Dispatch(e) || QDialog::event(e);
}

void TQvyBaseForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show made by the program, not a spontaneous one from the window system, rearms the
    // save and schedules AfterShow.
    if (!event->spontaneous()) {
        FSaved = false;
        PostMessage(this, WM_AFTER_SHOW, 0, 0);
    }
}

void TQvyBaseForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // FSaved limits saving to once per showing.
    if (!event->spontaneous() && FStoreLoadFormPosition && !FSaved) {
        FSaved = true;
        SavePlacement();
    }
}

void TQvyBaseForm::keyPressEvent(QKeyEvent* event) {
    // As a main window the form bypasses QDialog's key handling, so Escape does not close it and
    // Enter presses no default button.
    if (FMainWindow)
        QWidget::keyPressEvent(event);
    else
        QDialog::keyPressEvent(event);
}

void TQvyBaseForm::WMAfterShow(TMessage&) {
    // Everything pending now (the first paint among it) runs before the start-up.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Errors thrown by AfterShow are shown in a message box instead of escaping into the event
    // loop.
    try {
        AfterShow();
    } catch (const Exception& e) {
        ::ShowError(this, ApplicationTitle(), e.Message());
    } catch (const std::exception& e) {
        ::ShowError(this, ApplicationTitle(), QString::fromLocal8Bit(e.what()));
    }
}

TQvyBaseWndParentOwnerForm::TQvyBaseWndParentOwnerForm(QWidget* owner) : TQvyBaseForm(owner) {}

TQvyBaseDialogForm::TQvyBaseDialogForm(QWidget* owner) : TQvyBaseWndParentOwnerForm(owner) {
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(410, 274);

    TopIconText = new TQvyPanelIconText(this);
    TopIconText->setObjectName(QStringLiteral("TopIconText"));
    TopIconText->SetBorderWidth(4);
    TopIconText->SetCaption(QStringLiteral("Dialog"));
    QFont heading(QStringLiteral("Tahoma"));
    heading.setPixelSize(21);
    TopIconText->setFont(heading);
    QPalette cream = TopIconText->palette();
    cream.setColor(QPalette::WindowText, QColor(255, 251, 240));
    TopIconText->setPalette(cream);

    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));

    bvButtons = new QFrame(this);
    bvButtons->setObjectName(QStringLiteral("bvButtons"));
    bvButtons->setFrameShape(QFrame::HLine);
    bvButtons->setFrameShadow(QFrame::Sunken);

    btOK = new QPushButton(QStringLiteral("&OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->setEnabled(false);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    btCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    LayOut();
}

// Heading 64 high at the top, separator 50 pixels above the bottom, client area between them.
// Buttons keep their design offsets from the bottom-right corner: at 410 by 274 OK sits at (242,
// 239), and a form 100 pixels wider moves it to (342, 239).
void TQvyBaseDialogForm::LayOut() {
    const int w = width(), h = height();
    TopIconText->setGeometry(0, 0, w, 64);
    bvButtons->setGeometry(0, h - 50, w, 2);
    ClientArea->setGeometry(0, 64, w, h - 64 - 50);
    btOK->setGeometry(w - 410 + 242, h - 274 + 239, 75, 25);
    btCancel->setGeometry(w - 410 + 322, h - 274 + 239, 75, 25);
}

void TQvyBaseDialogForm::resizeEvent(QResizeEvent* event) {
    TQvyBaseWndParentOwnerForm::resizeEvent(event);
    LayOut();
}

// The dialog is deleted when this returns or throws; the answer is true only when the dialog is
// accepted.
bool TQvyBaseDialogForm::ExecuteAndFree(TQvyBaseDialogForm* dialog) {
    struct Free {
        TQvyBaseDialogForm* d;
        ~Free() { delete d; }
    } free{dialog};
    return Dialogs().ExecDialog(dialog) == QDialog::Accepted;
}
