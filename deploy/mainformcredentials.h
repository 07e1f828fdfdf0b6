#pragma once
// The alternate credentials the main window keeps for its runs. They live in a translation unit of their own:
// the credential table's class shares its name with the services library's list of credentials, so the two
// headers never meet in one source file.
#include "deploy/runsnapshot.h"

#include <QString>
#include <memory>
#include <vector>

class QDialog;
class QWidget;
class TMainFormCredentials;

struct TMainFormCredentialsDeleter {
    void operator()(TMainFormCredentials* credentials) const;
};
using TMainFormCredentialsPtr = std::unique_ptr<TMainFormCredentials, TMainFormCredentialsDeleter>;

/// The table of "AlternateCredentials.acr" in Folder (not read yet).
TMainFormCredentialsPtr MakeMainFormCredentials(const QString& folder);
/// The credentials window ("&Alternate Credentials" of the "&Settings" menu) over the table, with its editor;
/// it reads the credentials file when it is made.
QDialog* CreateCredentialsWindow(TMainFormCredentials& credentials, QWidget* parent);
/// Shows it modally from the table's first row.
void ShowCredentialsWindow(QDialog* window);
/// The rows a run copies when it starts.
std::vector<TAltCredentialRow> MainFormCredentialRows(const TMainFormCredentials& credentials);
