/*
 * Implements the registry object on top of the Reg* calls. Each path is resolved against the root
 * or current key by IsRelative, SubPath and GetBaseKey and opened with FAccess; the handle then
 * either becomes the current key through EnterKey and ChangeKey or is closed again. Typed readers
 * go through GetDataInfo (a size-only query) and GetData (the raw read that throws
 * ERegistryException), and writers through PutData, with DataTypeToRegData mapping the Windows
 * value types. The current key and its path are shared state: opening a key closes the previous
 * one, and the value, info and enumeration calls act on whichever key is current. RegistryConnect
 * swaps the root for a connection handle that the object then owns and closes.
 */
#include "platform/win/registryobject.h"

#include <cstring>
#include <vector>

namespace {

// The view bits. Every open keeps whichever of them Access holds, so a read-only, all-access or
// existence check stays in the same registry view.
constexpr REGSAM kWowBits = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

// Fills the %1 of a Latin-1 message format with Name; "Failed to create key %1" and "Soft" give
// "Failed to create key Soft".
QString Quoted(const char* format, const QString& name) {
    return QString::fromLatin1(format).arg(name);
}

} // namespace

// The message is kept as a QString for Message() and as UTF-8 bytes, so what() can return a
// pointer that lives as long as the exception.
ERegistryException::ERegistryException(const QString& message, LONG code)
    : FMessage(message), FWhat(message.toUtf8()), FCode(code) {}

