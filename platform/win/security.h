#pragma once
// Accounts and security descriptors: account names and security identifiers (SIDs) of the simulated
// network's machines and domains, and the binary layouts Windows uses for SIDs, access-control lists
// (ACLs), their entries (ACEs) and security descriptors, with the calls that build and read them.
//
// Every call sets the thread's last OS error the way Windows does (BOOL results: false with the reason).
// SIDs and descriptors are plain memory in the Windows layout, so a self-relative descriptor can be written
// to a file or compared byte for byte.
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>

// Error codes of the security calls.
constexpr DWORD ERROR_UNKNOWN_REVISION = 1305;
constexpr DWORD ERROR_REVISION_MISMATCH = 1306;
constexpr DWORD ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;
constexpr DWORD ERROR_BAD_DESCRIPTOR_FORMAT = 1361;

// ---- SIDs --------------------------------------------------------------------------------------

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6]; // most significant byte first
};

/// The layout of a SID: 8 bytes of header and SubAuthorityCount 32-bit sub-authorities (little-endian).
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};

using PSID = void*;

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
constexpr DWORD SECURITY_MAX_SID_SIZE = 8 + 4 * SID_MAX_SUB_AUTHORITIES;

inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NULL_SID_AUTHORITY{{0, 0, 0, 0, 0, 0}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY{{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_LOCAL_SID_AUTHORITY{{0, 0, 0, 0, 0, 2}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_CREATOR_SID_AUTHORITY{{0, 0, 0, 0, 0, 3}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY{{0, 0, 0, 0, 0, 5}};

constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD SECURITY_NT_NON_UNIQUE = 21;
constexpr DWORD DOMAIN_USER_RID_ADMIN = 500;
constexpr DWORD DOMAIN_USER_RID_GUEST = 501;
constexpr DWORD DOMAIN_GROUP_RID_ADMINS = 512;
constexpr DWORD DOMAIN_GROUP_RID_USERS = 513;
constexpr DWORD DOMAIN_GROUP_RID_GUESTS = 514;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;
constexpr DWORD DOMAIN_ALIAS_RID_GUESTS = 546;
constexpr DWORD DOMAIN_ALIAS_RID_POWER_USERS = 547;
constexpr DWORD DOMAIN_ALIAS_RID_ACCOUNT_OPS = 548;
constexpr DWORD DOMAIN_ALIAS_RID_SYSTEM_OPS = 549;
constexpr DWORD DOMAIN_ALIAS_RID_PRINT_OPS = 550;
constexpr DWORD DOMAIN_ALIAS_RID_BACKUP_OPS = 551;

/// What a SID names.
enum SID_NAME_USE : int {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
};

/// Allocates a SID of Count sub-authorities (the first Count of s0..s7); release it with FreeSid.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
/// Releases a SID of AllocateAndInitializeSid; returns nullptr.
PSID FreeSid(PSID sid);
/// Writes the header of a SID of Count sub-authorities into memory of GetSidLengthRequired(Count) bytes.
BOOL InitializeSid(PSID sid, const SID_IDENTIFIER_AUTHORITY* authority, BYTE count);
DWORD GetSidLengthRequired(BYTE count);
BOOL IsValidSid(PSID sid);
/// The SID's length in bytes; 0 with ERROR_INVALID_SID for a SID that is not valid.
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID sid1, PSID sid2);
/// Copies Source into Destination of DestinationLength bytes (ERROR_INSUFFICIENT_BUFFER when too small).
BOOL CopySid(DWORD destinationLength, PSID destination, PSID source);
SID_IDENTIFIER_AUTHORITY* GetSidIdentifierAuthority(PSID sid);
BYTE* GetSidSubAuthorityCount(PSID sid);
/// The address of sub-authority Index; nullptr with ERROR_INVALID_PARAMETER for an index past the last one
/// (Windows does not check; this layer refuses rather than read beyond the SID).
DWORD* GetSidSubAuthority(PSID sid, DWORD index);

/// "S-1-5-32-544": revision, authority (decimal below 2^32, else "0x" and 12 hex digits), sub-authorities
/// as unsigned decimals. False with ERROR_INVALID_SID for a SID that is not valid.
BOOL ConvertSidToStringSid(PSID sid, QString& text);
/// Parses a SID text into a new SID released with LocalFree; false with ERROR_INVALID_SID.
BOOL ConvertStringSidToSid(const QString& text, PSID* sid);
/// The bytes of the SID a text names, read as ConvertStringSidToSid reads it; empty when it is not a SID.
/// For SIDs kept as data (LSA's answers, the registry's ProfileList "Sid" values).
QByteArray SidBytes(const QString& text);
/// Releases memory the security calls hand out to be released with LocalFree; returns nullptr.
void* LocalFree(void* memory);

// ---- account names -----------------------------------------------------------------------------

/// The SID of Account as the system SystemName sees it (nullptr, empty or "." for the local computer;
/// a machine name with or without "\\", or a domain name, which reaches its domain controller).
/// Names: "name", "AUTHORITY\name" (a domain, the machine's own name, ".", "BUILTIN", "NT AUTHORITY"), and
/// the well-known names ("Everyone", "SYSTEM", "Administrators", "Users", ...).
/// Two calls: with a Sid buffer smaller than the SID (or nullptr) or a domain size too small, the call fails
/// with ERROR_INSUFFICIENT_BUFFER and puts the sizes needed in *SidSize (bytes) and *DomainSize (characters,
/// terminator included); on success *DomainSize is the domain's length without the terminator.
/// ERROR_NONE_MAPPED for an unknown name; RPC_S_SERVER_UNAVAILABLE for a system that cannot be reached;
/// ERROR_ACCESS_DENIED when the account the program uses there is not accepted.
BOOL LookupAccountName(const QString* systemName, const QString& accountName, PSID sid, DWORD* sidSize,
                       QString* referencedDomain, DWORD* domainSize, SID_NAME_USE* use);
/// The name and domain of a SID, with the same rules and the same two-call protocol for both texts.
BOOL LookupAccountSid(const QString* systemName, PSID sid, QString* name, DWORD* nameSize, QString* referencedDomain,
                      DWORD* domainSize, SID_NAME_USE* use);

// ---- access-control lists ----------------------------------------------------------------------

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};

/// An access-allowed or access-denied entry: the header, the mask, then the SID from SidStart on.
struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    DWORD Mask;
    DWORD SidStart;
};
using ACCESS_DENIED_ACE = ACCESS_ALLOWED_ACE;

constexpr DWORD ACL_REVISION = 2;
constexpr DWORD ACL_REVISION_DS = 4;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
constexpr BYTE OBJECT_INHERIT_ACE = 0x1;
constexpr BYTE CONTAINER_INHERIT_ACE = 0x2;
constexpr BYTE NO_PROPAGATE_INHERIT_ACE = 0x4;
constexpr BYTE INHERIT_ONLY_ACE = 0x8;
constexpr BYTE VALID_INHERIT_FLAGS = 0x1F;

constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD GENERIC_ALL = 0x10000000;

/// Makes an empty list of AclLength bytes (a multiple of 4, at least sizeof(ACL)).
BOOL InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision);
BOOL IsValidAcl(PACL acl);
BOOL AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid);
BOOL AddAccessAllowedAceEx(PACL acl, DWORD aceRevision, DWORD aceFlags, DWORD accessMask, PSID sid);
BOOL AddAccessDeniedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid);
BOOL AddAccessDeniedAceEx(PACL acl, DWORD aceRevision, DWORD aceFlags, DWORD accessMask, PSID sid);
/// The address of entry Index (ERROR_INVALID_PARAMETER past the last).
BOOL GetAce(PACL acl, DWORD aceIndex, void** ace);

