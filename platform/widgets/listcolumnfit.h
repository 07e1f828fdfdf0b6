#pragma once
// Columns of a list view that follow their texts: as rows arrive or change, each column is widened to the
// widest text among them (never narrowed), once the event loop runs, so a burst of rows costs one pass. A
// column whose width the user dragged by its header edge keeps that width.
#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <vector>

class TListColumnFitter : public QObject {
    Q_OBJECT
public:
    /// Makes the view's columns follow its rows from now on (the fitter belongs to the view).
    static TListColumnFitter* Install(QTreeView* view);

    /// Whether a column keeps the width the user gave it.
    bool ColumnWidthKept(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TListColumnFitter(QTreeView* view);
    void RowsChanged(int first, int last);
    void FitNow();
    /// The width that shows the text (and the icon) of one cell.
    int CellWidth(const QModelIndex& index) const;

    QPointer<QTreeView> FView;
    std::vector<bool> FKept;
    int FFirst = -1;
    int FLast = -1;
    bool FQueued = false;
    bool FUserSizing = false;
};
