/*
 * Exercises the Windows file calls as they resolve \\machine\share and drive-letter paths onto
 * host folders of a simulated network. It covers letter case, error codes, attribute marks,
 * held-open files, directory searches, copies, moves and folder changes. The WinFiles fixture
 * builds on filesnet::FilesNetworkTest, which supplies Net, the temporary Dir, Put and Contents.
 * Each test puts host files through Pc1C, acts on them through the Windows calls, then checks both
 * the codes and the host files. FindAll drives FindFirstFile, FindNextFile and FindClose together.
 */
#include "filesnetwork.h"
#include "platform/win/fileio.h"
#include "platform/win/files.h"
#include "platform/win/winfiles.h"
#include "tests/common/failingread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

using simnet::TSimNetwork;

namespace {

// Collects every name a search returns, in order, and returns an empty list when the first call
// fails. The optional error receives GetLastError from that failure, or from the FindNextFile that
// ended the loop, which is ERROR_NO_MORE_FILES when the listing simply ran out.
QStringList FindAll(const QString& pattern, DWORD* error = nullptr) {
    QStringList names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return names;
    }
    do
        names.append(data.cFileName);
    while (FindNextFile(find, &data));
    if (error)
        *error = GetLastError();
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(WindowsWildcards, DirectorySearchRules) {
    // The rows follow the Windows search rules. A pattern ending in ".*" also matches names
    // without a dot, and "*." matches only names without an extension. A trailing "?" may match
    // nothing, while a "?" before a letter must match one character other than a dot. Matching
    // ignores letter case.
    const struct {
        const char* Pattern;
        const char* Name;
        bool Matches;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"*", "README", true},
        {"*", "x.txt", true},
        {"*.txt", "a.b.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.TXT", "notes.txt", true},
        {"*.txt", "txt", false},
        {"*.", "README", true},
        {"*.", "a.txt", false},
        {"a?", "a", true},
        {"a?", "ab", true},
        {"a?", "abc", false},
        {"a?c", "a.c", false},
        {"?.txt", "x.txt", true},
        {"file.*", "file", true},
        {"file.*", "file.doc", true},
        {"file.*", "files.doc", false},
        {"NTUSER.DAT", "ntuser.dat", true},
        {"ntuser.dat", "ntuser.dat.log", false},
        {"*ab*", "xxabyy", true},
        {"a*b", "a.x.b", true},
        {"*.t?t", "a.txt", true},
        {"*.t?t", "a.tt", false},
        {"*.t?t", "a.tzzt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWindowsWildcardMatch(QString::fromLatin1(c.Pattern), QString::fromLatin1(c.Name)), c.Matches)
            << c.Pattern << " / " << c.Name;
    }
}

class WinFiles : public filesnet::FilesNetworkTest {
protected:
    // ASSERT_NO_FATAL_FAILURE stops SetUp when the base fixture failed, before Net is used.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FilesNetworkTest::SetUp());
        Pc1 = Net->FindMachine(u"PC1");
        ASSERT_TRUE(Pc1);
    }
    // Tests switch companion files on and off; resetting here keeps the mode from carrying into
    // later tests, even when a test fails part way.
    void TearDown() override { SetAttributeCompanionFilesForTesting(false); }

    // Host path of PC1's C drive inside the temporary folder, with rest appended; tests use it to
    // put and check files behind the Windows calls.
    QString Pc1C(const QString& rest = {}) const { return filesnet::Drive(Dir.path(), "PC1") + rest; }

    simnet::TSimMachine* Pc1 = nullptr;
};

