/*
 * Keeps a registry tree in memory and loads it from, or saves it to, regedit text files. Each
 * TRegKey holds its subkeys sorted by upper-cased name, so lookups use binary search; its values
 * stay in insertion order and are matched case-insensitively. A TRegHive owns a root key: on load
 * it strips from each section path the leading names that stand for the hive itself, and on save
 * it writes every key back under that same prefix. Load rejects a file that was cut short before
 * it parses the file into the tree. Deleting or detaching a key cuts its parent link, and deleting
 * marks its whole subtree so pointers held elsewhere can see it is gone.
 */
#include "platform/simnet/regtree.h"

#include "platform/base/errorcodes.h"
#include "platform/base/replacingfile.h"
#include "platform/simnet/networkfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace simnet {

namespace {

// Upper-casing gives the key that subkeys are sorted and compared by, so "Software" and "SOFTWARE"
// name one key.
QString Fold(const QString& name) {
    return name.toUpper();
}

// A file's text as code units counted from its end (bytes, or UTF-16 units after a byte order mark).
class TTail {
public:
    // The bytes FF FE mark UTF-16LE; without them each byte is one unit. FBytes is a reference, so
    // a TTail must not outlive the array it reads.
    explicit TTail(const QByteArray& bytes)
        : FBytes(bytes), FUtf16(bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {}
    bool Utf16() const { return FUtf16; }
    // The two mark bytes are not counted, and an odd final byte is dropped by the division: 7
    // bytes give (7 - 2) / 2 = 2 units.
    qsizetype Size() const { return FUtf16 ? (FBytes.size() - 2) / 2 : FBytes.size(); }
    // The unit Back places before the end (0: the last).
    char16_t At(qsizetype back) const {
        if (!FUtf16)
            return uchar(FBytes[FBytes.size() - 1 - back]);
        // With Size 3 and Back 0, at = 2 + 2 * 2 = 6, the low byte of the last whole unit.
        const qsizetype at = 2 + (Size() - 1 - back) * 2;
        return char16_t(uchar(FBytes[at]) | uchar(FBytes[at + 1]) << 8);
    }
    // Probing past the start yields false rather than reading out of range, so callers may look
    // back further than a short file goes.
    bool IsLineEnd(qsizetype back) const { return back < Size() && (At(back) == u'\n' || At(back) == u'\r'); }

private:
    const QByteArray& FBytes;
    bool FUtf16;
};

// Every file this program writes ends its last line; a file that does not was cut short (a full disk, a copy
// broken off), and what its last line says cannot be trusted.
bool LastLineHasNoEnd(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return false; // the parser names an empty file
    const TTail tail(bytes);
    // An odd byte count after a UTF-16 mark means the last unit itself was split.
    if (tail.Utf16() && bytes.size() % 2 != 0)
        return true;
    return !tail.IsLineEnd(0);
}

// The program has always written a hive as its root key alone, then every key below it, each followed by an empty
// line. A file that begins so but lacks the empty line after its last key was cut short at the end of a line.
// Files written by hand or exported elsewhere need not begin with the root key alone, and are not asked for it.
bool IsCutAfterAKeyOrValue(const QByteArray& bytes) {
    const TTail tail(bytes);
    // When the file ends with CR LF, the line end takes two units and the unit before it is at
    // Back 2; otherwise at 1. "]\r\n\r\n" passes, while "]\r\n" finds ']' at Back 2 and counts as
    // cut.
    const qsizetype lastEnd = tail.Size() >= 2 && tail.At(0) == u'\n' && tail.At(1) == u'\r' ? 2 : 1;
    return !tail.IsLineEnd(lastEnd);
}

} // namespace

std::uint64_t FileTimeNow() {
    // 11644473600 s lie between 1601-01-01 and 1970-01-01.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Milliseconds since 1970 become 100 ns ticks since 1601, the FILETIME scale: the offset in
    // milliseconds is added, then the sum is multiplied by 10 000.
    return std::uint64_t(ms + 11644473600000LL) * 10000ULL;
}

// The folded name is stored once so lookups never fold existing subkeys again; a new key's
// last-write time is the present.
TRegKey::TRegKey(const QString& name, TRegKey* parent, TRegHive* hive)
    : FName(name), FFolded(Fold(name)), FParent(parent), FHive(hive), FLastWrite(FileTimeNow()) {}

QString TRegKey::Path() const {
    QStringList parts;
    // The walk stops at the key with no parent, so that topmost key's own name is left out: the
    // root's path, and a detached key's, is empty.
    for (const TRegKey* k = this; k && k->FParent; k = k->FParent)
        parts.prepend(k->FName);
    return parts.join(u'\\');
}

// Index of the first subkey whose folded name is not less than Folded. FSubKeys must stay sorted
// by FFolded, which CreateSubKey and AttachSubKey keep by inserting at this index.
std::size_t TRegKey::LowerBound(const QString& folded) const {
    auto it = std::lower_bound(FSubKeys.begin(), FSubKeys.end(), folded,
                               [](const TRegKeyPtr& k, const QString& f) { return k->FFolded < f; });
    return std::size_t(it - FSubKeys.begin());
}

TRegKeyPtr TRegKey::FindSubKey(const QString& name) const {
    const QString folded = Fold(name);
    const std::size_t at = LowerBound(folded);
    if (at < FSubKeys.size() && FSubKeys[at]->FFolded == folded)
        return FSubKeys[at];
    return {};
}

TRegKeyPtr TRegKey::Find(const QString& path) const {
    // The cast lets a const method hand out a mutable pointer, and needs this key to be owned by a
    // shared_ptr. An empty path returns this key itself.
    TRegKeyPtr key = std::const_pointer_cast<TRegKey>(shared_from_this());
    for (const QString& part : SplitKeyPath(path)) {
        key = key->FindSubKey(part);
        if (!key)
            return {};
    }
    return key;
}

TRegKeyPtr TRegKey::CreateSubKey(const QString& name, bool* created) {
    const QString folded = Fold(name);
    const std::size_t at = LowerBound(folded);
    // An existing key is returned as it is, keeping the casing it was first created with.
    if (at < FSubKeys.size() && FSubKeys[at]->FFolded == folded) {
        if (created)
            *created = false;
        return FSubKeys[at];
    }
    // A new key joins this key's hive, and adding it updates this key's last-write time.
    auto key = std::make_shared<TRegKey>(name, this, FHive);
    FSubKeys.insert(FSubKeys.begin() + std::ptrdiff_t(at), key);
    Touch();
    if (created)
        *created = true;
    return key;
}

TRegKeyPtr TRegKey::CreatePath(const QString& path, bool* created) {
    if (created)
        *created = false;
    const QStringList parts = SplitKeyPath(path);
    qsizetype depth = parts.size();
    // Depth counts the new names plus this key and each ancestor, stopping once past the limit.
    // Under the root, 511 names give 512 and pass, while 512 names give 513 and the whole path is
    // refused before any key is made.
    for (const TRegKey* k = this; k && depth <= kMaxKeyDepth; k = k->FParent)
        ++depth;
    if (depth > kMaxKeyDepth)
        return {};
    TRegKeyPtr key = shared_from_this();
    bool any = false;
    for (const QString& part : parts) {
        bool made = false;
        key = key->CreateSubKey(part, &made);
        // Created reports whether at least one key along the path was made.
        any = any || made;
    }
    if (created)
        *created = any;
    return key;
}

bool TRegKey::DeleteSubKey(const QString& name) {
    TRegKeyPtr key = DetachSubKey(name);
    if (!key)
        return false;
    // Marking the detached subtree lets anyone still holding one of its keys see that it is
    // deleted.
    key->MarkDeleted();
    return true;
}

// Unlike CreateSubKey, this refuses a name already present and changes neither the key's hive nor
// this key's last-write time.
bool TRegKey::AttachSubKey(const TRegKeyPtr& key) {
    const std::size_t at = LowerBound(key->FFolded);
    if (at < FSubKeys.size() && FSubKeys[at]->FFolded == key->FFolded)
        return false;
    key->FParent = this;
    FSubKeys.insert(FSubKeys.begin() + std::ptrdiff_t(at), key);
    return true;
}

TRegKeyPtr TRegKey::DetachSubKey(const QString& name) {
    const QString folded = Fold(name);
    const std::size_t at = LowerBound(folded);
    if (at >= FSubKeys.size() || FSubKeys[at]->FFolded != folded)
        return {};
    TRegKeyPtr key = FSubKeys[at];
    FSubKeys.erase(FSubKeys.begin() + std::ptrdiff_t(at));
    // The detached key keeps its subkeys, values and hive pointer; only its parent link is cut.
    key->FParent = nullptr;
    Touch();
    return key;
}

const TRegValue* TRegKey::FindValue(const QString& name) const {
    // Linear search; values keep insertion order, which ToRegFile writes out.
    for (const TRegValue& v : FValues) {
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

void TRegKey::SetValue(const QString& name, std::uint32_t type, const QByteArray& data) {
    // The last-write time is updated even when the data is unchanged, and a matched value keeps
    // its original name casing.
    Touch();
    for (TRegValue& v : FValues) {
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0) {
            v.Type = type;
            v.Data = data;
            return;
        }
    }
    FValues.push_back(TRegValue{name, type, data});
}

bool TRegKey::DeleteValue(const QString& name) {
    for (auto it = FValues.begin(); it != FValues.end(); ++it) {
        if (it->Name.compare(name, Qt::CaseInsensitive) == 0) {
            FValues.erase(it);
            // The last-write time changes only when a value was actually removed.
            Touch();
            return true;
        }
    }
    return false;
}

int TRegKey::MaxSubKeyNameLength() const {
    qsizetype n = 0;
    // Name lengths count UTF-16 units; the data length below counts bytes.
    for (const auto& k : FSubKeys)
        n = std::max(n, k->FName.size());
    return int(n);
}

int TRegKey::MaxValueNameLength() const {
    qsizetype n = 0;
    for (const auto& v : FValues)
        n = std::max(n, v.Name.size());
    return int(n);
}

int TRegKey::MaxValueDataLength() const {
    qsizetype n = 0;
    for (const auto& v : FValues)
        n = std::max(n, v.Data.size());
    return int(n);
}

void TRegKey::MarkDeleted() {
    // Recursive over the subtree. Clearing the hive pointer and the parent links leaves each key
    // that is still held elsewhere alive on its own.
    FDeleted = true;
    FHive = nullptr;
    for (auto& k : FSubKeys) {
        k->MarkDeleted();
        k->FParent = nullptr;
    }
    FSubKeys.clear();
}

// ---------------------------------------------------------------------------------------------------------

TRegHive::TRegHive(THiveKind kind, const QString& rootName, const QString& filePath)
    : FKind(kind), FFilePath(filePath), FRoot(std::make_shared<TRegKey>(rootName, nullptr, this)) {
    // The default prefix for the kind; LoadFrom replaces it with the form the file used.
    switch (kind) {
    case THiveKind::Machine:
        FPrefix = QStringLiteral("HKEY_LOCAL_MACHINE");
        break;
    case THiveKind::User:
        FPrefix = QStringLiteral("HKEY_CURRENT_USER");
        break;
    case THiveKind::Classes:
        FPrefix = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes");
        break;
    }
}

TRegHive::~TRegHive() {
    Unload();
}

void TRegHive::Unload() {
    // The IsDeleted check makes a second call, such as the destructor's after an explicit Unload,
    // do nothing.
    if (FRoot && !FRoot->IsDeleted()) {
        if (TRegKey* parent = FRoot->Parent())
            parent->DetachSubKey(FRoot->Name());
        FRoot->MarkDeleted();
    }
}

// Counts the leading names that stand for the hive rather than keys inside it. User:
// "HKEY_USERS\sid\Software" gives 2. Classes: "HKEY_USERS\sid_Classes\.txt" gives 2,
// "HKEY_USERS\sid\Software\Classes\.txt" gives 4, "HKEY_CURRENT_USER\Software\Classes\.txt" gives
// 3, and any other root gives 1.
int TRegHive::PrefixLength(const QStringList& parts) const {
    if (parts.isEmpty())
        return 0;
    const QString root = CanonicalRootName(parts[0]);
    auto isSoftwareClasses = [&](int at) {
        return parts.size() > at + 1 && parts[at].compare(QLatin1StringView("Software"), Qt::CaseInsensitive) == 0 &&
               parts[at + 1].compare(QLatin1StringView("Classes"), Qt::CaseInsensitive) == 0;
    };
    const bool users = root == QLatin1StringView("HKEY_USERS");
    switch (FKind) {
    case THiveKind::Machine:
        return 1;
    case THiveKind::User:
        return users ? std::min<int>(2, int(parts.size())) : 1;
    case THiveKind::Classes:
        if (users) {
            if (parts.size() > 1 && parts[1].endsWith(QLatin1StringView("_Classes"), Qt::CaseInsensitive))
                return 2;
            return isSoftwareClasses(2) ? 4 : std::min<int>(2, int(parts.size()));
        }
        if (root == QLatin1StringView("HKEY_CURRENT_USER") && isSoftwareClasses(1))
            return 3;
        return 1;
    }
    return 1;
}

void TRegHive::LoadFrom(const TRegFile& file) {
    FDialect = file.Dialect;
    FEncoding = file.Encoding;
    FCrLf = file.CrLf;
    bool prefixTaken = false;
    for (const TRegFileSection& section : file.Sections) {
        const QStringList parts = SplitKeyPath(section.KeyPath);
        const int skip = PrefixLength(parts);
        // Only the first section with a non-empty path sets the prefix; its root name is put in
        // full form, so "HKLM" becomes "HKEY_LOCAL_MACHINE".
        if (!prefixTaken && skip > 0) {
            // Write the hive back under the prefix it was read with (a user's export keeps its own form).
            QStringList prefix = parts.mid(0, skip);
            const QString root = CanonicalRootName(prefix[0]);
            if (!root.isEmpty())
                prefix[0] = root;
            FPrefix = prefix.join(u'\\');
            prefixTaken = true;
        }
        const QStringList rel = parts.mid(skip);
        if (section.Delete) {
            if (rel.isEmpty())
                continue; // the hive's own root cannot be deleted
            // An empty parent path finds the root itself, so "[-HKLM\X]" removes X from below the
            // root. A parent that does not exist leaves nothing to delete.
            TRegKeyPtr parent = FRoot->Find(QStringList(rel.mid(0, rel.size() - 1)).join(u'\\'));
            if (parent)
                parent->DeleteSubKey(rel.last());
            continue;
        }
        // Sections are applied in file order, so a later section's values override an earlier
        // one's.
        TRegKeyPtr key = FRoot->CreatePath(rel.join(u'\\'));
        if (!key)
            continue; // deeper than a registry goes (the reader refuses such files)
        for (const TRegFileValue& value : section.Values) {
            if (value.Delete)
                key->DeleteValue(value.Name);
            else
                key->SetValue(value.Name, value.Type, value.Data);
        }
    }
}

std::uint32_t TRegHive::Load(bool allowMissing, QString* error) {
    // Cleared first, so only this call's failure is recorded.
    FLoadError.clear();
    auto fail = [&](std::uint32_t code, const QString& why) {
        FLoadError = QStringLiteral("%1: %2").arg(FFilePath, why);
        if (error)
            *error = FLoadError;
        return code;
    };
    QByteArray bytes;
    QString why;
    const std::uint32_t read = ReadNetworkFile(FFilePath, kHiveFileLimit, bytes, why);
    // A missing file that is allowed to be missing leaves the tree as it was.
    if (read == ERROR_FILE_NOT_FOUND && allowMissing)
        return ERROR_SUCCESS;
    if (read != ERROR_SUCCESS)
        return fail(read, read == ERROR_FILE_NOT_FOUND ? QStringLiteral("not found") : why);
    // Checked on the raw bytes before parsing, because a parser would accept a last line that was
    // cut mid-way.
    if (LastLineHasNoEnd(bytes))
        return fail(ERROR_BADDB, QStringLiteral("cut short (the last line has no end)"));
    TRegFile file;
    if (!ParseRegFile(bytes, file, &why))
        return fail(ERROR_BADDB, why);
    // A sealed file's end line was already required by the parser.
    if (!file.Sealed) {
        // A file that does not announce its end line (one saved by an earlier version, or written elsewhere).
        if (file.Sections.empty())
            return fail(ERROR_BADDB, QStringLiteral("cut short (it holds no key)"));
        if (BeginsWithItsRoot(file) && IsCutAfterAKeyOrValue(bytes))
            return fail(ERROR_BADDB, QStringLiteral("cut short (no empty line after the last key)"));
    }
    LoadFrom(file);
    return ERROR_SUCCESS;
}

bool TRegHive::BeginsWithItsRoot(const TRegFile& file) const {
    if (file.Sections.empty() || file.Sections.front().Delete)
        return false;
    const QStringList parts = SplitKeyPath(file.Sections.front().KeyPath);
    // True when the first section names only the hive's prefix, as "[HKEY_LOCAL_MACHINE]" does for
    // a machine hive.
    return !parts.isEmpty() && PrefixLength(parts) == parts.size();
}

TRegFile TRegHive::ToRegFile() const {
    TRegFile file;
    // Sealed, so the writer adds the end line that a later Load will require.
    file.Sealed = true;
    file.Dialect = FDialect;
    file.Encoding = FEncoding;
    file.CrLf = FCrLf;
    struct TWalker {
        TRegFile& File;
        void Walk(const TRegKey& key, const QString& path) {
            TRegFileSection section;
            section.KeyPath = path;
            for (int i = 0; i < key.ValueCount(); ++i) {
                const TRegValue& v = key.Value(i);
                section.Values.push_back(TRegFileValue{v.Name, false, v.Type, v.Data});
            }
            File.Sections.push_back(std::move(section));
            // Depth first in sorted order: the root's section comes first and each key follows its
            // parent, the layout that BeginsWithItsRoot looks for.
            for (int i = 0; i < key.SubKeyCount(); ++i) {
                const TRegKey& sub = *key.SubKey(i);
                Walk(sub, path + u'\\' + sub.Name());
            }
        }
    } walker{file};
    walker.Walk(*FRoot, FPrefix);
    return file;
}

bool TRegHive::Save(QString* error) const {
    // When Usable() is false, the file on disk is left as it is and the message carries the load
    // error.
    if (!Usable()) {
        if (error)
            *error = QStringLiteral("not written over, it failed to load: %1").arg(FLoadError);
        return false;
    }
    const QFileInfo info(FFilePath);
    QDir().mkpath(info.absolutePath());
    // A user's hive holds what the user keeps in the registry, passwords among them (the live update's).
    TReplacingFile file(FFilePath, TReplacingFile::ForcedWrite |
                                       (FKind == THiveKind::User ? TReplacingFile::OwnerOnly : TReplacingFile::NoOption));
    // The text is written in the dialect, encoding and line ends the hive was loaded with, and
    // goes to disk only if Open, Write and Commit all succeed.
    if (!(file.Open() && file.Write(WriteRegFile(ToRegFile())) && file.Commit())) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(FFilePath, file.ErrorString());
        return false;
    }
    return true;
}

} // namespace simnet
