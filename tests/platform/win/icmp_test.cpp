// ICMP echo answered by the simulated network: online, offline, unknown and slow machines, error messages
// of the way, the reply buffer, thirty threads at once, the simulated delay, the echo sent without waiting
// (completed through an event, given up by closing its handle, from many threads at once), and the real echo
// of the passthrough to loopback.
#include "platform/win/icmp.h"
#include "platform/win/sync.h"
#include "platform/win/winsock.h"
#include "tests/platform/win/smallnetwork.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr USHORT kDataSize = 32;

struct TPing {
    DWORD Replies = 0;
    DWORD Error = 0;
    ICMP_ECHO_REPLY Reply;
    QByteArray Data;
};

// The last error and the reply record of a request that has ended, and the echoed data when it got a reply.
void TakeReply(TPing& ping, const unsigned char* buffer) {
    ping.Error = GetLastError();
    std::memcpy(&ping.Reply, buffer, sizeof ping.Reply);
    if (ping.Replies)
        ping.Data = QByteArray(static_cast<const char*>(ping.Reply.Data), ping.Reply.DataSize);
}

TPing Ping(const char* address, DWORD timeout = 1000) {
    std::array<char, kDataSize> data;
    data.fill('X');
    alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + kDataSize];
    HANDLE icmp = IcmpCreateFile();
    EXPECT_NE(icmp, INVALID_HANDLE_VALUE);
    TPing ping;
    ping.Replies = IcmpSendEcho(icmp, inet_addr(QString::fromLatin1(address)), data.data(), kDataSize, nullptr, buffer,
                                sizeof buffer, timeout);
    TakeReply(ping, buffer);
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    return ping;
}

class Icmp : public smallnet::SmallNetworkTest {
protected:
    void TearDown() override { SetIcmpSimulatedDelay(false); }
};

} // namespace

TEST_F(Icmp, OnlineMachineAnswersWithItsPingTimeAndTheData) {
    const TPing ping = Ping("10.0.0.11");
    ASSERT_EQ(ping.Replies, 1u);
    EXPECT_EQ(ping.Reply.Status, IP_SUCCESS);
    EXPECT_EQ(ping.Reply.RoundTripTime, 7u);
    EXPECT_EQ(ping.Reply.Address, inet_addr(QStringLiteral("10.0.0.11")));
    EXPECT_EQ(ping.Data, QByteArray(kDataSize, 'X'));

    const TPing fast = Ping("10.0.1.0");
    ASSERT_EQ(fast.Replies, 1u);
    EXPECT_EQ(fast.Reply.RoundTripTime, 0u);
    const TPing loopback = Ping("127.0.0.1");
    ASSERT_EQ(loopback.Replies, 1u);
    EXPECT_EQ(loopback.Reply.Status, IP_SUCCESS);
}

TEST_F(Icmp, NoAnswerTimesOut) {
    struct Case {
        const char* Address;
        DWORD Timeout;
    };
    for (const Case& c : {Case{"10.0.0.99", 1000}, // offline
                          Case{"10.77.0.1", 1000}, // unknown
                          Case{"10.0.0.50", 1000}, // answers after 3000 ms
                          Case{"10.0.0.11", 5}}) { // answers after 7 ms
        const TPing ping = Ping(c.Address, c.Timeout);
        EXPECT_EQ(ping.Replies, 0u) << c.Address;
        EXPECT_EQ(ping.Error, IP_REQ_TIMED_OUT) << c.Address;
    }
    EXPECT_EQ(Ping("10.0.0.50", 3000).Replies, 1u);
}

