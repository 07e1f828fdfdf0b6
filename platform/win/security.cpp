/*
 * Implements the Windows security calls over the simulated network: SIDs and ACLs as byte layouts,
 * security descriptors in absolute and self-relative form, and account lookups answered from the
 * machines and domains of TSimNetwork. SIDs move between bytes and text through SidText and
 * SidBytes. A lookup picks its machine with LookupMachine and then searches well-known names,
 * BUILTIN groups, the machine's accounts and its domains in a fixed order, first match winning.
 * Failures return 0 with the thread's last error set through Fail, and calls with buffers follow
 * the two-call size protocol, reporting the size needed when a buffer is missing or short.
 */
#include "platform/win/security.h"

#include "platform/simnet/simnet.h"

#include <QCryptographicHash>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <optional>

using simnet::TSimAccount;
using simnet::TSimDomain;
using simnet::TSimGroup;
using simnet::TSimMachine;
using simnet::TSimNetwork;

namespace {

// Message texts for the security error codes, registered once through the initialiser below.
const TSystemMessageEntry kSecurityMessages[] = {
    {ERROR_UNKNOWN_REVISION, "The revision level is unknown."},
    {ERROR_REVISION_MISMATCH, "Indicates two revision levels are incompatible."},
    {ERROR_ALLOTTED_SPACE_EXCEEDED, "No more memory is available for security information updates."},
    {ERROR_BAD_DESCRIPTOR_FORMAT, "A security descriptor is not in the right format (absolute or self-relative)."},
};

// The lambda runs during static initialisation of this file, so the texts are registered before
// any call here.
const bool kSecurityMessagesRegistered = [] {
    RegisterSystemMessages(kSecurityMessages, int(std::size(kSecurityMessages)));
    return true;
}();

// The offset where a self-relative descriptor's first part is placed, and the base size that
// GetSecurityDescriptorLength adds to.
constexpr DWORD kRelativeHeaderSize = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
// An entry as AddAce writes it: the header, then the 4-byte access mask, then the SID, so an entry
// takes kAceHeaderSize plus SidLength bytes.
constexpr DWORD kAceHeaderSize = sizeof(ACE_HEADER) + sizeof(DWORD); // header and mask, before the SID

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Sets the last error and returns FALSE, so each failure path is one statement.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// ---- SID bytes -----------------------------------------------------------------------------------

const SID* AsSid(PSID sid) {
    return static_cast<const SID*>(sid);
}

// Null is invalid. Otherwise a SID is accepted when its revision is SID_REVISION and it has at
// most SID_MAX_SUB_AUTHORITIES sub-authorities.
bool SidValid(PSID sid) {
    if (!sid)
        return false;
    const SID* s = AsSid(sid);
    return s->Revision == SID_REVISION && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

// 8 bytes for the revision, the count and the 6-byte authority, then 4 bytes per sub-authority: 2
// sub-authorities make 16 bytes.
DWORD SidLength(PSID sid) {
    return 8 + 4 * DWORD(AsSid(sid)->SubAuthorityCount);
}

// The 6 authority bytes are big-endian: 0,0,0,0,0,5 gives 5.
std::uint64_t AuthorityValue(const SID_IDENTIFIER_AUTHORITY& a) {
    std::uint64_t v = 0;
    for (BYTE b : a.Value)
        v = (v << 8) | b;
    return v;
}

// Authorities below 2^32 are written in decimal and larger ones as "0x" and 12 hex digits. Each
// sub-authority is copied out with memcpy, so its read does not depend on the SID pointer's
// alignment.
QString SidText(PSID sid) {
    const SID* s = AsSid(sid);
    const std::uint64_t authority = AuthorityValue(s->IdentifierAuthority);
    QString text = QStringLiteral("S-%1-").arg(s->Revision);
    if (authority < (std::uint64_t(1) << 32))
        text += QString::number(authority);
    else
        text += QStringLiteral("0x%1").arg(authority, 12, 16, QLatin1Char('0'));
    const BYTE count = s->SubAuthorityCount;
    for (BYTE i = 0; i < count; ++i) {
        DWORD value;
        std::memcpy(&value, reinterpret_cast<const BYTE*>(sid) + 8 + 4 * i, 4);
        text += u'-' + QString::number(value);
    }
    return text;
}

} // namespace

// Parses "S-revision-authority-sub1-...-subN" into SID bytes, giving an empty array for malformed
// text: fewer than three parts, too many sub-authorities, a revision other than SID_REVISION, an
// authority of 2^48 or more (decimal, or hex after "0x"), or a sub-authority that is signed or
// above 0xFFFFFFFF. "S-1-5-32-544" gives 16 bytes: revision 1, count 2, authority bytes
// 0,0,0,0,0,5, then 32 and 544 as DWORDs in host byte order.
QByteArray SidBytes(const QString& text) {
    // Surrounding spaces are ignored, and the leading "S" matches in either case.
    const QStringList parts = text.trimmed().split(u'-');
    if (parts.size() < 3 || parts.size() - 3 > SID_MAX_SUB_AUTHORITIES || !SameText(parts[0], QStringLiteral("S")))
        return {};
    bool ok = false;
    if (parts[1].toUInt(&ok) != SID_REVISION || !ok)
        return {};
    std::uint64_t authority = 0;
    if (parts[2].startsWith(QLatin1StringView("0x"), Qt::CaseInsensitive))
        authority = parts[2].mid(2).toULongLong(&ok, 16);
    else
        authority = parts[2].toULongLong(&ok, 10);
    if (!ok || authority >= (std::uint64_t(1) << 48))
        return {};
    QByteArray bytes(8 + 4 * (int(parts.size()) - 3), '\0');
    bytes[0] = char(SID_REVISION);
    bytes[1] = char(parts.size() - 3);
    // The authority goes into bytes 2 to 7, most significant first.
    for (int i = 0; i < 6; ++i)
        bytes[2 + i] = char((authority >> (8 * (5 - i))) & 0xFF);
    for (qsizetype i = 3; i < parts.size(); ++i) {
        const qulonglong value = parts[i].toULongLong(&ok, 10);
        // An explicit sign is refused whether or not the number conversion accepts it.
        if (!ok || value > 0xFFFFFFFFull || parts[i].startsWith(u'+') || parts[i].startsWith(u'-'))
            return {};
        const DWORD v = DWORD(value);
        std::memcpy(bytes.data() + 8 + 4 * (i - 3), &v, 4);
    }
    return bytes;
}

namespace {

// ---- accounts of the network ---------------------------------------------------------------------

struct TAccountHit {
    // One lookup result: the SID as text, the account's name, the domain reported with it (empty
    // for well-known names without one), and the account type.
    QString Sid;
    QString Name;
    QString Domain;
    SID_NAME_USE Use = SidTypeInvalid;
};

// An entry of the fixed name table; Domain is empty where the name has no domain part.
struct TWellKnown {
    const char* Name;
    const char* Domain;
    const char* Sid;
    SID_NAME_USE Use;
};

// Names match without regard to case. BUILTIN entries are searched by name only through
// FindBuiltin and the others through FindWellKnown; ResolveSid searches every entry by SID.
const TWellKnown kWellKnown[] = {
    {"Everyone", "", "S-1-1-0", SidTypeWellKnownGroup},
    {"LOCAL", "", "S-1-2-0", SidTypeWellKnownGroup},
    {"CREATOR OWNER", "", "S-1-3-0", SidTypeWellKnownGroup},
    {"CREATOR GROUP", "", "S-1-3-1", SidTypeWellKnownGroup},
    {"NT AUTHORITY", "", "S-1-5", SidTypeDomain},
    {"DIALUP", "NT AUTHORITY", "S-1-5-1", SidTypeWellKnownGroup},
    {"NETWORK", "NT AUTHORITY", "S-1-5-2", SidTypeWellKnownGroup},
    {"BATCH", "NT AUTHORITY", "S-1-5-3", SidTypeWellKnownGroup},
    {"INTERACTIVE", "NT AUTHORITY", "S-1-5-4", SidTypeWellKnownGroup},
    {"SERVICE", "NT AUTHORITY", "S-1-5-6", SidTypeWellKnownGroup},
    {"ANONYMOUS LOGON", "NT AUTHORITY", "S-1-5-7", SidTypeWellKnownGroup},
    {"Authenticated Users", "NT AUTHORITY", "S-1-5-11", SidTypeWellKnownGroup},
    {"TERMINAL SERVER USER", "NT AUTHORITY", "S-1-5-13", SidTypeWellKnownGroup},
    {"SYSTEM", "NT AUTHORITY", "S-1-5-18", SidTypeWellKnownGroup},
    {"LOCAL SERVICE", "NT AUTHORITY", "S-1-5-19", SidTypeWellKnownGroup},
    {"NETWORK SERVICE", "NT AUTHORITY", "S-1-5-20", SidTypeWellKnownGroup},
    {"BUILTIN", "", "S-1-5-32", SidTypeDomain},
    {"Administrators", "BUILTIN", "S-1-5-32-544", SidTypeAlias},
    {"Users", "BUILTIN", "S-1-5-32-545", SidTypeAlias},
    {"Guests", "BUILTIN", "S-1-5-32-546", SidTypeAlias},
    {"Power Users", "BUILTIN", "S-1-5-32-547", SidTypeAlias},
    {"Account Operators", "BUILTIN", "S-1-5-32-548", SidTypeAlias},
    {"Server Operators", "BUILTIN", "S-1-5-32-549", SidTypeAlias},
    {"Print Operators", "BUILTIN", "S-1-5-32-550", SidTypeAlias},
    {"Backup Operators", "BUILTIN", "S-1-5-32-551", SidTypeAlias},
    {"Replicator", "BUILTIN", "S-1-5-32-552", SidTypeAlias},
};

TAccountHit Hit(const TWellKnown& w) {
    return TAccountHit{QString::fromLatin1(w.Sid), QString::fromLatin1(w.Name), QString::fromLatin1(w.Domain), w.Use};
}

// A machine or domain without a SID in its description gets a stable one made from its name.
QString DerivedSid(const QString& name) {
    // The name is uppercased first, so case variants of a name get the same SID; the first 12
    // bytes of its SHA-1 hash become three sub-authorities.
    const QByteArray hash = QCryptographicHash::hash(name.toUpper().toUtf8(), QCryptographicHash::Sha1);
    QString sid = QStringLiteral("S-1-5-21");
    for (int i = 0; i < 3; ++i) {
        DWORD v;
        std::memcpy(&v, hash.constData() + 4 * i, 4);
        // Each part falls in 1000000 to 2000999999; a hash word of 0 gives 1000000.
        sid += u'-' + QString::number(v % 2000000000u + 1000000u);
    }
    return sid;
}

// A SID given in the description takes precedence over the derived one; the same holds for domains
// below.
QString MachineSid(const TSimMachine& m) {
    return m.Sid.isEmpty() ? DerivedSid(m.Name) : m.Sid;
}

QString DomainSid(const TSimDomain& d) {
    return d.Sid.isEmpty() ? DerivedSid(d.Name) : d.Sid;
}

// RIDs 544 to 599 count as BUILTIN groups; 544 is Administrators in the table above.
bool IsBuiltinRid(std::uint32_t rid) {
    return rid >= 544 && rid < 600;
}

// An account without a SID of its own gets the authority SID plus its RID: S-1-5-21-1-2-3 and RID
// 500 give S-1-5-21-1-2-3-500.
QString AccountSid(const TSimAccount& a, const QString& authoritySid) {
    return a.Sid.isEmpty() ? authoritySid + u'-' + QString::number(a.Rid) : a.Sid;
}

// A BUILTIN group without its own SID sits under S-1-5-32 whatever machine or domain holds it, so
// RID 544 gives S-1-5-32-544 everywhere.
QString GroupSid(const TSimGroup& g, const QString& authoritySid) {
    if (!g.Sid.isEmpty())
        return g.Sid;
    return IsBuiltinRid(g.Rid) ? QStringLiteral("S-1-5-32-%1").arg(g.Rid)
                               : authoritySid + u'-' + QString::number(g.Rid);
}

// The domains whose names Machine resolves: its own and those its domain trusts.
std::vector<const TSimDomain*> KnownDomains(const TSimNetwork& net, const TSimMachine& m) {
    std::vector<const TSimDomain*> result;
    // A machine outside a domain, or in a workgroup, knows no domains. A trusted domain that the
    // network cannot find is skipped.
    if (!m.InDomain)
        return result;
    const TSimDomain* own = net.FindDomain(m.Domain);
    if (!own || own->IsWorkgroup)
        return result;
    result.push_back(own);
    for (const QString& trusted : own->Trusts) {
        if (const TSimDomain* d = net.FindDomain(trusted))
            result.push_back(d);
    }
    return result;
}

// Only a domain controller answers for its domain's accounts as its own.
const TSimDomain* OwnDomainOfController(const TSimNetwork& net, const TSimMachine& m) {
    return m.IsDomainController ? net.FindDomain(m.Domain) : nullptr;
}

// Accounts are searched before groups. A BUILTIN group is reported under the BUILTIN domain as an
// alias, and any other group as a group of the domain.
std::optional<TAccountHit> FindInDomain(const TSimDomain& d, const QString& name) {
    const QString sid = DomainSid(d);
    if (const TSimAccount* a = d.FindAccount(name))
        return TAccountHit{AccountSid(*a, sid), a->Name, d.Name, SidTypeUser};
    if (const TSimGroup* g = d.FindGroup(name)) {
        if (IsBuiltinRid(g->Rid))
            return TAccountHit{GroupSid(*g, sid), g->Name, QStringLiteral("BUILTIN"), SidTypeAlias};
        return TAccountHit{GroupSid(*g, sid), g->Name, d.Name, SidTypeGroup};
    }
    return std::nullopt;
}

// The machine's own accounts and groups (on a domain controller, the domain's).
std::optional<TAccountHit> FindLocal(const TSimNetwork& net, const TSimMachine& m, const QString& name) {
    // On a controller the domain's names take precedence over the machine's own accounts and
    // groups.
    if (const TSimDomain* d = OwnDomainOfController(net, m)) {
        if (auto hit = FindInDomain(*d, name))
            return hit;
    }
    const QString sid = MachineSid(m);
    if (const TSimAccount* a = m.FindLocalAccount(name))
        return TAccountHit{AccountSid(*a, sid), a->Name, m.Name, SidTypeUser};
    if (const TSimGroup* g = m.FindLocalGroup(name)) {
        if (IsBuiltinRid(g->Rid))
            return TAccountHit{GroupSid(*g, sid), g->Name, QStringLiteral("BUILTIN"), SidTypeAlias};
        // A local group that is not BUILTIN is reported as an alias under the machine's name.
        return TAccountHit{GroupSid(*g, sid), g->Name, m.Name, SidTypeAlias};
    }
    return std::nullopt;
}

// The machine's own BUILTIN groups are searched first, so a SID set in the machine's description
// is used; the table's BUILTIN entries are the fallback.
std::optional<TAccountHit> FindBuiltin(const TSimMachine& m, const QString& name) {
    for (const TSimGroup& g : m.LocalGroups) {
        if (IsBuiltinRid(g.Rid) && SameText(g.Name, name))
            return TAccountHit{GroupSid(g, MachineSid(m)), g.Name, QStringLiteral("BUILTIN"), SidTypeAlias};
    }
    for (const TWellKnown& w : kWellKnown) {
        if (SameText(QString::fromLatin1(w.Domain), QStringLiteral("BUILTIN")) &&
            SameText(QString::fromLatin1(w.Name), name))
            return Hit(w);
    }
    return std::nullopt;
}

// BUILTIN entries are skipped. With AnyDomain the name alone decides; otherwise the entry's domain
// must also match, as "SYSTEM" does with "NT AUTHORITY".
std::optional<TAccountHit> FindWellKnown(const QString& name, const QString& domain, bool anyDomain) {
    for (const TWellKnown& w : kWellKnown) {
        const QString d = QString::fromLatin1(w.Domain);
        if (d == QLatin1StringView("BUILTIN"))
            continue;
        if (SameText(QString::fromLatin1(w.Name), name) && (anyDomain || SameText(d, domain)))
            return Hit(w);
    }
    return std::nullopt;
}

// Splits "AUTHORITY\name", or "name@authority" when something precedes the @, and searches where
// the authority points. A bare name is tried against well-known names, BUILTIN groups, the
// machine's accounts, its known domains' accounts, and finally the machine's and domains' own
// names; the first match wins.
std::optional<TAccountHit> ResolveName(const TSimNetwork& net, const TSimMachine& m, const QString& text) {
    QString authority;
    QString name = text.trimmed();
    const qsizetype slash = name.indexOf(u'\\');
    if (slash >= 0) {
        authority = name.left(slash);
        name = name.mid(slash + 1);
    } else if (const qsizetype at = name.indexOf(u'@'); at > 0) {
        authority = name.mid(at + 1);
        name = name.left(at);
    }
    // An empty name after the split, as in "DOM\", maps to nothing.
    if (name.isEmpty())
        return std::nullopt;
    const std::vector<const TSimDomain*> domains = KnownDomains(net, m);

    if (authority.isEmpty()) {
        if (auto hit = FindWellKnown(name, QString(), true))
            return hit;
        if (auto hit = FindBuiltin(m, name))
            return hit;
        if (auto hit = FindLocal(net, m, name))
            return hit;
        for (const TSimDomain* d : domains) {
            if (auto hit = FindInDomain(*d, name))
                return hit;
        }
        if (SameText(name, m.Name))
            return TAccountHit{MachineSid(m), m.Name, m.Name, SidTypeDomain};
        for (const TSimDomain* d : domains) {
            if (SameText(name, d->Name))
                return TAccountHit{DomainSid(*d), d->Name, d->Name, SidTypeDomain};
        }
        return std::nullopt;
    }
    // An authority of "." or the machine's own name means the machine itself.
    if (authority == QLatin1StringView(".") || SameText(authority, m.Name))
        return FindLocal(net, m, name);
    if (SameText(authority, QStringLiteral("BUILTIN")))
        return FindBuiltin(m, name);
    if (SameText(authority, QStringLiteral("NT AUTHORITY")))
        return FindWellKnown(name, QStringLiteral("NT AUTHORITY"), false);
    for (const TSimDomain* d : domains) {
        // A known domain matches by its flat name or, when one is set, its DNS name; an authority
        // that matches none maps to nothing.
        if (SameText(authority, d->Name) || (!d->DnsName.isEmpty() && SameText(authority, d->DnsName)))
            return FindInDomain(*d, name);
    }
    return std::nullopt;
}

// The domain's own SID resolves to the domain, and then accounts and groups are compared by their
// SID text. A group found here is reported as SidTypeGroup under the domain's name.
std::optional<TAccountHit> FindSidInDomain(const TSimDomain& d, const QString& sid) {
    const QString domainSid = DomainSid(d);
    if (SameText(sid, domainSid))
        return TAccountHit{domainSid, d.Name, d.Name, SidTypeDomain};
    for (const TSimAccount& a : d.Accounts) {
        if (SameText(AccountSid(a, domainSid), sid))
            return TAccountHit{sid, a.Name, d.Name, SidTypeUser};
    }
    for (const TSimGroup& g : d.Groups) {
        if (SameText(GroupSid(g, domainSid), sid))
            return TAccountHit{sid, g.Name, d.Name, SidTypeGroup};
    }
    return std::nullopt;
}

// The search order by SID is: the machine's local groups, the well-known table, the domain a
// controller serves, the machine SID itself, local accounts, then the known domains. The first
// match wins, and the text comparison ignores case.
std::optional<TAccountHit> ResolveSid(const TSimNetwork& net, const TSimMachine& m, const QString& sid) {
    const QString machineSid = MachineSid(m);
    for (const TSimGroup& g : m.LocalGroups) {
        if (SameText(GroupSid(g, machineSid), sid))
            return TAccountHit{sid, g.Name, IsBuiltinRid(g.Rid) ? QStringLiteral("BUILTIN") : m.Name, SidTypeAlias};
    }
    for (const TWellKnown& w : kWellKnown) {
        if (SameText(QString::fromLatin1(w.Sid), sid))
            return Hit(w);
    }
    if (const TSimDomain* d = OwnDomainOfController(net, m)) {
        if (auto hit = FindSidInDomain(*d, sid))
            return hit;
    }
    if (SameText(sid, machineSid))
        return TAccountHit{sid, m.Name, m.Name, SidTypeDomain};
    for (const TSimAccount& a : m.LocalAccounts) {
        if (SameText(AccountSid(a, machineSid), sid))
            return TAccountHit{sid, a.Name, m.Name, SidTypeUser};
    }
    for (const TSimDomain* d : KnownDomains(net, m)) {
        if (auto hit = FindSidInDomain(*d, sid))
            return hit;
    }
    return std::nullopt;
}

// The machine a lookup runs on: the local computer, a machine by name, or a domain's controller.
DWORD LookupMachine(const QString* systemName, TSimMachine*& machine) {
    TSimNetwork& net = TSimNetwork::Shared();
    QString name = systemName ? *systemName : QString();
    // Leading backslashes are dropped, so "\\HOST" and "HOST" name the same machine; an empty name
    // or "." is the local computer.
    while (name.startsWith(u'\\'))
        name.remove(0, 1);
    if (name.isEmpty() || name == QLatin1StringView(".")) {
        machine = net.LocalMachine();
        return machine ? ERROR_SUCCESS : RPC_S_SERVER_UNAVAILABLE;
    }
    machine = net.FindMachine(name);
    // A name that is no machine may name a domain, in which case its first listed controller
    // answers for it.
    if (!machine) {
        if (const TSimDomain* d = net.FindDomain(name); d && !d->IsWorkgroup && !d->Controllers.isEmpty())
            machine = net.FindMachineByName(d->Controllers.first());
    }
    // A machine that cannot be reached gives RPC_S_SERVER_UNAVAILABLE.
    if (net.CheckReachable(machine) != ERROR_SUCCESS)
        return RPC_S_SERVER_UNAVAILABLE;
    // Connect rights are checked only for a remote machine; a refusal gives ERROR_ACCESS_DENIED.
    if (machine != net.LocalMachine()) {
        if (net.CheckAccess(machine, simnet::TSimAccess::Connect) != ERROR_SUCCESS)
            return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// The two-call protocol for a text: Size is in characters with the terminator.
bool TextFits(const QString& text, const DWORD* size) {
    return size && *size >= DWORD(text.size()) + 1;
}

// ---- ACL bytes ---------------------------------------------------------------------------------

BYTE* AclBytes(PACL acl) {
    return reinterpret_cast<BYTE*>(acl);
}

// The offset just past the last entry; 0 when the list is damaged.
DWORD AclUsedSize(PACL acl) {
    DWORD offset = sizeof(ACL);
    // The entries are walked by their AceSize. An entry shorter than a header, or one reaching
    // past AclSize, marks the list damaged.
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (offset + sizeof(ACE_HEADER) > acl->AclSize)
            return 0;
        ACE_HEADER header;
        std::memcpy(&header, AclBytes(acl) + offset, sizeof(header));
        if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > acl->AclSize)
            return 0;
        offset += header.AceSize;
    }
    return offset;
}

// The revision must lie within ACL_REVISION to ACL_REVISION_DS, the size must hold the header, and
// the entries must chain within AclSize.
bool AclValid(PACL acl) {
    return acl && acl->AclRevision >= ACL_REVISION && acl->AclRevision <= ACL_REVISION_DS &&
           acl->AclSize >= sizeof(ACL) && AclUsedSize(acl) != 0;
}

// Appends one entry after the last one, using only the inheritance bits as flags. With a 4-byte
// header, a SID with two sub-authorities makes a 4 + 4 + 16 = 24-byte entry; the list must have
// that much unused room or the call fails with ERROR_ALLOTTED_SPACE_EXCEEDED.
BOOL AddAce(PACL acl, DWORD aceRevision, BYTE type, DWORD flags, DWORD mask, PSID sid) {
    if (!AclValid(acl))
        return Fail(ERROR_INVALID_ACL);
    if (aceRevision < ACL_REVISION || aceRevision > ACL_REVISION_DS)
        return Fail(ERROR_REVISION_MISMATCH);
    if (!SidValid(sid))
        return Fail(ERROR_INVALID_SID);
    if (flags & ~DWORD(VALID_INHERIT_FLAGS))
        return Fail(ERROR_INVALID_FLAGS);
    const DWORD used = AclUsedSize(acl);
    const DWORD aceSize = kAceHeaderSize + SidLength(sid);
    if (used + aceSize > acl->AclSize)
        return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
    BYTE* at = AclBytes(acl) + used;
    const ACE_HEADER header{type, BYTE(flags), WORD(aceSize)};
    std::memcpy(at, &header, sizeof(header));
    std::memcpy(at + sizeof(header), &mask, sizeof(mask));
    std::memcpy(at + kAceHeaderSize, sid, SidLength(sid));
    acl->AceCount = WORD(acl->AceCount + 1);
    // An entry of a higher revision raises the list's revision; a lower one leaves it as it is.
    if (aceRevision > acl->AclRevision)
        acl->AclRevision = BYTE(aceRevision);
    return 1;
}

// This is the whole allocated size, not just the part in use, so packed copies include the list's
// free space.
DWORD AclLength(PACL acl) {
    return acl ? acl->AclSize : 0;
}

// ---- descriptor parts --------------------------------------------------------------------------

struct TDescriptorParts {
    // The four parts of a descriptor as pointers, whichever form holds them; Revision and Control
    // come from its first bytes in both forms.
    WORD Control = 0;
    BYTE Revision = 0;
    PSID Owner = nullptr;
    PSID Group = nullptr;
    PACL Sacl = nullptr;
    PACL Dacl = nullptr;
};

// A self-relative descriptor stores its parts as offsets from its own start (0 when absent), an
// absolute one as pointers. A DACL or SACL whose present bit is clear comes back null, so callers
// need not check the flags.
TDescriptorParts Parts(PSECURITY_DESCRIPTOR descriptor) {
    TDescriptorParts p;
    const auto* base = static_cast<const BYTE*>(descriptor);
    p.Revision = base[0];
    std::memcpy(&p.Control, base + 2, sizeof(WORD));
    if (p.Control & SE_SELF_RELATIVE) {
        SECURITY_DESCRIPTOR_RELATIVE r;
        std::memcpy(&r, base, sizeof(r));
        auto* bytes = static_cast<BYTE*>(descriptor);
        p.Owner = r.Owner ? bytes + r.Owner : nullptr;
        p.Group = r.Group ? bytes + r.Group : nullptr;
        p.Sacl = r.Sacl ? reinterpret_cast<PACL>(bytes + r.Sacl) : nullptr;
        p.Dacl = r.Dacl ? reinterpret_cast<PACL>(bytes + r.Dacl) : nullptr;
    } else {
        const auto* a = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
        p.Owner = a->Owner;
        p.Group = a->Group;
        p.Sacl = a->Sacl;
        p.Dacl = a->Dacl;
    }
    if (!(p.Control & SE_DACL_PRESENT))
        p.Dacl = nullptr;
    if (!(p.Control & SE_SACL_PRESENT))
        p.Sacl = nullptr;
    return p;
}

// The setters need an absolute descriptor of the current revision. Null fails without setting a
// last error.
SECURITY_DESCRIPTOR* Absolute(PSECURITY_DESCRIPTOR descriptor) {
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd)
        return nullptr;
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION)
        return SetLastError(ERROR_UNKNOWN_REVISION), nullptr;
    if (sd->Control & SE_SELF_RELATIVE)
        return SetLastError(ERROR_INVALID_SECURITY_DESCR), nullptr;
    return sd;
}

} // namespace

