/*
 * Answers questions about other machines on the network: checks a typed machine name, connects to
 * and disconnects from a machine, and reads its clock, domain membership, user groups, transports
 * with their adapter address, whether its remote registry can be read, and this computer's network
 * provider name. Most calls go through the netbind forwarders, copy what a returned buffer holds
 * and then hand the buffer back. A failed call is reported through ReportErrorText or
 * ReportErrorCode and gives false or zero. The remote operating-system reader and the provider
 * name are process-wide state, each guarded by its own mutex.
 */
#include "core/network.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/netbind.h"
#include "core/services.h"
#include "platform/win/computername.h"
#include "platform/win/registryobject.h"
#include "platform/win/wnet.h"

#include <QDateTime>
#include <QMutex>

namespace {

// Read once by InitializeNetworkServices; gProviderRead marks that the read was tried, whether or
// not it found a name.
QMutex gProviderLock;
bool gProviderRead = false;
QString gLanmanProviderName;

// The machine's kind as the files and versions services read it; a CurrentVersion value of another type,
// on which the registry object raises, is a kind that cannot be read.
bool ReadRemoteOSKind(const QString& machine, int& kind) {
    TOSKind read = osUnknown;
    bool ok = false;
    try {
        ok = GetRemoteOSKind(machine, read);
    } catch (const ERegistryException&) {
        ok = false;
    }
    kind = int(ok ? read : osUnknown);
    return ok;
}

QMutex gOSKindLock;
// Replaceable through SetRemoteOSKindReader; IsRemoteRegistryAvailable copies it under gOSKindLock
// before calling it.
TRemoteOSKindReader gOSKindReader = ReadRemoteOSKind;

// The preferred buffer size in bytes for each group request; a listing that does not fit arrives
// with ERROR_MORE_DATA.
constexpr DWORD kPreferredGroupBuffer = 32768;

// The group listing shared by GetUserGroups and GetUserLocalGroups. Call runs one request.
template <typename TRecord, typename TCall> bool CollectGroups(TCall call, QStringList& list) {
    LPBYTE buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    NET_API_STATUS status = call(&buffer, &read, &total);
    // ERROR_MORE_DATA is taken as a partial answer; any other status but success ends the listing
    // with the code's text reported.
    if (status != NERR_Success && status != ERROR_MORE_DATA) {
        ReportErrorText(NetErrorMessage(status));
        return false;
    }
    // The request has no resume point: a repeated request hands out the first entries again, and the
    // list is complete for the caller once it holds as many entries as the first answer announced.
    const qsizetype target = qsizetype(total);
    while (true) {
        const auto* records = reinterpret_cast<const TRecord*>(buffer);
        for (DWORD i = 0; i < read; ++i)
            list.append(NetStrToStr(*reinterpret_cast<const LPCWSTR*>(&records[i])));
        netbind::NetApiBufferFree(buffer);
        buffer = nullptr;
        if (list.size() >= target)
            return true;
        // A request that hands out nothing would be repeated for ever; the list is incomplete.
        if (read == 0) {
            ReportErrorText(NetErrorMessage(ERROR_MORE_DATA));
            return false;
        }
        status = call(&buffer, &read, &total);
        if (status != NERR_Success && status != ERROR_MORE_DATA) {
            ReportErrorText(NetErrorMessage(status));
            return false;
        }
    }
}

} // namespace

// NoPasswordChar maps to no password at all, so ConnectMachine passes a null pointer;
// EmptyPasswordChar maps to an empty text; any other text passes unchanged.
std::optional<QString> PasswordArgument(const QString& password) {
    if (password == QString(NoPasswordChar))
        return std::nullopt;
    if (password == QString(EmptyPasswordChar))
        return QString(QLatin1StringView(""));
    return password;
}

// The same three cases as a variant: null, an empty text, or the text itself.
QVariant PasswordToVariant(const QString& password) {
    if (password == QString(NoPasswordChar))
        return QVariant();
    if (password == QString(EmptyPasswordChar))
        return QVariant(QString(QLatin1StringView("")));
    return QVariant(password);
}

