/*
 * Manages the three kinds of definitions on a notebook whose page index equals the TShortCutKind
 * value. Each page's grid is bound to that kind's table. Its buttons, context menu, double-click
 * and the Enter and Delete keys all lead to AddItem, EditItem or DeleteItem, which open the
 * matching editor; the three editors are made once and reused. When the dialog is hidden by the
 * program, FormClose saves and reloads every table and emits DefinitionsSaved.
 */
#include "deploy/addinformation.h"

#include "deploy/adddirectorycopy.h"
#include "deploy/addfilecopy.h"
#include "deploy/addnormal.h"
#include "deploy/machinesetting.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "ui_addinformation.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <exception>

namespace {

struct TGridColumn {
    const char* Field;
    const char* Caption;
    // Widths are in widths of the digit '0'; for example, 18 characters at 7 pixels each give 126
    // pixels.
    int Chars; // width in digits
};

/// The grid columns of a kind in their order.
std::vector<TGridColumn> GridColumns(TShortCutKind kind) {
    switch (kind) {
    case skFileCopy:
        return {{"ShortCutName", "Name", 18},
                {"SourceLinkFileName", "Soruce Filename", 34},
                {"ShellSpecialFolder", "Location", 26}};
    case skDirectoryCopy:
        return {{"ShortCutName", "Name", 18},
                {"SourceDirectory", "Source Directory", 34},
                {"ShellSpecialFolder", "Location", 26}};
    default:
        return {{"ShortCutName", "Name", 16},
                {"LinkName", "Link Name", 14},
                {"TargetFileName", "Target Filename", 24},
                {"ShellSpecialFolder", "Location", 22},
                {"WorkingDir", "Working Directory", 18},
                {"Arguments", "Arguments", 14},
                {"IconFileName", "Icon Filename", 18},
                {"IconIndex", "Icon Index", 10},
                {"ShowCmd", "Show Window", 13},
                {"Description", "Description", 26}};
    }
}

// Indexed by kind, so the order must follow the kind values.
const char* const kPageNames[] = {"Normal", "FileCopy", "DirectoryCopy"};

} // namespace

TFrmAddInformation::TFrmAddInformation(TShortcutDefinitions& definitions, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmAddInformation>()), m_definitions(definitions) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    m_normalEditor = new TFrmAddNormal(definitions, this);
    m_fileCopyEditor = new TFrmAddFileCopy(definitions, this);
    m_directoryCopyEditor = new TFrmAddDirectoryCopy(definitions, this);
    SetUpPage(skNormal, ui->grdNormal, ui->btnAddNormal, ui->btnEditNormal, ui->btnDeleteNormal);
    SetUpPage(skFileCopy, ui->grdFileCopy, ui->btnAddFileCopy, ui->btnEditFileCopy, ui->btnDeleteFileCopy);
    SetUpPage(skDirectoryCopy, ui->grdDirectoryCopy, ui->btnAddDirectoryCopy, ui->btnEditDirectoryCopy,
              ui->btnDeleteDirectoryCopy);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmAddInformation::~TFrmAddInformation() {
    // QWidget frees the grids after this part of the window is gone: their views must not call back here then.
    for (const TPage& page : m_pages) {
        // A page that SetUpPage never filled has no grid.
        if (!page.Grid)
            continue;
        QAbstractItemView* view = page.Grid->View();
        view->removeEventFilter(this);
        view->disconnect(this);
        view->selectionModel()->disconnect(this);
    }
}

TDefinitionEditor* TFrmAddInformation::Editor(TShortCutKind kind) const {
    switch (kind) {
    case skFileCopy:
        return m_fileCopyEditor;
    case skDirectoryCopy:
        return m_directoryCopyEditor;
    default:
        // skNormal and any other value share the Normal editor.
        return m_normalEditor;
    }
}

