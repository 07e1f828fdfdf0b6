/*
 * Builds the in-memory machine table that the table-file tests and benchmark share. One definition
 * row per field supplies its name, type, size and display label, and a field listed without a
 * label is added hidden. The table comes back with every field and setting in place and already
 * open.
 */
#pragma once
// The program's machine table, shared by the table-file tests and the table-file benchmark.
#include "platform/data/memtable.h"

#include <memory>

namespace tablefiles_test {

/// The machine table: 25 fields, four of them invisible, auto-increment from 0.
inline std::unique_ptr<TkbmMemTable> MachineTable() {
    // One entry of the field list. Size is nonzero only for the ftString fields, and a null label
    // makes the field invisible instead of giving it a caption.
    struct Def {
        const char* name;
        TFieldType type;
        int size;
        const char* label;
    };
    // Fields are added in this order, one AddField call per entry, so this order becomes the
    // table's field order.
    static const Def defs[] = {
        {"ID", ftAutoInc, 0, nullptr},
        {"Node", ftInteger, 0, nullptr},
        {"DataContentFlag", ftInteger, 0, nullptr},
        {"ProviderName", ftString, 60, "Provider"},
        {"DomainName", ftString, 60, "Domain"},
        {"MachineName", ftString, 60, "Machine"},
        {"Description", ftString, 80, "Description"},
        {"IPAddress", ftString, 20, "IP Address"},
        {"TimeOfDay", ftDateTime, 0, "Time Of Day"},
        {"ProductID", ftString, 20, "Product ID"},
        {"OSVersion", ftString, 20, "OS-Version"},
        {"ServicePack", ftString, 20, "Service Pack"},
        {"InstallDate", ftDateTime, 0, "Install Date"},
        {"BuildNumber", ftInteger, 0, "Build Number"},
        {"OSType", ftString, 20, "Type"},
        {"BIOSSerialNumber", ftString, 20, "Computer Serial"},
        {"MonitorType", ftString, 80, "Monitor Type"},
        {"PhysicalMemory", ftInteger, 0, "Physical Memory"},
        {"MACAddress", ftString, 60, "MACAddress"},
        {"ComputerSystemProductName", ftString, 80, "Computer Product Info"},
        {"Processor", ftString, 40, "Processor"},
        {"CurrentUsers", ftString, 120, "Current Users"},
        {"ScanDate", ftDate, 0, "Scan Date"},
        {"InstalledApps", ftMemo, 0, "Installed Apps"},
        {"LastUpdateDateTime", ftDateTime, 0, nullptr},
    };
    auto table = std::make_unique<TkbmMemTable>(QStringLiteral("tbMachineData"));
    for (const Def& def : defs) {
        // Every name and label here is a plain ASCII literal, so the Latin-1 conversion is exact.
        TField* field = table->AddField(QString::fromLatin1(def.name), def.type, def.size);
        // Only ID, Node, DataContentFlag and LastUpdateDateTime have no label, so those four are
        // the hidden ones.
        if (def.label)
            field->SetDisplayLabel(QString::fromLatin1(def.label));
        else
            field->SetVisible(false);
    }
    // The memo field is the only one with an explicit display width. It is set after the loop
    // because a Def row has no width column.
    table->FieldByName(QStringLiteral("InstalledApps"))->SetDisplayWidth(120);
    table->SetAutoIncMinValue(0);
    // Open comes after every field and setting, so callers receive a table they can append to at
    // once.
    table->Open();
    return table;
}

} // namespace tablefiles_test