// ---- SIDs --------------------------------------------------------------------------------------

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    // Once the pointers are checked, *sid is cleared, so every later failure leaves it null.
    if (!sid || !authority)
        return Fail(ERROR_INVALID_PARAMETER);
    *sid = nullptr;
    // At most 8 sub-authorities, one per value argument. The block is zeroed and is released with
    // FreeSid.
    if (count > 8)
        return Fail(ERROR_INVALID_SID);
    auto* block = static_cast<BYTE*>(std::calloc(1, GetSidLengthRequired(count)));
    if (!block)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    InitializeSid(block, authority, count);
    const DWORD values[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // Only the first Count values are copied; the rest are ignored.
    std::memcpy(block + 8, values, 4 * count);
    *sid = block;
    return 1;
}

PSID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

// Writes only the 8-byte header; the sub-authority values are left to the caller.
BOOL InitializeSid(PSID sid, const SID_IDENTIFIER_AUTHORITY* authority, BYTE count) {
    if (!sid || !authority)
        return Fail(ERROR_INVALID_PARAMETER);
    if (count > SID_MAX_SUB_AUTHORITIES)
        return Fail(ERROR_INVALID_SID);
    auto* s = static_cast<SID*>(sid);
    s->Revision = SID_REVISION;
    s->SubAuthorityCount = count;
    s->IdentifierAuthority = *authority;
    return 1;
}

