/*
 * Implements the connection calls of the Windows network API over the shared simulated network,
 * TSimNetwork::Shared(). Each call first takes any fault injected under its own name, on the
 * target machine or on the local machine, and otherwise hands the work to the network's
 * reachability, connection and access checks. Every path ends in Result or SetLastError, so the
 * returned code and the last OS error agree. WNetAddConnection2 accepts only the lanman provider,
 * no local device name, and a remote name with either no share, IPC$ or an administrative share.
 */
#include "platform/win/wnet.h"

#include "platform/simnet/simnet.h"
#include "platform/win/computername.h"

using simnet::TSimMachine;
using simnet::TSimNetwork;

namespace {

// Stores the code as the last OS error and returns it, so a caller reading either sees the same
// value.
DWORD Result(DWORD code) {
    SetLastError(code);
    return code;
}

// Matches a drive share such as "C$" (a letter, then '$') or ADMIN$ in any case; IPC$ does not
// match.
bool IsAdministrativeShare(const QString& share) {
    return (share.size() == 2 && share[1] == u'$' && share[0].isLetter()) ||
           share.compare(QLatin1StringView("ADMIN$"), Qt::CaseInsensitive) == 0;
}

// "\\NAME" or "\\NAME\SHARE" into its parts; false for anything else.
bool SplitRemoteName(const QString& remote, QString& machine, QString& share) {
    QString r = remote;
    // Forward slashes count as backslashes, so "//HOST/C$" splits like "\\HOST\C$".
    r.replace(u'/', u'\\');
    if (!r.startsWith(QLatin1StringView("\\\\")))
        return false;
    // Empty parts are skipped, so "\\HOST\" gives one part; "\\A\B\C" gives three and is refused.
    const QStringList parts = r.mid(2).split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    machine = parts[0];
    share = parts.size() > 1 ? parts[1] : QString();
    return true;
}

// Returns the first provider of the lanman type, or a fixed default name when the network lists
// none.
QString LanmanProvider(const TSimNetwork& net) {
    for (const simnet::TSimProvider& p : net.Providers()) {
        if (p.NetType == WNNC_NET_LANMAN)
            return p.Name;
    }
    return QStringLiteral("Microsoft Windows Network");
}

} // namespace

DWORD WNetAddConnection2(const NETRESOURCE& netResource, const QString* password, const QString* userName,
                         DWORD flags) {
    Q_UNUSED(flags);
    TSimNetwork& net = TSimNetwork::Shared();
    // An empty provider means any provider; a named one must equal the lanman provider's name
    // exactly, case included.
    if (!netResource.lpProvider.isEmpty() && netResource.lpProvider != LanmanProvider(net))
        return Result(ERROR_BAD_PROVIDER);
    if (!netResource.lpLocalName.isEmpty())
        return Result(ERROR_BAD_DEVICE); // the program never maps drive letters
    QString name;
    QString share;
    if (!SplitRemoteName(netResource.lpRemoteName, name, share))
        return Result(ERROR_BAD_NET_NAME);
    TSimMachine* machine = net.FindMachine(name);
    // The lookup result is passed as is, null for an unknown machine included, and any failure
    // becomes ERROR_BAD_NETPATH.
    if (net.CheckReachable(machine) != ERROR_SUCCESS)
        return Result(ERROR_BAD_NETPATH);
    if (!share.isEmpty() && share.compare(QLatin1StringView("IPC$"), Qt::CaseInsensitive) != 0 &&
        !IsAdministrativeShare(share))
        return Result(ERROR_BAD_NET_NAME);
    // An injected fault takes the place of the connection; a fault with code 0 is reported as
    // ERROR_EXTENDED_ERROR.
    if (auto fault = machine->TakeFault(QStringLiteral("WNetAddConnection2")))
        return Result(fault->Code ? fault->Code : ERROR_EXTENDED_ERROR);
    bool hadSession = false;
    {
        // This is read under the machine's mutex before AddConnection, so a refused administrative
        // share can tell whether this call created the session.
        QMutexLocker lock(&machine->Mutex());
        hadSession = machine->Session.has_value();
    }
    const DWORD rc = net.AddConnection(*machine, userName, password);
    if (rc != ERROR_SUCCESS)
        return Result(rc);
    // An administrative share accepts administrators only; a refused connection leaves no session behind.
    if (IsAdministrativeShare(share) && net.CheckAccess(machine, simnet::TSimAccess::Admin) != ERROR_SUCCESS) {
        // Only a session this call opened is cancelled; an earlier connection to the machine
        // survives the refusal.
        if (!hadSession)
            net.CancelConnection(*machine);
        return Result(ERROR_ACCESS_DENIED);
    }
    return Result(ERROR_SUCCESS);
}

// The share part is ignored: any name that splits and names a known machine cancels that machine's
// session.
DWORD WNetCancelConnection2(const QString& name, DWORD flags, BOOL force) {
    Q_UNUSED(flags);
    Q_UNUSED(force);
    TSimNetwork& net = TSimNetwork::Shared();
    QString machineName;
    QString share;
    if (!SplitRemoteName(name, machineName, share))
        return Result(ERROR_NOT_CONNECTED);
    TSimMachine* machine = net.FindMachine(machineName);
    if (!machine)
        return Result(ERROR_NOT_CONNECTED);
    if (auto fault = machine->TakeFault(QStringLiteral("WNetCancelConnection2")))
        return Result(fault->Code ? fault->Code : ERROR_NOT_CONNECTED);
    return Result(net.CancelConnection(*machine));
}

// A fault on the local machine comes first; then the first provider of the requested type wins,
// and the lanman type falls back to the default name.
DWORD WNetGetProviderName(DWORD netType, QString& providerName, DWORD& bufferSize) {
    TSimNetwork& net = TSimNetwork::Shared();
    if (TSimMachine* local = net.LocalMachine()) {
        if (auto fault = local->TakeFault(QStringLiteral("WNetGetProviderName")))
            return Result(fault->Code ? fault->Code : ERROR_NO_NETWORK);
    }
    QString name;
    for (const simnet::TSimProvider& p : net.Providers()) {
        if (p.NetType == netType) {
            name = p.Name;
            break;
        }
    }
    if (name.isEmpty() && netType == WNNC_NET_LANMAN)
        name = LanmanProvider(net);
    if (name.isEmpty())
        return Result(ERROR_NO_NETWORK);
    // The size counts the terminator: a 25-character name needs 26, so a bufferSize of 10 becomes
    // 26 with ERROR_MORE_DATA and providerName is left untouched.
    if (bufferSize < DWORD(name.size() + 1)) {
        bufferSize = DWORD(name.size() + 1);
        return Result(ERROR_MORE_DATA);
    }
    providerName = name;
    return Result(ERROR_SUCCESS);
}

bool GetComputerName(QString& buffer, DWORD& size) {
    TSimNetwork& net = TSimNetwork::Shared();
    if (TSimMachine* local = net.LocalMachine()) {
        if (auto fault = local->TakeFault(QStringLiteral("GetComputerName"))) {
            SetLastError(fault->Code ? fault->Code : ERROR_GEN_FAILURE);
            return false;
        }
    }
    const QString name = net.LocalMachineName();
    if (size < DWORD(name.size() + 1)) {
        size = DWORD(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    buffer = name;
    // On success the size excludes the terminator: "HOST" needs 5 but reports 4.
    size = DWORD(name.size());
    SetLastError(ERROR_SUCCESS);
    return true;
}
