#pragma once
// The processors of a machine, read from its registry: one subkey per processor under
// HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\CentralProcessor.
#include "platform/win/registry.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

/// One processor, from its key under CentralProcessor.
struct TCpuInfo {
    QString Identifier;             // "Identifier", trimmed; empty when missing
    QString ProcessorNameString;    // "ProcessorNameString", trimmed; empty when missing
    QString VendorIdentifier;       // "VendorIdentifier", trimmed; empty when missing
    std::uint32_t FeatureSet = 0;   // "FeatureSet" as REG_DWORD; 0 when missing or of another type
    std::uint32_t MHz = 0;          // "~MHz", rounded by RoundProcessorMHz; 0 when missing
    std::uint32_t UpdateStatus = 0; // "Update Status"; 0 when missing
};
using TCpuInfoArray = std::vector<TCpuInfo>;

/// "~MHz" as shown: the last two digits go to the nearest quarter of a hundred (0..13 down, 14..38 to 25,
/// 39..63 to 50, 64..88 to 75, 89..99 up): 2394 gives 2400, 1833 gives 1825, 2660 gives 2650.
std::uint32_t RoundProcessorMHz(std::uint32_t mhz);

/// Connects to Machine's HKEY_LOCAL_MACHINE (a failure is recorded with its Windows code and returns false),
/// reads the processors, closes the connection.
bool GetCpuInfo(const QString& machine, TCpuInfoArray& cpuInfo);
/// Reads the processors under RootKey. False when CentralProcessor does not open, or (with CpuInfo emptied)
/// when one processor's key does not; a value of an unexpected type empties CpuInfo and keeps true.
bool ReadCpuInfo(HKEY rootKey, TCpuInfoArray& cpuInfo);
/// Empties List; on success one line per processor: "~MHz: <MHz> <name> (<vendor>), <identifier>".
bool GetProcessorInfoList(const QString& machine, QStringList& list);
/// The lines of GetProcessorInfoList joined with ", "; empty when there are none or the reading failed.
bool GetProcessorInfoText(const QString& machine, QString& text);
