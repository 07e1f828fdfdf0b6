/*
 * Holds the detailed results table and an always-empty companion table, appends and clears result
 * rows, reports their count, loads and saves them, and decides which export and list menu items
 * show for a given row or line count.
 */
#include "deploy/resulttables.h"

TResultExportMenuState ResultExportMenuState(bool hasRows) {
    TResultExportMenuState state;
    state.QuickExports = hasRows;
    state.ExportAdvanced = hasRows;
    state.SecondSeparator = hasRows;
    state.NoDataLine = !hasRows;
    return state;
}

// Any count of zero or below turns Save, Export and Clear off, while Load keeps its default of
// true; three lines turn all of them on.
TListMenuState MultiTaskingListMenuState(int lineCount) {
    TListMenuState state;
    state.Save = state.Export = state.Clear = lineCount > 0;
    return state;
}

// The fields are added before Open, and the status table writes its files in the format this
// object owns.
TResultTables::TResultTables()
    : m_status(QStringLiteral("tbStatusQueue")), m_empty(QStringLiteral("tbEmpty")), m_format(MakeMainBinaryFormat()) {
    m_status.AddField(QStringLiteral("ID"), ftAutoInc);
    TField* machine = m_status.AddField(QStringLiteral("MachineName"), ftString, 80);
    machine->SetDisplayLabel(QStringLiteral("Machine Name"));
    machine->SetDisplayWidth(30);
    m_status.AddField(QStringLiteral("Status"), ftString, 80);
    m_status.AddField(QStringLiteral("Descriptions"), ftString, 600);
    m_status.DefaultFormat = m_format.get();
    m_status.Open();

    m_empty.AddField(QStringLiteral("ID"), ftAutoInc);
    m_empty.Open();
}

TResultTables::~TResultTables() {
    // m_format is declared after m_status, so it is destroyed first; clearing the pointer keeps
    // the status table from holding a dangling format.
    m_status.DefaultFormat = nullptr;
}

// Append starts a new record, the three fields are filled, and Post stores it; the ID field is an
// auto-increment, so it is not set here.
void TResultTables::AddStatusRow(const QString& machineName, const QString& status, const QString& description) {
    m_status.Append();
    m_status.FieldByName(QStringLiteral("MachineName"))->SetAsString(machineName);
    m_status.FieldByName(QStringLiteral("Status"))->SetAsString(status);
    m_status.FieldByName(QStringLiteral("Descriptions"))->SetAsString(description);
    m_status.Post();
}

void TResultTables::Clear() {
    EmptyTableRows(m_status);
}

QString TResultTables::ResultsText() const {
    return QStringLiteral("Results: %1").arg(m_status.RecordCount());
}

// A plain load passes true to LoadTableFile so the table is emptied first, while a merge passes
// false and keeps the existing rows.
void TResultTables::LoadFromFile(const QString& fileName, bool merge) {
    LoadTableFile(m_status, fileName, !merge);
}

void TResultTables::SaveToFile(const QString& fileName) {
    m_status.SaveToFile(fileName);
}
