#pragma once
// The data grid's columns and their layout: a column's settings, bands, the layout values a grid writes
// and reads, and the strips that show and move columns (the header, the band header, the group panel).
#include "platform/widgets/datagridfooter.h"

#include <QFrame>
#include <QHeaderView>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

class TDataGrid;

/// One column: a visible field of the table. Its position, width and visibility live in the header.
struct TDataGridColumn {
    QString Name; // component name, "col" + field name
    int Field = -1;
    QString FieldName;
    QString Caption;
    Qt::Alignment Alignment = Qt::AlignLeft;
    bool Masked = false;
    /// The band the column sits in, and its row inside the band.
    int BandIndex = 0;
    int RowIndex = 0;
    int StoredRowIndex = 0;
    bool AllowGroup = true;
    TSummaryType FooterSummary = cstNone;
    /// Changes the text shown for a row (row of the table, text the table gives).
    std::function<QString(int row, const QString& text)> OnGetText;
};

/// The layout a grid writes and reads: grid-level values under "", column values under
/// "Columns\<column name>".
using TGridLayoutValues = QMap<QString, QVariantMap>;

/// A band: a caption over a run of columns.
struct TGridBand {
    QString Caption;
    bool Visible = true;
    int Width = 100;
};

/// The strip of band captions above the column headers (shown when the grid has bands).
class TGridBandHeader : public QWidget {
    Q_OBJECT
public:
    explicit TGridBandHeader(TDataGrid* grid);
    /// The band under x (band-header coordinates), -1 when none.
    int BandAt(int x) const;
    /// Where a band shows, in band-header coordinates: one piece per run of neighbouring columns.
    std::vector<QRect> BandRects(int band) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    TDataGrid* m_grid;
};

/// The header: sort marks (with the sort position when several columns sort), the filter drop-down
/// button of each column, drags out into the group panel or the column chooser.
class TDataGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TDataGridHeader(TDataGrid* grid);
    /// The filter button of a section, in header coordinates.
    QRect FilterButtonRect(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TDataGrid* m_grid;
    int m_pressed = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
};

/// The panel above the rows that lists the grouped columns.
class TGridGroupPanel : public QFrame {
    Q_OBJECT
public:
    explicit TGridGroupPanel(TDataGrid* grid);
    void Refresh();
    /// Where a drop at x would put a column among the grouped columns.
    int DropPosition(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QSize sizeHint() const override;

private:
    std::vector<QRect> BoxRects() const;
    TDataGrid* m_grid;
    int m_pressed = -1;
    QPoint m_pressPos;
};

/// Mime type of a column dragged from the header, the group panel or the column chooser.
inline constexpr const char* kGridColumnMime = "application/x-karvelo-grid-column";
