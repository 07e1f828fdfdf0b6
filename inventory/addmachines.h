#pragma once
// "Add Machine(s)": a provider, a domain and machine names typed one per line. OK refuses a line that is no
// name a machine can have or that the table would cut (CheckMachineTableName, naming the line) and a name that
// the machine table already holds under the same provider and domain (letter case counts); the caller appends
// the machines.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class TkbmMemTable;
class TEnumTreeListDataFrame;

class TMachineAddMachinesForm : public QDialog {
    Q_OBJECT
public:
    /// Table: the machine table OK checks the names against.
    TMachineAddMachinesForm(TkbmMemTable* table, QWidget* owner = nullptr);

    /// Fills the two boxes from the machine table, starting from the given provider and domain; with no
    /// provider the LanMan provider's name is chosen. The focus goes to the domain box when it is empty.
    void FillProviderDomainLists(const QString& provider, const QString& domain);
    /// The names typed, trimmed and without a leading "\\", empty lines left out.
    QStringList MachineNames() const;
    QString Provider() const;
    QString Domain() const;

    /// The machine frame's question for new machines: the dialog over the frame's table, shown through the
    /// dialog seam. On OK Provider, Domain and Names hold the answer.
    static bool Ask(TEnumTreeListDataFrame* frame, QString& provider, QString& domain, QStringList& names);

    QComboBox* cbProvider = nullptr;
    QComboBox* cbDomain = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

public slots:
    void DataChange();
    void btOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TkbmMemTable* FTable;
};
