#pragma once
// The simulated Windows network that platform/win reaches on this computer.
//
// A network is one folder:
//   network.json               providers, domains and workgroups (controllers, accounts, groups, trusts),
//                              "localMachine", "logon" (the account the program runs as), "passthrough"
//   machines/NAME/machine.json one machine (see TSimMachine for the fields)
//   machines/NAME/HKLM.reg     its HKEY_LOCAL_MACHINE in the regedit text format (regfile.h)
//   machines/NAME/drives/C/... its drive C: (\\NAME\C$\... or, on the local machine, C:\...)
//
// How the platform layer uses it (every call sets the thread's last error itself; simnet returns codes):
//
//   TSimNetwork& net = TSimNetwork::Shared();     // opened once, shared by every thread
//   TSimMachine* m = net.FindMachine(u"\\\\pc1"); // "\\PC1", "pc1", "pc1.corp.example" or "10.1.0.11"
//   DWORD rc = net.CheckAccess(m, TSimAccess::Admin);     // 0, ERROR_BAD_NETPATH or ERROR_ACCESS_DENIED
//   if (auto f = m->TakeFault("OpenSCManager")) ...       // injected failures (code and/or text)
//   QMutexLocker lock(&m->Mutex());               // one lock per machine for its mutable state:
//   simnet::TRegKeyPtr hklm = m->LocalMachineKey();       //   registry (loaded on first use), services,
//   simnet::TRegKeyPtr hku = m->UsersKey();               //   sessions, held-open files
//   m->SaveKeyHive(*key);                         // after a registry change: writes the hive's file back
//
// Registry calls: RegConnectRegistry checks CheckRemoteRegistry (ERROR_BAD_NETPATH when the machine's
// "RemoteRegistry" service is not running, except on NT 4) then CheckAccess(Connect) (from Windows 2000 on
// administrators and backup operators only); writes need CheckAccess(Admin). HKEY_CURRENT_USER of the program is
// UsersKey()->FindSubKey(net.LogonSid()) on net.LocalMachine(). Keys with Hive() == nullptr are volatile (HKU itself,
// .DEFAULT). RegLoadKey/RegUnLoadKey: TSimMachine::LoadHive / UnloadHive (path as the machine sees it, "C:\...").
//
// Files: ResolvePath maps "\\NAME\X$\p", "\\NAME\ADMIN$\p", "X:\p" (local machine) and native paths to
// the real file, matching each component without regard to case (".." stops at the share's or the drive's
// root, and nothing resolves outside the machine's folder); IsHeldOpen tells whether a file is held
// open by the machine (a loaded hive, machine.json "openFiles"): exclusive opens and deletes then fail with
// ERROR_SHARING_VIOLATION.
//
// Identity: the program runs as network.json's logon. AddConnection (WNetAddConnection2) checks an account
// and password and records a session on the machine; until CancelConnection every access goes as that
// account. A share or registry access as the logon leaves the logon connected (NoteLogonAccess): other
// credentials then fail with ERROR_SESSION_CREDENTIAL_CONFLICT until CancelConnection. Service states,
// sessions and loaded hives live in memory only.
//
// Tests open their own copy with TSimNetwork::OpenShared(folder), which replaces the shared network (the
// previous one stays alive until exit, so stale pointers held by other threads remain valid).
#include "platform/simnet/regtree.h"

#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace simnet {

/// An injected failure: the call fails with Code (a Windows error, an NTSTATUS or an HRESULT, as the call
/// reports) and, for calls that report texts, Text. Remaining counts the failures left (-1: always). With
/// Raise the call raises ESimFault instead of failing (machine.json: {"code": 5, "raise": true}), as a call
/// interrupted by a broken connection or a fault inside the service raises on Windows.
struct TSimFault {
    std::uint32_t Code = 0;
    QString Text;
    int Remaining = -1;
    bool Raise = false;
};

/// What a call with a raising fault throws.
class ESimFault : public std::runtime_error {
public:
    ESimFault(const QString& call, const TSimFault& fault);
    QString Call;
    std::uint32_t Code = 0;
};

struct TSimAccount {
    QString Authority; // the domain, or the machine for a local account
    QString Name;
    QString Password;
    QString Sid;
    std::uint32_t Rid = 0;
    QString FullName;
    bool Disabled = false;

    QString QualifiedName() const { return Authority + u'\\' + Name; }
};

