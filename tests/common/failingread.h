#pragma once
// A file whose reads fail from a given byte on, as on a disk that cannot read a sector there: the read that reaches
// that byte gives the bytes before it, as a read cut short does, and every read from it on fails (EIO). Only the
// whole-file reads of the program's files see it.
#include "platform/base/readingfile.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace testsupport {

class TReadFailingAt {
public:
    TReadFailingAt(const QString& path, qint64 failAt) {
        const QString target = QFileInfo(path).absoluteFilePath();
        SetReadFaultTestPoint([target, failAt](const QString& fileName, qint64 offset, qint64& count) {
            if (QFileInfo(fileName).absoluteFilePath() != target)
                return 0;
            if (offset >= failAt)
                return EIO;
            count = std::min(count, failAt - offset);
            return 0;
        });
    }
    ~TReadFailingAt() { SetReadFaultTestPoint({}); }
    TReadFailingAt(const TReadFailingAt&) = delete;
    TReadFailingAt& operator=(const TReadFailingAt&) = delete;
};

} // namespace testsupport
