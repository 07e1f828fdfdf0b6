// Accounts, groups and security descriptors: SID texts, group kinds (also through nested groups), account
// lookups on the machines, the accounts of loaded profiles and the descriptor of the registry probe.
#include "core/log.h"
#include "core/profiles.h"
#include "core/security.h"
#include "tests/core/profilenetwork.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

using profilenet::ProfileNetworkTest;

namespace {

class Accounts : public ProfileNetworkTest {};

QString Text(PSID sid) {
    QString text;
    EXPECT_TRUE(SidToText(sid, text));
    return text;
}

} // namespace

// Parsing S-1-5-32-544 must give revision 1, two sub-authorities 32 and 544, and the authority
// value 5 in the last of the six authority bytes; turning it back to text must give the same
// string.
TEST(SidConversion, TextsRoundTripWithSubAuthoritiesAboveTwoToThe31) {
    PSID sid = nullptr;
    ASSERT_TRUE(TextToSid(QStringLiteral("S-1-5-32-544"), sid));
    const auto* s = static_cast<const SID*>(sid);
    EXPECT_EQ(s->Revision, 1);
    EXPECT_EQ(s->SubAuthorityCount, 2);
    EXPECT_EQ(s->IdentifierAuthority.Value[5], 5);
    EXPECT_EQ(*GetSidSubAuthority(sid, 0), 32u);
    EXPECT_EQ(*GetSidSubAuthority(sid, 1), 544u);
    EXPECT_EQ(Text(sid), QStringLiteral("S-1-5-32-544"));
    FreeSid(sid);

    // Values from 2^31 up to 4294967295, the 32-bit maximum, must come back unchanged, so
    // sub-authorities are handled as unsigned. The last text has eight sub-authorities (21,
    // 2147483647, 2147483648, 1, 2, 3, 4, 5), so eight are accepted.
    for (const char* text :
         {"S-1-5-18", "S-1-5-21-3000000000-4294967295-2147483648-1105", "S-1-5-21-2147483647-2147483648-1-2-3-4-5"}) {
        ASSERT_TRUE(TextToSid(QString::fromLatin1(text), sid)) << text;
        EXPECT_EQ(Text(sid), QString::fromLatin1(text));
        FreeSid(sid);
    }
    // Each rejected text must leave sid null, so a failed parse gives the caller nothing to free.
    // The rejected forms are a ninth sub-authority, the value 2^32, a non-digit, no sub-authority
    // after the authority, a suffix after the digits, and a wrong leading letter.
    for (const char* text : {"S-1-5-21-1-2-3-4-5-6-7-8",  // nine sub-authorities
                             "S-1-5-21-4294967296-1-2-3", // above 32 bits
                             "S-1-5-21-x-1-2-3", "S-1-5", "S-1-5-21-1-2-3-1001_Classes", "T-1-5-18"}) {
        EXPECT_FALSE(TextToSid(QString::fromLatin1(text), sid)) << text;
        EXPECT_EQ(sid, nullptr);
    }

    // SidToText must refuse this buffer and record this reason for GetLastErrorText.
    BYTE broken[12] = {9, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    QString text;
    EXPECT_FALSE(SidToText(broken, text));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Invalid SID Structure"));
}

// The expected kind follows the last sub-authority, whether the SID is built-in (S-1-5-32) or a
// domain one (S-1-5-21-…). 544, 512 and 500 count as administrators, 513 and 545 as users, and 501
// and 514 as guests. 547 to 551 each map to one operator or power-user kind.
TEST(GroupKinds, DecidedByTheLastSubAuthority) {
    struct Case {
        const char* Sid;
        int Kind;
        bool Is;
    } const cases[] = {
        {"S-1-5-32-544", gkAdministrators, true},
        {"S-1-5-21-1-2-3-512", gkAdministrators, true},
        {"S-1-5-21-1-2-3-500", gkAdministrators, true},
        {"S-1-5-21-1-2-3-513", gkAdministrators, false},
        {"S-1-5-21-1-2-3-513", gkUsers, true},
        {"S-1-5-32-545", gkUsers, true},
        {"S-1-5-21-1-2-3-501", gkGuests, true},
        {"S-1-5-21-1-2-3-514", gkGuests, true},
        {"S-1-5-32-547", gkPowerUsers, true},
        {"S-1-5-32-548", gkAccountOperators, true},
        {"S-1-5-32-549", gkServerOperators, true},
        {"S-1-5-32-550", gkPrintOperators, true},
        {"S-1-5-32-551", gkBackupOperators, true},
        {"S-1-5-32-551", gkPowerUsers, false},
        {"S-1-5-21-1-2-3-1105", gkAny, true},
        {"S-1-5-21-1-2-3-1105", 9, true}, // a kind beyond the table accepts any SID
    };
    // Each case is parsed fresh and freed at once. A failed parse stops the test, so
    // IsSidOfGroupKind never receives a null SID.
    for (const Case& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(TextToSid(QString::fromLatin1(c.Sid), sid));
        EXPECT_EQ(IsSidOfGroupKind(sid, c.Kind), c.Is) << c.Sid << " " << c.Kind;
        FreeSid(sid);
    }
    // S-1-5-18 has one sub-authority, and every kind must reject it, including gkAny and one past
    // the table. Rejecting it for gkAny, which otherwise accepts any SID, shows that the
    // sub-authority count is checked before the kind.
    PSID system = nullptr;
    ASSERT_TRUE(TextToSid(QStringLiteral("S-1-5-18"), system));
    for (int kind = gkAny; kind <= gkBackupOperators + 1; ++kind) {
        // The sentinel shows that each call replaces the recorded reason rather than keeping an
        // older one.
        ReportErrorText(QStringLiteral("sentinel"));
        EXPECT_FALSE(IsSidOfGroupKind(system, kind));
        EXPECT_EQ(GetLastErrorText(), QStringLiteral("SID does not contain the miminum required sub authorities."));
    }
    FreeSid(system);
}

TEST_F(Accounts, NamesAndSidsOnTheMachines) {
    QString sid;
    // A domain member machine must resolve a domain user to the SID the fixture's SidOf gives for
    // that domain and name.
    ASSERT_TRUE(GetAccountSidText(QStringLiteral("PC-XP"), QStringLiteral("jsmith"), sid));
    EXPECT_EQ(sid, SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith")));
    // A leading pair of backslashes on the machine name is accepted. A workgroup machine answers
    // with its own accounts.
    ASSERT_TRUE(GetAccountSidText(QStringLiteral("\\\\HOMEPC"), QStringLiteral("Owner"), sid));
    EXPECT_EQ(sid, SidOf(QStringLiteral("HOMEPC"), QStringLiteral("Owner")));
    ASSERT_TRUE(GetAccountSidText(QString(), QStringLiteral("netadmin"), sid)); // this computer
    EXPECT_EQ(sid, SidOf(QStringLiteral("CORP"), QStringLiteral("netadmin")));
    ASSERT_TRUE(GetAccountSidText(QStringLiteral("CORP"), QStringLiteral("mjones"), sid)); // a domain's controller
    EXPECT_EQ(sid, SidOf(QStringLiteral("CORP"), QStringLiteral("mjones")));
    // This computer does not know HOMEPC's own accounts.
    EXPECT_FALSE(GetAccountSidText(QString(), QStringLiteral("Owner"), sid));

    PSID found = nullptr;
    QString domain;
    // With GroupAccountUses the group is found through the member machine, and its domain is
    // reported. GetAccountOfSid then turns the SID back into the same name.
    ASSERT_TRUE(
        AccountNameToSid(QStringLiteral("PC-XP"), QStringLiteral("Domain Admins"), found, domain, GroupAccountUses));
    EXPECT_EQ(domain, QStringLiteral("CORP"));
    QString name;
    ASSERT_TRUE(GetAccountOfSid(QStringLiteral("PC-XP"), found, name, domain));
    EXPECT_EQ(name, QStringLiteral("Domain Admins"));
    FreeSid(found);
    // A group where a user is wanted: each attempt fails, the last one is always recorded.
    EXPECT_FALSE(
        AccountNameToSid(QStringLiteral("PC-XP"), QStringLiteral("Domain Admins"), found, domain, UserAccountUses));
    // On failure both outputs are reset to null and empty, so the earlier successful lookup cannot
    // be mistaken for a result.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(domain, QString());
    // Names match regardless of case. ADMINISTRATORS resolves to the built-in S-1-5-32-544, which
    // the local computer reports under the BUILTIN domain.
    ASSERT_TRUE(
        AccountNameToSidOnly(QStringLiteral("PC-XP"), QStringLiteral("ADMINISTRATORS"), found, GroupAccountUses));
    EXPECT_EQ(Text(found), QStringLiteral("S-1-5-32-544"));
    ASSERT_TRUE(GetAccountOfSid(QString(), found, name, domain));
    EXPECT_EQ(domain, QStringLiteral("BUILTIN"));
    FreeSid(found);

    // No machine maps this SID. The call must fail with ERROR_NONE_MAPPED and clear both outputs
    // rather than leave "old" in them.
    ASSERT_TRUE(TextToSid(QStringLiteral("S-1-5-21-1-2-3-4"), found));
    name = domain = QStringLiteral("old");
    EXPECT_FALSE(GetAccountOfSid(QStringLiteral("PC-XP"), found, name, domain));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NONE_MAPPED);
    EXPECT_EQ(name, QString());
    EXPECT_EQ(domain, QString());
    FreeSid(found);
}

// An empty account name (the default user of a machine nobody is logged on to) is expected to find nothing:
// recorded, but not logged as an error; a name that is not found still is.
TEST_F(Accounts, AnEmptyAccountNameIsNotLoggedAsAnErrorAnUnknownOneIs) {
    // The global log is sent to a file in a temporary directory. logged() closes the log before
    // reading the file back, and an unreadable file counts as empty text.
    QTemporaryDir dir;
    TLogServicesScope logServices;
    const QString logPath = dir.filePath(QStringLiteral("Accounts.Log"));
    GlobalLog()->SetFileName(logPath);
    const auto logged = [&] {
        GlobalLog()->Close();
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    };
    QString sid = QStringLiteral("kept");
    // A null name and a single space both count as empty. Each must fail with ERROR_NONE_MAPPED,
    // leave sid unchanged and write nothing to the log.
    for (const QString& empty : {QString(), QStringLiteral(" ")}) {
        EXPECT_FALSE(GetAccountSidText(QStringLiteral("CORP"), empty, sid));
        EXPECT_EQ(GetLastErrorCode(), ERROR_NONE_MAPPED);
    }
    EXPECT_EQ(sid, QStringLiteral("kept"));
    EXPECT_EQ(logged(), QString());

    // An unknown name fails with the same code but must be logged, and the entry includes the
    // numeric code 1332.
    EXPECT_FALSE(GetAccountSidText(QStringLiteral("CORP"), QStringLiteral("nosuchuser"), sid));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NONE_MAPPED);
    EXPECT_TRUE(logged().contains(QStringLiteral("ERROR 1332"))) << logged().toStdString();
}

