// Network connections and domain queries against the simulated network.
#include "core/log.h"
#include "core/network.h"
#include "core/services.h"
#include "platform/win/lsa.h"
#include "platform/win/netapi.h"
#include "simnetwork.h"

#include <QDateTime>

using simnet::TSimFault;

namespace {

// A password of this single character makes PasswordArgument yield no value at all, so the logon
// is attempted with the account's default password, as PasswordConventions shows.
const QString kChr2 = QString(QChar(2));
// A password of this single character yields an empty string, so an empty password is passed
// explicitly.
const QString kChr3 = QString(QChar(3));

// Reads the qualified name of the session the simulated machine holds, or an empty string when it
// holds none. The machine's mutex is taken before Session is read. FindMachine's result is
// dereferenced unchecked, so the name must exist in the network.
QString SessionOf(simnet::TSimNetwork* net, const char* machine) {
    simnet::TSimMachine* m = net->FindMachine(QString::fromLatin1(machine));
    QMutexLocker lock(&m->Mutex());
    return m->Session ? m->Session->QualifiedName() : QString();
}

// TDateTime values count days, so the difference times 1440 is in minutes, positive when a is
// later than b; e.g. a difference of 0.25 days gives 360 minutes.
double MinutesBetween(TDateTime a, const QDateTime& b) {
    return (a.Value - TDateTime::FromQDateTime(b).Value) * 1440.0;
}

} // namespace

class NetworkConnections : public SimNetworkTest {};

