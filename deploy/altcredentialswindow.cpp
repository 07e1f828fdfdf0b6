/*
 * Shows the alternate credentials of a TAltCredentials table in a grid and lets the user change
 * them in place. The tool buttons, the grid's context menu, a double-click and the Delete key all
 * go through the same slots, which act on the table's current row and then refresh which commands
 * are enabled. One editor dialog is created with the window and reused, with its mode and contents
 * set before each showing. The grid and the table keep separate current rows, so FocusTableRow
 * copies the grid's row to the table before a row command, and FocusGridRow copies it back
 * afterwards.
 */
#include "deploy/altcredentialswindow.h"

#include "deploy/altcredentialsadd.h"
#include "core/log.h"
#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "ui/actionimages.h"
#include "ui/qvybaseform.h"
#include "ui/qvydbgrid.h"
#include "ui_altcredentialswindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>

TMachineAlternateCredentials::TMachineAlternateCredentials(TAltCredentials& credentials, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TMachineAlternateCredentials>()), m_credentials(credentials) {
    ui->setupUi(this);
    StyleDialogHeader(ui->pnlHeader, ui->lblHeaderTitle);
    // Parented to this window, so Qt frees it with the window; it shares the same credentials
    // object, so whatever it stores lands in the table shown here.
    m_editor = new TMachineAlternateCredentialsAdd(credentials, this);

    ui->tbAdd->setIcon(ThemeIcon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder));
    ui->tbEdit->setIcon(ThemeIcon(QStringLiteral("document-edit"), QStyle::SP_FileDialogDetailedView));
    ui->tbDelete->setIcon(ThemeIcon(QStringLiteral("list-remove"), QStyle::SP_TrashIcon));
    ui->tbClearAll->setIcon(ThemeIcon(QStringLiteral("edit-clear-all"), QStyle::SP_DialogResetButton));
    connect(ui->tbAdd, &QToolButton::clicked, this, &TMachineAlternateCredentials::tbAddClick);
    connect(ui->tbEdit, &QToolButton::clicked, this, &TMachineAlternateCredentials::tbEditClick);
    connect(ui->tbDelete, &QToolButton::clicked, this, &TMachineAlternateCredentials::tbDeleteClick);
    connect(ui->tbClearAll, &QToolButton::clicked, this, &TMachineAlternateCredentials::tbClearAllClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TMachineAlternateCredentials::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenuAltCredentials"));
    // The menu items take the tool buttons' icons, so those icons must be set above first.
    m_menuAdd =
        m_menu->addAction(ui->tbAdd->icon(), QStringLiteral("&Add"), this, &TMachineAlternateCredentials::tbAddClick);
    m_menuEdit = m_menu->addAction(ui->tbEdit->icon(), QStringLiteral("&Edit"), this,
                                   &TMachineAlternateCredentials::tbEditClick);
    m_menu->addSeparator();
    m_menuDelete = m_menu->addAction(ui->tbDelete->icon(), QStringLiteral("&Delete"), this,
                                     &TMachineAlternateCredentials::tbDeleteClick);
    m_menuClearAll = m_menu->addAction(ui->tbClearAll->icon(), QStringLiteral("&Clear All"), this,
                                       &TMachineAlternateCredentials::tbClearAllClick);
    // Enabling is recomputed on each opening, so the menu reflects the table at that moment.
    connect(m_menu, &QMenu::aboutToShow, this, &TMachineAlternateCredentials::PopupMenuAltCredentialsPopup);

    // FormCreate: the credentials of the file, read once.
    m_credentials.Load();

    TQvyDbGrid* grid = ui->grdAltCredentials;
    // The table is loaded before it is bound, so the grid first sees it already filled.
    grid->SetDataSet(&m_credentials.Table());
    grid->SetShowGroupPanel(true);
    grid->OptionsBehavior = edgoAutoSort | edgoMultiSelect | edgoStoreToRegistry;
    grid->Filter.Active = true;
    grid->Filter.AutoDataSetFilter = true;
    // Grid layouts are kept under the preference key, in a Grid_Layouts subkey named after the
    // grid.
    grid->RegistryPath = u'\\' + PreferenceKeyPath() + QStringLiteral("\\Grid_Layouts\\grdAltCredentials");
    const std::pair<const char*, const char*> columns[] = {{"Domain", "Domain/Workgroup"},
                                                           {"UserName", "Username"},
                                                           {"Password", "Password"},
                                                           {"Description", "Description"}};
    // Widths are given in digit widths: with a '0' 7 pixels wide, Domain and UserName get 140
    // pixels, Password 84 and Description 224.
    const int charWidth = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[] = {20, 20, 12, 32};
    for (int i = 0; i < 4; ++i) {
        const int column = grid->ColumnByFieldName(QLatin1String(columns[i].first));
        grid->SetColumnCaption(column, QLatin1String(columns[i].second));
        grid->SetColumnWidth(column, charWidth * widths[i]);
    }
    // The password column is masked in the grid and cannot be used for grouping.
    const int password = grid->ColumnByFieldName(QStringLiteral("Password"));
    grid->SetColumnMasked(password, true);
    grid->Column(password).AllowGroup = false;
    grid->PopupMenu = m_menu;
    connect(grid->View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMachineAlternateCredentials::FocusTableRow);
    // A double-click outside any row gives an invalid index and opens no editor.
    connect(grid->View(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            tbEditClick();
    });
    // Lets eventFilter turn the Delete key on the grid into tbDeleteClick.
    grid->View()->installEventFilter(this);
    UpdateButtons();
}

