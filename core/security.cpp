/*
 * Converts between account names, SIDs and SID text, and answers whether an account belongs to a
 * kind of group. AccountNameToSid makes up to three LookupAccountName attempts through
 * LookupAttempt; each queries the size first and keeps the SID only when its type is allowed.
 * IsSidOfGroupKind compares a SID's last sub-authority with well-known RIDs. GroupKindMember walks
 * an account's groups depth-first, with a set of visited groups, listing them through a
 * replaceable lister that SetAccountGroupLister sets under a mutex.
 * TSelfRelativeSecurityDescriptorBuilder collects allowed account SIDs with their masks and builds
 * them into a DACL inside a self-relative security descriptor.
 */
#include "core/security.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/network.h"
#include "core/profiles.h"
#include "core/strings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Pairs each privilege or logon-right constant with its display text, 28 entries in all.
const TPriviledgeRec PriviledgeRecs[28] = {
    {"SeInteractiveLogonRight", "Log on locally"},
    {"SeNetworkLogonRight", "Access this computer from the network"},
    {"SeBatchLogonRight", "Log on as a batch job"},
    {"SeServiceLogonRight", "Log on as a service"},
    {"SeCreateTokenPrivilege", "Create a token object"},
    {"SeAssignPrimaryTokenPrivilege", "Replace a process level token"},
    {"SeLockMemoryPrivilege", "Lock pages in memory"},
    {"SeIncreaseQuotaPrivilege", "Adjust memory quotas for a process"},
    {"SeUnsolicitedInputPrivilege", "Read unsolicited input from a terminal device"},
    {"SeMachineAccountPrivilege", "Add workstations to domain"},
    {"SeTcbPrivilege", "Act as part of the operating system"},
    {"SeSecurityPrivilege", "Manage auditing and security log"},
    {"SeTakeOwnershipPrivilege", "Take ownership of files or other objects"},
    {"SeLoadDriverPrivilege", "Load and unload device drivers"},
    {"SeSystemProfilePrivilege", "Profile system performance"},
    {"SeSystemtimePrivilege", "Change the system time"},
    {"SeProfileSingleProcessPrivilege", "Profile single process"},
    {"SeIncreaseBasePriorityPrivilege", "Increase scheduling priority"},
    {"SeCreatePagefilePrivilege", "Create a pagefile"},
    {"SeCreatePermanentPrivilege", "Create permanent shared objects"},
    {"SeBackupPrivilege", "Back up files and directories"},
    {"SeRestorePrivilege", "Restore files and directories"},
    {"SeShutdownPrivilege", "Shut down the system"},
    {"SeDebugPrivilege", "Debug programs"},
    {"SeAuditPrivilege", "Generate security audits"},
    {"SeSystemEnvironmentPrivilege", "Modify firmware environment values"},
    {"SeChangeNotifyPrivilege", "Bypass traverse checking"},
    {"SeRemoteShutdownPrivilege", "Force shutdown from a remote system"},
};

