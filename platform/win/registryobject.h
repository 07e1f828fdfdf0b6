#pragma once
// The registry object the program's registry code builds on: a root key, a current key and its path, and
// the access mask used to open keys, with typed readers and writers.
//
// Key paths that start with "\" are taken from the root key; others are relative to the current key when
// one is open, else to the root key. The plain readers raise ERegistryException where the classic registry
// class raises: a value that cannot be read into its buffer (missing for integers and dates, too large),
// and a value of another type. ReadString and ReadBinaryData of a missing value give an empty result.
#include "platform/win/registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

/// A failed registry read or write of the registry object; Code is the Windows code of the failed call
/// (ERROR_SUCCESS where no call failed: a value of another type).
class ERegistryException : public std::exception {
public:
    explicit ERegistryException(const QString& message, LONG code = ERROR_SUCCESS);
    const QString& Message() const { return FMessage; }
    LONG Code() const { return FCode; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
    LONG FCode = ERROR_SUCCESS;
};

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
    TRegDataType RegData = rdUnknown;
    int DataSize = 0;
};

struct TRegKeyInfo {
    int NumSubKeys = 0;
    int MaxSubKeyLen = 0;
    int NumValues = 0;
    int MaxValueLen = 0;
    int MaxDataLen = 0;
    FILETIME FileTime;
};

class TRegistry {
public:
    /// Root key HKEY_CURRENT_USER, access KEY_ALL_ACCESS.
    TRegistry();
    explicit TRegistry(REGSAM access);
    /// Closes the current key, and the root key when RegistryConnect made it.
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    /// A different root closes the current key (and a root key that RegistryConnect made).
    void SetRootKey(HKEY key);
    HKEY CurrentKey() const { return FCurrentKey; }
    QString CurrentPath() const { return FCurrentPath; }
    REGSAM Access() const { return FAccess; }
    void SetAccess(REGSAM access) { FAccess = access; }

    /// Closes the current key. Not virtual: the object's own operations (a new root, a new current key)
    /// always close just the current key, whatever a subclass's CloseKey does.
    void CloseKey();
    bool OpenKey(const QString& key, bool canCreate);
    /// OpenKey with KEY_READ (keeping the view bits of Access); on success Access becomes that mask.
    bool OpenKeyReadOnly(const QString& key);
    /// Creates the key without opening it; raises when it cannot be made.
    bool CreateKey(const QString& key);
    /// Deletes the key and everything below it.
    bool DeleteKey(const QString& key);
    bool DeleteValue(const QString& name);
    bool KeyExists(const QString& key);
    bool ValueExists(const QString& name);
    bool HasSubKeys();
    bool GetKeyInfo(TRegKeyInfo& info);
    /// The names of the current key's subkeys / values (the list is emptied first).
    void GetKeyNames(QStringList& strings);
    void GetValueNames(QStringList& strings);

    bool GetDataInfo(const QString& valueName, TRegDataInfo& info);
    /// The value's size in bytes, -1 when it is missing.
    int GetDataSize(const QString& valueName);
    TRegDataType GetDataType(const QString& valueName);

    QString ReadString(const QString& name);
    qint32 ReadInteger(const QString& name);
    bool ReadBool(const QString& name);
    /// Copies the binary value into Buffer (of BufSize bytes) and returns its size; 0 when it is missing.
    int ReadBinaryData(const QString& name, void* buffer, int bufSize);
    /// The day-based date-time, date or time stored as an 8-byte binary value.
    double ReadDateTime(const QString& name);
    double ReadDate(const QString& name) { return ReadDateTime(name); }
    double ReadTime(const QString& name) { return ReadDateTime(name); }
    double ReadFloat(const QString& name);

    void WriteString(const QString& name, const QString& value);
    void WriteExpandString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, qint32 value);
    void WriteBool(const QString& name, bool value);
    void WriteBinaryData(const QString& name, const void* buffer, int bufSize);
    void WriteDateTime(const QString& name, double value);
    void WriteDate(const QString& name, double value) { WriteDateTime(name, value); }
    void WriteTime(const QString& name, double value) { WriteDateTime(name, value); }
    void WriteFloat(const QString& name, double value);

    /// RegLoadKey / RegUnLoadKey under the root key.
    bool LoadKey(const QString& key, const QString& fileName);
    bool UnLoadKey(const QString& key);
    /// Replaces the root key by the same root on the machine named; the object closes that connection.
    bool RegistryConnect(const QString& uncName);

protected:
    /// The key a path is opened from, and whether the path was relative.
    HKEY GetBaseKey(bool relative) const;
    static bool IsRelative(const QString& key) { return key.isEmpty() || key[0] != u'\\'; }
    /// The path below the key it is opened from: a leading "\" dropped.
    static QString SubPath(const QString& key) { return IsRelative(key) ? key : key.mid(1); }
    /// OpenKey with the call's code; a key it creates gets SecurityAttributes.
    LONG OpenOrCreateKey(const QString& key, bool canCreate, const SECURITY_ATTRIBUTES* securityAttributes);
    /// Makes Key the current key (closing the previous one) with its path.
    void ChangeKey(HKEY key, const QString& path);
    /// Makes a key opened from SubPath the current key; a relative path continues the current one.
    void EnterKey(HKEY key, const QString& subPath, bool relative);
    void SetCurrentKeyRaw(HKEY key) { FCurrentKey = key; }
    /// The raw read: size, type and bytes; raises "Failed to get data for 'Name'" when the call fails.
    int GetData(const QString& name, void* buffer, int bufSize, TRegDataType& regData);
    void PutData(const QString& name, const void* buffer, int bufSize, DWORD type);
    [[noreturn]] static void ReadError(const QString& name);
    /// The open key of a path, 0 when it does not open (opened with Access).
    HKEY GetKey(const QString& key);

    bool FCloseRootKey = false;

private:
    HKEY FRootKey;
    HKEY FCurrentKey = nullptr;
    QString FCurrentPath;
    REGSAM FAccess;
};

TRegDataType DataTypeToRegData(DWORD type);
DWORD RegDataToDataType(TRegDataType value);
