/*
 * Works out the path variables that deployment actions use for a remote machine, mostly as paths
 * on its administrative shares, and stores them in a DeploymentVariableBlock.
 * ResolveDeploymentVariables runs one TResolver pass, chosen by whether a user is logged on. If
 * anything in that pass throws, it runs a second Repeat pass in which each entry is guarded on its
 * own. Each variable is a chain of lookups joined by Else, usually ending in the machine's C$
 * root. Lookup tables map entries to %name% texts and rsf folder names to entries, and
 * AddFetchRows lists the results through a callback.
 */
#include "deploy/deploymentvariables.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/shellfolders.h"
#include "core/strings.h"
#include "deploy/profilefolders.h"

#include <utility>

namespace {

// Pairs a block entry with the placeholder text that DeploymentVariableName returns for it; an
// entry absent here has no name.
struct TVariableName {
    int Entry;
    const char* Name;
};

constexpr TVariableName kVariableNames[] = {
    {dvRootDir, "%rootdir%"},
    {dvWinDir, "%windir%"},
    {dvWinSysDir, "%winsysdir%"},
    {dvProgramFilesDir, "%programfilesdir%"},
    {dvCookiesDir, "%cookiesdir%"},
    {dvStartupCurrentUser, "%startupcurrentuser%"},
    {dvStartupAllUsers, "%startupallusers%"},
    {dvProfileCurr, "%profilecurr%"},
    {dvProfileAll, "%profileall%"},
    {dvFavorites, "%favorites%"},
    {dvCommonFavorites, "%commonfavorites%"},
    {dvPersonal, "%personal%"},
    {dvFonts, "%fonts%"},
    {dvAppData, "%appdata%"},
    {dvLocalAppData, "%localappdata%"},
    {dvCommonAppData, "%commonappdata%"},
    {dvHistory, "%history%"},
    {dvProgramFilesDirX86, "%programfilesdirx86%"},
    {dvCommonDocuments, "%commondocuments%"},
    {dvAdminTools, "%admintools%"},
    {dvCommonAdminTools, "%commonadmintools%"},
    {dvStartMenu, "%startmenu%"},
    {dvPrograms, "%programs%"},
    {dvCommonPrograms, "%commonprograms%"},
    {dvDesktopDirectory, "%desktopdirectory%"},
    {dvCommonDesktopDirectory, "%commondesktopdirectory%"},
    {dvCommonStartup, "%commonstartup%"},
    {dvMyPictures, "%mypictures%"},
    {dvTemplates, "%templates%"},
    {dvNetHood, "%nethood%"},
    {dvPrintHood, "%printhood%"},
};

// Maps a special folder name used in action definitions to the block entry that ActionFolderEntry
// returns for it; several names can share one entry.
struct TActionFolder {
    const char* Name;
    int Entry;
};

// Six names without a folder of their own take the root of the machine's system drive.
constexpr TActionFolder kActionFolders[] = {
    {"rsfDeskTop", dvDesktopDirectory},
    {"rsfPrograms", dvPrograms},
    {"rsfPersonal", dvPersonal},
    {"rsfFavorites", dvFavorites},
    {"rsfStartup", dvStartupCurrentUser},
    {"rsfRecent", dvRootDir},
    {"rsfSendTo", dvRootDir},
    {"rsfStartMenu", dvStartMenu},
    {"rsfDesktopDirectory", dvDesktopDirectory},
    {"rsfNetHood", dvNetHood},
    {"rsfFonts", dvFonts},
    {"rsfTemplates", dvTemplates},
    {"rsfCommonStartmenu", dvRootDir},
    {"rsfCommonPrograms", dvCommonPrograms},
    {"rsfCommonStartup", dvCommonStartup},
    {"rsfCommonDesktopDirectory", dvCommonDesktopDirectory},
    {"rsfAppdata", dvAppData},
    {"rsfPrintHood", dvPrintHood},
    {"rsfLocalAppData", dvLocalAppData},
    {"rsfCommonFavorites", dvCommonFavorites},
    {"rsfInternetCache", dvRootDir},
    {"rsfCookies", dvCookiesDir},
    {"rsfHistory", dvHistory},
    {"rsfCommonAppData", dvCommonAppData},
    {"rsfWindows", dvWinDir},
    {"rsfSystem", dvWinSysDir},
    {"rsfProgramFiles", dvProgramFilesDir},
    {"rsfMyPictures", dvMyPictures},
    {"rsfUserProfile", dvProfileCurr},
    {"rsfCommonTemplates", dvRootDir},
    {"rsfCommonDocuments", dvCommonDocuments},
    {"rsfCommonAdmintools", dvCommonAdminTools},
    {"rsfAdmintools", dvAdminTools},
    {"rsfProfileDirectory", dvProfileCurr},
    {"rsfTasks", dvRootDir},
    {"rsfProfileAllUsersNew", dvProfileAllUsersNew},
    {"rsfTemp", dvTemp},
    {"rsfTempInternetFiles", dvTempInternetFiles},
    {"rsfQuickLaunch", dvQuickLaunch},
};

/// A, else B: B when working out A raises.
template <typename A, typename B> QString Else(A&& a, B&& b) {
    // Only the first function's exception is caught; if b throws too, its exception goes to the
    // caller. Nesting Else inside b gives three-step chains, such as machine, then local, then
    // root.
    try {
        return std::forward<A>(a)();
    } catch (...) {
        // B is the designed way round a machine without A, so this is no failure.
        LogTrace(ExceptionText(), QStringLiteral("ResolveDeploymentVariables"), QStringLiteral("fallback"));
        return std::forward<B>(b)();
    }
}

/// How one pass works out the variables.
enum class TRegime {
    Interactive, // a user is logged on: the machine's own folders
    NobodyOn,    // the per-user folders come from the local computer's current user
    Repeat,      // the second pass after something raised: the machine's folders only
};

// One pass over the block. Run sets each listed entry from Value, and the regime decides which
// computer the per-user folders come from and whether a failure stops the pass.
class TResolver {
public:
    TResolver(const TVariableContext& context, DeploymentVariableBlock& block, TRegime regime)
        : C(context), Block(block), Regime(regime), M(context.MachineName), L(context.LocalComputerName) {}

