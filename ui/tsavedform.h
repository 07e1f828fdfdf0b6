#pragma once
// The placement of a window (state, position, size) kept in an INI file beside the program, separately
// for every screen resolution: the keys of one window in one resolution start with its saved name and
// the resolution ("MainForm1024x768Left", ...), so several resolutions live side by side in one section.
//
// The owning window sets the properties it wants in its constructor and then calls Loaded(), which
// restores the placement when AutoLoad is on; it calls Save() when it closes.
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TIniFile;

enum TSavedArg { saState = 1, saPosition = 2, saSize = 4 };
using TSavedArgs = int;

class TSavedForm : public QObject {
    Q_OBJECT
public:
    /// Raises Exception "TSavedForm: owner is not a TForm" when Owner is not a window.
    explicit TSavedForm(QObject* owner);

    bool AutoLoad = true;
    TSavedArgs SavedArgs = saState | saPosition | saSize;
    QString IniFile = QStringLiteral("Settings.ini");
    QString Section = QStringLiteral("Dialog_Positions");
    bool CenterForm = false;

    QString SavedName() const { return FSavedName; }
    void SetSavedName(const QString& name);
    /// The saved name followed by the screen's width, "x" and its height.
    QString KeyPrefix() const { return FPrefix; }

    /// Allow starts true; false vetoes the load or the save.
    std::function<void(QObject* sender, bool& allow)> OnLoadRequest;
    std::function<void(QObject* sender, bool& allow)> OnSaveRequest;
    std::function<void(QObject* sender)> OnBeforeLoad;
    std::function<void(QObject* sender)> OnAfterLoad;

    /// The end of the owner's construction: Load() when AutoLoad is on.
    void Loaded();
    void Load();
    void Save();
    /// Work in the given INI object, or open the component's file for the call. The stored rectangle is
    /// the window's client area (its geometry without the frame), written and restored as such. A restored
    /// placement is kept on the screen it is shown on; a size or state that no window can have counts as
    /// missing.
    void LoadFromIni(TIniFile* ini = nullptr);
    void SaveToIni(TIniFile* ini = nullptr);
    /// A new INI object on the program's folder + IniFile; raises Exception "TSavedForm: folder for ini
    /// file does not exist" when the folder part is missing.
    std::unique_ptr<TIniFile> OpenIniFile() const;

    /// The program's folder (the executable's); tests point it elsewhere.
    static QString ProgramFolder();
    static void SetProgramFolder(const QString& folder);
    /// The screen size the keys are chosen by (the primary screen's); tests replace it.
    static std::function<QSize()> ScreenSize;
    /// The work area of the screen that shows a window whose centre is at the point (the screen holding the
    /// point, else the primary one); tests replace it.
    static std::function<QRect(const QPoint&)> WorkArea;

private:
    /// Given when there is one, else the component's file opened into Opened (closed when Opened goes).
    TIniFile* GivenOrOpened(TIniFile* given, std::unique_ptr<TIniFile>& opened) const;
    void UpdatePrefix();

    QWidget* FForm;
    QString FSavedName;
    QString FPrefix;
};
