#pragma once
// The local security authority's policy of a machine: its primary domain (name and SID). NTSTATUS results;
// LsaNtStatusToWinError turns them into Windows errors. Buffers are released with LsaFreeMemory.
#include "platform/win/winerror.h"

#include <cstdint>

using NTSTATUS = std::int32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using ACCESS_MASK = DWORD;

struct TLsaPolicy;
using LSA_HANDLE = TLsaPolicy*;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_HANDLE = NTSTATUS(0xC0000008u);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = NTSTATUS(0xC000000Du);
constexpr NTSTATUS STATUS_NO_MEMORY = NTSTATUS(0xC0000017u);
constexpr NTSTATUS STATUS_ACCESS_DENIED = NTSTATUS(0xC0000022u);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = NTSTATUS(0xC0000034u);
constexpr NTSTATUS STATUS_NO_SUCH_LOGON_SESSION = NTSTATUS(0xC000005Fu);
constexpr NTSTATUS STATUS_NO_SUCH_USER = NTSTATUS(0xC0000064u);
constexpr NTSTATUS STATUS_LOGON_FAILURE = NTSTATUS(0xC000006Du);
constexpr NTSTATUS STATUS_BAD_NETWORK_PATH = NTSTATUS(0xC00000BEu);
constexpr NTSTATUS STATUS_NO_SUCH_DOMAIN = NTSTATUS(0xC00000DFu);
constexpr NTSTATUS RPC_NT_SERVER_UNAVAILABLE = NTSTATUS(0xC0020017u);

constexpr ACCESS_MASK POLICY_VIEW_LOCAL_INFORMATION = 0x00000001;
constexpr ACCESS_MASK POLICY_LOOKUP_NAMES = 0x00000800;

enum POLICY_INFORMATION_CLASS {
    PolicyAuditEventsInformation = 2,
    PolicyPrimaryDomainInformation = 3,
    PolicyAccountDomainInformation = 5,
};

enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation
};
constexpr std::uint8_t SECURITY_DYNAMIC_TRACKING = 1;
constexpr std::uint8_t SECURITY_STATIC_TRACKING = 0;

struct LSA_UNICODE_STRING {
    USHORT Length;        // bytes of text, without a terminator
    USHORT MaximumLength; // bytes of the buffer
    char16_t* Buffer;
};

struct SECURITY_QUALITY_OF_SERVICE {
    DWORD Length;
    SECURITY_IMPERSONATION_LEVEL ImpersonationLevel;
    std::uint8_t ContextTrackingMode;
    bool EffectiveOnly;
};

struct LSA_OBJECT_ATTRIBUTES {
    ULONG Length;
    void* RootDirectory;
    LSA_UNICODE_STRING* ObjectName;
    ULONG Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};

/// Sid is a binary SID (revision, sub-authority count, 6-byte authority, 32-bit little-endian
/// sub-authorities) or nullptr when the primary domain is a workgroup.
struct POLICY_PRIMARY_DOMAIN_INFO {
    LSA_UNICODE_STRING Name;
    void* Sid;
};

/// SystemName nullptr or empty: the local computer; else a machine name with or without "\\".
NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* objectAttributes,
                       ACCESS_MASK desiredAccess, LSA_HANDLE* policyHandle);
NTSTATUS LsaQueryInformationPolicy(LSA_HANDLE policyHandle, POLICY_INFORMATION_CLASS informationClass, void** buffer);
NTSTATUS LsaFreeMemory(void* buffer);
NTSTATUS LsaClose(LSA_HANDLE objectHandle);
ULONG LsaNtStatusToWinError(NTSTATUS status);

/// Policy handles open and LSA buffers not released (tests check that both are given back).
int LsaOpenHandles();
int LsaBuffersOutstanding();
