#pragma once
// What the three shortcut definition editors share: the definitions they write, their kind, the mode their
// caller sets before each showing (emAdd appends a row, emEdit updates the table's current row), the
// folder list of the 36 "rsf" names, and "&Add / Update", which checks the values and stores them or keeps
// the editor open with an error box.
#include "deploy/editormode.h"
#include "deploy/shortcutdefinitions.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

class TDefinitionEditor : public QDialog {
    Q_OBJECT
public:
    TDefinitionEditor(TShortcutDefinitions& definitions, TShortCutKind kind, QWidget* parent);

    TShortCutKind Kind() const { return m_kind; }
    TShortcutDefinitions& Definitions() { return m_definitions; }

    /// Set by the caller immediately before each showing; read only by "&Add / Update".
    TEditorMode EditorMode() const { return m_mode; }
    void SetEditorMode(TEditorMode mode) { m_mode = mode; }

    /// The values the controls hold, as they would be stored.
    virtual TShortcutDefinitionRecord Values() const = 0;
    /// Shows a definition (the values "&Edit Item" copies in).
    virtual void SetValues(const TShortcutDefinitionRecord& definition) = 0;
    /// Empties the edits and selects the first folder.
    virtual void ClearFields() = 0;

public slots:
    /// Stores the values as the mode says and closes; a refusal keeps the editor open with its contents.
    void btnAddUpdateClick();

protected:
    /// The editor opens with the focus in the name, the field filled first.
    void showEvent(QShowEvent* event) override;
    /// The name edit, focused on opening and after a refusal.
    virtual QLineEdit* NameEdit() const = 0;
    static void FillFolderList(QComboBox* list);
    /// Selects the list item with this text in any letter case; item 0 when there is none.
    static void SelectFolder(QComboBox* list, const QString& name);

private:
    TShortcutDefinitions& m_definitions;
    TShortCutKind m_kind;
    TEditorMode m_mode = emAdd;
};
