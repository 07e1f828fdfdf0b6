// Account names and SIDs on the simulated machines, SID texts, and the binary layouts of access lists and
// self-relative security descriptors.
#include "platform/win/security.h"
#include "tests/platform/win/registrynetwork.h"

#include <cstring>
#include <vector>

using regnet::RegistryNetworkTest;

namespace {

// Result of one LookupName call. Ok is set only when both lookups and the SID-to-text conversion
// succeed. Error holds the failing call's last error, or the 0xFFFFFFFF marker from the sizing
// step.
struct TLookup {
    bool Ok = false;
    DWORD Error = 0;
    QString Sid;
    QString Domain;
    SID_NAME_USE Use = SidTypeUnknown;
};

// LookupAccountName the way programs call it: the size first, then the lookup.
TLookup LookupName(const QString& system, const QString& name) {
    TLookup result;
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    QString domain;
    // An empty System in a case becomes a null pointer, so those cases pass no machine name at
    // all.
    const QString* systemName = system.isEmpty() ? nullptr : &system;
    if (LookupAccountName(systemName, name, nullptr, &sidSize, &domain, &domainSize, &result.Use)) {
        // A success here leaves Ok false with an error that no case expects, so the case fails
        // instead of passing unnoticed.
        result.Error = 0xFFFFFFFF; // the size call never succeeds
        return result;
    }
    // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER. Any other error, such as
    // ERROR_NONE_MAPPED for an unknown name, is the case's real answer and is returned without a
    // second call.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        result.Error = GetLastError();
        return result;
    }
    // The buffer has exactly the size the first call reported, so the second call also checks that
    // this size is enough.
    std::vector<BYTE> sid(sidSize);
    if (!LookupAccountName(systemName, name, sid.data(), &sidSize, &domain, &domainSize, &result.Use)) {
        result.Error = GetLastError();
        return result;
    }
    // After success, the sizes must match what was written: the domain size equals the domain's
    // length in characters, and the SID size equals GetLengthSid of the returned SID.
    EXPECT_EQ(DWORD(domain.size()), domainSize);
    EXPECT_EQ(GetLengthSid(sid.data()), sidSize);
    result.Ok = ConvertSidToStringSid(sid.data(), result.Sid);
    result.Domain = domain;
    return result;
}

// Parses a SID text and copies its bytes into a vector sized by GetLengthSid, then releases the
// converted SID with LocalFree. A failed parse is reported through EXPECT_TRUE and yields an empty
// vector.
std::vector<BYTE> SidOf(const QString& text) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSid(text, &sid)) << text.toStdString();
    if (!sid)
        return {};
    std::vector<BYTE> bytes(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

} // namespace

