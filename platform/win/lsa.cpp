/*
 * Simulates the LSA policy calls against the simulated network. LsaOpenPolicy resolves a machine
 * and checks reachability, an injected fault and connect access, then returns a heap TLsaPolicy
 * that is registered in a shared set. LsaQueryInformationPolicy accepts only handles in that set
 * and builds one calloc'd block holding the primary-domain record, its name and its SID. The block
 * is recorded so that LsaFreeMemory accepts it. LsaClose and LsaFreeMemory remove the pointer from
 * its set before releasing it, so releasing the same pointer twice fails instead of freeing twice.
 */
#include "platform/win/lsa.h"

#include "platform/simnet/simnet.h"
#include "platform/win/security.h"

#include <QMutex>
#include <QSet>
#include <cstdlib>
#include <cstring>

// The object an LSA_HANDLE points to: the machine resolved at open time and the access asked for,
// which the query checks later.
struct TLsaPolicy {
    simnet::TSimMachine* Machine;
    ACCESS_MASK Access;
};

namespace {

// Text for error 1312, registered by gRegisterMessages when this file's statics are initialised.
const TSystemMessageEntry kMessages[] = {
    {1312, "A specified logon session does not exist. It may already have been terminated."},
};

struct TRegisterMessages {
    TRegisterMessages() { RegisterSystemMessages(kMessages, int(std::size(kMessages))); }
} gRegisterMessages;

// Every handle not yet closed and every buffer not yet freed; every function here reads or changes
// these sets only while holding Lock.
struct TLsaState {
    QMutex Lock;
    QSet<LSA_HANDLE> Handles;
    QSet<void*> Buffers;
};

// A function-local static is built on first use, so callers during other files' static
// initialisation still find it constructed.
TLsaState& State() {
    static TLsaState state;
    return state;
}

} // namespace

int LsaOpenHandles() {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    return int(state.Handles.size());
}

int LsaBuffersOutstanding() {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    return int(state.Buffers.size());
}

NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* objectAttributes,
                       ACCESS_MASK desiredAccess, LSA_HANDLE* policyHandle) {
    if (!policyHandle || !objectAttributes)
        return STATUS_INVALID_PARAMETER;
    *policyHandle = nullptr;
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    QString name;
    if (systemName && systemName->Buffer)
        name = QString::fromUtf16(systemName->Buffer, systemName->Length / 2);
    simnet::TSimMachine* machine = net.MachineOrLocal(name);
    if (net.CheckReachable(machine) != ERROR_SUCCESS)
        return STATUS_BAD_NETWORK_PATH;
    // A fault set for this call name makes the open fail with its code, or with
    // STATUS_ACCESS_DENIED when that code is zero.
    if (auto fault = machine->TakeFault(QStringLiteral("LsaOpenPolicy")))
        return NTSTATUS(fault->Code ? fault->Code : std::uint32_t(STATUS_ACCESS_DENIED));
    if (net.CheckAccess(machine, simnet::TSimAccess::Connect) != ERROR_SUCCESS)
        return STATUS_ACCESS_DENIED;
    // The handle is this pointer itself; it stays usable until LsaClose finds it in Handles and
    // deletes it.
    auto* policy = new TLsaPolicy{machine, desiredAccess};
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    state.Handles.insert(policy);
    *policyHandle = policy;
    return STATUS_SUCCESS;
}

