/*
 * These helpers give fixture paths under the KARVELO_TEST_DATA folder set by the build, run the
 * event loop for a fixed time, and write or read whole files.
 */
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

QString testsupport::DataPath(const QString& name) {
    return QDir(QStringLiteral(KARVELO_TEST_DATA)).filePath(name);
}

bool testsupport::ProcessEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    // Events are processed in slices of up to 10 ms until the time has passed, and the result is
    // true in every case.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

void testsupport::WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray testsupport::ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
