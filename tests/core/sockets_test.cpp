// Address ranges, names and addresses, and pings against a small simulated network.
#include "core/log.h"
#include "core/sockets.h"
#include "platform/win/icmp.h"
#include "platform/win/winsock.h"
#include "tests/platform/win/smallnetwork.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Collects the text of each address from first to last inclusive, or an empty list when
// FirstIPInRange rejects the bounds; the loop stops when NextIPInRange returns false or after
// limit entries, so a range that never ends cannot hang a test.
QStringList Walk(const char* first, const char* last, int limit = 1000) {
    QStringList texts;
    TIPRangeCursor cursor;
    if (!FirstIPInRange(QString::fromLatin1(first), QString::fromLatin1(last), cursor))
        return texts;
    do {
        texts.append(cursor.Text);
    } while (NextIPInRange(cursor) && texts.size() < limit);
    return texts;
}

// A stop check that always says no; the ping tests run each case with it and with an empty
// std::function, and expect the same results from both.
const std::function<bool()> kNeverStopped = [] { return false; };

// Returns the text IPAddressToText writes, so for InvalidIPAddress the result is the emptied
// string rather than any earlier value.
QString Text(std::uint32_t address) {
    QString text;
    IPAddressToText(address, text);
    return text;
}

// Starts the socket layer on top of the small network for each test, and seeds the last-error slot
// with "before" so a test can tell whether a call recorded an error.
class Sockets : public smallnet::SmallNetworkTest {
protected:
    void SetUp() override {
        // ASSERT_NO_FATAL_FAILURE stops this SetUp as soon as the base fixture fails an assertion,
        // so sockets are never started on a network that did not open.
        ASSERT_NO_FATAL_FAILURE(SmallNetworkTest::SetUp());
        ASSERT_TRUE(SocketStartup());
        ReportErrorText(QStringLiteral("before"));
    }
    void TearDown() override { SocketCleanup(); }
};

} // namespace

TEST(AddressRange, WalksForwardsAcrossOctetBoundaries) {
    struct Case {
        const char* First;
        const char* Last;
        QStringList Expected;
    };
    const Case cases[] = {
        {"10.0.0.254", "10.0.1.1", {"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"}},
        {"10.0.255.255", "10.1.0.1", {"10.0.255.255", "10.1.0.0", "10.1.0.1"}},
        {"9.255.255.255", "10.0.0.0", {"9.255.255.255", "10.0.0.0"}},
        {"192.168.1.20", "192.168.1.20", {"192.168.1.20"}},
        {" 10.0.0.1", "10.0.0.2 ", {"10.0.0.1", "10.0.0.2"}},
        // An address at 255.255.255.255 has no text: it equals the invalid value.
        {"255.255.255.254", "255.255.255.255", {"255.255.255.254", ""}},
        // Nothing: the last address lies before the first, also where a plain number comparison of the
        // values in network order would say otherwise.
        {"10.0.1.0", "10.0.0.255", {}},
        {"10.1.0.0", "10.0.255.255", {}},
        {"10.0.0.2", "10.0.0.1", {}},
        // Nothing: an end or a start that is not an address (once, an invalid end meant every address up to
        // 255.255.255.255).
        {"10.0.0.1", "10.0.0.x", {}},
        {"10.0.0.1", "", {}},
        {"PC1", "255.255.255.255", {}},
        {"", "", {}},
    };
    // Streams the bounds after each comparison so a failing case names its range.
    for (const Case& c : cases)
        EXPECT_EQ(Walk(c.First, c.Last), c.Expected) << c.First << " .. " << c.Last;

    const QStringList range = Walk("10.0.0.250", "10.0.1.5");
    ASSERT_EQ(range.size(), 12);
    EXPECT_EQ(range[5], QStringLiteral("10.0.0.255"));
    EXPECT_EQ(range[6], QStringLiteral("10.0.1.0"));
}

