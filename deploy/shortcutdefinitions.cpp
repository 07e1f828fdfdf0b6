/*
 * Keeps the shortcut definitions of three kinds in three memory tables, one per kind, each with
 * fixed string columns, and loads and saves each table as its own CSV file through one shared
 * format object. Each kind has four state arrays: m_inSync, m_unsaved, m_partlyRead and
 * m_reported. Loading sets them, the editors set m_unsaved, and MayWriteFile reads them to decide
 * whether saving may overwrite a file. The editors validate a record, then append or edit and post
 * it. TDefinitionChoice reloads the tables, tracks a selected name per kind and reads the chosen
 * row from the table's current row.
 */
#include "deploy/shortcutdefinitions.h"

#include "core/paths.h"
#include "core/strings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Size is the column's maximum length, given to AddField; ValidateDefinition later refuses any
// record value longer than the loaded field's Size.
struct TDefinitionField {
    const char* Name;
    int Size;
};

// Any kind other than the two copy kinds gets the ten Normal columns. The order of each list is
// the column order of the new table, and HasDefinitionFields requires every listed name to exist
// after a load.
const std::vector<TDefinitionField>& DefinitionFields(TShortCutKind kind) {
    static const std::vector<TDefinitionField> normal = {
        {"ShortCutName", 200}, {"TargetFileName", 200}, {"LinkName", 200}, {"ShellSpecialFolder", 100},
        {"WorkingDir", 200},   {"Description", 200},    {"ShowCmd", 100},  {"IconFileName", 200},
        {"IconIndex", 100},    {"Arguments", 200}};
    static const std::vector<TDefinitionField> fileCopy = {
        {"ShortCutName", 200}, {"SourceLinkFileName", 200}, {"ShellSpecialFolder", 100}};
    static const std::vector<TDefinitionField> directoryCopy = {
        {"ShortCutName", 200}, {"SourceDirectory", 200}, {"ShellSpecialFolder", 100}};
    switch (kind) {
    case skFileCopy:
        return fileCopy;
    case skDirectoryCopy:
        return directoryCopy;
    default:
        return normal;
    }
}

/// The record's value of a definition field by name.
QString* ValueOf(TShortcutDefinitionRecord& r, const QString& field) {
    // Built on each call with pointers into r, so the result is valid only while r lives. Names
    // match without letter case, and a column with no entry here gives nullptr, so callers skip
    // it.
    const std::pair<const char*, QString*> map[] = {{"ShortCutName", &r.ShortCutName},
                                                    {"ShellSpecialFolder", &r.ShellSpecialFolder},
                                                    {"TargetFileName", &r.TargetFileName},
                                                    {"LinkName", &r.LinkName},
                                                    {"WorkingDir", &r.WorkingDir},
                                                    {"Description", &r.Description},
                                                    {"ShowCmd", &r.ShowCmd},
                                                    {"IconFileName", &r.IconFileName},
                                                    {"IconIndex", &r.IconIndex},
                                                    {"Arguments", &r.Arguments},
                                                    {"SourceLinkFileName", &r.SourceLinkFileName},
                                                    {"SourceDirectory", &r.SourceDirectory}};
    for (const auto& [name, value] : map) {
        if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    }
    return nullptr;
}

// The column behind the name lists, the duplicate check, the header check of a load and
// SelectName's Locate.
const QString kShortCutName = QStringLiteral("ShortCutName");

} // namespace

// SpecialFolderIndex and EditorValues index into this list, so its order is part of what they
// return.
const QStringList& ShellSpecialFolderNames() {
    static const QStringList names = {
        "rsfDeskTop",          "rsfPrograms",         "rsfPersonal",        "rsfFavorites",
        "rsfStartup",          "rsfRecent",           "rsfSendTo",          "rsfStartMenu",
        "rsfDesktopDirectory", "rsfNetHood",          "rsfFonts",           "rsfTemplates",
        "rsfCommonStartmenu",  "rsfCommonPrograms",   "rsfCommonStartup",   "rsfCommonDesktopDirectory",
        "rsfAppdata",          "rsfPrintHood",        "rsfLocalAppData",    "rsfCommonFavorites",
        "rsfInternetCache",    "rsfCookies",          "rsfHistory",         "rsfCommonAppData",
        "rsfWindows",          "rsfSystem",           "rsfProgramFiles",    "rsfMyPictures",
        "rsfUserProfile",      "rsfCommonTemplates",  "rsfCommonDocuments", "rsfCommonAdmintools",
        "rsfAdmintools",       "rsfProfileDirectory", "rsfTasks",           "rsfQuickLaunch"};
    return names;
}

