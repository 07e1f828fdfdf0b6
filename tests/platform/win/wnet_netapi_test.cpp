// Connections, network management, LSA and run-time libraries of the platform, on a copy of the demo network:
// the Windows rules the program's services rely on beyond what they test themselves.
#include "platform/win/computername.h"
#include "platform/win/lsa.h"
#include "platform/win/module.h"
#include "platform/win/netapi.h"
#include "platform/win/wnet.h"
#include "tests/common/simnetfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Prepares the demo network once per suite in a temporary directory and reopens it in every test's
// SetUp, keeping the result in Net. Dir is a static inline unique_ptr, so the directory outlives
// each test until TearDownTestSuite resets it.
class DemoNetworkCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::PrepareDemoNetwork(Dir->path()));
    }
    static void TearDownTestSuite() { Dir.reset(); }
    // The assignment inside ASSERT_TRUE stores the opened network. A null result stops the test
    // before it runs.
    void SetUp() override { ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Dir->path())); }

    static NETRESOURCE Resource(const char* remote) {
        NETRESOURCE r;
        r.lpRemoteName = QString::fromLatin1(remote);
        return r;
    }

    static inline std::unique_ptr<QTemporaryDir> Dir;
    simnet::TSimNetwork* Net = nullptr;
};

// Converts Latin-1 text into the UTF-16 strings whose c_str() the netapi and LSA calls take.
std::u16string W(const char* text) {
    return QString::fromLatin1(text).toStdU16String();
}

} // namespace

TEST_F(DemoNetworkCalls, ConnectionsToSharesAndTheirErrors) {
    const QString clerk = QStringLiteral("CORP\\jsmith");
    const QString password = QStringLiteral("Summer08");
    // Each case checks the return value and also that GetLastError holds the same code. A name
    // without leading backslashes gives ERROR_BAD_NET_NAME, and an unreachable server gives
    // ERROR_BAD_NETPATH.
    struct TCase {
        const char* Remote;
        DWORD Result;
    } cases[] = {
        {"\\\\PC-XP01\\IPC$", ERROR_SUCCESS},
        {"\\\\PC-XP01\\C$", ERROR_ACCESS_DENIED}, // jsmith is no administrator
        {"\\\\PC-XP01\\Music", ERROR_BAD_NET_NAME},
        {"PC-XP01", ERROR_BAD_NET_NAME},
        {"\\\\PC-OFF01", ERROR_BAD_NETPATH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WNetAddConnection2(Resource(c.Remote), &password, &clerk, 0), c.Result) << c.Remote;
        EXPECT_EQ(GetLastError(), c.Result) << c.Remote;
        // Cancelling by server name with last argument 1 clears the connection after each case, so
        // no session carries into the next case.
        WNetCancelConnection2(QStringLiteral("\\\\PC-XP01"), 0, 1);
    }
    // A refused administrative share leaves no session that would clash with the next account.
    EXPECT_EQ(WNetAddConnection2(Resource("\\\\PC-XP01\\ADMIN$"), &password, &clerk, 0), ERROR_ACCESS_DENIED);
    const QString admin = QStringLiteral("CORP\\netadmin");
    const QString adminPassword = QStringLiteral("Adm1n!");
    EXPECT_EQ(WNetAddConnection2(Resource("\\\\PC-XP01\\C$"), &adminPassword, &admin, 0), ERROR_SUCCESS);
    // After the admin account's C$ connection succeeds, the clerk account on the same server gets
    // ERROR_SESSION_CREDENTIAL_CONFLICT: one server, one set of credentials.
    EXPECT_EQ(WNetAddConnection2(Resource("\\\\PC-XP01"), &password, &clerk, 0), ERROR_SESSION_CREDENTIAL_CONFLICT);
    // A lowercase name cancels the connection, so remote names are compared without case.
    EXPECT_EQ(WNetCancelConnection2(QStringLiteral("\\\\pc-xp01\\C$"), 0, 1), ERROR_SUCCESS);

    NETRESOURCE other = Resource("\\\\PC-XP01");
    other.lpProvider = QStringLiteral("Novell NetWare");
    // A foreign provider is rejected with ERROR_BAD_PROVIDER, with no credentials passed at all.
    EXPECT_EQ(WNetAddConnection2(other, nullptr, nullptr, 0), ERROR_BAD_PROVIDER);
}

