#pragma once
// A file that opens but whose every read fails, as on a disk that cannot read it: the descriptor the program's
// open for reading hands over becomes one of a folder, which no read gets past (EISDIR).
#include "platform/base/readingfile.h"

#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

class TUnreadableFile {
public:
    explicit TUnreadableFile(const QString& path) {
        const QString target = QFileInfo(path).absoluteFilePath();
        SetReadingTestPoint([target](const QString& fileName, int fd) {
            if (QFileInfo(fileName).absoluteFilePath() != target)
                return;
            const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
            const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::dup2(folderFd, fd);
            ::close(folderFd);
        });
    }
    ~TUnreadableFile() { SetReadingTestPoint({}); }
    TUnreadableFile(const TUnreadableFile&) = delete;
    TUnreadableFile& operator=(const TUnreadableFile&) = delete;
};

} // namespace testsupport
