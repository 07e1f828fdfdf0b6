#pragma once
// Gathering a machine's information (registry, network management, name resolution, WMI) and writing it into
// the machine table: a new row (AppendMachineRecord) or an existing one, replaced or merged
// (UpdateMachineRecord). Runs on the scan's thread, under the machine table's lock.
#include "core/datetime.h"
#include "inventory/machinetable.h"

#include <QString>
#include <functional>
#include <optional>

/// Accounts never listed among a machine's current users (whole names, any case).
extern const QString CurrentUsersExclusions;

/// The information gathered for one machine. Empty texts and empty optionals are items not gathered.
struct TMachineInfo {
    TDataContentFlags Flags = 0;
    QString Description;
    QString IPAddress;
    std::optional<TDateTime> TimeOfDay;
    QString ProductID;
    QString OSVersion;
    QString ServicePack;
    std::optional<TDateTime> InstallDate;
    std::optional<qint32> BuildNumber;
    QString OSType;
    QString BIOSSerialNumber;
    QString MonitorType;
    std::optional<qint32> PhysicalMemory;
    QString MACAddress;
    QString ComputerSystemProductName;
    QString Processor;
    QString CurrentUsers;
    QString InstalledApps;
    QDate ScanDate;
};

enum class TConnectMode {
    UnlessBasicOnly, // loads and fetches: a mask of exactly dcBasic reads nothing from the machine
    Always,          // refreshes
};

/// Status of a machine while it is gathered: 1 extra information, 2 WMI, 3 installed applications; the name
/// carries its "\\".
using TGatherStatus = std::function<void(int state, const QString& machineName)>;

/// Gathers what Mask asks for from Machine ("\\" + name). A machine whose registry cannot be reached gets
/// dcDisconnected and no information. An item that cannot be read (a missing value, a value of another type)
/// stays empty and is written to the log; the other items are still gathered.
TMachineInfo GatherMachineInfo(const QString& machineName, TDataContentFlags mask, TConnectMode mode,
                               const TGatherStatus& status = {});

/// Appends a row with the gathered information and makes it the current row. The names are cut to their
/// fields' widths.
void AppendMachineRecord(TkbmMemTable& table, const QString& providerName, const QString& domainName,
                         const QString& machineName, const TMachineInfo& info);

/// Writes the gathered information into the row Id (replace: every item; merge: only items gathered) and makes
/// it the current row. False when no row has that ID.
bool UpdateMachineRecord(TkbmMemTable& table, qint32 id, bool mergeMode, const TMachineInfo& info);

/// The installed applications under an open Uninstall key's root: one "Name (Version)" line each, CR LF ended.
/// Exposed for tests.
QString ReadInstalledApps(class TRegistry& hklm);

/// The accounts as comma text: names with a blank, a comma or a double quote are quoted.
QString AccountsCommaText(const QStringList& accounts);
