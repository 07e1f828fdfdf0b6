#include "ui/menubarkeys.h"

#include "ui/toolbuttonqvy.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

namespace {

/// Alt and a single key: the keys captions' ampersands make.
bool IsMnemonic(const QKeySequence& key) {
    return key.count() == 1 && key[0].keyboardModifiers() == Qt::AltModifier;
}

/// The control inside Page that a user fills or reads first: its first list, grid or tree, else its first control
/// that takes the focus from the keyboard.
QWidget* FirstFieldOf(QWidget* page) {
    QWidget* first = nullptr;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QAbstractItemView*>(w))
            return w;
        if (!first)
            first = w;
    }
    return first;
}

} // namespace

TMenuBarKeys::TMenuBarKeys(QWidget* window, QMenuBar* bar) : QObject(window), FWindow(window), FBar(bar) {
    // Shortcut events go to whichever control grabbed the key first; only the application sees them all.
    qApp->installEventFilter(this);
}

TMenuBarKeys::~TMenuBarKeys() {
    if (qApp)
        qApp->removeEventFilter(this);
}

QAction* TMenuBarKeys::MenuOf(const QKeySequence& key) const {
    if (!FBar)
        return nullptr;
    for (QAction* menu : FBar->actions())
        if (menu->isVisible() && !menu->isSeparator() && QKeySequence::mnemonic(menu->text()) == key)
            return menu;
    return nullptr;
}

bool TMenuBarKeys::NextTab(const QKeySequence& key) {
    struct TCarrier {
        QTabBar* Bar;
        int Index;
    };
    std::vector<TCarrier> carriers;
    int holding = -1;
    QWidget* focus = QApplication::focusWidget();
    for (QTabBar* bar : FWindow->findChildren<QTabBar*>()) {
        if (!bar->isVisible() || !bar->isEnabled())
            continue;
        auto* pages = qobject_cast<QTabWidget*>(bar->parentWidget());
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i) || !bar->isTabEnabled(i) || QKeySequence::mnemonic(bar->tabText(i)) != key)
                continue;
            const QWidget* page = pages ? pages->widget(i) : nullptr;
            if (bar->currentIndex() == i && focus && (focus == bar || (page && page->isAncestorOf(focus))))
                holding = int(carriers.size());
            carriers.push_back({bar, i});
        }
    }
    if (carriers.empty())
        return false;
    const TCarrier next = carriers[size_t(holding + 1) % carriers.size()];
    next.Bar->setCurrentIndex(next.Index);
    auto* pages = qobject_cast<QTabWidget*>(next.Bar->parentWidget());
    QWidget* field = pages && pages->widget(next.Index) ? FirstFieldOf(pages->widget(next.Index)) : nullptr;
    (field ? field : static_cast<QWidget*>(next.Bar))->setFocus(Qt::ShortcutFocusReason);
    return true;
}

bool TMenuBarKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Shortcut || !FWindow)
        return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->window() != FWindow)
        return false;
    const QKeySequence key = static_cast<QShortcutEvent*>(event)->key();
    if (!IsMnemonic(key))
        return false;
    if (QAction* menu = MenuOf(key)) {
        if (control == FBar)
            return false; // the menu bar opens its own menu
        // A disabled menu (while work runs) takes the key all the same: nothing else of that letter runs.
        if (menu->isEnabled() && FBar->isEnabled())
            FBar->setActiveAction(menu);
        return true;
    }
    if (qobject_cast<QTabBar*>(control) || qobject_cast<QAbstractButton*>(control) ||
        qobject_cast<TQvyBaseToolButton*>(control)) {
        if (NextTab(key))
            return true;
    }
    auto* button = qobject_cast<TQvyToolMenuButton*>(control);
    if (button && button->DropDownMenu()) {
        if (button->isEnabled())
            button->DropDown();
        return true;
    }
    return false;
}
