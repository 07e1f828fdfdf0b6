/*
 * Emulates the Windows registry calls over the registries of simulated machines. A handle is a
 * heap TRegKeyHandle recorded in one process-wide table of live handles. Each call first resolves
 * its handle into a copy (a predefined key gets a fresh state for the local machine), then checks
 * the handle's rights, the write permission, any injected fault and hive damage, and only then
 * works on the keys under the machine's mutex. Each change is written back to its hive file at
 * once, and a change the file refuses is rolled back before the error is returned.
 * RegConnectRegistry reaches other machines, and handles opened below such a connection keep its
 * remote rules.
 */
#include "platform/win/registry.h"

#include "platform/simnet/simnet.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cstring>
#include <optional>

using simnet::TRegKeyPtr;
using simnet::TSimAccess;
using simnet::TSimMachine;
using simnet::TSimNetwork;

// A handle's state. The HKEY given to callers is the address of one of these, valid only while it
// is in the live table.
struct TRegKeyHandle {
    TSimMachine* Machine = nullptr;
    TRegKeyPtr Key;
    REGSAM Access = 0;
    bool Remote = false;     // reached over a connection: the remote access rules apply
    bool Connection = false; // made by RegConnectRegistry
};

namespace {

constexpr REGSAM kWowBits = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;

// Every handle from Register stays in Live until RegCloseKey removes and deletes it, so membership
// decides whether a pointer may be dereferenced.
struct THandleTable {
    QMutex Lock;
    QSet<TRegKeyHandle*> Live;
};

THandleTable& Handles() {
    static THandleTable table;
    return table;
}

HKEY Register(TRegKeyHandle* handle) {
    auto& table = Handles();
    QMutexLocker lock(&table.Lock);
    table.Live.insert(handle);
    return handle;
}

bool IsSameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Generic rights and MAXIMUM_ALLOWED as the key rights they stand for; the view bits are dropped.
REGSAM NormalizeAccess(REGSAM sam, bool mayWrite) {
    // Generic bits are cleared first and then replaced by key rights. For example, GENERIC_READ |
    // KEY_WOW64_64KEY gives KEY_READ, and MAXIMUM_ALLOWED gives KEY_ALL_ACCESS or, when writes are
    // not allowed, KEY_READ.
    REGSAM result = sam & ~kWowBits & ~(kGenericRead | kGenericWrite | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (sam & kGenericRead)
        result |= KEY_READ;
    if (sam & kGenericWrite)
        result |= KEY_WRITE;
    if (sam & GENERIC_ALL)
        result |= KEY_ALL_ACCESS;
    if (sam & MAXIMUM_ALLOWED)
        result |= mayWrite ? KEY_ALL_ACCESS : KEY_READ;
    return result;
}

TRegKeyPtr CurrentUserKey(TSimMachine& local) {
    // Runs under the machine's mutex (from Resolve). The key is chosen by the logon SID under
    // HKEY_USERS.
    const TRegKeyPtr users = local.UsersKey();
    const QString sid = local.Network().LogonSid();
    if (TRegKeyPtr key = users->FindSubKey(sid))
        return key;
    // A logon without a hive of its own still gets a current-user key, kept in memory only.
    return users->CreateSubKey(sid.isEmpty() ? QStringLiteral(".CURRENT") : sid);
}

// A key of a hive whose file failed to load: every call on it fails as on a machine whose hive is damaged.
bool InUnusableHive(const simnet::TRegKey& key) {
    return key.Hive() && !key.Hive()->Usable();
}

// Whether the way from Key down SubKey enters such a hive (one loaded below HKEY_USERS).
bool EntersUnusableHive(TRegKeyPtr key, const QString& subKey) {
    for (const QString& part : simnet::SplitKeyPath(subKey)) {
        key = key->FindSubKey(part);
        if (!key)
            return false;
        if (InUnusableHive(*key))
            return true;
    }
    return false;
}

// The handle's state: a copy for a live handle, a fresh one for a predefined key of the local computer.
LONG Resolve(HKEY key, TRegKeyHandle& out) {
    // Predefined keys are never in the table. Each use builds a full-access state for the local
    // machine, which is why closing one does nothing.
    if (IsPredefinedRegistryKey(key)) {
        TSimMachine* local = TSimNetwork::Shared().LocalMachine();
        if (!local)
            return ERROR_INVALID_HANDLE;
        out = TRegKeyHandle();
        out.Machine = local;
        out.Access = KEY_ALL_ACCESS;
        QMutexLocker lock(&local->Mutex());
        if (key == HKEY_LOCAL_MACHINE)
            out.Key = local->LocalMachineKey();
        else if (key == HKEY_USERS)
            out.Key = local->UsersKey();
        else if (key == HKEY_CURRENT_USER)
            out.Key = CurrentUserKey(*local);
        else if (key == HKEY_CLASSES_ROOT) {
            const TRegKeyPtr hklm = local->LocalMachineKey();
            // The HKLM hive is checked before CreatePath, so no Classes key is added to a damaged
            // hive.
            if (InUnusableHive(*hklm))
                return LONG(ERROR_REGISTRY_CORRUPT);
            out.Key = hklm->CreatePath(QStringLiteral("SOFTWARE\\Classes"));
        } else {
            // Reached for the other predefined values, which this layer does not serve.
            return ERROR_INVALID_HANDLE;
        }
        return InUnusableHive(*out.Key) ? LONG(ERROR_REGISTRY_CORRUPT) : LONG(ERROR_SUCCESS);
    }
    auto& table = Handles();
    {
        QMutexLocker lock(&table.Lock);
        // The pointer is dereferenced only when the table holds it, so a closed or unknown handle
        // gives ERROR_INVALID_HANDLE. Copying it under the table lock means a concurrent
        // RegCloseKey cannot delete it mid-read.
        if (!key || !table.Live.contains(key))
            return ERROR_INVALID_HANDLE;
        out = *key;
    }
    // A request over a connection whose machine went offline, or whose remote registry stopped, finds nobody
    // at the other end.
    if (out.Remote && !out.Machine->Network().ConnectionAnswers(out.Machine))
        return RPC_S_SERVER_UNAVAILABLE;
    QMutexLocker lock(&out.Machine->Mutex());
    return InUnusableHive(*out.Key) ? LONG(ERROR_REGISTRY_CORRUPT) : LONG(ERROR_SUCCESS);
}

// Resolve, then the right the handle must have been opened with.
LONG ResolveWithRight(HKEY key, REGSAM right, TRegKeyHandle& h) {
    if (const LONG rc = Resolve(key, h))
        return rc;
    // Passes when the handle holds any bit of Right.
    return (h.Access & right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Writes over a connection need an administrator of the machine; so do writes to this computer's own
// HKEY_LOCAL_MACHINE, which the program makes as its logon.
LONG CheckWrite(const TRegKeyHandle& h) {
    TSimNetwork& net = h.Machine->Network();
    // A remote write needs administrator access to that machine. A local write needs an
    // administrator logon only when the key lies in the HKLM hive.
    if (h.Remote)
        return LONG(net.CheckAccess(h.Machine, TSimAccess::Admin));
    {
        QMutexLocker lock(&h.Machine->Mutex());
        // Keys without a hive, or in another hive (such as user hives), may be written by any
        // local caller.
        if (!h.Key || !h.Key->Hive() || h.Key->Hive() != h.Machine->LocalMachineKey()->Hive())
            return ERROR_SUCCESS;
    }
    const simnet::TSimAccount* logon = net.Principal(*h.Machine, net.Logon());
    return logon && net.IsAdministrator(*h.Machine, *logon) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG TakeFault(TSimMachine* machine, const char* call) {
    // An injected fault for this call name replaces the real outcome with its code.
    if (auto fault = machine->TakeFault(QString::fromLatin1(call)))
        return LONG(fault->Code);
    return ERROR_SUCCESS;
}

// Writes the change back to the hive's file; a change the file did not take is undone by the caller, and the
// call fails with this code.
LONG Save(TSimMachine* machine, const simnet::TRegKey& key) {
    return LONG(machine->SaveKeyHive(key));
}

// Copies Size bytes of Source to Data under the two-call protocol.
LONG PutData(const QByteArray& source, BYTE* data, DWORD* dataSize) {
    const DWORD size = DWORD(source.size());
    // With no buffer, only the size is reported. For a 10-byte value, *dataSize 4 gives
    // ERROR_MORE_DATA with *dataSize set to 10, and *dataSize 10 copies the bytes.
    if (!data) {
        if (dataSize)
            *dataSize = size;
        return ERROR_SUCCESS;
    }
    if (!dataSize)
        return ERROR_INVALID_PARAMETER;
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(data, source.constData(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

// A name into a character buffer of *Size characters (terminator included).
LONG PutName(const QString& source, QString* name, DWORD* size) {
    if (!name || !size)
        return ERROR_INVALID_PARAMETER;
    // The needed size counts the terminator, but the size returned on success does not. For "Run",
    // a size of 3 gives ERROR_MORE_DATA with 4, and a size of 4 succeeds with 3.
    const DWORD needed = DWORD(source.size()) + 1;
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    *name = source;
    *size = DWORD(source.size());
    return ERROR_SUCCESS;
}

LONG OpenOrCreate(HKEY key, const QString& subKey, REGSAM samDesired, bool create,
                  const SECURITY_ATTRIBUTES* securityAttributes, HKEY* result, DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    TRegKeyHandle parent;
    if (const LONG rc = Resolve(key, parent))
        return rc;
    // Leading-backslash and security-descriptor checks apply to creation only.
    if (create && subKey.startsWith(u'\\'))
        return ERROR_BAD_PATHNAME;
    if (create && securityAttributes && securityAttributes->lpSecurityDescriptor &&
        !IsValidSecurityDescriptor(securityAttributes->lpSecurityDescriptor))
        return ERROR_INVALID_SECURITY_DESCR;
    TSimMachine* m = parent.Machine;
    // Whether the caller may write there is asked only when it matters: the check resolves group members.
    int mayWrite = -1;
    auto MayWrite = [&] {
        if (mayWrite < 0)
            mayWrite = CheckWrite(parent) == ERROR_SUCCESS ? 1 : 0;
        return mayWrite == 1;
    };
    REGSAM access = NormalizeAccess(samDesired, true);
    // When write rights were asked for, a MAXIMUM_ALLOWED request falls back to read rights for a
    // caller who may not write (explicit bits are kept). An explicit write request is refused
    // instead.
    if (access & kWriteRights) {
        if (samDesired & MAXIMUM_ALLOWED) {
            if (!MayWrite())
                access = NormalizeAccess(samDesired, false);
        } else if (!MayWrite()) {
            return ERROR_ACCESS_DENIED;
        }
    }
    // Faults are taken before the machine lock and before any change, so an injected failure
    // leaves the registry untouched.
    if (create) {
        if (const LONG rc = TakeFault(m, "RegCreateKeyEx"))
            return rc;
    } else if (const LONG rc = TakeFault(m, "RegOpenKeyEx")) {
        return rc;
    }

    QMutexLocker lock(&m->Mutex());
    if (parent.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    if (EntersUnusableHive(parent.Key, subKey))
        return LONG(ERROR_REGISTRY_CORRUPT);
    // An empty subKey gives a second handle on the same key.
    TRegKeyPtr target = subKey.isEmpty() ? parent.Key : parent.Key->Find(subKey);
    if (!target) {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // Creating needs write permission even when MAXIMUM_ALLOWED was downgraded, and also needs
        // KEY_CREATE_SUB_KEY on the parent handle.
        if (!MayWrite())
            return ERROR_ACCESS_DENIED;
        if (!(parent.Access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // The deepest key that is there already and the first name below it, to take the new keys back.
        TRegKeyPtr existing = parent.Key;
        QString firstNew;
        // With parent holding A and subKey "A\B\C", existing ends at A and firstNew is "B".
        // Deleting B from A after a failed save removes both new keys.
        for (const QString& part : simnet::SplitKeyPath(subKey)) {
            TRegKeyPtr next = existing->FindSubKey(part);
            if (!next) {
                firstNew = part;
                break;
            }
            existing = next;
        }
        target = parent.Key->CreatePath(subKey);
        if (!target)
            return ERROR_BAD_PATHNAME;
        if (const LONG rc = Save(m, *target)) {
            existing->DeleteSubKey(firstNew);
            return rc;
        }
        if (disposition)
            *disposition = REG_CREATED_NEW_KEY;
    } else if (disposition) {
        *disposition = REG_OPENED_EXISTING_KEY;
    }
    // The machine lock is released before the handle table's lock is taken in Register.
    lock.unlock();

    auto* handle = new TRegKeyHandle();
    handle->Machine = m;
    handle->Key = target;
    handle->Access = access;
    // Keys opened below a remote handle stay remote, so CheckWrite and Resolve keep applying the
    // connection's rules.
    handle->Remote = parent.Remote;
    *result = Register(handle);
    return ERROR_SUCCESS;
}

// The remote registry's default permissions: NT 4 (as a workstation) admits any valid account; from
// Windows 2000 on only the machine's administrators and backup operators connect.
bool RemoteRegistryAdmits(TSimMachine& m) {
    if (m.IsNT4())
        return true;
    TSimNetwork& net = m.Network();
    // The account checked is the one the network uses for this machine, not necessarily the local
    // logon.
    const simnet::TSimAccount* principal = net.Principal(m, net.EffectiveAccount(m));
    if (!principal)
        return false;
    if (net.IsAdministrator(m, *principal))
        return true;
    for (const simnet::TSimGroup& group : m.LocalGroups) {
        if (group.Rid == 551 && net.IsMemberOf(m, group, *principal))
            return true;
    }
    return false;
}

// Whether a handle of this program is open on a key of the hive loaded under HKU\SubKey: Windows then
// refuses to unload it.
bool HiveHasOpenHandle(TSimMachine* m, const QString& subKey) {
    // The machine lock is taken before the table lock, and the hive is compared by identity with
    // each live handle's key hive.
    QMutexLocker machineLock(&m->Mutex());
    const TRegKeyPtr root = m->UsersKey()->FindSubKey(subKey);
    const simnet::TRegHive* hive = root ? root->Hive() : nullptr;
    if (!hive)
        return false;
    auto& table = Handles();
    QMutexLocker lock(&table.Lock);
    for (const TRegKeyHandle* h : table.Live) {
        if (h->Machine == m && h->Key && h->Key->Hive() == hive)
            return true;
    }
    return false;
}

} // namespace

bool IsPredefinedRegistryKey(HKEY key) {
    // The predefined keys are the seven values from 0x80000000 to 0x80000006, which cannot be
    // addresses of registered handles.
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    return value >= 0x80000000u && value <= 0x80000006u;
}

LONG RegConnectRegistry(const QString& machineName, HKEY key, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS)
        return ERROR_INVALID_HANDLE;
    TSimNetwork& net = TSimNetwork::Shared();
    TSimMachine* m = nullptr;
    QString name = machineName;
    // Leading backslashes are dropped, so "\\server" and "server" name the same machine. An empty
    // name means the local machine, which skips all remote checks.
    while (name.startsWith(u'\\'))
        name.remove(0, 1);
    if (name.isEmpty()) {
        m = net.LocalMachine();
        if (!m)
            return ERROR_BAD_NETPATH;
    } else {
        m = net.FindMachine(name);
        if (const DWORD rc = net.CheckReachable(m))
            return LONG(rc);
    }
    const bool remote = m != net.LocalMachine();
    // The order of checks fixes which error wins: reachability, then an injected fault, then the
    // remote registry service, then Connect access, then the default permissions.
    if (const LONG rc = TakeFault(m, "RegConnectRegistry"))
        return rc;
    if (remote) {
        if (const DWORD rc = net.CheckRemoteRegistry(m))
            return LONG(rc);
        net.NoteLogonAccess(*m);
        if (const DWORD rc = net.CheckAccess(m, TSimAccess::Connect))
            return LONG(rc);
        if (!RemoteRegistryAdmits(*m))
            return ERROR_ACCESS_DENIED;
    }
    auto* handle = new TRegKeyHandle();
    handle->Machine = m;
    {
        QMutexLocker lock(&m->Mutex());
        handle->Key = key == HKEY_LOCAL_MACHINE ? m->LocalMachineKey() : m->UsersKey();
    }
    // Full access here does not bypass CheckWrite: writes through a remote connection still need
    // administrator rights.
    handle->Access = KEY_ALL_ACCESS;
    handle->Remote = remote;
    handle->Connection = true;
    *result = Register(handle);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, const QString& subKey, DWORD options, REGSAM samDesired, HKEY* result) {
    Q_UNUSED(options);
    return OpenOrCreate(key, subKey, samDesired, false, nullptr, result, nullptr);
}

LONG RegOpenKey(HKEY key, const QString& subKey, HKEY* result) {
    // MAXIMUM_ALLOWED gives a read-only handle to a caller who may not write, instead of failing.
    return OpenOrCreate(key, subKey, MAXIMUM_ALLOWED, false, nullptr, result, nullptr);
}

LONG RegCreateKeyEx(HKEY key, const QString& subKey, DWORD reserved, const QString& className, DWORD options,
                    REGSAM samDesired, const SECURITY_ATTRIBUTES* securityAttributes, HKEY* result,
                    DWORD* disposition) {
    Q_UNUSED(reserved);
    Q_UNUSED(className);
    Q_UNUSED(options);
    return OpenOrCreate(key, subKey, samDesired, true, securityAttributes, result, disposition);
}

LONG RegCreateKey(HKEY key, const QString& subKey, HKEY* result) {
    return OpenOrCreate(key, subKey, MAXIMUM_ALLOWED, true, nullptr, result, nullptr);
}

LONG RegDeleteKey(HKEY key, const QString& subKey) {
    TRegKeyHandle parent;
    if (const LONG rc = Resolve(key, parent))
        return rc;
    if (subKey.isEmpty())
        return ERROR_ACCESS_DENIED; // a key cannot delete itself through its own handle
    if (const LONG rc = CheckWrite(parent))
        return rc;
    if (const LONG rc = TakeFault(parent.Machine, "RegDeleteKey"))
        return rc;
    TSimMachine* m = parent.Machine;
    QMutexLocker lock(&m->Mutex());
    if (parent.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    if (EntersUnusableHive(parent.Key, subKey))
        return LONG(ERROR_REGISTRY_CORRUPT);
    const TRegKeyPtr target = parent.Key->Find(subKey);
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    // Only keys without subkeys are deleted.
    if (target->SubKeyCount() > 0)
        return ERROR_ACCESS_DENIED;
    if (target->Hive() && target->Hive()->Root() == target)
        return ERROR_ACCESS_DENIED; // the root of a loaded hive goes with RegUnLoadKey only
    simnet::TRegKey* owner = target->Parent();
    // The key is detached before saving so the file sees the change. A refused save attaches it
    // again, and only success marks it deleted, so other handles on it then get ERROR_KEY_DELETED.
    if (!owner || !owner->DetachSubKey(target->Name()))
        return ERROR_FILE_NOT_FOUND;
    if (const LONG rc = Save(m, *owner)) {
        owner->AttachSubKey(target);
        return rc;
    }
    target->MarkDeleted();
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (IsPredefinedRegistryKey(key))
        return ERROR_SUCCESS;
    auto& table = Handles();
    {
        QMutexLocker lock(&table.Lock);
        // Removing from the table before deleting makes a second close of the same handle return
        // ERROR_INVALID_HANDLE instead of freeing twice.
        if (!key || !table.Live.remove(key))
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
    TRegKeyHandle h;
    // Each change is saved when made, so flushing only validates the handle and its hive.
    return Resolve(key, h);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, QString* name, DWORD* nameSize, DWORD* reserved, QString* className,
                  DWORD* classSize, FILETIME* lastWriteTime) {
    Q_UNUSED(reserved);
    TRegKeyHandle h;
    if (const LONG rc = ResolveWithRight(key, KEY_ENUMERATE_SUB_KEYS, h))
        return rc;
    QMutexLocker lock(&h.Machine->Mutex());
    if (h.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    // Indexes run from 0 to SubKeyCount - 1, and the first index past the end gives
    // ERROR_NO_MORE_ITEMS. Keys carry no class, so class outputs are emptied.
    if (index >= DWORD(h.Key->SubKeyCount()))
        return ERROR_NO_MORE_ITEMS;
    const TRegKeyPtr& sub = h.Key->SubKey(int(index));
    if (const LONG rc = PutName(sub->Name(), name, nameSize))
        return rc;
    if (className)
        className->clear();
    if (classSize)
        *classSize = 0;
    if (lastWriteTime)
        *lastWriteTime = UInt64ToFileTime(sub->LastWriteTime());
    return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, QString* valueName, DWORD* valueNameSize, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* dataSize) {
    Q_UNUSED(reserved);
    TRegKeyHandle h;
    if (const LONG rc = ResolveWithRight(key, KEY_QUERY_VALUE, h))
        return rc;
    QMutexLocker lock(&h.Machine->Mutex());
    if (h.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    if (index >= DWORD(h.Key->ValueCount()))
        return ERROR_NO_MORE_ITEMS;
    const simnet::TRegValue& value = h.Key->Value(int(index));
    if (const LONG rc = PutName(value.Name, valueName, valueNameSize))
        return rc;
    if (type)
        *type = value.Type;
    // Data is returned only when the caller asked for it, using the same two-call protocol as
    // RegQueryValueEx.
    if (data || dataSize)
        return PutData(value.Data, data, dataSize);
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY key, QString* className, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                     DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                     DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWriteTime) {
    Q_UNUSED(reserved);
    TRegKeyHandle h;
    // KEY_QUERY_VALUE, not KEY_ENUMERATE_SUB_KEYS, is the right this layer requires for key
    // information.
    if (const LONG rc = ResolveWithRight(key, KEY_QUERY_VALUE, h))
        return rc;
    QMutexLocker lock(&h.Machine->Mutex());
    if (h.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    if (className)
        className->clear();
    if (classSize)
        *classSize = 0;
    if (subKeys)
        *subKeys = DWORD(h.Key->SubKeyCount());
    if (maxSubKeyLength)
        *maxSubKeyLength = DWORD(h.Key->MaxSubKeyNameLength());
    if (maxClassLength)
        *maxClassLength = 0;
    if (values)
        *values = DWORD(h.Key->ValueCount());
    if (maxValueNameLength)
        *maxValueNameLength = DWORD(h.Key->MaxValueNameLength());
    if (maxValueLength)
        *maxValueLength = DWORD(h.Key->MaxValueDataLength());
    if (securityDescriptorSize)
        *securityDescriptorSize = 0;
    if (lastWriteTime)
        *lastWriteTime = UInt64ToFileTime(h.Key->LastWriteTime());
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const QString& valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
    Q_UNUSED(reserved);
    TRegKeyHandle h;
    if (const LONG rc = ResolveWithRight(key, KEY_QUERY_VALUE, h))
        return rc;
    QMutexLocker lock(&h.Machine->Mutex());
    if (h.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    const simnet::TRegValue* value = h.Key->FindValue(valueName);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->Type;
    // A buffer without a size is refused, while a size without a buffer asks only for the length.
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    return PutData(value->Data, data, dataSize);
}

LONG RegSetValueEx(HKEY key, const QString& valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
    Q_UNUSED(reserved);
    TRegKeyHandle h;
    if (const LONG rc = ResolveWithRight(key, KEY_SET_VALUE, h))
        return rc;
    // A size without data is refused before any permission check or fault.
    if (dataSize && !data)
        return ERROR_NOACCESS;
    if (const LONG rc = CheckWrite(h))
        return rc;
    if (const LONG rc = TakeFault(h.Machine, "RegSetValueEx"))
        return rc;
    QMutexLocker lock(&h.Machine->Mutex());
    if (h.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    const simnet::TRegValue* had = h.Key->FindValue(valueName);
    // The old value is copied before SetValue replaces it, so a refused save can restore it, or
    // remove a value that did not exist.
    const std::optional<simnet::TRegValue> before = had ? std::optional<simnet::TRegValue>(*had) : std::nullopt;
    h.Key->SetValue(valueName, type, QByteArray(reinterpret_cast<const char*>(data), int(dataSize)));
    if (const LONG rc = Save(h.Machine, *h.Key)) {
        if (before)
            h.Key->SetValue(before->Name, before->Type, before->Data);
        else
            h.Key->DeleteValue(valueName);
        return rc;
    }
    return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY key, const QString& valueName) {
    TRegKeyHandle h;
    if (const LONG rc = ResolveWithRight(key, KEY_SET_VALUE, h))
        return rc;
    if (const LONG rc = CheckWrite(h))
        return rc;
    QMutexLocker lock(&h.Machine->Mutex());
    if (h.Key->IsDeleted())
        return ERROR_KEY_DELETED;
    const simnet::TRegValue* had = h.Key->FindValue(valueName);
    if (!had)
        return ERROR_FILE_NOT_FOUND;
    // The removed value is kept by value so a refused save can put it back.
    const simnet::TRegValue before = *had;
    h.Key->DeleteValue(valueName);
    if (const LONG rc = Save(h.Machine, *h.Key)) {
        h.Key->SetValue(before.Name, before.Type, before.Data);
        return rc;
    }
    return ERROR_SUCCESS;
}

LONG RegLoadKey(HKEY key, const QString& subKey, const QString& file) {
    TRegKeyHandle h;
    if (const LONG rc = Resolve(key, h))
        return rc;
    if (subKey.isEmpty() || file.isEmpty())
        return ERROR_INVALID_PARAMETER;
    TSimMachine* m = h.Machine;
    // Hives load only through a handle on HKEY_USERS, either the local predefined key or a
    // connection to a machine's HKEY_USERS.
    if (h.Key != m->UsersKey())
        return ERROR_INVALID_PARAMETER; // hives load under HKEY_USERS only
    if (const LONG rc = CheckWrite(h))
        return rc;
    if (const LONG rc = TakeFault(m, "RegLoadKey"))
        return rc;
    return LONG(m->LoadHive(subKey, file));
}

LONG RegUnLoadKey(HKEY key, const QString& subKey) {
    TRegKeyHandle h;
    if (const LONG rc = Resolve(key, h))
        return rc;
    if (subKey.isEmpty())
        return ERROR_INVALID_PARAMETER;
    TSimMachine* m = h.Machine;
    if (h.Key != m->UsersKey())
        return ERROR_INVALID_PARAMETER;
    if (const LONG rc = CheckWrite(h))
        return rc;
    if (const LONG rc = TakeFault(m, "RegUnLoadKey"))
        return rc;
    // Any live handle of this program on a key of that hive blocks the unload, so callers must
    // close them first.
    if (HiveHasOpenHandle(m, subKey))
        return ERROR_ACCESS_DENIED;
    return LONG(m->UnloadHive(subKey));
}

// Counts every registered handle, connections included. Predefined keys are never counted.
int RegOpenHandleCount() {
    auto& table = Handles();
    QMutexLocker lock(&table.Lock);
    return int(table.Live.size());
}

int RegOpenConnectionCount(const QString& machineName) {
    QString name = machineName;
    while (name.startsWith(u'\\'))
        name.remove(0, 1);
    auto& table = Handles();
    QMutexLocker lock(&table.Lock);
    int count = 0;
    for (const TRegKeyHandle* h : table.Live) {
        // An empty name counts connections to all machines. Machine names compare without regard
        // to case.
        if (h->Connection && (name.isEmpty() || IsSameText(h->Machine->Name, name)))
            ++count;
    }
    return count;
}
