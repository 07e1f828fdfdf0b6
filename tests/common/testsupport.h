#pragma once
// Small helpers shared by the test executables.
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

/// Path of a fixture in tests/data.
QString DataPath(const QString& name);

/// Runs the event loop until Condition holds or TimeoutMs passes; returns whether it holds.
template <typename Condition> bool WaitUntil(Condition condition, int timeoutMs = 5000);

bool ProcessEventsFor(int ms);

/// Writes Data to the file Path, making the folders on the way; a file that cannot be written fails the test.
void WriteFile(const QString& path, const QByteArray& data);

/// The bytes of the file Path; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

} // namespace testsupport

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Condition> bool testsupport::WaitUntil(Condition condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
