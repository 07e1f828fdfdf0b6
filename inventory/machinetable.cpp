/*
 * Defines the machine table's columns, checks names against the machine-name column's width, and
 * copies the table's current row into a snapshot of texts for the tree. SetupMachineTable adds the
 * columns and opens the table; the other functions read fields through the mf constants. A
 * snapshot holds the row's names, then one label and text pair for each detail column whose flag
 * bit is set, then the scan date.
 */
#include "inventory/machinetable.h"

#include "core/network.h"

namespace {

// One column to add: Size is the width given to AddField (0 for non-string columns), and an empty
// Label leaves the display label unset.
struct TFieldSpec {
    const char* Name;
    TFieldType Type;
    int Size;
    const char* Label;
    bool Visible;
};

// Columns are added in this order; the array is sized by mfFieldCount, so it has exactly one entry
// per mf constant.
const TFieldSpec kFields[mfFieldCount] = {
    {"ID", ftAutoInc, 0, "", false},
    {"Node", ftInteger, 0, "", false},
    {"DataContentFlag", ftInteger, 0, "", false},
    {"ProviderName", ftString, 60, "Provider", true},
    {"DomainName", ftString, 60, "Domain", true},
    {"MachineName", ftString, MaxMachineNameLength, "Machine", true},
    {"Description", ftString, 80, "Description", true},
    {"IPAddress", ftString, 20, "IP Address", true},
    {"TimeOfDay", ftDateTime, 0, "Time Of Day", true},
    {"ProductID", ftString, 20, "Product ID", true},
    {"OSVersion", ftString, 20, "OS-Version", true},
    {"ServicePack", ftString, 20, "Service Pack", true},
    {"InstallDate", ftDateTime, 0, "Install Date", true},
    {"BuildNumber", ftInteger, 0, "Build Number", true},
    {"OSType", ftString, 20, "Type", true},
    {"BIOSSerialNumber", ftString, 20, "Computer Serial", true},
    {"MonitorType", ftString, 80, "Monitor Type", true},
    {"PhysicalMemory", ftInteger, 0, "Physical Memory", true},
    {"MACAddress", ftString, 60, "MACAddress", true},
    {"ComputerSystemProductName", ftString, 80, "Computer Product Info", true},
    {"Processor", ftString, 40, "Processor", true},
    {"CurrentUsers", ftString, 120, "Current Users", true},
    {"ScanDate", ftDate, 0, "Scan Date", true},
    {"InstalledApps", ftMemo, 0, "Installed Apps", true},
    {"LastUpdateDateTime", ftDateTime, 0, "", false},
};

// Information bits that earn a machine its "Scan Date" row.
constexpr TDataContentFlags kScanDateBits = 0x1FFFE;

} // namespace

void SetupMachineTable(TkbmMemTable& table) {
    for (const TFieldSpec& entry : kFields) {
        TField* field = table.AddField(QString::fromLatin1(entry.Name), entry.Type, entry.Size);
        if (*entry.Label)
            field->SetDisplayLabel(QString::fromLatin1(entry.Label));
        field->SetVisible(entry.Visible);
        // Memo columns get a fixed display width of 120.
        if (entry.Type == ftMemo)
            field->SetDisplayWidth(120);
    }
    table.Open();
    table.SetAutoIncMinValue(0);
}

// Runs the general machine-name check first, then the column width; a name one character longer
// than MaxMachineNameLength passes the first check and fails here with its own reason.
bool CheckMachineTableName(const QString& text, QString& name, QString& reason) {
    if (!CheckMachineName(text, name, reason))
        return false;
    if (name.size() <= MaxMachineNameLength)
        return true;
    reason = QStringLiteral("the machine list holds names of at most %1 characters").arg(MaxMachineNameLength);
    return false;
}

const std::vector<TDetailField>& MachineDetailFields() {
    // Pairs each detail column with the flag bit that says it was gathered; this order is the
    // order of the snapshot's detail rows. It is built once, on the first call.
    static const std::vector<TDetailField> fields = {
        {mfIPAddress, dcIPAddress},
        {mfTimeOfDay, dcTimeOfDay},
        {mfProductID, dcProductID},
        {mfOSVersion, dcOSVersion},
        {mfServicePack, dcServicePack},
        {mfInstallDate, dcInstallDate},
        {mfBuildNumber, dcBuildNumber},
        {mfOSType, dcOSType},
        {mfBIOSSerialNumber, dcBIOSSerialNumber},
        {mfMonitorType, dcMonitorType},
        {mfPhysicalMemory, dcPhysicalMemory},
        {mfMACAddress, dcMACAddress},
        {mfComputerSystemProductName, dcComputerSystemProductName},
        {mfProcessor, dcProcessor},
        {mfCurrentUsers, dcCurrentUsers},
    };
    return fields;
}

TMachineRowSnapshot SnapshotCurrentMachine(const TkbmMemTable& table) {
    // Reads whichever row is current, so the caller positions the table first.
    TMachineRowSnapshot s;
    s.Id = table.Field(mfID)->AsInteger();
    s.Flags = TDataContentFlags(table.Field(mfDataContentFlag)->AsLargeInt());
    s.ProviderName = table.Field(mfProviderName)->AsString();
    s.DomainName = table.Field(mfDomainName)->AsString();
    s.MachineName = table.Field(mfMachineName)->AsString();
    s.Description = table.Field(mfDescription)->AsString();
    // Returns before any detail, so a disconnected machine's snapshot has no Details and no
    // InstalledApps even when their bits are set.
    if (s.Flags & dcDisconnected)
        return s; // an unconfirmed machine shows no detail rows
    for (const TDetailField& d : MachineDetailFields()) {
        if (s.Flags & d.Bit) {
            const TField* f = table.Field(d.Field);
            s.Details.emplace_back(f->DisplayLabel(), f->DisplayText());
        }
    }
    // The scan date row comes after all other details and appears when any of these bits is set.
    if (s.Flags & kScanDateBits) {
        const TField* f = table.Field(mfScanDate);
        s.Details.emplace_back(f->DisplayLabel(), f->DisplayText());
    }
    // The installed-applications text is copied only when its bit is set; otherwise it stays
    // empty.
    if (s.Flags & dcInstalledApps)
        s.InstalledApps = table.Field(mfInstalledApps)->AsString();
    return s;
}
