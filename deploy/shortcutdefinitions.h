#pragma once
// The three kinds of shortcut definition: their tables (kbmMTShortCut, kbmMTShortCutFile,
// kbmMTShortCutDirectory), their CSV files beside the program ("ShortCut_Normal.dat",
// "ShortCut_FileCopy.dat", "ShortCut_DirectoryCopy.dat"), what the editors check and store, and the
// definition choice before a run.
//
// Each of the three files is loaded and saved on its own: one that cannot be read or written is named with
// the reason and keeps none of the others from being loaded or saved. A file is written back only when the
// table holds what the file held (it was loaded or saved successfully) or the file does not exist, so a
// damaged or unread file is never replaced by a table that never saw its rows. A file that cannot be written
// keeps its table's edits, still unsaved, for the next save. A reload leaves a table with unsaved edits alone.
//
// A file that reads but is not whole (no header line naming the definition fields, as random bytes or a
// file without its header give; a quote that does not close its value; a cut last line; NUL bytes, which
// a crash can leave in place of the last lines) is still loaded as far as it goes, and the user is told
// which file and why. Its table does not count as holding the file's rows, so the file is written back
// only once the user changed that table and saves.
#include "deploy/editormode.h"
#include "deploy/tablefilesettings.h"
#include "platform/data/memtable.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

enum TShortCutKind : int { skNormal = 0, skFileCopy = 1, skDirectoryCopy = 2 };
constexpr int kShortCutKindCount = 3;

/// The 36 "rsf" names the editors offer, in the order SpecialFolderIndex counts.
const QStringList& ShellSpecialFolderNames();
/// Position of a name in ShellSpecialFolderNames (exact letter case); 0 for any other text.
int SpecialFolderIndex(const QString& name);
/// "Maximized" 3, "Minimized" 2, anything else 1 (exact letter case).
int ShowCmdValue(const QString& name);
/// "Normal", "Minimized", "Maximized".
const QStringList& ShowWindowNames();

/// One definition of any kind as plain values; the fields of the other kinds stay empty. This is also
/// what the editors show and store, and what a run takes of the chosen definition.
struct TShortcutDefinitionRecord {
    TShortCutKind Kind = skNormal;
    QString ShortCutName;
    QString ShellSpecialFolder;
    // Normal
    QString TargetFileName;
    QString LinkName;
    QString WorkingDir;
    QString Description;
    QString ShowCmd;
    QString IconFileName;
    QString IconIndex;
    QString Arguments;
    // File Copy
    QString SourceLinkFileName;
    // Directory Copy
    QString SourceDirectory;
};

/// The sample that the Normal editor's "&Demo" fills in.
TShortcutDefinitionRecord DemoNormalDefinition();
/// A source file name typed or picked with quotes around it loses them ("\"C:\x.lnk\"" gives C:\x.lnk).
QString CleanSourceFileName(const QString& text);

/// The refusal of a name that would lead out of the special folder it is written into (see StaysInsideFolder);
/// What says which name it is ("link name"). Empty when the name stays inside.
QString NameLeavesFolderRefusal(const QString& what, const QString& name);
/// The refusal of a definition whose shortcut would land outside its special folder: the link name of a Normal
/// definition, the name a File Copy or Directory Copy writes (the source's last name). Empty when none.
QString DefinitionNameRefusal(const TShortcutDefinitionRecord& definition);

struct TDefinitionLoadResult {
    /// False when a file could not be read, a missing one included; Error then holds the reason of each, one a
    /// line (the windows do not show it).
    bool Completed = true;
    QString Error;
    /// The name lists of the choice dialog, per kind, in table order.
    std::array<QStringList, kShortCutKindCount> Names;
    /// Per file of this load that was read only in part or not at all (a missing file is not listed): what
    /// the user is told about it, naming the file and why.
    QStringList Damaged;
};

struct TDefinitionSaveResult {
    bool Ok = true;
    /// What went wrong, to be shown to the user: each file that could not be written with the reason (and whether
    /// its table keeps edits that are not saved), then the files skipped.
    QString Error;
    /// Files left as they are because their tables never held their rows.
    QStringList Skipped;
    /// Files that could not be written; their tables keep their edits, still counted as unsaved.
    QStringList Failed;
    /// A file could not be written (Failed is not empty); the other files were saved all the same.
    bool WriteFailed = false;
};

/// Visibility of the "&Execute Action" drop-down when it opens (the two separators always show).
struct TExecuteActionMenuState {
    bool CreateAndRemove = false;
    bool NoComputersLine = false;
    bool NoShortcutsLine = false;
    bool AddItems = false;
};
TExecuteActionMenuState ExecuteActionMenuState(int queuedMachines, bool anyDefinitions);

class TShortcutDefinitions {
public:
    TShortcutDefinitions();
    ~TShortcutDefinitions();
    TShortcutDefinitions(const TShortcutDefinitions&) = delete;
    TShortcutDefinitions& operator=(const TShortcutDefinitions&) = delete;