TEST_F(NetworkConnections, GoodAndBadPasswords) {
    EXPECT_TRUE(ConnectMachine(QStringLiteral("PC-XP01"), QStringLiteral("CORP\\jsmith"), QStringLiteral("Summer08")));
    EXPECT_EQ(SessionOf(Net, "PC-XP01"), QStringLiteral("CORP\\jsmith"));
    // The bare name used to connect and the UNC form used here name the same machine; the session
    // is gone afterwards.
    EXPECT_TRUE(DisconnectMachine(QStringLiteral("\\\\PC-XP01"), true));
    EXPECT_TRUE(SessionOf(Net, "PC-XP01").isEmpty());

    // A bad password fails the connection, records the logon-failure text and leaves no session
    // behind.
    EXPECT_FALSE(
        ConnectMachine(QStringLiteral("\\\\PC-XP01"), QStringLiteral("CORP\\jsmith"), QStringLiteral("wrong")));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Logon failure: unknown user name or bad password"));
    EXPECT_TRUE(SessionOf(Net, "PC-XP01").isEmpty());

    // Closing a connection that is not there is recorded with its network message.
    EXPECT_FALSE(DisconnectMachine(QStringLiteral("PC-XP01"), true));
    // A plain disconnect treats a missing connection as a failure and records ERROR_NOT_CONNECTED
    // with its text.
    EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_CONNECTED);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("This network connection does not exist"));
    // For a clean-up, which cancels whatever there may be, no connection is no failure: the code is recorded.
    EXPECT_TRUE(DisconnectMachineIfConnected(QStringLiteral("PC-XP01"), true));
    // The call succeeds, yet the code stays recorded, so a caller can still tell "nothing to
    // close" from a real close.
    EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_CONNECTED);
    // ASSERT rather than EXPECT, because the following clean-up needs a live connection to close.
    ASSERT_TRUE(ConnectMachine(QStringLiteral("PC-XP01"), QStringLiteral("CORP\\jsmith"), QStringLiteral("Summer08")));
    EXPECT_TRUE(DisconnectMachineIfConnected(QStringLiteral("\\\\PC-XP01"), true));
    EXPECT_TRUE(SessionOf(Net, "PC-XP01").isEmpty());

    // ConnectMachineEx fills this out-parameter with the message for the outcome, the success
    // message included.
    QString text;
    EXPECT_TRUE(ConnectMachineEx(QStringLiteral("HOMEPC"), QStringLiteral("HOMEPC\\Owner"), QStringLiteral("Home!Pc"),
                                 0, text));
    EXPECT_EQ(text, QStringLiteral("The operation completed successfully"));
    // HOMEPC rejects the CORP account. The returned text equals the recorded error text, so both
    // report the same message.
    EXPECT_FALSE(ConnectMachineEx(QStringLiteral("HOMEPC"), QStringLiteral("CORP\\jsmith"), QStringLiteral("Summer08"),
                                  0, text));
    EXPECT_EQ(text, GetLastErrorText());
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(NetworkConnections, PasswordConventions) {
    // Only the two marker characters are special; any other password passes verbatim.
    // PasswordToVariant mirrors the mapping, with a null QVariant for "no password" and an empty
    // string for chr(3).
    EXPECT_EQ(PasswordArgument(kChr2), std::nullopt);
    EXPECT_EQ(PasswordArgument(kChr3), QString(""));
    EXPECT_EQ(PasswordArgument(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_TRUE(PasswordToVariant(kChr2).isNull());
    EXPECT_EQ(PasswordToVariant(kChr3), QVariant(QString("")));

    // HOME-LAPTOP\Kid has an empty password: chr(3) passes it, chr(2) passes none and so the logon's default.
    const QString kid = QStringLiteral("HOME-LAPTOP\\Kid");
    EXPECT_FALSE(ConnectMachine(QStringLiteral("HOME-LAPTOP"), kid, kChr2));
    EXPECT_TRUE(ConnectMachine(QStringLiteral("HOME-LAPTOP"), kid, kChr3));
    EXPECT_TRUE(DisconnectMachine(QStringLiteral("HOME-LAPTOP"), true));
    // The logon named with no password passed: its own default password serves.
    EXPECT_TRUE(ConnectMachine(QStringLiteral("PC-XP01"), QStringLiteral("CORP\\netadmin"), kChr2));
    EXPECT_TRUE(DisconnectMachine(QStringLiteral("PC-XP01"), true));
    // An empty user is the current logon.
    EXPECT_TRUE(ConnectMachine(QStringLiteral("PC-XP01"), QString(), kChr2));
    // The session carries the program's logon, which shows whose account an empty user name
    // resolves to.
    EXPECT_EQ(SessionOf(Net, "PC-XP01"), QStringLiteral("CORP\\netadmin"));
}

TEST_F(NetworkConnections, OfflineAndUnknownMachines) {
    // An offline machine and a name not on the network give the same "path not found" text; the
    // machine name is streamed into each failure message.
    for (const char* machine : {"PC-OFF01", "NOSUCHPC"}) {
        EXPECT_FALSE(ConnectMachine(QString::fromLatin1(machine), QString(), kChr2)) << machine;
        EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found")) << machine;
    }
}

// GetRemoteTime returns the remote machine's local time. Comparing it with UTC now gives its
// offset in minutes, e.g. about 61.58 for PC-XP01 (60 + 95/60). The 0.1-minute tolerance allows
// six seconds of drift.
TEST_F(NetworkConnections, RemoteTimeWithAndWithoutTimeZone) {
    struct TCase {
        const char* Machine;
        double OffsetMinutes; // from UTC now
    } cases[] = {
        {"PC-VISTA1", -300},         // 300 minutes west
        {"PC-2K01", 0},              // no time zone: the machine's UTC clock
        {"PC-XP01", 60 + 95 / 60.0}, // one hour east, clock 95 s fast
    };
    for (const auto& c : cases) {
        TDateTime t;
        // Now is read just before each call, so the time the query takes stays well inside the
        // tolerance.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(GetRemoteTime(QString::fromLatin1(c.Machine), t)) << c.Machine;
        EXPECT_NEAR(MinutesBetween(t, now), c.OffsetMinutes, 0.1) << c.Machine;
    }
    // Every buffer the remote-time queries took from the network API has been released.
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);

    TDateTime t;
    EXPECT_FALSE(GetRemoteTime(QStringLiteral("PC-OFF01"), t));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found"));
    // An injected NERR_WkstaNotStarted on NetRemoteTOD makes the call fail, and the code is
    // reported with its Workstation service text.
    Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("NetRemoteTOD"), TSimFault{NERR_WkstaNotStarted, {}, 1});
    EXPECT_FALSE(GetRemoteTime(QStringLiteral("PC-XP01"), t));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The Workstation service has not been started"));
}