TEST(AddressRange, IncrementAndComparison) {
    std::uint32_t address = IPTextToAddress(QStringLiteral("10.255.255.255"));
    EXPECT_TRUE(IncrementIPAddress(address));
    EXPECT_EQ(Text(address), QStringLiteral("11.0.0.0"));
    address = InvalidIPAddress;
    EXPECT_FALSE(IncrementIPAddress(address));
    EXPECT_EQ(Text(address), QStringLiteral("255.0.0.0")) << "the first octet stays, the others wrap";

    // Both ends count as inside the range, and the addresses one below the first and one above the
    // last do not.
    const std::uint32_t first = IPTextToAddress(QStringLiteral("10.0.0.200"));
    const std::uint32_t last = IPTextToAddress(QStringLiteral("10.0.2.10"));
    EXPECT_TRUE(IsIPInRange(IPTextToAddress(QStringLiteral("10.0.1.0")), first, last));
    EXPECT_TRUE(IsIPInRange(first, first, last));
    EXPECT_TRUE(IsIPInRange(last, first, last));
    EXPECT_FALSE(IsIPInRange(IPTextToAddress(QStringLiteral("10.0.0.199")), first, last));
    EXPECT_FALSE(IsIPInRange(IPTextToAddress(QStringLiteral("10.0.2.11")), first, last));

    // The text starts as "old" so the check shows that a failed conversion clears it.
    QString text = QStringLiteral("old");
    EXPECT_FALSE(IPAddressToText(InvalidIPAddress, text));
    EXPECT_TRUE(text.isEmpty());

    // When last lies before first, FirstIPInRangeAddr returns false, yet the cursor still holds
    // both bounds exactly as they were passed.
    TIPRangeCursor cursor;
    EXPECT_FALSE(FirstIPInRangeAddr(last, first, cursor));
    EXPECT_EQ(cursor.Current, last);
    EXPECT_EQ(cursor.Last, first);
}

TEST_F(Sockets, NamesAndAddressesBothWays) {
    struct Case {
        const char* Name;
        const char* Address;
    };
    // Leading backslashes and a lower-case name resolve the same as the bare name, and dotted text
    // comes back unchanged.
    for (const Case& c : {Case{"PC1", "10.0.0.11"}, Case{"\\\\PC1", "10.0.0.11"}, Case{"pc2", "10.0.1.0"},
                          Case{"offpc.corp.example", "10.0.0.99"}, Case{"10.0.0.123", "10.0.0.123"}}) {
        QString text;
        EXPECT_TRUE(HostNameToIP(QString::fromLatin1(c.Name), text)) << c.Name;
        EXPECT_EQ(text, QString::fromLatin1(c.Address)) << c.Name;
    }
    std::uint32_t address = 0;
    ASSERT_TRUE(ResolveHostAddress(QStringLiteral("\\\\PC1"), address));
    EXPECT_EQ(address, IPTextToAddress(QStringLiteral("10.0.0.11")));
    // A failed lookup leaves WSAHOST_NOT_FOUND as the socket error, which the next line checks.
    EXPECT_FALSE(ResolveHostAddress(QStringLiteral("NOSUCHPC"), address));
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    // And back: every address of a range that the network knows has its machine's name.
    QStringList names;
    TIPRangeCursor cursor;
    ASSERT_TRUE(FirstIPInRange(QStringLiteral("10.0.0.250"), QStringLiteral("10.0.1.1"), cursor));
    do {
        // gethostbyaddr takes the 4-byte address straight from the cursor's Current field as an
        // AF_INET address.
        if (const hostent* entry = gethostbyaddr(&cursor.Current, 4, AF_INET))
            names.append(entry->h_name);
    } while (NextIPInRange(cursor));
    EXPECT_EQ(names, QStringList{QStringLiteral("PC2")});
}

