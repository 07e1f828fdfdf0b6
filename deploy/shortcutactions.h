#pragma once
// The last step of a create or remove run on a machine: the chosen definition's special folder becomes a
// folder on the machine, taken from its deployment variables, and the shortcut is written there or deleted
// (a "Normal" shortcut written field by field, a "File Copy" of a shortcut file, a "Directory Copy" of a
// whole folder). The outcome gives a status row named after the definition, a status text and a live line;
// a failure also a failed-computer row.
//
// The action only ever works on the machine's own administrative share: a folder the machine did not
// resolve, or one that lies anywhere else, fails the action before any file is touched, and so does a
// definition without the file, folder or link name it acts on, a name that leads out of the folder, a folder
// that may have been cut to the 255 characters of its variable, and a path longer than Windows takes.
#include "deploy/deploymentvariables.h"
#include "deploy/runsnapshot.h"
#include "deploy/workerreports.h"

#include <QString>
#include <functional>

/// The folder of the block's entry that the special-folder name takes; empty for a name the deployment
/// does not know (names are compared exactly, letter case included).
QString ActionFolderOf(const DeploymentVariableBlock& variables, const QString& specialFolderName);

/// Whether Folder lies on the machine's own administrative share of a drive ("\\PC1\C$" or below it).
bool IsOnMachineShare(const QString& folder, const QString& machine);

/// Creates (RunActionCreateShortcut) or removes (RunActionRemoveShortcut) the run's chosen definition in the
/// action folder of the machine and reports the outcome. Nothing for another action or an unknown kind.
/// Stop, when set, is asked before each file and each subfolder of a Directory Copy: when it answers true the
/// copy or removal ends there, and the machine gets a row that says how many files were done and a
/// failed-computer row.
void RunShortcutAction(const TRunSnapshot& run, const QString& actionFolder, const QString& shortcutName,
                       TMachineReporter& report, const std::function<bool()>& stop = {});
