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

/// Longest machine names: a DNS label (one part between dots, also a name without dots, which as a DNS host
/// name may be longer than a NetBIOS name's 15 characters) and a whole DNS name.
constexpr int MaxDnsLabelLength = 63;
constexpr int MaxDnsNameLength = 255;

/// Checks a machine name given by the user (typed, pasted or read from a list) before it is listed: the
/// name becomes part of paths on the machine ("\\NAME\C$\..."), so only a name a Windows computer can
/// have passes. Blanks around the name and a leading "\\" (the UNC prefix) are dropped, so that "\\PC"
/// and "PC" name one machine; Name receives what is left. Refused, with the reason in Reason: an empty
/// name, a path separator ("\" or "/"), "..", an empty part between dots (a leading or trailing "."), a
/// part starting or ending with "-", the characters Windows forbids in computer names (blanks, controls and
/// " * : < > ? | , ~ ! @ # $ % ^ & ' ( ) { } [ ] ; = + `), a lone half of a surrogate pair, a Unicode
/// noncharacter, a part longer than MaxDnsLabelLength and a whole name longer than MaxDnsNameLength (both in
/// bytes of UTF-8), and a name of digits alone. Digits with dots pass only as a dotted address: four numbers
/// from 0 to 255, which the network takes as the machine's address.
bool CheckMachineName(const QString& text, QString& name, QString& reason);

bool ConnectMachine(const QString& machine, const QString& user, const QString& password, DWORD flags = 0);
bool ConnectMachineEx(const QString& machine, const QString& user, const QString& password, DWORD flags,
                      QString& errorText);
bool DisconnectMachine(const QString& machine, bool force);
/// DisconnectMachine for a clean-up that cancels whatever connection to the machine there may be: true when none
/// is left. No connection to cancel (ERROR_NOT_CONNECTED) is recorded, not logged; any other failure is
/// reported and logged as DisconnectMachine reports it.
bool DisconnectMachineIfConnected(const QString& machine, bool force);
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