TEST_F(Sockets, PingOnlineOfflineAndUnknown) {
    struct Case {
        const char* Host;
        bool Answers;
        DWORD RoundTrip;
        const char* Recorded; // the last-error slot afterwards
        DWORD Code;
    };
    // A ping that answers leaves the "before" seeded in the slot, while each failure records its
    // own text and code.
    const Case cases[] = {
        {"PC1", true, 7, "before", ecCallerText},
        {"\\\\PC1", true, 7, "before", ecCallerText},
        {"10.0.0.11", true, 7, "before", ecCallerText},
        {"PC2", true, 1, "before", ecCallerText}, // answered in under a millisecond
        {"OFFPC", false, 0, "Request timed out", ecCallerText},
        {"10.0.0.99", false, 0, "Request timed out", ecCallerText},
        {"10.77.0.1", false, 0, "Request timed out", ecCallerText},
        {"SLOWPC", false, 0, "Request timed out", ecCallerText},
        {"NOSUCHPC", false, 0, "No such host is known", WSAHOST_NOT_FOUND},
        {"255.255.255.255", false, 0, "The remote system is not reachable by the transport", ERROR_HOST_UNREACHABLE},
    };
    // A ping that may be stopped, and is not, answers the same.
    for (const std::function<bool()>& stopped : {std::function<bool()>(), kNeverStopped}) {
        // An empty std::function converts to false, which labels the plain pass.
        SCOPED_TRACE(stopped ? "may be stopped" : "plain");
        for (const Case& c : cases) {
            ReportErrorText(QStringLiteral("before"));
            DWORD roundTrip = 0;
            EXPECT_EQ(PingHostRtt(QString::fromLatin1(c.Host), roundTrip, 1000, stopped), c.Answers) << c.Host;
            // Round trips are checked only for answers; a failed ping's value is not specified by
            // this table.
            if (c.Answers) {
                EXPECT_EQ(roundTrip, c.RoundTrip) << c.Host;
            }
            EXPECT_EQ(GetLastErrorText(), QString::fromLatin1(c.Recorded)) << c.Host;
            EXPECT_EQ(GetLastErrorCode(), c.Code) << c.Host;
        }
        // SLOWPC gives no answer within 1000 ms in the table above, yet answers when given 5000
        // ms.
        EXPECT_TRUE(PingHost(QStringLiteral("SLOWPC"), 5000, stopped));
    }
}

TEST_F(Sockets, ReplyWithAnErrorStatusIsNoAnswer) {
    struct Case {
        DWORD Status;
        const char* Text;
    };
    for (const Case& c : {Case{IP_DEST_HOST_UNREACHABLE, "Destination host unreachable"},
                          Case{IP_TTL_EXPIRED_TRANSIT, "TTL expired in transit"}, Case{11099, "ICMP error #11099"}}) {
        for (const std::function<bool()>& stopped : {std::function<bool()>(), kNeverStopped}) {
            // The fault is set again before each ping, for both the plain and the stoppable
            // variant of each status.
            Net->SetFault(QStringLiteral("PC1"), QStringLiteral("IcmpSendEcho"), {c.Status, {}, 1});
            // 12345 is a marker: a refused echo must leave the round trip untouched.
            DWORD roundTrip = 12345;
            EXPECT_FALSE(PingHostRtt(QStringLiteral("PC1"), roundTrip, 1000, stopped)) << c.Text;
            EXPECT_EQ(roundTrip, 12345u);
            EXPECT_EQ(GetLastErrorText(), QString::fromLatin1(c.Text));
        }
    }
}

