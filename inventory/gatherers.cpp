/*
 * Collects the data of one machine over the network and stores it in the machine table.
 * GatherMachineInfo opens the machine's remote registry when needed and runs each gatherer the
 * flag mask asks for inside Guarded, so one failing item leaves only its own value empty. It
 * returns a TMachineInfo whose flags tell what was asked and whether the machine could be reached.
 * AppendMachineRecord writes that info as a new row. UpdateMachineRecord writes it over an
 * existing row, in merge mode keeping stored values that the new scan left empty. Both stamp the
 * scan date and the last-update time.
 */
#include "inventory/gatherers.h"

#include "core/cpuinfo.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/network.h"
#include "core/registry.h"
#include "core/security.h"
#include "core/sockets.h"
#include "core/strings.h"
#include "core/wmi.h"
#include "platform/win/registryobject.h"

// Accounts named here are passed to GetProfileAccounts as the list to exclude from the current
// users.
const QString CurrentUsersExclusions = QStringLiteral("TSMADMIN,SMSLOGONSVC,ITSADM,MANAGEX");

namespace {

const QString kCurrentVersionKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
const QString kServerParametersKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters");
const QString kUninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// Runs one gatherer. What it cannot read stays empty: the failure goes to the log and the machine's other
// items are still gathered.
template <typename F> void Guarded(const char* gatherer, const QString& machine, F&& f) {
    try {
        f();
    } catch (...) {
        // Every exception is logged under the gatherer's name and swallowed, so the scan of the
        // machine goes on.
        LogErrorEntry(ExceptionText(std::current_exception()), machine,
                      QStringLiteral("GatherMachineInfo.") + QString::fromLatin1(gatherer));
    }
}

// A text value of an open key; empty when it is missing.
QString ReadText(TRegistry& key, const QString& name) {
    return key.ValueExists(name) ? key.ReadString(name) : QString();
}

// Zero means "no value", so 0 gives none and 512 gives 512; a larger value is cut to 32 bits.
std::optional<qint32> NonZero(qint64 value) {
    if (value == 0)
        return std::nullopt;
    return qint32(value);
}

} // namespace

QString AccountsCommaText(const QStringList& accounts) {
    QStringList parts;
    for (const QString& a : accounts) {
        // Names holding a space, comma or quote are quoted with inner quotes doubled: {"a", "b c",
        // "x\"y"} gives a,"b c","x""y".
        if (a.contains(u' ') || a.contains(u',') || a.contains(u'"'))
            parts.append(u'"' + QString(a).replace(u'"', QStringLiteral("\"\"")) + u'"');
        else
            parts.append(a);
    }
    return parts.join(u',');
}

QString ReadInstalledApps(TRegistry& hklm) {
    TRegistry uninstall(KEY_READ);
    uninstall.SetRootKey(hklm.RootKey());
    if (!uninstall.OpenKeyReadOnly(kUninstallKey))
        return QString();
    QStringList subKeys;
    uninstall.GetKeyNames(subKeys);
    // The subkey names are read first and the key closed, then each application key is opened on
    // its own.
    uninstall.CloseKey();
    QString text;
    for (const QString& subKey : subKeys) {
        TRegistry app(KEY_READ);
        app.SetRootKey(hklm.RootKey());
        if (!app.OpenKeyReadOnly(kUninstallKey + u'\\' + subKey))
            continue;
        // One application whose values cannot be read is left out; the others are still listed.
        try {
            const QString name = ReadText(app, QStringLiteral("DisplayName")).trimmed();
            // Entries with no display name are left out; a version, when present, is added in
            // parentheses, as "Tool (1.2)", and each line ends in CR LF.
            if (!name.isEmpty()) {
                QString line = name;
                if (app.ValueExists(QStringLiteral("DisplayVersion")))
                    line += QStringLiteral(" (") + app.ReadString(QStringLiteral("DisplayVersion")) + u')';
                text += line + QStringLiteral("\r\n");
            }
        } catch (...) {
            LogErrorEntry(ExceptionText(std::current_exception()), subKey, QStringLiteral("ReadInstalledApps"));
        }
        app.CloseKey();
    }
    return text;
}

