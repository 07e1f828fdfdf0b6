#pragma once
// Reading a file of the network folder (network.json, machine.json, a hive) whole.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace simnet {

/// Reads the whole file. Only a regular file is read: a named pipe, a device or a folder in its place is refused
/// without waiting for it (it is opened without blocking and never read), and a failed read is an error, never an
/// early end of the file. Returns 0, ERROR_FILE_NOT_FOUND for a missing file, ERROR_CANTOPEN for one that cannot
/// be opened or is not a regular file, or ERROR_CANTREAD, with the reason (without the file's name) in Reason.
std::uint32_t ReadNetworkFile(const QString& path, QByteArray& bytes, QString& reason);

} // namespace simnet