TEST_F(DemoNetworkCalls, NamesAndBufferSizes) {
    QString provider;
    DWORD size = 5;
    // size is in and out. Five is too small, so the call returns ERROR_MORE_DATA and sets size to
    // 26: the 25-character provider name plus a terminator.
    EXPECT_EQ(WNetGetProviderName(WNNC_NET_LANMAN, provider, size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 26u);
    EXPECT_EQ(WNetGetProviderName(WNNC_NET_LANMAN, provider, size), ERROR_SUCCESS);
    EXPECT_EQ(provider, QStringLiteral("Microsoft Windows Network"));
    // A network type other than WNNC_NET_LANMAN gives ERROR_NO_NETWORK.
    EXPECT_EQ(WNetGetProviderName(0x00010000, provider, size), ERROR_NO_NETWORK);

    QString name;
    size = 7;
    // Seven cannot hold ADMINPC and its terminator, so the call fails with ERROR_BUFFER_OVERFLOW
    // and size becomes 8. On success size becomes 7, the length without the terminator.
    EXPECT_FALSE(GetComputerName(name, size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(GetComputerName(name, size));
    EXPECT_EQ(name, QStringLiteral("ADMINPC"));
    EXPECT_EQ(size, 7u);
}

TEST_F(DemoNetworkCalls, GroupRequestsHonourThePreferredLength) {
    const std::u16string server = W("\\\\CORPDC1");
    const std::u16string user = W("netadmin");
    LPBYTE buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    // Room for one entry only: "more data", the first group, the total announced.
    EXPECT_EQ(NetUserGetGroups(server.c_str(), user.c_str(), 0, &buffer, 40, &read, &total), ERROR_MORE_DATA);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<GROUP_USERS_INFO_0*>(buffer)->grui0_name),
              QStringLiteral("Domain Admins"));
    EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);
    // buffer is not reset by the first free, so the second free is refused.
    EXPECT_EQ(NetApiBufferFree(buffer), ERROR_INVALID_PARAMETER); // freed already
    // Only level 0 is served.
    EXPECT_EQ(NetUserGetGroups(server.c_str(), user.c_str(), 1, &buffer, MAX_PREFERRED_LENGTH, &read, &total),
              ERROR_INVALID_LEVEL);
    // Through a domain group the logon is in PC-XP01's Administrators: listed with indirect memberships only.
    const std::u16string pc = W("PC-XP01");
    const std::u16string qualified = W("CORP\\netadmin");
    ASSERT_EQ(NetUserGetLocalGroups(pc.c_str(), qualified.c_str(), 0, LG_INCLUDE_INDIRECT, &buffer,
                                    MAX_PREFERRED_LENGTH, &read, &total),
              NERR_Success);
    ASSERT_EQ(read, 2u); // Administrators (Domain Admins) and Users (Domain Users)
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer)[0].lgrui0_name),
              QStringLiteral("Administrators"));
    NetApiBufferFree(buffer);
    // Zero means every netapi buffer was freed, so the refused call at 299 left none behind.
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);
}

