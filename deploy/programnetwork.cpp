#include "deploy/programnetwork.h"

#include "platform/simnet/simnet.h"
#include "platform/widgets/dialogseam.h"

#include <QDir>

bool OpenProgramNetwork(const QString& folder) {
    QString error;
    if (simnet::TSimNetwork* network = simnet::TSimNetwork::PrepareAndOpenShared(folder, &error)) {
        // The program keeps settings of this computer under HKEY_LOCAL_MACHINE; a file of it that does not load
        // leaves them unread and unsaved, which the user is told of before the program goes on.
        simnet::TSimMachine* local = network->LocalMachine();
        const QString unread = local ? local->LocalMachineLoadError() : QString();
        if (!unread.isEmpty())
            Dialogs().MessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Karvelo"),
                                 QStringLiteral("The registry of this computer (HKEY_LOCAL_MACHINE) cannot be read:\n\n"
                                                "%1\n\nThe settings kept there are neither read nor saved, and the "
                                                "file is kept as it is.")
                                     .arg(unread),
                                 QMessageBox::Ok, QMessageBox::Ok);
        return true;
    }
    Dialogs().MessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Karvelo"),
                         QStringLiteral("Karvelo cannot open its network in \"%1\".\n\n%2\n\nThe program will close.")
                             .arg(QDir::toNativeSeparators(folder), error),
                         QMessageBox::Close, QMessageBox::Close);
    return false;
}