TEST_F(WinFiles, SharePathsFindEachComponentWithoutRegardToCase) {
    Put(Pc1C("/Program Files/Tool/Readme.TXT"), "hello");
    QByteArray data;
    // Every path part is given in a different case from the stored one.
    ASSERT_TRUE(ReadWholeFile(QStringLiteral("\\\\pc1\\c$\\PROGRAM FILES\\tool\\readme.txt"), data)) << GetLastError();
    EXPECT_EQ(data, QByteArray("hello"));
    // Forward slashes and the "." and ".." parts are resolved before the lookup.
    ASSERT_TRUE(ReadWholeFile(QStringLiteral("//PC1/C$/Program Files/Tool/./x/../Readme.TXT"), data));

    // A new file keeps the case it is given, in the folder that exists under another case.
    ASSERT_TRUE(WriteWholeFile(QStringLiteral("\\\\PC1\\C$\\program files\\TOOL\\New.Ini"), "n"));
    EXPECT_EQ(Contents(Pc1C("/Program Files/Tool/New.Ini")), QByteArray("n"));

    // The local machine's drive letters, and native paths as they are.
    ASSERT_TRUE(ReadWholeFile(QStringLiteral("c:\\tools\\TOOL.TXT"), data));
    EXPECT_EQ(data, QByteArray("tool"));
    const QString native = Dir.filePath(QStringLiteral("native.txt"));
    ASSERT_TRUE(WriteWholeFile(native, "native"));
    EXPECT_EQ(Contents(native), QByteArray("native"));

    // ".." never climbs out of the share.
    EXPECT_FALSE(ReadWholeFile(QStringLiteral("\\\\PC1\\C$\\..\\..\\..\\..\\network.json"), data));
    // The ".." parts stop at the share root, so the name is looked for inside C$ and is not found
    // there.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// The machine keeps the names it found; every change through the file calls, and changes made beside them,
// must still lead each letter case to the file as it is now.
TEST_F(WinFiles, NamesFoundStayRightAcrossCreateRenameAndDelete) {
    // Returns the file's text, or the marker "<failed>" with the last error stored in error, so
    // one expression checks both.
    const auto read = [](const char* path, DWORD* error = nullptr) {
        QByteArray data;
        const bool ok = ReadWholeFile(QString::fromLatin1(path), data);
        if (error)
            *error = ok ? ERROR_SUCCESS : GetLastError();
        return ok ? data : QByteArray("<failed>");
    };
    DWORD error = 0;
    ASSERT_TRUE(CreateDirectory(QStringLiteral("\\\\PC1\\C$\\Data"), nullptr));
    ASSERT_TRUE(WriteWholeFile(QStringLiteral("\\\\pc1\\c$\\DATA\\Report.txt"), "first"));
    EXPECT_EQ(read("\\\\PC1\\C$\\data\\REPORT.TXT"), QByteArray("first"));
    EXPECT_EQ(Contents(Pc1C("/Data/Report.txt")), QByteArray("first"));

    // Renamed: the new name in any case, the old one gone.
    ASSERT_TRUE(
        MoveFileEx(QStringLiteral("\\\\PC1\\C$\\DATA\\report.TXT"), QStringLiteral("\\\\PC1\\C$\\Data\\Final.txt"), 0));
    EXPECT_EQ(read("\\\\pc1\\c$\\data\\final.TXT"), QByteArray("first"));
    // The old name gives ERROR_FILE_NOT_FOUND because its folder still exists.
    EXPECT_EQ(read("\\\\PC1\\C$\\Data\\Report.txt", &error), QByteArray("<failed>"));
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));

    // The folder renamed, and then renamed in letter case alone.
    ASSERT_TRUE(MoveFileEx(QStringLiteral("\\\\PC1\\C$\\data"), QStringLiteral("\\\\PC1\\C$\\Archive"), 0));
    EXPECT_EQ(read("\\\\PC1\\C$\\ARCHIVE\\FINAL.TXT"), QByteArray("first"));
    EXPECT_EQ(read("\\\\PC1\\C$\\Data\\final.txt", &error), QByteArray("<failed>"));
    // Here the folder part is gone, so the code is ERROR_PATH_NOT_FOUND instead.
    EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(MoveFileEx(QStringLiteral("\\\\PC1\\C$\\Archive"), QStringLiteral("\\\\PC1\\C$\\ARCHIVE"), 0));
    EXPECT_EQ(read("\\\\pc1\\c$\\archive\\final.txt"), QByteArray("first"));
    // The host folder now carries the new case, so the case-only rename reached the disk.
    EXPECT_TRUE(QFileInfo::exists(Pc1C("/ARCHIVE/Final.txt")));

    // Deleted, then made again under another case: the new name is the one given.
    ASSERT_TRUE(DeleteFile(QStringLiteral("\\\\pc1\\c$\\archive\\FINAL.txt")));
    EXPECT_EQ(read("\\\\PC1\\C$\\Archive\\Final.txt", &error), QByteArray("<failed>"));
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(WriteWholeFile(QStringLiteral("\\\\PC1\\C$\\Archive\\final.TXT"), "second"));
    EXPECT_EQ(read("\\\\PC1\\C$\\ARCHIVE\\Final.Txt"), QByteArray("second"));
    // The new file takes the case given at creation, inside the folder's stored case ARCHIVE.
    EXPECT_TRUE(QFileInfo::exists(Pc1C("/ARCHIVE/final.TXT")));

    // Changed beside the file calls: the folder moved away and another made under another case.
    ASSERT_TRUE(QDir().rename(Pc1C("/ARCHIVE"), Pc1C("/Moved")));
    ASSERT_TRUE(QDir().mkdir(Pc1C("/archive")));
    Put(Pc1C("/archive/FINAL.txt"), "third");
    // The host was changed through Qt, so found names must be checked again: Archive now leads to
    // the new folder, and MOVED leads to the old contents.
    EXPECT_EQ(read("\\\\PC1\\C$\\Archive\\final.txt"), QByteArray("third"));
    EXPECT_EQ(read("\\\\PC1\\C$\\MOVED\\FINAL.TXT"), QByteArray("second"));

    // The folder removed through the calls: nothing below it is found any more.
    ASSERT_TRUE(DeleteFile(QStringLiteral("\\\\PC1\\C$\\ARCHIVE\\final.txt")));
    ASSERT_TRUE(RemoveDirectory(QStringLiteral("\\\\pc1\\c$\\Archive")));
    EXPECT_EQ(read("\\\\PC1\\C$\\archive\\FINAL.txt", &error), QByteArray("<failed>"));
    EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));
}