// Count 3 needs 8 + 4 * 3 = 20 bytes.
DWORD GetSidLengthRequired(BYTE count) {
    return 8 + 4 * DWORD(count);
}

BOOL IsValidSid(PSID sid) {
    if (!SidValid(sid))
        return Fail(ERROR_INVALID_SID);
    return 1;
}

DWORD GetLengthSid(PSID sid) {
    if (!SidValid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return 0;
    }
    return SidLength(sid);
}

// A comparison sets the last error to success, so FALSE with ERROR_SUCCESS means the SIDs differ
// rather than that one was invalid.
BOOL EqualSid(PSID sid1, PSID sid2) {
    if (!SidValid(sid1) || !SidValid(sid2))
        return Fail(ERROR_INVALID_SID);
    SetLastError(ERROR_SUCCESS);
    // The lengths are compared first, so memcmp covers only bytes that belong to both SIDs.
    return SidLength(sid1) == SidLength(sid2) && std::memcmp(sid1, sid2, SidLength(sid1)) == 0;
}

// Exactly SidLength bytes are copied, and memmove allows the source and destination to overlap.
BOOL CopySid(DWORD destinationLength, PSID destination, PSID source) {
    if (!SidValid(source))
        return Fail(ERROR_INVALID_SID);
    if (!destination || destinationLength < SidLength(source))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memmove(destination, source, SidLength(source));
    return 1;
}

