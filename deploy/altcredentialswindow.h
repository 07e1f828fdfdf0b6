#pragma once
// TMachineAlternateCredentials, "Alternate Credentials": the credentials per domain or workgroup in a grid
// (passwords masked), with "&Add", "&Edit", "&Delete" and "&Clear All" on its tool bar and in the grid's
// context menu. Changes act on the table at once; "&OK" writes "AlternateCredentials.acr", "&Cancel" and
// Esc close without writing. A file that could not be read at start is never written over, and a save
// that fails says so.
#include "deploy/altcredentials.h"

#include <QDialog>
#include <memory>

class QAction;
class QMenu;
class TQvyDbGrid;
class TMachineAlternateCredentialsAdd;

namespace Ui {
class TMachineAlternateCredentials;
}

class TMachineAlternateCredentials : public QDialog {
    Q_OBJECT
public:
    /// Creates the window with its editor and loads the credentials file into the table (every error
    /// leaves the table empty, unreported). The credentials stay the caller's.
    explicit TMachineAlternateCredentials(TAltCredentials& credentials, QWidget* parent = nullptr);
    ~TMachineAlternateCredentials() override;

    TMachineAlternateCredentialsAdd* Editor() const { return m_editor; }
    TQvyDbGrid* Grid() const;
    QMenu* PopupMenuAltCredentials() const { return m_menu; }

    /// "&Alternate Credentials" of the main window: the table to its first row and the window shown
    /// modally (through the dialog seam).
    void Execute();

public slots:
    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbClearAllClick();
    void btnOKClick();
    /// "&Edit", "&Delete" and "&Clear All" enabled exactly when the table has rows.
    void UpdateButtons();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PopupMenuAltCredentialsPopup();
    /// The table's current row follows the grid's focused row.
    void FocusTableRow();
    void FocusGridRow();

    std::unique_ptr<Ui::TMachineAlternateCredentials> ui;
    TAltCredentials& m_credentials;
    TMachineAlternateCredentialsAdd* m_editor = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_menuAdd = nullptr;
    QAction* m_menuEdit = nullptr;
    QAction* m_menuDelete = nullptr;
    QAction* m_menuClearAll = nullptr;
    bool m_layoutLoaded = false;
};
