#pragma once
// The network generator: writes a network folder (network.json, machines/NAME/machine.json, HKLM.reg and
// drives/) from a compact description. The demo network that ships with the program is generated from
// tools/demo-network.json; large networks come from LargeNetworkDescription (karvelo-netgen --large and
// the benchmarks).
//
// Description (JSON):
//   seed            number mixed into every generated serial number, MAC address and SID
//   localMachine    the machine the program runs on; logon {domain, user, password}: the program's account
//   providers       [{name, domains: [...]}]
//   domains         [{name, kind: "domain"|"workgroup", dnsName, trusts: [...], users: [{name, password,
//                    fullName, admin: bool, disabled: bool}], groups: [{name, members: [...]}]}]
//   machines        [{name, domain | workgroup, os: "nt4"|"2000"|"xp"|"2003"|"vista", role: "dc",
//                    address, online, pingMs, clockOffsetSeconds, timeZoneBias, remoteRegistry:
//                    "running"|"stopped"|"disabled", laptop, memoryMb, is64Bit, apps: [...],
//                    profiles: [user | {name, folder}, ...], loggedOn: user, lastUser: user,
//                    localUsers: [{name, password, admin}], admins: [extra members of Administrators],
//                    installerUserData: [user | SID, ...] (default: S-1-5-18 on a machine with apps),
//                    description: the server comment, faults: {...}, openFiles: [...]}]
//   A profile's folder is the user's name unless "folder" names another ("jsmith.CORP"). Each profile has
//   its shell folders (Shell Folders, User Shell Folders), Internet Explorer's Quick Launch folder
//   (GrpConv\MapGroups) and a Temp folder on disk; Vista machines record the last user in LogonUI.
//   light           true: no drives or profiles (large networks for benchmarks)
//
// Each capability of the program adds here what its machines need, so the demo network exercises it.
#include <QJsonObject>
#include <QString>

namespace netgen {

/// Writes the network described into Folder (its network.json and machines/ are replaced).
bool GenerateNetwork(const QJsonObject& description, const QString& folder, QString* error = nullptr);
/// The same from a description file.
bool GenerateNetworkFromFile(const QString& descriptionFile, const QString& folder, QString* error = nullptr);
enum class TLargeNetwork {
    Light, // registries only, no drives or files of profiles (the benchmarks' networks)
    Full,  // like the demo network: drives and profiles, users logged on, the program's logon with its profile
           // on the local machine, controllers, trusts of the program's domain, and injected faults
};

/// A network of Machines machines over eight domains and a workgroup with a spread of Windows versions and
/// every tenth machine switched off.
QJsonObject LargeNetworkDescription(int machines, TLargeNetwork kind = TLargeNetwork::Light);

} // namespace netgen