bool CheckMachineName(const QString& text, QString& name, QString& reason) {
    reason.clear();
    name = ExcludeUncPrefix(text.trimmed());
    if (name.isEmpty()) {
        reason = QStringLiteral("no name is given");
        return false;
    }
    if (name.contains(u'\\') || name.contains(u'/')) {
        reason = QStringLiteral("a machine name holds no path separator (\"\\\" or \"/\")");
        return false;
    }
    if (name.contains(QStringLiteral(".."))) {
        reason = QStringLiteral("a machine name holds no \"..\"");
        return false;
    }
    static const QString forbidden = QStringLiteral("\"*:<>?|,~!@#$%^&'(){}[];=+`");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        char32_t code = c.unicode();
        // A valid surrogate pair is joined into one code point and both halves are consumed; a
        // half without its partner is refused.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, name[++i]);
        else if (c.isSurrogate()) {
            reason = QStringLiteral("a machine name holds no lone half of a surrogate pair");
            return false;
        }
        if (QChar::isNonCharacter(code)) {
            reason = QStringLiteral("a machine name holds no Unicode noncharacter (U+FDD0 to U+FDEF, U+FFFE, "
                                    "U+FFFF and the last two code points of every plane)");
            return false;
        }
        if (QChar::isSpace(code) || QChar::category(code) == QChar::Other_Control ||
            QChar::category(code) == QChar::Other_Format) {
            reason = QStringLiteral("a machine name holds no blank or control character");
            return false;
        }
        if (forbidden.contains(c)) {
            reason = QStringLiteral("a machine name holds none of the characters %1").arg(forbidden);
            return false;
        }
    }
    // DNS counts bytes, and a name that is not ASCII travels in UTF-8.
    if (name.toUtf8().size() > MaxDnsNameLength) {
        reason = QStringLiteral("a machine name is at most %1 bytes long in UTF-8").arg(MaxDnsNameLength);
        return false;
    }
    const QStringList parts = name.split(u'.');
    bool digitsOnly = true;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.startsWith(u'-') || part.endsWith(u'-')) {
            reason = QStringLiteral("each part of a machine name between dots starts and ends with a letter or "
                                    "a digit");
            return false;
        }
        if (part.toUtf8().size() > MaxDnsLabelLength) {
            reason = QStringLiteral("a machine name has at most %1 bytes in UTF-8 between dots").arg(MaxDnsLabelLength);
            return false;
        }
        // DigitsOnly stays true only when every unit of every part is an ASCII digit.
        for (const QChar c : part)
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    }
    // Digits alone name no computer: with dots they are its address, four numbers from 0 to 255, as the
    // network takes an address in place of a name.
    if (digitsOnly) {
        bool address = parts.size() == 4;
        for (const QString& part : parts)
            address = address && part.size() <= 3 && part.toInt() <= 255;
        if (!address) {
            reason = QStringLiteral("a machine name is not made of digits alone, and an address is four numbers "
                                    "from 0 to 255 between dots");
            return false;
        }
    }
    return true;
}

// The remote name is the machine with a UNC prefix, and an empty User is passed as null. A failure
// reports the text of WNetAddConnection2's code.
bool ConnectMachine(const QString& machine, const QString& user, const QString& password, DWORD flags) {
    NETRESOURCE resource;
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = IncludeUncPrefix(machine);
    const std::optional<QString> pass = PasswordArgument(password);
    const DWORD rc = WNetAddConnection2(resource, pass ? &*pass : nullptr, user.isEmpty() ? nullptr : &user, flags);
    if (rc != NO_ERROR) {
        ReportErrorText(NetErrorMessage(rc));
        return false;
    }
    return true;
}

bool ConnectMachineEx(const QString& machine, const QString& user, const QString& password, DWORD flags,
                      QString& errorText) {
    // Set first to the text of code 0, so a success leaves that text; after a failure it takes
    // what GetLastErrorText gives.
    errorText = SystemErrorText(0);
    if (ConnectMachine(machine, user, password, flags))
        return true;
    errorText = GetLastErrorText();
    return false;
}

namespace {
// Cancels the connection to the machine; with notConnectedExpected, that there was none is recorded, not reported.
bool CancelMachineConnection(const QString& machine, bool force, bool notConnectedExpected) {
    const DWORD rc = WNetCancelConnection2(IncludeUncPrefix(machine), 0, force ? 1 : 0);
    if (rc == ERROR_NOT_CONNECTED && notConnectedExpected) {
        RecordErrorCode(rc);
        return true;
    }
    if (rc != NO_ERROR) {
        ReportErrorCode(rc);
        return false;
    }
    return true;
}
} // namespace

bool DisconnectMachine(const QString& machine, bool force) {
    return CancelMachineConnection(machine, force, false);
}

bool DisconnectMachineIfConnected(const QString& machine, bool force) {
    // Nothing to cancel is an outcome the clean-up expects, no failure.
    return CancelMachineConnection(machine, force, true);
}

// The buffer's date and time are combined into one TDateTime value, with hundredths becoming
// milliseconds. A zone other than -1 is taken as minutes and subtracted, so a zone of 60 moves the
// value back one hour. The buffer is freed after its fields are read.
bool GetRemoteTime(const QString& machine, TDateTime& dateTime) {
    std::vector<char16_t> name;
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status = netbind::NetRemoteTOD(StrToNetStr(IncludeUncPrefix(machine), name), &buffer);
    if (status != NERR_Success) {
        ReportErrorText(NetErrorMessage(status));
        return false;
    }
    const auto* tod = reinterpret_cast<const TIME_OF_DAY_INFO*>(buffer);
    const QDate date(int(tod->tod_year), int(tod->tod_month), int(tod->tod_day));
    const QTime time(int(tod->tod_hours), int(tod->tod_mins), int(tod->tod_secs), int(tod->tod_hunds) * 10);
    double value = TDateTime::FromDate(date).Value + TDateTime::FromTime(time).Value;
    if (tod->tod_timezone != -1)
        value -= double(tod->tod_timezone) * TDateTime::OneMinute;
    dateTime = TDateTime(value);
    netbind::NetApiBufferFree(buffer);
    return true;
}