int SpecialFolderIndex(const QString& name) {
    // indexOf gives -1 for an absent name, which max turns into 0, the "rsfDeskTop" item. For
    // example, "rsfFonts" gives 10, while "rsffonts" (another letter case) gives -1 and then 0.
    return std::max<int>(0, int(ShellSpecialFolderNames().indexOf(name)));
}

// "maximized" in lower case is not matched and gives 1.
int ShowCmdValue(const QString& name) {
    if (name == QLatin1String("Maximized"))
        return 3;
    if (name == QLatin1String("Minimized"))
        return 2;
    return 1;
}

const QStringList& ShowWindowNames() {
    static const QStringList names = {"Normal", "Minimized", "Maximized"};
    return names;
}

TShortcutDefinitionRecord DemoNormalDefinition() {
    TShortcutDefinitionRecord demo;
    demo.Kind = skNormal;
    demo.ShortCutName = QStringLiteral("Notepad Link");
    demo.TargetFileName = QStringLiteral("%windir%\\notepad.exe");
    demo.LinkName = QStringLiteral("Notepad");
    // "rsfDesktop" selects the list item "rsfDeskTop" (the list matches without letter case).
    demo.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
    demo.WorkingDir = QStringLiteral("%windir%");
    demo.Description = QStringLiteral("Notepad Link Demo");
    demo.ShowCmd = QStringLiteral("Normal");
    demo.IconIndex = QStringLiteral("0");
    return demo;
}

QString CleanSourceFileName(const QString& text) {
    QString cleaned = text;
    // Fewer than two quote characters, or ExtractBetween failing, returns the text unchanged.
    // Otherwise the text is whatever ExtractBetween left in the copy.
    if (text.count(QLatin1Char('"')) >= 2 && ExtractBetween(cleaned, QStringLiteral("\""), QStringLiteral("\"")))
        return cleaned;
    return text;
}

QString NameLeavesFolderRefusal(const QString& what, const QString& name) {
    // An empty result means accepted; every caller tests isEmpty.
    if (StaysInsideFolder(name))
        return {};
    return QStringLiteral("The %1 \"%2\" leads out of the special folder: it may not start with \"\\\" or \"/\", "
                          "carry a drive such as \"C:\" or hold \"..\".")
        .arg(what, name);
}

QString DefinitionNameRefusal(const TShortcutDefinitionRecord& definition) {
    switch (definition.Kind) {
    case skNormal:
        return NameLeavesFolderRefusal(QStringLiteral("link name"), definition.LinkName);
    case skFileCopy: {
        // Created under the last name of the source, removed by its file-name part.
        const QString& source = definition.SourceLinkFileName;
        // A File Copy checks two names, the source's last path name and its file-name part, and
        // the first refusal wins.
        for (const QString& name : {LastPathName(source), ExtractFileName(source)}) {
            const QString refusal = NameLeavesFolderRefusal(QStringLiteral("file name"), name);
            if (!refusal.isEmpty())
                return refusal;
        }
        return {};
    }
    case skDirectoryCopy:
        return NameLeavesFolderRefusal(QStringLiteral("folder name"), LastPathName(definition.SourceDirectory));
    }
    // Reached only for a Kind outside the three enum values, which is never refused.
    return {};
}

// The three cases exclude each other, and zero machines wins even when definitions exist. For
// example, 2 machines and no definitions show only NoShortcutsLine and AddItems.
TExecuteActionMenuState ExecuteActionMenuState(int queuedMachines, bool anyDefinitions) {
    TExecuteActionMenuState state;
    if (queuedMachines == 0) {
        state.NoComputersLine = true;
    } else if (anyDefinitions) {
        state.CreateAndRemove = true;
    } else {
        state.NoShortcutsLine = true;
        state.AddItems = true;
    }
    return state;
}

// ---- TShortcutDefinitions ----

