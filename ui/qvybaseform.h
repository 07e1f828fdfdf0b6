#pragma once
// The base windows of the program: TQvyBaseForm gives a window the two registry preference objects
// (TUserPrefs under the current user, TSystemPrefs under the local machine), an optional memory of its
// placement in those preferences, and the deferred start-up AfterShow, which runs once the window is on
// the screen and the messages pending at that moment (its first paint among them) have been handled.
// TQvyBaseWndParentOwnerForm is owned by its owner form's window; TQvyBaseDialogForm is the modal dialog
// template with a coloured heading and OK/Cancel, shown through Execute.
//
// A base form is a QDialog, so dialogs and the main window share one base. The main window calls
// UseAsMainWindow(), which makes it a top-level window of its own and embeds a QMainWindow that fills
// it; menus, tool bars, dock widgets, the central widget and the status bar go on that QMainWindow.
//
// The window messages of a base form (WM_AFTER_SHOW, and those a derived window handles) are dispatched
// from Messages; a derived window may replace the WM_AFTER_SHOW handler there.
#include "platform/win/messages.h"
#include "ui/reginifile.h"

#include <QDialog>
#include <QString>

class QMainWindow;
class QPushButton;
class QFrame;
class TQvyPanelIconText;

/// The registry path (below each root) of the base forms' preferences; set at start before any base
/// form exists.
extern QString RegIni_Path;

/// The application title (QGuiApplication's display name); "Karvelo" in the program.
QString ApplicationTitle();
/// RegIni_Path with a trailing backslash, followed by the application title.
QString PreferenceKeyPath();

/// The current user's preferences of the program (full access; the key is created when missing).
class TUserPrefs : public QObject, public TRegIniFile {
    Q_OBJECT
    Q_PROPERTY(QString KeyPath READ KeyPath)
public:
    explicit TUserPrefs(const QString& keyPath, QObject* parent = nullptr);
    /// The key path below HKEY_CURRENT_USER.
    QString KeyPath() const { return FileName(); }
};

/// The same key under the local machine. A user without rights there gets an object without an open
/// key; that is not reported, since nothing is stored there.
class TSystemPrefs : public QObject, public TRegIniFile {
    Q_OBJECT
    Q_PROPERTY(QString KeyPath READ KeyPath)
public:
    explicit TSystemPrefs(const QString& keyPath, QObject* parent = nullptr);
    QString KeyPath() const { return FileName(); }
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
/// Window state as the preferences store it.
enum TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

class TQvyBaseForm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QObject* UserPrefs READ UserPrefsObject)
    Q_PROPERTY(bool StoreLoadFormPosition READ StoreLoadFormPosition WRITE SetStoreLoadFormPosition)
public:
    /// Attaches the preferences: the main form's, or new ones when there is no main form yet (this form
    /// then becomes the main form and owns them). Raises Exception "You need to Assign the value of
    /// RegIni_Path in the project file" when new ones are needed and RegIni_Path is empty.
    explicit TQvyBaseForm(QWidget* owner = nullptr);
    ~TQvyBaseForm() override;

    /// The base form that owns the preferences (the first one created while there was none).
    static TQvyBaseForm* MainForm();

    TUserPrefs* UserPrefs() const { return FUserPrefs; }
    TSystemPrefs* SystemPrefs() const { return FSystemPrefs; }
    QObject* UserPrefsObject() const { return FUserPrefs; }

    bool StoreLoadFormPosition() const { return FStoreLoadFormPosition; }
    void SetStoreLoadFormPosition(bool value) { FStoreLoadFormPosition = value; }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    /// bsDialog and bsSingle fix the size; the sizeable styles let the user size the window.
    void SetBorderStyle(TFormBorderStyle style);
    TFormPosition Position() const { return FPosition; }
    void SetPosition(TFormPosition position) { FPosition = position; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);

    /// Makes the form a top-level window with minimise and maximise buttons and embeds a QMainWindow
    /// filling it; returns that QMainWindow.
    QMainWindow* UseAsMainWindow();
    QMainWindow* EmbeddedMainWindow() const { return FMainWindow; }

    /// The end of loading: restores the placement when StoreLoadFormPosition is on. Runs by itself before
    /// the form is first shown; a derived form that sets StoreLoadFormPosition in its constructor may call
    /// it there.
    void Loaded();
    void RestorePlacement();
    void SavePlacement();
    /// The registry key of the placement: "Forms\" + the form's object name.
    QString PlacementKey() const { return QStringLiteral("Forms\\") + objectName(); }

    /// The desktop the placement is kept on (the primary screen's available area).
    static QRect DesktopRect();

    TMessageHandlers Messages;

    void setVisible(bool visible) override;

protected:
    /// The deferred start-up; runs once per showing.
    virtual void AfterShow() {}
    /// The default WM_AFTER_SHOW handling: pending messages, then AfterShow; an error ends the start-up
    /// and is shown in the standard error box.
    void WMAfterShow(TMessage& message);

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    /// A main window takes keys as a window does: Escape does not close it and Enter presses no button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AttachPrefs();
    bool IsCentred() const;
    void PlaceCentred();

    TUserPrefs* FUserPrefs = nullptr;
    TSystemPrefs* FSystemPrefs = nullptr;
    bool FOwnsPrefs = false;
    bool FStoreLoadFormPosition = false;
    bool FLoaded = false;
    bool FSaved = false;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TFormPosition FPosition = poDesigned;
    QMainWindow* FMainWindow = nullptr;
};

/// A base form whose window is owned by its owner form's window (it stays above it and goes with it).
class TQvyBaseWndParentOwnerForm : public TQvyBaseForm {
    Q_OBJECT
public:
    explicit TQvyBaseWndParentOwnerForm(QWidget* owner = nullptr);
};

/// The modal dialog template: 410 x 274, a heading panel "TopIconText", a bevel above the buttons,
/// btOK ("&OK", disabled until the derived dialog enables it) and btCancel ("&Cancel").
class TQvyBaseDialogForm : public TQvyBaseWndParentOwnerForm {
    Q_OBJECT
public:
    explicit TQvyBaseDialogForm(QWidget* owner = nullptr);

    /// Creates a TDialog with the owner, shows it modally (through the dialog seam), frees it; true when
    /// it closed with OK.
    template <typename TDialog> static bool Execute(QWidget* owner) {
        TDialog* dialog = new TDialog(owner);
        return ExecuteAndFree(dialog);
    }
    /// Shows the dialog modally and frees it (also on an error); true when it closed with OK.
    static bool ExecuteAndFree(TQvyBaseDialogForm* dialog);

    TQvyPanelIconText* TopIconText = nullptr;
    QFrame* bvButtons = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    /// Where a derived dialog puts its controls (between the heading and the bevel).
    QWidget* ClientArea = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
};
