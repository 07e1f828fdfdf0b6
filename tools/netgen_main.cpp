// karvelo-netgen: writes a simulated network folder from a description.
//   karvelo-netgen DESCRIPTION.json FOLDER     the network described
//   karvelo-netgen --large N FOLDER            a network of N machines like the demo network
#include "tools/netgen/netgen.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    QString error;
    bool ok = false;
    if (args.size() == 4 && args[1] == QLatin1StringView("--large")) {
        bool isNumber = false;
        const int machines = args[2].toInt(&isNumber);
        if (!isNumber || machines < 1 || machines > 1000000) {
            err << "karvelo-netgen: the number of machines must be 1 to 1000000, not \"" << args[2] << "\"\n";
            return 2;
        }
        ok = netgen::GenerateNetwork(netgen::LargeNetworkDescription(machines, netgen::TLargeNetwork::Full), args[3],
                                     &error);
    } else if (args.size() == 3) {
        ok = netgen::GenerateNetworkFromFile(args[1], args[2], &error);
    } else {
        err << "usage: karvelo-netgen DESCRIPTION.json FOLDER | --large N FOLDER\n";
        return 2;
    }
    if (!ok) {
        err << "karvelo-netgen: " << error << "\n";
        return 1;
    }
    return 0;
}
