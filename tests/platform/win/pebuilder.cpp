/*
 * Builds small Windows PE images in memory for tests. TVersionInfoBuilder assembles a
 * VS_VERSIONINFO block from a fixed-info record, string tables and translations. TPeBuilder lays
 * out a resource section from the resources added and wraps it with DOS and PE headers, a one-byte
 * code section and a section table. Build first computes every offset in the resource tree, then
 * writes directories, names, data entries and data into one buffer, and last writes the headers
 * around it. Fields on the builders vary the output: string lengths in bytes, raw fixed-info
 * bytes, no resource data directory, PE32+ instead of PE32.
 */
#include "pebuilder.h"

#include <QtEndian>
#include <algorithm>
#include <map>
#include <tuple>

namespace pebuilder {

namespace {

// Put16, Put32 and Put64 overwrite bytes already in out, little-endian; out must already be large
// enough for at plus the width.
void Put16(QByteArray& out, qsizetype at, quint16 value) {
    qToLittleEndian<quint16>(value, out.data() + at);
}

void Put32(QByteArray& out, qsizetype at, quint32 value) {
    qToLittleEndian<quint32>(value, out.data() + at);
}

void Put64(QByteArray& out, qsizetype at, quint64 value) {
    qToLittleEndian<quint64>(value, out.data() + at);
}

void Append16(QByteArray& out, quint16 value) {
    out.resize(out.size() + 2);
    Put16(out, out.size() - 2, value);
}

// Writes each UTF-16 code unit, little-endian, with no terminating zero; callers add it
// themselves.
void AppendUtf16(QByteArray& out, const QString& text) {
    for (const QChar c : text)
        Append16(out, c.unicode());
}

// Appends zero bytes until the size is a multiple of alignment; an already aligned size is left as
// is.
void PadTo(QByteArray& out, qsizetype alignment) {
    while (out.size() % alignment)
        out.append('\0');
}

// Rounds up to a multiple: AlignUp(90, 8) is (90 + 7) / 8 * 8 = 96, while AlignUp(72, 4) stays 72.
qsizetype AlignUp(qsizetype value, qsizetype alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// One node of a version block: wLength, wValueLength, wType, the key with its zero, padding, the value,
// then the children, each on a 32-bit boundary. wLength stops at the end of the last child (or value).
QByteArray VersionNode(const QString& key, WORD type, const QByteArray& value, WORD valueLength,
                       const QList<QByteArray>& children) {
    // The header starts zeroed; wLength is written last, once the node's full size is known.
    QByteArray out(6, '\0');
    Put16(out, 2, valueLength);
    Put16(out, 4, type);
    AppendUtf16(out, key);
    Append16(out, 0);
    // Header plus key always ends on an even size, so this pads at most two bytes to put the value
    // on a 4-byte boundary.
    PadTo(out, 4);
    out += value;
    for (const QByteArray& child : children) {
        PadTo(out, 4);
        out += child;
    }
    // Padding goes only before a child, so wLength leaves out any gap after the last one; the
    // parent pads again before the next sibling.
    Put16(out, 0, quint16(out.size()));
    return out;
}

// The thirteen DWORDs go out in declaration order as 52 little-endian bytes, whatever the host's
// byte order.
QByteArray FixedInfoBytes(const VS_FIXEDFILEINFO& info) {
    const DWORD fields[] = {info.dwSignature,     info.dwStrucVersion,     info.dwFileVersionMS,
                            info.dwFileVersionLS, info.dwProductVersionMS, info.dwProductVersionLS,
                            info.dwFileFlagsMask, info.dwFileFlags,        info.dwFileOS,
                            info.dwFileType,      info.dwFileSubtype,      info.dwFileDateMS,
                            info.dwFileDateLS};
    QByteArray out(int(sizeof fields), '\0');
    for (qsizetype i = 0; i < qsizetype(std::size(fields)); ++i)
        Put32(out, i * 4, fields[i]);
    return out;
}

// wType values: 0 marks a binary value, 1 a text value.
constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

} // namespace

TVersionInfoBuilder::TVersionInfoBuilder() {
    Fixed.dwSignature = VS_FFI_SIGNATURE;
    Fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    Fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    Fixed.dwFileOS = VOS_NT_WINDOWS32;
    Fixed.dwFileType = VFT_APP;
}

// Packs four words into two DWORDs, high word first: 2, 0, 10, 25 gives dwFileVersionMS 0x00020000
// and dwFileVersionLS 0x000A0019.
void TVersionInfoBuilder::SetFileVersion(WORD major, WORD minor, WORD release, WORD build) {
    Fixed.dwFileVersionMS = DWORD(major) << 16 | minor;
    Fixed.dwFileVersionLS = DWORD(release) << 16 | build;
}

void TVersionInfoBuilder::SetProductVersion(WORD major, WORD minor, WORD release, WORD build) {
    Fixed.dwProductVersionMS = DWORD(major) << 16 | minor;
    Fixed.dwProductVersionLS = DWORD(release) << 16 | build;
}

QByteArray TVersionInfoBuilder::Build() const {
    QList<QByteArray> children;
    if (!StringTables.isEmpty()) {
        QList<QByteArray> tables;
        for (const TStringTable& table : StringTables) {
            QList<QByteArray> strings;
            for (const auto& [name, text] : table.Strings) {
                QByteArray value;
                AppendUtf16(value, text);
                Append16(value, 0);
                // wValueLength counts characters including the zero unless StringLengthsInBytes is
                // set: for "2.0" it is 4 instead of 8.
                const auto length = WORD(StringLengthsInBytes ? value.size() : text.size() + 1);
                strings.append(VersionNode(name, kText, value, length, {}));
            }
            // A string table has no value; its key is the language and code-page text, and its
            // children are the strings.
            tables.append(VersionNode(table.LangCodePage, kText, {}, 0, strings));
        }
        // StringFileInfo precedes VarFileInfo, and each is left out when it would be empty.
        children.append(VersionNode(QStringLiteral("StringFileInfo"), kText, {}, 0, tables));
    }
    if (!Translations.isEmpty()) {
        QByteArray value;
        // Each translation adds two words, language then code page, so one entry makes a 4-byte
        // value.
        for (const LANGANDCODEPAGE& entry : Translations) {
            Append16(value, entry.wLanguage);
            Append16(value, entry.wCodePage);
        }
        const QByteArray var = VersionNode(QStringLiteral("Translation"), kBinary, value, WORD(value.size()), {});
        children.append(VersionNode(QStringLiteral("VarFileInfo"), kText, {}, 0, {var}));
    }
    // FixedOverride puts any bytes, of any length, in place of the fixed-info record; wValueLength
    // follows their size.
    const QByteArray fixed = HasFixedOverride ? FixedOverride : FixedInfoBytes(Fixed);
    return VersionNode(RootKey, kBinary, fixed, WORD(fixed.size()), children);
}

TVersionInfoBuilder StandardVersionInfo() {
    TVersionInfoBuilder info;
    info.SetFileVersion(2, 0, 10, 25);
    info.SetProductVersion(2, 0, 0, 0);
    info.StringTables.append({QStringLiteral("040904E4"),
                              {{QStringLiteral("CompanyName"), QStringLiteral("Karvelo Test Works")},
                               {QStringLiteral("FileDescription"), QStringLiteral("Deployment helper")},
                               {QStringLiteral("FileVersion"), QStringLiteral("2.0.10.25")},
                               {QStringLiteral("InternalName"), QStringLiteral("helper")},
                               {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright \u00A9 2007")},
                               {QStringLiteral("OriginalFilename"), QStringLiteral("helper.exe")},
                               {QStringLiteral("ProductName"), QStringLiteral("Helper")},
                               {QStringLiteral("ProductVersion"), QStringLiteral("2.0")}}});
    info.Translations.append({0x0409, 1252});
    return info;
}

// An empty TypeName marks a numeric type.
void TPeBuilder::AddResource(WORD type, WORD name, WORD language, const QByteArray& data) {
    Resources.append({QString(), type, name, language, data});
}

// Type stays 0; the type name string identifies the type.
void TPeBuilder::AddNamedTypeResource(const QString& type, WORD name, WORD language, const QByteArray& data) {
    Resources.append({type, 0, name, language, data});
}

TPeBuilder::TImage TPeBuilder::Build() const {
    // The headers fill the first 0x200 file bytes and the code the next 0x200, with resources
    // after them; in memory the code is at RVA 0x1000 and the resources at 0x2000.
    constexpr qsizetype kFileAlignment = 0x200;
    constexpr quint32 kSectionAlignment = 0x1000;
    constexpr qsizetype kPeOffset = 0x80;
    constexpr quint32 kCodeRva = 0x1000;
    constexpr quint32 kResourceRva = 0x2000;

    // The resource tree: named types first, then numeric types, each level in ascending order.
    using TTypeKey = std::tuple<bool, QString, WORD>; // (numeric, name, id)
    // std::map orders the key by its bool first, false before true, so named types precede numeric
    // ones. Adding the same type, name and language again replaces the earlier data.
    std::map<TTypeKey, std::map<WORD, std::map<WORD, QByteArray>>> tree;
    for (const TResource& r : Resources)
        tree[{r.TypeName.isEmpty(), r.TypeName, r.Type}][r.Name][r.Language] = r.Data;

    // Layout: all directories, then the type name strings, then the data entries, then the data.
    qsizetype at = 16 + 8 * qsizetype(tree.size());
    // Offsets are from the section start, and each directory is a 16-byte header plus 8 bytes per
    // entry. With only a version resource: root 0 to 24, type directory to 48, name directory to
    // 72, data entry 72 to 88, data at 88.
    std::map<TTypeKey, qsizetype> typeDirectory;
    for (const auto& [type, names] : tree) {
        typeDirectory[type] = at;
        at += 16 + 8 * qsizetype(names.size());
    }
    std::map<std::pair<TTypeKey, WORD>, qsizetype> nameDirectory;
    for (const auto& [type, names] : tree) {
        for (const auto& [name, languages] : names) {
            nameDirectory[{type, name}] = at;
            at += 16 + 8 * qsizetype(languages.size());
        }
    }
    std::map<TTypeKey, qsizetype> typeString;
    for (const auto& [type, names] : tree) {
        // Only named types get a string: a 2-byte length, then the UTF-16 characters with no
        // terminator.
        if (!std::get<0>(type)) {
            typeString[type] = at;
            at += 2 + 2 * std::get<1>(type).size();
        }
    }
    // Data entries hold DWORDs, and the strings before them can end on any even offset.
    at = AlignUp(at, 4);
    std::map<std::tuple<TTypeKey, WORD, WORD>, qsizetype> dataEntry;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages) {
                dataEntry[{type, name, language}] = at;
                at += 16;
            }
    std::map<std::tuple<TTypeKey, WORD, WORD>, qsizetype> dataOffset;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages) {
                // Each resource's bytes begin on an 8-byte boundary; the gaps keep the zeros the
                // buffer was made with.
                at = AlignUp(at, 8);
                dataOffset[{type, name, language}] = at;
                at += data.size();
            }