TEST_F(DemoNetworkCalls, LsaPolicyOfWorkgroupAndDomainMachines) {
    // Length is the name's size in bytes without a terminator, and MaximumLength is two bytes
    // more: for "HOMEPC", 12 and 14. The lambda's string stays alive until LsaOpenPolicy returns.
    auto open = [](const char* machine, LSA_HANDLE& handle) {
        const std::u16string name = W(machine);
        LSA_UNICODE_STRING system{USHORT(name.size() * 2), USHORT(name.size() * 2 + 2),
                                  const_cast<char16_t*>(name.c_str())};
        LSA_OBJECT_ATTRIBUTES attributes{};
        attributes.Length = 24;
        return LsaOpenPolicy(&system, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &handle);
    };
    LSA_HANDLE handle = nullptr;
    ASSERT_EQ(open("HOMEPC", handle), STATUS_SUCCESS);
    void* buffer = nullptr;
    ASSERT_EQ(LsaQueryInformationPolicy(handle, PolicyPrimaryDomainInformation, &buffer), STATUS_SUCCESS);
    auto* info = static_cast<POLICY_PRIMARY_DOMAIN_INFO*>(buffer);
    // Name.Length counts bytes, so halving it gives characters. No terminator is relied on.
    EXPECT_EQ(QString::fromUtf16(info->Name.Buffer, info->Name.Length / 2), QStringLiteral("HOME"));
    // A workgroup machine has no domain SID. PC-XP01 below does have one.
    EXPECT_EQ(info->Sid, nullptr);
    EXPECT_EQ(LsaFreeMemory(buffer), STATUS_SUCCESS);
    // Only PolicyPrimaryDomainInformation is answered here.
    EXPECT_EQ(LsaQueryInformationPolicy(handle, PolicyAuditEventsInformation, &buffer), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LsaClose(handle), STATUS_SUCCESS);
    // A handle closed once is no longer valid.
    EXPECT_EQ(LsaClose(handle), STATUS_INVALID_HANDLE);

    ASSERT_EQ(open("PC-XP01", handle), STATUS_SUCCESS);
    ASSERT_EQ(LsaQueryInformationPolicy(handle, PolicyPrimaryDomainInformation, &buffer), STATUS_SUCCESS);
    // The SID is read as raw bytes; its layout is noted on the lines below.
    const auto* sid = static_cast<const std::uint8_t*>(static_cast<POLICY_PRIMARY_DOMAIN_INFO*>(buffer)->Sid);
    ASSERT_NE(sid, nullptr);
    EXPECT_EQ(sid[0], 1);  // revision
    EXPECT_EQ(sid[1], 4);  // S-1-5-21-a-b-c
    EXPECT_EQ(sid[7], 5);  // authority NT
    EXPECT_EQ(sid[8], 21); // first sub-authority, little-endian
    LsaFreeMemory(buffer);
    LsaClose(handle);

    // A refused machine and an unreachable one give different status codes.
    EXPECT_EQ(open("HOME-LAPTOP", handle), STATUS_ACCESS_DENIED);
    EXPECT_EQ(open("PC-OFF01", handle), STATUS_BAD_NETWORK_PATH);
    EXPECT_EQ(LsaNtStatusToWinError(STATUS_BAD_NETWORK_PATH), ERROR_BAD_NETPATH);
    // A status with no mapping gives ERROR_MR_MID_NOT_FOUND.
    EXPECT_EQ(LsaNtStatusToWinError(NTSTATUS(0xC0001234u)), ERROR_MR_MID_NOT_FOUND);
    // Both counters at zero show that every handle was closed and every buffer freed, including
    // those of the failed opens.
    EXPECT_EQ(LsaOpenHandles(), 0);
    EXPECT_EQ(LsaBuffersOutstanding(), 0);
}

TEST_F(DemoNetworkCalls, LibrariesAndTheirEntryPoints) {
    EXPECT_EQ(LoadLibrary(QStringLiteral("nosuch.dll")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The name loads without the .dll extension and in a case different from the one used at 362.
    HMODULE netapi = LoadLibrary(QStringLiteral("NETAPI32"));
    ASSERT_NE(netapi, nullptr);
    // The entry point is the platform's own NetRemoteTOD function.
    EXPECT_EQ(GetProcAddress(netapi, "NetRemoteTOD"), reinterpret_cast<FARPROC>(&NetRemoteTOD));
    EXPECT_EQ(GetProcAddress(netapi, "NetShareEnum"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Marks the entry point missing. ResetMissingLibraries undoes this, so later tests find the
    // function again.
    SetEntryPointMissing(QStringLiteral("netapi32.dll"), "NetRemoteTOD", true);
    EXPECT_EQ(GetProcAddress(netapi, "NetRemoteTOD"), nullptr);
    ResetMissingLibraries();
    EXPECT_TRUE(FreeLibrary(netapi));
    // A module already freed cannot be freed again.
    EXPECT_FALSE(FreeLibrary(netapi));

    HMODULE messages = LoadLibraryEx(QStringLiteral("netmsg.dll"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(GetProcAddress(messages, "NetRemoteTOD"), nullptr); // a data file runs no code
    QString text;
    // 35 is the characters written: the 33-character sentence plus CR and LF.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE, messages, NERR_UserNotFound, 0, text, 256), 35u);
    EXPECT_EQ(text, QStringLiteral("The user name could not be found.\r\n"));
    // A buffer of 9 holds 8 characters and a terminator, so the message is cut to 8.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE, messages, NERR_UserNotFound, 0, text, 9), 8u);
    // An id the table lacks gives 0 and ERROR_MR_MID_NOT_FOUND.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE, messages, 2999, 0, text, 256), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    FreeLibrary(messages);

    // With the message table unavailable, loading netmsg.dll fails. The table is restored for
    // later tests.
    SetNetworkMessageTableAvailable(false);
    EXPECT_EQ(LoadLibraryEx(QStringLiteral("netmsg.dll"), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    SetNetworkMessageTableAvailable(true);
}
