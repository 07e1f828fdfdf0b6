#pragma once
// A machine's deployment variables: where its special folders are, as paths on its administrative shares
// ("\\PC1\C$\Documents and Settings\jsmith\Desktop"), each named by a word between percent signs. The
// worker resolves them once per machine before it acts; the shortcut action takes its folder from them and
// a fetch-variables run shows them with a few more facts of the machine.
//
// With a user logged on, every folder is the machine's own. With nobody logged on, the per-user folders are
// the local computer's current user's, moved onto the machine's share. Each variable guards its own lookups
// (a lookup that raises takes the variable's fallback); should anything else raise, all variables are
// worked out once more from the machine alone.
#include <QString>
#include <array>
#include <functional>

constexpr int DeploymentVariableCount = 78;
constexpr int DeploymentVariableMaxLength = 255;

/// Entries of the block that the worker fills (5 to 39); the others stay empty.
enum TDeploymentVariable : int {
    dvRootDir = 5,
    dvWinDir = 6,
    dvWinSysDir = 7,
    dvProgramFilesDir = 8,
    dvCookiesDir = 9,
    dvStartupCurrentUser = 10,
    dvStartupAllUsers = 11,
    dvProfileCurr = 12,
    dvProfileAll = 13,
    dvProfileAllUsersNew = 14,
    dvTemp = 15,
    dvTempInternetFiles = 16,
    dvQuickLaunch = 17,
    dvFavorites = 18,
    dvCommonFavorites = 19,
    dvPersonal = 20,
    dvFonts = 21,
    dvAppData = 22,
    dvLocalAppData = 23,
    dvCommonAppData = 24,
    dvHistory = 25,
    dvProgramFilesDirX86 = 26,
    dvCommonDocuments = 27,
    dvAdminTools = 28,
    dvCommonAdminTools = 29,
    dvStartMenu = 30,
    dvPrograms = 31,
    dvCommonPrograms = 32,
    dvDesktopDirectory = 33,
    dvCommonDesktopDirectory = 34,
    dvCommonStartup = 35,
    dvMyPictures = 36,
    dvTemplates = 37,
    dvNetHood = 38,
    dvPrintHood = 39,
};

/// The 78 texts of one machine, each at most 255 characters.
class DeploymentVariableBlock {
public:
    const QString& operator[](int entry) const { return FEntries.at(std::size_t(entry)); }
    /// Stores the value cut to its first 255 characters.
    void Set(int entry, const QString& value);
    bool IsEmpty() const;

private:
    std::array<QString, DeploymentVariableCount> FEntries;
};

/// The variable's name ("%rootdir%"); empty for an entry without one (14 to 17 and those outside 5..39).
QString DeploymentVariableName(int entry);
/// The entry a definition's special-folder name ("rsfDeskTop", compared exactly) takes its folder from; -1
/// for a name the deployment does not know.
int ActionFolderEntry(const QString& specialFolderName);

/// What the worker knows of the machine when it resolves its variables.
struct TVariableContext {
    QString MachineName; // as queued
    QString DomainName;
    QString LocalComputerName;
    bool UserLoggedOn = false;
    QString LoggedOnUser;
    QString LoggedOnUserDomain;
    QString UserSid;
    QString OsKindText;         // "XP", "W2K", "VISTA", "W3K", "NT4" or empty
    QString InstUserData;       // the installer SID of this computer
    QString InstUserDataRemote; // the installer SID of the machine
};

/// Fills the block's entries 5 to 39. False when the resolution had to be repeated from the machine alone
/// (something outside the single variables' guards raised): the caller reports that the variables came
/// from the local computer.
bool ResolveDeploymentVariables(const TVariableContext& context, DeploymentVariableBlock& block);

/// The 44 rows of a fetch-variables run, in order: the block's variables and further facts of the machine.
/// The further facts are asked anew and are not guarded: what raises ends the rows there.
void AddFetchRows(const TVariableContext& context, const DeploymentVariableBlock& block,
                  const std::function<void(const QString& variable, const QString& data)>& addVariable);