    /// Every entry in its order; in the repeat each entry is on its own and what raises is ignored.
    void Run() {
        // Only the entries listed here are set; the rest of the block keeps what it held. In the
        // first two regimes an exception leaves the loop at once, with the earlier entries already
        // set.
        static constexpr int order[] = {5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24, 25,
                                        26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 15, 16, 17};
        for (int entry : order) {
            if (Regime != TRegime::Repeat) {
                Block.Set(entry, Value(entry));
                continue;
            }
            try {
                Block.Set(entry, Value(entry));
            } catch (...) {
                // The variable stays empty; the others are still worked out.
                LogErrorEntry(ExceptionText(), DeploymentVariableName(entry),
                              QStringLiteral("ResolveDeploymentVariables"));
            }
        }
    }

private:
    // With M "PC7", Unc gives "\\PC7", RootFallback "\\PC7\C$" and ProgramFilesFallback
    // "\\PC7\C$\Program Files".
    QString Unc() const { return QStringLiteral("\\\\") + M; }
    QString RootFallback() const { return Unc() + QStringLiteral("\\C$"); }
    QString ProgramFilesFallback() const { return Unc() + QStringLiteral("\\C$\\Program Files"); }

    /// The machine's special folder on its share; empty when it cannot be resolved.
    QString MachineFolder(TRemoteSpecialFolder folder) const {
        QString path;
        // A failed lookup passes an empty path to the share conversion rather than a partial one.
        if (!GetRemoteSpecialFolder(M, folder, path))
            path.clear();
        QString share;
        ToAdminSharePath(M, path, share);
        return share;
    }

    /// The local computer's current user's folder, addressed on the machine's share: built on the share of
    /// the local computer with its name then replaced by the machine's, or (ShareOfMachine) built on the
    /// machine's share at once.
    QString LocalFolder(TRemoteSpecialFolder folder, bool shareOfMachine = false) const {
        QString path;
        if (!GetRemoteSpecialFolder(L, folder, path))
            path.clear();
        QString share;
        if (shareOfMachine) {
            ToAdminSharePath(M, path, share);
            return share;
        }
        ToAdminSharePath(L, path, share);
        // With L "ADMINPC" and M "PC7", every "ADMINPC" in the share path becomes "PC7"; with an
        // empty L there is no name to replace, so the share is used as it is.
        return L.isEmpty() ? share : ReplaceAllText(share, L, M);
    }