// Only null is checked, not validity; the last error is set to success in either case.
SID_IDENTIFIER_AUTHORITY* GetSidIdentifierAuthority(PSID sid) {
    SetLastError(ERROR_SUCCESS);
    return sid ? &static_cast<SID*>(sid)->IdentifierAuthority : nullptr;
}

BYTE* GetSidSubAuthorityCount(PSID sid) {
    SetLastError(ERROR_SUCCESS);
    return sid ? &static_cast<SID*>(sid)->SubAuthorityCount : nullptr;
}

// The index must be below the SID's count: a SID with 2 sub-authorities accepts 0 and 1.
DWORD* GetSidSubAuthority(PSID sid, DWORD index) {
    if (!SidValid(sid) || index >= AsSid(sid)->SubAuthorityCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<DWORD*>(static_cast<BYTE*>(sid) + 8 + 4 * index);
}

BOOL ConvertSidToStringSid(PSID sid, QString& text) {
    if (!SidValid(sid))
        return Fail(ERROR_INVALID_SID);
    text = SidText(sid);
    return 1;
}

// The block holds exactly the SID's bytes, and the caller releases it with LocalFree.
BOOL ConvertStringSidToSid(const QString& text, PSID* sid) {
    if (!sid)
        return Fail(ERROR_INVALID_PARAMETER);
    *sid = nullptr;
    const QByteArray bytes = SidBytes(text);
    if (bytes.isEmpty())
        return Fail(ERROR_INVALID_SID);
    void* block = std::malloc(std::size_t(bytes.size()));
    if (!block)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(block, bytes.constData(), std::size_t(bytes.size()));
    *sid = block;
    return 1;
}

// Frees memory that the calls here obtained with malloc or calloc, such as the SIDs from
// ConvertStringSidToSid.
void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}