// ---- security descriptors ----------------------------------------------------------------------

using SECURITY_DESCRIPTOR_CONTROL = WORD;
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr WORD SE_OWNER_DEFAULTED = 0x0001;
constexpr WORD SE_GROUP_DEFAULTED = 0x0002;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;
constexpr WORD SE_SACL_PRESENT = 0x0010;
constexpr WORD SE_SACL_DEFAULTED = 0x0020;
constexpr WORD SE_SELF_RELATIVE = 0x8000;

/// The absolute form: the parts are pointers to memory elsewhere.
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};

/// The self-relative form: one block, the parts at byte offsets from its start (0: absent).
struct SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
};

using PSECURITY_DESCRIPTOR = void*;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);

struct SECURITY_ATTRIBUTES {
    DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
    PSECURITY_DESCRIPTOR lpSecurityDescriptor = nullptr;
    BOOL bInheritHandle = 0;
};

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL ownerDefaulted);
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL groupDefaulted);
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control,
                                  DWORD* revision);
/// The DACL of either form (for a self-relative descriptor, a pointer into its block).
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* daclPresent, PACL* dacl, BOOL* daclDefaulted);
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* ownerDefaulted);
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
/// The bytes the descriptor takes in self-relative form, whichever form it has.
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor);
/// Converts an absolute descriptor into one block. With a buffer smaller than needed (or nullptr), fails
/// with ERROR_INSUFFICIENT_BUFFER and puts the size needed in *BufferLength.
BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, DWORD* bufferLength);