TMachineInfo GatherMachineInfo(const QString& machineName, TDataContentFlags mask, TConnectMode mode,
                               const TGatherStatus& status) {
    TMachineInfo info;
    info.Flags = mask;
    const QString machine = IncludeUncPrefix(machineName);
    // Progress is reported only before some items: 1 before the IP address, 2 before the BIOS
    // serial number and 3 before the installed applications, each only when that item is wanted.
    const auto post = [&](int state) {
        if (status)
            status(state, machine);
    };

    TConnectedRegistry hklm;
    std::unique_ptr<TRegistry> cv;
    // The registry is opened only when the mode demands it or the mask asks for more than dcBasic;
    // otherwise the dcDisconnected bit keeps whatever the mask held.
    if (mode == TConnectMode::Always || mask != dcBasic) {
        hklm = OpenMachineRegistry(machine, HKEY_LOCAL_MACHINE, KEY_READ);
        if (!hklm) {
            // A machine whose registry cannot be opened is marked disconnected, which makes
            // wanted() false for every item, so only the scan date is filled.
            info.Flags |= dcDisconnected;
        } else {
            info.Flags &= ~TDataContentFlags(dcDisconnected);
            cv = std::make_unique<TRegistry>(KEY_READ);
            cv->SetRootKey(hklm->RootKey());
            // cv is dropped when the CurrentVersion key cannot be opened, and the five items read
            // from it are skipped.
            if (!cv->OpenKeyReadOnly(kCurrentVersionKey))
                cv.reset();
        }
    }
    const bool connected = hklm != nullptr;
    // An item runs only if its flag is asked for and the machine is not marked disconnected.
    const auto wanted = [&](TDataContentFlags bit) { return (info.Flags & bit) && !(info.Flags & dcDisconnected); };

    // The description is gathered whenever asked and the registry is open; it does not go through
    // wanted().
    if ((info.Flags & dcDescription) && connected) {
        Guarded("GatherDescription", machine, [&] {
            TRegistry key(KEY_READ);
            key.SetRootKey(hklm->RootKey());
            if (key.OpenKeyReadOnly(kServerParametersKey))
                info.Description = ReadText(key, QStringLiteral("srvcomment"));
        });
    }
    if (wanted(dcIPAddress)) {
        post(1);
        Guarded("GatherIPAddress", machine, [&] {
            QString address;
            if (HostNameToIP(ExcludeUncPrefix(machine), address))
                info.IPAddress = address;
        });
    }
    if (wanted(dcTimeOfDay)) {
        Guarded("GatherTimeOfDay", machine, [&] {
            TDateTime time;
            if (GetRemoteTime(machine, time))
                info.TimeOfDay = time;
        });
    }
    if (cv) {
        if (wanted(dcProductID))
            Guarded("GatherProductID", machine, [&] { info.ProductID = cv->ReadString(QStringLiteral("ProductId")); });
        if (wanted(dcOSVersion))
            Guarded("GatherOSVersion", machine,
                    [&] { info.OSVersion = cv->ReadString(QStringLiteral("CurrentVersion")); });
        if (wanted(dcServicePack))
            Guarded("GatherServicePack", machine,
                    [&] { info.ServicePack = ReadText(*cv, QStringLiteral("CSDVersion")); });
        if (wanted(dcInstallDate))
            Guarded("GatherInstallDate", machine, [&] {
                // The stored integer is taken as an unsigned count of seconds since 1970 and
                // turned into a date-time.
                info.InstallDate = UnixToDateTime(std::uint32_t(cv->ReadInteger(QStringLiteral("InstallDate"))));
            });
        if (wanted(dcBuildNumber))
            Guarded("GatherBuildNumber", machine, [&] {
                bool ok = false;
                // The build number is stored as text; text that is not a number, or zero, gives no
                // value, while " 2600 " gives 2600.
                const int build = cv->ReadString(QStringLiteral("CurrentBuildNumber")).trimmed().toInt(&ok);
                info.BuildNumber = NonZero(ok ? build : 0);
            });
    }
    if (wanted(dcOSType)) {
        Guarded("GatherOSType", machine, [&] {
            QString kind;
            GetMachineKind(machine, kind);
            info.OSType = kind;
        });
    }
    if (wanted(dcBIOSSerialNumber)) {
        post(2);
        Guarded("GatherBIOSSerialNumber", machine, [&] { info.BIOSSerialNumber = GetBIOSSerialNumber(machine); });
    }
    if (wanted(dcMonitorType))
        Guarded("GatherMonitorType", machine, [&] { info.MonitorType = GetMonitorType(machine); });
    if (wanted(dcPhysicalMemory)) {
        Guarded("GatherPhysicalMemory", machine, [&] {
            if (info.Flags & dcUseWMI) {
                // The WMI value is divided by 1024 before storing; a result of zero gives no
                // value.
                info.PhysicalMemory = NonZero(qint64(GetPhysicalMemory(machine) / 1024));
            } else {
                qint32 mb = 0;
                if (GetPhysicalMemoryFromRegistry(machine, mb))
                    info.PhysicalMemory = NonZero(mb);
            }
        });
    }
    if (wanted(dcMACAddress)) {
        Guarded("GatherMACAddress", machine, [&] {
            if (info.Flags & dcUseWMI) {
                info.MACAddress = GetMACAddressWmi(machine);
            } else {
                QString mac;
                if (GetMacAddress(machine, mac, true))
                    info.MACAddress = mac;
            }
        });
    }
    if (wanted(dcComputerSystemProductName))
        Guarded("GatherProductName", machine,
                [&] { info.ComputerSystemProductName = GetComputerSystemProduct(machine); });
    if (wanted(dcProcessor)) {
        Guarded("GatherProcessor", machine, [&] {
            QString text;
            if (GetProcessorInfoText(machine, text))
                info.Processor = text;
        });
    }
    if (wanted(dcCurrentUsers)) {
        Guarded("GatherCurrentUsers", machine, [&] {
            QStringList accounts;
            if (GetProfileAccounts(machine, accounts, false, CurrentUsersExclusions))
                info.CurrentUsers = AccountsCommaText(accounts);
        });
    }
    if (wanted(dcInstalledApps) && connected) {
        post(3);
        Guarded("GatherInstalledApps", machine, [&] { info.InstalledApps = ReadInstalledApps(*hklm); });
    }
    // The scan date is set even when nothing could be gathered.
    info.ScanDate = QDate::currentDate();
    if (cv)
        cv->CloseKey();
    return info;
}

