#pragma once
// Reading a file of the network folder (network.json, machine.json, a hive) whole.
#include "platform/base/readingfile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace simnet {

/// The largest network.json or machine.json read: a network of 5,000 machines has one of some 40 KB.
inline constexpr TReadLimit kNetworkFileLimit{"network file", qint64(64) << 20};
/// The largest hive file read (HKLM.reg, NTUSER.DAT): a machine's hive is some 10 to 20 KB.
inline constexpr TReadLimit kHiveFileLimit{"hive file", qint64(256) << 20};

/// Reads the whole file. Only a regular file is read: a named pipe, a device or a folder in its place is refused
/// without waiting for it (it is opened without blocking and never read), and a failed read is an error, never an
/// early end of the file. A file over the limit is refused without reading it, or once the reads pass the limit
/// (a file that grows while it is read). Returns 0, ERROR_FILE_NOT_FOUND for a missing file, ERROR_CANTOPEN for one that cannot
/// be opened or is not a regular file, or ERROR_CANTREAD, with the reason (without the file's name) in Reason.
std::uint32_t ReadNetworkFile(const QString& path, const TReadLimit& limit, QByteArray& bytes, QString& reason);

} // namespace simnet
