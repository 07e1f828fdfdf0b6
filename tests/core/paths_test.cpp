/*
 * Checks the path helpers against table-driven cases. The first test splits Windows drive, UNC and
 * forward-slash paths into folder, folder with separator, file name and last named part, then
 * joins and trims. The second decides whether a relative name, joined to a folder, stays inside
 * that folder.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

// ExtractFileDir drops only the last separator, so a doubled trailing backslash keeps one.
// ExtractFilePath keeps everything up to and including that separator. LastPathName skips trailing
// separators to reach the final named part, e.g. "Tools" from "C:\Tools\" where ExtractFileName
// gives "". The empty path gives empty parts throughout.
TEST(Paths, SplitAndJoinWindowsAndNativePaths) {
    struct TCase {
        const char16_t* Path;
        const char16_t* Dir;
        const char16_t* FilePath;
        const char16_t* Name;
        const char16_t* LastName;
    };
    const TCase cases[] = {
        {u"C:\\Tools\\app.exe", u"C:\\Tools", u"C:\\Tools\\", u"app.exe", u"app.exe"},
        {u"C:\\Tools\\", u"C:\\Tools", u"C:\\Tools\\", u"", u"Tools"},
        {u"\\\\PC1\\C$\\Docs\\\\", u"\\\\PC1\\C$\\Docs\\", u"\\\\PC1\\C$\\Docs\\\\", u"", u"Docs"},
        {u"/tmp/source/", u"/tmp/source", u"/tmp/source/", u"", u"source"},
        {u"app.exe", u"", u"", u"app.exe", u"app.exe"},
        {u"", u"", u"", u"", u""},
    };
    // SCOPED_TRACE labels every failure in the iteration with the path being split.
    for (const TCase& c : cases) {
        const QString path = QString::fromUtf16(c.Path);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ExtractFileDir(path), QString::fromUtf16(c.Dir));
        EXPECT_EQ(ExtractFilePath(path), QString::fromUtf16(c.FilePath));
        EXPECT_EQ(ExtractFileName(path), QString::fromUtf16(c.Name));
        EXPECT_EQ(LastPathName(path), QString::fromUtf16(c.LastName));
    }
    // JoinPath adds a backslash only when the folder lacks one, so both forms give the same
    // result.
    EXPECT_EQ(JoinPath(u"C:\\Tools\\"_qs, u"a.txt"_qs), u"C:\\Tools\\a.txt"_qs);
    EXPECT_EQ(JoinPath(u"C:\\Tools"_qs, u"a.txt"_qs), u"C:\\Tools\\a.txt"_qs);
    // A drive root is trimmed like any folder: "C:\" becomes "C:", with no special case.
    EXPECT_EQ(ExcludeTrailingBackslash(u"C:\\"_qs), u"C:"_qs);
}

// Rejected names include a rooted path, a drive letter with or without a backslash, a UNC prefix,
// and a ".." component under either separator, including the ".. " and "..." forms. Dots elsewhere
// in a component, a leading dot and the empty name all pass.
TEST(Paths, ANameStaysInsideItsFolderOnlyWithoutRootDriveOrParent) {
    struct TCase {
        const char16_t* Name;
        bool Stays;
    };
    const TCase cases[] = {
        {u"Word", true},
        {u"Office\\Word.lnk", true},
        {u"Tools/Sub\\x", true},
        {u"Word 1.2", true},
        {u"..Word..", true},
        {u".hidden", true},
        {u"", true},
        {u"..\\..\\..\\evil", false},
        {u"../../victim", false},
        {u"Office\\..\\..\\evil", false},
        {u"x.lnk\\..\\..\\..\\..\\WINDOWS\\system32\\victim.dll", false},
        {u"Office/..", false},
        {u"..", false},
        {u".. \\evil", false}, // Windows drops the trailing blank: ".."
        {u"...\\evil", false},
        {u"\\WINDOWS\\evil", false},
        {u"/etc/evil", false},
        {u"\\\\server\\share\\evil", false},
        {u"C:\\evil", false},
        {u"c:evil", false},
    };
    for (const TCase& c : cases) {
        const QString name = QString::fromUtf16(c.Name);
        EXPECT_EQ(StaysInsideFolder(name), c.Stays) << name.toStdString();
    }
}
