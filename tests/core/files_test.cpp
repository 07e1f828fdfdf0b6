/*
 * The tests cover two kinds of file helpers. Pure text and number functions come first:
 * administrative share paths, last path names, version comparison, and operating system kinds.
 * Then the helpers run against the simulated network's machines: tree copy, move, delete and
 * listing, folder and lock tests, file versions of built executables, and operating system kinds
 * from the registry. The network tests write files straight into a machine's drive folder through
 * Drive and Put, act on them through Windows paths, and check the result on disk with Tree.
 */
#include "core/files.h"
#include "core/log.h"
#include "platform/win/files.h"
#include "platform/win/sysinfo.h"
#include "platform/win/thread.h"
#include "tests/platform/win/filesnetwork.h"
#include "tests/platform/win/pebuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using simnet::TSimNetwork;

namespace {

// ---- texts and numbers ----------------------------------------------------------------------------

TEST(FilePaths, AdminSharePathOfALocalPath) {
    // Only a path that starts with a drive letter and colon maps to a share. The machine name is
    // upper-cased with its leading backslashes dropped, while the drive letter keeps its case. Any
    // other path empties the result, replacing the stale value.
    const struct {
        const char* Machine;
        const char* Path;
        const char* Unc;
    } cases[] = {
        {"pc1", "C:\\Documents and Settings\\All Users", "\\\\PC1\\C$\\Documents and Settings\\All Users"},
        {"\\\\pc1", "d:\\Data", "\\\\PC1\\d$\\Data"},
        {"Pc1", "C:", "\\\\PC1\\C$"},
        {"pc1", "\\Documents and Settings", ""},
        {"pc1", "%SystemDrive%\\x", ""},
        {"pc1", "", ""},
    };
    for (const auto& c : cases) {
        QString unc = QStringLiteral("stale");
        ToAdminSharePath(QString::fromLatin1(c.Machine), QString::fromLatin1(c.Path), unc);
        EXPECT_EQ(unc, QString::fromLatin1(c.Unc)) << c.Path;
    }
}

TEST(FilePaths, LastPathName) {
    const struct {
        const char* Path;
        bool Found;
        const char* Result;
    } cases[] = {
        {"C:\\WINDOWS", true, "WINDOWS"},
        {"C:\\WINDOWS\\", true, "WINDOWS"},
        {"\\\\PC1\\C$\\Program Files\\Tool\\", true, "Tool"},
        {"WINDOWS", false, "WINDOWS"},
        {"WINDOWS\\", false, "WINDOWS\\"},
        {"C:\\", false, "C:\\"},
        {"/home/admin/Tool/", true, "Tool"},
    };
    // A trailing separator is dropped before the last name is taken, and forward slashes count as
    // separators too. A path with no separator before its name, or a drive root, is left as it was
    // and gives false.
    for (const auto& c : cases) {
        QString path = QString::fromLatin1(c.Path);
        EXPECT_EQ(ExtractLastPathName(path), c.Found) << c.Path;
        EXPECT_EQ(path, QString::fromLatin1(c.Result)) << c.Path;
    }
    // A name of 300 characters comes back cut, so that the whole result is 260 characters long.
    QString longPath = QStringLiteral("C:\\") + QString(300, u'n');
    ASSERT_TRUE(ExtractLastPathName(longPath));
    EXPECT_EQ(longPath.size(), 260);
}

TEST(FileVersions, CompareVersions) {
    const struct {
        const char* A;
        const char* B;
        int Result;
    } cases[] = {
        {"5.00", "6.0", 3}, {"4.72", "4.72", 1},         {"", "1.0", 0},
        {"1.0", "", 0},     {"5.00", "5.0.0.0", 1},      {"6.0.2900.1", "6.0.2900", 2},
        {"1.10", "1.9", 2}, {"65537.0", "1.0", 1},       {"-1", "65535", 1},
        {"x.2", "0.2", 1},  {"2.0.0.0.9", "2.0.0.0", 1}, {" 7", "7", 1},
    };
    // The result is 0 when either side is empty, 1 when both are equal, 2 when A is greater and 3
    // when B is greater. Parts compare as numbers, so 1.10 beats 1.9. They wrap to 16 bits, so
    // 65537 equals 1 and -1 equals 65535. A part that is not a number is 0, leading spaces are
    // ignored, and only four parts count.
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Result) << c.A << " " << c.B;
}

