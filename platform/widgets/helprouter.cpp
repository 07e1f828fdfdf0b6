/*
 * Opens the help file through a replaceable URL opener, and routes F1 to it. OpenUrlWithDesktop
 * uses the opener set with SetUrlOpener, or the desktop's handler when none is set. THelpRouter
 * checks that HelpFile names an existing file, makes a local-file URL with the keyword as its
 * fragment, and hands it to that opener; InstallF1 adds windows whose F1 presses an
 * application-wide event filter turns into ShowKeyword calls.
 */
#include "platform/widgets/helprouter.h"

#include "platform/widgets/dialogseam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QWidget>

namespace {

// A function-local static, so the opener exists from its first use; it starts empty.
TUrlOpener& CurrentOpener() {
    static TUrlOpener opener;
    return opener;
}

} // namespace

bool OpenUrlWithDesktop(const QUrl& url) {
    const TUrlOpener& opener = CurrentOpener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

TUrlOpener SetUrlOpener(TUrlOpener opener) {
    TUrlOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

THelpRouter::THelpRouter(QObject* parent) : QObject(parent) {}

bool THelpRouter::ShowHelp(QWidget* parent) {
    return ShowKeyword(parent, QString());
}

bool THelpRouter::ShowKeyword(QWidget* parent, const QString& keyword) {
    if (HelpFile.isEmpty() || !QFileInfo(HelpFile).isFile()) {
        ShowError(parent, QCoreApplication::applicationName(), MissingFileText);
        return false;
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(HelpFile).absoluteFilePath());
    // The keyword becomes the URL fragment, cut to 255 characters; an empty one leaves the file's
    // default topic.
    if (!keyword.isEmpty())
        url.setFragment(keyword.left(MaxKeywordLength));
    return OpenUrlWithDesktop(url);
}

void THelpRouter::InstallF1(QWidget* window) {
    // Keys go to the focused control first: the router watches them all and takes F1 for its windows.
    if (FWindows.isEmpty())
        qApp->installEventFilter(this);
    FWindows.append(window);
}

bool THelpRouter::eventFilter(QObject* watched, QEvent* event) {
    // ShortcutOverride reaches the window before any control can take the key, as key preview does.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* receiver = qobject_cast<QWidget*>(watched);
        QWidget* window = receiver ? receiver->window() : nullptr;
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && window && FWindows.contains(window)) {
            // Accepting the override stops the key from firing as a shortcut, so the KeyPress that
            // follows reaches this filter too.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // The keyword is read from the control that got the key, not from its parents;
            // returning true keeps the key from that control.
            ShowKeyword(window, receiver->property(KeywordProperty).toString());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
