#include "platform/win/icmp.h"

#include "platform/simnet/simnet.h"
#include "platform/win/passthrough.h"
#include "platform/win/sync.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> gSimulatedDelay{false};

class TIcmpFile : public TKernelObject {};

// Network byte order of this computer's in-memory form of an address (the first octet first in memory).
std::uint32_t HostOrder(IPAddr address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

bool IsIpStatus(std::uint32_t code) {
    return code > IP_STATUS_BASE && code <= IP_PENDING;
}

void Wait(DWORD ms) {
    if (gSimulatedDelay.load(std::memory_order_relaxed) && ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

/// What an echo request comes to: a reply (with its status: IP_SUCCESS, or a router's message about the host),
/// or no reply and the error the request fails with; and how long that takes on the simulated network.
struct TEchoOutcome {
    bool Replied = false;
    ULONG Status = IP_SUCCESS;
    IPAddr From = 0;
    ULONG RoundTrip = 0;
    QByteArray Data; // the echoed data
    DWORD DelayMs = 0;
};

TEchoOutcome NoReply(DWORD code, DWORD delayMs) {
    TEchoOutcome outcome;
    outcome.Status = code;
    outcome.DelayMs = delayMs;
    return outcome;
}

TEchoOutcome Replied(IPAddr from, ULONG status, ULONG roundTrip, QByteArray data, DWORD delayMs) {
    TEchoOutcome outcome;
    outcome.Replied = true;
    outcome.Status = status;
    outcome.From = from;
    outcome.RoundTrip = roundTrip;
    outcome.Data = std::move(data);
    outcome.DelayMs = delayMs;
    return outcome;
}

// The checks a request fails at once; 0 when it may be sent.
DWORD CheckRequest(HANDLE icmpHandle, const void* requestData, USHORT requestSize, const void* replyBuffer,
                   DWORD replySize) {
    if (!HandleObject<TIcmpFile>(icmpHandle))
        return ERROR_INVALID_HANDLE;
    if (!replyBuffer || (requestSize > 0 && !requestData))
        return ERROR_INVALID_PARAMETER;
    if (replySize < sizeof(ICMP_ECHO_REPLY) + requestSize)
        return IP_BUF_TOO_SMALL;
    return 0;
}

// How the network answers the request (the passthrough's real echo is sent and waited for here).
TEchoOutcome Echo(IPAddr destination, const void* requestData, USHORT requestSize, DWORD timeout) {
    const QByteArray request(static_cast<const char*>(requestData), requestSize);
    const std::uint32_t host = HostOrder(destination);
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    simnet::TSimMachine* machine = net.FindMachineByAddress(host);
    if (!machine) {
        if (net.Passthrough()) {
            passthrough::TEchoResult result;
            if (!passthrough::Echo(destination, request, timeout, result))
                return NoReply(result.Status, 0);
            return Replied(result.From, result.Status, result.RoundTripMs, result.Data.left(requestSize), 0);
        }
        if ((host >> 24) == 127) // the local computer answers at once
            return Replied(destination, IP_SUCCESS, 0, request, 0);
        return NoReply(IP_REQ_TIMED_OUT, timeout);
    }

    if (auto fault = machine->TakeFault(QStringLiteral("IcmpSendEcho"))) {
        if (IsIpStatus(fault->Code) && fault->Code != IP_REQ_TIMED_OUT) {
            // The error message of a router on the way: it comes from there, without the data.
            return Replied(destination, fault->Code, 0, QByteArray(),
                           std::min<DWORD>(DWORD(std::max(machine->PingMs, 0)), timeout));
        }
        return NoReply(fault->Code, timeout);
    }
    const DWORD roundTrip = DWORD(std::max(machine->PingMs, 0));
    if (!machine->Online || roundTrip > timeout)
        return NoReply(IP_REQ_TIMED_OUT, timeout);
    return Replied(destination, IP_SUCCESS, roundTrip, request, roundTrip);
}

// Writes the reply record at the start of the buffer, the data right behind it; a request without a reply
// leaves a record with its error as the status and no reply counted.
void WriteReply(void* buffer, const TEchoOutcome& outcome) {
    ICMP_ECHO_REPLY reply;
    reply.Status = outcome.Status;
    if (outcome.Replied) {
        reply.Address = outcome.From;
        reply.RoundTripTime = outcome.RoundTrip;
        reply.DataSize = USHORT(outcome.Data.size());
        reply.Data = static_cast<unsigned char*>(buffer) + sizeof(ICMP_ECHO_REPLY);
        reply.Reserved = 1;
    }
    // The caller's buffer need not be aligned for the record: copy it in bytewise.
    std::memcpy(buffer, &reply, sizeof reply);
    if (reply.DataSize > 0)
        std::memcpy(reply.Data, outcome.Data.constData(), reply.DataSize);
}

DWORD Deliver(void* buffer, const TEchoOutcome& outcome) {
    if (!outcome.Replied)
        return Fail(outcome.Status);
    WriteReply(buffer, outcome);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

/// The requests of IcmpSendEcho2 still under way on the simulated network, completed by one thread of their own
/// when their time has come.
class TPendingEchoes {
public:
    struct TPending {
        Clock::time_point Due;
        const TKernelObject* File;
        void* Buffer;
        TEchoOutcome Outcome;
        std::function<void()> SetEvent;
    };

    static TPendingEchoes& Instance() {
        static TPendingEchoes pending;
        FMade.store(true);
        return pending;
    }

    void Add(TPending pending) {
        std::lock_guard lock(FLock);
        FPending.push_back(std::move(pending));
        FChanged.notify_all();
    }

    /// Gives up the requests of the ICMP handle: none of them writes into its buffer after this has returned.
    static void Cancel(const TKernelObject* file) {
        if (!FMade.load())
            return;
        TPendingEchoes& pending = Instance();
        std::lock_guard lock(pending.FLock);
        std::erase_if(pending.FPending, [file](const TPending& p) { return p.File == file; });
    }

    ~TPendingEchoes() {
        {
            std::lock_guard lock(FLock);
            FEnding = true;
            FChanged.notify_all();
        }
        FThread.join();
    }

private:
    TPendingEchoes() : FThread([this] { Run(); }) {}

    void Run() {
        std::unique_lock lock(FLock);
        while (!FEnding) {
            const auto next = std::min_element(FPending.begin(), FPending.end(),
                                               [](const TPending& a, const TPending& b) { return a.Due < b.Due; });
            if (next == FPending.end()) {
                FChanged.wait(lock);
                continue;
            }
            // The wait lets Add and Cancel change the list, which moves or frees the element: wait for a copy of
            // its time, and look for the next one again afterwards.
            const Clock::time_point due = next->Due;
            if (Clock::now() < due) {
                FChanged.wait_until(lock, due);
                continue;
            }
            // Completed under the lock, so that a cancel that has returned leaves the buffer alone.
            const TPending done = std::move(*next);
            FPending.erase(next);
            WriteReply(done.Buffer, done.Outcome);
            done.SetEvent();
        }
    }

    static inline std::atomic<bool> FMade{false};
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TPending> FPending;
    bool FEnding = false;
    std::thread FThread; // last: starts once the rest is made
};

} // namespace

HANDLE IcmpCreateFile() {
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(new TIcmpFile);
}

bool IcmpCloseHandle(HANDLE icmpHandle) {
    if (!HandleObject<TIcmpFile>(icmpHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    TPendingEchoes::Cancel(icmpHandle);
    return CloseHandle(icmpHandle);
}

DWORD IcmpSendEcho(HANDLE icmpHandle, IPAddr destination, const void* requestData, USHORT requestSize,
                   const IP_OPTION_INFORMATION* /*requestOptions*/, void* replyBuffer, DWORD replySize, DWORD timeout) {
    if (const DWORD error = CheckRequest(icmpHandle, requestData, requestSize, replyBuffer, replySize))
        return Fail(error);
    const TEchoOutcome outcome = Echo(destination, requestData, requestSize, timeout);
    Wait(outcome.DelayMs);
    return Deliver(replyBuffer, outcome);
}

DWORD IcmpSendEcho2(HANDLE icmpHandle, HANDLE event, void* apcRoutine, void* /*apcContext*/, IPAddr destination,
                    const void* requestData, USHORT requestSize, const IP_OPTION_INFORMATION* requestOptions,
                    void* replyBuffer, DWORD replySize, DWORD timeout) {
    if (!event && !apcRoutine)
        return IcmpSendEcho(icmpHandle, destination, requestData, requestSize, requestOptions, replyBuffer, replySize,
                            timeout);
    if (apcRoutine)
        return Fail(ERROR_INVALID_PARAMETER);
    if (const DWORD error = CheckRequest(icmpHandle, requestData, requestSize, replyBuffer, replySize))
        return Fail(error);
    std::function<void()> setEvent = EventSetter(event);
    if (!setEvent)
        return Fail(ERROR_INVALID_HANDLE);
    TEchoOutcome outcome = Echo(destination, requestData, requestSize, timeout);
    if (!gSimulatedDelay.load(std::memory_order_relaxed) || outcome.DelayMs == 0) {
        WriteReply(replyBuffer, outcome);
        setEvent();
    } else {
        const auto due = Clock::now() + std::chrono::milliseconds(outcome.DelayMs);
        TPendingEchoes::Instance().Add({due, icmpHandle, replyBuffer, std::move(outcome), std::move(setEvent)});
    }
    return Fail(ERROR_IO_PENDING);
}

DWORD IcmpParseReplies(void* replyBuffer, DWORD replySize) {
    if (!replyBuffer || replySize < sizeof(ICMP_ECHO_REPLY))
        return Fail(ERROR_INVALID_PARAMETER);
    ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, replyBuffer, sizeof reply);
    if (reply.Reserved == 0)
        return Fail(reply.Status);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

void SetIcmpSimulatedDelay(bool wait) {
    gSimulatedDelay.store(wait);
}

bool IcmpSimulatedDelay() {
    return gSimulatedDelay.load();
}
