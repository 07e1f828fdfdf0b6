/*
 * Builds an open in-memory table of machine rows in which every value is a pure function of the
 * row number, so a test can recompute any cell with the same helper the fill loop used.
 * MachineTable defines the fields, opens the table, and appends and posts one record per row
 * between DisableControls and EnableControls.
 */
#pragma once
// A table of machines for the grid tests: names, five statuses, counts, amounts, dates, a Boolean with
// nulls, a password and a hidden field; rows made from the row number so every test knows each value.
#include "platform/data/memtable.h"

#include <QDateTime>
#include <QStringList>
#include <memory>

namespace gridtest {

// Order matters: StatusOf indexes this list, so reordering it changes every row's status.
inline const QStringList kStatuses = {"Done", "Failed", "Queued", "Running", "Skipped"};

inline QString NameOf(int i) {
    // Zero-pads to four digits, so row 7 is PC0007; from row 10000 on, the name simply grows
    // longer.
    return QStringLiteral("PC%1").arg(i, 4, 10, QLatin1Char('0'));
}
// Because 7 leaves 2 modulo 5, the rows cycle through all five statuses every five rows: row 0 is
// Done, 1 Queued, 2 Skipped, 3 Failed, 4 Running, and row 5 is Done again.
inline QString StatusOf(int i) {
    return kStatuses[(i * 7) % 5];
}
// Values stay within 0..100; row 3 gives 111 % 101 = 10.
inline int CountOf(int i) {
    return (i * 37) % 101;
}
inline double AmountOf(int i) {
    return i * 0.5;
}
// The day offset and the minute both repeat every 60 rows, so row 61 is 2 January at 08:01.
inline QDateTime WhenOf(int i) {
    return QDateTime(QDate(2024, 1, 1).addDays(i % 60), QTime(8, i % 60));
}

inline std::unique_ptr<TkbmMemTable> MachineTable(int rows) {
    auto table = std::make_unique<TkbmMemTable>(QStringLiteral("tbMachines"));
    table->AddField(QStringLiteral("MachineName"), ftString, 40)->SetDisplayLabel(QStringLiteral("Machine"));
    table->AddField(QStringLiteral("Status"), ftString, 20);
    table->AddField(QStringLiteral("Count"), ftInteger);
    table->AddField(QStringLiteral("Amount"), ftFloat);
    table->AddField(QStringLiteral("LastSeen"), ftDateTime)->SetDisplayLabel(QStringLiteral("Last seen"));
    table->AddField(QStringLiteral("Online"), ftBoolean);
    table->AddField(QStringLiteral("Password"), ftString, 20);
    table->AddField(QStringLiteral("Internal"), ftInteger)->SetVisible(false);
    table->Open();
    table->ReserveRecords(rows);
    table->DisableControls();
    for (int i = 0; i < rows; ++i) {
        table->Append();
        table->FieldByName(QStringLiteral("MachineName"))->SetAsString(NameOf(i));
        table->FieldByName(QStringLiteral("Status"))->SetAsString(StatusOf(i));
        table->FieldByName(QStringLiteral("Count"))->SetAsInteger(CountOf(i));
        table->FieldByName(QStringLiteral("Amount"))->SetAsFloat(AmountOf(i));
        table->FieldByName(QStringLiteral("LastSeen"))->SetAsDateTime(WhenOf(i));
        // Rows with i % 3 == 2 leave Online unset (null); the others are true only when i % 3 ==
        // 0, so rows 0, 1 and 2 are true, false and null.
        if (i % 3 != 2)
            table->FieldByName(QStringLiteral("Online"))->SetAsBoolean(i % 3 == 0);
        table->FieldByName(QStringLiteral("Password"))->SetAsString(QStringLiteral("secret%1").arg(i));
        table->FieldByName(QStringLiteral("Internal"))->SetAsInteger(i);
        table->Post();
    }
    table->EnableControls();
    return table;
}

} // namespace gridtest
