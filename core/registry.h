#pragma once
// The library's registry work, local or on a remote machine: the registry object TQvyRegistry (which can
// replace its root key by another machine's and closes that connection again), the connection functions,
// the test whether a name means this computer, readers of machine facts, generic value operations and the
// registry write-access check with its retry under alternate credentials.
//
// Machine names come with or without "\\"; an empty name, or this computer's own name in any letter case,
// means the local registry. Every operation closes the keys and connections it opens before it returns;
// the write-access check alone hands the connected HKEY_LOCAL_MACHINE of the machine to its caller.
#include "platform/win/registryobject.h"

#include <QString>
#include <memory>
#include <vector>

/// The probe key the write-access check creates and deletes at once under HKEY_LOCAL_MACHINE.
extern const QString RegistryProbeKey;

/// "\\" + this computer's name (at most 15 characters), computed once; InitializeRegistryServices computes
/// it again (after the network changed, in tests).
QString LocalMachineUncName();
void InitializeRegistryServices();

class TQvyRegistry : public TRegistry {
public:
    using TRegistry::TRegistry;

    /// Closes the current key, then a root key obtained by connecting (the root key becomes 0). The object's
    /// own virtual operation: the registry class's operations keep closing only the current key.
    virtual void CloseKey();
    /// Text of a REG_SZ or REG_EXPAND_SZ value (unexpanded); false for a missing value, false with a message
    /// for a value of another type. A value of size 0 gives true and an empty text.
    bool ReadStringEX(const QString& valueName, QString& text);
    /// A REG_DWORD; false for a missing value, false with a message for another type. A value longer than
    /// four bytes raises ERegistryException.
    bool ReadIntegerEX(const QString& valueName, qint32& value);
    /// Replaces the root key by the same root of the machine named (nothing for this computer).
    bool ConnectToMachine(const QString& machineName);
    /// ConnectToMachine, except that an open session of the machine on this thread (core/machinesession.h)
    /// lends its connection: CloseKey then leaves that connection open.
    bool UseMachineConnection(const QString& machineName);
    /// OpenKey with security attributes for a created key; returns the Windows code and records nothing.
    LONG OpenKeyWithSecurity(const QString& key, bool canCreate, const SECURITY_ATTRIBUTES* securityAttributes);
    /// CloseKey when CloseFirst, then deletes the object (made with new). Without CloseFirst a connected
    /// root key stays open.
    void CloseAndFree(bool closeFirst);

private:
    bool FLentRoot = false; // the root key is a session's connection
};

/// The remote registry pattern: a TQvyRegistry always released with CloseAndFree(true).
struct TRegistryCloser {
    void operator()(TQvyRegistry* registry) const;
};
using TConnectedRegistry = std::unique_ptr<TQvyRegistry, TRegistryCloser>;
/// An object on the machine's root (connected unless the name is empty; the connection of the machine's
/// session when one is open on this thread); null when the connection fails.
TConnectedRegistry OpenMachineRegistry(const QString& machine, HKEY root, REGSAM access = KEY_READ);

bool IsLocalMachine(const QString& name);
/// RegConnectRegistry of "\\" + the name, or of the local computer; the caller closes Key.
LONG ConnectMachineRegistry(const QString& machine, HKEY rootKey, HKEY& key);
/// The same; nullptr means the local computer.
LONG ConnectMachineRegistryP(const QString* machine, HKEY rootKey, HKEY& key);
bool CanConnectRemoteRegistry(const QString& machine);
/// "Software\Wow6432Node" opens under the root: a 64-bit Windows.
bool Is64BitRegistry(HKEY rootKey);
bool GetPhysicalMemoryFromRegistry(const QString& machine, qint32& mb);
/// "Laptop", "Workstation" or "Server".
bool GetMachineKind(const QString& machine, QString& kind);

bool ReadRegistryValueText(HKEY rootKey, const QString& key, const QString& valueName, QString& text);
bool WriteRegistryString(HKEY rootKey, const QString& key, const QString& valueName, const QString& value);
bool RegistryValueExists(HKEY rootKey, const QString& key, const QString& valueName);
bool DeleteRegistryValue(HKEY rootKey, const QString& key, const QString& valueName);

/// One set of alternate credentials (texts of at most 80 characters).
struct TAltCredential {
    bool Enabled = false;
    QString User;
    QString Password;
};
using TAltCredentials = std::vector<TAltCredential>;

/// Proves write access to the machine's HKEY_LOCAL_MACHINE by creating and deleting the probe key (without
/// the probe when SkipProbe and the machine does not run Vista), first under the current logon, then under
/// each row of Credentials. On success RootKey is the machine's HKEY_LOCAL_MACHINE (an open connection the
/// caller closes, or the predefined key for this computer) and CredentialIndex the row used (-1: none).
/// On failure every connection the check made is closed again.
bool CheckRegistryWriteAccess(const QString& machine, HKEY& rootKey, const TAltCredentials& credentials,
                              int& credentialIndex, bool skipProbe);
bool CheckRegistryWriteAccessAs(const QString& machine, HKEY& rootKey, bool enabled, const QString& user,
                                const QString& password, bool& credentialsUsed, bool skipProbe);