TMachineAlternateCredentials::~TMachineAlternateCredentials() {
    // QWidget frees the grid after this part of the window is gone: its view must not call back here then.
    QAbstractItemView* view = Grid()->View();
    view->removeEventFilter(this);
    view->disconnect(this);
    view->selectionModel()->disconnect(this);
}

TQvyDbGrid* TMachineAlternateCredentials::Grid() const {
    return ui->grdAltCredentials;
}

void TMachineAlternateCredentials::Execute() {
    // The table starts at its first row; showEvent then moves the grid to it.
    m_credentials.Table().First();
    Dialogs().ExecDialog(this);
}

void TMachineAlternateCredentials::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The stored layout is applied only on the first showing. The flag is set before trying, so a
    // layout that throws is not tried again.
    if (!m_layoutLoaded) {
        m_layoutLoaded = true;
        try {
            ui->grdAltCredentials->Loaded();
        } catch (...) {
            // Without a stored layout the grid keeps its designed one.
            LogErrorEntry(ExceptionText(), QStringLiteral("TMachineAlternateCredentials.Loaded"));
        }
    }
    UpdateButtons();
    // Each showing puts the grid's focused row on the table's current row and gives the grid the
    // keyboard focus.
    FocusGridRow();
    ui->grdAltCredentials->View()->setFocus();
}

void TMachineAlternateCredentials::UpdateButtons() {
    const bool rows = m_credentials.RowCommandsEnabled();
    ui->tbEdit->setEnabled(rows);
    ui->tbDelete->setEnabled(rows);
    ui->tbClearAll->setEnabled(rows);
}

void TMachineAlternateCredentials::PopupMenuAltCredentialsPopup() {
    const bool rows = m_credentials.RowCommandsEnabled();
    // Add is always available; the other three follow RowCommandsEnabled, like the tool buttons.
    m_menuAdd->setEnabled(true);
    m_menuEdit->setEnabled(rows);
    m_menuDelete->setEnabled(rows);
    m_menuClearAll->setEnabled(rows);
}

void TMachineAlternateCredentials::FocusTableRow() {
    TQvyDbGrid* grid = ui->grdAltCredentials;
    // The view's index is mapped through the view model because sorting, grouping and filtering
    // make view rows and table rows differ; without a view model the row is -1.
    const int row = grid->ViewModel() ? grid->ViewModel()->SourceRow(grid->View()->currentIndex()) : -1;
    // A row below zero, or not below Count, is ignored and leaves the table's current row
    // unchanged.
    if (row >= 0 && row < m_credentials.Count())
        m_credentials.Table().MoveToRow(row);
}

void TMachineAlternateCredentials::FocusGridRow() {
    // An empty table has no row to go to.
    if (m_credentials.Count() > 0)
        ui->grdAltCredentials->GotoRow(m_credentials.Table().CurrentRow());
}

void TMachineAlternateCredentials::tbAddClick() {
    m_editor->SetEditorMode(emAdd);
    m_editor->PrepareAdd();
    // Only an accepted editor moves the grid to the table's current row. The buttons are refreshed
    // in any case, since adding the first row is what enables the row commands.
    if (Dialogs().ExecDialog(m_editor) == QDialog::Accepted)
        FocusGridRow();
    UpdateButtons();
}

void TMachineAlternateCredentials::tbEditClick() {
    // Double-click and the menu reach this slot too, so the check is repeated here rather than
    // relying on the button's enabled state.
    if (!m_credentials.RowCommandsEnabled())
        return;
    // The table follows the grid first, so CurrentValues reads the row the user has focused.
    FocusTableRow();
    m_editor->SetEditorMode(emEdit);
    m_editor->PrepareEdit(m_credentials.CurrentValues());
    // The result is ignored: the editor accepts only after the store has taken the values.
    Dialogs().ExecDialog(m_editor);
    UpdateButtons();
}

void TMachineAlternateCredentials::tbDeleteClick() {
    if (!m_credentials.RowCommandsEnabled())
        return;
    FocusTableRow();
    if (Dialogs().MessageBox(this, QMessageBox::Question, QCoreApplication::applicationName(),
                             QStringLiteral("Do you want to delete selected item?\r"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
        // Only the table's current row, which is the grid's focused one, is removed; the grid is
        // then moved to whatever row the table is on.
        m_credentials.DeleteCurrent();
        FocusGridRow();
    }
    UpdateButtons();
}

void TMachineAlternateCredentials::tbClearAllClick() {
    if (Dialogs().MessageBox(this, QMessageBox::Question, QCoreApplication::applicationName(),
                             QStringLiteral("Do you want to clear all items?\r"), QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::Yes) == QMessageBox::Yes)
        m_credentials.ClearAll();
    UpdateButtons();
}

void TMachineAlternateCredentials::btnOKClick() {
    const TCredentialSaveResult saved = m_credentials.Save();
    // A failed save is reported, but the window still closes as accepted.
    if (!saved.Ok)
        ShowError(this, QCoreApplication::applicationName(), saved.Error);
    accept();
}

bool TMachineAlternateCredentials::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->grdAltCredentials->View() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        tbDeleteClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
