/*
 * Reads a program file whole, walks its PE headers and resource directory down to the version
 * resource, and hands that block out byte for byte; it then answers key-path queries inside the
 * block. FindVersionBlock drives TPeImage (headers and mapping of addresses to file offsets) and
 * TResourceTree (directory entries) through the type, name and language levels, checking each
 * offset against the bytes present and returning a system error code on the first failure.
 * ReadNode and FindNode walk the block's nested nodes, bounded by the block's own stored length,
 * for VerQueryValue and VerQueryValueString. The public calls set the last error on each path;
 * ExtractVersionResource does not.
 */
#include "platform/win/version.h"

#include "platform/win/fileio.h"

#include <QList>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace {

const TSystemMessageEntry kVersionMessages[] = {
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
};

// Registers the message texts during this file's dynamic initialization; the bool only gives the
// lambda a place to run.
[[maybe_unused]] const bool kVersionMessagesRegistered = [] {
    RegisterSystemMessages(kVersionMessages, int(std::size(kVersionMessages)));
    return true;
}();

// Every offset below is checked against the bytes actually present; offsets and sizes taken from the
// image are 32-bit and are added in 64 bits so that no sum can wrap around.
class TByteView {
public:
    TByteView(const uchar* data, quint64 size) : Data(data), Size(size) {}
    explicit TByteView(const QByteArray& bytes)
        : Data(reinterpret_cast<const uchar*>(bytes.constData())), Size(quint64(bytes.size())) {}

    // Tests offset first, then compares count with Size - offset, so nothing is summed. With Size
    // 100, offset 96 and count 8, 8 <= 4 fails.
    bool Has(quint64 offset, quint64 count) const { return offset <= Size && count <= Size - offset; }
    // No bounds check here: every read is preceded by a Has or Fits covering it.
    WORD U16(quint64 offset) const { return qFromLittleEndian<quint16>(Data + offset); }
    DWORD U32(quint64 offset) const { return qFromLittleEndian<quint32>(Data + offset); }
    quint64 Length() const { return Size; }

private:
    const uchar* Data;
    quint64 Size;
};

constexpr WORD kDosSignature = 0x5A4D;     // "MZ"
constexpr DWORD kPeSignature = 0x00004550; // "PE\0\0"
constexpr WORD kPe32Magic = 0x10B;
constexpr WORD kPe32PlusMagic = 0x20B;
constexpr quint64 kDosHeaderSize = 64;
constexpr quint64 kLfanewOffset = 0x3C;
constexpr quint64 kCoffHeaderSize = 20;
constexpr quint64 kSectionHeaderSize = 40;
constexpr quint64 kResourceDirectoryIndex = 2;
constexpr quint64 kResourceDirectorySize = 16;
constexpr quint64 kResourceEntrySize = 8;
constexpr quint64 kResourceDataEntrySize = 16;
constexpr DWORD kHighBit = 0x80000000u;
constexpr WORD kLangNeutral = 0x0000;
constexpr WORD kLangEnglishUS = 0x0409;

const char16_t kVersionInfoKey[] = u"VS_VERSION_INFO";

// Where a span of the image's address space lies in the file.
struct TFileSpan {
    quint64 Offset = 0;
    quint64 Available = 0; // bytes present in the file from Offset to the end of the section's raw data
};

class TPeImage {
public:
    explicit TPeImage(const QByteArray& image) : View(image) {}

    DWORD ParseHeaders() {
        if (!View.Has(0, kDosHeaderSize) || View.U16(0) != kDosSignature)
            return ERROR_BAD_EXE_FORMAT;
        // The 32-bit value from offset 0x3C locates the signature; as a 64-bit value, pe + 24
        // cannot wrap.
        const quint64 pe = View.U32(kLfanewOffset);
        if (!View.Has(pe, 4 + kCoffHeaderSize) || View.U32(pe) != kPeSignature)
            return ERROR_BAD_EXE_FORMAT;
        const quint64 coff = pe + 4;
        SectionCount = View.U16(coff + 2);
        const quint64 optionalSize = View.U16(coff + 16);
        const quint64 optional = coff + kCoffHeaderSize;
        // At least two bytes are needed to read the magic that tells PE32 from PE32+.
        if (optionalSize < 2 || !View.Has(optional, optionalSize))
            return ERROR_BAD_EXE_FORMAT;
        quint64 countField = 0;
        // countField is where the data-directory count sits; the 8-byte directories start 4 bytes
        // after it.
        switch (View.U16(optional)) {
        case kPe32Magic:
            countField = 92;
            break;
        case kPe32PlusMagic:
            countField = 108;
            break;
        default:
            return ERROR_BAD_EXE_FORMAT;
        }
        SectionTable = optional + optionalSize;
        // With SectionCount at most 65535, the product fits easily; the whole table must be
        // present because MapRva reads it without further checks.
        if (!View.Has(SectionTable, SectionCount * kSectionHeaderSize))
            return ERROR_BAD_EXE_FORMAT;
        // A short optional header simply carries fewer data directories.
        const quint64 directories = countField + 4;
        // The directories actually present and the declared count are both honoured. For PE32 with
        // optionalSize 224: directories = 96 and present = (224 - 96) / 8 = 16, so the resource
        // entry (index 2) is used only when the declared count is at least 3.
        const quint64 present = optionalSize >= directories ? (optionalSize - directories) / 8 : 0;
        const quint64 declared = optionalSize >= directories ? View.U32(optional + countField) : 0;
        // A missing resource directory leaves ResourceRva at 0, which HasResources reports as no
        // resources rather than as a damaged image.
        if (std::min(present, declared) <= kResourceDirectoryIndex)
            return ERROR_SUCCESS;
        const quint64 entry = optional + directories + kResourceDirectoryIndex * 8;
        ResourceRva = View.U32(entry);
        ResourceSize = View.U32(entry + 4);
        return ERROR_SUCCESS;
    }