struct TSimGroup {
    QString Authority;
    QString Name;
    QString Sid;
    std::uint32_t Rid = 0;
    QString Comment;
    QStringList Members; // "name" (same authority) or "AUTHORITY\name"; accounts or groups
};

struct TSimDomain {
    QString Name;
    bool IsWorkgroup = false;
    QString DnsName;
    QString Sid;
    QString Provider;
    QStringList Controllers; // machine names; the first is the primary domain controller
    QStringList Trusts;      // domains whose accounts this domain's machines accept
    std::vector<TSimAccount> Accounts;
    std::vector<TSimGroup> Groups;

    const TSimAccount* FindAccount(const QString& name) const;
    const TSimGroup* FindGroup(const QString& name) const;
};

struct TSimProvider {
    QString Name;
    std::uint32_t NetType = 0x20000; // WNNC_NET_LANMAN
    QStringList Domains;
};

struct TSimTransport {
    QString Name;    // device name, "\Device\NetBT_Tcpip_{...}"
    QString Address; // 12 hexadecimal digits
    std::uint32_t QualityOfService = 0;
    std::uint32_t VcCount = 0;
    bool WanIsh = false;
};

struct TSimService {
    QString Name;
    QString DisplayName;
    QString BinaryPath;
    QString Account = QStringLiteral("LocalSystem");
    QString LoadOrderGroup;
    std::uint32_t ServiceType = 0x10;   // SERVICE_WIN32_OWN_PROCESS
    std::uint32_t StartType = 3;        // SERVICE_DEMAND_START
    std::uint32_t ErrorControl = 1;     // SERVICE_ERROR_NORMAL
    std::uint32_t State = 1;            // SERVICE_STOPPED
    std::uint32_t ControlsAccepted = 1; // SERVICE_ACCEPT_STOP
    std::uint32_t CheckPoint = 0;
    std::uint32_t WaitHint = 0;
    QStringList Dependencies;     // services this one needs
    bool HangsOnStop = false;     // a stop leaves it STOP_PENDING with a checkpoint that never moves
    std::uint32_t StartError = 0; // StartService fails with this code
    bool MarkedForDelete = false;
};

struct TSimLoggedOnUser {
    QString Sid;
    QString ProfilePath; // as the machine sees it: "C:\Documents and Settings\jsmith"
    QString ClassesPath; // UsrClass.dat; empty: the usual place for the machine's system
};

struct TWmiClass {
    QString Name;
    QList<QVariantMap> Instances;
};

enum class TSimAccess {
    Connect, // a valid account: the remote registry read, IPC
    Admin,   // membership of Administrators: registry writes, services, administrative shares
};

class TSimNetwork;

/// One machine. The facts read from machine.json are fixed after the open and read without a lock;
/// everything marked "mutable state" is read and changed under Mutex().
class TSimMachine {
public:
    TSimMachine(TSimNetwork* network, const QString& folder);
    ~TSimMachine();
    TSimMachine(const TSimMachine&) = delete;
    TSimMachine& operator=(const TSimMachine&) = delete;

    // Facts.
    QString Name;          // in capitals
    QString Domain;        // domain or workgroup name
    bool InDomain = false; // a member (or controller) of Domain; false: Domain is a workgroup
    bool IsDomainController = false;
    QString AddressText;
    std::uint32_t Address = 0; // IPv4, host order; 0: none
    bool Online = true;
    int PingMs = 1;
    qint64 ClockOffsetMs = 0;
    int TimeZoneBias = -1; // minutes west of UTC; -1: not known
    QString OsVersion;     // "4.0", "5.0", "5.1", "5.2", "6.0"
    QString OsName;
    QString OsBuild;
    QString ServicePack;
    bool Is64Bit = false;
    QString SystemRoot = QStringLiteral("C:\\WINDOWS");
    QString Sid; // the machine's own SID (its local accounts)
    std::vector<TSimTransport> Transports;
    std::vector<TSimAccount> LocalAccounts;
    std::vector<TSimGroup> LocalGroups;
    std::vector<TSimLoggedOnUser> LoggedOnAtStart;
    QHash<QString, TWmiClass> Wmi; // by class name in capitals
    QString Folder;                // machines/NAME

