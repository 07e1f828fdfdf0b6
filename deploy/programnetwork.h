#pragma once
// The network the program reaches, prepared and opened at start before any window shows.
#include <QString>

/// Prepares the network folder (a copy of the demo network when it holds none yet) and opens it as the
/// process's network. When either cannot be done, a message box names the folder and the reason, nothing is
/// written into the folder, and false is returned: the program then ends. When this computer's
/// HKEY_LOCAL_MACHINE file or its user's hive does not load, or the user's hive cannot be written, a message box
/// names the file and the reason, and the program goes on.
bool OpenProgramNetwork(const QString& folder);