    bool HasResources() const { return ResourceRva != 0 && ResourceSize != 0; }

    // Maps an address through the first section whose raw data contains it; addresses in a
    // section's memory beyond its raw data are not mapped. Example: section address 0x2000, raw
    // size 0x400, raw offset 0x600 and rva 0x2100 give offset 0x700 with min(0x300, file length -
    // 0x700) bytes available.
    std::optional<TFileSpan> MapRva(DWORD rva) const {
        for (quint64 i = 0; i < SectionCount; ++i) {
            const quint64 header = SectionTable + i * kSectionHeaderSize;
            const quint64 address = View.U32(header + 12);
            const quint64 rawSize = View.U32(header + 16);
            const quint64 rawOffset = View.U32(header + 20);
            if (rva < address || rva - address >= rawSize)
                continue;
            const quint64 offset = rawOffset + (rva - address);
            // Raw data that lies past the end of the file cannot be read; an offset exactly at the
            // end yields 0 available bytes.
            if (offset > View.Length())
                return std::nullopt;
            return TFileSpan{offset, std::min(rawSize - (rva - address), View.Length() - offset)};
        }
        return std::nullopt;
    }

    DWORD ResourceRva = 0;
    DWORD ResourceSize = 0;
    TByteView View;

private:
    quint64 SectionCount = 0;
    quint64 SectionTable = 0;
};

// The resource directory tree, reached through offsets relative to the start of the resource data.
class TResourceTree {
public:
    // Image is kept by reference, so the view must outlive the tree; in FindVersionBlock both are
    // locals of one call. Every tree offset is checked against Available, the bytes actually
    // present.
    TResourceTree(const TByteView& image, TFileSpan span) : Image(image), Base(span.Offset), Size(span.Available) {}

    struct TEntry {
        DWORD Id;
        DWORD Target;
    };

    // The entries of the directory at Offset, or nothing when it does not fit in the resource data.
    std::optional<QList<TEntry>> Entries(quint64 offset) const {
        if (!Fits(offset, kResourceDirectorySize))
            return std::nullopt;
        // The named and numbered entry counts are added; at most 131070 entries of 8 bytes, so the
        // product cannot overflow.
        const quint64 count = quint64(Image.U16(Base + offset + 12)) + Image.U16(Base + offset + 14);
        const quint64 first = offset + kResourceDirectorySize;
        if (!Fits(first, count * kResourceEntrySize))
            return std::nullopt;
        QList<TEntry> entries;
        entries.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const quint64 at = Base + first + i * kResourceEntrySize;
            // A set high bit marks a name given as a string offset.
            const DWORD name = Image.U32(at);
            // Entries with a string name cannot be the numeric ones looked for here.
            if (!(name & kHighBit))
                entries.append({name, Image.U32(at + 4)});
        }
        return entries;
    }

    // The same non-summing check as TByteView::Has, relative to the start of the resource data.
    bool Fits(quint64 offset, quint64 count) const { return offset <= Size && count <= Size - offset; }
    quint64 FileOffset(quint64 offset) const { return Base + offset; }

private:
    const TByteView& Image;
    quint64 Base;
    quint64 Size;
};

