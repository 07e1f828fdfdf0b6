#pragma once
// The "Custom Filter" dialog: one or two conditions on one column of the machine list, handed back as
// filter records that the caller's filter list keeps.
#include "ui/qvybaseform.h"

#include <QList>
#include <QString>
#include <memory>

class TField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Ui {
class TCustomDialogForm;
}

/// The comparisons, in the order of the operator lists.
enum TFilterOperator : quint8 {
    fopNotEqual = 0,
    fopGreaterOrEqual = 1,
    fopLessOrEqual = 2,
    fopEqual = 3,
    fopGreater = 4,
    fopLess = 5,
    fopBlanks = 6,
    fopNonBlanks = 7
};

/// The display texts of the operators, in their order.
const QStringList& FilterOperatorTexts();

/// One filter condition.
struct TFilterRec {
    /// Joined to the conditions before it by OR (true) or AND (false).
    bool OrWithPrevious = false;
    quint8 Operator = fopEqual;
    /// The field's name, not its label.
    QString FieldName;
    /// The comparison text as typed.
    QString Value;
};

class TCustomDialogForm : public TQvyBaseForm {
    Q_OBJECT
public:
    explicit TCustomDialogForm(QWidget* owner = nullptr);
    ~TCustomDialogForm() override;

    /// Shows the dialog (through the dialog seam) for the column; with OK appends the first condition
    /// and, when the second row is complete, the second. Answers whether it closed with OK.
    static bool Execute(QWidget* owner, const QString& fieldName, const QString& displayLabel,
                        QList<TFilterRec>& filterList);
    static bool Execute(QWidget* owner, const TField& field, QList<TFilterRec>& filterList);

    // The controls (made from customdialogform.ui).
    QLabel* laColumnName = nullptr;
    QComboBox* cbOperator1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QRadioButton* rbAnd = nullptr;
    QRadioButton* rbOr = nullptr;
    QComboBox* cbOperator2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

    /// Whether the first / second condition row has a value and a chosen operator.
    bool FirstRowComplete() const;
    bool SecondRowComplete() const;

public slots:
    void cbOperator1CloseUp();
    void Edit1Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateOk();

    std::unique_ptr<Ui::TCustomDialogForm> ui;
};
