/*
 * Reads each processor's subkey under CentralProcessor in a machine's registry into TCpuInfo
 * records, rounding the clock speed. GetCpuInfo connects to the machine and hands the root key to
 * ReadCpuInfo. GetProcessorInfoList and GetProcessorInfoText turn the records into display lines.
 */
#include "core/cpuinfo.h"

#include "core/log.h"
#include "core/registry.h"
#include "platform/win/registryobject.h"

namespace {

const QString kCentralProcessor = QStringLiteral("HARDWARE\\DESCRIPTION\\System\\CentralProcessor");

// A DWORD value, 0 when missing; a value of another type raises (the whole reading is then void).
std::uint32_t ReadDword(TRegistry& registry, const QString& name) {
    // ReadInteger is called only when the value exists, so only a value of the wrong type can
    // raise here.
    return registry.ValueExists(name) ? std::uint32_t(registry.ReadInteger(name)) : 0;
}

} // namespace

std::uint32_t RoundProcessorMHz(std::uint32_t mhz) {
    const std::uint32_t rest = mhz % 100;
    const std::uint32_t hundreds = mhz - rest;
    // The last two digits pick a step: 3066 has rest 66, which falls in 64..88, so it gives 3075.
    // 1999 has rest 99, so it gives 2000.
    if (rest <= 13)
        return hundreds;
    if (rest <= 38)
        return hundreds + 25;
    if (rest <= 63)
        return hundreds + 50;
    if (rest <= 88)
        return hundreds + 75;
    return hundreds + 100;
}

bool ReadCpuInfo(HKEY rootKey, TCpuInfoArray& cpuInfo) {
    cpuInfo.clear();
    TRegistry registry(KEY_READ);
    registry.SetRootKey(rootKey);
    if (!registry.OpenKeyReadOnly(kCentralProcessor))
        return false;
    QStringList processors;
    registry.GetKeyNames(processors);
    // One record per subkey, filled in the order GetKeyNames returns the names.
    cpuInfo.resize(std::size_t(processors.size()));
    try {
        for (qsizetype i = 0; i < processors.size(); ++i) {
            // Each processor key is opened with its full path from CentralProcessor downward,
            // built from the subkey's name.
            if (!registry.OpenKeyReadOnly(u'\\' + kCentralProcessor + u'\\' + processors[i])) {
                cpuInfo.clear();
                return false;
            }
            TCpuInfo& cpu = cpuInfo[std::size_t(i)];
            cpu.Identifier = registry.ReadString(QStringLiteral("Identifier")).trimmed();
            cpu.ProcessorNameString = registry.ReadString(QStringLiteral("ProcessorNameString")).trimmed();
            cpu.VendorIdentifier = registry.ReadString(QStringLiteral("VendorIdentifier")).trimmed();
            // The data type is checked first, so a FeatureSet of another type gives 0 instead of
            // raising.
            cpu.FeatureSet = registry.GetDataType(QStringLiteral("FeatureSet")) == rdInteger
                                 ? std::uint32_t(registry.ReadInteger(QStringLiteral("FeatureSet")))
                                 : 0;
            cpu.MHz = RoundProcessorMHz(ReadDword(registry, QStringLiteral("~MHz")));
            cpu.UpdateStatus = ReadDword(registry, QStringLiteral("Update Status"));
        }
    } catch (const ERegistryException&) {
        cpuInfo.clear();
    }
    return true;
}

bool GetCpuInfo(const QString& machine, TCpuInfoArray& cpuInfo) {
    cpuInfo.clear();
    HKEY root = nullptr;
    const LONG rc = ConnectMachineRegistry(machine, HKEY_LOCAL_MACHINE, root);
    if (rc != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    const bool ok = ReadCpuInfo(root, cpuInfo);
    // The connected root is closed whether or not the reading worked.
    RegCloseKey(root);
    return ok;
}

bool GetProcessorInfoList(const QString& machine, QStringList& list) {
    list.clear();
    TCpuInfoArray cpus;
    if (!GetCpuInfo(machine, cpus))
        return false;
    for (const TCpuInfo& cpu : cpus) {
        // With MHz 2400, the three strings fill %2, %3 and %4 in one call, giving "~MHz: 2400
        // <name> (<vendor>), <identifier>".
        list.append(QStringLiteral("~MHz: %1 %2 (%3), %4")
                        .arg(qint32(cpu.MHz))
                        .arg(cpu.ProcessorNameString, cpu.VendorIdentifier, cpu.Identifier));
    }
    return true;
}

bool GetProcessorInfoText(const QString& machine, QString& text) {
    QStringList lines;
    const bool ok = GetProcessorInfoList(machine, lines);
    // The list was cleared at its start, so on failure the text is empty.
    text = lines.join(QStringLiteral(", "));
    return ok;
}