// The first two levels must point to subdirectories (high bit set); the language level must point
// to a data entry (high bit clear). Only the first matching entry on each level is used.
DWORD FindVersionBlock(const QByteArray& bytes, QByteArray& block) {
    TPeImage image(bytes);
    if (const DWORD error = image.ParseHeaders())
        return error;
    if (!image.HasResources())
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    const auto resourceSpan = image.MapRva(image.ResourceRva);
    if (!resourceSpan)
        return ERROR_BAD_EXE_FORMAT;
    const TResourceTree tree(image.View, *resourceSpan);

    const auto types = tree.Entries(0);
    if (!types)
        return ERROR_BAD_EXE_FORMAT;
    const auto type = std::find_if(types->begin(), types->end(), [](const auto& e) { return e.Id == RT_VERSION; });
    if (type == types->end())
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (!(type->Target & kHighBit))
        return ERROR_BAD_EXE_FORMAT;

    const auto names = tree.Entries(type->Target & ~kHighBit);
    if (!names)
        return ERROR_BAD_EXE_FORMAT;
    const auto name = std::find_if(names->begin(), names->end(), [](const auto& e) { return e.Id == VS_VERSION_INFO; });
    if (name == names->end())
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    if (!(name->Target & kHighBit))
        return ERROR_BAD_EXE_FORMAT;

    const auto languages = tree.Entries(name->Target & ~kHighBit);
    if (!languages)
        return ERROR_BAD_EXE_FORMAT;
    if (languages->isEmpty())
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    // As the resource loader prefers: the neutral language, then US English, then whichever comes first.
    auto language = languages->begin();
    // Examples: languages 0x0407 and 0x0409 pick 0x0409; 0x0407 alone picks 0x0407.
    for (const WORD preferred : {kLangNeutral, kLangEnglishUS}) {
        const auto it = std::find_if(languages->begin(), languages->end(),
                                     [preferred](const auto& e) { return e.Id == preferred; });
        if (it != languages->end()) {
            language = it;
            break;
        }
    }
    if (language->Target & kHighBit)
        return ERROR_BAD_EXE_FORMAT;
    if (!tree.Fits(language->Target, kResourceDataEntrySize))
        return ERROR_BAD_EXE_FORMAT;
    const quint64 dataEntry = tree.FileOffset(language->Target);
    // The data entry holds an image address, not an offset into the resource data, so it is mapped
    // through the sections again.
    const DWORD dataRva = image.View.U32(dataEntry);
    const quint64 dataSize = image.View.U32(dataEntry + 4);
    const auto data = image.MapRva(dataRva);
    if (!data || dataSize > data->Available)
        return ERROR_BAD_EXE_FORMAT;

    // The block must hold at least its header and its key, and must not claim more than the resource has.
    const quint64 keyBytes = sizeof(kVersionInfoKey);
    const quint64 header = 6;
    if (dataSize < header + keyBytes)
        return ERROR_INVALID_DATA;
    // The block's own stored length, not the resource size, decides how much is copied, because
    // VerQueryValue later bounds every read by that length alone.
    const quint64 length = image.View.U16(data->Offset);
    if (length < header + keyBytes || length > dataSize)
        return ERROR_INVALID_DATA;
    // std::size counts the terminating zero, so the key must end exactly where expected; with the
    // 6-byte header that makes 38 bytes at least.
    for (quint64 i = 0; i < std::size(kVersionInfoKey); ++i) {
        if (image.View.U16(data->Offset + header + 2 * i) != kVersionInfoKey[i])
            return ERROR_INVALID_DATA;
    }
    block = bytes.mid(qsizetype(data->Offset), qsizetype(length));
    return ERROR_SUCCESS;
}

// The largest program file whose version is read.
constexpr TReadLimit kProgramFileLimit{"program file", qint64(1) << 30};

// Files over 1 GiB are not read; any read failure returns whatever last error ReadWholeFile left
// behind.
DWORD ReadVersionBlock(const QString& fileName, QByteArray& block) {
    block.clear();
    QByteArray image;
    if (!ReadWholeFile(fileName, image, kProgramFileLimit))
        return GetLastError();
    return FindVersionBlock(image, block);
}

// One node of a version block: header (length, value length, type), zero-terminated UTF-16 key, value
// and children, each starting on a 32-bit boundary of the block.
struct TVersionNode {
    // End, Value and Children are offsets from the start of the block; Value and Children never
    // exceed End.
    quint32 End = 0;
    WORD Type = 0;
    WORD ValueLength = 0;
    QString Key;
    quint32 Value = 0;
    quint32 ValueBytes = 0; // bytes of the value present inside the node
    quint32 Children = 0;
};

// Rounds up to a multiple of 4: 7 becomes 8, and 8 stays 8.
constexpr quint32 Align4(quint32 offset) {
    return (offset + 3u) & ~3u;
}

constexpr WORD kTextValue = 1;