TShortcutDefinitions::TShortcutDefinitions() : m_format(MakeDefinitionCsvFormat()) {
    // Table k serves kind k, which every m_tables[size_t(kind)] lookup relies on. Each table
    // starts empty and open, with m_format as its default format.
    for (int k = 0; k < kShortCutKindCount; ++k) {
        const auto kind = TShortCutKind(k);
        auto table = std::make_unique<TkbmMemTable>(TableName(kind));
        for (const TDefinitionField& column : DefinitionFields(kind))
            table->AddField(QLatin1String(column.Name), ftString, column.Size);
        table->DefaultFormat = m_format.get();
        table->Open();
        m_tables[size_t(k)] = std::move(table);
    }
}

TShortcutDefinitions::~TShortcutDefinitions() {
    // m_format is declared after m_tables, so it is destroyed first. Clearing each table's pointer
    // keeps the tables from holding a deleted format while they are destroyed.
    for (auto& table : m_tables)
        table->DefaultFormat = nullptr;
}

QString TShortcutDefinitions::FileName(TShortCutKind kind) {
    switch (kind) {
    case skFileCopy:
        return QStringLiteral("ShortCut_FileCopy.dat");
    case skDirectoryCopy:
        return QStringLiteral("ShortCut_DirectoryCopy.dat");
    default:
        return QStringLiteral("ShortCut_Normal.dat");
    }
}

QString TShortcutDefinitions::TableName(TShortCutKind kind) {
    switch (kind) {
    case skFileCopy:
        return QStringLiteral("kbmMTShortCutFile");
    case skDirectoryCopy:
        return QStringLiteral("kbmMTShortCutDirectory");
    default:
        return QStringLiteral("kbmMTShortCut");
    }
}

QString TShortcutDefinitions::Folder() const {
    // An empty m_folder means the folder from OwnFilesFolder.
    return m_folder.isEmpty() ? OwnFilesFolder() : m_folder;
}

QString TShortcutDefinitions::FilePath(TShortCutKind kind) const {
    return QDir(Folder()).filePath(FileName(kind));
}

bool TShortcutDefinitions::HasDefinitionFields(TShortCutKind kind) const {
    // Checks the table's fields as they stand after LoadFromFile and returns false at the first
    // listed column the table lacks.
    const TkbmMemTable& table = *m_tables[size_t(kind)];
    for (const TDefinitionField& column : DefinitionFields(kind)) {
        if (!table.FindField(QLatin1String(column.Name)))
            return false;
    }
    return true;
}

TDefinitionLoadResult TShortcutDefinitions::LoadShortcutTables(bool reload) {
    TDefinitionLoadResult result;
    if (reload) {
        // Each file on its own: one that cannot be read keeps none of the others from loading.
        for (int k = 0; k < kShortCutKindCount; ++k) {
            const auto kind = TShortCutKind(k);
            if (m_unsaved[size_t(k)])
                continue; // the user's edits are worth more than the file's older rows
            TkbmMemTable& table = *m_tables[size_t(k)];
            // Taken before EmptyTable, so a failed load can put back the rows the table held
            // before.
            const TkbmMemTable::Snapshot before = table.TakeSnapshot();
            const QString path = QDir::toNativeSeparators(FilePath(kind));
            try {
                // A file without a definition block adds its rows to the table's: a reload must not repeat them.
                table.EmptyTable();
                // Loads from the path as built; the native-separator form above is used only in
                // messages.
                table.LoadFromFile(FilePath(kind));
                if (!HasDefinitionFields(kind))
                    throw EMemTableError(
                        QStringLiteral("\"%1\" does not hold the fields of its definitions.").arg(FileName(kind)));
                const QString damage = DamageOfLoad(kind);
                // Only a whole file counts as in sync. A damaged one is marked partly read, which
                // lets it be written back only after the user's edits.
                m_inSync[size_t(k)] = damage.isEmpty();
                m_partlyRead[size_t(k)] = !damage.isEmpty();
                // Clearing the remembered message lets the same damage be reported again if it
                // comes back later.
                if (damage.isEmpty())
                    m_reported[size_t(k)].clear();
                else
                    NoteDamage(kind,
                               QStringLiteral("The shortcut definitions file \"%1\" is damaged: %2.\rWhat could be "
                                              "read is shown; the file is left as it is unless you change and save "
                                              "these definitions.")
                                   .arg(path, damage),
                               result);
            } catch (const std::exception& e) {
                // Restores the earlier rows. With both flags false, MayWriteFile allows a save
                // only while the file is absent. On a first start, a missing file ends here, the
                // table stays empty and a later save creates the file.
                table.RestoreSnapshot(before);
                table.Refresh();
                m_inSync[size_t(k)] = false;
                m_partlyRead[size_t(k)] = false;
                result.Completed = false;
                const auto* tableError = dynamic_cast<const EMemTableError*>(&e);
                const QString error = tableError ? tableError->Message() : QString::fromLocal8Bit(e.what());
                // Each failing file's reason is appended on its own line, joined with "\r".
                result.Error += (result.Error.isEmpty() ? QString() : QStringLiteral("\r")) + error;
                // A missing file is the usual first start; one that is there but unreadable is worth a word.
                if (QFileInfo::exists(FilePath(kind)))
                    NoteDamage(kind,
                               QStringLiteral("The shortcut definitions file \"%1\" could not be read; its "
                                              "definitions are not shown and the file is left as it is.\r%2")
                                   .arg(path, error),
                               result);
                else
                    m_reported[size_t(k)].clear();
            }
        }
        for (auto& table : m_tables)
            table->First();
    }
    // Runs with or without reload. A table without a ShortCutName column gives an empty list, and
    // each table's cursor is sent back to its first row after its names are read.
    for (int k = 0; k < kShortCutKindCount; ++k) {
        TkbmMemTable& table = *m_tables[size_t(k)];
        const TField* name = table.FindField(kShortCutName);
        if (!name)
            continue;
        for (int row = 0; row < table.RecordCount(); ++row)
            result.Names[size_t(k)] << table.RowValue(row, name->Index()).toString();
        table.First();
    }
    return result;
}

