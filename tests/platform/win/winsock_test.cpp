// Windows Sockets: start and clean-up, the address conversions, and host lookups by name and by address
// answered by the simulated network (and, with the passthrough on, by this computer's resolver for
// loopback only).
#include "platform/win/passthrough.h"
#include "platform/win/winsock.h"
#include "tests/platform/win/smallnetwork.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Copies the value's four bytes in memory order, so an address stored in network order comes out
// as its dotted octets on any host.
std::array<unsigned char, 4> Bytes(std::uint32_t address) {
    std::array<unsigned char, 4> b;
    std::memcpy(b.data(), &address, 4);
    return b;
}

// Builds the value whose memory bytes are a, b, c, d, which is the network-order form, so
// Address(10, 0, 0, 1) reads as 10.0.0.1.
std::uint32_t Address(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Brings up the simulated network first, then one start at version 1.1. TearDown's single clean-up
// balances that one start.
class Winsock : public smallnet::SmallNetworkTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SmallNetworkTest::SetUp());
        WSADATA data;
        ASSERT_EQ(WSAStartup(MakeWord(1, 1), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

} // namespace

// Cleans up until a clean-up fails, so starts left over from earlier tests cannot hide the
// not-initialised state checked next.
TEST(WinsockStartup, VersionsErrorsAndBalancedCleanup) {
    while (WSACleanup() == 0) {
    }
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname(QStringLiteral("PC1")), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA data;
    // Failed starts are not counted. A null WSADATA and version 0.9, which is below any supported
    // version, both fail here.
    EXPECT_EQ(WSAStartup(MakeWord(1, 1), nullptr), WSAEFAULT);
    EXPECT_EQ(WSAStartup(MakeWord(0, 9), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MakeWord(1, 1), &data), 0);
    // Low byte is major and high byte is minor, so 0x0101 is 1.1 and the highest version, 0x0202,
    // is 2.2.
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    ASSERT_EQ(WSAStartup(MakeWord(3, 0), &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202) << "a newer version than there is is answered with the highest";

    // Only the two successful starts are counted, so exactly two clean-ups succeed and the third
    // reports SOCKET_ERROR.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "two starts, two clean-ups";
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// Uses no fixture: the network is opened directly in a temporary directory. The injected fault
// makes the next start fail with that code, and the start after it succeeds, so one clean-up
// balances it.
TEST(WinsockStartup, InjectedStartFailureIsTheResult) {
    QTemporaryDir dir;
    simnet::TSimNetwork* net = smallnet::Open(dir);
    ASSERT_TRUE(net);
    net->SetFault(QString(), QStringLiteral("WSAStartup"), simnet::TSimFault{WSASYSNOTREADY, {}, 1});
    WSADATA data;
    EXPECT_EQ(WSAStartup(MakeWord(1, 1), &data), WSASYSNOTREADY);
    ASSERT_EQ(WSAStartup(MakeWord(1, 1), &data), 0);
    WSACleanup();
}

TEST(InetAddr, ConvertsTextToNetworkOrder) {
    struct Case {
        const char* Text;
        bool Valid;
        std::array<unsigned char, 4> Octets;
    };
    const Case cases[] = {
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"  10.1.2.3 ", true, {10, 1, 2, 3}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"1.2.3", true, {1, 2, 0, 3}},         // the last part fills two bytes
        {"10.258", true, {10, 0, 1, 2}},       // ... or three
        {"0x0A.010.0.1", true, {10, 8, 0, 1}}, // hexadecimal and octal parts
        {"255.255.255.255", false, {255, 255, 255, 255}},
        {"", false, {255, 255, 255, 255}},
        {"256.1.1.1", false, {255, 255, 255, 255}},
        {"1.2.3.256", false, {255, 255, 255, 255}},
        {"1.2.3.4.5", false, {255, 255, 255, 255}},
        {"10..0.1", false, {255, 255, 255, 255}},
        {"1.2.3.4x", false, {255, 255, 255, 255}},
        {"PC1", false, {255, 255, 255, 255}},
        {"08.1.1.1", false, {255, 255, 255, 255}}, // 8 is no octal digit
    };
    for (const Case& c : cases) {
        const std::uint32_t value = inet_addr(QString::fromLatin1(c.Text));
        EXPECT_EQ(Bytes(value), c.Octets) << c.Text;
        // Validity can only be judged by comparing with INADDR_NONE, since inet_addr has no
        // separate error result.
        EXPECT_EQ(value != INADDR_NONE, c.Valid) << c.Text;
    }
    EXPECT_EQ(inet_ntoa(in_addr{Address(10, 0, 1, 255)}), QStringLiteral("10.0.1.255"));
    // The leading zeros make these parts octal: 001 is 1 and 020 is 16, so the round trip prints
    // 192.168.1.16.
    EXPECT_EQ(inet_ntoa(in_addr{inet_addr(QStringLiteral("192.168.001.020"))}), QStringLiteral("192.168.1.16"));
    // The bytes 10, 0, 0, 1 read in host order become the number 0x0A000001.
    EXPECT_EQ(NetworkToHostLong(Address(10, 0, 0, 1)), 0x0A000001u);
    EXPECT_EQ(HostToNetworkLong(0x0A000001u), Address(10, 0, 0, 1));
}

// Lookup ignores case and accepts the full domain name. h_name is always the official name. The
// empty name answers with the local machine.
TEST_F(Winsock, NamesResolveToTheirAddressesWhetherOnlineOrNot) {
    struct Case {
        const char* Name;
        const char* Official;
        const char* Address;
    };
    const Case cases[] = {
        {"PC1", "pc1.corp.example", "10.0.0.11"},
        {"pc1", "pc1.corp.example", "10.0.0.11"},
        {"PC1.corp.example", "pc1.corp.example", "10.0.0.11"},
        {"PC2", "PC2", "10.0.1.0"}, // a workgroup machine has no DNS suffix
        {"OFFPC", "offpc.corp.example", "10.0.0.99"},
        {"10.0.0.77", "10.0.0.77", "10.0.0.77"}, // dotted text is taken as it is
        {"localhost", "localhost", "127.0.0.1"},
        {"", "adminpc.corp.example", "10.0.0.5"},
    };
    for (const Case& c : cases) {
        const hostent* entry = gethostbyname(QString::fromLatin1(c.Name));
        ASSERT_NE(entry, nullptr) << c.Name;
        EXPECT_EQ(entry->h_name, QString::fromLatin1(c.Official)) << c.Name;
        EXPECT_EQ(entry->h_addrtype, AF_INET);
        EXPECT_EQ(entry->h_length, 4);
        ASSERT_EQ(entry->h_addr_list.size(), 1) << c.Name;
        EXPECT_EQ(inet_ntoa(entry->h_addr_list[0]), QString::fromLatin1(c.Address)) << c.Name;
    }
    // These are a name the network lacks, a UNC-style prefix and a name with a space.
    for (const char* unknown : {"NOSUCHPC", "\\\\PC1", "PC 1"}) {
        // The error is cleared first, so the expected code must come from this lookup and not from
        // an earlier one.
        SetLastError(0);
        EXPECT_EQ(gethostbyname(QString::fromLatin1(unknown)), nullptr) << unknown;
        EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND) << unknown;
    }
}

// Reverse lookup gives the name the network records, so a workgroup machine has no suffix.
// Loopback answers with the local machine.
TEST_F(Winsock, AddressesResolveToTheirNames) {
    struct Case {
        std::uint32_t Address;
        const char* Name;
    };
    const Case cases[] = {
        {Address(10, 0, 0, 11), "pc1.corp.example"},
        {Address(10, 0, 1, 0), "PC2"},
        {Address(10, 0, 0, 99), "offpc.corp.example"},
        {Address(127, 0, 0, 1), "ADMINPC"},
    };
    for (const Case& c : cases) {
        const hostent* entry = gethostbyaddr(&c.Address, 4, AF_INET);
        ASSERT_NE(entry, nullptr) << c.Name;
        EXPECT_EQ(entry->h_name, QString::fromLatin1(c.Name));
        ASSERT_EQ(entry->h_addr_list.size(), 1);
        EXPECT_EQ(entry->h_addr_list[0].S_addr, c.Address);
    }
    // The unknown address is checked first, then a length other than 4, then a family other than
    // AF_INET. Each of these sets its own error.
    const std::uint32_t unknown = Address(10, 9, 9, 9);
    EXPECT_EQ(gethostbyaddr(&unknown, 4, AF_INET), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(gethostbyaddr(&unknown, 3, AF_INET), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(gethostbyaddr(&unknown, 4, 23), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

// Each thread's lookups fill that thread's own entry.
TEST_F(Winsock, EachThreadHasItsOwnHostEntry) {
    const hostent* mine = gethostbyname(QStringLiteral("PC1"));
    ASSERT_NE(mine, nullptr);
    const hostent* theirs = nullptr;
    QString theirName;
    // The other thread looks up 100 times and copies the name before it ends. Only the pointer
    // value is compared after the join.
    std::thread other([&] {
        for (int i = 0; i < 100; ++i)
            theirs = gethostbyname(QStringLiteral("PC2"));
        theirName = theirs ? theirs->h_name : QString();
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirName, QStringLiteral("PC2"));
    EXPECT_EQ(mine->h_name, QStringLiteral("pc1.corp.example")) << "another thread's lookups leave ours alone";
    // The same thread's next lookup reuses its entry, as on Windows.
    EXPECT_EQ(gethostbyname(QStringLiteral("PC2")), mine);
    EXPECT_EQ(mine->h_name, QStringLiteral("PC2"));
}

namespace {

// Loopback is answered from /etc/hosts when it names it; otherwise the resolver could ask a name server.
bool HostsFileNamesLoopback() {
    // A missing or unreadable hosts file counts as not naming loopback, which skips the test.
    // Lines are trimmed, so indented entries also match.
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : hosts.readAll().split('\n')) {
        if (line.trimmed().startsWith("127.0.0.1"))
            return true;
    }
    return false;
}

} // namespace

// The second argument to Open turns the passthrough on. The expected name comes from the
// passthrough itself, so the test does not depend on what this computer calls itself.
TEST(WinsockPassthrough, LoopbackAnsweredByThisComputersResolver) {
    if (!HostsFileNamesLoopback())
        GTEST_SKIP() << "/etc/hosts does not name 127.0.0.1";
    QTemporaryDir dir;
    ASSERT_TRUE(smallnet::Open(dir, true));
    WSADATA data;
    ASSERT_EQ(WSAStartup(MakeWord(1, 1), &data), 0);

    const std::uint32_t loopback = Address(127, 0, 0, 1);
    QString expected;
    ASSERT_EQ(passthrough::ResolveAddress(loopback, expected), 0);
    const hostent* entry = gethostbyaddr(&loopback, 4, AF_INET);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->h_name, expected);
    EXPECT_NE(entry->h_name, QStringLiteral("ADMINPC")) << "with the passthrough on, loopback is this computer";

    QString official;
    QStringList aliases;
    QList<std::uint32_t> addresses;
    // Dotted text given to the passthrough yields just that one address.
    ASSERT_EQ(passthrough::ResolveName(QStringLiteral("127.0.0.1"), official, aliases, addresses), 0);
    EXPECT_EQ(addresses, QList<std::uint32_t>{loopback});

    // The network's own machines are still answered by the network.
    const hostent* pc1 = gethostbyname(QStringLiteral("PC1"));
    ASSERT_NE(pc1, nullptr);
    EXPECT_EQ(inet_ntoa(pc1->h_addr_list[0]), QStringLiteral("10.0.0.11"));
    WSACleanup();
}