// Limit is the parent's end, so a child cannot claim bytes outside its parent. Text values count
// characters: Type 1 with ValueLength 5 claims 10 bytes, then is clamped to what remains of the
// node.
std::optional<TVersionNode> ReadNode(const TByteView& block, quint32 begin, quint32 limit) {
    if (begin > limit || limit - begin < 6)
        return std::nullopt;
    const quint32 length = block.U16(begin);
    if (length < 6 || length > limit - begin)
        return std::nullopt;
    TVersionNode node;
    node.End = begin + length;
    node.ValueLength = block.U16(begin + 2);
    node.Type = block.U16(begin + 4);
    quint32 at = begin + 6;
    // Each step first checks that two bytes remain before End, so the key scan never passes the
    // node.
    for (;; at += 2) {
        if (node.End - at < 2)
            return std::nullopt; // key without its terminating zero
        const char16_t c = block.U16(at);
        if (c == 0)
            break;
        node.Key.append(QChar(c));
    }
    node.Value = std::min(Align4(at + 2), node.End);
    const quint32 claimed = node.Type == kTextValue ? 2u * node.ValueLength : node.ValueLength;
    node.ValueBytes = std::min(claimed, node.End - node.Value);
    node.Children = std::min(Align4(node.Value + node.ValueBytes), node.End);
    return node;
}

// An empty path returns the root. Each key scans the current node's children in order, aligning
// each to 4 bytes and taking the first case-insensitive match; a damaged child ends the scan with
// no match.
std::optional<TVersionNode> FindNode(const void* block, const QStringList& path) {
    // The block's own stored length bounds every read: it is all a caller's buffer is known to hold.
    const auto* bytes = static_cast<const uchar*>(block);
    // The first two bytes are trusted as the block's size, so block must come from
    // GetFileVersionInfo; that size is at most 65535, which keeps the quint32 casts exact.
    const TByteView whole(bytes, qFromLittleEndian<quint16>(bytes));
    auto node = ReadNode(whole, 0, quint32(whole.Length()));
    for (const QString& key : path) {
        if (!node)
            break;
        std::optional<TVersionNode> match;
        for (quint32 at = node->Children; at < node->End;) {
            const auto child = ReadNode(whole, at, node->End);
            if (!child)
                break;
            if (child->Key.compare(key, Qt::CaseInsensitive) == 0) {
                match = child;
                break;
            }
            // Once the aligned position reaches the parent's End, the loop ends.
            at = Align4(child->End);
        }
        node = match;
    }
    return node;
}

// Empty parts are dropped, so "\" gives the root and leading, trailing or doubled separators do
// not matter.
QStringList SplitSubBlock(const QString& subBlock) {
    return subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

} // namespace

// Clears the output, so a failure leaves it empty.
DWORD ExtractVersionResource(const QByteArray& image, QByteArray& versionBlock) {
    versionBlock.clear();
    return FindVersionBlock(image, versionBlock);
}

// The file is read and parsed only to learn the size; GetFileVersionInfo reads it again.
DWORD GetFileVersionInfoSize(const QString& fileName, DWORD* handle) {
    if (handle)
        *handle = 0;
    QByteArray block;
    if (const DWORD error = ReadVersionBlock(fileName, block)) {
        SetLastError(error);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return DWORD(block.size());
}

bool GetFileVersionInfo(const QString& fileName, DWORD /*handle*/, DWORD len, void* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QByteArray block;
    if (const DWORD error = ReadVersionBlock(fileName, block)) {
        SetLastError(error);
        return false;
    }
    // A block larger than len is refused instead of being cut short.
    if (quint64(block.size()) > len) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // Exactly block.size() bytes are written; the rest of the buffer is left untouched.
    std::copy(block.cbegin(), block.cend(), static_cast<char*>(data));
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool VerQueryValue(const void* block, const QString& subBlock, const void** buffer, UINT* len) {
    if (!block || !buffer || !len) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const QStringList path = SplitSubBlock(subBlock);
    // On success, *len counts UTF-16 characters for text nodes (ValueBytes halved) and bytes
    // otherwise.
    const auto node = FindNode(block, path);
    // The root value is read as a whole VS_FIXEDFILEINFO by every caller, so a shorter one is refused.
    if (!node || (path.isEmpty() && node->ValueBytes < sizeof(VS_FIXEDFILEINFO))) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    *buffer = static_cast<const uchar*>(block) + node->Value;
    *len = node->Type == kTextValue ? node->ValueBytes / 2 : node->ValueBytes;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool VerQueryValueString(const void* block, const QString& subBlock, QString& text) {
    text.clear();
    // An empty path would select the root, whose value is binary rather than text.
    if (!block || SplitSubBlock(subBlock).isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const auto node = FindNode(block, SplitSubBlock(subBlock));
    if (!node) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    // Reads up to the first zero or the end of the value; an odd trailing byte is skipped, so 7
    // value bytes give at most 3 characters.
    const TByteView value(static_cast<const uchar*>(block) + node->Value, node->ValueBytes);
    for (quint64 at = 0; value.Has(at, 2); at += 2) {
        const char16_t c = value.U16(at);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}
