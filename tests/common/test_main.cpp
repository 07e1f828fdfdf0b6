// Shared main of every test executable: a QApplication on the offscreen platform, so widget
// tests and event-loop tests run in the same executables without a display. The network a test
// reaches without opening one of its own is a copy of the demo network in a folder of this process
// (made on first use), so that test processes never share or change one another's network.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir networkParent;
    if (qEnvironmentVariableIsEmpty("KARVELO_NETWORK") && networkParent.isValid())
        qputenv("KARVELO_NETWORK", QFile::encodeName(networkParent.filePath(QStringLiteral("network"))));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
