/*
 * Tests the Windows file functions over files in a temporary folder: what the creation
 * dispositions do to an existing file, how share modes let other opens in or refuse them, which
 * error codes the failures leave, appends through two handles, seeks that are refused, FIFOs,
 * files leased by another process, and writes that fail. The fixture gives each test an empty
 * folder and two helpers: one opens a file read-write with read and write sharing, and one appends
 * at the end. Most checks read GetLastError straight after the call, so the order of calls
 * matters.
 */
#include "platform/win/fileio.h"
#include "platform/win/files.h"
#include "platform/win/winfiles.h"
#include "tests/common/heldlease.h"
#include "tests/common/pipewatchdog.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Opens files in a temporary folder that exists for one test and is removed with the fixture.
class FileHandleTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return QDir(Dir.path()).filePath(QString::fromLatin1(name)); }
    // Shares reading and writing but not deleting, and writes through, as the log's handles do.
    static HANDLE Open(const QString& path, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE) {
        return CreateFile(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    }
    // Seeks to the end before every write, so a handle never writes over bytes that another handle
    // has appended. It fails on a refused seek, a failed write or a short write.
    static bool Append(HANDLE file, const QByteArray& data) {
        DWORD written = 0;
        return SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
               WriteFile(file, data.constData(), DWORD(data.size()), &written, nullptr) &&
               written == DWORD(data.size());
    }

    QTemporaryDir Dir;
};