TEST_F(Icmp, ErrorMessageOfTheWayIsAReplyWithItsStatus) {
    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("IcmpSendEcho"), {IP_DEST_HOST_UNREACHABLE, {}, 1});
    const TPing unreachable = Ping("10.0.0.11");
    ASSERT_EQ(unreachable.Replies, 1u);
    EXPECT_EQ(unreachable.Reply.Status, IP_DEST_HOST_UNREACHABLE);
    EXPECT_EQ(unreachable.Reply.DataSize, 0);

    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("IcmpSendEcho"), {IP_GENERAL_FAILURE + 0, {}, 1});
    EXPECT_EQ(Ping("10.0.0.11").Reply.Status, IP_GENERAL_FAILURE);
    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("IcmpSendEcho"), {IP_REQ_TIMED_OUT, {}, 1});
    const TPing lost = Ping("10.0.0.11");
    EXPECT_EQ(lost.Replies, 0u);
    EXPECT_EQ(lost.Error, IP_REQ_TIMED_OUT);
    EXPECT_EQ(Ping("10.0.0.11").Reply.Status, IP_SUCCESS) << "each fault was taken once";
}

TEST_F(Icmp, BadArgumentsAndHandles) {
    char data[kDataSize] = {};
    alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + kDataSize];
    HANDLE icmp = IcmpCreateFile();
    const IPAddr pc1 = inet_addr(QStringLiteral("10.0.0.11"));
    EXPECT_EQ(IcmpSendEcho(icmp, pc1, data, kDataSize, nullptr, buffer, sizeof buffer - 1, 1000), 0u);
    EXPECT_EQ(GetLastError(), IP_BUF_TOO_SMALL);
    EXPECT_EQ(IcmpSendEcho(icmp, pc1, data, kDataSize, nullptr, nullptr, sizeof buffer, 1000), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    EXPECT_EQ(IcmpSendEcho(icmp, pc1, data, kDataSize, nullptr, buffer, sizeof buffer, 1000), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(IcmpCloseHandle(icmp));
    EXPECT_FALSE(IcmpCloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Icmp, ThirtyThreadsEachGetTheirOwnReply) {
    SetIcmpSimulatedDelay(true); // the echoes overlap in time
    const char* targets[] = {"10.0.0.11", "10.0.1.0", "10.0.0.99", "127.0.0.1"};
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 30; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const char* target = targets[(t + i) % 4];
                const TPing ping = Ping(target, 20);
                const bool offline = std::strcmp(target, "10.0.0.99") == 0;
                const bool ok = offline ? ping.Replies == 0 && ping.Error == IP_REQ_TIMED_OUT
                                        : ping.Replies == 1 &&
                                              ping.Reply.Address == inet_addr(QString::fromLatin1(target)) &&
                                              ping.Data == QByteArray(kDataSize, 'X');
                if (!ok)
                    ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Icmp, SimulatedDelayWaitsTheRoundTrip) {
    SetIcmpSimulatedDelay(true);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Ping("10.0.0.11").Replies, 1u);
    EXPECT_GE(timer.elapsed(), 7);
    timer.restart();
    EXPECT_EQ(Ping("10.0.0.99", 30).Replies, 0u);
    EXPECT_GE(timer.elapsed(), 30) << "no answer: the whole time-out passes";
}

TEST(IcmpPassthrough, RealEchoOfLoopback) {
    QTemporaryDir dir;
    ASSERT_TRUE(smallnet::Open(dir, true));
    const TPing ping = Ping("127.0.0.1", 2000);
    if (ping.Replies == 0 && ping.Error == IP_GENERAL_FAILURE)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    ASSERT_EQ(ping.Replies, 1u) << ping.Error;
    EXPECT_EQ(ping.Reply.Status, IP_SUCCESS);
    EXPECT_EQ(ping.Reply.Address, inet_addr(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(ping.Data, QByteArray(kDataSize, 'X'));
    // The network's machines are still answered by the network.
    EXPECT_EQ(Ping("10.0.0.11").Reply.RoundTripTime, 7u);
}

namespace {

struct TAsyncPing : TPing {
    DWORD Sent = 0;
    DWORD SendError = 0;
};

// IcmpSendEcho2 with an event, waited for; the reply read with IcmpParseReplies.
TAsyncPing PingWithEvent(const char* address, DWORD timeout = 1000) {
    std::array<char, kDataSize> data;
    data.fill('X');
    alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + kDataSize];
    HANDLE icmp = IcmpCreateFile();
    HANDLE event = CreateEvent(true, false);
    TAsyncPing ping;
    ping.Sent = IcmpSendEcho2(icmp, event, nullptr, nullptr, inet_addr(QString::fromLatin1(address)), data.data(),
                              kDataSize, nullptr, buffer, sizeof buffer, timeout);
    ping.SendError = GetLastError();
    EXPECT_EQ(WaitForSingleObject(event, timeout + 2000), WAIT_OBJECT_0) << address;
    ping.Replies = IcmpParseReplies(buffer, sizeof buffer);
    TakeReply(ping, buffer);
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    EXPECT_TRUE(CloseHandle(event));
    return ping;
}

} // namespace

// The echo sent without waiting is answered as the echo that waits, with the simulated delay off and on: the call
// returns pending, and the event is set once the buffer holds the reply, or the status of the request that got none.
TEST_F(Icmp, EchoWithAnEventAnswersAsTheEchoThatWaits) {
    struct Case {
        const char* Address;
        DWORD Timeout;
        ULONG Fault; // an error message of the way, given to each of the two echoes; 0: none
    };
    const Case cases[] = {
        {"10.0.0.11", 1000, 0},                        // online, 7 ms
        {"10.0.1.0", 1000, 0},                         // online, at once
        {"127.0.0.1", 1000, 0},                        // the local computer
        {"10.0.0.11", 1000, IP_DEST_HOST_UNREACHABLE}, // a router's message
        {"10.0.0.11", 30, IP_REQ_TIMED_OUT},           // lost
        {"10.0.0.99", 30, 0},                          // offline
        {"10.77.0.1", 30, 0},                          // unknown
        {"10.0.0.11", 5, 0},                           // slower than the time-out
    };
    for (const bool delayed : {false, true}) {
        SetIcmpSimulatedDelay(delayed);
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 within %2 ms, fault %3%4")
                             .arg(c.Address)
                             .arg(c.Timeout)
                             .arg(c.Fault)
                             .arg(delayed ? ", delayed" : "")
                             .toStdString());
            const auto fault = [&] {
                if (c.Fault)
                    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("IcmpSendEcho"), {c.Fault, {}, 1});
            };
            fault();
            const TAsyncPing async = PingWithEvent(c.Address, c.Timeout);
            fault();
            const TPing waiting = Ping(c.Address, c.Timeout);
            EXPECT_EQ(async.Sent, 0u);
            EXPECT_EQ(async.SendError, ERROR_IO_PENDING);
            EXPECT_EQ(async.Replies, waiting.Replies);
            if (waiting.Replies == 0) {
                EXPECT_EQ(async.Error, waiting.Error);
                continue;
            }
            EXPECT_EQ(async.Reply.Status, waiting.Reply.Status);
            EXPECT_EQ(async.Reply.Address, waiting.Reply.Address);
            EXPECT_EQ(async.Reply.RoundTripTime, waiting.Reply.RoundTripTime);
            EXPECT_EQ(async.Data, waiting.Data);
        }
    }
}