namespace {

// Capacity in characters handed to the lookups for the domain name, and for the account name in
// GetAccountOfSid.
constexpr DWORD kDomainBufferSize = 1024;
constexpr DWORD kAddAllowedDomainSize = 260;
// Eight is the number of sub-authority parameters AllocateAndInitializeSid takes.
constexpr int kMaxTextSubAuthorities = 8;

// One LookupAccountName attempt with its size call first. Report: whether an unexpected answer to the size
// call is recorded; WrongType: the text recorded when the SID cannot be used.
bool LookupAttempt(const QString& system, const QString& name, PSID& sid, QString& domain, TSidNameUseSet allowed,
                   bool report, const QString& wrongType) {
    // A null buffer and size 0 make the first call report the needed size; a success or any error
    // other than ERROR_INSUFFICIENT_BUFFER ends the attempt.
    DWORD sidSize = 0;
    DWORD domainSize = kDomainBufferSize;
    SID_NAME_USE use = SidTypeUnknown;
    QString referenced;
    if (LookupAccountName(&system, name, nullptr, &sidSize, &referenced, &domainSize, &use) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        if (report)
            ReportLastOSError(true);
        return false;
    }
    PSID buffer = std::calloc(1, sidSize);
    // Reset, since the first call may have changed it.
    domainSize = kDomainBufferSize;
    const bool found = LookupAccountName(&system, name, buffer, &sidSize, &referenced, &domainSize, &use);
    if (!found)
        ReportLastOSError();
    // The SID leaves this function only when its type is in Allowed; the caller then owns the
    // buffer.
    if (found && allowed.Contains(use)) {
        sid = buffer;
        // Cut to the length the call reported.
        domain = referenced.left(int(domainSize));
        return true;
    }
    ReportErrorText(wrongType);
    std::free(buffer);
    return false;
}

// A function-local static; it is read and replaced only under gListerLock.
TAccountGroupLister& GroupLister() {
    static TAccountGroupLister lister;
    return lister;
}
QMutex gListerLock;

void NetworkGroups(const QString& machine, const QString& account, QStringList& list) {
    // Local groups first, then global groups, all into one list.
    GetUserLocalGroups(machine, account, list);
    GetUserGroups(machine, account, list);
}

QStringList SortedGroups(const QString& machine, const QString& account) {
    TAccountGroupLister lister;
    {
        QMutexLocker lock(&gListerLock);
        // Copied under the lock, so the lister runs without holding the mutex and a concurrent
        // replacement does not affect this call.
        lister = GroupLister();
    }
    QStringList groups;
    // An empty lister means the network queries are used.
    if (lister)
        lister(machine, account, groups);
    else
        NetworkGroups(machine, account, groups);
    // Sorted case-insensitively so equal names sit together; "Admins", "Users", "admins" becomes
    // one Admins entry and Users.
    std::sort(groups.begin(), groups.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList unique;
    for (const QString& g : groups) {
        if (unique.isEmpty() || unique.last().compare(g, Qt::CaseInsensitive) != 0)
            unique.append(g);
    }
    return unique;
}

bool GroupKindMember(const QString& machine, const QString& account, int groupKind, QSet<QString>& visited) {
    for (const QString& group : SortedGroups(machine, account)) {
        // A group reached a second time (groups that contain each other) has been answered already.
        const QString key = ExcludeUncPrefix(machine).toUpper() + u'\\' + group.toUpper();
        if (visited.contains(key))
            continue;
        visited.insert(key);
        PSID sid = nullptr;
        // A group whose SID cannot be found is skipped, not treated as a failure.
        if (!AccountNameToSidOnly(machine, group, sid, GroupAccountUses))
            continue;
        const bool ofKind = IsSidOfGroupKind(sid, groupKind);
        FreeSid(sid);
        // The group's own kind is checked before descending into its groups; the first match ends
        // the whole search.
        if (ofKind || GroupKindMember(machine, group, groupKind, visited))
            return true;
    }
    return false;
}

} // namespace

bool AccountNameToSid(const QString& machine, const QString& account, PSID& sid, QString& domain,
                      TSidNameUseSet allowedUses) {
    sid = nullptr;
    // A blank account fails with ERROR_NONE_MAPPED, both as the thread's error and as the recorded
    // code.
    if (account.trimmed().isEmpty()) {
        domain.clear();
        SetLastError(ERROR_NONE_MAPPED);
        RecordErrorCode(ERROR_NONE_MAPPED);
        return false;
    }
    QString server = ExcludeUncPrefix(machine);
    // An empty name or "." means this computer's own name.
    if (server.isEmpty() || server == QLatin1StringView(".")) {
        if (!GetLocalComputerName(server))
            return false;
    }
    const QString qualified = server + u'\\' + account;
    QString found;
    // Tries the bare account on the server, then "server\account" on ".", then "server\account" on
    // the server; only the last records an unexpected answer to its size call.
    const bool ok = LookupAttempt(server, account, sid, found, allowedUses, false,
                                  QStringLiteral("LookupAccountNamev1 returned the wrong type of SID")) ||
                    LookupAttempt(QStringLiteral("."), qualified, sid, found, allowedUses, false,
                                  QStringLiteral("LookupAccountNamev2 returned the wrong type of SID")) ||
                    LookupAttempt(server, qualified, sid, found, allowedUses, true,
                                  QStringLiteral("LookupAccountNamev3 returned the wrong type of SID"));
    // The domain is cleared when every attempt fails.
    domain = ok ? found : QString();
    return ok;
}

bool AccountNameToSidOnly(const QString& machine, const QString& account, PSID& sid, TSidNameUseSet allowedUses) {
    QString domain;
    return AccountNameToSid(machine, account, sid, domain, allowedUses);
}

bool GetAccountSidText(const QString& machine, const QString& account, QString& sidText) {
    PSID sid = nullptr;
    // Only user-type SIDs are accepted; the SID is freed once converted.
    if (!AccountNameToSidOnly(machine, account, sid, UserAccountUses))
        return false;
    const bool ok = SidToText(sid, sidText);
    FreeSid(sid);
    return ok;
}

bool GetAccountOfSid(const QString& machine, PSID sid, QString& name, QString& domain) {
    // An empty name becomes a null system, so the lookup runs on this computer.
    const QString system = ExcludeUncPrefix(machine).isEmpty() ? QString() : IncludeUncPrefix(machine);
    DWORD nameSize = kDomainBufferSize;
    DWORD domainSize = kDomainBufferSize;
    SID_NAME_USE use = SidTypeUnknown;
    if (!LookupAccountSid(system.isEmpty() ? nullptr : &system, sid, &name, &nameSize, &domain, &domainSize, &use)) {
        ReportLastOSError();
        name.clear();
        domain.clear();
        return false;
    }
    return true;
}

bool SidToText(PSID sid, QString& text) {
    if (!IsValidSid(sid)) {
        ReportErrorText(QStringLiteral("Invalid SID Structure"));
        return false;
    }
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    // Only the low four bytes of the authority are used; Value[0] and Value[1] are ignored.
    const quint32 low = (quint32(authority->Value[2]) << 24) | (quint32(authority->Value[3]) << 16) |
                        (quint32(authority->Value[4]) << 8) | quint32(authority->Value[5]);
    // Revision 1 and authority 5 give "S-1-5".
    text = QStringLiteral("S-%1-%2").arg(static_cast<const SID*>(sid)->Revision).arg(qint32(low));
    const BYTE count = *GetSidSubAuthorityCount(sid);
    for (DWORD i = 0; i < count; ++i) {
        const DWORD* value = GetSidSubAuthority(sid, i);
        if (!value) {
            ReportLastOSError();
            return false;
        }
        // Each sub-authority is appended in unsigned decimal, so 32 and 544 make "S-1-5-32-544".
        text += u'-' + QString::number(*value);
    }
    return true;
}

bool TextToSid(const QString& text, PSID& sid) {
    sid = nullptr;
    if (!IsSidText(text, false))
        return false;
    const QStringList items = text.split(u'-');
    bool ok = false;
    // Parts 0 and 1 are "S" and the revision; the revision is not used.
    const quint64 authority = items.value(2).toULongLong(&ok);
    if (!ok)
        return false;
    // Everything after the authority is a sub-authority; "S-1-5-32-544" has five parts and so two.
    const int count = int(items.size()) - 3;
    if (count > kMaxTextSubAuthorities)
        return false;
    DWORD values[kMaxTextSubAuthorities] = {};
    for (int i = 0; i < count; ++i) {
        // Sub-authorities are unsigned: domain and machine numbers above 2^31 are common.
        values[i] = items[i + 3].toUInt(&ok);
        if (!ok)
            return false;
    }
    SID_IDENTIFIER_AUTHORITY identifier{};
    // Only the low 32 bits of the authority are kept, stored high byte first in Value[2] to
    // Value[5]; authority 5 sets only Value[5].
    const quint32 low = quint32(authority);
    identifier.Value[2] = BYTE(low >> 24);
    identifier.Value[3] = BYTE(low >> 16);
    identifier.Value[4] = BYTE(low >> 8);
    identifier.Value[5] = BYTE(low);
    // Unused slots pass as zero; the count decides how many are stored.
    return AllocateAndInitializeSid(&identifier, BYTE(count), values[0], values[1], values[2], values[3], values[4],
                                    values[5], values[6], values[7], &sid);
}

bool GetLastSubAuthority(PSID sid, DWORD& rid) {
    if (IsValidSid(sid)) {
        const BYTE count = *GetSidSubAuthorityCount(sid);
        // At least two sub-authorities are required, so "S-1-5-18" with one is rejected.
        if (count > 1) {
            rid = *GetSidSubAuthority(sid, count - 1u);
            return true;
        }
    }
    ReportErrorText(QStringLiteral("SID does not contain the miminum required sub authorities."));
    return false;
}

bool IsSidOfGroupKind(PSID sid, int groupKind) {
    DWORD rid = 0;
    if (!GetLastSubAuthority(sid, rid))
        return false;
    switch (groupKind) {
    case gkAdministrators:
        // Only the last sub-authority is compared, so an administrator account or admin group of
        // any domain matches.
        return rid == DOMAIN_USER_RID_ADMIN || rid == DOMAIN_GROUP_RID_ADMINS || rid == DOMAIN_ALIAS_RID_ADMINS;
    case gkUsers:
        return rid == DOMAIN_ALIAS_RID_USERS || rid == DOMAIN_GROUP_RID_USERS;
    case gkGuests:
        return rid == DOMAIN_USER_RID_GUEST || rid == DOMAIN_GROUP_RID_GUESTS;
    case gkPowerUsers:
        return rid == DOMAIN_ALIAS_RID_POWER_USERS;
    case gkAccountOperators:
        return rid == DOMAIN_ALIAS_RID_ACCOUNT_OPS;
    case gkServerOperators:
        return rid == DOMAIN_ALIAS_RID_SYSTEM_OPS;
    case gkPrintOperators:
        return rid == DOMAIN_ALIAS_RID_PRINT_OPS;
    case gkBackupOperators:
        return rid == DOMAIN_ALIAS_RID_BACKUP_OPS;
    default:
        return true; // gkAny and every kind above the table
    }
}

void SetAccountGroupLister(TAccountGroupLister lister) {
    QMutexLocker lock(&gListerLock);
    // An empty lister brings back the network queries.
    GroupLister() = std::move(lister);
}

bool IsGroupOfKindMember(const QString& machine, const QString& account, int groupKind) {
    // A fresh visited set per question, so no earlier search hides a group.
    QSet<QString> visited;
    return GroupKindMember(machine, account, groupKind, visited);
}

bool IsAccountInGroupKind(const QString& machine, int groupKind, bool domainOnly, bool& isDomainMember) {
    QString user;
    QString userDomain;
    QString server = machine;
    // The account checked is the user logged on locally.
    bool ok = GetLocalLoggedOnUser(user, userDomain);
    // Domain membership is only tested when that user was found.
    isDomainMember = ok && IsDomainMember(machine);
    if (isDomainMember) {
        QString dc;
        // When a domain controller is found, lookups go to it instead of the machine.
        isDomainMember = GetDCName(QString(), dc);
        if (isDomainMember)
            server = dc;
    }
    // With DomainOnly, a machine outside a domain fails here.
    if (domainOnly)
        ok = isDomainMember;
    PSID sid = nullptr;
    QString lookupDomain;
    if (ok)
        ok = AccountNameToSid(server, user, sid, lookupDomain, UserAccountUses);
    if (!ok)
        return false;
    // The user's own SID is tested first, before any group is listed.
    bool result = IsSidOfGroupKind(sid, groupKind);
    FreeSid(sid);
    if (!result) {
        if (isDomainMember)
            result = IsGroupOfKindMember(machine, lookupDomain + u'\\' + user, groupKind) ||
                     IsGroupOfKindMember(server, user, groupKind);
        else
            result = IsGroupOfKindMember(machine, user, groupKind);
    }
    return result;
}

bool IsUserInDomainGroupKind(const QString& machine, int groupKind) {
    bool isDomainMember = false;
    return IsAccountInGroupKind(machine, groupKind, true, isDomainMember);
}

bool IsCurrentUserAdministrator(const QString& machine) {
    // DomainOnly is true, so a machine outside a domain always answers false.
    return IsUserInDomainGroupKind(machine, gkAdministrators);
}

bool GetProfileAccounts(const QString& machine, QStringList& list, bool withDomain, const QString& excludeList) {
    QStringList sids;
    // False only when the profile SIDs cannot be listed; a SID that cannot be converted or
    // resolved is skipped.
    if (!GetProfileSids(sids, machine))
        return false;
    for (const QString& text : sids) {
        PSID sid = nullptr;
        if (!TextToSid(text, sid))
            continue;
        QString name;
        QString domain;
        const bool found = GetAccountOfSid(machine, sid, name, domain);
        FreeSid(sid);
        if (!found)
            continue;
        // The exclusions are comma-delimited and compared with the bare name, without domain.
        if (!excludeList.isEmpty() && IsInDelimitedList(name, excludeList, QStringLiteral(",")))
            continue;
        // Appended to what the list already holds; the list is not cleared.
        list.append(withDomain ? domain + u'\\' + name : name);
    }
    return true;
}

// ---- the descriptor builder ----------------------------------------------------------------------

TSelfRelativeSecurityDescriptorBuilder::~TSelfRelativeSecurityDescriptorBuilder() {
    // Each SID was allocated with calloc by the builder.
    for (PSID sid : FAllowedSids)
        std::free(sid);
    for (PSID sid : FDeniedSids)
        std::free(sid);
}

bool TSelfRelativeSecurityDescriptorBuilder::AddAllowed(const QString& accountName, DWORD accessMask) {
    // A name already added, in any letter case, returns false and adds nothing.
    for (const TAccountEntry& entry : FAllowedAccounts) {
        if (entry.Name.compare(accountName, Qt::CaseInsensitive) == 0)
            return false;
    }
    DWORD sidSize = 0;
    DWORD domainSize = kAddAllowedDomainSize;
    QString domain;
    SID_NAME_USE use = SidTypeUnknown;
    // A null system name means the lookup runs on this computer.
    if (LookupAccountName(nullptr, accountName, nullptr, &sidSize, &domain, &domainSize, &use) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    PSID sid = std::calloc(1, sidSize);
    domainSize = kAddAllowedDomainSize;
    if (!LookupAccountName(nullptr, accountName, sid, &sidSize, &domain, &domainSize, &use)) {
        std::free(sid);
        return false;
    }
    // Name, mask and SID are pushed together, so index i matches in both vectors as
    // BuildSecurityDescriptor expects.
    FAllowedAccounts.push_back(TAccountEntry{accountName, accessMask});
    FAllowedSids.push_back(sid);
    return true;
}

bool TSelfRelativeSecurityDescriptorBuilder::BuildSecurityDescriptor(PSECURITY_DESCRIPTOR& descriptor, DWORD& size) {
    descriptor = nullptr;
    size = 0;
    DWORD listSize = 0;
    // 16 bytes per entry plus each SID's length; ADMINISTRATORS (16 bytes) and SYSTEM (12 bytes)
    // give 60.
    for (PSID sid : FAllowedSids)
        listSize += 16 + GetLengthSid(sid);
    for (PSID sid : FDeniedSids)
        listSize += 16 + GetLengthSid(sid);
    // A builder with no entries builds nothing.
    if (listSize == 0)
        return false;

    SECURITY_DESCRIPTOR absolute;
    std::vector<BYTE> list(listSize, 0);
    const auto acl = reinterpret_cast<PACL>(list.data());
    // Owner and group come from the builder's fields and are marked as defaulted.
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !InitializeAcl(acl, listSize, ACL_REVISION) || !SetSecurityDescriptorOwner(&absolute, FOwner, 1) ||
        !SetSecurityDescriptorGroup(&absolute, FGroup, 1))
        return false;

    // Every entry gets its flags set explicitly after it is added: no inheritance.
    auto addEntries = [&](const std::vector<TAccountEntry>& accounts, const std::vector<PSID>& sids, bool allow) {
        for (std::size_t i = 0; i < sids.size(); ++i) {
            const bool added = allow ? AddAccessAllowedAce(acl, ACL_REVISION, accounts[i].AccessMask, sids[i])
                                     : AddAccessDeniedAce(acl, ACL_REVISION, accounts[i].AccessMask, sids[i]);
            void* ace = nullptr;
            // The entry just added is the last one, at AceCount - 1.
            if (!added || !GetAce(acl, acl->AceCount - 1u, &ace)) {
                ReportLastOSError();
                return false;
            }
            static_cast<ACE_HEADER*>(ace)->AceFlags = 0;
        }
        return true;
    };
    // Allowed entries go first, then denied ones.
    if (!addEntries(FAllowedAccounts, FAllowedSids, true) || !addEntries(FDeniedAccounts, FDeniedSids, false))
        return false;
    // The DACL is present and not defaulted.
    if (!SetSecurityDescriptorDacl(&absolute, 1, acl, 0))
        return false;

    DWORD needed = 0;
    // A null buffer asks only for the needed size; any other answer ends the build.
    if (MakeSelfRelativeSD(&absolute, nullptr, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    void* block = std::calloc(1, needed);
    if (!block)
        return false;
    if (!MakeSelfRelativeSD(&absolute, block, &needed)) {
        LocalFree(block);
        return false;
    }
    // The caller owns the block and its size from here on.
    descriptor = block;
    size = needed;
    return true;
}