// A file written over a share is replaced whole: its mode stays, and no file of the write in progress is
// left behind or seen in a listing.
TEST_F(WinFiles, ShareWritesReplaceWholeAndLeaveNothingBehind) {
    Put(Pc1C("/Shared/Old.txt"), "old");
    ASSERT_TRUE(
        QFile::setPermissions(Pc1C("/Shared/Old.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // 300000 bytes replace the 3-byte file through a differently cased name, and the host file
    // keeps its name Old.txt.
    ASSERT_TRUE(WriteWholeFile(QStringLiteral("\\\\PC1\\C$\\Shared\\old.txt"), QByteArray(300000, 'n')));
    EXPECT_EQ(Contents(Pc1C("/Shared/Old.txt")), QByteArray(300000, 'n'));
    // The mask 0x7077 keeps Qt's owner, group and other bits and drops the user bits, which depend
    // on who runs the test.
    EXPECT_EQ(QFile::permissions(Pc1C("/Shared/Old.txt")) & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(WriteWholeFile(QStringLiteral("\\\\PC1\\C$\\Shared\\New.txt"), "new"));
    // A write into a folder that does not exist fails and leaves nothing.
    EXPECT_FALSE(WriteWholeFile(QStringLiteral("\\\\PC1\\C$\\Shared\\Missing\\x.txt"), "x"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // With the third argument true the copy would fail on an existing target; Copy.txt is new, so
    // it goes through.
    ASSERT_TRUE(CopyFile(QStringLiteral("\\\\PC1\\C$\\Shared\\New.txt"),
                         QStringLiteral("\\\\PC1\\C$\\Shared\\Copy.txt"), true));
    EXPECT_EQ(Contents(Pc1C("/Shared/Copy.txt")), QByteArray("new"));

    // Hidden and system entries are included so any leftover file of a write in progress would
    // show here.
    EXPECT_EQ(QDir(Pc1C("/Shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"Copy.txt", "New.txt", "Old.txt"}));
    // The Windows listing of a folder below the share root includes "." and "..".
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\Shared\\*")),
              (QStringList{".", "..", "Copy.txt", "New.txt", "Old.txt"}));
}

TEST_F(WinFiles, ShareFailuresGiveTheWindowsCodes) {
    // OFFPC and NOSUCH both give ERROR_BAD_NETPATH, and a missing share, named or lettered, gives
    // ERROR_BAD_NET_NAME. LOCKED denies access. A missing folder part gives ERROR_PATH_NOT_FOUND,
    // a missing file ERROR_FILE_NOT_FOUND, and a "|" in the name ERROR_INVALID_NAME.
    const struct {
        const char* Path;
        DWORD Error;
    } cases[] = {
        {"\\\\OFFPC\\C$\\x.txt", ERROR_BAD_NETPATH},         {"\\\\NOSUCH\\C$\\x.txt", ERROR_BAD_NETPATH},
        {"\\\\PC1\\DATA\\x.txt", ERROR_BAD_NET_NAME},        {"\\\\PC1\\Z$\\x.txt", ERROR_BAD_NET_NAME},
        {"\\\\LOCKED\\C$\\secret.txt", ERROR_ACCESS_DENIED}, {"\\\\PC1\\C$\\no\\such\\x.txt", ERROR_PATH_NOT_FOUND},
        {"\\\\PC1\\C$\\x.txt", ERROR_FILE_NOT_FOUND},        {"\\\\PC1\\C$\\bad|name.txt", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const QString path = QString::fromLatin1(c.Path);
        // Cleared first so only the call under test can set the code; the attribute call and the
        // whole-file read must give the same one.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributes(path), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.Error);
        QByteArray data;
        EXPECT_FALSE(ReadWholeFile(path, data));
        EXPECT_EQ(GetLastError(), c.Error);
    }
    EXPECT_FALSE(CopyFile(QStringLiteral("C:\\Tools\\tool.txt"), QStringLiteral("\\\\LOCKED\\C$\\tool.txt"), false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The refused copy leaves no file in LOCKED's host folder.
    EXPECT_FALSE(QFileInfo::exists(filesnet::Drive(Dir.path(), "LOCKED") + "/tool.txt"));
}

TEST_F(WinFiles, AdministrativeSharesGoAsTheSessionAccount) {
    const QString file = QStringLiteral("\\\\PC1\\C$\\Documents and Settings");
    // This first access sets up the logon's own connection to PC1, which the conflict below runs
    // into.
    EXPECT_NE(GetFileAttributes(file), INVALID_FILE_ATTRIBUTES);

    // A session as a clerk replaces the administrator logon on that machine only, once the logon's own
    // connection (left by the access above) is cancelled.
    const QString clerk = QStringLiteral("CORP\\clerk"), clerkPassword = QStringLiteral("clerkpw");
    // Another account on the same machine, while a connection exists, gives
    // ERROR_SESSION_CREDENTIAL_CONFLICT.
    EXPECT_EQ(Net->AddConnection(*Pc1, &clerk, &clerkPassword), DWORD(ERROR_SESSION_CREDENTIAL_CONFLICT));
    EXPECT_EQ(Net->CancelConnection(*Pc1), 0u);
    ASSERT_EQ(Net->AddConnection(*Pc1, &clerk, &clerkPassword), 0u);
    EXPECT_EQ(GetFileAttributes(file), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CreateDirectory(QStringLiteral("\\\\PC1\\C$\\New"), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The local drive is not affected by the session on PC1.
    EXPECT_NE(GetFileAttributes(QStringLiteral("C:\\Tools")), INVALID_FILE_ATTRIBUTES);
    Net->CancelConnection(*Pc1);
    // With that session cancelled, the logon's access comes back.
    EXPECT_NE(GetFileAttributes(file), INVALID_FILE_ATTRIBUTES);

    // The machine's own administrator opens the share the logon may not use.
    simnet::TSimMachine* locked = Net->FindMachine(u"LOCKED");
    const QString admin = QStringLiteral("LOCKED\\Administrator"), adminPassword = QStringLiteral("local");
    ASSERT_EQ(Net->AddConnection(*locked, &admin, &adminPassword), 0u);
    EXPECT_TRUE(DeleteFile(QStringLiteral("\\\\LOCKED\\C$\\secret.txt"))) << GetLastError();
    // Cancelled so the administrator session does not outlast the test.
    Net->CancelConnection(*locked);
}

// Runs the attribute test twice: with false the marks go into an extended attribute, checked by
// getxattr below, and with true into companion files.
class WinFileAttributes : public WinFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(WinFileAttributes, AreKeptWithTheFileAndRefuseWhatWindowsRefuses) {
    SetAttributeCompanionFilesForTesting(GetParam());
    Put(Pc1C("/Data/plain.txt"));
    Put(Pc1C("/Data/locked.txt"), "old");
    const QString plain = QStringLiteral("\\\\PC1\\C$\\Data\\plain.txt");
    const QString locked = QStringLiteral("\\\\PC1\\C$\\Data\\LOCKED.TXT");

    EXPECT_EQ(GetFileAttributes(plain), FILE_ATTRIBUTE_ARCHIVE) << "a file written from outside is an archive file";
    EXPECT_EQ(GetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data")), FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(SetFileAttributes(locked, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributes(locked), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // FILE_ATTRIBUTE_NORMAL set alone clears every other mark and reads back as itself.
    ASSERT_TRUE(SetFileAttributes(plain, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes(plain), FILE_ATTRIBUTE_NORMAL);
    if (!GetParam()) {
        char value[16] = {};
        // A positive length shows the marks were stored as an extended attribute on the host file.
        EXPECT_GT(::getxattr(QFile::encodeName(Pc1C("/Data/locked.txt")).constData(), "user.karvelo.attributes", value,
                             sizeof value),
                  0);
    }

    // Read-only: no deletion, replacement or writing.
    EXPECT_FALSE(DeleteFile(locked));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFile(plain, locked, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(WriteWholeFile(locked, "new"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFile(locked, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Contents(Pc1C("/Data/locked.txt")), QByteArray("old"));

    // Hidden and system alone still refuse a replacement by a file without those marks.
    ASSERT_TRUE(SetFileAttributes(locked, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(CopyFile(plain, locked, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // The marks are listed, and nothing else appears beside the files.
    QStringList names = FindAll(QStringLiteral("\\\\PC1\\C$\\Data\\*"));
    EXPECT_EQ(names, QStringList({".", "..", "locked.txt", "plain.txt"}));

    // A copy takes the source's marks; renaming keeps them; a deletion leaves nothing behind.
    ASSERT_TRUE(SetFileAttributes(locked, FILE_ATTRIBUTE_READONLY));
    // Copy with fail-if-exists true onto a new name; the copy reads back with the source's
    // READONLY plus ARCHIVE.
    ASSERT_TRUE(CopyFile(locked, QStringLiteral("\\\\PC1\\C$\\Data\\copy.txt"), true));
    EXPECT_EQ(GetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data\\copy.txt")),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(
        MoveFile(QStringLiteral("\\\\PC1\\C$\\Data\\copy.txt"), QStringLiteral("\\\\PC1\\C$\\Data\\moved.txt")));
    EXPECT_EQ(GetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data\\moved.txt")),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // The read-only mark is swapped for hidden first, since read-only files refuse deletion as
    // shown above.
    ASSERT_TRUE(SetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data\\moved.txt"), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(DeleteFile(QStringLiteral("\\\\PC1\\C$\\Data\\moved.txt")));
    ASSERT_TRUE(SetFileAttributes(locked, FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFile(locked));
    ASSERT_TRUE(DeleteFile(plain));
    // The listing includes hidden entries, so it would show a leftover file or companion file.
    EXPECT_EQ(QDir(Pc1C("/Data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // A read-only folder is not removed.
    ASSERT_TRUE(SetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data"), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data")),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(RemoveDirectory(QStringLiteral("\\\\PC1\\C$\\Data")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributes(QStringLiteral("\\\\PC1\\C$\\Data"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectory(QStringLiteral("\\\\PC1\\C$\\Data"))) << GetLastError();
    // Only Documents and Settings remains on PC1's C drive.
    EXPECT_EQ(QDir(Pc1C()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Documents and Settings"}));
}

INSTANTIATE_TEST_SUITE_P(ExtendedAttributesOrCompanionFiles, WinFileAttributes, ::testing::Bool());

// Where the marks are kept in a companion file, one whose read fails part way gives no marks of its own (those of
// a file written from outside) rather than the number its first digits make: "33" (read-only, archive) read as "3"
// would be read-only and hidden.
TEST_F(WinFiles, ACompanionFileOfMarksWhoseReadFailsPartWayGivesNoMarks) {
    // Companion files only, since the failing read is injected into the companion file's host
    // path.
    SetAttributeCompanionFilesForTesting(true);
    Put(Pc1C("/Data/marked.txt"), "x");
    const QString marked = QStringLiteral("\\\\PC1\\C$\\Data\\marked.txt");
    ASSERT_TRUE(SetFileAttributes(marked, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    const QString companion = Pc1C("/Data/.karvelo-attributes.marked.txt");
    ASSERT_EQ(Contents(companion), QByteArray("33"));
    {
        // Reads of the companion fail at offset 1, after the first digit "3", while this object
        // lives.
        const testsupport::TReadFailingAt failing(companion, 1);
        EXPECT_EQ(GetFileAttributes(marked), FILE_ATTRIBUTE_ARCHIVE);
    }
    // With the fault gone the full marks come back, so the failed read changed nothing stored.
    EXPECT_EQ(GetFileAttributes(marked), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(WinFiles, HeldOpenFileRefusesExclusiveUse) {
    // The hive is held open by the simulated machine from the start, and this path's case differs
    // from the stored one.
    const QString hive = QStringLiteral("\\\\PC1\\C$\\documents and settings\\JSMITH\\ntuser.dat");
    const QString copy = QStringLiteral("\\\\PC1\\C$\\copy.dat");
    Put(Pc1C("/copy.dat"), "other");
    QByteArray data;

    // Each whole-file operation touching the held file, as source or target, must fail with
    // ERROR_SHARING_VIOLATION.
    const auto expectShared = [](bool ok) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    };
    expectShared(DeleteFile(hive));
    expectShared(CopyFile(hive, copy, false));
    expectShared(CopyFile(copy, hive, false));
    expectShared(MoveFile(hive, copy));
    expectShared(MoveFileEx(copy, hive, MOVEFILE_REPLACE_EXISTING));
    expectShared(ReadWholeFile(hive, data));
    expectShared(WriteWholeFile(hive, "x"));
    HANDLE exclusive = CreateFile(hive, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // An exclusive open counts as a failure when it returns a valid handle.
    expectShared(exclusive != INVALID_HANDLE_VALUE);

    // Reading while sharing writes, its attributes and its listing entry are still there.
    HANDLE shared =
        CreateFile(hive, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(shared, nullptr), 4u);
    CloseHandle(shared);
    // Attribute changes go through despite the hold.
    EXPECT_TRUE(SetFileAttributes(hive, FILE_ATTRIBUTE_NORMAL));
    // The lower-case pattern finds the stored name NTUSER.DAT.
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\jsmith\\*.dat")),
              QStringList({"NTUSER.DAT"}));

    // Its folder cannot be renamed while it is held; after the release everything works.
    EXPECT_FALSE(
        MoveFile(QStringLiteral("\\\\PC1\\C$\\Documents and Settings"), QStringLiteral("\\\\PC1\\C$\\Profiles")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // One more hold followed by one release leaves the file free, so holds on one path are not
    // counted.
    Pc1->HoldOpen(QString::fromLatin1(filesnet::kHeldHive));
    Pc1->ReleaseHeld(QString::fromLatin1(filesnet::kHeldHive));
    EXPECT_TRUE(DeleteFile(hive)) << GetLastError();
    // The failed copies and moves above never touched copy.dat.
    EXPECT_EQ(Contents(Pc1C("/copy.dat")), QByteArray("other"));
}

TEST_F(WinFiles, LoadedHiveIsHeldOpenUntilUnloaded) {
    Put(Pc1C("/Documents and Settings/bob/NTUSER.DAT"),
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n\"TEMP\"=\"C:\\\\Temp\"\r\n");
    const QString file = QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\bob\\NTUSER.DAT");
    // LoadHive takes the file by its path on the machine itself, not the share path; 0 means
    // success, and RegistryLoadError explains any other result.
    ASSERT_EQ(Pc1->LoadHive(QStringLiteral("S-1-5-21-7-7-7-1003"),
                            QStringLiteral("C:\\Documents and Settings\\bob\\NTUSER.DAT")),
              0u)
        << Pc1->RegistryLoadError().toStdString();
    // While loaded, the hive file is held, so deletion gives ERROR_SHARING_VIOLATION.
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    ASSERT_EQ(Pc1->UnloadHive(QStringLiteral("S-1-5-21-7-7-7-1003")), 0u);
    EXPECT_TRUE(DeleteFile(file)) << GetLastError();
}

TEST_F(WinFiles, DirectorySearchListsInNameOrderWithWindowsPatterns) {
    for (const char* name : {"b.txt", "README", "a.TXT", "c.txt.bak", "notes.doc.txt"})
        Put(Pc1C(QStringLiteral("/Dir/") + QLatin1StringView(name)));
    QDir().mkpath(Pc1C("/Dir/Sub.d"));

    // Names come sorted without regard to case, and "*.*" also matches README, which has no dot.
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\Dir\\*.*")),
              QStringList({".", "..", "a.TXT", "b.txt", "c.txt.bak", "notes.doc.txt", "README", "Sub.d"}));
    // c.txt.bak is left out, since only the last extension counts.
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\dir\\*.txt")), QStringList({"a.TXT", "b.txt", "notes.doc.txt"}));
    // "*." keeps names without an extension, along with "." and "..".
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\Dir\\*.")), QStringList({".", "..", "README"}));
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\Dir\\readme")), QStringList({"README"}));

    // A drive's root has no "." and "..".
    EXPECT_EQ(FindAll(QStringLiteral("\\\\PC1\\C$\\*")), QStringList({"Dir", "Documents and Settings"}));

    // Attributes and sizes come with each entry.
    WIN32_FIND_DATA data;
    // A search for an exact name in another case returns the stored case.
    HANDLE find = FindFirstFile(QStringLiteral("\\\\PC1\\C$\\Dir\\Sub.D"), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.cFileName, QStringLiteral("Sub.d"));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(FindNextFile(find, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    // A second close of the same handle fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    find = FindFirstFile(QStringLiteral("\\\\PC1\\C$\\Dir\\b.txt"), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 4u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    const qint64 writtenMs = QFileInfo(Pc1C("/Dir/b.txt")).lastModified().toMSecsSinceEpoch();
    // FILETIME counts 100-nanosecond steps since 1601. Dividing by 10000 gives milliseconds, and
    // subtracting 11644473600000 ms moves the origin to 1970 to compare with Qt's time.
    EXPECT_EQ(FileTimeToUInt64(data.ftLastWriteTime) / 10000 - 11644473600000ULL, std::uint64_t(writtenMs));
    FindClose(find);

    // A wildcard in a folder part gives ERROR_INVALID_NAME, a file used as a folder
    // ERROR_PATH_NOT_FOUND, and a path ending in a backslash ERROR_FILE_NOT_FOUND.
    const struct {
        const char* Pattern;
        DWORD Error;
    } failures[] = {
        {"\\\\PC1\\C$\\Dir\\*.xyz", ERROR_FILE_NOT_FOUND},    {"\\\\PC1\\C$\\NoDir\\*.*", ERROR_PATH_NOT_FOUND},
        {"\\\\PC1\\C$\\Dir\\b.txt\\*", ERROR_PATH_NOT_FOUND}, {"\\\\PC1\\C$\\D*\\*.*", ERROR_INVALID_NAME},
        {"\\\\PC1\\C$\\Dir\\", ERROR_FILE_NOT_FOUND},         {"\\\\OFFPC\\C$\\*.*", ERROR_BAD_NETPATH},
        {"\\\\LOCKED\\C$\\*.*", ERROR_ACCESS_DENIED},
    };
    for (const auto& f : failures) {
        DWORD error = 0;
        EXPECT_EQ(FindAll(QString::fromLatin1(f.Pattern), &error), QStringList()) << f.Pattern;
        EXPECT_EQ(error, f.Error) << f.Pattern;
    }
}

TEST_F(WinFiles, CopyFileKeepsOrRefusesAnExistingTarget) {
    Put(Pc1C("/src.txt"), "new");
    Put(Pc1C("/dst.txt"), "old");
    {
        QFile source(Pc1C("/src.txt"));
        ASSERT_TRUE(source.open(QIODevice::ReadWrite));
        // A fixed past time on the source, so the check after the copy proves the modification
        // time is carried over.
        ASSERT_TRUE(
            source.setFileTime(QDateTime(QDate(2007, 5, 1), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
    }
    const QString src = QStringLiteral("\\\\PC1\\C$\\src.txt"), dst = QStringLiteral("\\\\PC1\\C$\\dst.txt");

    // With fail-if-exists true, an existing target is refused and left as it was.
    EXPECT_FALSE(CopyFile(src, dst, true));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(Contents(Pc1C("/dst.txt")), QByteArray("old"));
    ASSERT_TRUE(CopyFile(src, dst, false));
    EXPECT_EQ(Contents(Pc1C("/dst.txt")), QByteArray("new"));
    EXPECT_EQ(QFileInfo(Pc1C("/dst.txt")).lastModified().toUTC().date(), QDate(2007, 5, 1));

    // Between machines and drives, and to the local machine.
    ASSERT_TRUE(CopyFile(src, QStringLiteral("\\\\PC1\\D$\\src.txt"), true));
    ASSERT_TRUE(CopyFile(src, QStringLiteral("C:\\Tools\\from-pc1.txt"), true));
    // C: on the local machine maps to the host folder of ADMINPC.
    EXPECT_EQ(Contents(filesnet::Drive(Dir.path(), "ADMINPC") + "/Tools/from-pc1.txt"), QByteArray("new"));

    // Copying onto itself under another case gives ERROR_SHARING_VIOLATION, and a folder as either
    // source or target gives ERROR_ACCESS_DENIED.
    const struct {
        const char* From;
        const char* To;
        DWORD Error;
    } failures[] = {
        {"\\\\PC1\\C$\\missing.txt", "\\\\PC1\\C$\\x.txt", ERROR_FILE_NOT_FOUND},
        {"\\\\PC1\\C$\\src.txt", "\\\\PC1\\C$\\no\\x.txt", ERROR_PATH_NOT_FOUND},
        {"\\\\PC1\\C$\\Documents and Settings", "\\\\PC1\\C$\\x.txt", ERROR_ACCESS_DENIED},
        {"\\\\PC1\\C$\\src.txt", "\\\\PC1\\C$\\Documents and Settings", ERROR_ACCESS_DENIED},
        {"\\\\PC1\\C$\\src.txt", "\\\\PC1\\C$\\SRC.TXT", ERROR_SHARING_VIOLATION},
        {"\\\\PC1\\C$\\src.txt", "\\\\OFFPC\\C$\\src.txt", ERROR_BAD_NETPATH},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.To);
        EXPECT_FALSE(CopyFile(QString::fromLatin1(f.From), QString::fromLatin1(f.To), false));
        EXPECT_EQ(GetLastError(), f.Error);
    }
    // None of the failed copies changed the source.
    EXPECT_EQ(Contents(Pc1C("/src.txt")), QByteArray("new"));
}

TEST_F(WinFiles, MoveFileRenamesMovesBetweenDrivesAndChangesCase) {
    Put(Pc1C("/a.txt"), "a");
    Put(Pc1C("/b.txt"), "b");
    QDir().mkpath(Pc1C("/Folder/Inner"));
    const auto path = [](const char* rest) { return QStringLiteral("\\\\PC1\\C$\\") + QLatin1StringView(rest); };

    // Without MOVEFILE_REPLACE_EXISTING, an existing target gives ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(MoveFileEx(path("a.txt"), path("b.txt"), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFileEx(path("a.txt"), path("B.TXT"), MOVEFILE_REPLACE_EXISTING));
    // The replaced file keeps its stored lower-case name b.txt, not the B.TXT given.
    EXPECT_EQ(Contents(Pc1C("/b.txt")), QByteArray("a"));
    EXPECT_FALSE(QFileInfo::exists(Pc1C("/a.txt")));

    // A rename that changes only letter case.
    ASSERT_TRUE(MoveFile(path("b.txt"), path("B.txt"))) << GetLastError();
    EXPECT_EQ(QDir(Pc1C()).entryList(QDir::Files), QStringList({"B.txt"}));

    // MoveFileEx without flags refuses another drive with ERROR_NOT_SAME_DEVICE, and MoveFile
    // refuses a folder across drives, yet MoveFile moves a file there.
    EXPECT_FALSE(MoveFileEx(path("B.txt"), QStringLiteral("\\\\PC1\\D$\\B.txt"), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
    EXPECT_FALSE(MoveFile(path("Folder"), QStringLiteral("\\\\PC1\\D$\\Folder")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
    ASSERT_TRUE(MoveFile(path("B.txt"), QStringLiteral("\\\\PC1\\D$\\B.txt")));
    EXPECT_EQ(Contents(filesnet::Drive(Dir.path(), "PC1", "D") + "/B.txt"), QByteArray("a"));
    EXPECT_FALSE(QFileInfo::exists(Pc1C("/B.txt")));

    // The source is found as "folder", and the move takes its subfolders along.
    ASSERT_TRUE(MoveFile(path("folder"), path("Renamed")));
    EXPECT_TRUE(QFileInfo(Pc1C("/Renamed/Inner")).isDir());
}

TEST_F(WinFiles, FoldersAreMadeAndRemovedAsOnWindows) {
    const auto path = [](const char* rest) { return QStringLiteral("\\\\PC1\\C$\\") + QLatin1StringView(rest); };
    ASSERT_TRUE(CreateDirectory(path("New"), nullptr));
    // An existing folder in another case counts as existing.
    EXPECT_FALSE(CreateDirectory(path("NEW"), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectory(path("Missing\\New"), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(CreateDirectory(path("New\\Sub"), nullptr));

    EXPECT_FALSE(RemoveDirectory(path("New")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    Put(Pc1C("/file.txt"));
    EXPECT_FALSE(RemoveDirectory(path("file.txt")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
    EXPECT_FALSE(DeleteFile(path("New")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(RemoveDirectory(path("Gone")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The share root itself cannot be removed.
    EXPECT_FALSE(RemoveDirectory(QStringLiteral("\\\\PC1\\C$\\")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Removal matches names without regard to case; the inner folder goes first, since New is
    // refused while not empty.
    ASSERT_TRUE(RemoveDirectory(path("new\\SUB")));
    ASSERT_TRUE(RemoveDirectory(path("New")));
    EXPECT_FALSE(QFileInfo::exists(Pc1C("/New")));
}

TEST_F(WinFiles, InjectedFaultsFailTheNamedCall) {
    Put(Pc1C("/x.txt"));
    // A fault on DeleteFile with ERROR_NETNAME_DELETED; the second call succeeding shows it
    // applied to one call only.
    Pc1->SetFault(QStringLiteral("DeleteFile"), simnet::TSimFault{ERROR_NETNAME_DELETED, {}, 1});
    EXPECT_FALSE(DeleteFile(QStringLiteral("\\\\PC1\\C$\\x.txt")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NETNAME_DELETED));
    // The failed call left the file in place.
    EXPECT_TRUE(QFileInfo::exists(Pc1C("/x.txt")));
    EXPECT_TRUE(DeleteFile(QStringLiteral("\\\\PC1\\C$\\x.txt")));
}

TEST_F(WinFiles, OpenFileSizeAndTimes) {
    Put(Pc1C("/sized.bin"), QByteArray(5000, 'z'));
    HANDLE file = CreateFile(QStringLiteral("\\\\PC1\\C$\\SIZED.BIN"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    // Starts at 7 so the check below proves the high word is written as 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 5000u);
    EXPECT_EQ(high, 0u);
    FILETIME written;
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx(QStringLiteral("\\\\PC1\\C$\\sized.bin"), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5000u);
    // Both times are compared at millisecond resolution, after dividing the 100-nanosecond counts
    // by 10000.
    EXPECT_EQ(FileTimeToUInt64(data.ftLastWriteTime) / 10000, FileTimeToUInt64(written) / 10000);
    CloseHandle(file);
    // The closed handle is no longer valid: the call returns INVALID_FILE_SIZE with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
