/*
 * Wraps Windows registry access for this computer or a remote machine. TQvyRegistry extends
 * TRegistry so that a root key obtained by RegConnectRegistry, or lent by a machine session, is
 * closed by its own CloseKey; FLentRoot decides whether that handle is closed or left to the
 * session. OpenMachineRegistry hands out the object in a unique_ptr whose deleter calls
 * CloseAndFree(true), and the machine readers and value helpers open a key, use it and release it
 * before returning. The local UNC name is cached behind a mutex for IsLocalMachine.
 * CheckRegistryWriteAccess repeats a connect-and-probe attempt under the current logon and then
 * under each credential row, and keeps the connected root only on success.
 */
#include "core/registry.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/machinesession.h"
#include "core/network.h"
#include "core/security.h"
#include "core/strings.h"
#include "platform/win/computername.h"
#include "platform/win/sysinfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

const QString RegistryProbeKey =
    QStringLiteral("Software\\{093335D4-182B-400F-BAD6-85AB762F0938-6EF1B0F8-C38E-49DA-B88B-509159551384}");

namespace {

constexpr DWORD kProbeKeyRights = 0xF002F; // every key right but KEY_NOTIFY
constexpr int kCredentialTextLimit = 80;

// Guards both the known flag and the cached name, so a reader never sees the flag set before the
// name is stored.
QMutex gLocalNameLock;
bool gLocalNameKnown = false;
QString gLocalMachineUncName;

QString ComputeLocalMachineUncName() {
    QString name;
    // Room for the longest computer name plus its terminator; when the call fails the name is
    // cleared and the result is the bare "\\".
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerName(name, size))
        name.clear();
    return QStringLiteral("\\\\") + name.left(int(MAX_COMPUTERNAME_LENGTH));
}

} // namespace

// The first caller computes the name under the lock; every later caller gets the cached copy
// without calling into Windows again.
QString LocalMachineUncName() {
    QMutexLocker lock(&gLocalNameLock);
    if (!gLocalNameKnown) {
        gLocalMachineUncName = ComputeLocalMachineUncName();
        gLocalNameKnown = true;
    }
    return gLocalMachineUncName;
}

// Recomputes unconditionally, replacing any name cached before.
void InitializeRegistryServices() {
    QMutexLocker lock(&gLocalNameLock);
    gLocalMachineUncName = ComputeLocalMachineUncName();
    gLocalNameKnown = true;
}

// ---- TQvyRegistry --------------------------------------------------------------------------------

void TQvyRegistry::CloseKey() {
    // The current key is closed first, while the root it was opened under is still valid.
    TRegistry::CloseKey();
    const HKEY root = RootKey();
    // Predefined roots such as HKEY_LOCAL_MACHINE are never closed; only a root that replaced one
    // by connecting is handled here.
    if (root && !IsPredefinedRegistryKey(root)) {
        // A lent root belongs to the machine session, so it is left open for that session's other
        // users.
        if (!FLentRoot)
            RegCloseKey(root);
        FLentRoot = false;
        FCloseRootKey = false;
        // With the root reset to null, a second CloseKey skips this branch.
        SetRootKey(nullptr);
    }
}

bool TQvyRegistry::ReadStringEX(const QString& valueName, QString& text) {
    // Cleared first, so every false return leaves the text empty.
    text.clear();
    TRegDataInfo info;
    if (!GetDataInfo(valueName, info))
        return false;
    if (info.DataSize == 0)
        return true;
    // Two extra zero bytes give a UTF-16 terminator even when the stored data has none.
    std::vector<BYTE> data(std::size_t(info.DataSize) + 2, 0);
    TRegDataType regData = rdUnknown;
    const int read = GetData(valueName, data.data(), info.DataSize, regData);
    if (regData != rdString && regData != rdExpandString) {
        ReportErrorText(
            Format(QStringLiteral("ReadStringEX Error: The data must be [rdString, rdExpandString] in \"%s\\%s\""),
                   {CurrentPath(), valueName}));
        return false;
    }
    const auto* chars = reinterpret_cast<const char16_t*>(data.data());
    int count = 0;
    // Counts whole UTF-16 units up to the terminator or the bytes read; with read = 7 the count
    // stops at 3 and the odd last byte is ignored.
    while (count * 2 + 1 < read && chars[count] != 0)
        ++count;
    text = QString::fromUtf16(chars, count);
    return true;
}

