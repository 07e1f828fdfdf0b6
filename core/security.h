#pragma once
// Accounts, groups and security descriptors: account names to security identifiers (SIDs) on a machine
// and back, SID texts, whether the user logged on at this computer belongs to a well-known group kind on a
// machine (the administrator-rights check), the accounts whose profiles are loaded on a machine, and a
// builder of self-relative security descriptors that allow named accounts.
//
// Failures give false and leave the reason in the last-error slot (core/log.h); nothing raises.
#include "platform/win/security.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <vector>

/// A set of SID use values (1 user ... 7 invalid); a lookup succeeds only when the use found is in it.
class TSidNameUseSet {
public:
    constexpr TSidNameUseSet(std::initializer_list<SID_NAME_USE> uses) {
        for (SID_NAME_USE use : uses)
            FBits |= 1u << unsigned(use);
    }
    /// Uses above 7 never qualify.
    constexpr bool Contains(int use) const { return use >= 1 && use <= 7 && (FBits & (1u << unsigned(use))) != 0; }

private:
    unsigned FBits = 0;
};

inline constexpr TSidNameUseSet UserAccountUses{SidTypeUser};
inline constexpr TSidNameUseSet GroupAccountUses{SidTypeGroup, SidTypeAlias, SidTypeWellKnownGroup};

/// Group kinds, decided by the last sub-authority (RID) of a SID.
enum TGroupKind {
    gkAny = 0,
    gkAdministrators = 1, // 500, 512, 544
    gkUsers = 2,          // 545, 513
    gkGuests = 3,         // 501, 514
    gkPowerUsers = 4,     // 547
    gkAccountOperators = 5,
    gkServerOperators = 6,
    gkPrintOperators = 7,
    gkBackupOperators = 8,
};

/// A logon right or privilege, for display.
struct TPriviledgeRec {
    const char* Name;
    const char* Description;
};
extern const TPriviledgeRec PriviledgeRecs[28];

/// Looks Account up on Machine (empty or ".": the local computer) trying, in order, the account on the
/// machine, the machine-qualified name on the local computer and the machine-qualified name on the machine.
/// Sid is a new block the caller releases with FreeSid; Domain is the account's domain. A name that is not
/// found is recorded and logged; an empty name (nobody logged on) is expected to find nothing: it is recorded
/// (ERROR_NONE_MAPPED) but not logged, and nothing is asked of the network.
bool AccountNameToSid(const QString& machine, const QString& account, PSID& sid, QString& domain,
                      TSidNameUseSet allowedUses);
bool AccountNameToSidOnly(const QString& machine, const QString& account, PSID& sid, TSidNameUseSet allowedUses);
/// The SID text of a user account.
bool GetAccountSidText(const QString& machine, const QString& account, QString& sidText);
/// The account of a SID on Machine (empty: the local computer); on failure both texts are empty.
bool GetAccountOfSid(const QString& machine, PSID sid, QString& name, QString& domain);

/// "S-" revision "-" authority, then "-" and each sub-authority as an unsigned decimal.
bool SidToText(PSID sid, QString& text);
/// A SID text (at most 8 sub-authorities, each below 2^32) to a new SID released with FreeSid.
bool TextToSid(const QString& text, PSID& sid);
bool GetLastSubAuthority(PSID sid, DWORD& rid);
bool IsSidOfGroupKind(PSID sid, int groupKind);

/// A machine's groups of an account: its local groups, then its global groups (appended to List).
using TAccountGroupLister = std::function<void(const QString& machine, const QString& account, QStringList& list)>;
/// The lister of the network-management calls; a test may replace it (nullptr restores it).
void SetAccountGroupLister(TAccountGroupLister lister);

/// Whether one of Account's groups on Machine, or a group they belong to in turn, is of the kind. Each
/// group is followed once, so groups that contain each other end the search.
bool IsGroupOfKindMember(const QString& machine, const QString& account, int groupKind);
/// Whether the user last logged on at this computer is of the kind on Machine (the account itself or one of
/// its groups); for a domain member the account is looked up on its domain's controller.
bool IsAccountInGroupKind(const QString& machine, int groupKind, bool domainOnly, bool& isDomainMember);
bool IsUserInDomainGroupKind(const QString& machine, int groupKind);
bool IsCurrentUserAdministrator(const QString& machine);

/// Appends the accounts whose hives are loaded on Machine ("DOMAIN\name" with WithDomain), leaving out the
/// names of the comma-separated ExcludeList (any case).
bool GetProfileAccounts(const QString& machine, QStringList& list, bool withDomain, const QString& excludeList);

/// Builds a self-relative security descriptor whose access list allows the accounts added.
class TSelfRelativeSecurityDescriptorBuilder {
public:
    struct TAccountEntry {
        QString Name;
        DWORD AccessMask = 0;
    };

    TSelfRelativeSecurityDescriptorBuilder() = default;
    virtual ~TSelfRelativeSecurityDescriptorBuilder();
    TSelfRelativeSecurityDescriptorBuilder(const TSelfRelativeSecurityDescriptorBuilder&) = delete;
    TSelfRelativeSecurityDescriptorBuilder& operator=(const TSelfRelativeSecurityDescriptorBuilder&) = delete;

    /// False when the name is already there (any case) or cannot be looked up on the local computer.
    bool AddAllowed(const QString& accountName, DWORD accessMask);
    /// Descriptor: a new block of Size bytes, released with LocalFree.
    virtual bool BuildSecurityDescriptor(PSECURITY_DESCRIPTOR& descriptor, DWORD& size);

    const std::vector<TAccountEntry>& AllowedAccounts() const { return FAllowedAccounts; }
    const std::vector<TAccountEntry>& DeniedAccounts() const { return FDeniedAccounts; }
    const std::vector<PSID>& AllowedSids() const { return FAllowedSids; }
    const std::vector<PSID>& DeniedSids() const { return FDeniedSids; }

private:
    std::vector<TAccountEntry> FAllowedAccounts;
    std::vector<TAccountEntry> FDeniedAccounts;
    std::vector<PSID> FAllowedSids;
    std::vector<PSID> FDeniedSids;
    PSID FOwner = nullptr;
    PSID FGroup = nullptr;
};
