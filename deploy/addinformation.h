#pragma once
// TFrmAddInformation, "ShortCut's Database": the three kinds of shortcut definition, each on its own page
// with its grid, "&Add New", "&Edit Item" and "&Delete Item" (also in the grid's context menu; double
// click and Enter edit, Del deletes), opening the kind's editor. Whenever the window closes the three
// tables are written back to their files, each on its own; a file that could not be read is left as it is,
// and a file that cannot be written is named with the reason while its table keeps the edits, unsaved.
#include "deploy/editormode.h"
#include "deploy/shortcutdefinitions.h"

#include <QDialog>
#include <array>
#include <memory>

class QAction;
class QMenu;
class QPushButton;
class TDataGrid;
class TDefinitionEditor;
class TFrmAddNormal;
class TFrmAddFileCopy;
class TFrmAddDirectoryCopy;

namespace Ui {
class TFrmAddInformation;
}

class TFrmAddInformation : public QDialog {
    Q_OBJECT
public:
    /// Creates the window with its three editors; the definitions stay the caller's.
    explicit TFrmAddInformation(TShortcutDefinitions& definitions, QWidget* parent = nullptr);
    ~TFrmAddInformation() override;

    TFrmAddNormal* NormalEditor() const { return m_normalEditor; }
    TFrmAddFileCopy* FileCopyEditor() const { return m_fileCopyEditor; }
    TFrmAddDirectoryCopy* DirectoryCopyEditor() const { return m_directoryCopyEditor; }
    TDefinitionEditor* Editor(TShortCutKind kind) const;

    /// The "&Database" menu: the kind's table to its first row, the kind's page with its buttons, and the
    /// window shown modally (through the dialog seam). Returns when the window has closed and saved.
    void Execute(TShortCutKind kind);
    /// Selects the kind's page and sets its buttons (what Execute does before showing).
    void SelectPage(TShortCutKind kind);
    TShortCutKind ActivePage() const;

    TDataGrid* Grid(TShortCutKind kind) const { return m_pages[size_t(kind)].Grid; }
    QMenu* ContextMenu(TShortCutKind kind) const { return m_pages[size_t(kind)].Menu; }

    /// What the last closing saved.
    const TDefinitionSaveResult& LastSave() const { return m_lastSave; }

public slots:
    void btnAddNormalClick() { AddItem(skNormal); }
    void btnEditNormalClick() { EditItem(skNormal); }
    void btnDeleteNormalClick() { DeleteItem(skNormal); }
    void btnAddFileCopyClick() { AddItem(skFileCopy); }
    void btnEditFileCopyClick() { EditItem(skFileCopy); }
    void btnDeleteFileCopyClick() { DeleteItem(skFileCopy); }
    void btnAddDirectoryCopyClick() { AddItem(skDirectoryCopy); }
    void btnEditDirectoryCopyClick() { EditItem(skDirectoryCopy); }
    void btnDeleteDirectoryCopyClick() { DeleteItem(skDirectoryCopy); }

signals:
    /// The window has closed and written the tables (LastSave tells how it went).
    void DefinitionsSaved();

protected:
    /// Opens with the focus in the grid of the page shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TPage {
        TDataGrid* Grid = nullptr;
        QPushButton* Add = nullptr;
        QPushButton* Edit = nullptr;
        QPushButton* Delete = nullptr;
        QMenu* Menu = nullptr;
        QAction* MenuAdd = nullptr;
        QAction* MenuEdit = nullptr;
        QAction* MenuDelete = nullptr;
    };

    void SetUpPage(TShortCutKind kind, TDataGrid* grid, QPushButton* add, QPushButton* edit, QPushButton* remove);
    void SetUpColumns(TShortCutKind kind);
    void AddItem(TShortCutKind kind);
    void EditItem(TShortCutKind kind);
    /// FromKeys: the grid's Del key, which on an empty table does nothing.
    void DeleteItem(TShortCutKind kind, bool fromKeys = false);
    /// "&Edit Item" and "&Delete Item" enabled exactly when the table has rows.
    void UpdateButtons(TShortCutKind kind);
    void PopupMenuPopup(TShortCutKind kind);
    /// The table's current row follows the grid's focused row; -1 when there is none.
    int FocusedRow(TShortCutKind kind);
    void FocusTableRow(TShortCutKind kind);
    void FormClose();

    std::unique_ptr<Ui::TFrmAddInformation> ui;
    TShortcutDefinitions& m_definitions;
    std::array<TPage, kShortCutKindCount> m_pages;
    TFrmAddNormal* m_normalEditor = nullptr;
    TFrmAddFileCopy* m_fileCopyEditor = nullptr;
    TFrmAddDirectoryCopy* m_directoryCopyEditor = nullptr;
    TDefinitionSaveResult m_lastSave;
};