    TkbmMemTable& Table(TShortCutKind kind) { return *m_tables[size_t(kind)]; }
    static QString FileName(TShortCutKind kind);
    static QString TableName(TShortCutKind kind);
    /// Folder of the three files; the executable's folder unless set.
    QString Folder() const;
    void SetFolder(const QString& folder) { m_folder = folder; }
    QString FilePath(TShortCutKind kind) const;

    /// With Reload, reads the three files (a table with unsaved edits is not reloaded); always gives the
    /// name lists and moves each table to its first row.
    TDefinitionLoadResult LoadShortcutTables(bool reload);
    /// Writes the three tables when the database window closes.
    TDefinitionSaveResult SaveShortcutTables();
    /// Whether the table holds what its file holds (or the file can be created without loss).
    bool MayWriteFile(TShortCutKind kind) const;
    bool HasUnsavedChanges(TShortCutKind kind) const { return m_unsaved[size_t(kind)]; }
    bool AnyDefinitions() const;

    /// Tells the user of a damaged definition file (a text listed in TDefinitionLoadResult::Damaged), once for
    /// as long as the load finds that file damaged the same way, so reloads do not repeat it.
    std::function<void(const QString& message)> OnDamagedFile;

    // ---- The editors ----
    /// "Empty name not allowed", "Dublicate name not allowed" (another definition of the kind with the
    /// name in any letter case; EditRow is the row being edited, -1 when adding), a text too long for
    /// its field or a name that leads out of the special folder (DefinitionNameRefusal); empty when the
    /// values can be stored.
    QString ValidateDefinition(const TShortcutDefinitionRecord& definition, int editRow) const;
    /// Appends the definition; returns the refusal text, empty when stored.
    QString AddDefinition(const TShortcutDefinitionRecord& definition);
    /// Replaces the definition of a row (the table's cursor goes to it); returns the refusal text.
    QString UpdateDefinition(int row, const TShortcutDefinitionRecord& definition);
    void DeleteDefinition(TShortCutKind kind, int row);

    /// The values of a row as stored.
    TShortcutDefinitionRecord CopyDefinitionRow(TShortCutKind kind, int row) const;
    /// The values an editor shows for a row: a folder the list does not hold shows as "rsfDeskTop", a
    /// window state that is not one of the three as empty.
    TShortcutDefinitionRecord EditorValues(TShortCutKind kind, int row) const;

private:
    /// Writes the definition into the record being appended or edited and posts it; cancels the record
    /// when a value is refused.
    void PostRecordFields(TkbmMemTable& table, const TShortcutDefinitionRecord& definition);
    bool HasDefinitionFields(TShortCutKind kind) const;
    /// Why the file just loaded into the kind's table is not whole; empty when it is.
    QString DamageOfLoad(TShortCutKind kind) const;
    void NoteDamage(TShortCutKind kind, const QString& message, TDefinitionLoadResult& result);

    std::array<std::unique_ptr<TkbmMemTable>, kShortCutKindCount> m_tables;
    std::unique_ptr<TkbmCSVStreamFormat> m_format;
    std::array<bool, kShortCutKindCount> m_inSync{};
    std::array<bool, kShortCutKindCount> m_unsaved{};
    /// The table holds what could be read of a damaged file.
    std::array<bool, kShortCutKindCount> m_partlyRead{};
    std::array<QString, kShortCutKindCount> m_reported;
    QString m_folder;
};

/// The choice dialog's state without its window: the action type, the selected name per kind (whose row
/// is the table's current row), and the selection handed to the run.
class TDefinitionChoice {
public:
    explicit TDefinitionChoice(TShortcutDefinitions& definitions) : m_definitions(definitions) {}

    /// cbActionsChange: selects the kind's page and reloads the tables; fills the name lists.
    const TDefinitionLoadResult& SetAction(TShortCutKind kind);
    TShortCutKind Action() const { return m_kind; }
    const QStringList& Names(TShortCutKind kind) const { return m_lists.Names[size_t(kind)]; }
    /// The name list's selected text per kind (item 0 after a load).
    QString SelectedName(TShortCutKind kind) const { return m_selected[size_t(kind)]; }
    /// A name list's change: the row with exactly this name becomes current.
    void SelectName(TShortCutKind kind, const QString& name);

    /// Run control clears the flag before each showing.
    void Reset() { ShortcutChosen = false; }
    /// The Execute button: the selection of the active page's list and the folder of its current row.
    void Execute();

    QString SelectedShortcutName;
    QString SelectedSpecialFolder;
    bool ShortcutChosen = false;

    /// The chosen definition as plain values for the run (empty values when the kind has none).
    TShortcutDefinitionRecord ChosenDefinition() const;

private:
    TShortcutDefinitions& m_definitions;
    TShortCutKind m_kind = skNormal;
    TDefinitionLoadResult m_lists;
    std::array<QString, kShortCutKindCount> m_selected;
};