// Bindings are resolved by InitializeNetBindings. The missing entry point takes effect only after
// Finalize and then Initialize, and every rebinding below repeats that order.
TEST_F(NetworkConnections, MissingBoundFunctionRaises) {
    SetEntryPointMissing(QStringLiteral("netapi32.dll"), "NetRemoteTOD", true);
    FinalizeNetBindings();
    InitializeNetBindings();
    TDateTime t;
    // An unbound entry point makes GetRemoteTime throw Exception with the library message instead
    // of returning false; FAIL is reached only if nothing is thrown.
    try {
        GetRemoteTime(QStringLiteral("PC-XP01"), t);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot load library \"netapi32.dll\" or linked libraries"));
    }
    // The other entry points stay bound.
    QString dc;
    EXPECT_TRUE(GetDCName(QStringLiteral("CORP"), dc));

    // Without the library nothing is bound; an LSA entry point missing gives a failed call, not an exception.
    SetLibraryMissing(QStringLiteral("netapi32.dll"), true);
    SetEntryPointMissing(QStringLiteral("advapi32.dll"), "LsaOpenPolicy", true);
    FinalizeNetBindings();
    InitializeNetBindings();
    // With the library itself missing, GetDCName throws as well.
    EXPECT_THROW(GetDCName(QStringLiteral("CORP"), dc), Exception);
    int kind = -1;
    QString domain;
    // A missing LSA entry point yields a plain false from GetDomainKind, not an exception.
    EXPECT_FALSE(GetDomainKind(QStringLiteral("PC-XP01"), kind, domain));
    EXPECT_EQ(netbind::LsaNtStatusToWinError(0), 0u); // still bound
    // No policy handle is left open by the failed domain query.
    EXPECT_EQ(LsaOpenHandles(), 0);
}

TEST_F(NetworkConnections, TextsAndConversions) {
    // Code 5 comes from the system message table and 2221 from the network message table. After
    // the network table is made unavailable and the bindings are reloaded, 2221 yields the
    // load-failure text while 5 still resolves.
    EXPECT_EQ(NetErrorMessage(5), QStringLiteral("Access is denied"));
    EXPECT_EQ(NetErrorMessage(2221), QStringLiteral("The user name could not be found"));
    SetNetworkMessageTableAvailable(false);
    FinalizeNetBindings();
    InitializeNetBindings();
    EXPECT_EQ(NetErrorMessage(2221), QStringLiteral("Unable to Load \"netmsg.dll\""));
    EXPECT_EQ(NetErrorMessage(5), QStringLiteral("Access is denied"));

    // StrToNetStr stores the text in the caller's buffer and returns a pointer into it, or nullptr
    // for a null string; NetStrToStr reads it back unchanged.
    std::vector<char16_t> buffer;
    EXPECT_EQ(StrToNetStr(QString(), buffer), nullptr);
    EXPECT_EQ(NetStrToStr(StrToNetStr(QStringLiteral("\\\\PC1"), buffer)), QStringLiteral("\\\\PC1"));
    LSA_UNICODE_STRING l;
    StrToLsaString(l, QStringLiteral("HELLO"));
    // Lengths are in bytes: 5 UTF-16 characters make 10, and MaximumLength adds 2 for the
    // terminating zero at Buffer[5].
    EXPECT_EQ(l.Length, 10);
    EXPECT_EQ(l.MaximumLength, 12);
    EXPECT_EQ(l.Buffer[5], 0);
    EXPECT_EQ(LsaStringToStr(l), QStringLiteral("HELLO"));
    FreeLsaString(l);
    // FreeLsaString releases the buffer and nulls the pointer.
    EXPECT_EQ(l.Buffer, nullptr);
    StrToLsaString(l, QString());
    // An empty string allocates no buffer and leaves both lengths at zero.
    EXPECT_EQ(l.Buffer, nullptr);
    EXPECT_EQ(l.Length, 0);
    EXPECT_EQ(l.MaximumLength, 0);
}

