#pragma once
// The data grid's footers: the summary kinds a column's footer and the group rows show, and the footer
// strip under the rows.
#include <QWidget>

class TDataGrid;

/// Summary kinds of footers and group summary items.
enum TSummaryType : int { cstNone = 0, cstSum = 1, cstMin = 2, cstMax = 3, cstCount = 4, cstAvg = 5 };

/// A summary shown in the group rows for one column.
struct TGroupSummaryItem {
    int Column = -1;
    TSummaryType Type = cstCount;
};

/// The footer strip under the rows: one summary per column, aligned with the header.
class TGridFooter : public QWidget {
    Q_OBJECT
public:
    explicit TGridFooter(TDataGrid* grid);
    /// The column under x (footer coordinates), -1 when none.
    int ColumnAt(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    TDataGrid* m_grid;
};
