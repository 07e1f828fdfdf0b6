/*
 * Helpers that colour and enable controls together, check that required controls hold a value,
 * size a form window to fit its title, measure a font's average character, and route dialog
 * sounds. The enable helpers set a control's Enabled flag first and then read it back through
 * EditColor or ComboColor, so each background matches the new state. Sounds pass through one
 * replaceable player, which all sound calls share; it beeps until SetSoundPlayer swaps it.
 */
#include "ui/controls.h"

#include "core/log.h"

#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace {

// The eight aliases PlaySystemSound accepts, compared without regard to case: the five dialog
// sounds plus start, exit and notification.
const QStringList& KnownSoundAliases() {
    static const QStringList aliases{
        QStringLiteral("SystemExclamation"), QStringLiteral("SystemHand"),         QStringLiteral("SystemAsterisk"),
        QStringLiteral("SystemQuestion"),    QStringLiteral(".Default"),           QStringLiteral("SystemStart"),
        QStringLiteral("SystemExit"),        QStringLiteral("SystemNotification"),
    };
    return aliases;
}

TSoundPlayer& SoundPlayer() {
    // Built once, on first use; the default ignores both the alias and wait and just beeps.
    static TSoundPlayer player = [](const QString&, bool) { QApplication::beep(); };
    return player;
}

bool IsEdit(const QWidget* control) {
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QTextEdit*>(control) ||
           qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control);
}

bool IsListBox(const QWidget* control) {
    return qobject_cast<const QListView*>(control) != nullptr;
}

void SetBackground(QWidget* control, const QColor& color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, color);
    control->setPalette(palette);
}

} // namespace

QColor EnabledColor(TEnabledColorIndex index) {
    const QPalette palette = QApplication::palette();
    return palette.color(index == ecWindow ? QPalette::Base : QPalette::Button);
}

bool IsControlEnabled(const QWidget* control) {
    const QWidget* parent = control->parentWidget();
    // isEnabledTo(parent) looks only at the control's own flag, so a control in a disabled
    // container still counts as enabled; a top-level control falls back to isEnabled.
    return parent ? control->isEnabledTo(parent) : control->isEnabled();
}

bool IsControlReadOnly(const QWidget* control) {
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->isReadOnly();
    if (auto* memo = qobject_cast<const QTextEdit*>(control))
        return memo->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
        return spin->isReadOnly();
    // Controls without a read-only flag answer through the property; one without it gives an
    // invalid variant, which reads as false.
    return control->property("readOnly").toBool();
}

QColor EditColor(const QWidget* control) {
    return EnabledColor(IsControlReadOnly(control) || !IsControlEnabled(control) ? ecBtnFace : ecWindow);
}

QColor ComboColor(const QWidget* control) {
    // A control without the property counts as writable.
    const bool readOnly = control->property("readOnly").toBool();
    return EnabledColor(IsControlEnabled(control) && !readOnly ? ecWindow : ecBtnFace);
}

void SetEditEnabled(QWidget* control, bool enabled) {
    control->setEnabled(enabled);
    // The colour is read after setEnabled so it reflects the new state.
    SetBackground(control, EditColor(control));
}

void SetComboEnabled(QWidget* control, bool enabled) {
    control->setEnabled(enabled);
    SetBackground(control, ComboColor(control));
}

void EnableContainerControls(QWidget* container, bool enabled) {
    EnableContainerControlsExcept(container, enabled, {});
}

void EnableContainerControlsExcept(QWidget* container, bool enabled, const QList<QWidget*>& except) {
    if (!container)
        return;
    // Only direct children are handled; controls inside nested containers keep their state.
    const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (except.contains(child))
            continue;
        // Every child is enabled here; combo boxes, list boxes and edits are set again by their
        // helper, which also paints their background.
        child->setEnabled(enabled);
        if (qobject_cast<QComboBox*>(child) || IsListBox(child))
            SetComboEnabled(child, enabled);
        else if (IsEdit(child))
            SetEditEnabled(child, enabled);
    }
}

bool AllControlsFilled(const QList<QWidget*>& controls) {
    for (const QWidget* control : controls) {
        bool filled = false;
        if (auto* edit = qobject_cast<const QLineEdit*>(control))
            filled = !edit->text().isEmpty();
        else if (auto* memo = qobject_cast<const QTextEdit*>(control))
            filled = !memo->toPlainText().isEmpty();
        else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
            filled = !plain->toPlainText().isEmpty();
        else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
            filled = !spin->text().isEmpty();
        else if (auto* list = qobject_cast<const QListView*>(control))
            filled = list->model() && list->model()->rowCount(list->rootIndex()) > 0;
        else if (auto* combo = qobject_cast<const QComboBox*>(control))
            filled = !combo->currentText().isEmpty();
        else
            throw Exception(QStringLiteral("Unsupported Control"));
        if (!filled)
            return false;
    }
    return true;
}

QString ShownWindowTitle(const QWidget* window) {
    QString title = window->windowTitle();
    // "[*]" is Qt's placeholder for the modified marker and never shows as text.
    title.remove(QStringLiteral("[*]"));
    // What Qt hands the window manager: the application's display name after the title, unless it ends in it.
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty() && !title.endsWith(name))
        title += (title.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + name;
    // Example: title "Settings" with display name "Tool" gives "Settings — Tool"; an empty title
    // gives "Tool"; if both are empty the application name is used.
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

int TitleFitWidth(const QWidget* window) {
    QFont title = QApplication::font();
    title.setBold(true);
    // The icon, the minimise, maximise and close buttons and the frame's margins of a common title bar.
    constexpr int kTitleBarRoom = 120;
    return QFontMetrics(title).horizontalAdvance(ShownWindowTitle(window)) + kTitleBarRoom;
}

void FixFormWindowSize(QWidget* window) {
    if (QLayout* layout = window->layout())
        layout->activate();
    // A window never sized yet would be laid out at its size hint when shown.
    QSize size = (window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint())
                     .expandedTo(window->minimumSizeHint());
    size.setWidth(std::max(size.width(), TitleFitWidth(window)));
    // A fixed size sets the minimum and maximum to the same value, so the window cannot be
    // resized.
    window->setFixedSize(size);
}

void GetAveCharSize(const QFontMetrics& canvas, QSize& size) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Example: if the 52 letters advance 520 pixels, the width is 10; any remainder is dropped.
    size = QSize(canvas.horizontalAdvance(letters) / 52, canvas.height());
}

QSize GetAveCharSize(const QFontMetrics& canvas) {
    QSize size;
    GetAveCharSize(canvas, size);
    return size;
}

bool PlayDialogSound(int dialogType, bool wait) {
    static const char* const aliases[] = {"SystemExclamation", "SystemHand", "SystemAsterisk", "SystemQuestion",
                                          ".Default"};
    // Types outside 0..4 play nothing.
    if (dialogType < 0 || dialogType >= int(std::size(aliases)))
        return false;
    return PlaySystemSound(QString::fromLatin1(aliases[dialogType]), wait, false);
}

bool PlaySystemSound(const QString& alias, bool wait, bool noDefault) {
    const bool known = KnownSoundAliases().contains(alias, Qt::CaseInsensitive);
    if (!known && noDefault)
        return false;
    // An empty player, installed through SetSoundPlayer, plays nothing, yet the call still returns
    // true.
    if (SoundPlayer())
        SoundPlayer()(known ? alias : QStringLiteral(".Default"), wait);
    return true;
}

void SetSoundPlayer(TSoundPlayer player) {
    SoundPlayer() = std::move(player);
}
