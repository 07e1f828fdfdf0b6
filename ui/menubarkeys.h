#pragma once
// Alt+letter in a window with a menu bar, as a Windows user expects it: the letter of a menu bar menu opens that
// menu, whatever tool button, tab or button of the window carries the same letter; a letter that tabs carry
// selects the next of those tabs (moving the focus into its page) before any button carrying it is pressed; a
// tool menu button's letter drops its menu down instead of running its first command. So a key press opens
// menus and pages, and starts nothing that the user did not choose by name from a menu.
#include <QObject>
#include <QPointer>

class QAction;
class QKeySequence;
class QMenuBar;
class QTabBar;
class QWidget;

class TMenuBarKeys : public QObject {
    Q_OBJECT
public:
    /// Watches the shortcut keys of Window (and of the controls inside it) for as long as Window lives.
    TMenuBarKeys(QWidget* window, QMenuBar* bar);
    ~TMenuBarKeys() override;

    /// The visible menu bar menu whose caption's letter is Key, or null.
    QAction* MenuOf(const QKeySequence& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Selects the next visible tab of the window whose letter is Key after the one holding the focus; false
    /// when no tab carries the letter.
    bool NextTab(const QKeySequence& key);

    QPointer<QWidget> FWindow;
    QPointer<QMenuBar> FBar;
};