// ---- account names -----------------------------------------------------------------------------

BOOL LookupAccountName(const QString* systemName, const QString& accountName, PSID sid, DWORD* sidSize,
                       QString* referencedDomain, DWORD* domainSize, SID_NAME_USE* use) {
    // Both size pointers are required, because they carry the needed sizes back in the two-call
    // protocol.
    if (!sidSize || !domainSize)
        return Fail(ERROR_INVALID_PARAMETER);
    TSimMachine* m = nullptr;
    if (const DWORD rc = LookupMachine(systemName, m))
        return Fail(rc);
    // A fault the machine hands out for this call fails it with the fault's code.
    if (auto fault = m->TakeFault(QStringLiteral("LookupAccountName")))
        return Fail(fault->Code);
    const std::optional<TAccountHit> hit = ResolveName(m->Network(), *m, accountName);
    if (!hit)
        return Fail(ERROR_NONE_MAPPED);
    // A SID text from the network that does not parse maps to nothing.
    const QByteArray bytes = SidBytes(hit->Sid);
    if (bytes.isEmpty())
        return Fail(ERROR_NONE_MAPPED);
    const DWORD needed = DWORD(bytes.size());
    // When a buffer is missing or short, both sizes needed are reported, the domain's including
    // its terminator, and nothing is copied. Domain "BUILTIN" with a 16-byte SID gives sidSize 16
    // and domainSize 8.
    if (!sid || *sidSize < needed || !referencedDomain || !TextFits(hit->Domain, domainSize)) {
        *sidSize = needed;
        *domainSize = DWORD(hit->Domain.size()) + 1;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, bytes.constData(), needed);
    *sidSize = needed;
    *referencedDomain = hit->Domain;
    *domainSize = DWORD(hit->Domain.size());
    if (use)
        *use = hit->Use;
    return 1;
}

