#include "deploy/programnetwork.h"

#include "platform/simnet/simnet.h"
#include "platform/widgets/dialogseam.h"

#include <QDir>

namespace {

void WarnOfRegistry(const QString& text, const QString& files) {
    Dialogs().MessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Karvelo"), text.arg(files), QMessageBox::Ok,
                         QMessageBox::Ok);
}

} // namespace

bool OpenProgramNetwork(const QString& folder) {
    QString error;
    if (simnet::TSimNetwork* network = simnet::TSimNetwork::PrepareAndOpenShared(folder, &error)) {
        // The program keeps settings of this computer under HKEY_LOCAL_MACHINE, and the user's (window layouts,
        // the settings) under HKEY_CURRENT_USER. A file of either that does not load leaves them unread and unsaved;
        // a user's file that cannot be written keeps no change. The user is told once, with the file and the
        // reason, before the program goes on.
        simnet::TSimMachine* local = network->LocalMachine();
        if (!local)
            return true;
        const QString unread = local->LocalMachineLoadError();
        if (!unread.isEmpty())
            WarnOfRegistry(QStringLiteral("The registry of this computer (HKEY_LOCAL_MACHINE) cannot be read:\n\n"
                                          "%1\n\nThe settings kept there are neither read nor saved, and the "
                                          "file is kept as it is."),
                           unread);
        const QString userUnread = local->LogonUserLoadError();
        if (!userUnread.isEmpty())
            WarnOfRegistry(QStringLiteral("The registry of this computer's user (HKEY_CURRENT_USER) cannot be "
                                          "read:\n\n%1\n\nThe settings kept there are neither read nor saved, "
                                          "and the file is kept as it is."),
                           userUnread);
        const QString unwritten = local->LogonUserWriteError();
        if (!unwritten.isEmpty())
            WarnOfRegistry(QStringLiteral("The registry of this computer's user (HKEY_CURRENT_USER) cannot be "
                                          "written:\n\n%1\n\nThe settings kept there are read, but what changes "
                                          "while the program runs is not kept."),
                           unwritten);
        return true;
    }
    Dialogs().MessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Karvelo"),
                         QStringLiteral("Karvelo cannot open its network in \"%1\".\n\n%2\n\nThe program will close.")
                             .arg(QDir::toNativeSeparators(folder), error),
                         QMessageBox::Close, QMessageBox::Close);
    return false;
}