namespace {

void SetText(TkbmMemTable& table, int field, const QString& text) {
    // Empty text is stored as a cleared field, not as an empty string.
    if (text.isEmpty())
        table.Field(field)->Clear();
    else
        table.Field(field)->SetAsString(text);
}

void SetDateTime(TkbmMemTable& table, int field, const std::optional<TDateTime>& value) {
    if (value)
        table.Field(field)->SetAsFloat(value->Value);
    else
        table.Field(field)->Clear();
}

void SetInteger(TkbmMemTable& table, int field, const std::optional<qint32>& value) {
    if (value)
        table.Field(field)->SetAsInteger(*value);
    else
        table.Field(field)->Clear();
}

void WriteScanFields(TkbmMemTable& table, const TMachineInfo& info) {
    table.Field(mfScanDate)->SetValue(info.ScanDate);
    // LastUpdateDateTime is the time the fetched-machines form filters on.
    table.Field(mfLastUpdateDateTime)->SetValue(QDateTime::currentDateTime());
}

} // namespace

void AppendMachineRecord(TkbmMemTable& table, const QString& providerName, const QString& domainName,
                         const QString& machineName, const TMachineInfo& info) {
    table.Append();
    table.Field(mfDataContentFlag)->SetAsLargeInt(qint64(info.Flags));
    table.Field(mfProviderName)->SetAsString(providerName);
    table.Field(mfDomainName)->SetAsString(domainName);
    // The machine name is stored without its leading backslashes.
    table.Field(mfMachineName)->SetAsString(ExcludeUncPrefix(machineName));
    SetText(table, mfDescription, info.Description);
    SetText(table, mfIPAddress, info.IPAddress);
    SetDateTime(table, mfTimeOfDay, info.TimeOfDay);
    SetText(table, mfProductID, info.ProductID);
    SetText(table, mfOSVersion, info.OSVersion);
    SetText(table, mfServicePack, info.ServicePack);
    SetDateTime(table, mfInstallDate, info.InstallDate);
    SetInteger(table, mfBuildNumber, info.BuildNumber);
    SetText(table, mfOSType, info.OSType);
    SetText(table, mfBIOSSerialNumber, info.BIOSSerialNumber);
    SetText(table, mfMonitorType, info.MonitorType);
    SetInteger(table, mfPhysicalMemory, info.PhysicalMemory);
    SetText(table, mfMACAddress, info.MACAddress);
    SetText(table, mfComputerSystemProductName, info.ComputerSystemProductName);
    SetText(table, mfProcessor, info.Processor);
    SetText(table, mfCurrentUsers, info.CurrentUsers);
    SetText(table, mfInstalledApps, info.InstalledApps);
    WriteScanFields(table, info);
    table.Post();
    // After posting, the cursor moves to the row whose ID equals the table's highest
    // auto-increment value.
    table.Locate(QStringLiteral("ID"), QVariant(qint32(table.AutoIncMax())));
}

