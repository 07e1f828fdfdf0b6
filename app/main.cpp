// Karvelo: prepares the services library, creates the program's windows in order and runs the event loop.
#include "core/startup.h"
#include "deploy/mainform.h"
#include "deploy/programnetwork.h"
#include "platform/simnet/simnet.h"
#include "ui/actionimages.h"
#include "ui/qvybaseform.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The registry path of every window's preferences, before any window exists.
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Karvelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    UseProgramIconTheme();
    // The network the program reaches; at first start it is made from the demo network beside the program.
    // A network that cannot be prepared or opened is reported, and the program ends before any window shows.
    if (!OpenProgramNetwork(simnet::TSimNetwork::DefaultFolder()))
        return 1;
    TLibraryServicesScope libraryServices;

    TMainForm* mainForm = CreateProgramWindows();
    mainForm->show();
    const int rc = QApplication::exec();
    delete mainForm;
    return rc;
}