TEST_F(NetworkConnections, ProviderAndComputerName) {
    EXPECT_EQ(GetNetworkProviderName(), QStringLiteral("Microsoft Windows Network"));
    QString name;
    ASSERT_TRUE(GetLocalComputerName(name));
    EXPECT_EQ(name, QStringLiteral("ADMINPC"));
    // The fault is set with an empty machine name because GetComputerName is asked of the local
    // computer. It makes the call fail with that code recorded.
    Net->SetFault(QString(), QStringLiteral("GetComputerName"), TSimFault{ERROR_NOT_ENOUGH_MEMORY, {}, 1});
    EXPECT_FALSE(GetLocalComputerName(name));
    EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_ENOUGH_MEMORY);
}

class DomainQueries : public SimNetworkTest {};

// The machine may carry a UNC prefix or differ in case, and an empty name means the local
// computer. The domain comes back as the domain or workgroup name.
TEST_F(DomainQueries, DomainKinds) {
    struct TCase {
        const char* Machine;
        int Kind;
        const char* Domain;
    } cases[] = {
        {"PC-XP01", dkDomain, "CORP"},
        {"\\\\corpdc1", dkDomain, "CORP"},
        {"SALES-VISTA", dkDomain, "SALES"},
        {"HOMEPC", dkWorkgroup, "HOME"},
        {"", dkDomain, "CORP"}, // the local computer
    };
    for (const auto& c : cases) {
        int kind = -1;
        QString domain;
        ASSERT_TRUE(GetDomainKind(QString::fromLatin1(c.Machine), kind, domain)) << c.Machine;
        EXPECT_EQ(kind, c.Kind) << c.Machine;
        EXPECT_EQ(domain, QString::fromLatin1(c.Domain)) << c.Machine;
    }
    // Only a machine in a domain counts as a member. A workgroup machine gives false quietly,
    // while an unreachable one also records its error.
    EXPECT_TRUE(IsDomainMember(QStringLiteral("PC-XP01")));
    EXPECT_FALSE(IsDomainMember(QStringLiteral("HOMEPC")));
    EXPECT_FALSE(IsDomainMember(QStringLiteral("PC-OFF01")));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found"));
    // Every LSA policy handle and buffer taken by these queries has been released.
    EXPECT_EQ(LsaOpenHandles(), 0);
    EXPECT_EQ(LsaBuffersOutstanding(), 0);
}

// The small network holds a single machine whose workgroup bears its own name. It is looked up in
// lower case, and the name match still gives dkOwnName.
TEST_F(DomainQueries, WorkgroupNamedAfterTheMachineIsKindOne) {
    OpenSmallNetwork({QJsonObject{
        {"name", "LONER"},
        {"workgroup", "LONER"},
        {"os", "xp"},
        {"address", "10.9.0.7"},
        {"localUsers", QJsonArray{QJsonObject{{"name", "netadmin"}, {"password", "Adm1n!"}, {"admin", true}}}}}});
    int kind = -1;
    QString domain;
    ASSERT_TRUE(GetDomainKind(QStringLiteral("loner"), kind, domain));
    EXPECT_EQ(kind, dkOwnName);
}

TEST_F(DomainQueries, PolicyHandleClosedWhenTheQueryFails) {
    // The access-denied NTSTATUS from the policy query is recorded with its Win32 text, and the
    // handle opened before the query must still be closed.
    Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("LsaQueryInformationPolicy"),
                  TSimFault{std::uint32_t(STATUS_ACCESS_DENIED), {}, 1});
    int kind = -1;
    QString domain;
    EXPECT_FALSE(GetDomainKind(QStringLiteral("PC-XP01"), kind, domain));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Access is denied"));
    EXPECT_EQ(LsaOpenHandles(), 0);
}