    // Zero-filled, so directory fields written nowhere below, such as characteristics and time
    // stamp, stay zero.
    QByteArray rsrc(at, '\0');
    auto writeDirectory = [&rsrc](qsizetype offset, int named, int ids) {
        Put16(rsrc, offset + 12, quint16(named));
        Put16(rsrc, offset + 14, quint16(ids));
    };
    const auto namedTypes =
        int(std::count_if(tree.begin(), tree.end(), [](const auto& t) { return !std::get<0>(t.first); }));
    writeDirectory(0, namedTypes, int(tree.size()) - namedTypes);
    qsizetype entry = 16;
    for (const auto& [type, names] : tree) {
        // The high bit marks the first DWORD as an offset to the type's name string; a numeric
        // type stores its id. On the second DWORD it marks a subdirectory.
        const quint32 id = std::get<0>(type) ? std::get<2>(type) : 0x80000000u | quint32(typeString[type]);
        Put32(rsrc, entry, id);
        Put32(rsrc, entry + 4, 0x80000000u | quint32(typeDirectory[type]));
        entry += 8;
        if (!std::get<0>(type)) {
            const qsizetype s = typeString[type];
            Put16(rsrc, s, quint16(std::get<1>(type).size()));
            for (qsizetype i = 0; i < std::get<1>(type).size(); ++i)
                Put16(rsrc, s + 2 + 2 * i, std::get<1>(type).at(i).unicode());
        }
        const qsizetype typeDir = typeDirectory[type];
        // Resource names are always numbers here, so the name level has no named entries.
        writeDirectory(typeDir, 0, int(names.size()));
        qsizetype nameEntry = typeDir + 16;
        for (const auto& [name, languages] : names) {
            const qsizetype nameDir = nameDirectory[{type, name}];
            Put32(rsrc, nameEntry, name);
            Put32(rsrc, nameEntry + 4, 0x80000000u | quint32(nameDir));
            nameEntry += 8;
            writeDirectory(nameDir, 0, int(languages.size()));
            qsizetype languageEntry = nameDir + 16;
            for (const auto& [language, data] : languages) {
                const qsizetype dataEntryAt = dataEntry[{type, name, language}];
                const qsizetype dataAt = dataOffset[{type, name, language}];
                Put32(rsrc, languageEntry, language);
                // No high bit: the entry points to a leaf data entry, not another directory.
                Put32(rsrc, languageEntry + 4, quint32(dataEntryAt));
                languageEntry += 8;
                // The data entry holds an RVA, hence the kResourceRva base: data at section offset
                // 88 lies at RVA 0x2058.
                Put32(rsrc, dataEntryAt, kResourceRva + quint32(dataAt));
                Put32(rsrc, dataEntryAt + 4, quint32(data.size()));
                std::copy(data.cbegin(), data.cend(), rsrc.begin() + dataAt);
            }
        }
    }