QString TShortcutDefinitions::DamageOfLoad(TShortCutKind kind) const {
    // The findings belong to the last load made through the shared m_format, so this must run
    // right after this kind's LoadFromFile, before any other table loads.
    const TCsvLoadFindings& found = m_format->LastLoadFindings();
    QStringList reasons;
    // The file is text, and every definition field a text value, which the program writes with no NUL byte in it:
    // NUL bytes are what a crash leaves in place of what was being written (the whole file's length of them, too).
    if (found.FirstNulByte >= 0)
        reasons << QStringLiteral("it holds NUL bytes, the first at byte %1, where its text should be")
                       .arg(found.FirstNulByte);
    // With no lines, only the NUL finding can be reported.
    if (found.Lines == 0)
        return reasons.join(QStringLiteral(", and ")); // an empty file holds no definitions, and that is all it says
    // The program's files always start the rows with the header; random bytes, or a file that lost its header
    // line, give a first line that names no definition field, and every row below it is junk.
    const TkbmMemTable& table = *m_tables[size_t(kind)];
    const TField* name = table.FindField(kShortCutName);
    const std::vector<int>& columns = m_format->LoadFieldMap();
    // The header counts only if the ShortCutName column is among the file's mapped columns.
    // Without it, the other findings are not reported, because every row is taken as junk.
    if (!found.HeaderRead || !name || std::find(columns.begin(), columns.end(), name->Index()) == columns.end()) {
        reasons << QStringLiteral("it is not a shortcut definitions file (no header line names the fields of its "
                                  "definitions)");
        return reasons.join(QStringLiteral(", and "));
    }
    if (found.LastLineCut)
        reasons << QStringLiteral("its last line is cut off");
    if (found.FirstBrokenQuoteLine && !(found.LastLineCut && found.FirstBrokenQuoteLine == found.Lines))
        reasons << QStringLiteral("line %1 holds a quote that does not end its value, so the values after it are "
                                  "out of place")
                       .arg(found.FirstBrokenQuoteLine);
    return reasons.join(QStringLiteral(", and "));
}

// Damaged gets the message on every load, but OnDamagedFile fires only when the message differs
// from the one last reported for that kind.
void TShortcutDefinitions::NoteDamage(TShortCutKind kind, const QString& message, TDefinitionLoadResult& result) {
    result.Damaged << message;
    if (m_reported[size_t(kind)] == message)
        return;
    m_reported[size_t(kind)] = message;
    if (OnDamagedFile)
        OnDamagedFile(message);
}

bool TShortcutDefinitions::MayWriteFile(TShortCutKind kind) const {
    // What could be read of a damaged file goes back only with the user's own changes.
    return m_inSync[size_t(kind)] || !QFileInfo::exists(FilePath(kind)) ||
           (m_partlyRead[size_t(kind)] && m_unsaved[size_t(kind)]);
}

