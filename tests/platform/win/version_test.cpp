/*
 * Builds executable images in memory with the pebuilder helpers, writes them to a temporary folder
 * and checks the version-information calls against them. It covers the size-then-read protocol,
 * VerQueryValue and VerQueryValueString lookups, the choice among several version resources, and
 * the error code each refused file leaves. Each fixture test writes an image with Write, then
 * reads its block back through ReadBlock, which makes the size call before the read call. The
 * damage tests skip the disk: they feed truncated or byte-altered images straight to
 * ExtractVersionResource, then run every query on each block still accepted.
 */
#include "pebuilder.h"
#include "platform/win/version.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace pebuilder;

namespace {

// Fixture owning a temporary folder, removed with the fixture, into which each test writes its
// images under fixed names.
class VersionResource : public ::testing::Test {
protected:
    // Writes bytes under the given name and returns the full path. A failed open is reported
    // through EXPECT, but the path is still returned, so the later read fails with its own error
    // code.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The two-call protocol as a caller uses it; the buffer is exactly as large as the size call says.
    static QByteArray ReadBlock(const QString& path) {
        // Starts at 0xFFFF so the check below proves the size call clears the handle rather than
        // leaving it untouched.
        DWORD handle = 0xFFFF;
        const DWORD size = GetFileVersionInfoSize(path, &handle);
        EXPECT_EQ(handle, 0u);
        if (size == 0)
            return {};
        QByteArray block(qsizetype(size), '\0');
        // The last error is streamed into the failure message so a refused read shows its code.
        EXPECT_TRUE(GetFileVersionInfo(path, handle, size, block.data())) << GetLastError();
        return block;
    }

    QTemporaryDir Dir;
};

// Returns the root value as VS_FIXEDFILEINFO, or null when the query fails or hands back fewer
// bytes than the structure holds, so callers ASSERT_NE before dereferencing.
const VS_FIXEDFILEINFO* FixedInfo(const QByteArray& block) {
    const void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValue(block.constData(), QStringLiteral("\\"), &value, &len) || len < sizeof(VS_FIXEDFILEINFO))
        return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
}

// Maps any failed string lookup to the marker "<missing>", keeping an absent value apart from a
// present but empty one, which comes back as an empty QString.
QString StringValue(const QByteArray& block, const QString& subBlock) {
    QString text;
    return VerQueryValueString(block.constData(), subBlock, text) ? text : QStringLiteral("<missing>");
}

} // namespace

TEST_F(VersionResource, FixedFileInfoOf32And64BitImages) {
    // Runs once with a PE32 and once with a PE32+ optional header, so both header layouts must
    // lead to the same resource.
    for (const bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        // The standard block is built once per header width, and the image wraps it as the
        // executable's version resource.
        const QByteArray versionBlock = StandardVersionInfo().Build();
        const QString path = Write(QStringLiteral("helper.exe"), ExecutableWithVersion(versionBlock, pe32Plus));

        // With a null handle pointer the size call still works, and the size it reports equals the
        // built block's byte count.
        EXPECT_EQ(GetFileVersionInfoSize(path, nullptr), DWORD(versionBlock.size()));
        const QByteArray block = ReadBlock(path);
        EXPECT_EQ(block, versionBlock);
        const VS_FIXEDFILEINFO* info = FixedInfo(block);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(info->dwFileVersionMS, 0x00020000u);
        EXPECT_EQ(info->dwFileVersionLS, 0x000A0019u);
        EXPECT_EQ(info->dwProductVersionMS, 0x00020000u);
        EXPECT_EQ(info->dwProductVersionLS, 0u);
        EXPECT_EQ(info->dwFileType, VFT_APP);
    }
}

