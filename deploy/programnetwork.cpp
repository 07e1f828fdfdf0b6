#include "deploy/programnetwork.h"

#include "platform/simnet/simnet.h"
#include "platform/widgets/dialogseam.h"

#include <QDir>

bool OpenProgramNetwork(const QString& folder) {
    QString error;
    if (simnet::TSimNetwork::PrepareAndOpenShared(folder, &error))
        return true;
    Dialogs().MessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Karvelo"),
                         QStringLiteral("Karvelo cannot open its network in \"%1\".\n\n%2\n\nThe program will close.")
                             .arg(QDir::toNativeSeparators(folder), error),
                         QMessageBox::Close, QMessageBox::Close);
    return false;
}
