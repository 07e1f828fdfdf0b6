#pragma once
// Helpers for groups of controls (user-interface thread only): enabling edits, combo boxes and list
// boxes with the matching background colour, checking that required controls are filled, the average
// character size of a font, and the dialog sounds.
#include <QColor>
#include <QFontMetrics>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

/// The colour pair of enabled controls: index 0 the window colour (enabled and writable, the palette's
/// Base), index 1 the button face (disabled or read-only, the palette's Button).
enum TEnabledColorIndex { ecWindow = 0, ecBtnFace = 1 };
QColor EnabledColor(TEnabledColorIndex index);

/// Whether the control itself is enabled (its own flag, not its container's).
bool IsControlEnabled(const QWidget* control);
/// Read-only: the edit's own flag (line edits, memos, spin boxes), else a "readOnly" property.
bool IsControlReadOnly(const QWidget* control);

/// The button face when the edit is read-only or disabled, else the window colour.
QColor EditColor(const QWidget* control);
/// The window colour when the control is enabled and its "readOnly" property (if it has one) is not
/// true, else the button face.
QColor ComboColor(const QWidget* control);
/// Sets Enabled, then the background colour (the palette's Base) to EditColor / ComboColor.
void SetEditEnabled(QWidget* control, bool enabled);
void SetComboEnabled(QWidget* control, bool enabled);

/// For every direct child control: sets Enabled; combo boxes and list boxes then get SetComboEnabled,
/// edits (memos and spin boxes included) SetEditEnabled.
void EnableContainerControls(QWidget* container, bool enabled);
void EnableContainerControlsExcept(QWidget* container, bool enabled, const QList<QWidget*>& except);

/// Whether every control holds something, in order, stopping at the first empty one: edits and memos
/// a text, list boxes an item, combo boxes a text. Any other control raises Exception
/// "Unsupported Control". An empty list gives true.
bool AllControlsFilled(const QList<QWidget*>& controls);

/// The title a window manager shows for a window: its title followed by the application's display name.
QString ShownWindowTitle(const QWidget* window);
/// The width a window needs for a window manager to show its whole title as shown (ShownWindowTitle): in the
/// application's font made bold, with room for the window's icon and its three title buttons.
int TitleFitWidth(const QWidget* window);
/// Fixes a form window at its size, grown to its layout's minimum and to TitleFitWidth: a window manager then
/// offers no resize handle (the empty strip some draw under a sizeable window) and shows the whole title.
void FixFormWindowSize(QWidget* window);

/// The extent of "A".."Z" "a".."z" in the font: the width divided by 52 (integer division), the height.
void GetAveCharSize(const QFontMetrics& canvas, QSize& size);
QSize GetAveCharSize(const QFontMetrics& canvas);

/// The system sound of a dialog type: 0 "SystemExclamation", 1 "SystemHand", 2 "SystemAsterisk",
/// 3 "SystemQuestion", 4 ".Default"; any other type plays nothing and gives false.
bool PlayDialogSound(int dialogType, bool wait);
/// Plays a system sound alias. A known alias plays and gives true; an unknown one plays the default
/// sound and gives true, or with noDefault plays nothing and gives false.
bool PlaySystemSound(const QString& alias, bool wait, bool noDefault);

/// What plays a sound; the default beeps. A test installs its own to hear what is played.
using TSoundPlayer = std::function<void(const QString& alias, bool wait)>;
void SetSoundPlayer(TSoundPlayer player);
