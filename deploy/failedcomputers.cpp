/*
 * Keeps the failed-computer list in an in-memory table stored in the main binary format: it
 * appends and removes rows, saves and loads them as files, tells the menu which commands fit, and
 * turns the rows into a new machine queue for Re-Apply. BuildReApplyQueue reads the rows by index
 * and maps the first row's Action to a run through ReApplyRunOf.
 */
#include "deploy/failedcomputers.h"

#include "deploy/queuetable.h"

#include <QSet>
#include <exception>

// Compares exactly and case-sensitively, so an empty or unknown keyword, or for example
// "createshortcut", gives None.
TReApplyRun ReApplyRunOf(const QString& action) {
    if (action == QLatin1String("CREATESHORTCUT"))
        return TReApplyRun::CreateShortcut;
    if (action == QLatin1String("REMOVESHORTCUT"))
        return TReApplyRun::RemoveShortcut;
    if (action == QLatin1String("FETCHVARIABLES"))
        return TReApplyRun::FetchVariables;
    return TReApplyRun::None;
}

// m_table is built before m_format (declaration order), but the format is only handed to the table
// in the body; the fields are all added before Open.
TFailedComputers::TFailedComputers() : m_table(QStringLiteral("tbFailedComputers")), m_format(MakeMainBinaryFormat()) {
    m_table.AddField(QStringLiteral("ID"), ftAutoInc);
    m_table.AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    m_table.AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    m_table.AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
    m_table.AddField(QStringLiteral("FailReason"), ftString, 255);
    m_table.AddField(QStringLiteral("Action"), ftString, 50);
    m_table.DefaultFormat = m_format.get();
    m_table.Open();
}

TFailedComputers::~TFailedComputers() {
    // Members are destroyed in reverse order, so m_format goes before m_table; clearing the
    // pointer first keeps the table from holding a freed format while it is torn down.
    m_table.DefaultFormat = nullptr;
}

void TFailedComputers::AddFailedComputer(const QString& providerName, const QString& domainName,
                                         const QString& machineName, const QString& failReason, const QString& action) {
    m_table.Append();
    m_table.FieldByName(QStringLiteral("ProviderName"))->SetAsString(providerName);
    m_table.FieldByName(QStringLiteral("DomainName"))->SetAsString(domainName);
    m_table.FieldByName(QStringLiteral("MachineName"))->SetAsString(machineName);
    m_table.FieldByName(QStringLiteral("FailReason"))->SetAsString(failReason);
    m_table.FieldByName(QStringLiteral("Action"))->SetAsString(action);
    m_table.Post();
}

void TFailedComputers::DeleteRows(const std::vector<TBookmark>& rows) {
    DeleteTableRows(m_table, rows);
}

void TFailedComputers::Clear() {
    EmptyTableRows(m_table);
}

void TFailedComputers::LoadList(const QString& fileName) {
    LoadTableFile(m_table, fileName, true);
}

void TFailedComputers::SaveList(const QString& fileName) {
    m_table.SaveToFile(fileName);
}

// LoadList keeps its default of true, so a list can be loaded even when empty or during a scan;
// only deleting waits for the scan to end and needs a selection.
TFailedMenuState TFailedComputers::MenuState(bool scanRunning, int selectedRows) const {
    TFailedMenuState state;
    const bool hasRows = Count() > 0;
    state.DeleteSelected = !scanRunning && hasRows && selectedRows > 0;
    state.ClearAll = hasRows;
    state.SaveList = hasRows;
    return state;
}

TReApplyResult TFailedComputers::BuildReApplyQueue(TQueueTable& queue) {
    TReApplyResult result;
    TkbmMemTable& queueTable = queue.Table();
    // The queue's controls stay disabled while it is emptied and refilled, and they are enabled
    // again on both the error path and the success path.
    queueTable.DisableControls();
    try {
        queueTable.EmptyTable();
        const int provider = m_table.FieldByName(QStringLiteral("ProviderName"))->Index();
        const int domain = m_table.FieldByName(QStringLiteral("DomainName"))->Index();
        const int machine = m_table.FieldByName(QStringLiteral("MachineName"))->Index();
        const int action = m_table.FieldByName(QStringLiteral("Action"))->Index();
        // A machine fails once per run but may have several failed rows (a check and the action); it is
        // queued once, so the repeated run does not work on it twice at the same time.
        QSet<QString> queued;
        for (int row = 0; row < m_table.RecordCount(); ++row) {
            if (row == 0)
                result.Action = m_table.RowValue(row, action).toString();
            const QString domainName = m_table.RowValue(row, domain).toString();
            const QString machineName = m_table.RowValue(row, machine).toString();
            // Example: rows (CORP, PC1), (CORP, PC1), (CORP, PC2) give the key "CORP;PC1" twice
            // and "CORP;PC2" once, so Queued is 2 and PC1 keeps the place of its first row.
            const QString key = domainName + QLatin1Char(';') + machineName;
            if (queued.contains(key))
                continue;
            queued.insert(key);
            queue.Append(m_table.RowValue(row, provider).toString(), domainName, machineName);
            ++result.Queued;
        }
        m_table.First();
    } catch (const std::exception&) {
        queueTable.EnableControls();
        result.Error = ReApplyErrorText();
        return result;
    }
    queueTable.EnableControls();
    queueTable.First();
    // With no rows, Action stays empty, so Run is None and Ok is still true.
    result.Run = ReApplyRunOf(result.Action);
    result.Ok = true;
    return result;
}
