#pragma once
// The one place where the program asks the user something modally: message boxes, file and folder
// pickers, and its own modal dialogs. Production shows the real dialogs; a test installs a
// TScriptedDialogs that answers in advance, so that no test ever blocks on a modal dialog.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QDialog;
class QWidget;

class TDialogSeam {
public:
    virtual ~TDialogSeam() = default;

    // A standard message box; returns the button that closed it.
    virtual QMessageBox::StandardButton MessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                                   const QString& text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton) = 0;
    // File and folder pickers; an empty result means the user cancelled. The filter is Qt's
    // "Description (*.ext);;..." form.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    // Runs one of the program's own dialogs modally; returns QDialog::Accepted or Rejected.
    virtual int ExecDialog(QDialog* dialog) = 0;
};

// The seam in force (the production seam unless a test installed another).
TDialogSeam& Dialogs();
// Installs a seam (nullptr goes back to the production seam); returns the previous one.
TDialogSeam* SetDialogSeam(TDialogSeam* seam);

// Convenience wrappers over Dialogs().
void ShowInformation(QWidget* parent, const QString& caption, const QString& text);
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);
void ShowError(QWidget* parent, const QString& caption, const QString& text);
bool AskYesNo(QWidget* parent, const QString& caption, const QString& text,
              QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

// The production seam: the real Qt dialogs.
class TProductionDialogs : public TDialogSeam {
public:
    QMessageBox::StandardButton MessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    int ExecDialog(QDialog* dialog) override;
};

// A seam for tests: answers are queued in advance and every question is recorded. A question
// with no queued answer is answered with the box's default button (pickers: cancel; dialogs:
// rejected) and counted in Unanswered, so a test can fail on it instead of hanging.
class TScriptedDialogs : public TDialogSeam {
public:
    struct TAsked {
        QString Kind; // "message", "open", "save", "directory", "dialog"
        QString Caption;
        QString Text; // message text, or the dialog's class name
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
    };

    TScriptedDialogs();
    ~TScriptedDialogs() override;

    void QueueButton(QMessageBox::StandardButton button) { Buttons.push_back(button); }
    void QueueFileName(const QString& fileName) { FileNames.push_back(fileName); }
    // The handler gets the dialog after it is shown (non-modally, offscreen); it may drive its
    // controls and returns the dialog's result.
    void QueueDialog(std::function<int(QDialog*)> handler) { DialogHandlers.push_back(std::move(handler)); }

    QMessageBox::StandardButton MessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    int ExecDialog(QDialog* dialog) override;

    std::vector<TAsked> Asked;
    int Unanswered = 0;

private:
    std::deque<QMessageBox::StandardButton> Buttons;
    std::deque<QString> FileNames;
    std::deque<std::function<int(QDialog*)>> DialogHandlers;
    TDialogSeam* Previous = nullptr;
};