    const bool hasResources = !tree.empty();
    const int sectionCount = hasResources ? 2 : 1;
    // Optional header sizes with 16 data directories: 224 bytes for PE32, 240 for PE32+.
    const qsizetype optionalSize = Pe32Plus ? 240 : 224;
    const qsizetype codeRaw = kFileAlignment;
    const qsizetype rsrcRaw = hasResources ? AlignUp(rsrc.size(), kFileAlignment) : 0;
    // SizeOfImage spans the pages below 0x2000 plus the resources rounded up to whole 0x1000
    // pages; with no resources it ends at 0x2000.
    const quint32 imageSize = kResourceRva + quint32(AlignUp(rsrc.size(), kSectionAlignment));

    QByteArray out(kFileAlignment + codeRaw + rsrcRaw, '\0');
    // DOS header and a stub that only says why it does nothing.
    out[0] = 'M';
    out[1] = 'Z';
    Put16(out, 2, 0x90);
    Put16(out, 4, 3);
    Put16(out, 8, 4);
    Put16(out, 0x18, 0x40);
    Put32(out, 0x3C, kPeOffset);
    const QByteArray stubText("This program cannot be run in DOS mode.\r\r\n$");
    std::copy(stubText.cbegin(), stubText.cend(), out.begin() + 0x4E);