TEST(OSKinds, FromVersionTextAndVersionInfo) {
    const struct {
        const char* Text;
        TOSKind Kind;
    } texts[] = {
        {"3.51", osNT3},    {"4.0", osNT4},     {"5.0", os2000},    {"5.1", osXP},    {"5.2", os2003},
        {"5.3", osUnknown}, {"6.0", osVista},   {"6.1", osVista},   {"6", osUnknown}, {" 5 . 1 ", osXP},
        {"5.x", os2000},    {"x.1", osUnknown}, {"7.0", osUnknown}, {"", osUnknown},
    };
    // A major and minor version are both needed, so "6" is unknown. A minor that is not a number
    // reads as 0, which makes "5.x" Windows 2000. Spaces around the parts are ignored, and 6.1
    // still counts as Vista.
    for (const auto& t : texts)
        EXPECT_EQ(OSKindFromVersionText(QString::fromLatin1(t.Text)), t.Kind) << t.Text;

    const struct {
        DWORD Platform, Major, Minor;
        TOSKind Kind;
    } infos[] = {
        {VER_PLATFORM_WIN32s, 3, 1, osWin32s},           {VER_PLATFORM_WIN32_WINDOWS, 4, 0, os95},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, os98},       {VER_PLATFORM_WIN32_WINDOWS, 4, 90, osMe},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 100, osUnknown}, {VER_PLATFORM_WIN32_WINDOWS, 5, 0, osUnknown},
        {VER_PLATFORM_WIN32_NT, 3, 51, osNT3},           {VER_PLATFORM_WIN32_NT, 4, 0, osNT4},
        {VER_PLATFORM_WIN32_NT, 5, 0, os2000},           {VER_PLATFORM_WIN32_NT, 5, 1, osXP},
        {VER_PLATFORM_WIN32_NT, 5, 2, os2003},           {VER_PLATFORM_WIN32_NT, 5, 3, osUnknown},
        {VER_PLATFORM_WIN32_NT, 6, 1, osVista},          {VER_PLATFORM_WIN32_NT, 10, 0, osUnknown},
    };
    // On the 9x platform anything past 4.90, or a major of 5, is unknown. On NT, 5.3 and 10.0 are
    // unknown while 6.1 still maps to Vista.
    for (const auto& i : infos) {
        OSVERSIONINFO info;
        info.dwPlatformId = i.Platform;
        info.dwMajorVersion = i.Major;
        info.dwMinorVersion = i.Minor;
        EXPECT_EQ(OSKindFromVersionInfo(info), i.Kind) << i.Platform << " " << i.Major << "." << i.Minor;
    }
}

// ---- on the network ---------------------------------------------------------------------------------

class NeverStarted final : public TThread {
protected:
    // A thread whose work does nothing; it is never started, only marked terminated, so it can be
    // passed as an already cancelled worker.
    void Execute() override {}
};