BOOL LookupAccountSid(const QString* systemName, PSID sid, QString* name, DWORD* nameSize, QString* referencedDomain,
                      DWORD* domainSize, SID_NAME_USE* use) {
    if (!SidValid(sid))
        return Fail(ERROR_INVALID_SID);
    if (!nameSize || !domainSize)
        return Fail(ERROR_INVALID_PARAMETER);
    TSimMachine* m = nullptr;
    if (const DWORD rc = LookupMachine(systemName, m))
        return Fail(rc);
    if (auto fault = m->TakeFault(QStringLiteral("LookupAccountSid")))
        return Fail(fault->Code);
    // The SID is looked up by its text form.
    const std::optional<TAccountHit> hit = ResolveSid(m->Network(), *m, SidText(sid));
    if (!hit)
        return Fail(ERROR_NONE_MAPPED);
    // The name and the domain follow the same protocol; if either does not fit, both needed sizes
    // with terminators are reported.
    if (!name || !referencedDomain || !TextFits(hit->Name, nameSize) || !TextFits(hit->Domain, domainSize)) {
        *nameSize = DWORD(hit->Name.size()) + 1;
        *domainSize = DWORD(hit->Domain.size()) + 1;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    *name = hit->Name;
    *nameSize = DWORD(hit->Name.size());
    *referencedDomain = hit->Domain;
    *domainSize = DWORD(hit->Domain.size());
    if (use)
        *use = hit->Use;
    return 1;
}

// ---- access-control lists ----------------------------------------------------------------------

BOOL InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision) {
    if (!acl)
        return Fail(ERROR_INVALID_PARAMETER);
    if (aclRevision < ACL_REVISION || aclRevision > ACL_REVISION_DS)
        return Fail(ERROR_INVALID_PARAMETER);
    if (aclLength < sizeof(ACL))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The size must be a multiple of 4 and no larger than 0xFFFC, so that it fits the WORD
    // AclSize: 1024 passes and 1026 fails.
    if (aclLength > 0xFFFC || (aclLength & 3) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // Only the header is cleared. The entry area keeps whatever it held, and AceCount starts at 0.
    std::memset(acl, 0, sizeof(ACL));
    acl->AclRevision = BYTE(aclRevision);
    acl->AclSize = WORD(aclLength);
    return 1;
}

BOOL IsValidAcl(PACL acl) {
    if (!AclValid(acl))
        return Fail(ERROR_INVALID_ACL);
    return 1;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
    return AddAce(acl, aceRevision, ACCESS_ALLOWED_ACE_TYPE, 0, accessMask, sid);
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD aceRevision, DWORD aceFlags, DWORD accessMask, PSID sid) {
    return AddAce(acl, aceRevision, ACCESS_ALLOWED_ACE_TYPE, aceFlags, accessMask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
    return AddAce(acl, aceRevision, ACCESS_DENIED_ACE_TYPE, 0, accessMask, sid);
}

BOOL AddAccessDeniedAceEx(PACL acl, DWORD aceRevision, DWORD aceFlags, DWORD accessMask, PSID sid) {
    return AddAce(acl, aceRevision, ACCESS_DENIED_ACE_TYPE, aceFlags, accessMask, sid);
}

// Finds the entry by walking the earlier entries by their sizes; AclValid has already checked that
// every entry lies within the list.
BOOL GetAce(PACL acl, DWORD aceIndex, void** ace) {
    if (!ace)
        return Fail(ERROR_INVALID_PARAMETER);
    *ace = nullptr;
    if (!AclValid(acl))
        return Fail(ERROR_INVALID_ACL);
    if (aceIndex >= acl->AceCount)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD offset = sizeof(ACL);
    for (DWORD i = 0; i < aceIndex; ++i) {
        ACE_HEADER header;
        std::memcpy(&header, AclBytes(acl) + offset, sizeof(header));
        offset += header.AceSize;
    }
    *ace = AclBytes(acl) + offset;
    return 1;
}

// ---- security descriptors ----------------------------------------------------------------------

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    // Zeroes the absolute form: no owner, no group, no lists and control 0.
    if (!descriptor)
        return Fail(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION)
        return Fail(ERROR_UNKNOWN_REVISION);
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = BYTE(revision);
    return 1;
}

// The present and defaulted bits are cleared first and then set from the arguments. A null DACL
// passed as present is kept as present with no list.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted) {
    SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
    if (!sd)
        return 0;
    sd->Control &= WORD(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (daclPresent) {
        sd->Dacl = dacl;
        sd->Control |= SE_DACL_PRESENT;
        if (daclDefaulted)
            sd->Control |= SE_DACL_DEFAULTED;
    } else {
        sd->Dacl = nullptr;
    }
    return 1;
}

// Only SE_OWNER_DEFAULTED changes among the control bits; the owner pointer is stored as given.
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL ownerDefaulted) {
    SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
    if (!sd)
        return 0;
    sd->Owner = owner;
    sd->Control = WORD(ownerDefaulted ? sd->Control | SE_OWNER_DEFAULTED : sd->Control & ~SE_OWNER_DEFAULTED);
    return 1;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL groupDefaulted) {
    SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
    if (!sd)
        return 0;
    sd->Group = group;
    sd->Control = WORD(groupDefaulted ? sd->Control | SE_GROUP_DEFAULTED : sd->Control & ~SE_GROUP_DEFAULTED);
    return 1;
}