// Only four value types are known to the readers; REG_MULTI_SZ, REG_QWORD and every other type
// become rdUnknown, which ReadBinaryData still accepts.
TRegDataType DataTypeToRegData(DWORD type) {
    switch (type) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

// The inverse of DataTypeToRegData; rdUnknown gives REG_NONE.
DWORD RegDataToDataType(TRegDataType value) {
    switch (value) {
    case rdString:
        return REG_SZ;
    case rdExpandString:
        return REG_EXPAND_SZ;
    case rdInteger:
        return REG_DWORD;
    case rdBinary:
        return REG_BINARY;
    default:
        return REG_NONE;
    }
}

TRegistry::TRegistry() : TRegistry(KEY_ALL_ACCESS) {}

TRegistry::TRegistry(REGSAM access) : FRootKey(HKEY_CURRENT_USER), FAccess(access) {}

// The current key is closed first. The root is closed only when RegistryConnect made it, so a
// predefined root is never passed to RegCloseKey here.
TRegistry::~TRegistry() {
    CloseKey();
    if (FCloseRootKey)
        RegCloseKey(FRootKey);
}

// Setting the same root does nothing and keeps the current key open. A connection the object owns
// is closed before it is replaced, and FCloseRootKey is cleared so that a root the caller supplies
// is not closed later; RegistryConnect sets the flag again after calling here.
void TRegistry::SetRootKey(HKEY key) {
    if (FRootKey == key)
        return;
    if (FCloseRootKey) {
        RegCloseKey(FRootKey);
        FCloseRootKey = false;
    }
    FRootKey = key;
    // The current key belongs to the old root, so it is closed too.
    CloseKey();
}

// With no current key this does nothing. The path is cleared together with the handle, so
// CurrentPath never names a closed key.
void TRegistry::CloseKey() {
    if (FCurrentKey) {
        RegCloseKey(FCurrentKey);
        FCurrentKey = nullptr;
        FCurrentPath.clear();
    }
}

// A path opens from the current key only when it is relative and a key is open. "Sub" with no key
// open opens from the root, and "\Sub" always does.
HKEY TRegistry::GetBaseKey(bool relative) const {
    return (!FCurrentKey || !relative) ? FRootKey : FCurrentKey;
}

// The old current key is closed before the new handle is taken, so the object holds at most one
// current-key handle at a time.
void TRegistry::ChangeKey(HKEY key, const QString& path) {
    CloseKey();
    FCurrentKey = key;
    FCurrentPath = path;
}

// The path is built before ChangeKey closes the old key, because it reads FCurrentKey and
// FCurrentPath. With current path "Software\App", the relative path "Sub" gives
// "Software\App\Sub"; an absolute path, or no open key, gives SubPath alone.
void TRegistry::EnterKey(HKEY key, const QString& subPath, bool relative) {
    ChangeKey(key, FCurrentKey && relative ? FCurrentPath + u'\\' + subPath : subPath);
}

// A path that is empty after SubPath (an empty relative path, or "\") is opened rather than
// created, which reopens the base key itself. A failed call leaves the current key and its path as
// they were.
LONG TRegistry::OpenOrCreateKey(const QString& key, bool canCreate, const SECURITY_ATTRIBUTES* securityAttributes) {
    const bool relative = IsRelative(key);
    const QString s = SubPath(key);
    HKEY temp = nullptr;
    LONG rc;
    if (!canCreate || s.isEmpty()) {
        rc = RegOpenKeyEx(GetBaseKey(relative), s, 0, FAccess, &temp);
    } else {
        DWORD disposition = 0;
        rc = RegCreateKeyEx(GetBaseKey(relative), s, 0, QString(), REG_OPTION_NON_VOLATILE, FAccess, securityAttributes,
                            &temp, &disposition);
    }
    // Only success changes the current key; on failure temp holds no handle to enter or close.
    if (rc == ERROR_SUCCESS)
        EnterKey(temp, s, relative);
    return rc;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    return OpenOrCreateKey(key, canCreate, nullptr) == ERROR_SUCCESS;
}

// Three masks are tried from widest to narrowest, and the first that opens wins. That mask becomes
// Access, so later opens through this object ask for the same rights.
bool TRegistry::OpenKeyReadOnly(const QString& key) {
    const bool relative = IsRelative(key);
    const QString s = SubPath(key);
    const REGSAM masks[] = {KEY_READ, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, KEY_QUERY_VALUE};
    for (REGSAM mask : masks) {
        // Only the view bits of the old Access carry over.
        const REGSAM access = mask | (FAccess & kWowBits);
        HKEY temp = nullptr;
        if (RegOpenKeyEx(GetBaseKey(relative), s, 0, access, &temp) == ERROR_SUCCESS) {
            FAccess = access;
            EnterKey(temp, s, relative);
            return true;
        }
    }
    return false;
}

// The key is created with KEY_ALL_ACCESS whatever Access is, and the handle is closed at once, so
// the current key is unchanged. A failure throws with the call's code, so the method returns only
// true.
bool TRegistry::CreateKey(const QString& key) {
    const bool relative = IsRelative(key);
    const QString s = SubPath(key);
    HKEY temp = nullptr;
    DWORD disposition = 0;
    if (const LONG rc = RegCreateKeyEx(GetBaseKey(relative), s, 0, QString(), REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS | (FAccess & kWowBits), nullptr, &temp, &disposition))
        throw ERegistryException(Quoted("Failed to create key %1", key), rc);
    RegCloseKey(temp);
    return true;
}

// The caller owns the returned handle and closes it. A failure returns null and drops the Windows
// code.
HKEY TRegistry::GetKey(const QString& key) {
    const bool relative = IsRelative(key);
    const QString s = SubPath(key);
    HKEY result = nullptr;
    if (RegOpenKeyEx(GetBaseKey(relative), s, 0, FAccess, &result) != ERROR_SUCCESS)
        return nullptr;
    return result;
}

// The key is emptied from the bottom up before RegDeleteKey, which refuses a key with subkeys. The
// target is made the current key for the duration, so GetKeyInfo and the recursive DeleteKey of
// each relative subkey name act on it; the earlier current key is then put back without being
// closed or reopened.
bool TRegistry::DeleteKey(const QString& key) {
    const bool relative = IsRelative(key);
    const QString s = SubPath(key);
    const HKEY oldKey = FCurrentKey;
    HKEY target = GetKey(key);
    if (target) {
        FCurrentKey = target;
        TRegKeyInfo info;
        if (GetKeyInfo(info)) {
            // Indexes run from the last down, so deleting one subkey does not shift the indexes
            // still to visit.
            for (int i = info.NumSubKeys - 1; i >= 0; --i) {
                QString name;
                // The buffer size in characters includes the terminator: a longest name of 5
                // characters gives 6.
                DWORD length = DWORD(info.MaxSubKeyLen) + 1;
                if (RegEnumKeyEx(target, DWORD(i), &name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                    DeleteKey(name);
            }
        }
        FCurrentKey = oldKey;
        RegCloseKey(target);
    }
    // This runs even when the key did not open, so the result is RegDeleteKey's alone.
    return RegDeleteKey(GetBaseKey(relative), s) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const QString& name) {
    return RegDeleteValue(FCurrentKey, name) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const QString& key) {
    const REGSAM old = FAccess;
    // Existence needs no more than read rights, whatever the object opens keys with.
    FAccess = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | (old & kWowBits);
    // GetKey opens with the narrowed mask. Access is restored before the handle is checked, so it
    // is unchanged whether or not the key exists.
    const HKEY temp = GetKey(key);
    FAccess = old;
    if (temp)
        RegCloseKey(temp);
    return temp != nullptr;
}

// A value exists when its size query succeeds, whatever its type.
bool TRegistry::ValueExists(const QString& name) {
    TRegDataInfo info;
    return GetDataInfo(name, info);
}

// The info is reset first, and the locals start at 0, so a failed query leaves every count and
// length at 0. Name lengths are in characters and data lengths in bytes.
bool TRegistry::GetKeyInfo(TRegKeyInfo& info) {
    info = TRegKeyInfo();
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueLen = 0, maxDataLen = 0;
    const bool ok = RegQueryInfoKey(FCurrentKey, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values,
                                    &maxValueLen, &maxDataLen, nullptr, &info.FileTime) == ERROR_SUCCESS;
    info.NumSubKeys = int(subKeys);
    info.MaxSubKeyLen = int(maxSubKeyLen);
    info.NumValues = int(values);
    info.MaxValueLen = int(maxValueLen);
    info.MaxDataLen = int(maxDataLen);
    return ok;
}

bool TRegistry::HasSubKeys() {
    TRegKeyInfo info;
    return GetKeyInfo(info) && info.NumSubKeys > 0;
}

// The names are read at indexes 0 to NumSubKeys-1, as counted when the call starts, each into a
// buffer for the longest name plus its terminator.
void TRegistry::GetKeyNames(QStringList& strings) {
    strings.clear();
    TRegKeyInfo info;
    if (!GetKeyInfo(info))
        return;
    for (int i = 0; i < info.NumSubKeys; ++i) {
        QString name;
        DWORD length = DWORD(info.MaxSubKeyLen) + 1;
        RegEnumKeyEx(FCurrentKey, DWORD(i), &name, &length, nullptr, nullptr, nullptr, nullptr);
        strings.append(name);
    }
}

// Values come in the order they were made, as RegEnumValue gives them, with the same buffer sizing
// as the subkey names.
void TRegistry::GetValueNames(QStringList& strings) {
    strings.clear();
    TRegKeyInfo info;
    if (!GetKeyInfo(info))
        return;
    for (int i = 0; i < info.NumValues; ++i) {
        QString name;
        DWORD length = DWORD(info.MaxValueLen) + 1;
        RegEnumValue(FCurrentKey, DWORD(i), &name, &length, nullptr, nullptr, nullptr, nullptr);
        strings.append(name);
    }
}

// A size-only query: the null data pointer asks RegQueryValueEx for the type and size without
// copying data. A missing value returns false with rdUnknown and size 0.
bool TRegistry::GetDataInfo(const QString& valueName, TRegDataInfo& info) {
    info = TRegDataInfo();
    DWORD type = REG_NONE;
    DWORD size = 0;
    const bool ok = RegQueryValueEx(FCurrentKey, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    info.RegData = DataTypeToRegData(type);
    info.DataSize = int(size);
    return ok;
}

int TRegistry::GetDataSize(const QString& valueName) {
    TRegDataInfo info;
    return GetDataInfo(valueName, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const QString& valueName) {
    TRegDataInfo info;
    return GetDataInfo(valueName, info) ? info.RegData : rdUnknown;
}

// BufSize goes in as the capacity and comes back as the number of bytes read. A buffer that is too
// small (ERROR_MORE_DATA) raises here like any other failing code.
int TRegistry::GetData(const QString& name, void* buffer, int bufSize, TRegDataType& regData) {
    DWORD type = REG_NONE;
    DWORD size = DWORD(bufSize);
    if (const LONG rc = RegQueryValueEx(FCurrentKey, name, nullptr, &type, static_cast<BYTE*>(buffer), &size))
        throw ERegistryException(Quoted("Failed to get data for '%1'", name), rc);
    regData = DataTypeToRegData(type);
    return int(size);
}

// Any nonzero code raises with that code; nothing is written when the call fails.
void TRegistry::PutData(const QString& name, const void* buffer, int bufSize, DWORD type) {
    if (const LONG rc = RegSetValueEx(FCurrentKey, name, 0, type, static_cast<const BYTE*>(buffer), DWORD(bufSize)))
        throw ERegistryException(Quoted("Failed to set data for '%1'", name), rc);
}

// The exception carries ERROR_SUCCESS: no call failed, the value just has the wrong type.
void TRegistry::ReadError(const QString& name) {
    throw ERegistryException(Quoted("Invalid data type for '%1'", name));
}

// A missing or zero-length value gives an empty string without raising. Otherwise the buffer is
// two zero bytes longer than the value, so text stored without a terminator still ends in a NUL.
QString TRegistry::ReadString(const QString& name) {
    const int length = GetDataSize(name);
    if (length <= 0)
        return {};
    std::vector<BYTE> data(std::size_t(length) + 2, 0);
    TRegDataType regData = rdUnknown;
    const int read = GetData(name, data.data(), length, regData);
    if (regData != rdString && regData != rdExpandString)
        ReadError(name);
    // The text up to its first NUL character.
    const auto* chars = reinterpret_cast<const char16_t*>(data.data());
    int count = 0;
    // UTF-16 units are counted while both bytes of the unit lie within what was read. For 12 bytes
    // holding "abcde" and its terminator the loop stops at 5; for "abcdef" with no terminator it
    // stops at 6 because a 7th unit would pass byte 12.
    while (count * 2 + 1 < read && chars[count] != 0)
        ++count;
    return QString::fromUtf16(chars, count);
}

// At most 4 bytes are read. A missing value, or one longer than 4 bytes, raises from GetData; a
// 4-byte value of another type raises after the read.
qint32 TRegistry::ReadInteger(const QString& name) {
    qint32 result = 0;
    TRegDataType regData = rdUnknown;
    GetData(name, &result, sizeof(result), regData);
    if (regData != rdInteger)
        ReadError(name);
    return result;
}

bool TRegistry::ReadBool(const QString& name) {
    return ReadInteger(name) != 0;
}

// Only binary values and types the object does not know are accepted, and only when they fit in
// BufSize; anything else raises. A missing value returns 0 without raising.
int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) {
    TRegDataInfo info;
    if (!GetDataInfo(name, info))
        return 0;
    int result = info.DataSize;
    TRegDataType regData = info.RegData;
    if ((regData == rdBinary || regData == rdUnknown) && result <= bufSize)
        result = GetData(name, buffer, result, regData);
    else
        ReadError(name);
    return result;
}

// The value must be binary and exactly 8 bytes; a shorter binary value is read and then rejected.
double TRegistry::ReadDateTime(const QString& name) {
    double result = 0;
    TRegDataType regData = rdUnknown;
    const int length = GetData(name, &result, sizeof(result), regData);
    if (regData != rdBinary || length != int(sizeof(result)))
        ReadError(name);
    return result;
}

// A float is stored exactly like a date-time, so the two read each other's values.
double TRegistry::ReadFloat(const QString& name) {
    return ReadDateTime(name);
}

// The size counts the terminator in bytes: "abc" writes (3 + 1) * 2 = 8 bytes.
void TRegistry::WriteString(const QString& name, const QString& value) {
    PutData(name, value.utf16(), int(value.size() + 1) * 2, REG_SZ);
}

void TRegistry::WriteExpandString(const QString& name, const QString& value) {
    PutData(name, value.utf16(), int(value.size() + 1) * 2, REG_EXPAND_SZ);
}

// Always 4 bytes as REG_DWORD, which is the only type ReadInteger accepts.
void TRegistry::WriteInteger(const QString& name, qint32 value) {
    PutData(name, &value, sizeof(value), REG_DWORD);
}

// True is stored as 1; ReadBool reads any nonzero value as true.
void TRegistry::WriteBool(const QString& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int bufSize) {
    PutData(name, buffer, bufSize, REG_BINARY);
}

// The double's 8 bytes are stored as REG_BINARY, the type and size that ReadDateTime requires.
void TRegistry::WriteDateTime(const QString& name, double value) {
    PutData(name, &value, sizeof(value), REG_BINARY);
}

void TRegistry::WriteFloat(const QString& name, double value) {
    WriteDateTime(name, value);
}

// This acts on the root key, never the current key, whether or not Key was relative.
bool TRegistry::LoadKey(const QString& key, const QString& fileName) {
    return RegLoadKey(FRootKey, SubPath(key), fileName) == ERROR_SUCCESS;
}

bool TRegistry::UnLoadKey(const QString& key) {
    return RegUnLoadKey(FRootKey, SubPath(key)) == ERROR_SUCCESS;
}

// Only a root of HKEY_LOCAL_MACHINE or HKEY_USERS can be connected. A connection handle equals
// neither, so connecting again after a connection returns false.
bool TRegistry::RegistryConnect(const QString& uncName) {
    if (FRootKey != HKEY_LOCAL_MACHINE && FRootKey != HKEY_USERS)
        return false;
    HKEY temp = nullptr;
    if (RegConnectRegistry(uncName, FRootKey, &temp) != ERROR_SUCCESS)
        return false;
    // SetRootKey closes any current key. The ownership flag is set after it, so the new connection
    // is closed by a later SetRootKey or by the destructor.
    SetRootKey(temp);
    FCloseRootKey = true;
    return true;
}