TDefinitionSaveResult TShortcutDefinitions::SaveShortcutTables() {
    TDefinitionSaveResult result;
    QStringList messages;
    // Each file on its own: one that cannot be written keeps none of the others from being saved.
    for (int k = 0; k < kShortCutKindCount; ++k) {
        const auto kind = TShortCutKind(k);
        // Skipped files are not failures: they clear Ok but leave WriteFailed false.
        if (!MayWriteFile(kind)) {
            result.Skipped << FileName(kind);
            continue;
        }
        try {
            // A successful write resets all four state fields, so the next load or save treats the
            // table as matching its file.
            m_tables[size_t(k)]->SaveToFile(FilePath(kind));
            m_inSync[size_t(k)] = true;
            m_unsaved[size_t(k)] = false;
            m_partlyRead[size_t(k)] = false;
            m_reported[size_t(k)].clear();
        } catch (const std::exception& e) {
            // The file is as it was, and the table keeps its edits (still unsaved) for the next save.
            const auto* tableError = dynamic_cast<const EMemTableError*>(&e);
            result.Failed << FileName(kind);
            QString message = QStringLiteral("The shortcut definitions could not be saved to \"%1\".\r%2")
                                  .arg(QDir::toNativeSeparators(FilePath(kind)),
                                       tableError ? tableError->Message() : QString::fromLocal8Bit(e.what()));
            // The note about kept changes is added only when the table really has unsaved edits.
            if (m_unsaved[size_t(k)])
                message += QStringLiteral("\rThe changes to its definitions are kept, unsaved: closing the "
                                          "definitions window again saves them once the file can be written.");
            messages << message;
        }
    }
    if (!result.Failed.isEmpty()) {
        result.Ok = false;
        result.WriteFailed = true;
    }
    if (!result.Skipped.isEmpty()) {
        result.Ok = false;
        messages << QStringLiteral("%1 could not be read and has been left as it is; changes to its "
                                   "definitions are not saved.")
                        .arg(result.Skipped.join(QStringLiteral(", ")));
    }
    // File messages come first, then the skipped-files line, separated by blank lines.
    result.Error = messages.join(QStringLiteral("\r\r"));
    return result;
}

bool TShortcutDefinitions::AnyDefinitions() const {
    for (const auto& table : m_tables) {
        if (!table->IsEmpty())
            return true;
    }
    return false;
}

// Checks run in order: empty name, duplicate name, length, then the folder check. The first
// failure is returned.
QString TShortcutDefinitions::ValidateDefinition(const TShortcutDefinitionRecord& definition, int editRow) const {
    if (definition.ShortCutName.isEmpty())
        return QStringLiteral("Empty name not allowed");
    const TkbmMemTable& table = *m_tables[size_t(definition.Kind)];
    if (const TField* name = table.FindField(kShortCutName)) {
        for (int row = 0; row < table.RecordCount(); ++row) {
            // IsSameText makes the check ignore letter case, and the row being edited is skipped
            // so a definition can keep its own name.
            if (row != editRow && IsSameText(table.RowValue(row, name->Index()).toString(), definition.ShortCutName))
                return QStringLiteral("Dublicate name not allowed");
        }
    }
    // Copied because ValueOf takes a non-const record.
    TShortcutDefinitionRecord values = definition;
    for (const TField* field : table.Fields()) {
        const QString* value = ValueOf(values, field->FieldName());
        // A field with size 0 or less is not length-checked. For example, a 201-character
        // Description against a size of 200 is refused.
        if (value && field->Size() > 0 && value->size() > field->Size())
            return QStringLiteral("%1 may hold at most %2 characters.").arg(field->FieldName()).arg(field->Size());
    }
    return DefinitionNameRefusal(definition);
}