TEST_F(VersionResource, TranslationsAndStringsOfSeveralTables) {
    TVersionInfoBuilder info = StandardVersionInfo();
    info.StringTables.append({QStringLiteral("040704B0"),
                              {{QStringLiteral("CompanyName"), QStringLiteral("Prüfwerk GmbH \u20AC")},
                               {QStringLiteral("Comments"), QString()}}});
    // A second translation entry, so the Translation value must hold two LANGANDCODEPAGE records
    // in the order they were added.
    info.Translations.append({0x0407, 1200});
    const QByteArray block = ReadBlock(Write(QStringLiteral("two.exe"), ExecutableWithVersion(info.Build())));
    ASSERT_FALSE(block.isEmpty());

    const void* value = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValue(block.constData(), QStringLiteral("\\VarFileInfo\\Translation"), &value, &len));
    // Each record is two WORDs, so two records give a length of 8 bytes.
    ASSERT_EQ(len, 2 * sizeof(LANGANDCODEPAGE));
    const auto* translations = static_cast<const LANGANDCODEPAGE*>(value);
    EXPECT_EQ(translations[0].wLanguage, 0x0409);
    EXPECT_EQ(translations[0].wCodePage, 1252);
    EXPECT_EQ(translations[1].wLanguage, 0x0407);
    EXPECT_EQ(translations[1].wCodePage, 1200);

    // The raw form: UTF-16 characters inside the block, counted with their terminating zero.
    ASSERT_TRUE(
        VerQueryValue(block.constData(), QStringLiteral("\\StringFileInfo\\040904E4\\FileVersion"), &value, &len));
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(QString::fromUtf16(static_cast<const char16_t*>(value)), QStringLiteral("2.0.10.25"));

    // The rows show several lookup rules. Lookups ignore letter case and accept a path without its
    // leading backslash or with a trailing one. An empty value and a table node both give an empty
    // text. Lookups fail for a name absent from its table, for a table not in the block, and for a
    // path that descends below a leaf value.
    const struct {
        const char* SubBlock;
        QString Expected;
    } cases[] = {
        {"\\StringFileInfo\\040904E4\\CompanyName", QStringLiteral("Karvelo Test Works")},
        {"\\StringFileInfo\\040904E4\\FileDescription", QStringLiteral("Deployment helper")},
        {"\\StringFileInfo\\040904E4\\ProductName", QStringLiteral("Helper")},
        {"\\StringFileInfo\\040904E4\\ProductVersion", QStringLiteral("2.0")},
        {"\\StringFileInfo\\040904E4\\LegalCopyright", QStringLiteral("Copyright \u00A9 2007")},
        {"\\stringfileinfo\\040904e4\\productname", QStringLiteral("Helper")},
        {"StringFileInfo\\040904E4\\ProductName\\", QStringLiteral("Helper")},
        {"\\StringFileInfo\\040704B0\\CompanyName", QStringLiteral("Prüfwerk GmbH \u20AC")},
        {"\\StringFileInfo\\040704B0\\Comments", QString()},
        {"\\StringFileInfo\\040704B0\\ProductName", QStringLiteral("<missing>")},
        {"\\StringFileInfo\\040904B0\\ProductName", QStringLiteral("<missing>")},
        {"\\StringFileInfo\\040904E4", QString()},
        {"\\StringFileInfo\\040904E4\\FileVersion\\More", QStringLiteral("<missing>")},
        {"\\VarFileInfo\\Nothing", QStringLiteral("<missing>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SubBlock);
        EXPECT_EQ(StringValue(block, QString::fromUtf8(c.SubBlock)), c.Expected);
        // Only failed lookups are checked for their code, and each failure here must leave
        // ERROR_RESOURCE_TYPE_NOT_FOUND.
        if (c.Expected == QStringLiteral("<missing>")) {
            EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
        }
    }

    QString text;
    // The root holds the binary fixed info, not text, and the string form refuses it with
    // ERROR_INVALID_PARAMETER rather than the not-found code.
    EXPECT_FALSE(VerQueryValueString(block.constData(), QStringLiteral("\\"), text));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(VersionResource, PicksTheVersionResourceAmongOthers) {
    // Builds blocks that differ only in the build number, so the low version word names which
    // resource was chosen: build 9 gives 0x00030009.
    auto withVersion = [](WORD build) {
        TVersionInfoBuilder info = StandardVersionInfo();
        info.SetFileVersion(1, 2, 3, build);
        return info.Build();
    };
    TPeBuilder pe;
    pe.Pe32Plus = true;
    // Resources of other types, one of them with a named type, sit beside the version resources,
    // so the type lookup has to pick RT_VERSION among them.
    pe.AddNamedTypeResource(QStringLiteral("TYPELIB"), 1, 0x0409, QByteArray(40, 'T'));
    pe.AddResource(3, 1, 0x0409, QByteArray(296, 'I'));       // an icon
    pe.AddResource(24, 1, 0x0409, QByteArray("<assembly/>")); // a manifest
    pe.AddResource(RT_VERSION, 2, 0x0409, withVersion(2));    // not the one the loader asks for
    // Three languages under VS_VERSION_INFO; the low version word tells which was taken, with
    // builds 7, 9 or 12.
    pe.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0407, withVersion(7));
    pe.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0409, withVersion(9));
    pe.AddResource(RT_VERSION, VS_VERSION_INFO, 0x040C, withVersion(12));
    const VS_FIXEDFILEINFO* info = nullptr;
    const QByteArray block = ReadBlock(Write(QStringLiteral("mixed.dll"), pe.Build().Bytes));
    info = FixedInfo(block);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwFileVersionLS, 0x00030009u) << "US English is preferred over other languages";

    TPeBuilder neutral;
    neutral.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0409, withVersion(9));
    // The neutral language beside 0x0409; the expected build 0, read as 0x00030000, shows the
    // neutral one wins.
    neutral.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0000, withVersion(0));
    const QByteArray neutralBlock = ReadBlock(Write(QStringLiteral("neutral.exe"), neutral.Build().Bytes));
    info = FixedInfo(neutralBlock);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwFileVersionLS, 0x00030000u) << "the neutral language comes first";

    TPeBuilder other;
    // A single language that is neither neutral nor 0x0409; build 17 shows up as 0x0011 in the low
    // word.
    other.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0411, withVersion(17));
    const QByteArray otherBlock = ReadBlock(Write(QStringLiteral("other.exe"), other.Build().Bytes));
    info = FixedInfo(otherBlock);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwFileVersionLS, 0x00030011u) << "any language when neither is there";
}

