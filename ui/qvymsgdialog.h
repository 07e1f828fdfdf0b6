#pragma once
// The program's own message box: a system icon for the kind of message, the word-wrapped message and a
// centred row of buttons chosen from eleven. It can count down and close itself, remember the user's
// answer in the registry so that the question is not asked again, stay on top of all windows and force
// itself into the foreground. Ctrl+C copies the whole box as text.
//
// QvyMessageDlg shows the box through the dialog seam (Dialogs().ExecDialog), so a test answers it like
// any other dialog: the queued handler gets the TQvyMsgDialog and returns a modal result. In production
// the seam's exec() runs TQvyMsgDialog::RunModal, which waits in the event loop and keeps the countdown.
//
// The wrappers below take the message first; the seam's ShowInformation/ShowError (parent first) show
// the standard box instead.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <array>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class TRegIniFile;

/// Dialog types: the icon and the sound.
enum TQvyMsgDlgType : quint8 { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

/// Button numbers; a button set has bit n for button n.
enum TQvyMsgDlgBtn {
    mbYes = 0,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    kQvyMsgButtonCount
};
using TQvyMsgDlgButtons = quint16;
constexpr TQvyMsgDlgButtons MsgButton(TQvyMsgDlgBtn button) {
    return TQvyMsgDlgButtons(1u << button);
}

/// Modal results.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

/// Flags: force into the foreground when the program has no active window; topmost over all windows.
enum TQvyMsgDlgFlag : quint8 { mfForceForeground = 1, mfTopMost = 2 };

/// The registry section of remembered answers.
extern const QString SavedDialogResponsesSection;

class TQvyMsgDialog : public QDialog {
    Q_OBJECT
public:
    explicit TQvyMsgDialog(QWidget* owner = nullptr);

    /// Shows the box and runs its own modal loop (waiting in the event loop) until a button closes it,
    /// the countdown runs out (mrIgnore) or the application quits (mrCancel). Raises std::logic_error
    /// "Cannot make a visible window modal" when the box is visible, disabled or already modal.
    int RunModal();
    /// The seam's production path runs RunModal.
    int exec() override { return RunModal(); }
    void done(int result) override;

    /// The box as text: hyphen lines, the title, the message and the buttons' captions.
    QString ClipboardText() const;
    void CopyToClipboard() const;

    int ModalResult() const { return FModalResult; }
    quint32 Countdown() const { return FCountdown; }
    const QString& Title() const { return FTitle; }
    quint8 DialogType() const { return FDialogType; }
    quint8 Flags() const { return FFlags; }
    QLabel* MessageLabel() const { return FMessage; }
    QCheckBox* SaveCheckBox() const { return FCheckBox; }
    QPushButton* DefaultButton() const { return FDefaultButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    /// The shown buttons, in table order.
    const QList<QPushButton*>& Buttons() const { return FButtons; }
    /// The height of the icon-and-text block.
    int BlockHeight() const { return FBlockHeight; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend TQvyMsgDialog* CreateQvyMsgDialog(QWidget*, const QString&, quint8, TQvyMsgDlgButtons, int, const QString&,
                                             int, bool, quint8);
    void UpdateCountdownCaption();

    quint32 FCountdown = 0;
    QString FTitle;
    QString FMessageText;
    QLabel* FMessage = nullptr;
    quint8 FDialogType = mtCustom;
    QCheckBox* FCheckBox = nullptr;
    QPushButton* FDefaultButton = nullptr;
    QPushButton* FCancelButton = nullptr;
    QList<QPushButton*> FButtons;
    quint8 FFlags = 0;
    int FModalResult = mrNone;
    int FBlockHeight = 0;
    int FLastSeconds = 0;
    QElapsedTimer FClock;
    class QEventLoop* FLoop = nullptr;
};

/// The cached width of each button's caption (0 until first measured); lives as long as the process.
std::array<int, kQvyMsgButtonCount>& MsgButtonWidths();

/// Builds a hidden box laid out and ready to show; the caller frees it.
TQvyMsgDialog* CreateQvyMsgDialog(QWidget* owner, const QString& msg, quint8 dialogType, TQvyMsgDlgButtons buttons,
                                  int defaultIndex, const QString& title, int countdown, bool showSaveOption,
                                  quint8 flags);

/// Shows the box modally and answers its modal result. With Prefs, an answer remembered under Title in
/// "Saved Dialog Responses" is returned at once (with a beep), and an answer the user asks to save is
/// written there.
int QvyMessageDlg(const QString& msg, quint8 dialogType, TQvyMsgDlgButtons buttons, int defaultIndex,
                  const QString& title = {}, int countdown = -1, TRegIniFile* prefs = nullptr,
                  quint8 flags = mfForceForeground);

/// Yes/No with the focus on "&No"; true for Yes.
bool ShowConfirmation(const QString& msg, const QString& title = {}, int countdown = -1, TRegIniFile* prefs = nullptr,
                      quint8 flags = mfForceForeground);
/// OK/Cancel with the focus on "Cancel"; true for OK.
bool ShowOkCancelConfirmation(const QString& msg, const QString& title = {}, int countdown = -1,
                              TRegIniFile* prefs = nullptr, quint8 flags = mfForceForeground);
void ShowInformation(const QString& msg, const QString& title = {}, int countdown = -1, TRegIniFile* prefs = nullptr,
                     quint8 flags = mfForceForeground);
void ShowError(const QString& msg, const QString& title = {}, int countdown = -1, TRegIniFile* prefs = nullptr,
               quint8 flags = mfForceForeground);

/// Restores the window's top-level owner when minimised, raises the window and activates it.
bool ForceForegroundWindow(QWidget* window, bool syncFirst);
