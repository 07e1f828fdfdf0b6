#pragma once
// Network operations on a machine given by its name (with or without "\\"): authenticated connections,
// its time of day, its primary domain, a domain's controller, a user's groups, its MAC address and whether
// its remote registry answers. Failures give false (or an empty count) and leave the reason in the
// last-error slot; nothing raises except a missing network-management entry point.
#include "core/datetime.h"
#include "platform/win/winerror.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

/// Password texts of connections and WMI: chr(2) passes no password (the default one of the user named,
/// or of the current logon); chr(3) passes an empty password; anything else is passed as it is.
constexpr QChar NoPasswordChar = QChar(2);
constexpr QChar EmptyPasswordChar = QChar(3);
std::optional<QString> PasswordArgument(const QString& password);
QVariant PasswordToVariant(const QString& password);

struct TTransportEntry {
    QString Name;           // the device name after its last "_"
    bool IsPrimary = false; // the first entry with a name and the quality of service 65535
    QString Address;        // 12 hexadecimal digits
    QString DashedAddress;  // AA-BB-CC-DD-EE-FF
};

/// Domain kinds of GetDomainKind.
constexpr int dkWorkgroup = 0;
constexpr int dkOwnName = 1;
constexpr int dkDomain = 2;

bool ConnectMachine(const QString& machine, const QString& user, const QString& password, DWORD flags = 0);
bool ConnectMachineEx(const QString& machine, const QString& user, const QString& password, DWORD flags,
                      QString& errorText);
bool DisconnectMachine(const QString& machine, bool force);
/// The machine's local time (its UTC clock less its time zone when it reports one).
bool GetRemoteTime(const QString& machine, TDateTime& dateTime);
bool GetLocalComputerName(QString& name);
bool GetDomainKind(const QString& machine, int& kind, QString& domainName);
bool IsDomainMember(const QString& machine);
bool GetDCName(const QString& domain, QString& dcName);
/// Groups appended to List (what was appended stays on failure).
bool GetUserGroups(const QString& machine, const QString& user, QStringList& list);
bool GetUserLocalGroups(const QString& machine, const QString& user, QStringList& list);
int GetTransports(const QString& machine, std::vector<TTransportEntry>& entries);
bool GetMacAddress(const QString& machine, QString& mac, bool dashed);
bool IsRemoteRegistryAvailable(const QString& machine);
/// The LanMan network provider's name, read once at start-up (InitializeNetworkServices).
QString GetNetworkProviderName();
void InitializeNetworkServices();

/// How IsRemoteRegistryAvailable learns a machine's operating-system kind (the numbers of TOSKind: 3 NT 4,
/// 4 2000, 8 XP, 9 2003, 10 Vista). By default GetRemoteOSKind reads "CurrentVersion" from the machine's
/// registry; tests may install a table. Null restores the default.
using TRemoteOSKindReader = std::function<bool(const QString& machine, int& kind)>;
void SetRemoteOSKindReader(TRemoteOSKindReader reader);
