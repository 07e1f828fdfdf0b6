// Karvelo: creates the program's windows in order and runs the event loop.
#include "core/log.h"
#include "core/sockets.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TLogServicesScope logServices;
    TSocketServicesScope socketServices;
    QApplication::setApplicationName(QStringLiteral("Karvelo"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Karvelo"));
    window.resize(900, 600);
    window.show();
    return QApplication::exec();
}