// The current logon counts as an administrator on domain members, with or without leading
// backslashes on the name, but not on the workgroup machine.
TEST_F(Accounts, TheLoggedOnUserIsAnAdministratorOnlyOnDomainMembers) {
    EXPECT_TRUE(IsCurrentUserAdministrator(QStringLiteral("PC-XP"))); // through Domain Admins on CORPDC1
    EXPECT_TRUE(IsCurrentUserAdministrator(QStringLiteral("\\\\PC-NT4")));
    EXPECT_FALSE(IsCurrentUserAdministrator(QStringLiteral("HOMEPC"))); // not a domain member
    bool member = true;
    // The return value and the membership are separate results: true means the check answered, and
    // member holds the answer.
    EXPECT_TRUE(IsAccountInGroupKind(QStringLiteral("PC-VISTA"), gkUsers, false, member));
    EXPECT_TRUE(member);
    EXPECT_FALSE(IsAccountInGroupKind(QStringLiteral("PC-VISTA"), gkBackupOperators, false, member));
    EXPECT_FALSE(IsUserInDomainGroupKind(QStringLiteral("PC-OFF"), gkAdministrators));
}

TEST_F(Accounts, NestedGroupsAreFollowedOnceEach) {
    // Helpdesk Staff and Workstation Admins contain each other; Domain Admins hangs below the circle.
    QHash<QString, QStringList> groups{
        {QStringLiteral("helpdesk"), {QStringLiteral("Helpdesk Staff")}},
        {QStringLiteral("Helpdesk Staff"), {QStringLiteral("Workstation Admins")}},
        {QStringLiteral("Workstation Admins"), {QStringLiteral("helpdesk staff"), QStringLiteral("Helpdesk Staff")}},
    };
    QHash<QString, int> asked;
    // The installed lister replaces the network's group lists. It counts calls per lower-cased
    // account and appends that account's groups from the table, looked up with exact case.
    SetAccountGroupLister([&](const QString&, const QString& account, QStringList& list) {
        ++asked[account.toLower()];
        list += groups.value(account);
    });
    // The circle Helpdesk Staff → Workstation Admins → "helpdesk staff" must end rather than loop.
    // Each name, compared without case, may be asked only once, since "helpdesk staff" and
    // "Helpdesk Staff" share one counter.
    EXPECT_FALSE(IsGroupOfKindMember(QStringLiteral("CORPDC1"), QStringLiteral("helpdesk"), gkAdministrators));
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    // Adding Domain Admins below the circle makes the walk reach an administrators group. It still
    // reaches no backup-operators group.
    groups[QStringLiteral("Workstation Admins")].append(QStringLiteral("Domain Admins"));
    EXPECT_TRUE(IsGroupOfKindMember(QStringLiteral("CORPDC1"), QStringLiteral("helpdesk"), gkAdministrators));
    EXPECT_FALSE(IsGroupOfKindMember(QStringLiteral("CORPDC1"), QStringLiteral("helpdesk"), gkBackupOperators));
    // Clearing the hook returns to the network's own group lists for the checks after it.
    SetAccountGroupLister(nullptr);

    // Through the network's own group lists: netadmin is in Domain Admins on the domain controller.
    EXPECT_TRUE(IsGroupOfKindMember(QStringLiteral("CORPDC1"), QStringLiteral("netadmin"), gkAdministrators));
    EXPECT_FALSE(IsGroupOfKindMember(QStringLiteral("CORPDC1"), QStringLiteral("jsmith"), gkAdministrators));
}

