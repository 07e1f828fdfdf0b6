/*
 * Turns a shortcut's properties into the bytes of a Shell Link (.lnk) file, parses such bytes
 * back, and builds the link object on top of both. Writing goes through TWriter, which appends
 * little-endian values and patches size and offset fields once the parts after them are known.
 * ClassifyTarget sorts the target path into drive, share or other, and that kind decides which of
 * the item list, link info and environment block get written. Reading goes through TReader, a view
 * of one byte range, and every length and offset taken from the file is tested with Has before
 * use. TShellLink keeps the properties, the current file and a dirty flag: setters mark it dirty
 * only on a real change, Load replaces all properties at once, and Save and ToBytes both encode
 * with EncodeShellLink.
 */
#include "platform/win/shelllink.h"

#include "platform/codepage/ansicodepage.h"
#include "platform/win/fileio.h"

#include <QStringList>
#include <limits>

namespace {

// The largest shortcut file read: one holds some hundred bytes to a few kilobytes.
constexpr TReadLimit kShortcutFileLimit{"shortcut file", qint64(16) << 20};

// Fixed sizes, flag bits and signatures shared by the writer and the reader, so changing one
// alters both sides. The Unicode link info header is the plain one grown by two DWORDs (0x1C + 8 =
// 0x24) for the UTF-16 offsets.
constexpr DWORD kHeaderSize = 0x4C;
constexpr DWORD kLinkInfoHeaderSize = 0x1C;
constexpr DWORD kLinkInfoHeaderSizeUnicode = 0x24;
constexpr DWORD kVolumeIdAndLocalBasePath = 0x1;
constexpr DWORD kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
constexpr DWORD kValidNetType = 0x2;
constexpr DWORD kNetLanman = 0x00020000;
constexpr DWORD kDriveFixed = 3;
constexpr DWORD kEnvironmentBlockSignature = 0xA0000001;
constexpr DWORD kEnvironmentBlockSize = 0x314;
constexpr DWORD kFileEntryExtensionSignature = 0xBEEF0004;
constexpr DWORD kAttributeDirectory = 0x10;
constexpr DWORD kAttributeArchive = 0x20;

// Class and sort-index bytes of the items the writer puts in the item list; ParseItem recognises
// the same class values.
constexpr BYTE kRootItem = 0x1F;
constexpr BYTE kMyComputerSortIndex = 0x50;
constexpr BYTE kDriveItem = 0x2F;
constexpr BYTE kFolderItem = 0x31;
constexpr BYTE kFileItem = 0x32;

// Longest text a 16-bit count can hold; SetText refuses longer values and StringData cuts to it.
constexpr int kMaxStringData = std::numeric_limits<WORD>::max();

// ---- writing ---------------------------------------------------------------------------------------------

class TWriter {
public:
    // Every multi-byte value is built on U8 and so written little-endian, low byte first.
    void U8(BYTE v) { Data.append(char(v)); }
    void U16(WORD v) {
        U8(BYTE(v));
        U8(BYTE(v >> 8));
    }
    void U32(DWORD v) {
        U16(WORD(v));
        U16(WORD(v >> 16));
    }
    void Bytes(const QByteArray& bytes) { Data.append(bytes); }
    void Zeros(qsizetype count) { Data.append(count, '\0'); }
    void Utf16(const QString& text) {
        for (QChar c : text)
            U16(c.unicode());
    }
    void AnsiZ(const QByteArray& bytes) {
        Bytes(bytes);
        U8(0);
    }
    void Utf16Z(const QString& text) {
        Utf16(text);
        U16(0);
    }
    // Patches a value already written; at and at + 1 must lie inside Data. Used to fill size and
    // offset fields after the parts they describe.
    void PutU16(qsizetype at, WORD v) {
        Data[at] = char(v);
        Data[at + 1] = char(v >> 8);
    }
    void PutU32(qsizetype at, DWORD v) {
        PutU16(at, WORD(v));
        PutU16(at + 2, WORD(v >> 16));
    }
    qsizetype Size() const { return Data.size(); }

