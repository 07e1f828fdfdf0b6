#include "deploy/mainformcredentials.h"

#include "deploy/altcredentials.h"
#include "deploy/runcontrol.h"

class TMainFormCredentials {
public:
    TAltCredentials Table;
};

void TMainFormCredentialsDeleter::operator()(TMainFormCredentials* credentials) const {
    delete credentials;
}

TMainFormCredentialsPtr MakeMainFormCredentials(const QString& folder) {
    TMainFormCredentialsPtr credentials(new TMainFormCredentials);
    credentials->Table.SetFolder(folder);
    return credentials;
}

void LoadMainFormCredentials(TMainFormCredentials& credentials) {
    credentials.Table.Load();
}

std::vector<TAltCredentialRow> MainFormCredentialRows(const TMainFormCredentials& credentials) {
    return TRunControl::CredentialRows(credentials.Table.CopyCredentialRows());
}
