#pragma once
// "Edit Basic Data": the gathered fields of one machine row, edited in place. Only the fields that hold a
// value can be edited; the first typed change puts the row in edit state, OK posts it and Cancel (or closing
// the window) cancels it. A value the field cannot take is reported and the dialog stays open.
#include "ui/qvybaseform.h"

#include <memory>
#include <vector>

class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TkbmMemTable;
namespace Ui {
class TMachineEditExtraDataForm;
}

class TMachineEditExtraDataForm : public TQvyBaseForm {
    Q_OBJECT
public:
    /// Table: the machine table, on the row to edit.
    TMachineEditExtraDataForm(TkbmMemTable* table, QWidget* owner = nullptr);
    ~TMachineEditExtraDataForm() override;

    /// Shows the dialog (through the dialog seam) over Table's current row; true when it closed with OK.
    static bool Execute(QWidget* owner, TkbmMemTable& table);

    /// The editor of a field (a QLineEdit, a QDateEdit or the memo); null for a field not edited here.
    QWidget* Editor(int field) const;

    QTabWidget* PageControl = nullptr;
    QPlainTextEdit* mmInstalledApps = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    void DataSourceStateChange();
    void btOKClick();
    void btCancelClick();

protected:
    void FormCreate();
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct TBinding {
        int Field;
        QWidget* Editor;
        bool Changed = false;
    };
    void LoadValues();
    void EditorChanged(int field);
    void WriteChanges();

    std::unique_ptr<Ui::TMachineEditExtraDataForm> ui;
    TkbmMemTable* FTable;
    std::vector<TBinding> FBindings;
    bool FLoading = false;
};