    QByteArray Data;
};

enum class TTargetKind { Drive, Network, Other };

// The target path as ClassifyTarget splits it; only the fields of its Kind are set, the others
// stay empty.
struct TTarget {
    TTargetKind Kind = TTargetKind::Other;
    QString Path;          // separators as backslashes
    QString Drive;         // "C:\"
    QStringList Parts;     // folders and file below the drive
    bool IsFolder = false; // the last part (or the drive) is a folder
    QString Share;         // "\\SERVER\share"
    QString ShareSuffix;   // the rest below the share
};

// Forward slashes become backslashes first. A drive path needs an ASCII letter, a colon, then
// nothing or a backslash: "c:/dir/a.exe" gives Drive "C:\", Parts ["dir", "a.exe"] and IsFolder
// false, while a bare "C:" gives no parts and IsFolder true. A share needs two names after the
// leading "\\": "\\srv\pub\a\b" gives Share "\\srv\pub" and ShareSuffix "a\b". "\\srv" alone and
// anything else stay Other.
TTarget ClassifyTarget(const QString& path) {
    TTarget target;
    target.Path = path;
    target.Path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString& p = target.Path;
    if (p.size() >= 2 && p[0].isLetter() && p[0].unicode() < 0x80 && p[1] == QLatin1Char(':') &&
        (p.size() == 2 || p[2] == QLatin1Char('\\'))) {
        target.Kind = TTargetKind::Drive;
        target.Drive = p.left(1).toUpper() + QStringLiteral(":\\");
        target.Parts = p.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        // A trailing backslash marks a folder: "C:\dir\" is a folder, but "C:\dir" is taken as a
        // file.
        target.IsFolder = target.Parts.isEmpty() || p.endsWith(QLatin1Char('\\'));
        return target;
    }
    if (p.startsWith(QStringLiteral("\\\\"))) {
        const QStringList parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (parts.size() >= 2) {
            target.Kind = TTargetKind::Network;
            target.Share = QStringLiteral("\\\\") + parts[0] + QLatin1Char('\\') + parts[1];
            target.ShareSuffix = parts.mid(2).join(QLatin1Char('\\'));
            target.IsFolder = parts.size() == 2 || p.endsWith(QLatin1Char('\\'));
        }
    }
    return target;
}

// The size prefix counts its own two bytes as well, so an item of 23 bytes gets size 25.
void WriteItem(TWriter& out, const QByteArray& item) {
    out.U16(WORD(item.size() + 2));
    out.Bytes(item);
}

// The list's first item: the class byte, the sort index, then the 16 bytes of the My Computer
// GUID, which IdListPath later matches by its text.
QByteArray RootItem() {
    TWriter item;
    item.U8(kRootItem);
    item.U8(kMyComputerSortIndex);
    const auto guid = CLSID_MyComputer.ToBytes();
    item.Bytes(QByteArray(reinterpret_cast<const char*>(guid.data()), qsizetype(guid.size())));
    return item.Data;
}

// The class byte and the drive text, e.g. "C:\", padded with zeros to 22 bytes after the class
// byte: 1 + 3 + 19 = 23 bytes.
QByteArray DriveItem(const QString& drive) {
    TWriter item;
    item.U8(kDriveItem);
    item.Bytes(drive.toLatin1());
    item.Zeros(22 - drive.size());
    return item.Data;
}

// A file-system item as Windows XP and later write it: the 8-bit name, then the extension block with the
// full UTF-16 name, whose offset the item's last two bytes give.
QByteArray FileSystemItem(const QString& name, bool isFolder) {
    TWriter item;
    item.U8(isFolder ? kFolderItem : kFileItem);
    item.U8(0);
    item.U32(0); // size unknown: the target lies on another machine
    item.U32(0); // modification time unknown
    item.U16(WORD(isFolder ? kAttributeDirectory : kAttributeArchive));
    item.AnsiZ(ansi::FromUnicode(name, nullptr, '_'));
    // Pads so the extension block begins at an even offset counted from the item's size field,
    // which keeps the UTF-16 name two-byte aligned. For "dir", 12 fixed bytes plus "dir\0" make
    // 16; 16 + 2 is even, so no pad byte is added.
    if ((item.Size() + 2) % 2 != 0)
        item.U8(0);
    // For "dir" the block starts at 16 in Data and at 18 from the size field; ParseItem subtracts
    // the 2 again to get back to 16.
    const qsizetype extensionOffset = item.Size() + 2; // counted from the item's own size field
    const qsizetype extensionStart = item.Size();
    item.U16(0); // size, filled in below
    // Version 3 of the extension. ParseItem then finds the UTF-16 name 20 bytes into the block:
    // after the 18 fixed bytes and the empty localised-name word below.
    item.U16(3);
    item.U32(kFileEntryExtensionSignature);
    item.U32(0); // creation time unknown
    item.U32(0); // access time unknown
    item.U16(0x14);
    item.U16(0); // no localised name
    item.Utf16Z(name);
    // The offset word ends the block, and the block size patched next counts it: for "dir" that is
    // 20 + 8 + 2 = 30.
    item.U16(WORD(extensionOffset));
    item.PutU16(extensionStart, WORD(item.Size() - extensionStart));
    return item.Data;
}

// My Computer, then the drive, then one item per part. Every part but the last is a folder, and
// the last is a folder only when the target is. A zero word ends the list. Only drive targets call
// this, since Drive is empty for the other kinds.
QByteArray IdList(const TTarget& target) {
    TWriter list;
    WriteItem(list, RootItem());
    WriteItem(list, DriveItem(target.Drive));
    for (int i = 0; i < target.Parts.size(); ++i)
        WriteItem(list, FileSystemItem(target.Parts[i], i + 1 < target.Parts.size() || target.IsFolder));
    list.U16(0);
    return list.Data;
}

// Offsets inside a structure are counted from its start; strings follow the fixed part in order.
QByteArray LinkInfo(const TTarget& target) {
    // Each 8-bit text is converted with an ok flag. If any of them cannot be held in the code
    // page, the Unicode header is used, and UTF-16 copies of the texts are appended after the
    // 8-bit ones.
    const bool local = target.Kind == TTargetKind::Drive;
    bool ansiOk = true;
    const QByteArray basePath = local ? ansi::FromUnicode(target.Path, &ansiOk) : QByteArray();
    bool suffixOk = true;
    const QByteArray suffix = local ? QByteArray() : ansi::FromUnicode(target.ShareSuffix, &suffixOk);
    bool shareOk = true;
    const QByteArray share = local ? QByteArray() : ansi::FromUnicode(target.Share, &shareOk);
    const bool unicode = !ansiOk || !suffixOk || !shareOk;

    TWriter info;
    info.U32(0); // size, filled in below
    // The header holds size, header size, flags and four offsets, 0x1C bytes; the Unicode form
    // adds two more offsets, making 0x24.
    info.U32(unicode ? kLinkInfoHeaderSizeUnicode : kLinkInfoHeaderSize);
    info.U32(local ? kVolumeIdAndLocalBasePath : kCommonNetworkRelativeLinkAndPathSuffix);
    const qsizetype volumeIdOffsetAt = info.Size();
    info.U32(0);
    const qsizetype localBasePathOffsetAt = info.Size();
    info.U32(0);
    const qsizetype networkLinkOffsetAt = info.Size();
    info.U32(0);
    const qsizetype suffixOffsetAt = info.Size();
    info.U32(0);
    // The two UTF-16 offsets sit right after the four 8-bit ones, at 28 and 32, and they exist
    // only when unicode adds them.
    const qsizetype localBasePathUnicodeAt = info.Size();
    const qsizetype suffixUnicodeAt = localBasePathUnicodeAt + 4;
    if (unicode)
        info.Zeros(8);

    if (local) {
        info.PutU32(volumeIdOffsetAt, DWORD(info.Size()));
        // A volume ID of 0x11 bytes: size, drive type, serial number, label offset 0x10, and at
        // offset 16 the single zero byte of the empty label.
        info.U32(0x11);
        info.U32(kDriveFixed);
        info.U32(0); // serial number unknown
        info.U32(0x10);
        info.U8(0); // no label
        info.PutU32(localBasePathOffsetAt, DWORD(info.Size()));
        info.AnsiZ(basePath);
    } else {
        info.PutU32(networkLinkOffsetAt, DWORD(info.Size()));
        TWriter link;
        // Network link: size (patched last), flags, net name offset, device offset and provider
        // type. The fixed part is 0x14 bytes, or 0x1C with the two UTF-16 offsets. The net name
        // offset equals that fixed size, so the 8-bit share name follows directly.
        link.U32(0);
        link.U32(kValidNetType);
        link.U32(unicode ? 0x1C : 0x14);
        link.U32(0); // no device (drive letter) maps the share
        link.U32(kNetLanman);
        if (unicode)
            link.Zeros(8);
        link.AnsiZ(share);
        if (unicode) {
            // The UTF-16 net name offset lives at 0x14, the first of the two extra fields. The
            // reader treats a net name offset above 0x14 as the sign that this field is present.
            link.PutU32(0x14, DWORD(link.Size()));
            link.Utf16Z(target.Share);
        }
        link.PutU32(0, DWORD(link.Size()));
        info.Bytes(link.Data);
    }
    // A local target's suffix is empty, so only its terminating zero is written; a share keeps the
    // rest of its path here.
    info.PutU32(suffixOffsetAt, DWORD(info.Size()));
    info.AnsiZ(suffix);
    if (unicode) {
        if (local) {
            info.PutU32(localBasePathUnicodeAt, DWORD(info.Size()));
            info.Utf16Z(target.Path);
        }
        info.PutU32(suffixUnicodeAt, DWORD(info.Size()));
        // The local case still writes an empty UTF-16 suffix, so its offset points at a
        // terminator.
        info.Utf16Z(local ? QString() : target.ShareSuffix);
    }
    // The size is patched last, once all the strings are in.
    info.PutU32(0, DWORD(info.Size()));
    return info.Data;
}

// The count is in UTF-16 units, not bytes, and the text follows without a terminator; anything
// beyond kMaxStringData units is cut.
void StringData(TWriter& out, const QString& text) {
    const QString stored = text.left(kMaxStringData);
    out.U16(WORD(stored.size()));
    out.Utf16(stored);
}

// A fixed block of 0x314 bytes: size and signature, then a field of MAX_PATH 8-bit bytes and one
// of MAX_PATH UTF-16 units, 8 + 260 + 520 = 788. The text is cut to MAX_PATH - 1 characters, and
// each field is filled with zeros to its full width.
QByteArray EnvironmentBlock(const QString& target) {
    TWriter block;
    block.U32(kEnvironmentBlockSize);
    block.U32(kEnvironmentBlockSignature);
    QByteArray narrow = ansi::FromUnicode(target.left(MAX_PATH - 1));
    // resize makes the 8-bit field exactly MAX_PATH bytes long, padding with zeros.
    narrow.resize(MAX_PATH, '\0');
    block.Bytes(narrow);
    const QString wide = target.left(MAX_PATH - 1);
    block.Utf16(wide);
    block.Zeros(2 * (MAX_PATH - wide.size()));
    return block.Data;
}

// ---- reading ---------------------------------------------------------------------------------------------

class TReader {
public:
    // A view of [begin, end) of data that holds only a reference, so data must outlive it. Every
    // offset passed to its methods counts from begin.
    TReader(const QByteArray& data, qsizetype begin, qsizetype end) : Data(data), Begin(begin), End(end) {}