    // PE signature and COFF file header.
    qsizetype p = kPeOffset;
    out.replace(p, 4, QByteArray("PE\0\0", 4));
    p += 4;
    // Machine: x64 for PE32+, i386 otherwise.
    Put16(out, p, Pe32Plus ? 0x8664 : 0x014C);
    Put16(out, p + 2, quint16(sectionCount));
    Put32(out, p + 4, 0x46000000); // link time stamp
    Put16(out, p + 16, quint16(optionalSize));
    Put16(out, p + 18, Pe32Plus ? 0x0022 : 0x0102); // executable image, large-address aware / 32-bit machine
    p += 20;

    // Optional header.
    const qsizetype o = p;
    // From offset 24 the layouts differ: PE32 has BaseOfData and then a 32-bit ImageBase, while
    // PE32+ has only a 64-bit ImageBase.
    Put16(out, o, Pe32Plus ? 0x20B : 0x10B);
    out[o + 2] = 8; // linker version
    Put32(out, o + 4, quint32(codeRaw));
    Put32(out, o + 8, quint32(rsrcRaw));
    // The entry point and the code base both sit at the start of .text, whose only byte is the
    // return written below.
    Put32(out, o + 16, kCodeRva);
    Put32(out, o + 20, kCodeRva);
    if (Pe32Plus) {
        Put64(out, o + 24, 0x140000000ull);
    } else {
        Put32(out, o + 24, kResourceRva);
        Put32(out, o + 28, 0x400000);
    }
    Put32(out, o + 32, kSectionAlignment);
    Put32(out, o + 36, quint32(kFileAlignment));
    Put16(out, o + 40, 5); // operating system version 5.0
    Put16(out, o + 48, 5); // subsystem version 5.0
    Put32(out, o + 56, imageSize);
    // SizeOfHeaders: every header fits in the first 0x200 bytes.
    Put32(out, o + 60, quint32(kFileAlignment));
    Put16(out, o + 68, 2); // Windows GUI
    qsizetype d;
    if (Pe32Plus) {
        // Stack and heap sizes are 64-bit in PE32+, so there the data directories start 16 bytes
        // later.
        Put64(out, o + 72, 0x100000);
        Put64(out, o + 80, 0x1000);
        Put64(out, o + 88, 0x100000);
        Put64(out, o + 96, 0x1000);
        Put32(out, o + 108, 16);
        d = o + 112;
    } else {
        Put32(out, o + 72, 0x100000);
        Put32(out, o + 76, 0x1000);
        Put32(out, o + 80, 0x100000);
        Put32(out, o + 84, 0x1000);
        Put32(out, o + 92, 16);
        d = o + 96;
    }
    // Data directory 2 is the resource table. With ResourceDirectoryEntry off, the .rsrc section
    // is still written but this entry stays zero.
    if (hasResources && ResourceDirectoryEntry) {
        Put32(out, d + 2 * 8, kResourceRva);
        Put32(out, d + 2 * 8 + 4, quint32(rsrc.size()));
    }