TEST_F(Accounts, ProfileAccountsLeaveOutTheExcludedNames) {
    const QString tsmadmin = SidOf(QStringLiteral("CORP"), QStringLiteral("tsmadmin"));
    QString file;
    // Looking up the hive file and loading it makes tsmadmin's profile loaded on PC-XP. It is
    // unloaded again once the checks that need it are done.
    ASSERT_TRUE(GetUserHiveFileName(QStringLiteral("PC-XP"), tsmadmin, file));
    ASSERT_TRUE(LoadUserHive(QStringLiteral("PC-XP"), file, tsmadmin));
    QStringList list{QStringLiteral("kept")};
    // Results are appended after what the list already holds. With true, each name carries its
    // domain prefix.
    ASSERT_TRUE(GetProfileAccounts(QStringLiteral("PC-XP"), list, true, QString()));
    EXPECT_EQ(list, QStringList({"kept", "CORP\\jsmith", "CORP\\tsmadmin"}));
    list.clear();
    // With false, names come without a prefix. The comma-separated exclusions match regardless of
    // case, so TSMADMIN removes tsmadmin.
    ASSERT_TRUE(GetProfileAccounts(QStringLiteral("PC-XP"), list, false,
                                   QStringLiteral("TSMADMIN,SMSLOGONSVC,ITSADM,MANAGEX")));
    EXPECT_EQ(list, QStringList{QStringLiteral("jsmith")});
    EXPECT_TRUE(UnloadUserHive(QStringLiteral("PC-XP"), tsmadmin));

    list.clear();
    // A local account on the workgroup machine is prefixed with the machine's name.
    ASSERT_TRUE(GetProfileAccounts(QStringLiteral("HOMEPC"), list, true, QString()));
    EXPECT_EQ(list, QStringList{QStringLiteral("HOMEPC\\Owner")});
    // Both machines must fail to give profile accounts.
    EXPECT_FALSE(GetProfileAccounts(QStringLiteral("PC-LAST"), list, true, QString())); // no profile loaded
    EXPECT_FALSE(GetProfileAccounts(QStringLiteral("PC-STOPPED"), list, true, QString()));
}

