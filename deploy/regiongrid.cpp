/*
 * Implements the helpers the queue, result and failed-computer regions share. TTableCountLink
 * registers itself with a table when built and forwards every insert, remove or reset notice to
 * one callback. TRegionGridDelegate repaints group rows and colours listed columns; CellText and
 * CellTextColor run the same option setup as painting, so what they report matches what is drawn.
 * The file pickers turn the program's "Description|pattern" filters into Qt dialog filters and add
 * a default extension to a bare name. RunGuarded turns any exception from a command into an error
 * box, and SetUpResultListView gives each result list its columns and look.
 */
#include "deploy/regiongrid.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/listcolumnfit.h"
#include "ui/qvybaseform.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QRegularExpression>
#include <QTreeWidget>
#include <exception>

// Registering is what makes the table send its reset, insert and remove notices to this link;
// m_table stays set until TableDestroyed clears it.
TTableCountLink::TTableCountLink(TkbmMemTable& table, std::function<void()> changed)
    : m_table(&table), m_changed(std::move(changed)) {
    m_table->AddLink(this);
}

TTableCountLink::~TTableCountLink() {
    // After TableDestroyed has set m_table to null the table is gone, so unregistering is skipped
    // rather than calling into a destroyed table.
    if (m_table)
        m_table->RemoveLink(this);
}

// ---- Grid drawing

TRegionGridDelegate::TRegionGridDelegate(TDataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

QString PlainGroupRowText(const TDataGrid& grid, const QModelIndex& index) {
    const QVariant value = grid.ViewModel()->GroupValue(index);
    // A group row whose value the view model cannot give shows an empty text rather than a
    // converted invalid value.
    return value.isValid() ? value.toString() : QString();
}

void TRegionGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base setup runs first, so option->text and the palette already hold the model's values
    // before the group text or column colour replaces them.
    QStyledItemDelegate::initStyleOption(option, index);
    TDataGridViewModel* model = m_grid->ViewModel();
    if (model && model->IsGroup(index)) {
        // Only column 0 gets the plain text. The return skips the column colours, so a group row
        // is never tinted by TextColors even when its column is listed there.
        if (PlainGroupText && index.column() == 0)
            option->text = PlainGroupRowText(*m_grid, index);
        return;
    }
    // A column not listed in TextColors keeps the palette's text colour. A selected cell keeps the
    // style's highlighted text colour, so the selection stays readable.
    const auto color = TextColors.constFind(index.column());
    if (color != TextColors.constEnd() && !(option->state & QStyle::State_Selected))
        option->palette.setColor(QPalette::Text, *color);
}

QString TRegionGridDelegate::CellText(const QModelIndex& index) const {
    // Reuses the drawing setup, so the text reported for a group row with PlainGroupText is the
    // grouped value and not the model's own text.
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.text;
}

QColor TRegionGridDelegate::CellTextColor(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    // Starts from the view's own palette, so a cell without a column colour reports the colour the
    // view really draws with, not a default palette's.
    option.palette = m_grid->View()->palette();
    initStyleOption(&option, index);
    return option.palette.color(QPalette::Text);
}

void TRegionGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TDataGridViewModel* model = m_grid->ViewModel();
    // The fill is skipped for a selected group row, so the selection background shows through. The
    // base paint follows, so the text is drawn over the fill.
    if (model && model->IsGroup(index) && !(option.state & QStyle::State_Selected)) {
        const QColor fill = GroupRowColor.isValid() ? GroupRowColor : m_grid->View()->palette().color(QPalette::Base);
        painter->fillRect(option.rect, fill);
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// ---- Commands

QString QtFileFilter(const QString& filter) {
    // Description and pattern alternate between '|' marks; for example "Result Data|*.dat" gives
    // "Result Data (*.dat)", and "Docs|*.a;*.b" gives "Docs (*.a *.b)". A trailing description
    // without a pattern is dropped by the i + 1 test, and several pairs are joined with ";;".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i],
                                                 QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return filters.join(QStringLiteral(";;"));
}

QString WithDefaultExt(const QString& fileName, const QString& defaultExt) {
    // An empty name (a cancelled dialog) stays empty, and a name with any suffix keeps it. For
    // example "report" with "dat" becomes "report.dat", while "report.txt" is unchanged.
    if (fileName.isEmpty() || defaultExt.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + QLatin1Char('.') + defaultExt;
}

QString PickOpenFile(QWidget* parent, const QString& filter, const QString& defaultExt) {
    // A cancelled dialog returns an empty name, which WithDefaultExt passes through unchanged, so
    // callers test for empty to detect the cancel.
    return WithDefaultExt(Dialogs().OpenFileName(parent, QStringLiteral("Open"), QString(), QtFileFilter(filter)),
                          defaultExt);
}

QString PickSaveFile(QWidget* parent, const QString& filter, const QString& defaultExt) {
    return WithDefaultExt(Dialogs().SaveFileName(parent, QStringLiteral("Save As"), QString(), QtFileFilter(filter)),
                          defaultExt);
}

bool RunGuarded(QWidget* parent, const std::function<void()>& command) {
    QString message;
    // The memory table's own error is caught first so its message is used. Other standard
    // exceptions give what() decoded as local 8-bit, and anything else gives a fixed text. The
    // error box is shown after the catch blocks have ended.
    try {
        command();
        return true;
    } catch (const EMemTableError& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("An unexpected error occurred.");
    }
    ShowError(parent, ApplicationTitle(), message);
    return false;
}

// ---- Result lists

namespace {

// Grid lines between the cells of a result list.
class TGridLinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The item is drawn first and the lines go on top of it. save and restore keep the
        // Midlight pen from leaking into later painting on the same painter.
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

void SetUpResultListView(QTreeWidget* list, const QStringList& captions, const std::vector<int>& widths) {
    list->setColumnCount(int(captions.size()));
    list->setHeaderLabels(captions);
    // Widths are applied by position; columns beyond the widths given keep Qt's default width.
    for (int i = 0; i < int(widths.size()); ++i)
        list->setColumnWidth(i, widths[size_t(i)]);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setIconSize(QSize(16, 16));
    list->header()->setStretchLastSection(false);
    // The delegate is parented to the list, so the list owns it and deletes it. The column fitter
    // is installed last, after the captions and widths it starts from.
    list->setItemDelegate(new TGridLinesDelegate(list));
    TListColumnFitter::Install(list);
}
