/*
 * Sends every message box, file or directory chooser and modal dialog run through one replaceable
 * TDialogSeam. Dialogs returns the installed seam, or the production one that shows real Qt
 * dialogs when none is installed. TScriptedDialogs installs itself when constructed and restores
 * the previous seam when destroyed. It records each request in Asked and answers from the queued
 * Buttons, FileNames and DialogHandlers. When a queue is empty it counts the request in Unanswered
 * and returns a default.
 */
#include "platform/widgets/dialogseam.h"

#include <QDialog>
#include <QFileDialog>

namespace {
TProductionDialogs productionDialogs;
TDialogSeam* currentSeam = nullptr;
} // namespace

TDialogSeam& Dialogs() { return currentSeam ? *currentSeam : productionDialogs; }

// Returns the replaced seam so the caller can put it back.
TDialogSeam* SetDialogSeam(TDialogSeam* seam) {
    TDialogSeam* previous = currentSeam;
    currentSeam = seam;
    return previous;
}

void ShowInformation(QWidget* parent, const QString& caption, const QString& text) {
    Dialogs().MessageBox(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
    Dialogs().MessageBox(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
    Dialogs().MessageBox(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text,
              QMessageBox::StandardButton defaultButton) {
    // Only an explicit Yes counts; any other button, including the default, answers false.
    return Dialogs().MessageBox(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                                defaultButton) == QMessageBox::Yes;
}

QMessageBox::StandardButton TProductionDialogs::MessageBox(QWidget* parent, QMessageBox::Icon icon,
                                                           const QString& caption, const QString& text,
                                                           QMessageBox::StandardButtons buttons,
                                                           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // exec returns the pressed standard button, which is cast back to the enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString TProductionDialogs::OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString TProductionDialogs::SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString TProductionDialogs::ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

int TProductionDialogs::ExecDialog(QDialog* dialog) { return dialog->exec(); }

TScriptedDialogs::TScriptedDialogs() { Previous = SetDialogSeam(this); }

// Restores whatever seam was installed before, so scripted seams nest correctly only when they are
// destroyed in reverse order of construction.
TScriptedDialogs::~TScriptedDialogs() { SetDialogSeam(Previous); }

QMessageBox::StandardButton TScriptedDialogs::MessageBox(QWidget*, QMessageBox::Icon icon, const QString& caption,
                                                         const QString& text, QMessageBox::StandardButtons,
                                                         QMessageBox::StandardButton defaultButton) {
    Asked.push_back({"message", caption, text, icon});
    // With no queued answer, the request returns the default button, or Ok when there is no
    // default.
    if (Buttons.empty()) {
        ++Unanswered;
        return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
    }
    QMessageBox::StandardButton answer = Buttons.front();
    Buttons.pop_front();
    return answer;
}

namespace {
// An empty name for an unanswered request matches what the Qt file dialogs return on cancel.
QString TakeFileName(std::deque<QString>& queue, int& unanswered) {
    if (queue.empty()) {
        ++unanswered;
        return {};
    }
    QString answer = queue.front();
    queue.pop_front();
    return answer;
}
} // namespace

QString TScriptedDialogs::OpenFileName(QWidget*, const QString& caption, const QString&, const QString&) {
    Asked.push_back({"open", caption, {}, QMessageBox::NoIcon});
    // Open, save and directory requests all draw from the single FileNames queue, in request
    // order.
    return TakeFileName(FileNames, Unanswered);
}

QString TScriptedDialogs::SaveFileName(QWidget*, const QString& caption, const QString&, const QString&) {
    Asked.push_back({"save", caption, {}, QMessageBox::NoIcon});
    return TakeFileName(FileNames, Unanswered);
}

QString TScriptedDialogs::ExistingDirectory(QWidget*, const QString& caption, const QString&) {
    Asked.push_back({"directory", caption, {}, QMessageBox::NoIcon});
    return TakeFileName(FileNames, Unanswered);
}

int TScriptedDialogs::ExecDialog(QDialog* dialog) {
    // Records the title and the class name, so a test can tell which dialog was run.
    Asked.push_back({"dialog", dialog->windowTitle(), QString::fromLatin1(dialog->metaObject()->className()),
                     QMessageBox::NoIcon});
    if (DialogHandlers.empty()) {
        ++Unanswered;
        // An unanswered dialog is rejected, and its result is set so later calls to result() agree
        // with the return value.
        dialog->setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    auto handler = std::move(DialogHandlers.front());
    DialogHandlers.pop_front();
    // The dialog is shown so the handler can work with its widgets as a user would, then hidden,
    // with the handler's value stored as the result.
    dialog->show();
    int result = handler(dialog);
    dialog->hide();
    dialog->setResult(result);
    return result;
}