// With the echo taking its time as on a real network, a ping that may be stopped still waits for its answer or its
// time-out while it is not; once it is, it gives the echo up within the next 50 ms and says so.
TEST_F(Sockets, AStoppedPingGivesUpItsEchoAtOnce) {
    // The destructor switches the delay off again even when an assertion below ends the test
    // early.
    struct TEchoDelay {
        TEchoDelay() { SetIcmpSimulatedDelay(true); }
        ~TEchoDelay() { SetIcmpSimulatedDelay(false); }
    } delay;
    QElapsedTimer timer;
    timer.start();
    DWORD roundTrip = 0;
    // With the delay on, PC1's 7 ms round trip takes at least 7 ms of real time, and OFFPC's 200
    // ms time-out takes at least 200 ms.
    EXPECT_TRUE(PingHostRtt(QStringLiteral("PC1"), roundTrip, 1000, kNeverStopped));
    EXPECT_EQ(roundTrip, 7u);
    EXPECT_GE(timer.elapsed(), 7);
    timer.restart();
    EXPECT_FALSE(PingHost(QStringLiteral("OFFPC"), 200, kNeverStopped));
    EXPECT_GE(timer.elapsed(), 200);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Request timed out"));

    timer.restart();
    // The stop check turns true after about 100 ms, so the ping must give up well before its 3000
    // ms time-out and record ERROR_OPERATION_ABORTED.
    EXPECT_FALSE(PingHost(QStringLiteral("OFFPC"), 3000, [&] { return timer.elapsed() >= 100; }));
    EXPECT_LT(timer.elapsed(), 1000) << "not the 3 s of the time-out";
    EXPECT_EQ(GetLastErrorCode(), ERROR_OPERATION_ABORTED);
}

TEST(IcmpStatus, TextsOfTheThreadsLastError) {
    const std::pair<DWORD, const char*> cases[] = {
        {0, "No error"},
        {11001, "Buffer too small"},
        {11003, "Destination host unreachable"},
        {11010, "Request timed out"},
        {11014, "TTL expired in reassembly"},
        {11018, "Bad Destination"},
        {11050, "General failure"},
        {11255, "Pending"},
        {11022, "ICMP error #11022"},
        {5, "ICMP error #5"},
    };
    // IcmpStatusText reads the thread's last error, so each code is set with SetLastError first;
    // codes it does not name, inside or outside the ICMP range, come back as "ICMP error #"
    // followed by the number.
    for (const auto& [code, expected] : cases) {
        SetLastError(code);
        QString text;
        IcmpStatusText(text);
        EXPECT_EQ(text, QString::fromLatin1(expected)) << code;
    }
}

TEST(SocketLayer, StartFailureAndUnbalancedCleanupAreLogged) {
    QTemporaryDir dir;
    simnet::TSimNetwork* net = smallnet::Open(dir);
    ASSERT_TRUE(net);
    // Calls WSACleanup until it fails, to drain any startups left open so the counts in this test
    // begin from zero.
    while (WSACleanup() == 0) {
    }
    TLogServicesScope logServices;
    const QString logPath = dir.filePath(QStringLiteral("Sockets.Log"));
    GlobalLog()->SetFileName(logPath);

    // The WSAStartup fault is armed once, so only the first startup fails; the cleanup right after
    // it has no startup to match, which is logged, and the next startup and cleanup pair succeed.
    net->SetFault(QString(), QStringLiteral("WSAStartup"), {WSASYSNOTREADY, {}, 1});
    EXPECT_FALSE(SocketStartup());
    EXPECT_FALSE(SocketCleanup());
    EXPECT_TRUE(SocketStartup());
    EXPECT_TRUE(SocketCleanup());
    // The log is closed before the file is read back.
    GlobalLog()->Close();

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("WSAStartup(v1.1) Failed: \"Indicates that the underlying network "
                                             "subsystem is not ready for network communication.\"")))
        << text.toStdString();
    // Exactly one unbalanced cleanup took place, so the message must appear once.
    EXPECT_EQ(text.count(QStringLiteral("Unable to perform WSACleanup")), 1);
    EXPECT_EQ(SocketStartupErrorText(WSAVERNOTSUPPORTED),
              QStringLiteral("The version of Windows Sockets support requested is not provided by this particular "
                             "Windows Sockets implementation."));
    // A code that SocketStartupErrorText has no text for yields an empty string.
    EXPECT_EQ(SocketStartupErrorText(10093), QString());
}
