#pragma once
// An in-memory registry: keys (names compared without regard to case, kept in their own case), typed values
// as raw bytes, last-write times, and hives that are loaded from and written back to regedit text files.
//
// Nothing here locks: every key belongs to one machine, and its caller holds that machine's lock
// (TSimMachine::Mutex) for as long as it reads or changes keys of it.
//
// Keys are shared pointers so that an open handle outlives a deletion: a deleted key (or every key of an
// unloaded hive) is detached from its parent and marked deleted, and operations on it fail the way Windows
// fails them (ERROR_KEY_DELETED).
#include "platform/simnet/regfile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace simnet {

class TRegHive;
class TRegKey;
using TRegKeyPtr = std::shared_ptr<TRegKey>;

struct TRegValue {
    QString Name; // empty: the default value
    std::uint32_t Type = regtype::None;
    QByteArray Data;
};

/// FILETIME of now: 100-nanosecond intervals since 1601-01-01 UTC.
std::uint64_t FileTimeNow();

class TRegKey : public std::enable_shared_from_this<TRegKey> {
public:
    TRegKey(const QString& name, TRegKey* parent, TRegHive* hive);

    const QString& Name() const { return FName; }
    TRegKey* Parent() const { return FParent; }
    TRegHive* Hive() const { return FHive; }
    bool IsDeleted() const { return FDeleted; }
    std::uint64_t LastWriteTime() const { return FLastWrite; }
    void Touch() { FLastWrite = FileTimeNow(); }
    /// Path below the top of its tree (the hive root's own name is not part of it).
    QString Path() const;

    // Subkeys in the order RegEnumKeyEx gives them: sorted by their names in capitals.
    int SubKeyCount() const { return int(FSubKeys.size()); }
    const TRegKeyPtr& SubKey(int index) const { return FSubKeys[std::size_t(index)]; }
    TRegKeyPtr FindSubKey(const QString& name) const;
    /// A path of names separated by "\" below this key; null when any part is missing.
    TRegKeyPtr Find(const QString& path) const;
    TRegKeyPtr CreateSubKey(const QString& name, bool* created = nullptr);
    /// Null (nothing created) when the path would take the tree deeper than kMaxKeyDepth.
    TRegKeyPtr CreatePath(const QString& path, bool* created = nullptr);
    /// Deletes the subkey and everything below it; false when there is no such subkey.
    bool DeleteSubKey(const QString& name);
    /// Hangs an existing tree (a loaded hive's root) below this key, replacing nothing.
    bool AttachSubKey(const TRegKeyPtr& key);
    TRegKeyPtr DetachSubKey(const QString& name);

    // Values in the order they were first set (RegEnumValue's order).
    int ValueCount() const { return int(FValues.size()); }
    const TRegValue& Value(int index) const { return FValues[std::size_t(index)]; }
    const TRegValue* FindValue(const QString& name) const;
    void SetValue(const QString& name, std::uint32_t type, const QByteArray& data);
    bool DeleteValue(const QString& name);

    // Sizes RegQueryInfoKey reports (in characters, without terminators; data in bytes).
    int MaxSubKeyNameLength() const;
    int MaxValueNameLength() const;
    int MaxValueDataLength() const;

    /// Marks this key and everything below it deleted and detached (for a deleted key or an unloaded hive).
    void MarkDeleted();

private:
    friend class TRegHive;
    std::size_t LowerBound(const QString& folded) const;

    QString FName;
    QString FFolded;
    TRegKey* FParent;
    TRegHive* FHive;
    bool FDeleted = false;
    std::uint64_t FLastWrite;
    std::vector<TRegKeyPtr> FSubKeys;
    std::vector<TRegValue> FValues;
};

/// What a hive file holds, which decides the key path prefix its sections carry.
enum class THiveKind {
    Machine, // HKEY_LOCAL_MACHINE\...
    User,    // HKEY_CURRENT_USER\... or HKEY_USERS\<sid>\...
    Classes, // HKEY_CURRENT_USER\Software\Classes\..., HKEY_USERS\<sid>_Classes\... or HKEY_CLASSES_ROOT\...
};

/// A tree of keys kept in one regedit text file. Save writes the whole tree to a passing file beside it,
/// checks every write and forces it to the disk before renaming it over the file, so that a crash or a full
/// disk never leaves half a hive. The file it writes ends with an end line (see regfile.h), so that a copy of it
/// cut short anywhere does not load as a smaller hive. A hive whose file failed to load is unusable and is never
/// written: the file may still hold what a repair could recover.
class TRegHive {
public:
    TRegHive(THiveKind kind, const QString& rootName, const QString& filePath);
    ~TRegHive();
    TRegHive(const TRegHive&) = delete;
    TRegHive& operator=(const TRegHive&) = delete;

    /// Reads the file; a missing file gives an empty hive when AllowMissing. Returns a Windows error code
    /// (ERROR_FILE_NOT_FOUND; ERROR_CANTOPEN or ERROR_CANTREAD for a file that cannot be read, a named pipe or a
    /// folder in its place among them; ERROR_BADDB for a file that is not in the regedit format or is cut short,
    /// also at the end of a line). Any failure leaves the hive unusable, with the reason in LoadError.
    std::uint32_t Load(bool allowMissing, QString* error = nullptr);
    /// Builds the tree from a parsed file (sections outside the hive's prefix are placed by their root).
    void LoadFrom(const TRegFile& file);
    /// Writes the tree back to the file. Returns false when the file cannot be written (the file is then as
    /// it was) or the hive is unusable (the file is not touched).
    bool Save(QString* error = nullptr) const;
    /// False once the file failed to load: the registry calls on its keys fail and nothing saves it.
    bool Usable() const { return FLoadError.isEmpty(); }
    /// Why the file failed to load (empty for a usable hive).
    const QString& LoadError() const { return FLoadError; }
    TRegFile ToRegFile() const;

    const TRegKeyPtr& Root() const { return FRoot; }
    THiveKind Kind() const { return FKind; }
    const QString& FilePath() const { return FFilePath; }
    /// The key path prefix written before every section ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", ...).
    const QString& Prefix() const { return FPrefix; }
    void SetPrefix(const QString& prefix) { FPrefix = prefix; }
    /// The form Save writes (a loaded hive keeps the form of its file).
    void SetFormat(TRegFileDialect dialect, TRegFileEncoding encoding, bool crLf) {
        FDialect = dialect;
        FEncoding = encoding;
        FCrLf = crLf;
    }
    /// Detaches and marks every key deleted (the hive is being unloaded).
    void Unload();

private:
    int PrefixLength(const QStringList& parts) const;
    /// Whether the file's first section is the hive's root key alone, as every file the program saves begins.
    bool BeginsWithItsRoot(const TRegFile& file) const;

    THiveKind FKind;
    QString FFilePath;
    QString FPrefix;
    TRegFileDialect FDialect = TRegFileDialect::Version5;
    TRegFileEncoding FEncoding = TRegFileEncoding::Utf16Le;
    bool FCrLf = true;
    QString FLoadError;
    TRegKeyPtr FRoot;
};

} // namespace simnet
