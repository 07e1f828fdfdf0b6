// The open of a file for reading under every reader of the program's files: only a regular file opens, and what
// stands in a file's place otherwise (a named pipe, a socket, a device, a folder) is refused at once with its
// reason, also through the whole-file read and the profile file above it. Run in a forked child with an alarm,
// so that a reader that waits fails the test instead of holding it. A file another process holds a lease on is
// still a file: its read waits for the lease.
#include "platform/base/readingfile.h"
#include "platform/win/fileio.h"
#include "platform/win/inifile.h"
#include "platform/win/winerror.h"
#include "tests/common/failingread.h"
#include "tests/common/forkedchild.h"
#include "tests/common/heldlease.h"
#include "tests/common/testsupport.h"
#include "tests/common/unreadablefile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool MakeSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (fd < 0 || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // the socket file stays
    return bound;
}

TEST(ReadingFile, OnlyAFileOpensAndWhatStandsInItsPlaceIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto path = [&](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("Pipe.ini")).constData(), 0600), 0);
    ASSERT_TRUE(MakeSocket(path("Socket.ini")));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Folder.ini")));
    testsupport::WriteFile(path("Settings.ini"), "[S]\r\nA=1\r\n");
    struct Case {
        QString Path;
        int Error;
        QString Reason;
    };
    const Case cases[] = {
        {path("Pipe.ini"), EINVAL, QStringLiteral("It is a named pipe, not a file")},
        {path("Socket.ini"), EINVAL, QStringLiteral("It is a socket, not a file")},
        {QStringLiteral("/dev/null"), EINVAL, QStringLiteral("It is a device, not a file")},
        {path("Folder.ini"), EISDIR, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {path("Missing.ini"), ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    const int code = testsupport::RunInChild([&] {
        ::alarm(20);
        int failures = 0;
        for (const Case& c : cases) {
            QFile file;
            QString reason;
            const bool opened = OpenForReading(file, c.Path, &reason);
            const int error = errno;
            if (opened || error != c.Error || reason != c.Reason) {
                ADD_FAILURE() << c.Path.toStdString() << ": opened " << opened << ", errno " << error << ", "
                              << reason.toStdString();
                ++failures;
            }
        }
        // Above it: the whole-file read and the profile file refuse a named pipe as they refuse a folder.
        const auto check = [&failures](bool ok, const char* what) {
            if (!ok) {
                ADD_FAILURE() << what;
                ++failures;
            }
        };
        QByteArray data;
        check(!ReadWholeFile(path("Pipe.ini"), data), "the whole-file read of a named pipe");
        check(GetLastError() == ERROR_ACCESS_DENIED, "its error");
        try {
            TIniFile(path("Pipe.ini")).ReadString(QStringLiteral("S"), QStringLiteral("A"), QString());
            check(false, "a profile file's read of a named pipe");
        } catch (const EIniFileException& e) {
            check(e.Message() == QStringLiteral("Unable to read %1: Access is denied.").arg(path("Pipe.ini")),
                  qPrintable(e.Message()));
        }
        // A file opens and reads.
        QFile file;
        check(OpenForReading(file, path("Settings.ini")), "a file's open");
        check(file.readAll() == "[S]\r\nA=1\r\n", "a file's read");
        return failures == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "-1: the child waited until the alarm ended it";
}

// A file another process holds a lease on is no named pipe: its open for reading, and the whole-file read above
// it, wait until that process has given the lease back instead of failing at once.
TEST(ReadingFile, AFileLeasedByAnotherProcessIsReadOnceTheLeaseIsGivenBack) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Settings.ini"));
    testsupport::WriteFile(path, "[S]\r\nA=1\r\n");
    {
        testsupport::THeldLease lease(path, F_WRLCK);
        ASSERT_TRUE(lease.Held());
        QFile file;
        QString reason;
        EXPECT_TRUE(OpenForReading(file, path, &reason)) << reason.toStdString();
        EXPECT_EQ(file.readAll(), "[S]\r\nA=1\r\n");
        EXPECT_TRUE(lease.Released()) << "the lease was not asked back";
    }
    testsupport::THeldLease lease(path, F_WRLCK);
    ASSERT_TRUE(lease.Held());
    QByteArray data;
    EXPECT_TRUE(ReadWholeFile(path, data)) << "error " << GetLastError();
    EXPECT_EQ(data, "[S]\r\nA=1\r\n");
    EXPECT_TRUE(lease.Released()) << "the lease was not asked back";
}

// A profile file that is there but cannot be read is no file without keys: a read raises with the file and the
// reason, and a write leaves the file as it is.
TEST(ReadingFile, AProfileFileThatCannotBeReadRaisesAndIsNotWrittenOver) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Settings.ini"));
    const QByteArray before = "[MainForm_Positions]\r\nMainForm800x600Width=900\r\n";
    testsupport::WriteFile(path, before);
    const testsupport::TUnreadableFile unreadable(path);
    TIniFile ini(path);
    const QString reason = QStringLiteral("The system cannot read from the specified device.");
    try {
        ini.ReadInteger(QStringLiteral("MainForm_Positions"), QStringLiteral("MainForm800x600Width"), 0);
        ADD_FAILURE() << "read the default";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to read %1: %2").arg(path, reason));
    }
    try {
        ini.WriteInteger(QStringLiteral("MainForm_Positions"), QStringLiteral("MainForm800x600Left"), 4);
        ADD_FAILURE() << "wrote";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to %1: %2").arg(path, reason));
    }
    EXPECT_EQ(testsupport::ReadFile(path), before);
}

// A read that fails after some bytes is no end of the file: a settings file whose read fails part way raises, on
// the read and on the write, and keeps every line; it is never written back with the lines after the failure lost.
TEST(ReadingFile, AProfileFileWhoseReadFailsPartWayRaisesAndKeepsEveryLine) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Settings.ini"));
    const QByteArray before = "[MainForm_Positions]\r\nMainForm800x600Width=900\r\nMainForm800x600Height=700\r\n"
                              "MainForm800x600Left=10\r\nMainForm800x600Top=20\r\n[Options]\r\nScanThreads=8\r\n"
                              "ShowGrid=1\r\nLastList=Machines.nml\r\n";
    ASSERT_EQ(before.count('\n'), 9);
    testsupport::WriteFile(path, before);
    const QString reason = QStringLiteral("The system cannot read from the specified device.");
    for (const qint64 failAt : {qint64(52), qint64(before.size() - 1)}) {
        SCOPED_TRACE("reads failing from byte " + std::to_string(failAt));
        const testsupport::TReadFailingAt failing(path, failAt);
        TIniFile ini(path);
        try {
            ini.ReadString(QStringLiteral("Options"), QStringLiteral("ScanThreads"), QString());
            ADD_FAILURE() << "read";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unable to read %1: %2").arg(path, reason));
        }
        try {
            ini.WriteInteger(QStringLiteral("MainForm_Positions"), QStringLiteral("MainForm800x600Left"), 4);
            ADD_FAILURE() << "wrote";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to %1: %2").arg(path, reason));
        }
        QByteArray data;
        EXPECT_FALSE(ReadWholeFile(path, data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_READ_FAULT));
        EXPECT_TRUE(data.isEmpty());
        EXPECT_EQ(testsupport::ReadFile(path), before);
    }
    // Read whole once nothing fails.
    EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("Options"), QStringLiteral("LastList"), QString()),
              QStringLiteral("Machines.nml"));
}

// A settings file larger than any can be (a sparse one of 64 GiB costs no disk) is refused before it is read, with
// its name and size, on the read and on the write, and is left as it is.
TEST(ReadingFile, AProfileFileLargerThanAnyCanBeIsRefusedWithItsSize) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Settings.ini"));
    testsupport::WriteFile(path, "[Options]\r\nScanThreads=8\r\n");
    const qint64 huge = qint64(64) << 30;
    ASSERT_TRUE(QFile::resize(path, huge));
    const QString reason = QStringLiteral("The file is %1 bytes; a settings file is at most %2 bytes")
                               .arg(huge)
                               .arg(qint64(16) << 20);
    TIniFile ini(path);
    try {
        ini.ReadString(QStringLiteral("Options"), QStringLiteral("ScanThreads"), QString());
        ADD_FAILURE() << "read";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to read %1: %2").arg(path, reason));
    }
    try {
        ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("ScanThreads"), 4);
        ADD_FAILURE() << "wrote";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to %1: %2").arg(path, reason));
    }
    EXPECT_EQ(QFileInfo(path).size(), huge);
}

} // namespace
