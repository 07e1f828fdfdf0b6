#include "platform/win/icmp.h"

#include "platform/simnet/simnet.h"
#include "platform/win/passthrough.h"

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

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

// Writes the one reply: the record at the start of the buffer, the data right behind it.
DWORD Reply(void* buffer, IPAddr from, ULONG status, ULONG roundTrip, const void* data, USHORT size) {
    ICMP_ECHO_REPLY reply;
    reply.Address = from;
    reply.Status = status;
    reply.RoundTripTime = roundTrip;
    reply.DataSize = size;
    reply.Data = static_cast<unsigned char*>(buffer) + sizeof(ICMP_ECHO_REPLY);
    // The caller's buffer need not be aligned for the record: copy it in bytewise.
    std::memcpy(buffer, &reply, sizeof reply);
    if (size > 0)
        std::memcpy(reply.Data, data, size);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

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
    return CloseHandle(icmpHandle);
}

DWORD IcmpSendEcho(HANDLE icmpHandle, IPAddr destination, const void* requestData, USHORT requestSize,
                   const IP_OPTION_INFORMATION* /*requestOptions*/, void* replyBuffer, DWORD replySize, DWORD timeout) {
    if (!HandleObject<TIcmpFile>(icmpHandle))
        return Fail(ERROR_INVALID_HANDLE);
    if (!replyBuffer || (requestSize > 0 && !requestData))
        return Fail(ERROR_INVALID_PARAMETER);
    if (replySize < sizeof(ICMP_ECHO_REPLY) + requestSize)
        return Fail(IP_BUF_TOO_SMALL);

    const std::uint32_t host = HostOrder(destination);
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    simnet::TSimMachine* machine = net.FindMachineByAddress(host);
    if (!machine) {
        if (net.Passthrough()) {
            passthrough::TEchoResult result;
            const QByteArray data(static_cast<const char*>(requestData), requestSize);
            if (!passthrough::Echo(destination, data, timeout, result))
                return Fail(result.Status);
            const USHORT size = USHORT(std::min<qsizetype>(result.Data.size(), requestSize));
            return Reply(replyBuffer, result.From, result.Status, result.RoundTripMs, result.Data.constData(), size);
        }
        if ((host >> 24) == 127) // the local computer answers at once
            return Reply(replyBuffer, destination, IP_SUCCESS, 0, requestData, requestSize);
        Wait(timeout);
        return Fail(IP_REQ_TIMED_OUT);
    }

    if (auto fault = machine->TakeFault(QStringLiteral("IcmpSendEcho"))) {
        if (IsIpStatus(fault->Code) && fault->Code != IP_REQ_TIMED_OUT) {
            // The error message of a router on the way: it comes from there, without the data.
            Wait(std::min<DWORD>(DWORD(std::max(machine->PingMs, 0)), timeout));
            return Reply(replyBuffer, destination, fault->Code, 0, nullptr, 0);
        }
        Wait(timeout);
        return Fail(fault->Code);
    }
    const DWORD roundTrip = DWORD(std::max(machine->PingMs, 0));
    if (!machine->Online || roundTrip > timeout) {
        Wait(timeout);
        return Fail(IP_REQ_TIMED_OUT);
    }
    Wait(roundTrip);
    return Reply(replyBuffer, destination, IP_SUCCESS, roundTrip, requestData, requestSize);
}

void SetIcmpSimulatedDelay(bool wait) {
    gSimulatedDelay.store(wait);
}

bool IcmpSimulatedDelay() {
    return gSimulatedDelay.load();
}
