#pragma once
// The network the program reaches, prepared and opened at start before any window shows.
#include <QString>

/// Prepares the network folder (a copy of the demo network when it holds none yet) and opens it as the
/// process's network. When either cannot be done, a message box names the folder and the reason, nothing is
/// written into the folder, and false is returned: the program then ends.
bool OpenProgramNetwork(const QString& folder);