bool UpdateMachineRecord(TkbmMemTable& table, qint32 id, bool mergeMode, const TMachineInfo& info) {
    // An unknown ID changes nothing and gives false.
    if (!table.Locate(QStringLiteral("ID"), QVariant(id)))
        return false;
    table.Edit();
    TDataContentFlags flags = info.Flags;
    if (mergeMode) {
        const TDataContentFlags stored = TDataContentFlags(table.Field(mfDataContentFlag)->AsLargeInt());
        // In merge mode the content bits of both scans are joined, but the disconnected bit comes
        // from the new scan only: stored IP|Disconnected plus new OSVersion gives IP|OSVersion.
        flags = (info.Flags | stored) & ~TDataContentFlags(dcDisconnected);
        flags |= info.Flags & dcDisconnected;
    }
    table.Field(mfDataContentFlag)->SetAsLargeInt(qint64(flags));
    // The description is written only when the new scan found one, in both modes.
    if (!info.Description.isEmpty())
        table.Field(mfDescription)->SetAsString(info.Description);
    const auto text = [&](int field, const QString& value) {
        // Without merge mode every item is overwritten, so an empty value clears the stored one;
        // in merge mode an empty value keeps it.
        if (!mergeMode || !value.isEmpty())
            SetText(table, field, value);
    };
    const auto dateTime = [&](int field, const std::optional<TDateTime>& value) {
        if (!mergeMode || value)
            SetDateTime(table, field, value);
    };
    const auto integer = [&](int field, const std::optional<qint32>& value) {
        if (!mergeMode || value)
            SetInteger(table, field, value);
    };
    text(mfIPAddress, info.IPAddress);
    dateTime(mfTimeOfDay, info.TimeOfDay);
    text(mfProductID, info.ProductID);
    text(mfOSVersion, info.OSVersion);
    text(mfServicePack, info.ServicePack);
    dateTime(mfInstallDate, info.InstallDate);
    integer(mfBuildNumber, info.BuildNumber);
    text(mfOSType, info.OSType);
    text(mfBIOSSerialNumber, info.BIOSSerialNumber);
    text(mfMonitorType, info.MonitorType);
    integer(mfPhysicalMemory, info.PhysicalMemory);
    text(mfComputerSystemProductName, info.ComputerSystemProductName);
    text(mfProcessor, info.Processor);
    text(mfCurrentUsers, info.CurrentUsers);
    text(mfInstalledApps, info.InstalledApps);
    text(mfMACAddress, info.MACAddress);
    WriteScanFields(table, info);
    table.Post();
    return true;
}