bool GetLocalComputerName(QString& name) {
    // Size is the capacity offered to GetComputerName; a failure reports the last system error.
    DWORD size = 260;
    if (!GetComputerName(name, size)) {
        ReportLastOSError();
        return false;
    }
    return true;
}

// An empty Machine means this computer, whose name is read first. The LSA name is freed right
// after the open, before its status is checked, so both paths give it back, and the policy handle
// is closed on every path that opened it. A SID in the primary-domain answer gives dkDomain, a
// name equal to the machine's own in any letter case gives dkOwnName, and anything else gives
// dkWorkgroup.
bool GetDomainKind(const QString& machine, int& kind, QString& domainName) {
    QString name = machine;
    if (name.isEmpty() && !GetLocalComputerName(name))
        return false;
    name = ExcludeUncPrefix(name);

    LSA_UNICODE_STRING systemName;
    StrToLsaString(systemName, name);
    SECURITY_QUALITY_OF_SERVICE qos{};
    qos.Length = sizeof(qos);
    qos.ImpersonationLevel = SecurityImpersonation;
    qos.ContextTrackingMode = SECURITY_DYNAMIC_TRACKING;
    qos.EffectiveOnly = false;
    LSA_OBJECT_ATTRIBUTES attributes{};
    attributes.Length = 24;
    attributes.SecurityQualityOfService = &qos;
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = netbind::LsaOpenPolicy(&systemName, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy);
    FreeLsaString(systemName);
    if (status != STATUS_SUCCESS) {
        ReportErrorCode(netbind::LsaNtStatusToWinError(status));
        LogStoredError();
        return false;
    }
    void* buffer = nullptr;
    status = netbind::LsaQueryInformationPolicy(policy, PolicyPrimaryDomainInformation, &buffer);
    if (status != STATUS_SUCCESS) {
        ReportErrorCode(netbind::LsaNtStatusToWinError(status));
        LogStoredError();
        netbind::LsaClose(policy); // the handle is given back whatever the query did
        return false;
    }
    const auto* info = static_cast<const POLICY_PRIMARY_DOMAIN_INFO*>(buffer);
    domainName = LsaStringToStr(info->Name);
    if (info->Sid)
        kind = dkDomain;
    else if (domainName.compare(name, Qt::CaseInsensitive) == 0)
        kind = dkOwnName;
    else
        kind = dkWorkgroup;
    netbind::LsaFreeMemory(buffer);
    netbind::LsaClose(policy);
    return true;
}

// False both when the machine is in no domain and when the question itself failed.
bool IsDomainMember(const QString& machine) {
    int kind = dkWorkgroup;
    QString domain;
    return GetDomainKind(machine, kind, domain) && kind == dkDomain;
}

// An empty Domain is passed as null. The answer buffer holds the controller's name as one wide
// text, which is copied before the buffer is freed.
bool GetDCName(const QString& domain, QString& dcName) {
    std::vector<char16_t> domainBuffer;
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status = netbind::NetGetDCName(nullptr, StrToNetStr(domain, domainBuffer), &buffer);
    if (status != NERR_Success) {
        ReportErrorText(NetErrorMessage(status));
        return false;
    }
    dcName = NetStrToStr(reinterpret_cast<LPCWSTR>(buffer));
    netbind::NetApiBufferFree(buffer);
    return true;
}

bool GetUserGroups(const QString& machine, const QString& user, QStringList& list) {
    std::vector<char16_t> server;
    std::vector<char16_t> name;
    // The server name gets a UNC prefix; an empty user name goes as null.
    LPCWSTR serverArg = StrToNetStr(IncludeUncPrefix(machine), server);
    LPCWSTR userArg = StrToNetStr(user, name);
    return CollectGroups<GROUP_USERS_INFO_0>(
        [&](LPBYTE* buffer, DWORD* read, DWORD* total) {
            return netbind::NetUserGetGroups(serverArg, userArg, 0, buffer, kPreferredGroupBuffer, read, total);
        },
        list);
}