    TSimNetwork& Network() const { return *FNetwork; }
    bool IsNT4() const { return OsVersion.startsWith(QLatin1StringView("4.")); }
    int OsMajor() const;
    const TSimAccount* FindLocalAccount(const QString& name) const;
    const TSimGroup* FindLocalGroup(const QString& name) const;
    const TWmiClass* FindWmiClass(const QString& name) const;
    /// The machine's clock now, in UTC milliseconds since 1970.
    qint64 ClockNowUtcMs() const;

    QRecursiveMutex& Mutex() const { return FMutex; }

    // Mutable state (hold Mutex()).
    std::vector<TSimService> Services;
    TSimService* FindService(const QString& name);
    std::optional<TSimAccount> Session; // the account of WNetAddConnection2, until cancelled
    bool LogonConnected = false;        // a share or registry access under the logon left a connection

    /// HKEY_LOCAL_MACHINE, read from HKLM.reg on first use.
    TRegKeyPtr LocalMachineKey();
    /// Why HKLM.reg did not load ("file: reason", read on first use as LocalMachineKey does); empty when the
    /// machine's HKEY_LOCAL_MACHINE is usable.
    QString LocalMachineLoadError();
    /// HKEY_USERS with the hives of the users logged on at start (loaded on first use) and of RegLoadKey.
    TRegKeyPtr UsersKey();
    /// Why the hives of the network's logon user at this machine (its own and its classes) did not load ("file:
    /// reason", one line each, loaded as UsersKey does); empty when they are usable or the user has none here.
    QString LogonUserLoadError();
    /// Writes the logon user's own hive at this machine back to its file, as every registry write does: "file:
    /// reason" when it cannot be written (the file is then as it was); empty when it was written, failed to load or
    /// the user has none here.
    QString LogonUserWriteError();
    /// RegLoadKey: loads the file (a path as the machine sees it) under HKU\SubKey. Windows error code.
    std::uint32_t LoadHive(const QString& subKey, const QString& machinePath);
    std::uint32_t UnloadHive(const QString& subKey);
    /// Writes the hive that holds Key back to its file (nothing for a volatile key). Windows error code:
    /// ERROR_CANTWRITE when the file cannot be written (it is then as it was), ERROR_REGISTRY_CORRUPT for a
    /// hive whose file failed to load.
    std::uint32_t SaveKeyHive(const TRegKey& key);
    /// The first problem met while loading a hive file (empty when none).
    QString RegistryLoadError() const { return FRegistryError; }

    /// Files held open (machine paths, compared without regard to case): machine.json "openFiles" and the
    /// files of loaded hives.
    bool IsHeldOpen(const QString& machinePath) const;
    void HoldOpen(const QString& machinePath);
    void ReleaseHeld(const QString& machinePath);

    /// Maps a path as the machine sees it ("C:\dir\file") to the real file below drives/. The names of
    /// existing files and folders found are kept, so that the next access does not search their folders again;
    /// a kept name is checked before use (a file renamed or removed meanwhile is searched anew).
    QString NativePath(const QString& machinePath) const;
    /// Forgets the kept names of a file or folder and of everything below it (after a rename or removal).
    void ForgetNativePath(const QString& machinePath) const;

    /// Injected failures of a named call ("NetRemoteTOD", "OpenSCManager", ...). TakeFault consumes one; a
    /// raising fault is thrown from here as ESimFault.
    std::optional<TSimFault> TakeFault(const QString& call);
    void SetFault(const QString& call, const TSimFault& fault);
    void ClearFaults();

    /// Round trips to this machine so far: every call that addresses it from another computer (each
    /// reachability check the network's latency is spent on).
    std::uint64_t RoundTrips() const { return FRoundTrips.load(std::memory_order_relaxed); }
    void ResetRoundTrips() { FRoundTrips.store(0, std::memory_order_relaxed); }

private:
    friend class TSimNetwork;
    bool LoadJson(const QByteArray& json, QString* error);
    void EnsureUsersLoaded();
    std::uint32_t LoadHiveLocked(const QString& subKey, const QString& machinePath, THiveKind kind, bool mustExist);