// Drive maps a machine name to the folder behind its drive C: inside the test's network folder.
class FilesOnNetwork : public filesnet::FilesNetworkTest {
protected:
    QString Drive(const char* machine) const { return filesnet::Drive(Dir.path(), machine); }
    // Walks the folder breadth first and lists every entry, hidden ones included. Each entry is a
    // path relative to native, with a trailing slash on folders, and the list is sorted so the
    // comparison does not depend on walk order.
    static QStringList Tree(const QString& native) {
        QStringList names;
        const QDir root(native);
        QStringList pending{native};
        while (!pending.isEmpty()) {
            const QString dir = pending.takeFirst();
            for (const QFileInfo& info :
                 QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
                names.append(root.relativeFilePath(info.filePath()) + (info.isDir() ? "/" : ""));
                if (info.isDir())
                    pending.append(info.filePath());
            }
        }
        names.sort();
        return names;
    }
    // A small source tree on the local machine's drive C:, with names without a dot and marked files.
    void MakeSource() {
        // C: on the local machine is ADMINPC's drive folder, so the marks can be set through the
        // Windows path right after Put writes each file.
        const QString src = Drive("ADMINPC") + "/Source";
        Put(src + "/README", "readme");
        Put(src + "/setup.ini", "ini");
        Put(src + "/Bin/tool.exe", "exe");
        Put(src + "/Bin/LICENSE", "license");
        Put(src + "/Bin/Deep/data.bin", "bin");
        QDir().mkpath(src + "/Empty");
        ASSERT_TRUE(SetFileAttributes(QStringLiteral("C:\\Source\\setup.ini"), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributes(QStringLiteral("C:\\Source\\Bin\\LICENSE"),
                                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    }
    // Puts a known text and code in the last-error slot, so a later check of the code shows
    // whether the call under test wrote its own.
    static void ResetSlot() { ReportErrorText(QStringLiteral("before"), false, 0xE00200FFu); }
};

// The whole source tree as Tree lists it, including the hidden LICENSE and the empty folder.
const QStringList kSourceTree = {"Bin/",   "Bin/Deep/", "Bin/Deep/data.bin", "Bin/LICENSE", "Bin/tool.exe",
                                 "Empty/", "README",    "setup.ini"};

TEST_F(FilesOnNetwork, TreeCopyOverAnAdministrativeShareTakesEveryName) {
    MakeSource();
    // The source has a trailing backslash and the target uses lower-case machine and share names;
    // both are accepted.
    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source\\"), QStringLiteral("*.*"),
                               QStringLiteral("\\\\pc1\\c$\\Program Files\\Source"), true, cmOverwrite, true));
    const QString target = Drive("PC1") + "/Program Files/Source";
    EXPECT_EQ(Tree(target), kSourceTree);
    EXPECT_EQ(Contents(target + "/README"), QByteArray("readme"));
    EXPECT_EQ(Contents(target + "/Bin/LICENSE"), QByteArray("license"));
    // The copies are plain files: the tree operation clears the marks of each source file first.
    EXPECT_EQ(GetFileAttributes(QStringLiteral("C:\\Source\\setup.ini")), FILE_ATTRIBUTE_NORMAL);
    // The copy carries only the archive mark, not the read-only mark the source file had.
    EXPECT_EQ(GetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Program Files\\Source\\setup.ini")),
              FILE_ATTRIBUTE_ARCHIVE);

    // Copy modes on a second run: keep leaves a changed target alone, overwrite replaces it, fail stops.
    Put(target + "/README", "changed");
    Put(Drive("ADMINPC") + "/Source/README", "newer");
    // This second run goes over the same target, with README changed on both sides before it.
    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                               QStringLiteral("\\\\PC1\\C$\\Program Files\\Source"), true, cmKeepExisting, true));
    EXPECT_EQ(Contents(target + "/README"), QByteArray("changed"));
    EXPECT_FALSE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                                QStringLiteral("\\\\PC1\\C$\\Program Files\\Source"), true, cmFailIfExists, true));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                               QStringLiteral("\\\\PC1\\C$\\Program Files\\Source"), true, cmOverwrite, true));
    EXPECT_EQ(Contents(target + "/README"), QByteArray("newer"));

    // A mask other than "*.*" keeps the library's pattern match; "*" too takes every name.
    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.EXE"),
                               QStringLiteral("\\\\PC1\\D$\\Exe"), true, cmOverwrite, true));
    // Only tool.exe matches *.EXE, whatever its case, yet every folder on the way is still made,
    // the empty one too.
    EXPECT_EQ(Tree(filesnet::Drive(Dir.path(), "PC1", "D") + "/Exe"),
              QStringList({"Bin/", "Bin/Deep/", "Bin/tool.exe", "Empty/"}));
    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*"), QStringLiteral("\\\\PC1\\D$\\All"),
                               true, cmOverwrite, true));
    EXPECT_EQ(Tree(filesnet::Drive(Dir.path(), "PC1", "D") + "/All"), kSourceTree);
}

