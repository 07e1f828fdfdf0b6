/*
 * Keeps a per-thread last-error value and two code-to-text tables, one for system messages and one
 * for the network-management range, which RegisterSystemMessages fills and RawSystemMessage reads.
 * Both tables sit behind one read-write lock inside a function-local static, so other areas can
 * register from their static initialisers in any order. The built-in entries are inserted lazily
 * by the first RawSystemMessage call, and from then on they replace any earlier entry with the
 * same code. Lookups for codes 2100..2999 try the network table first and fall back to the system
 * table, unless the availability flag has been cleared, in which case they give an empty text.
 */
#include "platform/win/winerror.h"

#include <QHash>
#include <QReadWriteLock>
#include <atomic>

namespace {

// Each thread starts at 0 and sees only its own value, so an error set on one thread never shows
// in GetLastError on another.
thread_local DWORD tLastError = 0;
// Starts true and changes only through SetNetworkMessageTableAvailable; it is atomic because it is
// stored without taking the table lock.
std::atomic<bool> gNetworkMessagesAvailable{true};

// One lock guards both hashes; every stored text already carries its trailing CR LF, because
// RegisterSystemMessages is the only place that inserts.
struct TMessageTables {
    QReadWriteLock Lock;
    QHash<DWORD, QString> System;
    QHash<DWORD, QString> Network;
};

// A function-local static is built on first use, so a registration from another file's static
// initialiser finds it constructed, whatever order those initialisers run in.
TMessageTables& Tables() {
    static TMessageTables tables;
    return tables;
}

// Texts as the system's message table holds them (FormatMessage output with its CR LF).
const TSystemMessageEntry kSystemMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {10, "The environment is incorrect."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {18, "There are no more files."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {54, "The network is busy."},
    {55, "The specified network resource or device is no longer available."},
    {58, "The specified server cannot perform the requested operation."},
    {59, "An unexpected network error occurred."},
    {64, "The specified network name is no longer available."},
    {65, "Network access is denied."},
    {67, "The network name cannot be found."},
    {80, "The file exists."},
    {86, "The specified network password is not correct."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {203, "The system could not find the environment option that was entered."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {487, "Attempt to access invalid address."},
    {534, "Arithmetic result exceeded 32 bits."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1008, "An attempt was made to reference a token that does not exist."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1015, "The registry is corrupted. The structure of one of the files containing registry data is corrupted, "
           "or the system's memory image of the file is corrupted, or the file could not be recovered because the "
           "alternate copy or log was absent or corrupted."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1020, "Cannot create a symbolic link in a registry key that already has subkeys or values."},
    {1053, "The service did not respond to the start or control request in a timely fashion."},
    {1054, "A thread could not be created for the service."},
    {1055, "The service database is locked."},
    {1056, "An instance of the service is already running."},
    {1057, "The account name is invalid or does not exist, or the password is invalid for the account name "
           "specified."},
    {1058, "The service cannot be started, either because it is disabled or because it has no enabled devices "
           "associated with it."},
    {1059, "Circular service dependency was specified."},
    {1060, "The specified service does not exist as an installed service."},
    {1061, "The service cannot accept control messages at this time."},
    {1062, "The service has not been started."},
    {1072, "The specified service has been marked for deletion."},
    {1073, "The specified service already exists."},
    {1200, "The specified device name is invalid."},
    {1202, "The local device name has a remembered connection to another network resource."},
    {1203, "The network path was either typed incorrectly, does not exist, or the network provider is not "
           "currently available. Please try retyping the path or contact your network administrator."},
    {1204, "The specified network provider name is invalid."},
    {1208, "An extended error has occurred."},
    {1210, "The format of the specified computer name is invalid."},
    {1219, "Multiple connections to a server or shared resource by the same user, using more than one user name, "
           "are not allowed. Disconnect all previous connections to the server or shared resource and try "
           "again."},
    {1222, "The network is not present or not started."},
    {1300, "Not all privileges referenced are assigned to the caller."},
    {1317, "The specified user does not exist."},
    {1319, "The specified group does not exist."},
    {1323, "Unable to update the password. The value provided as the current password is incorrect."},
    {1326, "Logon failure: unknown user name or bad password."},
    {1331, "Logon failure: account currently disabled."},
    {1332, "No mapping between account names and security IDs was done."},
    {1336, "The access control list (ACL) structure is invalid."},
    {1337, "The security ID structure is invalid."},
    {1338, "The security descriptor structure is invalid."},
    {1355, "The specified domain either does not exist or could not be contacted."},
    {1460, "This operation returned because the timeout period expired."},
    {1722, "The RPC server is unavailable."},
    {1787, "The security database on the server does not have a computer account for this workstation trust "
           "relationship."},
    {6118, "The list of servers for this workgroup is not currently available"},
};

// Constructing it inserts every built-in entry into the system table; RawSystemMessage holds the
// only instance, so this happens once, on the first lookup.
struct TRegisterBuiltIns {
    TRegisterBuiltIns() { RegisterSystemMessages(kSystemMessages, int(std::size(kSystemMessages))); }
};

// Both bounds are inclusive: 2100 and 2999 belong to the range, 2099 and 3000 do not.
bool IsNetworkManagementCode(DWORD code) {
    return code >= 2100 && code <= 2999;
}

} // namespace

// Reads only the calling thread's copy; a thread that never called SetLastError gets 0.
DWORD GetLastError() {
    return tLastError;
}

void SetLastError(DWORD code) {
    tLastError = code;
}

// Holds the write lock for the whole batch, so a concurrent lookup sees none of it or all of it.
// Texts are read as Latin-1 and get CR LF appended, a code already present is replaced, and a
// count of 0 inserts nothing. Entries go to the network table only when networkManagement is true,
// whatever their codes are.
void RegisterSystemMessages(const TSystemMessageEntry* entries, int count, bool networkManagement) {
    auto& tables = Tables();
    QWriteLocker locker(&tables.Lock);
    auto& table = networkManagement ? tables.Network : tables.System;
    for (int i = 0; i < count; ++i)
        table.insert(entries[i].Code, QString::fromLatin1(entries[i].Text) + QStringLiteral("\r\n"));
}

QString RawSystemMessage(DWORD code) {
    // Built before the read lock is taken, because its constructor takes the write lock on the
    // same lock and would block against a read lock held by this thread.
    static const TRegisterBuiltIns builtIns;
    auto& tables = Tables();
    QReadLocker locker(&tables.Lock);
    // E.g. code 2102: with the flag cleared the result is empty even if the system table knows
    // 2102; with it set, a network entry wins and a miss falls through to the system table.
    if (IsNetworkManagementCode(code)) {
        if (!gNetworkMessagesAvailable.load())
            return {};
        if (auto it = tables.Network.constFind(code); it != tables.Network.constEnd())
            return *it;
    }
    // QHash::value gives an empty QString for a code that neither table holds.
    return tables.System.value(code);
}

// Stored without the lock, so a lookup already past the flag check keeps the result it was about
// to return.
void SetNetworkMessageTableAvailable(bool available) {
    gNetworkMessagesAvailable.store(available);
}

bool IsNetworkMessageTableAvailable() {
    return gNetworkMessagesAvailable.load();
}
