/*
 * Holds the machine queue as an in-memory table with ID, provider, domain and machine columns,
 * saved and loaded in the main binary format. Rows come from dropped machine lists, which skip
 * duplicates, or from an IP address range, which is checked before any row is written. Free
 * functions alongside it decide the Processing menu's enabled items and file filters for each
 * page.
 */
#include "deploy/queuetable.h"

#include "core/lists.h"
#include "core/sockets.h"

#include <QtEndian>

// Saving needs rows, and loading needs no running scan. Merging and deleting need both, and
// deleting also needs a selection. For example, a non-empty table, no scan and no selection
// enables Save, Load and Merge but not Delete.
TProcessingMenuState ProcessingMenuState(bool tableEmpty, bool scanRunning, int selectedRows) {
    TProcessingMenuState state;
    state.Save = !tableEmpty;
    state.Load = !scanRunning;
    state.Merge = !scanRunning && !tableEmpty;
    state.Delete = !scanRunning && !tableEmpty && selectedRows > 0;
    return state;
}

// Page 1 uses status information files; every other page uses machine data files.
QString ProcessingFileFilter(int pageIndex) {
    return pageIndex == 1 ? QStringLiteral("Status Information|*.sti") : QStringLiteral("Machine Data|*.mdf");
}

QString ProcessingDefaultExt(int pageIndex) {
    return pageIndex == 1 ? QStringLiteral("sti") : QStringLiteral("mdf");
}

TQueueTable::TQueueTable() : m_table(QStringLiteral("tbServiceInstall")), m_format(MakeMainBinaryFormat()) {
    m_table.AddField(QStringLiteral("ID"), ftAutoInc);
    m_table.AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    m_table.AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    m_table.AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
    // Rows are numbered from -1, as in the queue files the program has always written.
    m_table.SetAutoIncMinValue(-1);
    // The table keeps only a pointer to the owned format; the destructor clears it so the table
    // never holds the format after it is gone.
    m_table.DefaultFormat = m_format.get();
    m_table.Open();
}

TQueueTable::~TQueueTable() {
    m_table.DefaultFormat = nullptr;
}

QString TQueueTable::QueuedText() const {
    return QStringLiteral("Queued: %1").arg(Count());
}

QString TQueueTable::EmptyHintText() {
    return QStringLiteral("Drag 'n Drop Machines from Machine Tree");
}

bool TQueueTable::IsQueued(const QString& domainName, const QString& machineName) const {
    // Duplicates are matched on domain and machine only; the provider does not count.
    return m_table.FindRow(QStringLiteral("DomainName;MachineName"), QVariantList{domainName, machineName}) >= 0;
}

void TQueueTable::Append(const QString& providerName, const QString& domainName, const QString& machineName) {
    m_table.Append();
    m_table.FieldByName(QStringLiteral("ProviderName"))->SetAsString(providerName);
    m_table.FieldByName(QStringLiteral("DomainName"))->SetAsString(domainName);
    m_table.FieldByName(QStringLiteral("MachineName"))->SetAsString(machineName);
    m_table.Post();
}

int TQueueTable::AppendMachines(const std::vector<TQueueMachine>& machines, bool admitUnconfirmed) {
    int added = 0;
    for (const TQueueMachine& machine : machines) {
        // Disconnected machines are admitted only when admitUnconfirmed is set.
        if (!admitUnconfirmed && (machine.DataContentFlag & dcDisconnected))
            continue;
        // "\\PC" from a list of an earlier version is PC: queued once, under its bare name.
        const QString name = ExcludeUncPrefix(machine.MachineName);
        // The check runs against the table as it grows, so a name repeated within the same list is
        // also queued once. "\\PC1" and "PC1" in one domain give one row.
        if (IsQueued(machine.DomainName, name))
            continue;
        Append(machine.ProviderName, machine.DomainName, name);
        ++added;
    }
    return added;
}

TAddressRangeResult TQueueTable::AppendAddressRange(const QString& fromText, const QString& toText,
                                                    const QString& domain, bool emptyFirst) {
    TAddressRangeResult result;
    const QString from = fromText.trimmed();
    const QString to = toText.trimmed();
    if (from.isEmpty() || to.isEmpty()) {
        result.Message = QStringLiteral("Not a valid Range!");
        return result;
    }
    const QString broadcast = QStringLiteral("255.255.255.255");
    // Both ends are checked in turn, and the first bad one names itself in the message.
    for (const QString& text : {from, to}) {
        std::uint32_t address = IPTextToAddress(text);
        if (text == broadcast || address == InvalidIPAddress) {
            result.Message = text == broadcast
                                 ? QStringLiteral("255.255.255.255 is the broadcast address and cannot be queued.")
                                 : QStringLiteral("\"%1\" is not a valid IP address.").arg(text);
            return result;
        }
    }
    TIPRangeCursor cursor;
    if (!FirstIPInRange(from, to, cursor)) {
        result.Message =
            QStringLiteral("Not a valid Range!\rThe range ends before it starts: %1 lies above %2.").arg(from, to);
        return result;
    }
    const quint64 first = qFromBigEndian<quint32>(cursor.Current);
    const quint64 last = qFromBigEndian<quint32>(cursor.Last);
    const quint64 count = last - first + 1;
    if (count > quint64(kMaxAddressRange)) {
        result.Message = QStringLiteral("The range from %1 to %2 holds %3 addresses; at most %4 can be queued at once.")
                             .arg(from, to)
                             .arg(count)
                             .arg(kMaxAddressRange);
        return result;
    }

    // Controls are disabled while the rows are added in bulk, and are enabled again on both the
    // normal and the exception path before the exception goes on.
    m_table.DisableControls();
    try {
        if (emptyFirst)
            m_table.EmptyTable();
        const QString domainName = domain.isEmpty() ? QStringLiteral("DOMAIN") : domain;
        bool valid = true;
        // The first address is always appended; NextIPInRange returns false after the last one,
        // which ends the loop with the last address queued.
        while (valid) {
            Append(QStringLiteral("Microsoft Windows Network"), domainName, cursor.Text);
            ++result.Added;
            valid = NextIPInRange(cursor);
        }
    } catch (...) {
        m_table.EnableControls();
        throw;
    }
    m_table.EnableControls();
    // The current row is moved back to the first row after the bulk append.
    m_table.First();
    result.Ok = true;
    return result;
}

void TQueueTable::DeleteRows(const std::vector<TBookmark>& rows) {
    DeleteTableRows(m_table, rows);
}

void TQueueTable::Empty() {
    EmptyTableRows(m_table);
}

void TQueueTable::LoadFromFile(const QString& fileName, bool merge) {
    LoadTableFile(m_table, fileName, !merge);
}

void TQueueTable::SaveToFile(const QString& fileName) {
    m_table.SaveToFile(fileName);
}
