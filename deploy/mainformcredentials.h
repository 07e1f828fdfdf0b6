#pragma once
// The alternate credentials the main window keeps for its runs. They live in a translation unit of their own:
// the credential table's class shares its name with the services library's list of credentials, so the two
// headers never meet in one source file.
#include "deploy/runsnapshot.h"

#include <QString>
#include <memory>
#include <vector>

class TMainFormCredentials;

struct TMainFormCredentialsDeleter {
    void operator()(TMainFormCredentials* credentials) const;
};
using TMainFormCredentialsPtr = std::unique_ptr<TMainFormCredentials, TMainFormCredentialsDeleter>;

/// The table of "AlternateCredentials.acr" in Folder (not read yet).
TMainFormCredentialsPtr MakeMainFormCredentials(const QString& folder);
/// Reads the file (errors leave the table empty, as the table's own load does).
void LoadMainFormCredentials(TMainFormCredentials& credentials);
/// The rows a run copies when it starts.
std::vector<TAltCredentialRow> MainFormCredentialRows(const TMainFormCredentials& credentials);
