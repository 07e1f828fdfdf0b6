#pragma once
// The picture-mask validator: checks an edit's text against a picture in the Paradox picture language
// while the user types and when the user leaves the edit. Typed characters that cannot match are
// refused (with a beep), literal characters can be filled in, the edit is coloured by validity, and
// leaving an edit whose text does not match shows "Entry does not match mask" and keeps the focus.
//
// Picture characters: # digit, ? letter, & letter to upper case, ~ letter to lower case, ! any character
// to upper case, @ any character, *n repetition (no count: any number, none included), {} group,
// [] optional group, "," alternatives, ";" makes the next character a literal; any other character is a
// literal matched without regard to case (a space typed in its place is accepted).
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <stdexcept>

#include <QLineEdit>

/// Results of a match.
enum TPicResult {
    prComplete = 0,
    prIncomplete = 1,
    prEmpty = 2,
    prError = 3,
    prSyntax = 4,
    prAmbiguous = 5,
    prIncompNoFill = 6
};

/// A malformed picture: "Syntax error in paradox mask:" CR LF and the detail.
class EPdoxMaskError : public std::runtime_error {
public:
    EPdoxMaskError(const QString& message, int position)
        : std::runtime_error(message.toStdString()), FMessage(message), FPosition(position) {}
    const QString& Message() const { return FMessage; }
    /// 1-based position in the picture where the check stopped.
    int Position() const { return FPosition; }

private:
    QString FMessage;
    int FPosition;
};

/// Raises EPdoxMaskError for a malformed picture; an empty picture passes.
void CheckPictureSyntax(const QString& picture);

/// Matches Input against Picture (both at most 255 characters). Input receives what was taken
/// (converted) and, with Fill, the literals that follow up to the next placeholder. Taken is the
/// count of characters taken, plus one.
TPicResult PictureMatch(const QString& picture, QString& input, int maxLength, int& taken, bool fill);
/// 0 when the match is neither an error nor a syntax error, else the taken position. Input as above.
int TypingErrorPosition(const QString& picture, QString& input, int maxLength, bool fill);
/// 0 when the text matches completely or is empty, else the taken position (the text is not changed).
int InvalidPosition(const QString& picture, const QString& input);

class TQvyPdoxMaskValidator : public QObject {
    Q_OBJECT
public:
    explicit TQvyPdoxMaskValidator(QObject* parent = nullptr);
    ~TQvyPdoxMaskValidator() override;

    bool Active() const { return FActive; }
    void SetActive(bool active);
    bool AllowInvalidExit() const { return FAllowInvalidExit; }
    void SetAllowInvalidExit(bool allow) { FAllowInvalidExit = allow; }
    bool AutoFill() const { return FAutoFill; }
    void SetAutoFill(bool autoFill) { FAutoFill = autoFill; }
    QColor InvalidColor() const { return FInvalidColor; }
    void SetInvalidColor(const QColor& color) { FInvalidColor = color; }
    QColor ValidColor() const { return FValidColor; }
    void SetValidColor(const QColor& color) { FValidColor = color; }
    QString CustomInvalidExitMessage() const { return FCustomInvalidExitMessage; }
    void SetCustomInvalidExitMessage(const QString& message) { FCustomInvalidExitMessage = message; }

    QString PictureMask() const { return FPictureMask; }
    /// Stores the picture when it is well formed; otherwise raises EPdoxMaskError and keeps the old one.
    void SetPictureMask(const QString& mask);

    QLineEdit* EditControl() const { return qobject_cast<QLineEdit*>(FEdit.data()); }
    /// Hooks the edit's change and exit; the previous edit gets ValidColor back and is unhooked.
    void SetEditControl(QLineEdit* edit);

    /// Whether the text was valid after the last change.
    bool LastValid() const { return FLastValid; }

    /// The edit's own change and exit handlers: run after the validator's work, except after a
    /// refused keystroke (change) or an invalid text that keeps the focus (exit).
    std::function<void()> OnEditChange;
    std::function<void()> OnEditExit;

    /// The validator's handlers (run by the hooks; public so that a window can run them itself).
    void EditChanged();
    /// False when the edit keeps the focus because its text does not match.
    bool EditExit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Colour(const QColor& color);

    bool FActive = false;
    bool FAllowInvalidExit = false;
    bool FAutoFill = true;
    QColor FInvalidColor = QColor(251, 252, 224);
    QColor FValidColor;
    QString FPictureMask;
    QString FCustomInvalidExitMessage;
    // Held as an object: an edit that is being destroyed (the validator may be its child) is no longer
    // a QLineEdit.
    QPointer<QObject> FEdit;
    QMetaObject::Connection FChangeHook;
    bool FInChange = false;
    bool FLastValid = true;
    bool FInExit = false;
};