void TFrmAddInformation::SetUpPage(TShortCutKind kind, TDataGrid* grid, QPushButton* add, QPushButton* edit,
                                   QPushButton* remove) {
    TPage& page = m_pages[size_t(kind)];
    page.Grid = grid;
    page.Add = add;
    page.Edit = edit;
    page.Delete = remove;
    grid->SetShowGroupPanel(false);
    grid->Filter.Active = false;
    grid->OptionsBehavior = edgoAutoSort;
    grid->SetDataSet(&m_definitions.Table(kind));
    SetUpColumns(kind);
    connect(grid->View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, kind] { FocusTableRow(kind); });
    connect(grid->View(), &QAbstractItemView::doubleClicked, this, [this, kind](const QModelIndex& index) {
        // A double-click on empty space gives an invalid index and is ignored.
        if (index.isValid())
            EditItem(kind);
    });
    grid->View()->installEventFilter(this);

    page.Menu = new QMenu(grid);
    page.Menu->setObjectName(QStringLiteral("PopupMenu%1").arg(QLatin1String(kPageNames[kind])));
    page.MenuAdd = page.Menu->addAction(QStringLiteral("&Add Item"), this, [this, kind] { AddItem(kind); });
    page.MenuEdit = page.Menu->addAction(QStringLiteral("&Edit Item"), this, [this, kind] { EditItem(kind); });
    page.MenuDelete = page.Menu->addAction(QStringLiteral("&Delete Item"), this, [this, kind] { DeleteItem(kind); });
    // The menu's items are enabled just before it opens, from the row count at that moment.
    connect(page.Menu, &QMenu::aboutToShow, this, [this, kind] { PopupMenuPopup(kind); });
    grid->PopupMenu = page.Menu;

    connect(add, &QPushButton::clicked, this, [this, kind] { AddItem(kind); });
    connect(edit, &QPushButton::clicked, this, [this, kind] { EditItem(kind); });
    connect(remove, &QPushButton::clicked, this, [this, kind] { DeleteItem(kind); });
}

void TFrmAddInformation::SetUpColumns(TShortCutKind kind) {
    TDataGrid* grid = m_pages[size_t(kind)].Grid;
    const auto columns = GridColumns(kind);
    const int charWidth = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int position = 0; position < int(columns.size()); ++position) {
        const TGridColumn& wanted = columns[size_t(position)];
        // A column the dataset lacks is skipped; the others still take their place in the wanted
        // order.
        const int column = grid->ColumnByFieldName(QLatin1String(wanted.Field));
        if (column < 0)
            continue;
        grid->SetColumnCaption(column, QLatin1String(wanted.Caption));
        grid->SetColumnIndex(column, position);
        grid->SetColumnWidth(column, charWidth * wanted.Chars);
    }
}

TShortCutKind TFrmAddInformation::ActivePage() const {
    // Relies on the page order matching the kind values.
    return TShortCutKind(ui->Notebook->currentIndex());
}

void TFrmAddInformation::SelectPage(TShortCutKind kind) {
    ui->Notebook->setCurrentIndex(int(kind));
    UpdateButtons(kind);
}

void TFrmAddInformation::Execute(TShortCutKind kind) {
    TkbmMemTable& table = m_definitions.Table(kind);
    table.First();
    // The table's cursor and the grid start on the first row before the dialog opens modally.
    if (table.RecordCount() > 0)
        m_pages[size_t(kind)].Grid->GotoRow(table.CurrentRow());
    SelectPage(kind);
    Dialogs().ExecDialog(this);
}

void TFrmAddInformation::UpdateButtons(TShortCutKind kind) {
    const TPage& page = m_pages[size_t(kind)];
    const bool rows = m_definitions.Table(kind).RecordCount() > 0;
    // Add stays enabled; Edit and Delete need at least one row.
    page.Edit->setEnabled(rows);
    page.Delete->setEnabled(rows);
}

void TFrmAddInformation::PopupMenuPopup(TShortCutKind kind) {
    const TPage& page = m_pages[size_t(kind)];
    const bool rows = m_definitions.Table(kind).RecordCount() > 0;
    page.MenuAdd->setEnabled(true);
    page.MenuEdit->setEnabled(rows);
    page.MenuDelete->setEnabled(rows);
}

int TFrmAddInformation::FocusedRow(TShortCutKind kind) {
    TDataGrid* grid = m_pages[size_t(kind)].Grid;
    TkbmMemTable& table = m_definitions.Table(kind);
    // The view model maps the sorted view's row to the table row. For example, visual row 0
    // showing source row 4 moves the table to 4 and returns 4.
    const int row = grid->ViewModel() ? grid->ViewModel()->SourceRow(grid->View()->currentIndex()) : -1;
    if (row >= 0 && row < table.RecordCount()) {
        table.MoveToRow(row);
        return row;
    }
    // Without a valid view row, the table's own current row is used, or -1 when the table is
    // empty.
    return table.RecordCount() > 0 ? table.CurrentRow() : -1;
}