TEST_F(FileHandleTest, CreationDispositionsEmptyOrKeepTheFile) {
    const QString path = Path("a.Log");
    HANDLE file = Open(path, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(Append(file, "first"));
    CloseHandle(file);

    file = Open(path, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(Append(file, "+kept"));
    CloseHandle(file);
    // OPEN_ALWAYS keeps the old bytes: "first" plus "+kept" reads back as "first+kept".
    EXPECT_EQ(testsupport::ReadFile(path), QByteArray("first+kept"));

    // CREATE_ALWAYS on an existing file succeeds, reports ERROR_ALREADY_EXISTS and empties the
    // file.
    file = Open(path, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_EQ(testsupport::ReadFile(path), QByteArray());

    // CREATE_NEW is the only disposition here that fails on an existing file.
    EXPECT_EQ(Open(path, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
}

TEST_F(FileHandleTest, OpensOfThisProgramShareAsTheyAsk) {
    const QString path = Path("held.dat");
    testsupport::WriteFile(path, "kept");
    const auto open = [&](DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
        return CreateFile(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    constexpr DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Share mode 0 shuts out every later open, whatever that open asks or shares.
    HANDLE exclusive = open(GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    struct Case {
        DWORD Access;
        DWORD Share;
        DWORD Disposition;
    } const refused[] = {
        {GENERIC_READ, all, OPEN_EXISTING},
        {GENERIC_WRITE, all, OPEN_ALWAYS},
        {GENERIC_WRITE, all, CREATE_ALWAYS}, // and the file is not emptied
        {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING},
    };
    // Every newcomer is refused with a sharing violation, even one that shares everything, because
    // the holder shares nothing.
    for (const Case& c : refused) {
        EXPECT_EQ(open(c.Access, c.Share, c.Disposition), INVALID_HANDLE_VALUE) << c.Access << " " << c.Disposition;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    QByteArray data;
    // ReadWholeFile and DeleteFile meet the same sharing check as CreateFile.
    EXPECT_FALSE(ReadWholeFile(path, data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(exclusive);
    // After the exclusive handle is closed the file still holds "kept", so the refused
    // CREATE_ALWAYS did not truncate it.
    EXPECT_EQ(testsupport::ReadFile(path), QByteArray("kept"));

    // A reader that shares reading only: more readers come in, a writer does not, nor a reader that will not
    // let it read.
    HANDLE reader = open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // This reader is let in because it asks only for reading, which the first reader shares, and
    // it also shares reading with the first one.
    HANDLE second = open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
    EXPECT_TRUE(ReadWholeFile(path, data));
    // A writer is refused because the first reader shares reading only.
    EXPECT_EQ(open(GENERIC_WRITE, all), INVALID_HANDLE_VALUE);
    // A reader that shares only writing is refused because the first handle already has read
    // access, which this newcomer does not allow.
    EXPECT_EQ(open(GENERIC_READ, FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    // Writers that share with each other, as the log's do.
    HANDLE one = Open(path, OPEN_ALWAYS);
    HANDLE two = Open(path, OPEN_ALWAYS);
    EXPECT_NE(one, INVALID_HANDLE_VALUE);
    EXPECT_NE(two, INVALID_HANDLE_VALUE);
    CloseHandle(one);
    CloseHandle(two);
    // The delete succeeds once every handle is closed.
    EXPECT_TRUE(DeleteFile(path));
}

TEST_F(FileHandleTest, FailuresGiveTheWindowsCodes) {
    EXPECT_EQ(Open(Path("missing.txt"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A missing folder gives ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Open(Path("no/such/folder.txt"), OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // Opening a folder as a file is denied.
    EXPECT_EQ(Open(Dir.path(), OPEN_EXISTING, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Open(QString(), OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    // An unknown disposition value is an invalid parameter.
    EXPECT_EQ(Open(Path("x"), 99), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(FileHandleTest, TwoHandlesAppendingAtTheEndKeepBothWrites) {
    const QString path = Path("shared.Log");
    HANDLE one = Open(path, OPEN_ALWAYS);
    HANDLE two = Open(path, OPEN_ALWAYS);
    ASSERT_TRUE(Append(one, "1"));
    ASSERT_TRUE(Append(two, "2"));
    ASSERT_TRUE(Append(one, "3"));
    // Each append seeks to the current end, so writes alternating between the two handles make
    // "123" and none is lost.
    EXPECT_EQ(testsupport::ReadFile(path), QByteArray("123"));
    LONG high = 0;
    // The return value is the low 32 bits of the new position, here 3, and the high part is 0.
    EXPECT_EQ(SetFilePointer(two, 0, &high, FILE_END), 3u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(SetFilePointer(two, 1, nullptr, FILE_BEGIN), 1u);
    char buffer[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(two, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(QByteArray(buffer, int(read)), QByteArray("23"));
    // A read at the end succeeds and reads 0 bytes; that is how end of file shows.
    EXPECT_TRUE(ReadFile(two, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    CloseHandle(one);
    CloseHandle(two);
}

TEST_F(FileHandleTest, PointerMovesThatWindowsRefuses) {
    HANDLE file = Open(Path("p.bin"), CREATE_ALWAYS);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    // 7 is not one of the move methods, so the call fails with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(file);

    const QString fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    HANDLE pipe = Open(fifo, OPEN_EXISTING);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // A FIFO cannot be positioned, so the seek is refused with ERROR_SEEK_ON_DEVICE.
    EXPECT_EQ(SetFilePointer(pipe, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SEEK_ON_DEVICE));
    CloseHandle(pipe);
}

TEST_F(FileHandleTest, ANamedPipeWithNothingAtTheOtherEndNeverHoldsTheCaller) {
    const QString fifo = Path("lonely");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const testsupport::TPipeWatchdog watchdog(fifo, std::chrono::seconds(5));
    // Read alone: the open and the read return at once, with nothing read.
    HANDLE reading = Open(fifo, OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    char buffer[8];
    DWORD read = 1;
    EXPECT_TRUE(ReadFile(reading, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    CloseHandle(reading);
    // Write alone: there is no reader to write to, so the open fails.
    EXPECT_EQ(Open(fifo, OPEN_EXISTING, GENERIC_WRITE), INVALID_HANDLE_VALUE);
    // The exact code of the refused write open is not fixed, only that one is set.
    EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(watchdog.Fired());
}

// A file another process holds a lease on is no named pipe: the open waits until that process has given the
// lease back instead of failing at once with a sharing violation, and then does what it was asked.
TEST_F(FileHandleTest, AFileLeasedByAnotherProcessOpensOnceTheLeaseIsGivenBack) {
    // Lease is the lock type another process holds; After is what the file must hold after this
    // open and once the lease is released.
    struct Case {
        const char* Name;
        int Lease;
        DWORD Access;
        DWORD Disposition;
        QByteArray After;
    };
    const Case cases[] = {
        {"read.dat", F_WRLCK, GENERIC_READ, OPEN_EXISTING, "kept"},
        {"write.dat", F_RDLCK, GENERIC_WRITE, OPEN_EXISTING, "kept"},
        {"always.dat", F_RDLCK, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, "kept"},
        {"replaced.dat", F_RDLCK, GENERIC_WRITE, CREATE_ALWAYS, ""},
        {"truncated.dat", F_WRLCK, GENERIC_WRITE, TRUNCATE_EXISTING, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path(c.Name);
        testsupport::WriteFile(path, "kept");
        // The lease is held by another process, so the open below has to wait for it to be given
        // back rather than fail.
        testsupport::THeldLease lease(path, c.Lease);
        ASSERT_TRUE(lease.Held());
        HANDLE file = Open(path, c.Disposition, c.Access);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        // Skips the reads and the close, which need a valid handle.
        if (file == INVALID_HANDLE_VALUE)
            continue;
        if (c.Access & GENERIC_READ) {
            char buffer[8] = {};
            DWORD read = 0;
            EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
            EXPECT_EQ(QByteArray(buffer, int(read)), c.After);
        }
        CloseHandle(file);
        // Released shows that the open made the holder give the lease back, rather than ignoring
        // it.
        EXPECT_TRUE(lease.Released()) << "the lease was not asked back";
        // OPEN_EXISTING and OPEN_ALWAYS keep "kept"; CREATE_ALWAYS and TRUNCATE_EXISTING empty the
        // file once they get it.
        EXPECT_EQ(testsupport::ReadFile(path), c.After);
    }
}

TEST_F(FileHandleTest, WritesThatFail) {
    // Runs only where /dev/full exists; every write to it fails with no space left.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        HANDLE full = Open(QStringLiteral("/dev/full"), OPEN_EXISTING);
        ASSERT_NE(full, INVALID_HANDLE_VALUE);
        DWORD written = 1;
        // The failed write maps to ERROR_DISK_FULL and sets the count to 0 even though it started
        // at 1.
        EXPECT_FALSE(WriteFile(full, "x", 1, &written, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
        EXPECT_EQ(written, 0u);
        CloseHandle(full);
    }
    HANDLE readOnly = Open(Path("r.txt"), CREATE_ALWAYS, GENERIC_WRITE);
    CloseHandle(readOnly);
    readOnly = Open(Path("r.txt"), OPEN_EXISTING, GENERIC_READ);
    // Writing through a handle opened for reading only is denied; the count pointer may be null
    // here.
    EXPECT_FALSE(WriteFile(readOnly, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(readOnly);
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