// Controller names come back with the UNC prefix, and domain names match in any case. An empty
// domain means the local computer's primary domain. A workgroup has no controller, and with the
// network message table unloaded the failure text becomes the load message.
TEST_F(DomainQueries, DomainControllers) {
    QString dc;
    ASSERT_TRUE(GetDCName(QStringLiteral("CORP"), dc));
    EXPECT_EQ(dc, QStringLiteral("\\\\CORPDC1"));
    ASSERT_TRUE(GetDCName(QString(), dc)); // the local computer's primary domain
    EXPECT_EQ(dc, QStringLiteral("\\\\CORPDC1"));
    ASSERT_TRUE(GetDCName(QStringLiteral("sales"), dc));
    EXPECT_EQ(dc, QStringLiteral("\\\\SALESDC"));
    EXPECT_FALSE(GetDCName(QStringLiteral("HOME"), dc));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Could not find domain controller for this domain"));
    SetNetworkMessageTableAvailable(false);
    FinalizeNetBindings();
    InitializeNetBindings();
    EXPECT_FALSE(GetDCName(QStringLiteral("NOWHERE"), dc));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Unable to Load \"netmsg.dll\""));
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);
}

TEST_F(DomainQueries, GroupListings) {
    QStringList groups{QStringLiteral("kept")};
    // GetUserGroups appends to the list it is given, so "kept" stays first, ahead of the groups in
    // the order the controller returns them.
    ASSERT_TRUE(GetUserGroups(QStringLiteral("CORPDC1"), QStringLiteral("netadmin"), groups));
    EXPECT_EQ(groups, (QStringList{"kept", "Domain Admins", "Domain Users"}));

    groups.clear();
    ASSERT_TRUE(GetUserGroups(QStringLiteral("HOMEPC"), QStringLiteral("Owner"), groups));
    EXPECT_EQ(groups, QStringList{"None"}); // a workstation's own account has no global groups

    groups.clear();
    // Local groups are read on the named machine itself, here HOMEPC's own netadmin account.
    ASSERT_TRUE(GetUserLocalGroups(QStringLiteral("HOMEPC"), QStringLiteral("netadmin"), groups));
    EXPECT_EQ(groups, QStringList{"Administrators"});
    groups.clear();
    // Direct memberships only: CORP\netadmin is an administrator of PC-XP01 through Domain Admins alone.
    ASSERT_TRUE(GetUserLocalGroups(QStringLiteral("PC-XP01"), QStringLiteral("CORP\\netadmin"), groups));
    EXPECT_TRUE(groups.isEmpty());
    ASSERT_TRUE(GetUserLocalGroups(QStringLiteral("PC-XP01"), QStringLiteral("Administrator"), groups));
    EXPECT_EQ(groups, QStringList{"Administrators"});

    // Failing calls report the user-not-found and path-not-found texts respectively.
    EXPECT_FALSE(GetUserGroups(QStringLiteral("CORPDC1"), QStringLiteral("nobody"), groups));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The user name could not be found"));
    EXPECT_FALSE(GetUserLocalGroups(QStringLiteral("PC-OFF01"), QStringLiteral("x"), groups));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found"));
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);
}

TEST_F(DomainQueries, GroupListingThatHandsOutNothingEnds) {
    // A request answering "more data" with no entries would be repeated for ever.
    Net->SetFault(QStringLiteral("CORPDC1"), QStringLiteral("NetUserGetGroups"), TSimFault{ERROR_MORE_DATA, {}, -1});
    QStringList groups;
    // The loop stops with false and the "more data" text rather than repeating the request, and
    // the list stays empty.
    EXPECT_FALSE(GetUserGroups(QStringLiteral("CORPDC1"), QStringLiteral("netadmin"), groups));
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("More data is available"));
    Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("NetUserGetLocalGroups"),
                  TSimFault{ERROR_MORE_DATA, {}, -1});
    EXPECT_FALSE(GetUserLocalGroups(QStringLiteral("PC-XP01"), QStringLiteral("Administrator"), groups));
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);
}

