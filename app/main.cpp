// Karvelo: prepares the services library, creates the program's windows in order and runs the event loop.
#include "core/startup.h"
#include "platform/simnet/simnet.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The network the program reaches; at first start it is made from the demo network beside the program.
    simnet::TSimNetwork::Shared();
    TLibraryServicesScope libraryServices;
    QApplication::setApplicationName(QStringLiteral("Karvelo"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Karvelo"));
    window.resize(900, 600);
    window.show();
    return QApplication::exec();
}