TEST_F(VersionResource, FailuresLeaveTheirReason) {
    TPeBuilder noVersion;
    noVersion.AddResource(24, 1, 0x0409, QByteArray("<assembly/>"));
    TPeBuilder noDirectoryEntry;
    noDirectoryEntry.ResourceDirectoryEntry = false;
    noDirectoryEntry.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0409, StandardVersionInfo().Build());
    TPeBuilder otherName;
    otherName.AddResource(RT_VERSION, 2, 0x0409, StandardVersionInfo().Build());
    TVersionInfoBuilder wrongKey = StandardVersionInfo();
    wrongKey.RootKey = QStringLiteral("VS_VERSION_INFX");
    QByteArray notPe = ExecutableWithVersion(StandardVersionInfo().Build());
    notPe[0x80] = 'N'; // "NE" where "PE" belongs
    QByteArray unknownMagic = ExecutableWithVersion(StandardVersionInfo().Build());
    // The PE signature at 0x80 takes 4 bytes and the file header 20 more, so offset 0x80 + 24 is
    // the optional header's magic word.
    unknownMagic[0x80 + 24] = 0x07;

    // A folder named like an executable, so that opening a folder can be shown to give
    // ERROR_ACCESS_DENIED.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.exe")));
    const struct {
        const char* What;
        QString Path;
        DWORD Error;
    } cases[] = {
        {"missing file", Dir.filePath(QStringLiteral("missing.exe")), ERROR_FILE_NOT_FOUND},
        {"missing folder", Dir.filePath(QStringLiteral("nowhere/missing.exe")), ERROR_PATH_NOT_FOUND},
        {"empty name", QString(), ERROR_PATH_NOT_FOUND},
        {"a folder", Dir.filePath(QStringLiteral("folder.exe")), ERROR_ACCESS_DENIED},
        {"empty file", Write(QStringLiteral("empty.exe"), {}), ERROR_BAD_EXE_FORMAT},
        {"text file", Write(QStringLiteral("readme.txt"), QByteArray("MZ is how this text starts\r\n").repeated(4)),
         ERROR_BAD_EXE_FORMAT},
        {"not a PE image", Write(QStringLiteral("old.exe"), notPe), ERROR_BAD_EXE_FORMAT},
        {"unknown optional header", Write(QStringLiteral("magic.exe"), unknownMagic), ERROR_BAD_EXE_FORMAT},
        {"no resources", Write(QStringLiteral("bare.exe"), TPeBuilder().Build().Bytes), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"resource section not in the directory", Write(QStringLiteral("nodir.exe"), noDirectoryEntry.Build().Bytes),
         ERROR_RESOURCE_DATA_NOT_FOUND},
        {"no version resource", Write(QStringLiteral("manifest.exe"), noVersion.Build().Bytes),
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"version resource of another name", Write(QStringLiteral("name2.exe"), otherName.Build().Bytes),
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"version block with a wrong key", Write(QStringLiteral("key.exe"), ExecutableWithVersion(wrongKey.Build())),
         ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Starts non-zero so the check below proves a failing size call still clears the handle.
        DWORD handle = 77;
        // Cleared before each call so a code left by an earlier call cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSize(c.Path, &handle), 0u);
        EXPECT_EQ(GetLastError(), c.Error);
        EXPECT_EQ(handle, 0u);
        char buffer[4096];
        SetLastError(0);
        EXPECT_FALSE(GetFileVersionInfo(c.Path, 0, sizeof buffer, buffer));
        EXPECT_EQ(GetLastError(), c.Error);
    }

    // RawSystemMessage gives the message text unformatted, so the insertion mark %1 and the
    // trailing CR LF stay in it.
    EXPECT_EQ(RawSystemMessage(ERROR_BAD_EXE_FORMAT), QStringLiteral("%1 is not a valid Win32 application.\r\n"));
    EXPECT_EQ(RawSystemMessage(ERROR_RESOURCE_DATA_NOT_FOUND),
              QStringLiteral("The specified image file did not contain a resource section.\r\n"));
    EXPECT_EQ(RawSystemMessage(ERROR_RESOURCE_TYPE_NOT_FOUND),
              QStringLiteral("The specified resource type cannot be found in the image file.\r\n"));
}