    /// A per-user folder: the machine's with a user logged on, else the local computer's.
    QString UserFolder(TRemoteSpecialFolder folder, bool shareOfMachine = false) const {
        // shareOfMachine matters only with nobody logged on; the machine's own folder ignores it.
        return Regime == TRegime::NobodyOn ? LocalFolder(folder, shareOfMachine) : MachineFolder(folder);
    }

    /// Machine folder, else the root fallback.
    QString MachineOrRoot(TRemoteSpecialFolder folder) const {
        return Else([&] { return MachineFolder(folder); }, [&] { return RootFallback(); });
    }
    /// The regime's folder, else the root fallback.
    QString UserOrRoot(TRemoteSpecialFolder folder, bool shareOfMachine = false) const {
        return Else([&] { return UserFolder(folder, shareOfMachine); }, [&] { return RootFallback(); });
    }
    /// Machine folder, else local folder, else the root fallback.
    QString MachineLocalOrRoot(TRemoteSpecialFolder folder, bool shareOfMachine = false) const {
        return Else(
            [&] { return MachineFolder(folder); },
            [&] { return Else([&] { return LocalFolder(folder, shareOfMachine); }, [&] { return RootFallback(); }); });
    }
    /// Machine folder with a user logged on; with nobody, machine folder else local folder; then the root.
    QString SharedFolder(TRemoteSpecialFolder folder, bool shareOfMachine = false) const {
        // Unlike UserFolder, with nobody logged on this still tries the machine's folder first.
        return Regime == TRegime::NobodyOn ? MachineLocalOrRoot(folder, shareOfMachine) : MachineOrRoot(folder);
    }

    // NT4 and W2K fall back to C$\WINNT; every other OS kind text falls back to C$\WINDOWS.
    bool OldWindowsFolders() const { return C.OsKindText == u"W2K" || C.OsKindText == u"NT4"; }

    QString ProgramFiles() const {
        const bool shareOfMachine = true;
        QString value;
        // XP, 2000, 2003 and NT4 use the program files folder with its fallback. Vista is checked
        // afterwards and, when it matches, its 32-bit chain replaces that value. A machine
        // matching none of them gets an empty value.
        if (IsRemoteWindowsXP(M) || IsRemoteWindows2000(M) || IsRemoteWindows2003(M) || IsRemoteWindowsNT4(M))
            value = Else([&] { return UserFolder(rsfProgramFiles, shareOfMachine); },
                         [&] { return ProgramFilesFallback(); });
        if (IsRemoteWindowsVista(M))
            value = ProgramFilesX86(shareOfMachine);
        return value;
    }

    /// The 32-bit program files, else the program files, else the usual folder.
    QString ProgramFilesX86(bool shareOfMachine) const {
        return Else([&] { return UserFolder(rsfProgramFilesX86, shareOfMachine); },
                    [&] {
                        return Else([&] { return UserFolder(rsfProgramFiles, shareOfMachine); },
                                    [&] { return ProgramFilesFallback(); });
                    });
    }

    // The operation fills path for M. A call that throws yields the C$ root; one that returns
    // without writing leaves the path empty.
    QString ProfileOperation(void (*operation)(const QString&, QString&)) const {
        return Else(
            [&] {
                QString path;
                operation(M, path);
                return path;
            },
            [&] { return RootFallback(); });
    }