// With the simulated delay the echo completes after its time, not in the call; closing the ICMP handle before
// gives it up: the buffer is left alone and the event stays clear. What the call refuses at once is not pending.
TEST_F(Icmp, EchoWithAnEventTakesItsTimeAndClosingTheHandleGivesItUp) {
    SetIcmpSimulatedDelay(true);
    char data[kDataSize] = {};
    alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + kDataSize];
    const IPAddr offline = inet_addr(QStringLiteral("10.0.0.99"));
    HANDLE event = CreateEvent(true, false);

    HANDLE icmp = IcmpCreateFile();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(
        IcmpSendEcho2(icmp, event, nullptr, nullptr, offline, data, kDataSize, nullptr, buffer, sizeof buffer, 100),
        0u);
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_LT(timer.elapsed(), 50) << "the call does not wait";
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_EQ(IcmpParseReplies(buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), IP_REQ_TIMED_OUT);
    EXPECT_TRUE(IcmpCloseHandle(icmp));

    ResetEvent(event);
    icmp = IcmpCreateFile();
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(
        IcmpSendEcho2(icmp, event, nullptr, nullptr, offline, data, kDataSize, nullptr, buffer, sizeof buffer, 50), 0u);
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    EXPECT_EQ(WaitForSingleObject(event, 200), WAIT_TIMEOUT);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](unsigned char b) { return b == 0xAB; }));

    icmp = IcmpCreateFile();
    int apc = 0;
    EXPECT_EQ(IcmpSendEcho2(icmp, event, &apc, nullptr, offline, data, kDataSize, nullptr, buffer, sizeof buffer, 50),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IcmpSendEcho2(icmp, icmp, nullptr, nullptr, offline, data, kDataSize, nullptr, buffer, sizeof buffer, 50),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "no event";
    EXPECT_EQ(
        IcmpSendEcho2(icmp, event, nullptr, nullptr, offline, data, kDataSize, nullptr, buffer, sizeof buffer - 1, 50),
        0u);
    EXPECT_EQ(GetLastError(), IP_BUF_TOO_SMALL);
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    EXPECT_EQ(
        IcmpSendEcho2(icmp, event, nullptr, nullptr, offline, data, kDataSize, nullptr, buffer, sizeof buffer, 50), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

// Many threads send echoes with an event while the simulated delay holds them pending: some wait for theirs, some
// give theirs up at once by closing the handle, so requests join and leave the pending ones while the completing
// thread waits for the earliest. Each waited echo gets its own answer; a given-up one leaves its buffer alone.
TEST_F(Icmp, EchoesWithAnEventFromManyThreadsArriveAndLeaveWhileOthersWait) {
    SetIcmpSimulatedDelay(true);
    struct Target {
        const char* Address;
        DWORD Timeout;
        bool Replies;
    };
    const Target targets[] = {
        {"10.0.0.11", 1000, true}, // online, 7 ms
        {"10.0.0.99", 20, false},  // offline: the whole time-out
        {"10.0.0.50", 40, false},  // answers after 3000 ms: too late
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
        threads.emplace_back([&, t] {
            std::array<char, kDataSize> data;
            data.fill('X');
            for (int i = 0; i < 8; ++i) {
                const Target& target = targets[(t + i) % std::size(targets)];
                alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + kDataSize];
                std::memset(buffer, 0xAB, sizeof buffer);
                HANDLE icmp = IcmpCreateFile();
                HANDLE event = CreateEvent(true, false);
                const DWORD sent =
                    IcmpSendEcho2(icmp, event, nullptr, nullptr, inet_addr(QString::fromLatin1(target.Address)),
                                  data.data(), kDataSize, nullptr, buffer, sizeof buffer, target.Timeout);
                bool ok = sent == 0 && GetLastError() == ERROR_IO_PENDING;
                if ((t + i) % 2 == 0) {
                    // Given up: unless it completed before the close, nothing is ever written.
                    ok = IcmpCloseHandle(icmp) && ok;
                    if (WaitForSingleObject(event, 0) == WAIT_TIMEOUT)
                        ok = ok && std::all_of(std::begin(buffer), std::end(buffer),
                                               [](unsigned char b) { return b == 0xAB; });
                } else {
                    ok = ok && WaitForSingleObject(event, target.Timeout + 5000) == WAIT_OBJECT_0;
                    const DWORD replies = IcmpParseReplies(buffer, sizeof buffer);
                    TPing ping;
                    ping.Replies = replies;
                    TakeReply(ping, buffer);
                    ok = ok &&
                         (target.Replies
                              ? replies == 1 && ping.Reply.Address == inet_addr(QString::fromLatin1(target.Address)) &&
                                    ping.Data == QByteArray(kDataSize, 'X')
                              : replies == 0 && ping.Error == IP_REQ_TIMED_OUT);
                    ok = IcmpCloseHandle(icmp) && ok;
                }
                ok = CloseHandle(event) && ok;
                if (!ok)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