    bool Has(qsizetype offset, qsizetype count) const {
        // Written as subtractions so large offsets or counts taken from the file cannot overflow.
        // It gives true for an empty range at the end and false for any negative value.
        return offset >= 0 && count >= 0 && offset <= End - Begin && count <= End - Begin - offset;
    }
    // U8, U16, U32 and At do not check bounds themselves; callers test Has first.
    BYTE U8(qsizetype offset) const { return BYTE(Data[Begin + offset]); }
    WORD U16(qsizetype offset) const { return WORD(U8(offset) | U8(offset + 1) << 8); }
    DWORD U32(qsizetype offset) const { return DWORD(U16(offset)) | DWORD(U16(offset + 2)) << 16; }
    const char* At(qsizetype offset) const { return Data.constData() + Begin + offset; }
    qsizetype Size() const { return End - Begin; }
    /// The part [offset, offset + count) of this range; Has(offset, count) must hold.
    TReader Sub(qsizetype offset, qsizetype count) const {
        return TReader(Data, Begin + offset, Begin + offset + count);
    }

    // Scans for the terminating zero inside the range and returns nullopt when there is none,
    // rather than reading past End. The returned text excludes the zero.
    std::optional<QString> AnsiZ(qsizetype offset) const {
        for (qsizetype i = offset; Has(i, 1); ++i)
            if (U8(i) == 0)
                return ansi::ToUnicode(At(offset), i - offset);
        return std::nullopt;
    }
    std::optional<QString> Utf16Z(qsizetype offset) const {
        QString text;
        for (qsizetype i = offset; Has(i, 2); i += 2) {
            const WORD c = U16(i);
            if (c == 0)
                return text;
            text.append(QChar(c));
        }
        return std::nullopt;
    }
    // Reads count units with no bounds check; Parse calls it only after checking Has(at + 2, 2 *
    // count).
    QString Utf16(qsizetype offset, qsizetype count) const {
        QString text;
        for (qsizetype i = 0; i < count; ++i)
            text.append(QChar(U16(offset + 2 * i)));
        return text;
    }

private:
    const QByteArray& Data;
    qsizetype Begin;
    qsizetype End;
};

// Stores the reason only when the caller asked for one and always returns false, so a failure can
// be returned in one expression.
bool Fail(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return false;
}

// The class byte decides the layout, with offsets counted from just after the size field. A root
// item (0x1F) needs 16 GUID bytes after the class and sort-index bytes. Kind 0x20 with bit 0x01 is
// a drive whose text starts at 1. Kind 0x30 is a file or folder: bit 0x01 marks a folder and bit
// 0x04 a UTF-16 short name, both starting at 12. Any other item keeps only its class type and an
// empty name.
TShellItem ParseItem(const TReader& item) {
    TShellItem parsed;
    parsed.ClassType = item.U8(0);
    const BYTE kind = parsed.ClassType & 0x70;
    if (parsed.ClassType == kRootItem && item.Has(2, 16)) {
        parsed.Name = GUID::FromBytes(reinterpret_cast<const BYTE*>(item.At(2))).ToString();
        parsed.IsDirectory = true;
    } else if (kind == 0x20 && (parsed.ClassType & 0x01) != 0) {
        parsed.Name = item.AnsiZ(1).value_or(QString());
        parsed.IsDirectory = true;
    } else if (kind == 0x30 && item.Has(12, 1)) {
        parsed.IsDirectory = (parsed.ClassType & 0x01) != 0;
        const bool unicode = (parsed.ClassType & 0x04) != 0;
        parsed.Name = (unicode ? item.Utf16Z(12) : item.AnsiZ(12)).value_or(QString());
        // A later extension block with the long name: its offset (from the item's size field) is in the
        // item's last two bytes.
        const qsizetype extension = item.Has(item.Size() - 2, 2) ? qsizetype(item.U16(item.Size() - 2)) - 2 : 0;
        // The offset must lie past the 12 fixed bytes and leave room for the block's 18-byte fixed
        // part before the signature is trusted.
        if (extension > 12 && item.Has(extension, 18) && item.U32(extension + 4) == kFileEntryExtensionSignature) {
            const WORD version = item.U16(extension + 2);
            // Later versions place more fields between the fixed part and the long name. For
            // version 3, as FileSystemItem writes it, the name starts at extension + 20; below
            // version 3 no long name is read.
            qsizetype name = extension + 18;
            if (version >= 7)
                name += 18;
            if (version >= 3)
                name += 2;
            if (version >= 9)
                name += 4;
            if (version >= 8)
                name += 4;
            if (version >= 3)
                if (auto longName = item.Utf16Z(name); longName && !longName->isEmpty())
                    parsed.Name = *longName;
        }
    }
    return parsed;
}

// Walks the items from begin; each size word counts itself. A zero word must fill the last two
// bytes of [begin, end), and an item under 3 bytes or running past end fails. Items are appended
// as they are parsed, so after a failure file.IdList keeps the ones before it.
bool ParseIdList(const QByteArray& data, qsizetype begin, qsizetype end, TShellLinkFile& file, QString* why) {
    qsizetype at = begin;
    while (true) {
        if (at + 2 > end)
            return Fail(why, QStringLiteral("item list without end"));
        const WORD size = WORD(BYTE(data[at]) | BYTE(data[at + 1]) << 8);
        if (size == 0)
            return at + 2 == end || Fail(why, QStringLiteral("data after the end of the item list"));
        if (size < 3 || at + size > end)
            return Fail(why, QStringLiteral("item larger than its list"));
        file.IdList.append(ParseItem(TReader(data, at + 2, at + size)));
        at += size;
    }
}

// Reads the header's offsets, which count from the start of info, then parses only the parts its
// flags announce. The UTF-16 offsets are read only when the header is large enough for them, and a
// zero there means absent.
bool ParseLinkInfo(const TReader& info, TShellLinkFile& file, QString* why) {
    if (!info.Has(0, kLinkInfoHeaderSize))
        return Fail(why, QStringLiteral("link info too short"));
    const DWORD headerSize = info.U32(4);
    if (headerSize < kLinkInfoHeaderSize || !info.Has(0, headerSize))
        return Fail(why, QStringLiteral("bad link info header"));
    file.LinkInfoFlags = info.U32(8);
    const DWORD volumeOffset = info.U32(12);
    const DWORD basePathOffset = info.U32(16);
    const DWORD networkOffset = info.U32(20);
    const DWORD suffixOffset = info.U32(24);
    const bool unicodeOffsets = headerSize >= kLinkInfoHeaderSizeUnicode;
    const DWORD basePathUnicodeOffset = unicodeOffsets ? info.U32(28) : 0;
    const DWORD suffixUnicodeOffset = unicodeOffsets ? info.U32(32) : 0;

    if (file.LinkInfoFlags & kVolumeIdAndLocalBasePath) {
        // The volume's own size must cover 16 bytes and stay inside info; the volume reader is
        // then limited to that size.
        if (!info.Has(volumeOffset, 16) || info.U32(volumeOffset) < 16 ||
            !info.Has(volumeOffset, info.U32(volumeOffset)))
            return Fail(why, QStringLiteral("bad volume id"));
        const TReader volume = info.Sub(volumeOffset, info.U32(volumeOffset));
        file.DriveType = volume.U32(4);
        file.DriveSerialNumber = volume.U32(8);
        const DWORD labelOffset = volume.U32(12);
        // A label offset of 0x14 means a UTF-16 label whose offset is stored at 16. Any other
        // value is the offset of an 8-bit label, 0x10 in the writer's links.
        auto label =
            labelOffset == 0x14 && volume.Has(16, 4) ? volume.Utf16Z(volume.U32(16)) : volume.AnsiZ(labelOffset);
        auto basePath = info.AnsiZ(basePathOffset);
        if (!label || !basePath)
            return Fail(why, QStringLiteral("bad local base path"));
        file.VolumeLabel = *label;
        file.LocalBasePath = *basePath;
        // The UTF-16 base path replaces the 8-bit copy, which may have lost characters in the code
        // page.
        if (basePathUnicodeOffset != 0) {
            auto wide = info.Utf16Z(basePathUnicodeOffset);
            if (!wide)
                return Fail(why, QStringLiteral("bad local base path"));
            file.LocalBasePath = *wide;
        }
    }
    if (file.LinkInfoFlags & kCommonNetworkRelativeLinkAndPathSuffix) {
        if (!info.Has(networkOffset, 0x14) || info.U32(networkOffset) < 0x14 ||
            !info.Has(networkOffset, info.U32(networkOffset)))
            return Fail(why, QStringLiteral("bad network link"));
        const TReader link = info.Sub(networkOffset, info.U32(networkOffset));
        const DWORD netNameOffset = link.U32(8);
        const DWORD deviceOffset = link.U32(12);
        auto netName = link.AnsiZ(netNameOffset);
        if (!netName)
            return Fail(why, QStringLiteral("bad network name"));
        file.NetName = *netName;
        // A net name offset above 0x14 means the fixed part holds the UTF-16 offsets; the UTF-16
        // name then replaces the 8-bit one when it is terminated.
        if (netNameOffset > 0x14 && link.Has(0x14, 4)) {
            if (auto wide = link.Utf16Z(link.U32(0x14)))
                file.NetName = *wide;
        }
        // Bit 0x01 of the link's flags says a device name is stored. The writer sets only
        // kValidNetType, so its links have none.
        if (link.U32(4) & 0x1) {
            auto device = link.AnsiZ(deviceOffset);
            if (!device)
                return Fail(why, QStringLiteral("bad device name"));
            file.DeviceName = *device;
        }
    }
    // Every link info must carry a terminated suffix, whatever its flags; LinkInfo always writes
    // at least the zero byte.
    auto suffix = info.AnsiZ(suffixOffset);
    if (!suffix)
        return Fail(why, QStringLiteral("bad common path suffix"));
    file.CommonPathSuffix = *suffix;
    if (suffixUnicodeOffset != 0) {
        auto wide = info.Utf16Z(suffixUnicodeOffset);
        if (!wide)
            return Fail(why, QStringLiteral("bad common path suffix"));
        file.CommonPathSuffix = *wide;
    }
    return true;
}

HRESULT LastErrorResult() {
    const DWORD code = GetLastError();
    // HRESULT_FROM_WIN32 of ERROR_SUCCESS would be S_OK, so a failure with no recorded error
    // becomes E_FAIL instead.
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

} // namespace

// ---- the object ------------------------------------------------------------------------------------------

namespace {

// Sets a property; tells whether it changed, which makes the link dirty.
template <typename T> bool Change(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// Shared by the text setters. Text over kMaxStringData units is refused before the field is
// touched. The result is only ORed into FDirty, so a set that changes nothing never clears an
// earlier change.
HRESULT TShellLink::SetText(QString& field, const QString& value) {
    if (value.size() > kMaxStringData)
        return E_INVALIDARG;
    FDirty |= Change(field, value);
    return S_OK;
}

HRESULT TShellLink::SetPath(const QString& file) {
    // Targets of MAX_PATH characters or more are refused before the general text limit is checked.
    if (file.size() >= MAX_PATH)
        return E_INVALIDARG;
    return SetText(FProperties.Path, file);
}

HRESULT TShellLink::GetPath(QString& file) const {
    file = FProperties.Path;
    // S_FALSE marks an empty target; the empty text is still assigned.
    return file.isEmpty() ? S_FALSE : S_OK;
}

HRESULT TShellLink::SetWorkingDirectory(const QString& dir) {
    return SetText(FProperties.WorkingDirectory, dir);
}

HRESULT TShellLink::GetWorkingDirectory(QString& dir) const {
    dir = FProperties.WorkingDirectory;
    return S_OK;
}

HRESULT TShellLink::SetDescription(const QString& name) {
    return SetText(FProperties.Description, name);
}

HRESULT TShellLink::GetDescription(QString& name) const {
    name = FProperties.Description;
    return S_OK;
}

HRESULT TShellLink::SetArguments(const QString& args) {
    return SetText(FProperties.Arguments, args);
}

HRESULT TShellLink::GetArguments(QString& args) const {
    args = FProperties.Arguments;
    return S_OK;
}

HRESULT TShellLink::SetIconLocation(const QString& iconPath, int icon) {
    // The index is updated only when the path was accepted, so a refused call changes neither
    // value.
    const HRESULT hr = SetText(FProperties.IconLocation, iconPath);
    if (SUCCEEDED(hr))
        FDirty |= Change(FProperties.IconIndex, icon);
    return hr;
}

HRESULT TShellLink::GetIconLocation(QString& iconPath, int& icon) const {
    iconPath = FProperties.IconLocation;
    icon = FProperties.IconIndex;
    return S_OK;
}

HRESULT TShellLink::SetShowCmd(int showCmd) {
    FDirty |= Change(FProperties.ShowCmd, showCmd);
    return S_OK;
}

HRESULT TShellLink::GetShowCmd(int& showCmd) const {
    showCmd = FProperties.ShowCmd;
    return S_OK;
}

HRESULT TShellLink::SetHotkey(WORD hotkey) {
    FDirty |= Change(FProperties.Hotkey, hotkey);
    return S_OK;
}

HRESULT TShellLink::GetHotkey(WORD& hotkey) const {
    hotkey = FProperties.Hotkey;
    return S_OK;
}

HRESULT TShellLink::SetRelativePath(const QString& pathRel) {
    return SetText(FProperties.RelativePath, pathRel);
}

HRESULT TShellLink::GetClassID(CLSID& classId) const {
    classId = CLSID_ShellLink;
    return S_OK;
}

HRESULT TShellLink::IsDirty() const {
    return FDirty ? S_OK : S_FALSE;
}

// mode is ignored. The properties are collected in a local and assigned together only after the
// read and the parse succeed, so a failed load leaves the object as it was. The description comes
// from the file's name string, and the path follows TargetPath's order.
HRESULT TShellLink::Load(const QString& fileName, DWORD /*mode*/) {
    QByteArray data;
    if (!ReadWholeFile(fileName, data, kShortcutFileLimit))
        return LastErrorResult();
    const auto file = TShellLinkReader::Parse(data);
    if (!file) {
        SetLastError(ERROR_INVALID_DATA);
        return E_FAIL;
    }
    TShellLinkProperties properties;
    properties.Path = file->TargetPath();
    properties.RelativePath = file->RelativePath;
    properties.WorkingDirectory = file->WorkingDir;
    properties.Description = file->Name;
    properties.Arguments = file->Arguments;
    properties.IconLocation = file->IconLocation;
    properties.IconIndex = file->IconIndex;
    properties.ShowCmd = int(file->ShowCommand);
    properties.Hotkey = file->HotKey;
    FProperties = properties;
    FCurFile = fileName;
    // The loaded properties match the file, so the link starts clean.
    FDirty = false;
    return S_OK;
}

HRESULT TShellLink::Save(const QString& fileName, bool remember) {
    // An empty name means saving to the current file; with no current file either, there is
    // nowhere to write.
    const QString target = fileName.isEmpty() ? FCurFile : fileName;
    if (target.isEmpty())
        return E_INVALIDARG;
    if (!WriteWholeFile(target, ToBytes()))
        return LastErrorResult();
    // Saving to the current file, or to a new one with remember, makes that file current and
    // clears dirty. A copy saved elsewhere without remember leaves both alone.
    if (remember || fileName.isEmpty()) {
        FCurFile = target;
        FDirty = false;
    }
    return S_OK;
}

HRESULT TShellLink::GetCurFile(QString& fileName) const {
    fileName = FCurFile;
    return fileName.isEmpty() ? S_FALSE : S_OK;
}

QByteArray TShellLink::ToBytes() const {
    return EncodeShellLink(FProperties);
}

HRESULT CoCreateInstance(const CLSID& classId, const IID& interfaceId, std::unique_ptr<TShellLink>& object) {
    // Reset first so that every failure path leaves the object empty.
    object.reset();
    if (const HRESULT hr = CheckComInitialized(); FAILED(hr))
        return hr;
    if (classId != CLSID_ShellLink)
        return REGDB_E_CLASSNOTREG;
    if (interfaceId != IID_IUnknown && interfaceId != IID_IShellLinkA && interfaceId != IID_IPersistFile)
        return E_NOINTERFACE;
    object = std::make_unique<TShellLink>();
    return S_OK;
}

// ---- the file format -------------------------------------------------------------------------------------

QByteArray EncodeShellLink(const TShellLinkProperties& properties) {
    // The classification picks the parts. A drive target gets an item list and local link info,
    // and a share gets network link info. Any target with at least two '%' also gets the
    // environment block.
    const TTarget target = ClassifyTarget(properties.Path);
    const bool hasTarget = !properties.Path.isEmpty();
    const bool expandable = hasTarget && properties.Path.count(QLatin1Char('%')) >= 2;
    // A target that is neither a drive nor a share path is kept as the relative path, so no text is lost.
    QString relativePath = properties.RelativePath;
    // A target of kind Other with no '%' variables is stored as the relative path when none was
    // given, where TargetPath finds it last; "notepad.exe" ends up there.
    if (relativePath.isEmpty() && hasTarget && target.Kind == TTargetKind::Other && !expandable)
        relativePath = properties.Path;

    // The item list's size is a 16-bit field; a list that would not fit is left out (link info still names
    // the target), never written with a wrong size.
    const QByteArray idList = target.Kind == TTargetKind::Drive ? IdList(target) : QByteArray();
    DWORD flags = SLDF_UNICODE;
    if (target.Kind == TTargetKind::Drive)
        flags |= SLDF_HAS_LINK_INFO | (idList.size() <= 0xFFFF ? SLDF_HAS_ID_LIST : 0);
    else if (target.Kind == TTargetKind::Network)
        flags |= SLDF_HAS_LINK_INFO;
    if (!properties.Description.isEmpty())
        flags |= SLDF_HAS_NAME;
    if (!relativePath.isEmpty())
        flags |= SLDF_HAS_RELPATH;
    if (!properties.WorkingDirectory.isEmpty())
        flags |= SLDF_HAS_WORKINGDIR;
    if (!properties.Arguments.isEmpty())
        flags |= SLDF_HAS_ARGS;
    if (!properties.IconLocation.isEmpty())
        flags |= SLDF_HAS_ICONLOCATION;
    if (expandable)
        flags |= SLDF_HAS_EXP_SZ;

    TWriter out;
    // The header is 0x4C bytes: size 4, class ID 16, flags 4, attributes 4, three times 24, size
    // 4, icon 4, show 4, hot key 2 and 10 reserved. That is why Parse reads the flags at 0x14 and
    // the hot key at 0x40.
    out.U32(kHeaderSize);
    const auto classId = CLSID_ShellLink.ToBytes();
    out.Bytes(QByteArray(reinterpret_cast<const char*>(classId.data()), qsizetype(classId.size())));
    out.U32(flags);
    // Other targets get no attributes; a folder gets the directory bit and a file the archive bit.
    out.U32(target.Kind == TTargetKind::Other ? 0 : target.IsFolder ? kAttributeDirectory : kAttributeArchive);
    out.Zeros(3 * 8); // creation, access and write times of the target: unknown
    out.U32(0);       // target size: unknown
    out.U32(DWORD(properties.IconIndex));
    out.U32(DWORD(properties.ShowCmd));
    out.U16(properties.Hotkey);
    out.Zeros(2 + 4 + 4);

    // The sections follow in the order Parse reads them: item list, link info, the five strings in
    // fixed order, then extra data blocks and the zero terminal block.
    if (flags & SLDF_HAS_ID_LIST) {
        // The cast keeps every bit, since the flag is set only for lists of 0xFFFF bytes or less.
        out.U16(WORD(idList.size()));
        out.Bytes(idList);
    }
    if (flags & SLDF_HAS_LINK_INFO)
        out.Bytes(LinkInfo(target));
    if (flags & SLDF_HAS_NAME)
        StringData(out, properties.Description);
    if (flags & SLDF_HAS_RELPATH)
        StringData(out, relativePath);
    if (flags & SLDF_HAS_WORKINGDIR)
        StringData(out, properties.WorkingDirectory);
    if (flags & SLDF_HAS_ARGS)
        StringData(out, properties.Arguments);
    if (flags & SLDF_HAS_ICONLOCATION)
        StringData(out, properties.IconLocation);
    if (flags & SLDF_HAS_EXP_SZ)
        out.Bytes(EnvironmentBlock(target.Path));
    // In Parse any extra-data size under 4 ends the blocks.
    out.U32(0); // terminal block
    return out.Data;
}

// Only a list that starts with the My Computer root and has a drive (kind 0x20) second yields a
// path. The drive's name already ends with a backslash, so separators go only between later items:
// "C:\" + "dir" + "\" + "a.exe".
QString TShellLinkFile::IdListPath() const {
    if (IdList.size() < 2 || IdList[0].Name != CLSID_MyComputer.ToString() || (IdList[1].ClassType & 0x70) != 0x20)
        return {};
    QString path = IdList[1].Name;
    for (int i = 2; i < IdList.size(); ++i) {
        if (i > 2)
            path += QLatin1Char('\\');
        path += IdList[i].Name;
    }
    return path;
}

QString TShellLinkFile::TargetPath() const {
    // Link info comes first unless the link forces it off. A local base path is joined to the
    // suffix as is. A share gets a backslash only when a suffix exists, as in "\\srv\pub" + "\" +
    // "a\b".
    if (Has(SLDF_HAS_LINK_INFO) && !Has(SLDF_FORCE_NO_LINKINFO)) {
        if (LinkInfoFlags & kVolumeIdAndLocalBasePath)
            return LocalBasePath + CommonPathSuffix;
        if (LinkInfoFlags & kCommonNetworkRelativeLinkAndPathSuffix)
            return CommonPathSuffix.isEmpty() ? NetName : NetName + QLatin1Char('\\') + CommonPathSuffix;
    }
    if (const QString path = IdListPath(); !path.isEmpty())
        return path;
    if (!EnvironmentTarget.isEmpty())
        return EnvironmentTarget;
    return RelativePath;
}

// Checks the header size and class ID, then reads each section the flags announce in order, moving
// at past each one. Every size taken from the file is checked with Has against the whole data
// before its section is parsed.
std::optional<TShellLinkFile> TShellLinkReader::Parse(const QByteArray& data, QString* why) {
    const TReader all(data, 0, data.size());
    if (!all.Has(0, kHeaderSize) || all.U32(0) != kHeaderSize) {
        Fail(why, QStringLiteral("no shell link header"));
        return std::nullopt;
    }
    if (GUID::FromBytes(reinterpret_cast<const BYTE*>(all.At(4))) != CLSID_ShellLink) {
        Fail(why, QStringLiteral("not the shell link class"));
        return std::nullopt;
    }
    TShellLinkFile file;
    file.LinkFlags = all.U32(0x14);
    file.FileAttributes = all.U32(0x18);
    file.FileSize = all.U32(0x34);
    file.IconIndex = int(all.U32(0x38));
    file.ShowCommand = all.U32(0x3C);
    file.HotKey = all.U16(0x40);

    qsizetype at = kHeaderSize;
    if (file.Has(SLDF_HAS_ID_LIST)) {
        if (!all.Has(at, 2)) {
            Fail(why, QStringLiteral("truncated item list"));
            return std::nullopt;
        }
        const WORD size = all.U16(at);
        // ParseIdList sets its own reason; the generic one fills in only when none was given, as
        // when the list size runs past the data.
        if (!all.Has(at + 2, size) || !ParseIdList(data, at + 2, at + 2 + size, file, why)) {
            if (why && why->isEmpty())
                *why = QStringLiteral("truncated item list");
            return std::nullopt;
        }
        at += 2 + size;
    }
    if (file.Has(SLDF_HAS_LINK_INFO)) {
        if (!all.Has(at, 4) || all.U32(at) < 4 || !all.Has(at, all.U32(at))) {
            Fail(why, QStringLiteral("truncated link info"));
            return std::nullopt;
        }
        const DWORD size = all.U32(at);
        if (!ParseLinkInfo(TReader(data, at, at + size), file, why))
            return std::nullopt;
        at += size;
    }
    // With SLDF_UNICODE the string counts are UTF-16 units of two bytes each; otherwise they are
    // bytes in the 8-bit code page.
    const bool unicode = file.Has(SLDF_UNICODE);
    const struct {
        DWORD Flag;
        QString TShellLinkFile::*Field;
    } strings[] = {{SLDF_HAS_NAME, &TShellLinkFile::Name},
                   {SLDF_HAS_RELPATH, &TShellLinkFile::RelativePath},
                   {SLDF_HAS_WORKINGDIR, &TShellLinkFile::WorkingDir},
                   {SLDF_HAS_ARGS, &TShellLinkFile::Arguments},
                   {SLDF_HAS_ICONLOCATION, &TShellLinkFile::IconLocation}};
    for (const auto& string : strings) {
        if (!file.Has(string.Flag))
            continue;
        // -1 marks a missing count word, so a single test covers both kinds of truncation.
        const qsizetype count = all.Has(at, 2) ? all.U16(at) : -1;
        const qsizetype bytes = unicode ? 2 * count : count;
        if (count < 0 || !all.Has(at + 2, bytes)) {
            Fail(why, QStringLiteral("truncated string data"));
            return std::nullopt;
        }
        file.*string.Field = unicode ? all.Utf16(at + 2, count) : ansi::ToUnicode(all.At(at + 2), count);
        at += 2 + bytes;
    }
    // Extra data blocks follow until a size under 4 appears. A size of 4 to 7 cannot hold a
    // signature and fails, as does a block running past the end.
    while (true) {
        if (!all.Has(at, 4)) {
            Fail(why, QStringLiteral("extra data without terminal block"));
            return std::nullopt;
        }
        const DWORD size = all.U32(at);
        if (size < 4)
            break;
        if (size < 8 || !all.Has(at, size)) {
            Fail(why, QStringLiteral("truncated extra data"));
            return std::nullopt;
        }
        // Only an environment block of exactly 0x314 bytes is read; other blocks are skipped by
        // their size. Inside it the UTF-16 text starts at MAX_PATH bytes, after the 8-bit field,
        // and it is preferred when not empty.
        if (all.U32(at + 4) == kEnvironmentBlockSignature && size == kEnvironmentBlockSize) {
            const TReader block(data, at + 8, at + size);
            const QString wide = block.Utf16Z(MAX_PATH).value_or(QString());
            file.EnvironmentTarget = wide.isEmpty() ? block.AnsiZ(0).value_or(QString()) : wide;
        }
        at += size;
    }
    return file;
}

std::optional<TShellLinkFile> TShellLinkReader::ReadFile(const QString& fileName, QString* why) {
    QByteArray data;
    // A read failure leaves the file layer's last error in place; only a parse failure sets
    // ERROR_INVALID_DATA.
    if (!ReadWholeFile(fileName, data, kShortcutFileLimit)) {
        Fail(why, QStringLiteral("cannot read %1").arg(fileName));
        return std::nullopt;
    }
    auto file = Parse(data, why);
    if (!file)
        SetLastError(ERROR_INVALID_DATA);
    return file;
}