TEST_F(FilesOnNetwork, TreeDeleteRemovesEveryNameAndTheFolder) {
    MakeSource();
    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                               QStringLiteral("\\\\PC1\\C$\\Apps\\Source"), true, cmOverwrite, true));
    // The copy's README is made read-only and hidden, so the delete has to get past both marks.
    ASSERT_TRUE(SetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Apps\\Source\\README"),
                                  FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Apps\\Source"), QStringLiteral("*.*"), true, true));
    EXPECT_FALSE(QFileInfo::exists(Drive("PC1") + "/Apps/Source"));
    EXPECT_TRUE(QFileInfo(Drive("PC1") + "/Apps").isDir());

    // Moving takes the tree away from its source.
    ASSERT_TRUE(ProcessFolderTree(tmMove, QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                                  QStringLiteral("\\\\PC1\\C$\\Moved"), true, cmOverwrite, true));
    EXPECT_EQ(Tree(Drive("PC1") + "/Moved"), kSourceTree);
    // The move takes away the source folder itself, not only its contents.
    EXPECT_FALSE(QFileInfo::exists(Drive("ADMINPC") + "/Source"));
}

// The callback is asked before each subfolder as before each file: a folder it vetoes is neither made by a copy
// nor entered by a removal, and counts as a failure; without stopping, the rest of the tree goes on.
TEST_F(FilesOnNetwork, ATreeOperationAsksTheCallbackBeforeEachFolder) {
    MakeSource();
    QStringList asked;
    // Records the last part of each folder name it is asked about and refuses only the name ending
    // in \Bin. Files are not recorded, and none of them ends so.
    const auto vetoBin = [&asked](const QString& name, DWORD attributes) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            asked.append(name.section(u'\\', -1));
        return !name.endsWith(QLatin1StringView("\\Bin"));
    };
    // With false in the fourth place the walk goes on past the vetoed Bin, so the other names are
    // copied while the result is still false.
    EXPECT_FALSE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                                QStringLiteral("\\\\PC1\\C$\\Copy"), false, cmOverwrite, true, vetoBin));
    asked.sort();
    // Deep is never asked about, because its parent Bin is never entered.
    EXPECT_EQ(asked, QStringList({"Bin", "Empty"}));
    EXPECT_EQ(Tree(Drive("PC1") + "/Copy"), QStringList({"Empty/", "README", "setup.ini"}));

    ASSERT_TRUE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"), QStringLiteral("\\\\PC1\\C$\\Copy"),
                               true, cmOverwrite, true));
    asked.clear();
    EXPECT_FALSE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Copy"), QStringLiteral("*.*"), false, true, vetoBin));
    asked.sort();
    EXPECT_EQ(asked, QStringList({"Bin", "Empty"}));
    // The removal leaves the vetoed Bin whole and takes the rest, and Copy itself stays because it
    // is not empty.
    EXPECT_EQ(Tree(Drive("PC1") + "/Copy"),
              QStringList({"Bin/", "Bin/Deep/", "Bin/Deep/data.bin", "Bin/LICENSE", "Bin/tool.exe"}));
}