TEST_F(Accounts, TheProbeDescriptorAllowsAdministratorsAndSystem) {
    // A builder with no accounts added must refuse to build.
    TSelfRelativeSecurityDescriptorBuilder empty;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(empty.BuildSecurityDescriptor(descriptor, size));

    TSelfRelativeSecurityDescriptorBuilder builder;
    EXPECT_TRUE(builder.AddAllowed(QStringLiteral("ADMINISTRATORS"), 0xF002F));
    // The same account again, in other letters and with another mask, is refused as a duplicate.
    // An unknown name is refused as well, so only two entries remain.
    EXPECT_FALSE(builder.AddAllowed(QStringLiteral("administrators"), 0x20019));
    EXPECT_FALSE(builder.AddAllowed(QStringLiteral("no such account"), 0x20019));
    EXPECT_TRUE(builder.AddAllowed(QStringLiteral("SYSTEM"), 0xF002F));
    EXPECT_EQ(builder.AllowedAccounts().size(), 2u);
    // The built descriptor must be valid, and its length must equal the size reported.
    ASSERT_TRUE(builder.BuildSecurityDescriptor(descriptor, size));
    EXPECT_TRUE(IsValidSecurityDescriptor(descriptor));
    EXPECT_EQ(GetSecurityDescriptorLength(descriptor), size);

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_EQ(revision, 1u);
    // Only the DACL is set. Owner and group are marked defaulted, and the descriptor is
    // self-relative.
    EXPECT_EQ(control, SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_OWNER_DEFAULTED | SE_GROUP_DEFAULTED);
    BOOL present = 0;
    BOOL defaulted = 1;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    EXPECT_FALSE(defaulted);
    // The allowed entries come in the order the accounts were added, with no inheritance flags.
    // Each carries the mask it was added with, since the refused calls left nothing behind.
    ASSERT_EQ(dacl->AceCount, 2);
    const char* expected[] = {"S-1-5-32-544", "S-1-5-18"};
    for (DWORD i = 0; i < 2; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Header.AceFlags, 0);
        EXPECT_EQ(allowed->Mask, 0xF002Fu);
        QString text;
        // The SID is read in place, starting at SidStart inside the entry.
        ASSERT_TRUE(ConvertSidToStringSid(const_cast<DWORD*>(&allowed->SidStart), text));
        EXPECT_EQ(text, QString::fromLatin1(expected[i]));
    }
    // The descriptor from the builder is released with LocalFree.
    LocalFree(descriptor);
}