    // Section table: .text with a single return instruction, then .rsrc.
    qsizetype s = o + optionalSize;
    auto writeSection = [&out](qsizetype sectionAt, const char* name, quint32 virtualSize, quint32 rva,
                               qsizetype rawSize, qsizetype rawOffset, quint32 characteristics) {
        // Names are padded with zeros to 8 bytes; a name of exactly 8 has no terminator.
        out.replace(sectionAt, 8, QByteArray(name).leftJustified(8, '\0'));
        Put32(out, sectionAt + 8, virtualSize);
        Put32(out, sectionAt + 12, rva);
        Put32(out, sectionAt + 16, quint32(rawSize));
        Put32(out, sectionAt + 20, quint32(rawOffset));
        Put32(out, sectionAt + 36, characteristics);
    };
    writeSection(s, ".text", 1, kCodeRva, codeRaw, kFileAlignment, 0x60000020); // code, execute, read
    // 0xC3 is the x86 return instruction.
    out[kFileAlignment] = char(0xC3);
    TImage image;
    if (hasResources) {
        const qsizetype rawOffset = kFileAlignment + codeRaw;
        writeSection(s + 40, ".rsrc", quint32(rsrc.size()), kResourceRva, rsrcRaw, rawOffset,
                     0x40000040); // initialised data, read
        std::copy(rsrc.cbegin(), rsrc.cend(), out.begin() + rawOffset);
        // ResourceOffset and ResourceSize locate the resource section within Bytes without parsing
        // the headers.
        image.ResourceOffset = rawOffset;
        image.ResourceSize = rsrc.size();
    }
    image.Bytes = out;
    return image;
}

// A one-resource image: the block as RT_VERSION, id VS_VERSION_INFO, language 0x0409.
QByteArray ExecutableWithVersion(const QByteArray& versionBlock, bool pe32Plus) {
    TPeBuilder pe;
    pe.Pe32Plus = pe32Plus;
    pe.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0409, versionBlock);
    return pe.Build().Bytes;
}

} // namespace pebuilder