TEST_F(RegistryNetworkTest, AccountNamesResolveAsTheMachineAskedSeesThem) {
    struct Case {
        const char* System;
        const char* Name;
        const char* Sid;
        const char* Domain;
        SID_NAME_USE Use;
    } const cases[] = {
        {"", "ADMINISTRATORS", "S-1-5-32-544", "BUILTIN", SidTypeAlias},
        {"", "SYSTEM", "S-1-5-18", "NT AUTHORITY", SidTypeWellKnownGroup},
        {"", "NT AUTHORITY\\SYSTEM", "S-1-5-18", "NT AUTHORITY", SidTypeWellKnownGroup},
        {"", "Everyone", "S-1-1-0", "", SidTypeWellKnownGroup},
        {"", "BUILTIN\\users", "S-1-5-32-545", "BUILTIN", SidTypeAlias},
        {"", "admin", "S-1-5-21-100-200-300-1000", "CORP", SidTypeUser},
        {"", "CORP\\Domain Admins", "S-1-5-21-100-200-300-512", "CORP", SidTypeGroup},
        {"", "admin@corp.example", "S-1-5-21-100-200-300-1000", "CORP", SidTypeUser},
        {"", "Administrator", "S-1-5-21-5-5-5-500", "ADMINPC", SidTypeUser},
        {"\\\\PC1", "Administrator", "S-1-5-21-7-7-7-500", "PC1", SidTypeUser},
        {"PC1", ".\\Administrator", "S-1-5-21-7-7-7-500", "PC1", SidTypeUser},
        {".", "PC1\\Administrator", "", "", SidTypeUnknown},                 // another machine's local account
        {"CORP", "clerk", "S-1-5-21-100-200-300-1001", "CORP", SidTypeUser}, // a domain reaches its controller
        {"", "PC1", "", "", SidTypeUnknown},
        {"", "CORP", "S-1-5-21-100-200-300", "CORP", SidTypeDomain},
        {"", "nobody", "", "", SidTypeUnknown},
    };
    // Every case goes through the same two-call protocol. An empty Sid in the table marks a name
    // that must fail with ERROR_NONE_MAPPED, as for "nobody" or the machine name "PC1".
    for (const Case& c : cases) {
        const TLookup r = LookupName(QString::fromLatin1(c.System), QString::fromLatin1(c.Name));
        const QString expected = QString::fromLatin1(c.Sid);
        EXPECT_EQ(r.Ok, !expected.isEmpty()) << c.System << " " << c.Name;
        if (!r.Ok) {
            EXPECT_EQ(r.Error, ERROR_NONE_MAPPED) << c.System << " " << c.Name;
            continue;
        }
        EXPECT_EQ(r.Sid, expected) << c.Name;
        EXPECT_EQ(r.Domain, QString::fromLatin1(c.Domain)) << c.Name;
        EXPECT_EQ(r.Use, c.Use) << c.Name;
    }
    // A machine that is off and one the network lacks both give RPC_S_SERVER_UNAVAILABLE, so the
    // lookup does not tell them apart. HOMEPC instead answers with ERROR_ACCESS_DENIED.
    EXPECT_EQ(LookupName(QStringLiteral("OFFPC"), QStringLiteral("admin")).Error, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(LookupName(QStringLiteral("NOSUCHPC"), QStringLiteral("admin")).Error, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(LookupName(QStringLiteral("HOMEPC"), QStringLiteral("Owner")).Error, ERROR_ACCESS_DENIED);
}

TEST_F(RegistryNetworkTest, SidsResolveToTheirNamesWithTheSameSizeProtocol) {
    const std::vector<BYTE> sid = SidOf(QStringLiteral("S-1-5-21-100-200-300-1001"));
    const QString system = QStringLiteral("PC1");
    QString name;
    QString domain;
    // nameSize 3 is too small for "clerk", while domainSize 100 is ample. The failing call still
    // reports both required sizes, counting the terminator: 5 + 1 = 6 for the name and 4 + 1 = 5
    // for "CORP".
    DWORD nameSize = 3;
    DWORD domainSize = 100;
    SID_NAME_USE use = SidTypeUnknown;
    PSID p = const_cast<BYTE*>(sid.data());
    EXPECT_FALSE(LookupAccountSid(&system, p, &name, &nameSize, &domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(nameSize, 6u);
    EXPECT_EQ(domainSize, 5u);
    // The sizes the failing call wrote back are exactly enough, so this second call must succeed
    // with them.
    ASSERT_TRUE(LookupAccountSid(&system, p, &name, &nameSize, &domain, &domainSize, &use));
    EXPECT_EQ(name, QStringLiteral("clerk"));
    EXPECT_EQ(domain, QStringLiteral("CORP"));
    EXPECT_EQ(use, SidTypeUser);

    struct Case {
        const char* Sid;
        const char* Name;
        const char* Domain;
    } const cases[] = {
        {"S-1-5-32-544", "Administrators", "BUILTIN"},         {"S-1-5-18", "SYSTEM", "NT AUTHORITY"},
        {"S-1-5-21-7-7-7-500", "Administrator", "PC1"},        {"S-1-5-21-7-7-7", "PC1", "PC1"},
        {"S-1-5-21-100-200-300-512", "Domain Admins", "CORP"},
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> s = SidOf(QString::fromLatin1(c.Sid));
        // Both sizes are reset before each call because a successful lookup overwrites them; 260
        // is enough for every name here.
        nameSize = domainSize = 260;
        ASSERT_TRUE(
            LookupAccountSid(&system, const_cast<BYTE*>(s.data()), &name, &nameSize, &domain, &domainSize, &use))
            << c.Sid;
        EXPECT_EQ(name, QString::fromLatin1(c.Name));
        EXPECT_EQ(domain, QString::fromLatin1(c.Domain));
    }
    // This computer does not know PC1's own accounts.
    const QString home = QStringLiteral("ADMINPC");
    const std::vector<BYTE> pc1Account = SidOf(QStringLiteral("S-1-5-21-7-7-7-500"));
    nameSize = domainSize = 260;
    // The SID of PC1's local Administrator is asked of ADMINPC, which must fail with
    // ERROR_NONE_MAPPED rather than forward the question to PC1.
    EXPECT_FALSE(
        LookupAccountSid(&home, const_cast<BYTE*>(pc1Account.data()), &name, &nameSize, &domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
}

TEST(SidText, RoundTripsEverySubAuthorityAsUnsigned) {
    const QString texts[] = {
        QStringLiteral("S-1-5-32-544"),
        QStringLiteral("S-1-5-18"),
        QStringLiteral("S-1-1-0"),
        QStringLiteral("S-1-5-21-3000000000-4294967295-2147483648-1001"),
        QStringLiteral("S-1-0x123456789abc-1"),
        QStringLiteral("S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12"),
    };
    // Each text must come back unchanged. This includes sub-authorities above 2^31, such as
    // 3000000000 and 4294967295, which a signed conversion would print as negative numbers. It
    // also includes an identifier authority too large for decimal form, which is written in hex.
    for (const QString& text : texts) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSid(text, &sid)) << text.toStdString();
        QString back;
        EXPECT_TRUE(ConvertSidToStringSid(sid, back));
        EXPECT_EQ(back, text);
        LocalFree(sid);
    }
    // Three sub-authorities give 8 + 3 × 4 = 20 bytes: the revision, the sub-authority count and
    // the six-byte authority, then four bytes for each sub-authority.
    const std::vector<BYTE> sid = SidOf(QStringLiteral("S-1-5-21-3000000000-7"));
    const BYTE expected[] = {1, 3, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0x00, 0x5E, 0xD0, 0xB2, 7, 0, 0, 0};
    ASSERT_EQ(sid.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(sid.data(), expected, sizeof(expected)), 0);

    // Each text here must be refused: a revision other than 1, a sub-authority of 2^32, a wrong
    // prefix, no authority, sixteen sub-authorities, a signed number, and an empty last part.
    for (const char* bad : {"S-2-5-18", "S-1-5-4294967296", "X-1-5-18", "S-1",
                            "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "S-1-5-+3", "S-1-5-"}) {
        // p starts non-null so the test can see that a failed conversion writes nullptr back
        // rather than leaving the old value.
        PSID p = reinterpret_cast<PSID>(1);
        EXPECT_FALSE(ConvertStringSidToSid(QString::fromLatin1(bad), &p)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(SidCalls, BuildCompareAndCopy) {
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    // A SID with two sub-authorities takes 8 + 2 × 4 = 16 bytes, the same as
    // GetSidLengthRequired(2).
    EXPECT_EQ(GetLengthSid(admins), GetSidLengthRequired(2));
    EXPECT_EQ(*GetSidSubAuthorityCount(admins), 2);
    EXPECT_EQ(*GetSidSubAuthority(admins, 1), 544u);
    // Sub-authority indexes run from 0 to count − 1, so index 2 of a two-entry SID yields nullptr
    // and ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GetSidSubAuthority(admins, 2), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::vector<BYTE> copy(GetSidLengthRequired(2));
    // Four bytes cannot hold the 16-byte SID, so CopySid fails with ERROR_INSUFFICIENT_BUFFER; the
    // full-size copy below then succeeds.
    EXPECT_FALSE(CopySid(4, copy.data(), admins));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(CopySid(DWORD(copy.size()), copy.data(), admins));
    EXPECT_TRUE(EqualSid(copy.data(), admins));
    *GetSidSubAuthority(copy.data(), 1) = 545;
    EXPECT_FALSE(EqualSid(copy.data(), admins));
    // An eight-byte buffer whose header is not a valid SID: IsValidSid refuses it, and
    // GetLengthSid reports 0 rather than a length taken from it.
    BYTE broken[8] = {7, 1, 0, 0, 0, 0, 0, 5};
    EXPECT_FALSE(IsValidSid(broken));
    EXPECT_EQ(GetLengthSid(broken), 0u);
    FreeSid(admins);
}

TEST(SecurityDescriptor, SelfRelativeLayoutHoldsTheListAfterTheHeader) {
    const std::vector<BYTE> admins = SidOf(QStringLiteral("S-1-5-32-544"));
    const std::vector<BYTE> system = SidOf(QStringLiteral("S-1-5-18"));
    // An 8-byte ACL header, then two entries, each with 8 bytes before its SID: 16 bytes for
    // S-1-5-32-544 and 12 for S-1-5-18. That gives 8 + 24 + 20 = 52 bytes.
    const DWORD listSize = 8 + (8 + 16) + (8 + 12);
    std::vector<BYTE> list(listSize);
    const auto acl = reinterpret_cast<PACL>(list.data());
    ASSERT_TRUE(InitializeAcl(acl, listSize, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0xF002F, const_cast<BYTE*>(admins.data())));
    ASSERT_TRUE(
        AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, 0x20019, const_cast<BYTE*>(system.data())));
    // The list is exactly full after the two entries, so a third is refused with
    // ERROR_ALLOTTED_SPACE_EXCEEDED and AceCount stays 2.
    EXPECT_FALSE(AddAccessDeniedAce(acl, ACL_REVISION, 1, const_cast<BYTE*>(system.data())));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    EXPECT_EQ(acl->AceCount, 2);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 1, &ace));
    EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceFlags, CONTAINER_INHERIT_ACE);
    // The second entry is 8 bytes of header and mask plus the 12-byte SYSTEM SID. GetAce counts
    // from 0, so index 2 is past the end.
    EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceSize, 20);
    EXPECT_FALSE(GetAce(acl, 2, &ace));

    SECURITY_DESCRIPTOR absolute;
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    // A null owner with the defaulted flag set, which shows up in the control bytes checked below.
    ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, nullptr, 1));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, 1, acl, 0));
    EXPECT_TRUE(IsValidSecurityDescriptor(&absolute));
    DWORD size = 0;
    // A null buffer makes this first call only report the size needed.
    EXPECT_FALSE(MakeSelfRelativeSD(&absolute, nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // With no owner, group or SACL, the self-relative form is the 20-byte header followed by the
    // 52-byte list: 72 bytes. GetSecurityDescriptorLength reports the same for the absolute
    // descriptor.
    EXPECT_EQ(size, 20 + listSize);
    EXPECT_EQ(GetSecurityDescriptorLength(&absolute), size);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(MakeSelfRelativeSD(&absolute, block.data(), &size));
    // A block that is already self-relative is refused as input with ERROR_BAD_DESCRIPTOR_FORMAT.
    EXPECT_FALSE(MakeSelfRelativeSD(block.data(), block.data(), &size));
    EXPECT_EQ(GetLastError(), ERROR_BAD_DESCRIPTOR_FORMAT);

    // Revision 1, control: self-relative, DACL present, owner defaulted; no owner, group or SACL; DACL at 20.
    const BYTE header[] = {1, 0, 0x05, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block.data(), header, sizeof(header)), 0);
    // The list is copied byte for byte right after the header. Its first byte is therefore the ACL
    // revision, and byte 28, past the 8-byte list header, is the first entry's type.
    EXPECT_EQ(std::memcmp(block.data() + 20, list.data(), listSize), 0);
    EXPECT_EQ(block[20], ACL_REVISION);
    EXPECT_EQ(block[28], ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(IsValidSecurityDescriptor(block.data()));
    EXPECT_EQ(GetSecurityDescriptorLength(block.data()), size);
    BOOL present = 0;
    // defaulted starts at 1 so the test can see GetSecurityDescriptorDacl write a false defaulted
    // flag, and dacl must point into the block itself.
    BOOL defaulted = 1;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(block.data(), &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(reinterpret_cast<BYTE*>(dacl), block.data() + 20);

    // A damaged list makes the descriptor invalid.
    block[20 + 4] = 9; // the list claims more entries than it holds
    EXPECT_FALSE(IsValidSecurityDescriptor(block.data()));
    // A six-byte list cannot hold the eight-byte ACL header. Descriptor revision 2 is refused with
    // ERROR_UNKNOWN_REVISION.
    EXPECT_FALSE(InitializeAcl(acl, 6, ACL_REVISION));
    EXPECT_FALSE(InitializeSecurityDescriptor(&absolute, 2));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
    // Each error code these calls can set must have a system message text.
    for (DWORD code : {ERROR_UNKNOWN_REVISION, ERROR_REVISION_MISMATCH, ERROR_ALLOTTED_SPACE_EXCEEDED,
                       ERROR_BAD_DESCRIPTOR_FORMAT, ERROR_INVALID_ACL, ERROR_INVALID_SID})
        EXPECT_FALSE(RawSystemMessage(code).isEmpty()) << code;
}
