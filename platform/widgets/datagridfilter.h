#pragma once
// The data grid's filter: the criteria (conditions and lists of them) and their texts, the filter bar
// under the rows and the filter drop-down of a column.
#include <QFrame>
#include <QString>
#include <QVariant>
#include <vector>

class QLabel;
class QListWidget;
class QToolButton;
class TDataGrid;

/// Operators of a filter condition.
enum TGridFilterOperator : int {
    gfoIsNull = 0,
    gfoEqual = 1,
    gfoGreater = 2,
    gfoLess = 3,
    gfoGreaterEqual = 4,
    gfoLessEqual = 5
};

/// One node of the filter criteria: a condition (field, operator, value) or a list of nodes joined by
/// AND or OR. Either may be negated.
struct TGridFilterNode {
    bool IsList = false;
    bool Negated = false;
    // Condition
    QString FieldName;
    int Operator = gfoEqual;
    QVariant Value; // typed as the table gives it: QString, int, double, bool, QDate, QDateTime, ...
    // List
    bool OrJoin = false;
    std::vector<TGridFilterNode> Items;

    static TGridFilterNode Condition(const QString& field, int op, const QVariant& value, bool negated = false);
    static TGridFilterNode List(std::vector<TGridFilterNode> items, bool orJoin = false, bool negated = false);
    /// The field a root entry filters on (a condition's field, or the first condition's of a list).
    QString EntryField() const;
};

/// Operator texts "Is Null", "=", ">", "<", ">=", "<=".
QString GridFilterOperatorText(int op);
/// A value in the one neutral form the table's filter parser reads in every locale: numbers with a
/// decimal point and no grouping, dates and times as ISO 8601, Booleans True or False.
QString NeutralValueText(const QVariant& value);

/// The bar under the grid that shows the active filter and clears it.
class TGridFilterBar : public QFrame {
    Q_OBJECT
public:
    explicit TGridFilterBar(TDataGrid* grid);
    void Refresh();
    QString Text() const;
    QToolButton* ClearButton() const { return m_clear; }

private:
    TDataGrid* m_grid;
    QLabel* m_label;
    QToolButton* m_clear;
};

/// The filter drop-down of a column: "(All)", "(Custom...)", "(Blanks)", "(NonBlanks)" and the column's
/// values.
class TGridFilterDropDown : public QFrame {
    Q_OBJECT
public:
    TGridFilterDropDown(TDataGrid* grid, int column);
    QListWidget* List() const { return m_list; }
    /// Applies the entry of a row of the list and closes.
    void Choose(int row);

private:
    TDataGrid* m_grid;
    int m_column;
    QListWidget* m_list;
};