TEST_F(DomainQueries, LongGroupListsArriveInRepeatedRequests) {
    // Enough groups that one request of 32768 bytes cannot hold them: the repeated request hands out the
    // same first entries again, and the list ends once it holds as many as announced.
    QJsonArray manyGroups;
    // Each name has 46 to 48 characters, so 400 of them at two bytes a character pass 32768 bytes
    // on the names alone.
    for (int i = 0; i < 400; ++i)
        manyGroups.append(
            QJsonObject{{"name", QStringLiteral("Project group with a rather long name number %1").arg(i)},
                        {"members", QJsonArray{"netadmin"}}});
    const char* base =
        R"({"seed": 1, "localMachine": "DC", "logon": {"domain": "BIG", "user": "netadmin", "password": "p"},
        "providers": [{"name": "Microsoft Windows Network", "domains": ["BIG"]}],
        "machines": [{"name": "DC", "domain": "BIG", "role": "dc", "os": "2003", "address": "10.8.0.1"}]})";
    // The domain with the generated groups is inserted into the parsed base description before the
    // network files are written.
    QJsonObject description = QJsonDocument::fromJson(base).object();
    description.insert(
        "domains", QJsonArray{QJsonObject{{"name", "BIG"},
                                          {"kind", "domain"},
                                          {"users", QJsonArray{QJsonObject{{"name", "netadmin"}, {"password", "p"}}}},
                                          {"groups", manyGroups}}});
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::GenerateNetwork(description, dir.path()));
    ASSERT_TRUE(testsupport::OpenSharedNetwork(dir.path()));

    // The entry already there keeps groups[0], so groups[1] is the first group returned; its count
    // of 2 shows the repeated request handed it out again.
    QStringList groups{QStringLiteral("already there")};
    ASSERT_TRUE(GetUserGroups(QStringLiteral("DC"), QStringLiteral("netadmin"), groups));
    // 401 groups with Domain Users are announced; the list holds at least that many, the first ones twice.
    EXPECT_GE(groups.size(), 401);
    EXPECT_EQ(groups.count(groups[1]), 2);
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);
}

