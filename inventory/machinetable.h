#pragma once
// The machine table: one row per machine of the network, its 25 fields, the bit set of the information a
// scan gathered for a machine, and the kinds of the machine tree's nodes.
#include "platform/data/memtable.h"

#include <QString>
#include <QVariant>
#include <algorithm>
#include <vector>

/// What was gathered for a machine (in a row), or what a scan is to gather (the option mask).
enum TDataContentFlag : quint32 {
    dcBasic = 0x1,
    dcDescription = 0x2,
    dcIPAddress = 0x4,
    dcTimeOfDay = 0x8,
    dcProductID = 0x10,
    dcOSVersion = 0x20,
    dcServicePack = 0x40,
    dcInstallDate = 0x80,
    dcBuildNumber = 0x100,
    dcMACAddress = 0x200,
    dcOSType = 0x400,
    dcBIOSSerialNumber = 0x800,
    dcMonitorType = 0x1000,
    dcPhysicalMemory = 0x2000,
    dcComputerSystemProductName = 0x4000,
    dcProcessor = 0x8000,
    dcCurrentUsers = 0x10000,
    dcInstalledApps = 0x20000,
    dcUseWMI = 0x40000,
    dcDisconnected = 0x80000,
};
using TDataContentFlags = quint32;
/// Bits 0 to 18: every item of information, gathered through WMI where it can be.
constexpr TDataContentFlags dcAllInformation = 0x7FFFF;

/// Image index of a machine tree node.
enum TMachineNodeKind : int {
    nkDetail = -1,
    nkProvider = 0,
    nkMachine = 1,
    nkDomain = 2,
    nkDisconnectedMachine = 3,
    nkAppsHeading = 63,
};

/// The age selection of fetches and updates by scan date.
enum TScanAgeMode : int { smAll = 0, smOver30Days = 1, smCustom = 2 };

/// Field positions of the machine table.
enum TMachineField : int {
    mfID,
    mfNode,
    mfDataContentFlag,
    mfProviderName,
    mfDomainName,
    mfMachineName,
    mfDescription,
    mfIPAddress,
    mfTimeOfDay,
    mfProductID,
    mfOSVersion,
    mfServicePack,
    mfInstallDate,
    mfBuildNumber,
    mfOSType,
    mfBIOSSerialNumber,
    mfMonitorType,
    mfPhysicalMemory,
    mfMACAddress,
    mfComputerSystemProductName,
    mfProcessor,
    mfCurrentUsers,
    mfScanDate,
    mfInstalledApps,
    mfLastUpdateDateTime,
    mfFieldCount
};

/// Defines the 25 fields with their display labels and visibility, opens the table and lets its first ID
/// be 0.
void SetupMachineTable(TkbmMemTable& table);

/// The characters the MachineName field holds (as do the queue and the failed-computer list): a longer name
/// would be cut, and the machine acted on would be another.
constexpr int MaxMachineNameLength = 60;
/// CheckMachineName for a name that the machine table is to hold as it is given: a name longer than
/// MaxMachineNameLength characters is refused too, with the reason.
bool CheckMachineTableName(const QString& text, QString& name, QString& reason);

/// The information fields in the order their detail rows appear under a machine node, each with the bit
/// that makes it appear ("Physical Memory" comes before "MACAddress").
struct TDetailField {
    TMachineField Field;
    TDataContentFlags Bit;
};
const std::vector<TDetailField>& MachineDetailFields();

/// A copy of one machine row, taken under the table's lock and handed to the user-interface thread, which
/// makes the machine's nodes from it without reading the table.
struct TMachineRowSnapshot {
    qint32 Id = -1;
    TDataContentFlags Flags = 0;
    QString ProviderName;
    QString DomainName;
    QString MachineName;
    QString Description;
    /// Caption and text of each detail row, in display order ("Scan Date" included).
    std::vector<std::pair<QString, QString>> Details;
    QString InstalledApps;
};
/// The table's current row.
TMachineRowSnapshot SnapshotCurrentMachine(const TkbmMemTable& table);

/// Sorts rows with Provider, Domain and Machine names as the machine dialogs list them: by provider, domain and
/// machine name, without regard to case; rows that compare equal keep their order.
template <class TRow> void SortByProviderDomainMachine(std::vector<TRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
        if (const int c = QString::compare(a.Provider, b.Provider, Qt::CaseInsensitive))
            return c < 0;
        if (const int c = QString::compare(a.Domain, b.Domain, Qt::CaseInsensitive))
            return c < 0;
        return QString::compare(a.Machine, b.Machine, Qt::CaseInsensitive) < 0;
    });
}
