#pragma once
// The program settings: the section "Settings" under the current user's "Software\Sorvanto 2.x" (the machine
// list to open at start, the checks a run makes on each machine, live results and the number of worker
// threads), the window that edits them, and the part of a run's snapshot that they give.
//
// The window is created once at start and kept: between its reading at creation and its writing on "&Ok", the
// settings in force are the values its controls hold. The thread count a run uses is the last confirmed one
// (WorkerLimit), not a count edited and left unconfirmed.
#include <QDialog>
#include <QString>
#include <memory>

class ERegistryException;
class QLabel;
class TQvyRegistry;

namespace Ui {
class TMachineSetting;
}

/// The white header panel of the settings windows, with its title in bold.
void StyleDialogHeader(QWidget* header, QLabel* title);

/// The program's registry key under HKEY_CURRENT_USER.
extern const QString ProgramRegistryKey;

/// One ini-style section of string values under the program's key (numbers as decimal text, Booleans "0" and
/// "1"). Reads of a missing key or value give the default; a key that is there but cannot be opened, or a value
/// of another type, throws ERegistryException. Writes create the key and throw ERegistryException on failure.
class TRegistrySection {
public:
    explicit TRegistrySection(const QString& section);
    ~TRegistrySection();
    TRegistrySection(const TRegistrySection&) = delete;
    TRegistrySection& operator=(const TRegistrySection&) = delete;

    /// "HKEY_CURRENT_USER\Software\Sorvanto 2.x\<section>\", as the error boxes show it.
    QString FullPath() const;
    /// The box of a failed read or write: its caption ("Unable to read settings from Registry", "Error writing to
    /// Registry"), the full path and, on a line of its own, what failed with the system's reason ("Failed to set
    /// data for 'AlwaysPing': Access is denied").
    QString ErrorText(const QString& caption, const ERegistryException& error) const;

    QString ReadString(const QString& name, const QString& defaultValue);
    /// A text that is not a decimal number reads as the default.
    int ReadInteger(const QString& name, int defaultValue);
    bool ReadBool(const QString& name, bool defaultValue);

    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);

private:
    QString KeyPath() const;
    /// Opens the key once; false when it does not exist and Create is false.
    bool Open(bool create);

    QString FSection;
    std::unique_ptr<TQvyRegistry> FRegistry;
    bool FWritable = false;
};

/// The values of the section "Settings", with their defaults.
struct TMachineSettingValues {
    QString EnumFileToLoad;
    bool EnableWorkDomainCheck = false;
    bool AlwaysPing = true;
    bool CheckForAdminPrivilege = true;
    bool CheckForRRSRunning = false;
    bool SkipAdminAssureRights = true;
    bool UseAltCredentials = true;
    bool LiveResults = true;
    int MultiThreads = 1;

    friend bool operator==(const TMachineSettingValues&, const TMachineSettingValues&) = default;
};

/// What a run reads of the settings, taken on the user-interface thread when the run starts.
struct TRunSettings {
    int ThreadCount = 1;
    bool LiveResults = true;
    bool EnableWorkDomainCheck = false;
    bool AlwaysPing = true;
    bool CheckForAdminPrivilege = true;
    bool CheckForRRSRunning = false;
    bool SkipAdminAssureRights = true;
    bool UseAltCredentials = true;
};

/// Which result list tabs are shown.
struct TResultTabs {
    bool LiveResults = true;
    bool MultiTaskingResults = false;
    friend bool operator==(const TResultTabs&, const TResultTabs&) = default;
};

/// The settings without a window: reading, writing, the bounds of the thread count, the warning and the tabs.
class TMachineSettingStore {
public:
    static constexpr int MinThreads = 1;
    static constexpr int MaxThreads = 30;

    /// Reads the section into Values (which keep their defaults for what is not read). On failure Error holds
    /// the message of the error box and the thread count is the default.
    static bool Load(TMachineSettingValues& values, QString& error);
    /// Writes the nine values in their order; on failure Error holds the message (values written before the
    /// failure stay written).
    static bool Save(const TMachineSettingValues& values, QString& error);

    static int ClampThreads(int count);
    /// The red warning under the thread count: a text for six threads and more, else empty.
    static QString ThreadWarning(int count);
    /// The tabs after reading: with one thread the live list as live results say; with more the multi-tasking
    /// list, and the live list too when live results are on.
    static TResultTabs TabsAfterRead(bool liveResults, int threads);
    /// The tabs while editing: with one thread the live list as live results say; with more only the
    /// multi-tasking list.
    static TResultTabs TabsWhileEditing(bool liveResults, int threads);
};

/// "Settings": the settings window.
class TMachineSetting : public QDialog {
    Q_OBJECT
public:
    explicit TMachineSetting(QWidget* parent = nullptr);
    ~TMachineSetting() override;

    /// The values the controls hold: the settings in force.
    TMachineSettingValues Values() const;
    /// The thread count of the last reading or confirmation.
    int WorkerLimit() const { return FWorkerLimit; }
    /// The settings part of a run's snapshot.
    TRunSettings RunSettings() const;
    TResultTabs ResultTabs() const { return FTabs; }
    /// The page shown when the window opens next: 0 "&Settings", 1 "&Advanced".
    void SelectPage(int index);

signals:
    /// The result list tabs the main window should show now.
    void ResultTabsChanged(TResultTabs tabs);
    void WorkerLimitChanged(int limit);

public slots:
    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void cbEnableWorkDomainCheckClick();
    void cbLiveResultsClick();
    void seMultiThreadsChange(int count);
    void edEnumLoadChange(const QString& text);
    void edEnumLoadBrowse();
    void SetValues(const TMachineSettingValues& values);
    void SetTabs(const TResultTabs& tabs);
    void SetWorkerLimit(int limit);

    std::unique_ptr<Ui::TMachineSetting> ui;
    TMachineSettingValues FRemembered;
    TResultTabs FTabs;
    int FWorkerLimit = 1;
};