    QString Value(int entry) const {
        const bool nobodyOn = Regime == TRegime::NobodyOn;
        switch (entry) {
        case dvRootDir:
            return Else(
                [&] {
                    QString drive;
                    // A drive "D" gives "\\PC7\D$"; a failed or empty answer takes the C$ root
                    // instead.
                    if (!GetRemoteSystemDrive(M, drive) || drive.isEmpty())
                        return RootFallback(); // never a share without a drive letter
                    return Unc() + u'\\' + drive + u'$';
                },
                [&] { return RootFallback(); });
        case dvWinDir:
            return Else([&] { return MachineFolder(rsfWindows); },
                        [&] {
                            return Unc() + (OldWindowsFolders() ? QStringLiteral("\\C$\\WINNT")
                                                                : QStringLiteral("\\C$\\WINDOWS"));
                        });
        case dvWinSysDir:
            return Else([&] { return MachineFolder(rsfSystem); },
                        [&] {
                            return Unc() + (OldWindowsFolders() ? QStringLiteral("\\C$\\WINNT\\System32")
                                                                : QStringLiteral("\\C$\\WINDOWS\\System32"));
                        });
        case dvProgramFilesDir:
            return ProgramFiles();
        case dvCookiesDir:
            return UserOrRoot(rsfCookies, true);
        case dvStartupCurrentUser:
            return UserOrRoot(rsfStartup, true);
        case dvStartupAllUsers:
            return SharedFolder(rsfCommonStartup, true);
        case dvProfileCurr:
            return ProfileOperation(&RemoteUserProfilePath);
        case dvProfileAll:
        // Both entries take the same all-users profile path.
        case dvProfileAllUsersNew:
            return ProfileOperation(&RemoteAllUsersProfilePath);
        case dvTemp:
            return ProfileOperation(&RemoteTempPath);
        case dvTempInternetFiles:
            return ProfileOperation(&RemoteTempInternetFilesPath);
        case dvQuickLaunch:
            return ProfileOperation(&RemoteQuickLaunchPath);
        case dvFavorites:
            return UserOrRoot(rsfFavorites);
        case dvCommonFavorites:
            // The repeat pass skips the local computer for common favorites; the other regimes try
            // it after the machine.
            return Regime == TRegime::Repeat ? MachineOrRoot(rsfCommonFavorites)
                                             : MachineLocalOrRoot(rsfCommonFavorites);
        case dvPersonal:
            return UserOrRoot(rsfPersonal);
        case dvFonts:
            return UserOrRoot(rsfFonts);
        case dvAppData:
            return UserOrRoot(rsfAppdata);
        case dvLocalAppData:
            return UserOrRoot(rsfLocalAppData);
        case dvCommonAppData:
            return SharedFolder(rsfCommonAppData);
        case dvHistory:
            return UserOrRoot(rsfHistory);
        case dvProgramFilesDirX86:
            return ProgramFilesX86(false);
        case dvCommonDocuments:
            return SharedFolder(rsfCommonDocuments);
        case dvAdminTools:
            if (nobodyOn) // the local folder, tried twice
                return Else(
                    [&] { return LocalFolder(rsfAdmintools); },
                    [&] { return Else([&] { return LocalFolder(rsfAdmintools); }, [&] { return RootFallback(); }); });
            // With a user logged on, the local computer is tried after the machine; the repeat
            // pass skips it.
            return Regime == TRegime::Repeat ? MachineOrRoot(rsfAdmintools) : MachineLocalOrRoot(rsfAdmintools);
        case dvCommonAdminTools:
            if (nobodyOn)
                return Else([&] { return LocalFolder(rsfCommonAdmintools); },
                            [&] {
                                return Else([&] { return LocalFolder(rsfCommonAdmintools); },
                                            [&] { return RootFallback(); });
                            });
            // With a user logged on, and in the repeat pass, only the machine's folder and then
            // the root are tried.
            return MachineOrRoot(rsfCommonAdmintools);
        case dvStartMenu:
            return UserOrRoot(rsfStartMenu);
        case dvPrograms:
            return UserOrRoot(rsfPrograms);
        case dvCommonPrograms:
            return SharedFolder(rsfCommonPrograms);
        case dvDesktopDirectory:
            return UserOrRoot(rsfDesktopDirectory);
        case dvCommonDesktopDirectory:
            return SharedFolder(rsfCommonDesktopDirectory);
        case dvCommonStartup:
            return UserOrRoot(rsfCommonStartup);
        case dvMyPictures:
            return UserOrRoot(rsfMyPictures);
        case dvTemplates:
            return UserOrRoot(rsfTemplates);
        case dvNetHood:
            return UserOrRoot(rsfNetHood);
        case dvPrintHood:
            return UserOrRoot(rsfPrintHood);
        // An entry without a case here is set to an empty string.
        default:
            return {};
        }
    }

    // C and Block are references, so the context and the block must outlive the resolver; M and L
    // are copied names.
    const TVariableContext& C;
    DeploymentVariableBlock& Block;
    TRegime Regime;
    QString M;
    QString L;
};

} // namespace

void DeploymentVariableBlock::Set(int entry, const QString& value) {
    // at() checks the index and throws for one outside the block; the repeat pass catches that
    // like any other failure. A longer value keeps only its first DeploymentVariableMaxLength
    // characters.
    FEntries.at(std::size_t(entry)) = value.left(DeploymentVariableMaxLength);
}

