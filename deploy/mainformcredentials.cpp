/*
 * Holds the main window's alternate-credential table behind an opaque pointer: the table is
 * pointed at a folder, the credentials window is built over that table, and a run's rows come from
 * a copy of its rows.
 */
#include "deploy/mainformcredentials.h"

#include "deploy/altcredentials.h"
#include "deploy/altcredentialswindow.h"
#include "deploy/runcontrol.h"

class TMainFormCredentials {
public:
    TAltCredentials Table;
};

// This is defined here, where the class is complete, so the unique_ptr can delete it from files
// that only see the forward declaration.
void TMainFormCredentialsDeleter::operator()(TMainFormCredentials* credentials) const {
    delete credentials;
}

TMainFormCredentialsPtr MakeMainFormCredentials(const QString& folder) {
    TMainFormCredentialsPtr credentials(new TMainFormCredentials);
    credentials->Table.SetFolder(folder);
    return credentials;
}

QDialog* CreateCredentialsWindow(TMainFormCredentials& credentials, QWidget* parent) {
    return new TMachineAlternateCredentials(credentials.Table, parent);
}

void ShowCredentialsWindow(QDialog* window) {
    // The window must come from CreateCredentialsWindow, since the cast assumes its type.
    static_cast<TMachineAlternateCredentials*>(window)->Execute();
}

std::vector<TAltCredentialRow> MainFormCredentialRows(const TMainFormCredentials& credentials) {
    return TRunControl::CredentialRows(credentials.Table.CopyCredentialRows());
}