NTSTATUS LsaQueryInformationPolicy(LSA_HANDLE policyHandle, POLICY_INFORMATION_CLASS informationClass, void** buffer) {
    if (!buffer)
        return STATUS_INVALID_PARAMETER;
    *buffer = nullptr;
    auto& state = State();
    {
        QMutexLocker locker(&state.Lock);
        // Only pointers issued by LsaOpenPolicy and not yet closed pass; others are rejected
        // before being dereferenced.
        if (!state.Handles.contains(policyHandle))
            return STATUS_INVALID_HANDLE;
    }
    simnet::TSimMachine* machine = policyHandle->Machine;
    if (auto fault = machine->TakeFault(QStringLiteral("LsaQueryInformationPolicy")))
        return NTSTATUS(fault->Code ? fault->Code : std::uint32_t(STATUS_ACCESS_DENIED));
    // Checked after the fault, so an injected fault wins even for an unsupported information
    // class.
    if (informationClass != PolicyPrimaryDomainInformation)
        return STATUS_INVALID_PARAMETER;
    if (!(policyHandle->Access & POLICY_VIEW_LOCAL_INFORMATION))
        return STATUS_ACCESS_DENIED;

    simnet::TSimNetwork& net = machine->Network();
    const QString name = machine->Domain;
    QByteArray sid;
    // A SID is added only for a machine in a domain that is found and is not a workgroup;
    // otherwise Sid stays null from calloc.
    if (machine->InDomain) {
        if (const simnet::TSimDomain* d = net.FindDomain(name); d && !d->IsWorkgroup)
            sid = SidBytes(d->Sid);
    }
    // One block: the record, the name, then the SID.
    const std::size_t nameBytes = std::size_t(name.size()) * 2;
    // For "CORP" and a 24-byte SID: the record, 8 bytes of name, 2 for the terminator, then 24
    // bytes, all in one allocation.
    const std::size_t size = sizeof(POLICY_PRIMARY_DOMAIN_INFO) + nameBytes + 2 + std::size_t(sid.size());
    auto* block = static_cast<std::uint8_t*>(std::calloc(1, size));
    auto* info = reinterpret_cast<POLICY_PRIMARY_DOMAIN_INFO*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + sizeof(POLICY_PRIMARY_DOMAIN_INFO));
    std::memcpy(text, name.utf16(), nameBytes);
    info->Name.Buffer = text;
    info->Name.Length = USHORT(nameBytes);
    // MaximumLength counts the zero terminator that calloc already wrote; Length does not.
    info->Name.MaximumLength = USHORT(nameBytes + 2);
    if (!sid.isEmpty()) {
        std::uint8_t* sidAt = block + sizeof(POLICY_PRIMARY_DOMAIN_INFO) + nameBytes + 2;
        std::memcpy(sidAt, sid.constData(), std::size_t(sid.size()));
        info->Sid = sidAt;
    }
    QMutexLocker locker(&state.Lock);
    state.Buffers.insert(block);
    *buffer = block;
    return STATUS_SUCCESS;
}

NTSTATUS LsaFreeMemory(void* buffer) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    if (!state.Buffers.remove(buffer))
        return STATUS_INVALID_PARAMETER;
    std::free(buffer);
    return STATUS_SUCCESS;
}

NTSTATUS LsaClose(LSA_HANDLE objectHandle) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    if (!state.Handles.remove(objectHandle))
        return STATUS_INVALID_HANDLE;
    delete objectHandle;
    return STATUS_SUCCESS;
}

// Searches the twelve pairs in order; any status not listed becomes ERROR_MR_MID_NOT_FOUND.
ULONG LsaNtStatusToWinError(NTSTATUS status) {
    struct TMap {
        NTSTATUS Status;
        ULONG Error;
    };
    static const TMap map[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_NO_SUCH_LOGON_SESSION, ERROR_NO_SUCH_LOGON_SESSION},
        {STATUS_NO_SUCH_USER, ERROR_NO_SUCH_USER},
        {STATUS_LOGON_FAILURE, ERROR_LOGON_FAILURE},
        {STATUS_BAD_NETWORK_PATH, ERROR_BAD_NETPATH},
        {STATUS_NO_SUCH_DOMAIN, ERROR_NO_SUCH_DOMAIN},
        {RPC_NT_SERVER_UNAVAILABLE, RPC_S_SERVER_UNAVAILABLE},
    };
    for (const TMap& m : map) {
        if (m.Status == status)
            return m.Error;
    }
    return ERROR_MR_MID_NOT_FOUND;
}