void TFrmAddInformation::FocusTableRow(TShortCutKind kind) {
    FocusedRow(kind);
}

void TFrmAddInformation::AddItem(TShortCutKind kind) {
    TDefinitionEditor* editor = Editor(kind);
    editor->SetEditorMode(emAdd);
    editor->ClearFields();
    if (Dialogs().ExecDialog(editor) == QDialog::Accepted) {
        TkbmMemTable& table = m_definitions.Table(kind);
        // On accept, the grid moves to the table's current row. The buttons are refreshed even
        // after a cancel.
        m_pages[size_t(kind)].Grid->GotoRow(table.CurrentRow());
    }
    UpdateButtons(kind);
}

void TFrmAddInformation::EditItem(TShortCutKind kind) {
    const int row = FocusedRow(kind);
    if (row < 0)
        return;
    TDefinitionEditor* editor = Editor(kind);
    editor->SetValues(m_definitions.EditorValues(kind, row));
    editor->SetEditorMode(emEdit);
    Dialogs().ExecDialog(editor);
}

void TFrmAddInformation::DeleteItem(TShortCutKind kind, bool fromKeys) {
    const int row = FocusedRow(kind);
    if (row < 0) {
        // From the keyboard an empty grid is ignored silently; the button and menu paths refresh
        // the buttons instead.
        if (fromKeys)
            return;
        UpdateButtons(kind);
        return;
    }
    const QMessageBox::StandardButton answer =
        Dialogs().MessageBox(this, QMessageBox::Information, QCoreApplication::applicationName(),
                             QStringLiteral("Are you sure you want to delete selected item?\r"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        try {
            m_definitions.DeleteDefinition(kind, row);
        } catch (const std::exception&) {
            // The row stays; the buttons below follow what the table holds.
        }
        TkbmMemTable& table = m_definitions.Table(kind);
        // The grid follows the table's current row, unless the table is empty.
        if (table.RecordCount() > 0)
            m_pages[size_t(kind)].Grid->GotoRow(table.CurrentRow());
    }
    UpdateButtons(kind);
}

bool TFrmAddInformation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (int k = 0; k < kShortCutKindCount; ++k) {
            // Only key presses in one of the page views are handled here.
            if (watched != m_pages[size_t(k)].Grid->View())
                continue;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                EditItem(TShortCutKind(k));
                // Consumed, so the view does not act on the key itself.
                return true;
            }
            if (key == Qt::Key_Delete) {
                DeleteItem(TShortCutKind(k), true);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmAddInformation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focusing the current page's grid lets its keys reach the filter at once.
    if (TDataGrid* grid = m_pages[size_t(ui->Notebook->currentIndex())].Grid)
        grid->View()->setFocus(Qt::OtherFocusReason);
}

void TFrmAddInformation::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Spontaneous hides, which come from the window system, do not save; only hides the program
    // causes do.
    if (!event->spontaneous())
        FormClose();
}

void TFrmAddInformation::FormClose() {
    // A table that never held its file's rows (the file could not be read) is not written; it only
    // matters to the user when it holds edits that are therefore not saved.
    bool editsLeftUnsaved = false;
    for (int k = 0; k < kShortCutKindCount; ++k) {
        const auto kind = TShortCutKind(k);
        if (!m_definitions.MayWriteFile(kind) && m_definitions.HasUnsavedChanges(kind))
            editsLeftUnsaved = true;
    }
    m_lastSave = m_definitions.SaveShortcutTables();
    // Reloading makes the tables match the files after the save.
    m_definitions.LoadShortcutTables(false);
    // A failed save is reported only if writing failed or unsaved edits were dropped.
    // DefinitionsSaved is emitted in every case.
    if (!m_lastSave.Ok && (m_lastSave.WriteFailed || editsLeftUnsaved))
        ShowError(parentWidget(), QCoreApplication::applicationName(), m_lastSave.Error);
    emit DefinitionsSaved();
}