bool DeploymentVariableBlock::IsEmpty() const {
    // True only when every entry is empty, and also for a block with no entries.
    for (const QString& entry : FEntries) {
        if (!entry.isEmpty())
            return false;
    }
    return true;
}

QString DeploymentVariableName(int entry) {
    // Linear search; an entry with no row in kVariableNames gets an empty name.
    for (const TVariableName& v : kVariableNames) {
        if (v.Entry == entry)
            return QString::fromLatin1(v.Name);
    }
    return {};
}

int ActionFolderEntry(const QString& specialFolderName) {
    for (const TActionFolder& f : kActionFolders) {
        // The comparison is case-sensitive: "rsfDeskTop" matches but "rsfDesktop" does not, and an
        // unknown name gives -1.
        if (specialFolderName == QLatin1StringView(f.Name))
            return f.Entry;
    }
    return -1;
}

bool ResolveDeploymentVariables(const TVariableContext& context, DeploymentVariableBlock& block) {
    // The profile in use, which four variables build on, is worked out once for all of them.
    const TProfilePathScope profilePaths;
    try {
        // The profile scope declared above stays alive across this pass and the repeat.
        TResolver(context, block, context.UserLoggedOn ? TRegime::Interactive : TRegime::NobodyOn).Run();
        return true;
    } catch (...) {
        LogErrorEntry(ExceptionText(), context.MachineName, QStringLiteral("ResolveDeploymentVariables"));
    }
    // Any exception from the first pass is logged against the machine name and leads here. The
    // repeat overwrites the entries it can work out, and false tells the caller that the first
    // pass did not finish.
    TResolver(context, block, TRegime::Repeat).Run();
    return false;
}

void AddFetchRows(const TVariableContext& context, const DeploymentVariableBlock& block,
                  const std::function<void(const QString& variable, const QString& data)>& addVariable) {
    const QString& m = context.MachineName;
    // The entries are walked by value, so these two ranges rely on the entries being numbered
    // consecutively from dvRootDir to dvProfileAll and from dvFavorites to dvPrintHood.
    for (int entry = dvRootDir; entry <= dvProfileAll; ++entry)
        addVariable(DeploymentVariableName(entry), block[entry]);
    for (int entry = dvFavorites; entry <= dvPrintHood; ++entry)
        addVariable(DeploymentVariableName(entry), block[entry]);

    QString text;
    if (!GetRemoteSystemRootName(m, text))
        text.clear();
    addVariable(QStringLiteral("%windowsfolder%"), text);
    // %rootdir% and %profilecurr% are listed a second time here, after the range rows.
    addVariable(QStringLiteral("%rootdir%"), block[dvRootDir]);
    if (!GetRemoteSpecialFolder(m, rsfProfileDirectory, text))
        text.clear();
    // mid(3) drops the first three characters, so "C:\Users" gives "Users".
    addVariable(QStringLiteral("%profilerootpart%"), text.mid(3));
    if (!GetRemoteSystemDrive(m, text))
        text.clear();
    // The drive letter gets its colon: "C" gives "C:", and a failed lookup gives ":" alone.
    addVariable(QStringLiteral("%installdrive%"), text + u':');
    addVariable(QStringLiteral("%profilecurr%"), block[dvProfileCurr]);
    addVariable(QStringLiteral("%username%"), context.LoggedOnUser);
    addVariable(QStringLiteral("%UserDomain%"), context.LoggedOnUserDomain);
    addVariable(QStringLiteral("%InstUserData%"), context.InstUserData);
    addVariable(QStringLiteral("%InstUserDataRemote%"), context.InstUserDataRemote);
    // text is emptied before each of the next four calls, whose results are not checked, so a call
    // that writes nothing gives an empty row rather than the previous value.
    text.clear();
    RemoteAllUsersProfilePath(m, text);
    addVariable(QStringLiteral("%ZUQGetAllUsersPath%"), text);
    text.clear();
    RemoteUserProfilePath(m, text);
    addVariable(QStringLiteral("%ZUQGetCurrentUserPath%"), text);
    text.clear();
    RemoteProfileUserName(m, text);
    addVariable(QStringLiteral("%ZUQGetUserName%"), text);
    text.clear();
    RemoteAllUsersFolderName(m, text);
    addVariable(QStringLiteral("%ZUQGetAllUsersPartName%"), text);
}