    TSimNetwork* FNetwork;
    mutable QRecursiveMutex FMutex;
    std::unique_ptr<TRegHive> FHklm;
    TRegKeyPtr FUsers;
    bool FUsersLoaded = false;
    struct TLoadedHive {
        std::unique_ptr<TRegHive> Hive;
        QString HeldPath; // the file RegLoadKey holds open
    };
    std::vector<TLoadedHive> FUserHives;
    QString FRegistryError;
    QSet<QString> FHeldOpen; // machine paths in capitals
    QHash<QString, int> FHeldCount;
    QHash<QString, TSimFault> FFaults; // by call name in capitals
    mutable QMutex FNativeMutex;
    mutable QHash<QString, QString> FNativeNames; // "C:\DIR\FILE" in capitals -> the real file (no link on its way)
    mutable std::atomic<std::uint64_t> FRoundTrips{0};
};

/// A path resolved by TSimNetwork::ResolvePath.
struct TSimPath {
    TSimMachine* Machine = nullptr; // null: a native path of this computer
    QString MachinePath;            // "C:\dir\file" as the machine sees it
    QString NativePath;             // the real file
    bool AdminShare = false;        // reached over the network as \\NAME\X$ or \\NAME\ADMIN$
};

class TSimNetwork {
public:
    /// Opens a network folder; null with Error on failure.
    static std::unique_ptr<TSimNetwork> Load(const QString& folder, QString* error = nullptr);

    /// The network of this process: KARVELO_NETWORK, else "network" beside the program, created from the
    /// demo network shipped with the program when it is missing. Opened on first use, once.
    static TSimNetwork& Shared();
    /// Replaces the shared network by the one in Folder (tests). Returns null with Error on failure.
    static TSimNetwork* OpenShared(const QString& folder, QString* error = nullptr);
    /// The folder Shared() uses, and the copy of the demo network made when it is missing.
    static QString DefaultFolder();
    static QString DemoNetworkFolder();
    /// Makes Folder a copy of the demo network when it holds no network.json yet. The copy is made beside it
    /// and renamed into place, so a folder with a network.json is always complete, also while several
    /// processes prepare it at once. A folder that holds other files but no network.json is left alone and
    /// refused. False with Error (the folders and the reason) when it cannot.
    static bool PrepareFolder(const QString& folder, QString* error = nullptr);
    /// PrepareFolder, then OpenShared; null with Error when either fails.
    static TSimNetwork* PrepareAndOpenShared(const QString& folder, QString* error = nullptr);
    /// Copies every file and folder of From into To (made when missing); false with Error on the first failure.
    static bool CopyFolder(const QString& from, const QString& to, QString* error = nullptr);

    ~TSimNetwork();
    TSimNetwork(const TSimNetwork&) = delete;
    TSimNetwork& operator=(const TSimNetwork&) = delete;

    const QString& Folder() const { return FFolder; }
    bool Passthrough() const { return FPassthrough; }

    /// A machine by name ("\\PC1", "pc1", "pc1.dns.suffix") or dotted IPv4 address; null when unknown.
    TSimMachine* FindMachine(QStringView nameOrAddress) const;
    TSimMachine* FindMachineByName(QStringView name) const;
    /// FindMachine, except that an empty name (also "\\" alone) is the local machine.
    TSimMachine* MachineOrLocal(QStringView nameOrAddress) const;
    TSimMachine* FindMachineByAddress(std::uint32_t address) const;
    /// Every machine, sorted by name.
    const std::vector<TSimMachine*>& Machines() const { return FSorted; }
    TSimMachine* LocalMachine() const { return FLocal; }
    const QString& LocalMachineName() const { return FLocalName; }

    const std::vector<TSimProvider>& Providers() const { return FProviders; }
    const std::vector<TSimDomain>& Domains() const { return FDomains; }
    const TSimDomain* FindDomain(const QString& name) const;

    // Identity.
    const TSimAccount& Logon() const { return FLogon; }
    QString LogonSid() const { return FLogon.Sid; }
    /// An account name as Machine sees it: "AUTH\name", "name@dns" or "name" (the machine's local accounts,
    /// then its domain's, then the logon's domain). Null when unknown.
    const TSimAccount* ResolveAccount(const TSimMachine& machine, const QString& name) const;
    const TSimAccount* FindAccountBySid(const QString& sid) const;
    /// The account Machine knows Account as: Account itself when it is Machine's local account or one of the
    /// domains it trusts; else a local account of the same name and password; null when it is not valid.
    const TSimAccount* Principal(const TSimMachine& machine, const TSimAccount& account) const;
    bool IsAdministrator(const TSimMachine& machine, const TSimAccount& principal) const;
    /// Is Principal a member of Group (directly or through nested groups)?
    bool IsMemberOf(const TSimMachine& machine, const TSimGroup& group, const TSimAccount& principal) const;
    /// The groups (local to Machine or of a domain) Member names, resolved; unknown names are skipped.
    const TSimGroup* ResolveGroup(const TSimMachine& machine, const QString& name) const;