// Works on either form, because Parts reads the revision and control from the first bytes.
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control,
                                  DWORD* revision) {
    if (!descriptor || !control || !revision)
        return Fail(ERROR_INVALID_PARAMETER);
    const TDescriptorParts p = Parts(descriptor);
    *control = p.Control;
    *revision = p.Revision;
    return 1;
}

// Reports the present flag and the list; the list is null whenever the flag is clear.
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* daclPresent, PACL* dacl, BOOL* daclDefaulted) {
    if (!descriptor || !daclPresent || !dacl || !daclDefaulted)
        return Fail(ERROR_INVALID_PARAMETER);
    const TDescriptorParts p = Parts(descriptor);
    if (p.Revision != SECURITY_DESCRIPTOR_REVISION)
        return Fail(ERROR_UNKNOWN_REVISION);
    *daclPresent = (p.Control & SE_DACL_PRESENT) ? 1 : 0;
    *dacl = p.Dacl;
    *daclDefaulted = (p.Control & SE_DACL_DEFAULTED) ? 1 : 0;
    return 1;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* ownerDefaulted) {
    if (!descriptor || !owner || !ownerDefaulted)
        return Fail(ERROR_INVALID_PARAMETER);
    const TDescriptorParts p = Parts(descriptor);
    if (p.Revision != SECURITY_DESCRIPTOR_REVISION)
        return Fail(ERROR_UNKNOWN_REVISION);
    *owner = p.Owner;
    *ownerDefaulted = (p.Control & SE_OWNER_DEFAULTED) ? 1 : 0;
    return 1;
}

