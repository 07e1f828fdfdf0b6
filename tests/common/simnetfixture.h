#pragma once
// Simulated networks for tests: hand-written ones (testsupport::WriteFile their network.json and
// machines/NAME/machine.json), generated ones (tools/netgen) and the demo network, each in a temporary
// folder and opened as the process's shared network. Every helper fails the running test when it cannot do
// its part and says why. Services that cache facts of the network (the registry services' computer name, the
// network bindings) are the test's own to initialise after opening.
#include "platform/simnet/simnet.h"
#include "tools/netgen/netgen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

/// Opens the network in Folder as the shared network; nullptr when it does not open.
simnet::TSimNetwork* OpenSharedNetwork(const QString& folder);

/// Writes the demo network into Folder.
bool PrepareDemoNetwork(const QString& folder);

/// Writes the demo network into Folder and opens it as the shared network.
simnet::TSimNetwork* OpenDemoNetwork(const QString& folder);

/// Copies the network in From into To, so that a test's writes stay in its own copy.
bool CopyNetwork(const QString& from, const QString& to);

/// The real file behind a Windows path of the network; empty when the path does not resolve.
QString NativePath(const simnet::TSimNetwork& net, const QString& windowsPath);

/// Sets a value of a machine's HKEY_LOCAL_MACHINE in memory, making the key when it is missing.
void SetMachineValue(simnet::TSimMachine* machine, const QString& keyPath, const QString& name, std::uint32_t type,
                     const QByteArray& data);

/// Deletes a value of a machine's HKEY_LOCAL_MACHINE in memory; nothing when it is not there.
void DeleteMachineValue(simnet::TSimMachine* machine, const QString& keyPath, const QString& name);

/// Generates the network a generator description gives into Folder (the test executable links netgen).
inline bool GenerateNetwork(const QJsonObject& description, const QString& folder) {
    QString error;
    const bool generated = netgen::GenerateNetwork(description, folder, &error);
    EXPECT_TRUE(generated) << "cannot generate the network: " << error.toStdString();
    return generated;
}

/// The same from the description's JSON text.
inline bool GenerateNetwork(const char* description, const QString& folder) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(description, &parse);
    EXPECT_TRUE(document.isObject()) << "the description is not a JSON object: " << parse.errorString().toStdString();
    return document.isObject() && GenerateNetwork(document.object(), folder);
}

} // namespace testsupport
