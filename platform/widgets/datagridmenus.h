#pragma once
// The data grid's menus and pop-ups: where a point of the grid lies (which decides whether a right click
// opens the grid's pop-up menu) and the column chooser.
#include <QFrame>

class QLabel;
class QListWidget;
class TDataGrid;

/// Where a point of the grid lies.
enum TGridHitArea {
    ghtNowhere,
    ghtCell,
    ghtGroupRow,
    ghtColumnHeader,
    ghtColumnHeaderEdge,
    ghtBandHeader,
    ghtGroupFooter,
    ghtGridFooter,
    ghtGroupPanel,
    ghtFilterBar
};

struct TGridHitInfo {
    TGridHitArea Area = ghtNowhere;
    int Column = -1;      // the grid column (model column), -1 when none
    int SummaryItem = -1; // the group summary item under the point (group footer)
};

/// The column chooser: the hidden columns, to drag back into the grid (or double-click).
class TGridColumnChooser : public QFrame {
    Q_OBJECT
public:
    explicit TGridColumnChooser(TDataGrid* grid);
    void Refresh();
    void SetHint(const QString& hint);
    QListWidget* List() const { return m_list; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TDataGrid* m_grid;
    QLabel* m_hint;
    QListWidget* m_list;
};