// Every part that is present must itself be valid, while absent parts are allowed; a wrong
// revision fails too.
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor)
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    const TDescriptorParts p = Parts(descriptor);
    if (p.Revision != SECURITY_DESCRIPTOR_REVISION)
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    if ((p.Owner && !SidValid(p.Owner)) || (p.Group && !SidValid(p.Group)) || (p.Dacl && !AclValid(p.Dacl)) ||
        (p.Sacl && !AclValid(p.Sacl)))
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    return 1;
}

// The size of the self-relative form: the header, plus each valid SID, plus the full size of each
// list. Owner and group with one sub-authority each and a 64-byte DACL give kRelativeHeaderSize +
// 12 + 12 + 64.
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor)
        return 0;
    const TDescriptorParts p = Parts(descriptor);
    DWORD length = kRelativeHeaderSize;
    if (p.Owner && SidValid(p.Owner))
        length += SidLength(p.Owner);
    if (p.Group && SidValid(p.Group))
        length += SidLength(p.Group);
    length += AclLength(p.Sacl) + AclLength(p.Dacl);
    return length;
}

// Packs an absolute descriptor into one block: the header, then the SACL, DACL, owner and group at
// rising offsets, each offset recorded in the header. A null or short buffer gets the needed size
// back with ERROR_INSUFFICIENT_BUFFER.
BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, DWORD* bufferLength) {
    if (!absolute || !bufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(absolute);
    if (sd->Control & SE_SELF_RELATIVE)
        return Fail(ERROR_BAD_DESCRIPTOR_FORMAT);
    // An invalid part fails with the code that IsValidSecurityDescriptor set.
    if (!IsValidSecurityDescriptor(absolute))
        return 0;
    const DWORD needed = GetSecurityDescriptorLength(absolute);
    if (!selfRelative || *bufferLength < needed) {
        *bufferLength = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const TDescriptorParts p = Parts(absolute);
    auto* out = static_cast<BYTE*>(selfRelative);
    // The block is zeroed so that an absent part keeps offset 0 in the header.
    std::memset(out, 0, needed);
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = sd->Revision;
    // The copy keeps the original's control bits and adds SE_SELF_RELATIVE.
    header.Control = WORD(sd->Control | SE_SELF_RELATIVE);
    DWORD offset = kRelativeHeaderSize;
    auto place = [&](const void* part, DWORD size, DWORD& field) {
        if (!part || size == 0)
            return;
        std::memcpy(out + offset, part, size);
        field = offset;
        offset += size;
    };
    place(p.Sacl, AclLength(p.Sacl), header.Sacl);
    place(p.Dacl, AclLength(p.Dacl), header.Dacl);
    place(p.Owner, p.Owner ? SidLength(p.Owner) : 0, header.Owner);
    place(p.Group, p.Group ? SidLength(p.Group) : 0, header.Group);
    // The header is written last, once place has filled in every offset.
    std::memcpy(out, &header, sizeof(header));
    *bufferLength = needed;
    return 1;
}