bool GetUserLocalGroups(const QString& machine, const QString& user, QStringList& list) {
    std::vector<char16_t> server;
    std::vector<char16_t> name;
    LPCWSTR serverArg = StrToNetStr(IncludeUncPrefix(machine), server);
    LPCWSTR userArg = StrToNetStr(user, name);
    return CollectGroups<LOCALGROUP_USERS_INFO_0>(
        [&](LPBYTE* buffer, DWORD* read, DWORD* total) {
            return netbind::NetUserGetLocalGroups(serverArg, userArg, 0, 0, buffer, kPreferredGroupBuffer, read, total);
        },
        list);
}

// Returns the number of transports read and fills one entry for each; on failure Entries is empty
// and zero comes back. Only the first entry with a name and a quality of service of 0xFFFF is
// marked primary. The address keeps 12 characters, and pairs of them joined by dashes give the
// dashed form: "AABBCCDDEEFF" becomes "AA-BB-CC-DD-EE-FF", 17 characters.
int GetTransports(const QString& machine, std::vector<TTransportEntry>& entries) {
    entries.clear();
    std::vector<char16_t> server;
    LPBYTE buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    const NET_API_STATUS status = netbind::NetWkstaTransportEnum(const_cast<LPWSTR>(StrToNetStr(machine, server)), 0,
                                                                 &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if (status != NERR_Success && status != ERROR_MORE_DATA) {
        ReportErrorText(NetErrorMessage(status));
        return 0;
    }
    const auto* records = reinterpret_cast<const WKSTA_TRANSPORT_INFO_0*>(buffer);
    entries.resize(read);
    bool primaryFound = false;
    for (DWORD i = 0; i < read; ++i) {
        TTransportEntry& e = entries[i];
        const QString device = NetStrToStr(records[i].wkti0_transport_name);
        // A device name without an underscore gives an empty Name, and such an entry is never
        // primary.
        const qsizetype underscore = device.lastIndexOf(u'_');
        e.Name = underscore < 0 ? QString() : device.mid(underscore + 1);
        e.IsPrimary = !primaryFound && !e.Name.isEmpty() && records[i].wkti0_quality_of_service == 0xFFFF;
        primaryFound = primaryFound || e.IsPrimary;
        e.Address = NetStrToStr(records[i].wkti0_transport_address).left(12);
        QStringList pairs;
        for (qsizetype k = 0; k < e.Address.size(); k += 2)
            pairs.append(e.Address.mid(k, 2));
        e.DashedAddress = pairs.join(u'-').left(17);
    }
    netbind::NetApiBufferFree(buffer);
    return int(read);
}

// Only a listing of two or more transports is searched; otherwise, or when none is primary,
// ecMacAddressNotFound is reported and Mac is left as it was.
bool GetMacAddress(const QString& machine, QString& mac, bool dashed) {
    std::vector<TTransportEntry> entries;
    if (GetTransports(machine, entries) >= 2) {
        for (const TTransportEntry& e : entries) {
            if (e.IsPrimary) {
                mac = dashed ? e.DashedAddress : e.Address;
                return true;
            }
        }
    }
    ReportErrorCode(ecMacAddressNotFound);
    return false;
}

// An empty reader restores the built-in registry reader.
void SetRemoteOSKindReader(TRemoteOSKindReader reader) {
    QMutexLocker locker(&gOSKindLock);
    gOSKindReader = reader ? std::move(reader) : TRemoteOSKindReader(ReadRemoteOSKind);
}

// A kind that cannot be read, or any kind not listed, counts as unavailable; for kinds 4, 8, 9 and
// 10 the answer is whether the machine's remote registry service runs. The reader runs outside the
// lock.
bool IsRemoteRegistryAvailable(const QString& machine) {
    TRemoteOSKindReader reader;
    {
        QMutexLocker locker(&gOSKindLock);
        reader = gOSKindReader;
    }
    int kind = 0;
    if (!reader || !reader(machine, kind))
        return false;
    switch (kind) {
    case 3: // NT 4 has no such service: its registry always answers
        return true;
    case 4:
    case 8:
    case 9:
    case 10:
        return IsRemoteRegistryRunning(machine);
    default:
        return false;
    }
}

// The flag is set before the provider is asked, so a failed read is logged once and never retried,
// and the name stays empty.
void InitializeNetworkServices() {
    QMutexLocker locker(&gProviderLock);
    if (gProviderRead)
        return;
    gProviderRead = true;
    QString name;
    DWORD size = 260;
    const DWORD rc = WNetGetProviderName(WNNC_NET_LANMAN, name, size);
    if (rc != NO_ERROR) {
        SetLastError(rc);
        LogApiError(QStringLiteral("WNetGetProviderName"));
        return;
    }
    gLanmanProviderName = name;
}

// Reads the provider on first use when InitializeNetworkServices was not called, then returns the
// kept name, which is empty when the read failed.
QString GetNetworkProviderName() {
    InitializeNetworkServices();
    QMutexLocker locker(&gProviderLock);
    return gLanmanProviderName;
}