TEST_F(FilesOnNetwork, TreeDeleteStopsAtAHeldOpenFileAndReportsFailure) {
    // The profile folder already holds the NTUSER.DAT hive of the network, which the machine keeps
    // open; the three added files sort around it.
    const QString profile = Drive("PC1") + "/Documents and Settings/jsmith";
    Put(profile + "/Desktop/a.lnk");
    Put(profile + "/ntuser.ini");
    Put(profile + "/zzz.log");

    EXPECT_FALSE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\jsmith"), QStringLiteral("*.*"),
                                  true, true));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // The subfolder went first, then the files in name order up to the held hive; the rest stays.
    EXPECT_EQ(Tree(profile), QStringList({"NTUSER.DAT", "ntuser.ini", "zzz.log"}));

    // Without stopping, every other file goes, and the folder stays with the hive.
    EXPECT_FALSE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\jsmith"), QStringLiteral("*.*"),
                                  false, true));
    EXPECT_EQ(Tree(profile), QStringList({"NTUSER.DAT"}));
    EXPECT_TRUE(IsFileLocked(QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\jsmith\\NTUSER.DAT")));
}

TEST_F(FilesOnNetwork, TreeOperationsFailWhereTheShareRefuses) {
    MakeSource();
    ResetSlot();
    // LOCKED refuses access, so nothing of the copy arrives on it.
    EXPECT_FALSE(CopyFolderTree(QStringLiteral("C:\\Source"), QStringLiteral("*.*"),
                                QStringLiteral("\\\\LOCKED\\C$\\Source"), true, cmOverwrite, true));
    EXPECT_FALSE(QFileInfo::exists(Drive("LOCKED") + "/Source"));
    // Deleting the root of the refusing share fails with access denied, and the file already there
    // stays.
    EXPECT_FALSE(DeleteFolderTree(QStringLiteral("\\\\LOCKED\\C$"), QStringLiteral("*.*"), true, true));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(QFileInfo::exists(Drive("LOCKED") + "/secret.txt"));

    // An offline machine or a missing source folder is no empty tree.
    ResetSlot();
    EXPECT_FALSE(DeleteFolderTree(QStringLiteral("\\\\OFFPC\\C$\\Apps"), QStringLiteral("*.*"), true, true));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_BAD_NETPATH));
    ResetSlot();
    EXPECT_FALSE(CopyFolderTree(QStringLiteral("\\\\OFFPC\\C$\\Apps"), QStringLiteral("*.*"),
                                QStringLiteral("C:\\Copy"), true, cmOverwrite, true));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_BAD_NETPATH));
    // A missing local source fails with file not found, and no target folder is made.
    EXPECT_FALSE(CopyFolderTree(QStringLiteral("C:\\NoSource"), QStringLiteral("*.*"), QStringLiteral("C:\\Copy"), true,
                                cmOverwrite, true));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(QFileInfo::exists(Drive("ADMINPC") + "/Copy"));
}