TEST_F(VersionResource, BufferSmallerThanTheBlockIsRefusedUntouched) {
    const QString path = Write(QStringLiteral("helper.exe"), ExecutableWithVersion(StandardVersionInfo().Build()));
    const DWORD size = GetFileVersionInfoSize(path, nullptr);
    ASSERT_GT(size, 0u);
    // Filled with 0x5A so the comparison below proves the refused call wrote no byte.
    QByteArray buffer(qsizetype(size), '\x5A');
    EXPECT_FALSE(GetFileVersionInfo(path, 0, size - 1, buffer.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer, QByteArray(qsizetype(size), '\x5A'));
    EXPECT_TRUE(GetFileVersionInfo(path, 0, size, buffer.data()));
    // A successful read sets the last error to ERROR_SUCCESS rather than leaving
    // ERROR_INSUFFICIENT_BUFFER from the call before.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(VersionResource, ValuesAreKeptInsideTheirNodes) {
    // A root value too short for VS_FIXEDFILEINFO is refused rather than read past.
    TVersionInfoBuilder shortRoot = StandardVersionInfo();
    shortRoot.HasFixedOverride = true;
    // Twenty bytes, well under the 52 bytes of VS_FIXEDFILEINFO.
    shortRoot.FixedOverride = QByteArray(20, '\1');
    QByteArray block = ReadBlock(Write(QStringLiteral("short.exe"), ExecutableWithVersion(shortRoot.Build())));
    ASSERT_FALSE(block.isEmpty());
    const void* value = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValue(block.constData(), QStringLiteral("\\"), &value, &len));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    // The short root does not stop the walk to the string tables after it.
    EXPECT_EQ(StringValue(block, QStringLiteral("\\StringFileInfo\\040904E4\\ProductName")), QStringLiteral("Helper"));

    // No fixed info at all.
    TVersionInfoBuilder noRoot = StandardVersionInfo();
    noRoot.HasFixedOverride = true;
    block = ReadBlock(Write(QStringLiteral("noroot.exe"), ExecutableWithVersion(noRoot.Build())));
    EXPECT_FALSE(VerQueryValue(block.constData(), QStringLiteral("\\"), &value, &len));
    EXPECT_EQ(StringValue(block, QStringLiteral("\\StringFileInfo\\040904E4\\FileVersion")),
              QStringLiteral("2.0.10.25"));

    // String lengths stored in bytes claim twice the characters there are; the text stays whole and the
    // next names are still found.
    TVersionInfoBuilder byteLengths = StandardVersionInfo();
    byteLengths.StringLengthsInBytes = true;
    block = ReadBlock(Write(QStringLiteral("bytes.exe"), ExecutableWithVersion(byteLengths.Build())));
    ASSERT_TRUE(
        VerQueryValue(block.constData(), QStringLiteral("\\StringFileInfo\\040904E4\\ProductName"), &value, &len));
    // "Helper" with its zero is 7 characters; a byte count would claim 14, and the bound of 8
    // rejects that doubled claim.
    EXPECT_LE(len, 8u);
    for (const char* name : {"CompanyName", "FileVersion", "ProductName", "ProductVersion"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(StringValue(block, QStringLiteral("\\StringFileInfo\\040904E4\\") + QLatin1String(name)),
                  QStringLiteral("<missing>"));
    }
    // The last string keeps its exact text, so the doubled length did not pull in the bytes that
    // follow it.
    EXPECT_EQ(StringValue(block, QStringLiteral("\\StringFileInfo\\040904E4\\ProductVersion")), QStringLiteral("2.0"));
}

namespace {

// Every query a caller makes, on a block held in a buffer of exactly its size so that the address
// sanitizer sees any read past it. Touches every byte each successful query hands out.
void QueryEverything(const QByteArray& versionBlock) {
    const auto buffer = std::make_unique<char[]>(size_t(versionBlock.size()));
    std::copy(versionBlock.cbegin(), versionBlock.cend(), buffer.get());
    unsigned sum = 0;
    for (const char* subBlock :
         {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\FileVersion",
          "\\StringFileInfo\\040904E4\\CompanyName", "\\StringFileInfo\\040904E4\\ProductVersion",
          "\\StringFileInfo\\040904E4", "\\StringFileInfo", "\\VarFileInfo"}) {
        const void* value = nullptr;
        UINT len = 0;
        const QString path = QString::fromLatin1(subBlock);
        if (VerQueryValue(buffer.get(), path, &value, &len)) {
            const auto* bytes = static_cast<const unsigned char*>(value);
            const auto* begin = reinterpret_cast<const unsigned char*>(buffer.get());
            const auto* end = begin + versionBlock.size();
            // The length counts characters or bytes by the node's stored type, which damage may have
            // changed; either way the bytes it names lie inside the block.
            ASSERT_GE(bytes, begin);
            ASSERT_LE(bytes + len, end);
            // Paths with three backslashes name a string value, whose length counts UTF-16
            // characters. For those, the loop touches twice that many bytes when they fit in the
            // block, and otherwise only len bytes.
            const bool text = path.count(QLatin1Char('\\')) == 3;
            const size_t byteCount = text && bytes + 2 * size_t(len) <= end ? 2 * size_t(len) : len;
            for (size_t i = 0; i < byteCount; ++i)
                sum += bytes[i];
        }
        QString text;
        VerQueryValueString(buffer.get(), path, text);
        // The string form runs on every path too, and its text length is folded into the sum; its
        // result is ignored because failure is allowed here.
        sum += unsigned(text.size());
    }
    (void)sum;
}

} // namespace

// Cuts the image at every length, for both header widths. Each cut must give either the whole
// block or ERROR_BAD_EXE_FORMAT with an empty output.
TEST(VersionResourceDamage, TruncatedImagesFailCleanly) {
    for (const bool pe32Plus : {false, true}) {
        const QByteArray image = ExecutableWithVersion(StandardVersionInfo().Build(), pe32Plus);
        QByteArray whole;
        // The uncut image's block is the reference every successful cut must match.
        ASSERT_EQ(ExtractVersionResource(image, whole), ERROR_SUCCESS);
        for (qsizetype length = 0; length < image.size(); ++length) {
            SCOPED_TRACE(length);
            // A copy of exactly this length, so reading past it is caught.
            const QByteArray cut(image.constData(), length);
            QByteArray block;
            const DWORD error = ExtractVersionResource(cut, block);
            if (error == ERROR_SUCCESS) {
                EXPECT_EQ(block, whole); // only the section's padding was cut away
            } else {
                EXPECT_TRUE(block.isEmpty());
                EXPECT_EQ(error, ERROR_BAD_EXE_FORMAT);
            }
        }
    }
}

// Sets every header byte and every resource byte to each of five values. Each result must be a
// known error, or a block on which every query stays inside its bounds.
TEST(VersionResourceDamage, DamagedBytesNeverLeadOutOfBounds) {
    TPeBuilder pe;
    pe.AddNamedTypeResource(QStringLiteral("TYPELIB"), 1, 0x0409, QByteArray(12, 'T'));
    pe.AddResource(24, 1, 0x0409, QByteArray("<assembly/>"));
    TVersionInfoBuilder info = StandardVersionInfo();
    info.Translations.append({0x0407, 1200});
    pe.AddResource(RT_VERSION, VS_VERSION_INFO, 0x0409, info.Build());
    const TPeBuilder::TImage image = pe.Build();

    // Every code a damaged image may produce; any other code fails the test and reports the offset
    // that caused it.
    const DWORD expectedErrors[] = {ERROR_SUCCESS,
                                    ERROR_BAD_EXE_FORMAT,
                                    ERROR_RESOURCE_DATA_NOT_FOUND,
                                    ERROR_RESOURCE_TYPE_NOT_FOUND,
                                    ERROR_RESOURCE_NAME_NOT_FOUND,
                                    ERROR_INVALID_DATA};
    int readable = 0;
    int refused = 0;
    // Every byte of the headers and of the resource data, each set to a few telling values.
    QList<qsizetype> offsets;
    for (qsizetype at = 0; at < 0x200; ++at)
        offsets.append(at);
    // The resource data's offsets as the builder reports them, so damage reaches the resource
    // directory and the version block itself.
    for (qsizetype at = 0; at < image.ResourceSize; ++at)
        offsets.append(image.ResourceOffset + at);
    for (const qsizetype at : offsets) {
        for (const char damage : {'\x00', '\x01', '\x7F', '\x80', '\xFF'}) {
            QByteArray damaged = image.Bytes;
            // An unchanged byte would only test the undamaged image again, so it is skipped.
            if (damaged[at] == damage)
                continue;
            damaged[at] = damage;
            QByteArray block;
            const DWORD error = ExtractVersionResource(damaged, block);
            ASSERT_NE(std::find(std::begin(expectedErrors), std::end(expectedErrors), error), std::end(expectedErrors))
                << "offset " << at << " error " << error;
            if (error != ERROR_SUCCESS) {
                ++refused;
                continue;
            }
            ++readable;
            // Six bytes is the node header of three WORDs (length, value length, type), the least
            // a block can hold for the queries to start.
            ASSERT_GE(block.size(), 6);
            QueryEverything(block);
            // A failed ASSERT inside QueryEverything only leaves that helper; this check stops the
            // whole loop after the first out-of-bounds finding.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
    // Both outcomes must occur, or the damage did not reach what matters.
    EXPECT_GT(readable, 0);
    EXPECT_GT(refused, 0);
}