    /// WNetAddConnection2 on Machine: User/Password null mean "not passed". Windows error code.
    std::uint32_t AddConnection(TSimMachine& machine, const QString* user, const QString* password);
    /// Other credentials than those of the machine's connection fail with ERROR_SESSION_CREDENTIAL_CONFLICT,
    /// also when the connection was made by an access under the logon (NoteLogonAccess) and not yet cancelled.
    std::uint32_t CancelConnection(TSimMachine& machine);
    /// An access over the network (an administrative share, the remote registry) without a session: the logon,
    /// when the machine knows it, now has a connection there.
    void NoteLogonAccess(TSimMachine& machine) const;
    /// The account every access to Machine goes as: its session, else the logon.
    TSimAccount EffectiveAccount(TSimMachine& machine) const;

    /// 0, or ERROR_BAD_NETPATH for a null (unknown) or offline machine. Every call that addresses a remote
    /// machine asks this first, so the network's latency is spent here (see LatencyMs).
    std::uint32_t CheckReachable(const TSimMachine* machine) const;

    /// Milliseconds each reachability check of a machine other than the local one waits, as a round trip
    /// over a real network would (network.json "latencyMs", 0 by default: no wait). For measuring how runs
    /// overlap their waits.
    int LatencyMs() const { return FLatencyMs.load(); }
    void SetLatencyMs(int ms) { FLatencyMs.store(std::max(ms, 0)); }
    /// Reachable, and the effective account may do it: 0, ERROR_BAD_NETPATH or ERROR_ACCESS_DENIED.
    /// The local machine itself is always allowed: the program runs there.
    std::uint32_t CheckAccess(TSimMachine* machine, TSimAccess access) const;
    /// The remote registry answers: reachable and "RemoteRegistry" running (NT 4 always answers).
    std::uint32_t CheckRemoteRegistry(TSimMachine* machine) const;
    /// Whether a remote registry connection already made to the machine still answers: the machine is online
    /// and its remote registry runs. A request over an open connection travels with it, so this asks nothing
    /// of the network (no round trip, no latency); it only tells a connection whose far end has gone.
    bool ConnectionAnswers(TSimMachine* machine) const;

    /// Round trips to every machine of the network so far (see TSimMachine::RoundTrips), and their reset.
    std::uint64_t RoundTrips() const;
    void ResetRoundTrips();

    /// Files: see the comment at the top. With CheckAccess an administrative share needs Admin access.
    std::uint32_t ResolvePath(const QString& path, TSimPath& out, bool checkAccess = true) const;
    bool IsHeldOpen(const TSimPath& path) const;

    /// Faults for tests: Machine empty means the local machine.
    bool SetFault(const QString& machine, const QString& call, const TSimFault& fault);
    void ClearFaults();

private:
    TSimNetwork() = default;
    bool LoadNetworkJson(QString* error);
    bool LoadMachines(QString* error);
    static QString NormalizeName(QStringView name);

    QString FFolder;
    bool FPassthrough = false;
    std::atomic<int> FLatencyMs{0};
    std::vector<TSimProvider> FProviders;
    std::vector<TSimDomain> FDomains;
    QString FLocalName;
    TSimMachine* FLocal = nullptr;
    TSimAccount FLogon;
    std::vector<std::unique_ptr<TSimMachine>> FMachines;
    std::vector<TSimMachine*> FSorted;
    QHash<QString, TSimMachine*> FByName;
    QHash<std::uint32_t, TSimMachine*> FByAddress;
};

/// Dotted IPv4 text to a host-order number; false when it is not one.
bool ParseIPv4(QStringView text, std::uint32_t& address);

/// Calls Work(i) for every i below Count, spread over up to 16 threads once there are MinimumForThreads items
/// or more (fewer are not worth a thread). Returns the first error by index that a call gave, or an empty text.
QString RunInParallel(std::size_t count, std::size_t minimumForThreads,
                      const std::function<QString(std::size_t)>& work);

} // namespace simnet