bool TQvyRegistry::ReadIntegerEX(const QString& valueName, qint32& value) {
    // A missing value returns false without a message and leaves Value unchanged.
    if (!ValueExists(valueName))
        return false;
    qint32 result = 0;
    TRegDataType regData = rdUnknown;
    // Read into a local, so the caller's Value changes only after the type check passes.
    GetData(valueName, &result, sizeof(result), regData);
    if (regData != rdInteger) {
        ReportErrorText(Format(QStringLiteral("ReadIntegerEX Error: The data must be [rdInteger] in \"%s\\%s\""),
                               {CurrentPath(), valueName}));
        return false;
    }
    value = result;
    return true;
}

bool TQvyRegistry::ConnectToMachine(const QString& machineName) {
    // For this computer the predefined root stays in place.
    if (IsLocalMachine(machineName))
        return true;
    HKEY key = nullptr;
    // Connects the same predefined root on the named machine, e.g. HKEY_LOCAL_MACHINE stays
    // HKEY_LOCAL_MACHINE.
    const LONG rc = RegConnectRegistry(machineName, RootKey(), &key);
    if (rc != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    // The connected handle is not predefined, so CloseKey will close it.
    SetRootKey(key);
    return true;
}

bool TQvyRegistry::UseMachineConnection(const QString& machineName) {
    TMachineSession* session = TMachineSession::Of(machineName);
    if (!session)
        return ConnectToMachine(machineName);
    HKEY key = nullptr;
    const LONG rc = session->Connection(RootKey(), key);
    if (rc != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    SetRootKey(key);
    // Marks the root as lent, so CloseKey resets it without closing it.
    FLentRoot = true;
    return true;
}

LONG TQvyRegistry::OpenKeyWithSecurity(const QString& key, bool canCreate,
                                       const SECURITY_ATTRIBUTES* securityAttributes) {
    // The code goes straight back to the caller, which tests it against ERROR_SUCCESS.
    return OpenOrCreateKey(key, canCreate, securityAttributes);
}

void TQvyRegistry::CloseAndFree(bool closeFirst) {
    if (closeFirst)
        CloseKey();
    // After this the object is gone, so the caller must not touch the pointer again.
    delete this;
}

// ---- connections ---------------------------------------------------------------------------------

void TRegistryCloser::operator()(TQvyRegistry* registry) const {
    registry->CloseAndFree(true);
}

TConnectedRegistry OpenMachineRegistry(const QString& machine, HKEY root, REGSAM access) {
    // Owned by the closer from the start, so the early null return below still closes and deletes
    // the object.
    TConnectedRegistry registry(new TQvyRegistry(access));
    registry->SetRootKey(root);
    // A name that is empty once "\\" is stripped keeps the predefined root; any other name must
    // connect or the call yields null.
    if (!ExcludeUncPrefix(machine).isEmpty() && !registry->UseMachineConnection(IncludeUncPrefix(machine)))
        return nullptr;
    return registry;
}

bool IsLocalMachine(const QString& name) {
    // "" and "\\" both mean this computer.
    if (ExcludeUncPrefix(name).isEmpty())
        return true;
    // Both sides carry the "\\" prefix, so "srv1" and "\\SRV1" are the same name.
    return IncludeUncPrefix(name).compare(LocalMachineUncName(), Qt::CaseInsensitive) == 0;
}

LONG ConnectMachineRegistry(const QString& machine, HKEY rootKey, HKEY& key) {
    // Starts null, so the caller never sees a handle left over from before the call.
    key = nullptr;
    // Passing an empty name to RegConnectRegistry selects the local registry.
    const QString name = IsLocalMachine(machine) ? QString() : IncludeUncPrefix(machine);
    return RegConnectRegistry(name, rootKey, &key);
}

LONG ConnectMachineRegistryP(const QString* machine, HKEY rootKey, HKEY& key) {
    // A null pointer becomes the empty name and so the local registry.
    return ConnectMachineRegistry(machine ? *machine : QString(), rootKey, key);
}

bool CanConnectRemoteRegistry(const QString& machine) {
    HKEY key = nullptr;
    // Only whether the connection succeeds matters; the handle is released at once.
    if (UseMachineRegistry(machine, HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
        return false;
    ReleaseMachineRegistry(key);
    return true;
}

bool Is64BitRegistry(HKEY rootKey) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(rootKey, QStringLiteral("Software\\Wow6432Node"), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Only the key's existence is tested; the handle is closed straight away.
    RegCloseKey(key);
    return true;
}

bool GetPhysicalMemoryFromRegistry(const QString& machine, qint32& mb) {
    TConnectedRegistry registry = OpenMachineRegistry(machine, HKEY_LOCAL_MACHINE);
    if (!registry)
        return false;
    if (!registry->OpenKeyReadOnly(QStringLiteral("\\HARDWARE\\RESOURCEMAP\\System Resources\\Physical Memory")))
        return false;
    const QString value = QStringLiteral(".Translated");
    // The size as the 16-bit number the resource list's reader takes: a missing value counts as 65535.
    const int size = int(quint16(registry->GetDataSize(value)));
    // Zero returns true and leaves mb unchanged.
    if (size == 0)
        return true;
    std::vector<BYTE> data(std::size_t(size), 0);
    registry->ReadBinaryData(value, data.data(), size);
    quint32 last = 0;
    // With fewer than four bytes, last stays 0 and the formula below gives 16 (16.5 rounded to
    // even).
    if (size >= 4)
        std::memcpy(&last, data.data() + size - 4, 4);
    // Halves go to the even neighbour, so an exact 512 MB (528.5) gives 528.
    mb = qint32(std::nearbyint(double(last) / 1048576.0 + 16.0 + 0.5));
    return true;
}

bool GetMachineKind(const QString& machine, QString& kind) {
    TConnectedRegistry registry = OpenMachineRegistry(machine, HKEY_LOCAL_MACHINE);
    if (!registry)
        return false;
    bool laptop = false;
    // Without the Pcmcia service key the whole call fails and no kind is set.
    if (!registry->OpenKeyReadOnly(QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Pcmcia")))
        return false;
    qint32 start = -1;
    // A laptop only when Start exists, is a REG_DWORD and equals 0; a Start of another type is
    // reported by ReadIntegerEX.
    laptop = registry->ReadIntegerEX(QStringLiteral("Start"), start) && start == 0;
    // The base CloseKey closes only the current key and keeps the connected root for the next
    // OpenKeyReadOnly.
    registry->TRegistry::CloseKey();
    bool result = true;
    QString productType;
    if (!laptop) {
        // Without the laptop answer, success depends on finding ProductType.
        result = false;
        if (registry->OpenKeyReadOnly(QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ProductOptions"))) {
            result = registry->ValueExists(QStringLiteral("ProductType"));
            if (result)
                productType = registry->ReadString(QStringLiteral("ProductType"));
            registry->TRegistry::CloseKey();
        }
    }
    if (result) {
        // "WINNT" in any case gives Workstation; any other product type, including an empty one,
        // gives Server.
        if (laptop)
            kind = QStringLiteral("Laptop");
        else if (productType.compare(QStringLiteral("WINNT"), Qt::CaseInsensitive) == 0)
            kind = QStringLiteral("Workstation");
        else
            kind = QStringLiteral("Server");
    }
    // On false, kind is left as the caller passed it.
    return result;
}

// ---- generic value operations --------------------------------------------------------------------

bool ReadRegistryValueText(HKEY rootKey, const QString& key, const QString& valueName, QString& text) {
    // Works directly on the caller's root key; no machine connection is made.
    TQvyRegistry registry(KEY_READ);
    registry.SetRootKey(rootKey);
    if (!registry.OpenKeyReadOnly(key)) {
        ReportErrorText(KeyNotFoundText(registry.CurrentPath(), key));
        return false;
    }
    TRegDataInfo info;
    if (!registry.GetDataInfo(valueName, info)) {
        ReportErrorText(ValueNotFoundText(registry.CurrentPath(), valueName));
        return false;
    }
    // Types other than strings and integers still return true, with an empty text.
    switch (info.RegData) {
    case rdString:
    case rdExpandString:
        text = registry.ReadString(valueName);
        break;
    case rdInteger:
        // The DWORD is written as signed decimal.
        text = QString::number(registry.ReadInteger(valueName));
        break;
    default:
        text.clear();
        break;
    }
    return true;
}

bool WriteRegistryString(HKEY rootKey, const QString& key, const QString& valueName, const QString& value) {
    TQvyRegistry registry(KEY_WRITE);
    registry.SetRootKey(rootKey);
    // Opening with creation allowed creates a missing key.
    if (!registry.OpenKey(key, true))
        return false;
    registry.WriteString(valueName, value);
    return true;
}

bool RegistryValueExists(HKEY rootKey, const QString& key, const QString& valueName) {
    TQvyRegistry registry(KEY_READ);
    registry.SetRootKey(rootKey);
    // Short-circuits: a missing key answers false without testing the value.
    return registry.OpenKeyReadOnly(key) && registry.ValueExists(valueName);
}

bool DeleteRegistryValue(HKEY rootKey, const QString& key, const QString& valueName) {
    TQvyRegistry registry;
    registry.SetRootKey(rootKey);
    // Opening with creation allowed means a missing key is created before the delete is tried.
    return registry.OpenKey(key, true) && registry.DeleteValue(valueName);
}

// ---- write-access check --------------------------------------------------------------------------

namespace {

// One attempt under the account the machine sees now. Whatever fails, the connection the attempt made is
// closed again before it returns false.
bool WriteAccessAttempt(TQvyRegistry& registry, const QString& machine, HKEY& rootKey, bool skipProbe) {
    // Drops the previous attempt's connection, so an attempt under a new credential connects
    // afresh.
    registry.CloseKey();
    // ConnectToMachine connects whatever root is current, so it is reset to the predefined
    // HKEY_LOCAL_MACHINE first.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.ConnectToMachine(IncludeUncPrefix(machine)))
        return false;

    OSVERSIONINFO version;
    // On a non-NT platform the connection alone counts as success, with no probe.
    if (GetVersionEx(&version) && version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        rootKey = registry.RootKey();
        return true;
    }
    // SkipProbe is honoured only when the machine is not a Vista root.
    if (skipProbe && !IsWindowsVistaRoot(registry.RootKey())) {
        rootKey = registry.RootKey();
        return true;
    }

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD size = 0;
    {
        // The builder is scoped so its own SIDs are freed right after the descriptor is built.
        TSelfRelativeSecurityDescriptorBuilder builder;
        if (!builder.AddAllowed(QStringLiteral("ADMINISTRATORS"), kProbeKeyRights) ||
            !builder.AddAllowed(QStringLiteral("SYSTEM"), kProbeKeyRights) ||
            !builder.BuildSecurityDescriptor(descriptor, size)) {
            ReportLastOSError();
            registry.CloseKey();
            return false;
        }
    }
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = 1;
    // Creates the probe key allowing only ADMINISTRATORS and SYSTEM; an existing key opens as
    // well.
    LONG rc = registry.OpenKeyWithSecurity(RegistryProbeKey, true, &attributes);
    if (rc == ERROR_SUCCESS) {
        // The base CloseKey closes the probe key but keeps the connected root, which RegDeleteKey
        // needs.
        registry.TRegistry::CloseKey();
        rc = RegDeleteKey(registry.RootKey(), RegistryProbeKey);
    }
    LocalFree(descriptor);
    if (rc != ERROR_SUCCESS) {
        registry.CloseKey();
        ReportErrorCode(DWORD(rc));
        return false;
    }
    // Success leaves the connection open and hands it to the caller.
    rootKey = registry.RootKey();
    return true;
}

} // namespace

bool CheckRegistryWriteAccess(const QString& machine, HKEY& rootKey, const TAltCredentials& credentials,
                              int& credentialIndex, bool skipProbe) {
    // -1 stays when the current logon succeeds or every attempt fails.
    credentialIndex = -1;
    // On the heap so CloseAndFree can free it either with or without closing the connected root.
    auto* registry = new TQvyRegistry(KEY_READ | KEY_WRITE);
    bool ok = false;
    bool sessionOpen = false;
    try {
        ok = WriteAccessAttempt(*registry, machine, rootKey, skipProbe);
        // Stops at the first row that succeeds; later rows are never tried.
        for (std::size_t i = 0; !ok && i < credentials.size(); ++i) {
            const TAltCredential& row = credentials[i];
            // Removes the previous network connection before the row's own credentials connect.
            DisconnectMachineIfConnected(machine, true); // the logon's or the row before's, if any
            sessionOpen = false;
            QString errorText;
            // User and password are cut to 80 characters, the limit the header states.
            if (!ConnectMachineEx(machine, row.User.left(kCredentialTextLimit), row.Password.left(kCredentialTextLimit),
                                  0, errorText)) {
                ReportErrorText(errorText);
                // A row whose network connection fails leaves sessionOpen false and goes on to the
                // next row.
                continue;
            }
            sessionOpen = true;
            if (WriteAccessAttempt(*registry, machine, rootKey, skipProbe)) {
                credentialIndex = int(i);
                ok = true;
            }
        }
    } catch (...) {
        // A registry exception (a value of an unexpected type on the machine) passes to the caller, but
        // not the connections the check made: the registry connection, the object and a credential row's
        // network connection go first.
        registry->CloseAndFree(true);
        if (sessionOpen)
            DisconnectMachine(machine, true);
        throw;
    }
    if (!ok && sessionOpen) {
        // The network connection of the last row gives nothing the caller can use: it goes too, and the
        // reason of the failure stays in the slot.
        const QString text = GetLastErrorText();
        // Captured before DisconnectMachine, so the error reported afterwards is the attempt's.
        const DWORD code = GetLastErrorCode();
        DisconnectMachine(machine, true);
        // ecCallerText means the recorded error is a text, not a Windows code.
        if (code == ecCallerText)
            ReportErrorText(text);
        else
            ReportErrorCode(code);
    }
    // Success hands the connected root key to the caller; a failure has closed its connections already.
    registry->CloseAndFree(!ok);
    return ok;
}

bool CheckRegistryWriteAccessAs(const QString& machine, HKEY& rootKey, bool enabled, const QString& user,
                                const QString& password, bool& credentialsUsed, bool skipProbe) {
    // One row holding the given credentials, so index 0 means that row was needed.
    TAltCredentials credentials{
        TAltCredential{enabled, user.left(kCredentialTextLimit), password.left(kCredentialTextLimit)}};
    int index = -1;
    if (!CheckRegistryWriteAccess(machine, rootKey, credentials, index, skipProbe))
        return false;
    // True only when the plain logon failed and the row succeeded; on false the flag is left
    // unchanged.
    credentialsUsed = index == 0;
    return true;
}