// The caller must already have called Append or Edit. On any exception, the record is cancelled
// and the exception rethrown, so the caller never sets m_unsaved for a failed post.
void TShortcutDefinitions::PostRecordFields(TkbmMemTable& table, const TShortcutDefinitionRecord& definition) {
    TShortcutDefinitionRecord values = definition;
    try {
        for (TField* field : table.Fields()) {
            if (const QString* value = ValueOf(values, field->FieldName()))
                field->SetAsString(*value);
        }
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
}

QString TShortcutDefinitions::AddDefinition(const TShortcutDefinitionRecord& definition) {
    // Passing -1 means every existing row counts for the duplicate check.
    const QString refusal = ValidateDefinition(definition, -1);
    if (!refusal.isEmpty())
        return refusal;
    TkbmMemTable& table = *m_tables[size_t(definition.Kind)];
    table.Append();
    PostRecordFields(table, definition);
    m_unsaved[size_t(definition.Kind)] = true;
    return {};
}

QString TShortcutDefinitions::UpdateDefinition(int row, const TShortcutDefinitionRecord& definition) {
    const QString refusal = ValidateDefinition(definition, row);
    if (!refusal.isEmpty())
        return refusal;
    TkbmMemTable& table = *m_tables[size_t(definition.Kind)];
    // Validation runs before the move, so a refused definition leaves the cursor where it was.
    if (!table.MoveToRow(row))
        return QStringLiteral("The definition to update no longer exists.");
    table.Edit();
    PostRecordFields(table, definition);
    m_unsaved[size_t(definition.Kind)] = true;
    return {};
}

void TShortcutDefinitions::DeleteDefinition(TShortCutKind kind, int row) {
    TkbmMemTable& table = *m_tables[size_t(kind)];
    // An out-of-range row is ignored silently and does not mark the table unsaved.
    if (!table.MoveToRow(row))
        return;
    table.Delete();
    m_unsaved[size_t(kind)] = true;
}

TShortcutDefinitionRecord TShortcutDefinitions::CopyDefinitionRow(TShortCutKind kind, int row) const {
    TShortcutDefinitionRecord record;
    record.Kind = kind;
    const TkbmMemTable& table = *m_tables[size_t(kind)];
    // An out-of-range row, including -1 for no current row, gives a record holding only Kind.
    if (row < 0 || row >= table.RecordCount())
        return record;
    for (const TField* field : table.Fields()) {
        if (QString* value = ValueOf(record, field->FieldName()))
            *value = table.RowValue(row, field->Index()).toString();
    }
    return record;
}

TShortcutDefinitionRecord TShortcutDefinitions::EditorValues(TShortCutKind kind, int row) const {
    TShortcutDefinitionRecord record = CopyDefinitionRow(kind, row);
    // A folder text that is not exactly one of the names, including a different letter case,
    // becomes item 0.
    record.ShellSpecialFolder = ShellSpecialFolderNames().at(SpecialFolderIndex(record.ShellSpecialFolder));
    // Only the Normal kind has a ShowCmd to check; an unknown state is cleared so the editor shows
    // no selection.
    if (kind == skNormal && !ShowWindowNames().contains(record.ShowCmd))
        record.ShowCmd.clear();
    return record;
}

// ---- TDefinitionChoice ----

const TDefinitionLoadResult& TDefinitionChoice::SetAction(TShortCutKind kind) {
    // An out-of-range kind changes nothing and returns the lists of the previous call.
    if (kind < skNormal || kind > skDirectoryCopy)
        return m_lists;
    m_kind = kind;
    // Always reloads, so each change of action rereads every file without unsaved edits.
    m_lists = m_definitions.LoadShortcutTables(true);
    for (int k = 0; k < kShortCutKindCount; ++k) {
        const QStringList& names = m_lists.Names[size_t(k)];
        // Every kind's selection is reset to its first name, not only the chosen kind's, or to
        // empty when it has none.
        m_selected[size_t(k)] = names.isEmpty() ? QString() : names.first();
    }
    return m_lists;
}

void TDefinitionChoice::SelectName(TShortCutKind kind, const QString& name) {
    m_selected[size_t(kind)] = name;
    m_definitions.Table(kind).Locate(kShortCutName, name);
}

void TDefinitionChoice::Execute() {
    TkbmMemTable& table = m_definitions.Table(m_kind);
    // The name comes from the stored selection, while the folder comes from the table's current
    // row.
    SelectedShortcutName = m_selected[size_t(m_kind)];
    SelectedSpecialFolder.clear();
    const TField* folder = table.FindField(QStringLiteral("ShellSpecialFolder"));
    // With no current row, the folder stays empty while ShortcutChosen is still set.
    if (folder && table.CurrentRow() >= 0)
        SelectedSpecialFolder = table.RowValue(table.CurrentRow(), folder->Index()).toString();
    ShortcutChosen = true;
}

TShortcutDefinitionRecord TDefinitionChoice::ChosenDefinition() const {
    TkbmMemTable& table = m_definitions.Table(m_kind);
    // With no current row, CopyDefinitionRow's range check gives a record holding only the kind.
    return m_definitions.CopyDefinitionRow(m_kind, table.CurrentRow());
}