// The folder Docs holds only a.doc, so a mask of *.txt matches nothing in it.
TEST_F(FilesOnNetwork, TreeDeleteOfAnEmptyOrUnmatchedFolder) {
    QDir().mkpath(Drive("PC1") + "/Empty");
    Put(Drive("PC1") + "/Docs/a.doc");

    // Without recursion, nothing matching is a failure with error 2 and the folder stays.
    ResetSlot();
    EXPECT_FALSE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Docs"), QStringLiteral("*.txt"), true, false));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(QFileInfo::exists(Drive("PC1") + "/Docs/a.doc"));
    // With it, a folder whose files do not all match stays, the result is true and 145 is left.
    ResetSlot();
    EXPECT_TRUE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Docs"), QStringLiteral("*.txt"), true, true));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_DIR_NOT_EMPTY));
    // An empty folder is removed.
    EXPECT_TRUE(DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Empty"), QStringLiteral("*.*"), true, true));
    EXPECT_FALSE(QFileInfo::exists(Drive("PC1") + "/Empty"));
    // A veto of the callback is a failure of that file.
    EXPECT_FALSE(
        DeleteFolderTree(QStringLiteral("\\\\PC1\\C$\\Docs"), QStringLiteral("*.*"), true, true,
                         [](const QString& name, DWORD) { return !name.endsWith(QLatin1StringView("a.doc")); }));
    EXPECT_TRUE(QFileInfo::exists(Drive("PC1") + "/Docs/a.doc"));
}

TEST_F(FilesOnNetwork, ListFilesWithFolderLinesAndAttributeFilter) {
    MakeSource();
    TFileNameList list;
    ASSERT_TRUE(ListFiles(list, QStringLiteral("C:\\Source"), QStringLiteral("*.*"), true, true, lfFiles | lfFolderLine,
                          faAnyFile));
    // A folder line comes after the lines of its subfolders and just before its own files, so the
    // deepest folder comes first. The empty folder, which has no files, gets no line.
    EXPECT_EQ(list.Names(), QStringList({"C:\\Source\\Bin\\Deep", "C:\\Source\\Bin\\Deep\\data.bin", "C:\\Source\\Bin",
                                         "C:\\Source\\Bin\\LICENSE", "C:\\Source\\Bin\\tool.exe", "C:\\Source",
                                         "C:\\Source\\README", "C:\\Source\\setup.ini"}));
    // A folder line carries the object 1 and a file line carries 0.
    EXPECT_EQ(list.Object(0), 1);
    EXPECT_EQ(list.Object(1), 0);

    // Hidden and system files and folders are found only when the filter names them.
    list.Clear();
    // With false in the third place, names come without their folder. Folders appear among files,
    // each before its contents, and the hidden LICENSE is left out because the filter does not
    // name hidden or system.
    ASSERT_TRUE(ListFiles(list, QStringLiteral("C:\\Source"), QStringLiteral("*"), false, true, lfFiles | lfFolders,
                          faReadOnly | faArchive | faDirectory));
    EXPECT_EQ(list.Names(), QStringList({"Bin", "Deep", "data.bin", "tool.exe", "Empty", "README", "setup.ini"}));
    list.Clear();
    // Without recursion only the two files directly in Source are listed; Bin and Empty are not.
    ASSERT_TRUE(ListFiles(list, QStringLiteral("C:\\Source"), QStringLiteral("*.*"), false, false, lfFiles, faArchive));
    EXPECT_EQ(list.Names(), QStringList({"README", "setup.ini"}));

    // Every folder, and the folders alone.
    list.Clear();
    // From the share root, ListFolders lists the profiles folder and the one profile inside it,
    // with full paths.
    ASSERT_TRUE(ListFolders(list, QStringLiteral("\\\\PC1\\C$"), true, true, faAnyFile));
    EXPECT_EQ(list.Names(),
              QStringList({"\\\\PC1\\C$\\Documents and Settings", "\\\\PC1\\C$\\Documents and Settings\\jsmith"}));

    // A cancelled worker stops the walk with what it had.
    NeverStarted worker;
    // Terminate on a worker that never started only marks it cancelled; ListFiles sees that and
    // returns true with nothing listed.
    worker.Terminate();
    list.Clear();
    EXPECT_TRUE(
        ListFiles(list, QStringLiteral("C:\\Source"), QStringLiteral("*.*"), true, true, lfFiles, faAnyFile, &worker));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(FilesOnNetwork, FolderAndFileTests) {
    Put(Drive("PC1") + "/Full/one.txt");
    QDir().mkpath(Drive("PC1") + "/Empty");
    ResetSlot();
    // A missing folder is not empty, and the error code says it is no folder.
    EXPECT_FALSE(IsFolderEmpty(QStringLiteral("\\\\PC1\\C$\\Missing")));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_DIRECTORY));
    EXPECT_FALSE(IsFolderEmpty(QStringLiteral("\\\\PC1\\C$\\Full")));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_DIR_NOT_EMPTY));
    // A different case and a trailing backslash still find the empty folder.
    EXPECT_TRUE(IsFolderEmpty(QStringLiteral("\\\\PC1\\C$\\empty\\")));
    EXPECT_FALSE(RemoveEmptyFolder(QStringLiteral("\\\\PC1\\C$\\Full")));
    ASSERT_TRUE(SetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Empty"), FILE_ATTRIBUTE_READONLY));
    ResetSlot();
    // The read-only mark makes the removal fail. The failure is kept as caller text under
    // ecCallerText, not as a numeric Windows code.
    EXPECT_FALSE(RemoveEmptyFolder(QStringLiteral("\\\\PC1\\C$\\Empty")));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ecCallerText));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Access is denied"));
    ASSERT_TRUE(SetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Empty"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveEmptyFolder(QStringLiteral("\\\\PC1\\C$\\Empty")));

    // Names match in any case, and a wildcard path exists when anything in it matches.
    EXPECT_TRUE(PathExists(QStringLiteral("\\\\PC1\\C$\\FULL\\ONE.TXT")));
    EXPECT_TRUE(PathExists(QStringLiteral("\\\\PC1\\C$\\Full\\*.txt")));
    EXPECT_FALSE(PathExists(QStringLiteral("\\\\PC1\\C$\\Full\\two.txt")));
    EXPECT_FALSE(PathExists(QStringLiteral("\\\\OFFPC\\C$\\Full")));

    // A missing file counts as locked, as does one that is held open elsewhere.
    EXPECT_TRUE(IsFileLocked(QStringLiteral("\\\\PC1\\C$\\Full\\missing.txt")));
    EXPECT_FALSE(IsFileLocked(QStringLiteral("\\\\PC1\\C$\\Full\\one.txt")));
    {
        // This program's own open without sharing locks the file too, until it is closed.
        HANDLE held = CreateFile(QStringLiteral("\\\\PC1\\C$\\Full\\one.txt"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(IsFileLocked(QStringLiteral("\\\\PC1\\C$\\FULL\\ONE.TXT")));
        CloseHandle(held);
        EXPECT_FALSE(IsFileLocked(QStringLiteral("\\\\PC1\\C$\\Full\\one.txt")));
    }
    // The profile hive is held open by the machine itself, so it is locked without any open being
    // made here.
    EXPECT_TRUE(IsFileLocked(QString::fromLatin1("\\\\PC1\\C$\\Documents and Settings\\jsmith\\ntuser.dat")));

    EXPECT_TRUE(MoveFileWithMode(QStringLiteral("\\\\PC1\\C$\\Full\\one.txt"), QStringLiteral("\\\\PC1\\C$\\one.txt"),
                                 cmFailIfExists));
    EXPECT_FALSE(QFileInfo::exists(Drive("PC1") + "/Full/one.txt"));
    EXPECT_TRUE(DeleteFilePath(QStringLiteral("\\\\PC1\\C$\\one.txt")));
    // Every missing level is made and a trailing backslash is accepted; on LOCKED the same call
    // fails.
    EXPECT_TRUE(ForceDirectories(QStringLiteral("\\\\PC1\\C$\\a\\b\\c\\")));
    EXPECT_TRUE(QFileInfo(Drive("PC1") + "/a/b/c").isDir());
    EXPECT_FALSE(ForceDirectories(QStringLiteral("\\\\LOCKED\\C$\\a\\b")));
}

TEST_F(FilesOnNetwork, FileVersionOfABuiltExecutable) {
    // The executable is built with version 6.0.2900.5512 in its resource, and the lookup below
    // names both folder and file in a different case.
    pebuilder::TVersionInfoBuilder info = pebuilder::StandardVersionInfo();
    info.SetFileVersion(6, 0, 2900, 5512);
    Put(Drive("PC1") + "/WINDOWS/explorer.exe", pebuilder::ExecutableWithVersion(info.Build()));
    WORD major = 9, minor = 9, release = 9, build = 9;
    ASSERT_TRUE(GetFileVersion(major, minor, release, build, QStringLiteral("\\\\PC1\\C$\\windows\\EXPLORER.EXE")));
    EXPECT_EQ((std::array<WORD, 4>{major, minor, release, build}), (std::array<WORD, 4>{6, 0, 2900, 5512}));
    QString text;
    EXPECT_TRUE(GetFileVersionText(QStringLiteral("\\\\PC1\\C$\\WINDOWS\\explorer.exe"), text));
    EXPECT_EQ(text, QStringLiteral("6.0.2900.5512"));

    // A root value too short to be the fixed information, a wrong signature, no executable at all.
    pebuilder::TVersionInfoBuilder shortRoot = pebuilder::StandardVersionInfo();
    // A fixed part of 20 bytes is too short to hold the fixed version structure.
    shortRoot.HasFixedOverride = true;
    shortRoot.FixedOverride = QByteArray(20, '\1');
    Put(Drive("PC1") + "/short.exe", pebuilder::ExecutableWithVersion(shortRoot.Build()));
    pebuilder::TVersionInfoBuilder badSignature = pebuilder::StandardVersionInfo();
    badSignature.Fixed.dwSignature = 0x12345678;
    Put(Drive("PC1") + "/unsigned.exe", pebuilder::ExecutableWithVersion(badSignature.Build()));
    Put(Drive("PC1") + "/text.exe", "MZ but nothing more");
    for (const char* name : {"short.exe", "unsigned.exe", "text.exe", "missing.exe"}) {
        major = minor = release = build = 9;
        const QString path = QStringLiteral("\\\\PC1\\C$\\") + QLatin1StringView(name);
        EXPECT_FALSE(GetFileVersion(major, minor, release, build, path)) << name;
        EXPECT_EQ(major + minor + release + build, 0) << name;
        EXPECT_FALSE(GetFileVersionText(path, text));
        EXPECT_EQ(text, QStringLiteral("0.0.0.0"));
    }
}

// The kind starts as Vista to show each call overwrites it. PC1 and the local machine both read as
// XP, while the offline machine gives false and osUnknown.
TEST_F(FilesOnNetwork, OperatingSystemKindsFromTheRegistry) {
    TOSKind kind = osVista;
    EXPECT_TRUE(GetRemoteOSKind(QStringLiteral("PC1"), kind));
    EXPECT_EQ(kind, osXP);
    EXPECT_TRUE(GetRemoteOSKind(QString(), kind));
    EXPECT_EQ(kind, osXP);
    EXPECT_EQ(GetOSKind(), osXP);
    EXPECT_FALSE(GetRemoteOSKind(QStringLiteral("OFFPC"), kind));
    EXPECT_EQ(kind, osUnknown);

    // Machine names are accepted with or without leading backslashes and in any case.
    EXPECT_TRUE(IsRemoteWindowsNT4(QStringLiteral("\\\\NT4BOX")));
    EXPECT_FALSE(IsRemoteWindows2000(QStringLiteral("NT4BOX")));
    bool is64Bit = true;
    EXPECT_TRUE(IsRemoteWindowsXP(QStringLiteral("pc1"), &is64Bit));
    EXPECT_FALSE(is64Bit);
    // A false answer leaves the 64-bit flag false: it is false after PC1, VISTA64 then sets it
    // true, and the false answer for 2003 on VISTA64 clears it again.
    EXPECT_FALSE(IsRemoteWindowsVista(QStringLiteral("PC1"), &is64Bit));
    EXPECT_TRUE(IsRemoteWindowsVista(QStringLiteral("VISTA64"), &is64Bit));
    EXPECT_TRUE(is64Bit);
    EXPECT_TRUE(IsRemoteWindowsVista(QStringLiteral("VISTA64")));
    EXPECT_FALSE(IsRemoteWindows2003(QStringLiteral("VISTA64"), &is64Bit));
    EXPECT_FALSE(is64Bit);
    EXPECT_EQ(RegOpenConnectionCount(), 0) << "every question closes its connection";
}

} // namespace
