#pragma once
// Pieces the queue, result and failed-computer regions share: a watcher that follows a table's row count
// whoever changes it, the drawing of their grids (group rows in one colour, plain group texts, coloured
// columns), the list views of the result pages, the file pickers with the program's filter texts, and the
// guard that shows a command's error instead of letting it escape the event loop.
#include "platform/data/memtable.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

class QTreeWidget;
class QWidget;
class TDataGrid;

/// Calls Changed after every change of a table's rows (posts, deletes, loads, emptying); while the
/// table's controls are disabled the calls wait for the one that follows their enabling.
class TTableCountLink : public TMemTableLink {
public:
    TTableCountLink(TkbmMemTable& table, std::function<void()> changed);
    ~TTableCountLink() override;
    TTableCountLink(const TTableCountLink&) = delete;
    TTableCountLink& operator=(const TTableCountLink&) = delete;

    void TableReset() override { Notify(); }
    void RowsAboutToBeInserted(int, int) override {}
    void RowsInserted() override { Notify(); }
    void RowsAboutToBeRemoved(int, int) override {}
    void RowsRemoved() override { Notify(); }
    void RowChanged(int) override {}
    void TableDestroyed() override { m_table = nullptr; }

private:
    void Notify() {
        if (m_changed)
            m_changed();
    }
    TkbmMemTable* m_table;
    std::function<void()> m_changed;
};

/// Draws a grid's cells: group rows filled with GroupRowColor (the view's base colour when invalid) and,
/// with PlainGroupText, showing only the grouped value; columns listed in TextColors in their colour.
class TRegionGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TRegionGridDelegate(TDataGrid* grid);
    QColor GroupRowColor;
    bool PlainGroupText = false;
    QHash<int, QColor> TextColors;

    /// The text and colour a cell is drawn with.
    QString CellText(const QModelIndex& index) const;
    QColor CellTextColor(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TDataGrid* m_grid;
};

/// The text a group row of a grid shows with a plain group text: the grouped value only.
QString PlainGroupRowText(const TDataGrid& grid, const QModelIndex& index);

/// "Machine Data|*.mdf" as a Qt file dialog filter, "Machine Data (*.mdf)".
QString QtFileFilter(const QString& filter);
/// A chosen file name that has no extension gets DefaultExt.
QString WithDefaultExt(const QString& fileName, const QString& defaultExt);
/// The open and save pickers of the regions (through the dialog seam); empty when cancelled.
QString PickOpenFile(QWidget* parent, const QString& filter, const QString& defaultExt);
QString PickSaveFile(QWidget* parent, const QString& filter, const QString& defaultExt);

/// Runs a command; an error it raises is shown in the program's standard error box instead of leaving
/// the event loop. Returns whether the command ended without an error.
bool RunGuarded(QWidget* parent, const std::function<void()>& command);

/// A result list view: report view with grid lines, whole-row selection, no editing, small pictures.
void SetUpResultListView(QTreeWidget* list, const QStringList& captions, const std::vector<int>& widths);
