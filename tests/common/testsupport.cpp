#include "tests/common/testsupport.h"

#include <QDir>

QString testsupport::DataPath(const QString& name) {
    return QDir(QStringLiteral(KARVELO_TEST_DATA)).filePath(name);
}

bool testsupport::ProcessEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}