TEST_F(DomainQueries, TransportsAndTheMacAddressRule) {
    QString mac;
    // The dashed form removes to the raw address of PC-XP01's second transport. Since remove
    // changes mac in place, the address is fetched again to check its dashed shape: 12 hex digits
    // and 5 dashes make 17 characters.
    ASSERT_TRUE(GetMacAddress(QStringLiteral("PC-XP01"), mac, true));
    simnet::TSimMachine* m = Net->FindMachine(u"PC-XP01");
    const QString raw = m->Transports[1].Address;
    EXPECT_EQ(mac.remove(u'-'), raw);
    ASSERT_TRUE(GetMacAddress(QStringLiteral("PC-XP01"), mac, true));
    EXPECT_EQ(mac.size(), 17);
    EXPECT_EQ(mac.count(u'-'), 5);
    ASSERT_TRUE(GetMacAddress(QStringLiteral("PC-XP01"), mac, false));
    EXPECT_EQ(mac, raw);

    // Builds the description of one transport: device name, address and quality of service.
    auto transport = [](const char* name, const char* address, int qos) {
        return QJsonObject{{"name", name}, {"address", address}, {"qualityOfService", qos}};
    };
    OpenSmallNetwork({
        QJsonObject{{"name", "ONENIC"},
                    {"domain", "CORP"},
                    {"os", "xp"},
                    {"address", "10.9.0.2"},
                    {"transports", QJsonArray{transport("\\Device\\NetBT_Tcpip_{A}", "00A0C9000001", 65535)}}},
        QJsonObject{{"name", "MANYNIC"},
                    {"domain", "CORP"},
                    {"os", "xp"},
                    {"address", "10.9.0.3"},
                    {"transports", QJsonArray{transport("\\Device\\NetbiosSmb", "000000000000", 65535),
                                              transport("\\Device\\NetBT_Tcpip_{A}", "00A0C9000001", 300),
                                              transport("\\Device\\NetBT_Tcpip_{B}", "00A0C9000002", 65535),
                                              transport("\\Device\\NetBT_Tcpip_{C}", "00A0C9000003", 65535)}}},
    });
    std::vector<TTransportEntry> entries;
    // GetTransports returns the number of entries. An entry's Name is the braced part of the
    // device name, and empty for the NetbiosSmb device. Entry 2, the first NetBT_Tcpip transport
    // with quality 65535, is the only primary; entry 1 is not, with quality 300, and neither is
    // entry 3, which has the same 65535. GetMacAddress returns the primary's address.
    ASSERT_EQ(GetTransports(QStringLiteral("\\\\MANYNIC"), entries), 4);
    EXPECT_EQ(entries[0].Name, QString());
    EXPECT_EQ(entries[2].Name, QStringLiteral("{B}"));
    EXPECT_EQ(
        (std::vector<bool>{entries[0].IsPrimary, entries[1].IsPrimary, entries[2].IsPrimary, entries[3].IsPrimary}),
        (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(entries[2].DashedAddress, QStringLiteral("00-A0-C9-00-00-02"));
    ASSERT_TRUE(GetMacAddress(QStringLiteral("MANYNIC"), mac, false));
    EXPECT_EQ(mac, QStringLiteral("00A0C9000002"));

    // A machine with a single transport yields no MAC address; the expected text includes its
    // trailing blank.
    EXPECT_FALSE(GetMacAddress(QStringLiteral("ONENIC"), mac, true));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("MAC Address entry not found "));
    // An unknown machine gives no entries and the path-not-found text.
    EXPECT_EQ(GetTransports(QStringLiteral("\\\\NOWHERE"), entries), 0);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found"));
    EXPECT_EQ(NetApiBuffersOutstanding(), 0);
}

TEST_F(DomainQueries, RemoteRegistryAvailabilityFollowsTheSystemKind) {
    // The files services install the reader; here a table stands in for the machines' registries.
    SetRemoteOSKindReader([](const QString& machine, int& kind) {
        const QString m = machine.toUpper();
        if (m == "PC-NT401")
            kind = 3;
        else if (m == "PC-XP01" || m == "PC-XP02")
            kind = 8;
        else if (m == "ODDBOX")
            kind = 0;
        else
            return false;
        return true;
    });
    EXPECT_TRUE(IsRemoteRegistryAvailable(QStringLiteral("PC-NT401"))); // no such service there at all
    EXPECT_TRUE(IsRemoteRegistryAvailable(QStringLiteral("PC-XP01")));
    EXPECT_FALSE(IsRemoteRegistryAvailable(QStringLiteral("PC-XP02"))); // stopped
    EXPECT_FALSE(IsRemoteRegistryAvailable(QStringLiteral("ODDBOX")));
    EXPECT_FALSE(IsRemoteRegistryAvailable(QStringLiteral("PC-VISTA1"))); // kind unreadable
    // The default reader asks each machine's registry for its version.
    SetRemoteOSKindReader(nullptr);
    struct TCase {
        const char* Machine;
        bool Available;
    } cases[] = {
        {"PC-XP01", true},    {"PC-VISTA1", true},    {"PC-2K01", true}, {"PC-NT401", true},
        {"", true},                                   // the local computer
        {"PC-XP02", false},   {"SALES-VISTA", false}, // its registry does not answer
        {"SALES-XP1", false}, {"HOME-LAPTOP", false}, // its services or registry refuse the logon
        {"PC-OFF01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRemoteRegistryAvailable(QString::fromLatin1(c.Machine)), c.Available) << c.Machine;
}

TEST(MachineNames, OnlyNamesAWindowsComputerCanHavePass) {
    // A label of exactly MaxDnsLabelLength ASCII characters passes, one character more fails, and
    // four such labels plus ".abc" exceed the name length.
    const QString longLabel(MaxDnsLabelLength, u'A');
    // Lengths count the bytes of the name in UTF-8: "\u00e9" takes two.
    const QString wideLabel = QString(31, u'\u00e9') + u'A'; // 32 characters, 63 bytes
    const QString wideName = (wideLabel + u'.').repeated(3) + QString(30, u'\u00e9') + QStringLiteral(".ab"); // 255
    // Inserts one code point. fromUcs4 writes a surrogate pair for points above 0xFFFF, as for
    // 0x10400.
    const auto with = [](const char* before, char32_t c, const char* after = "") {
        return QString::fromLatin1(before) + QString::fromUcs4(&c, 1) + QString::fromLatin1(after);
    };
    struct Case {
        QString Text;
        bool Ok;
        QString Name; // when Ok
    } const cases[] = {
        {"WS00016", true, "WS00016"},
        {"  pc-7  ", true, "pc-7"},
        {"\\\\WS00016", true, "WS00016"}, // the UNC prefix names the same machine
        {"pc.corp.example", true, "pc.corp.example"},
        {"10.0.0.5", true, "10.0.0.5"},
        {"LAB_PC", true, "LAB_PC"},
        {longLabel, true, longLabel},
        {longLabel + ".corp", true, longLabel + ".corp"},
        {"", false, {}},
        {"\\\\", false, {}},
        {"bad name!", false, {}},
        {"x\\y", false, {}},
        {"x/y", false, {}},
        {"\\\\\\evil", false, {}},
        {"..\\..\\evil", false, {}},
        {"..", false, {}},
        {"pc..corp", false, {}},
        {".pc", false, {}},
        {"pc.", false, {}},
        {"-pc", false, {}},
        {"pc-", false, {}},
        {"<b>html</b>", false, {}},
        {"C$", false, {}},
        {"pc:1", false, {}},
        {"a*b", false, {}},
        {"a?b", false, {}},
        {"a\"b", false, {}},
        {"a|b", false, {}},
        {"tab\tname", false, {}},
        {QString(74, u'X'), false, {}}, // one word far over a label
        {longLabel + u'A', false, {}},
        {(longLabel + u'.').repeated(4) + QStringLiteral("abc"), false, {}}, // 259 characters in all
        {"a`b", false, {}},
        // Text that is not Unicode: a lone half of a surrogate pair, and the noncharacters.
        {QString(QChar(0xD800)) + QStringLiteral("pc"), false, {}},
        {QStringLiteral("pc") + QChar(0xDC00), false, {}},
        {QStringLiteral("p") + QChar(0xDC00) + QChar(0xD800) + QStringLiteral("c"), false, {}}, // halves swapped
        {with("pc", 0xFFFE), false, {}},
        {with("pc", 0xFFFF), false, {}},
        {with("pc", 0xFDD0), false, {}},
        {with("pc", 0xFDEF, "x"), false, {}},
        {with("pc", 0x1FFFE), false, {}},
        {with("pc", 0x10FFFF), false, {}},
        {with("pc", 0xFDCF), true, with("pc", 0xFDCF)},                // the code point before the noncharacters
        {with("pc", 0x10400), true, with("pc", 0x10400)},              // a whole pair
        {wideLabel, true, wideLabel},                                  // 63 bytes
        {wideLabel + u'B', false, {}},                                 // 64 bytes in 33 characters
        {QString(32, u'\u00e9') + QStringLiteral(".corp"), false, {}}, // 64 bytes in 32 characters
        {wideName, true, wideName},                                    // 255 bytes in 132 characters
        {wideName + u'c', false, {}},
        // No computer is called by digits alone; a dotted address of four numbers to 255 names a machine by
        // its address, as the network takes it.
        {"12345", false, {}},
        {"0", false, {}},
        {"192.168.1.255", true, "192.168.1.255"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"10.0.0.256", false, {}},
        {"10.0.5", false, {}},
        {"10.0.0.5.6", false, {}},
        {"10.0.0.1000", false, {}},
        {"pc1", true, "pc1"},
        {"1pc", true, "1pc"},
        {"123.corp", true, "123.corp"},
    };
    for (const Case& c : cases) {
        // Both outputs start as "old" to show what CheckMachineName writes. On success the
        // trimmed, prefix-free name is stored and the reason cleared; on failure a reason is
        // given, and the name is not checked.
        QString name = QStringLiteral("old");
        QString reason = QStringLiteral("old");
        EXPECT_EQ(CheckMachineName(c.Text, name, reason), c.Ok) << c.Text.toStdString();
        if (c.Ok) {
            EXPECT_EQ(name, c.Name) << c.Text.toStdString();
            EXPECT_EQ(reason, QString()) << c.Text.toStdString();
        } else {
            EXPECT_FALSE(reason.isEmpty()) << c.Text.toStdString();
        }
    }
}
