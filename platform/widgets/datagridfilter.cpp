/*
 * Builds, prints and evaluates a grid's filter criteria, a tree of TGridFilterNode conditions and
 * AND/OR lists under one root list. The column drop-down, the custom filter dialog and ClearFilter
 * change that root, mostly through SetColumnFilter, which replaces the root entry for a field,
 * matched case-insensitively. Every change ends in CriteriaChanged. It renders the tree as text
 * and either hands that text to the table's own filter (AutoDataSetFilter) or rebuilds the view so
 * each row is tested by NodeMatches. It then refreshes the filter bar, which shows the same text
 * and clears it through ClearFilter.
 */
#include "platform/widgets/datagridfilter.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datagridvalues.h"
#include "platform/widgets/dialogseam.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using gridvalues::IsNumericType;
using gridvalues::IsTimeType;
using gridvalues::NumericKey;

// ---------------------------------------------------------------------------------------------------
// Criteria

TGridFilterNode TGridFilterNode::Condition(const QString& field, int op, const QVariant& value, bool negated) {
    TGridFilterNode node;
    node.FieldName = field;
    node.Operator = op;
    node.Value = value;
    node.Negated = negated;
    return node;
}

TGridFilterNode TGridFilterNode::List(std::vector<TGridFilterNode> items, bool orJoin, bool negated) {
    TGridFilterNode node;
    node.IsList = true;
    node.Items = std::move(items);
    node.OrJoin = orJoin;
    node.Negated = negated;
    return node;
}

// Searches depth-first and returns the first non-empty field. A list holding an empty list and
// then a condition on Price gives "Price". An entry with no conditions gives an empty string, so
// SetColumnFilter never removes it for any column.
QString TGridFilterNode::EntryField() const {
    if (!IsList)
        return FieldName;
    for (const TGridFilterNode& item : Items) {
        const QString field = item.EntryField();
        if (!field.isEmpty())
            return field;
    }
    return {};
}

QString GridFilterOperatorText(int op) {
    // The text order follows the TGridFilterOperator values 0 to 5. Any other value gives an empty
    // string.
    static const char* const texts[] = {"Is Null", "=", ">", "<", ">=", "<="};
    return op >= 0 && op < 6 ? QString::fromLatin1(texts[op]) : QString();
}

QString NeutralValueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Uses the C locale with shortest round-trip digits, so 1234.5 always prints as "1234.5",
        // with no grouping and no comma decimal.
        return QLocale::c().toString(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        // Milliseconds appear only when they are non-zero: 08:05:00 stays "08:05:00", but with 250
        // ms it becomes "08:05:00.250".
        return t.toString(t.msec() ? Qt::ISODateWithMs : Qt::ISODate);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A fixed pattern adds no time-zone designator, and it matches the time form above.
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        // Every other type uses QVariant's own string conversion, so int 42 gives "42".
        return value.toString();
    }
}

namespace {

QString GridValueText(const QVariant& value) {
    // String values are single-quoted with inner quotes doubled, so O'Neil becomes 'O''Neil'.
    if (value.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    // Dates and times are quoted in their neutral form. Numbers and Booleans stay bare.
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime ||
        value.typeId() == QMetaType::QTime)
        return QLatin1Char('\'') + NeutralValueText(value) + QLatin1Char('\'');
    return NeutralValueText(value);
}

// Recurses through lists, putting each item in parentheses and joining with OR or AND. A list with
// OrJoin over Price > 5 and Price Is Null gives "(Price > 5) OR (Price Is Null)". Negation wraps
// the result in NOT (...), except for an empty list, whose text stays empty.
QString GridNodeText(const TGridFilterNode& node) {
    QString text;
    if (node.IsList) {
        for (const TGridFilterNode& item : node.Items) {
            if (!text.isEmpty())
                text += node.OrJoin ? QLatin1String(" OR ") : QLatin1String(" AND ");
            text += QLatin1Char('(') + GridNodeText(item) + QLatin1Char(')');
        }
    } else {
        text = node.FieldName + QLatin1Char(' ') + GridFilterOperatorText(node.Operator);
        // Is Null takes no operand, so no value text follows it.
        if (node.Operator != gfoIsNull)
            text += QLatin1Char(' ') + GridValueText(node.Value);
    }
    if (node.Negated && !text.isEmpty())
        text = QLatin1String("NOT (") + text + QLatin1Char(')');
    return text;
}

// Choose depends on this order: row 0 clears, 1 opens the custom dialog, 2 and 3 are blank tests.
// Value rows start at kDropDownFixedCount.
const char* const kDropDownFixed[] = {"(All)", "(Custom...)", "(Blanks)", "(NonBlanks)"};
constexpr int kDropDownFixedCount = 4;

} // namespace

// ---------------------------------------------------------------------------------------------------
// Filter bar

TGridFilterBar::TGridFilterBar(TDataGrid* grid) : QFrame(grid), m_grid(grid) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_clear->setToolTip(tr("Clear the filter"));
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_clear);
    layout->addWidget(m_label, 1);
    // The clear button calls the grid's ClearFilter directly. Refresh then runs through
    // CriteriaChanged.
    connect(m_clear, &QToolButton::clicked, grid, &TDataGrid::ClearFilter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TGridFilterBar::Refresh() {
    const QString text = m_grid->GridFilterText();
    m_label->setText(text);
    m_label->setToolTip(text);
    // The bar is shown only while the filter is active and has text. The tooltip repeats the whole
    // text.
    setVisible(m_grid->Filter.Active && !text.isEmpty());
}

QString TGridFilterBar::Text() const {
    return m_label->text();
}

// ---------------------------------------------------------------------------------------------------
// Filter drop-down

TGridFilterDropDown::TGridFilterDropDown(TDataGrid* grid, int column)
    : QFrame(grid, Qt::Popup), m_grid(grid), m_column(column) {
    // A popup closes when the user clicks outside it. WA_DeleteOnClose frees it after closing, so
    // each use creates a new drop-down.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list);
    for (const char* text : kDropDownFixed)
        m_list->addItem(QString::fromLatin1(text));
    // A masked column filters only by blank or not: a custom condition would put the value typed for it into
    // the filter bar.
    m_list->item(1)->setHidden(grid->Column(column).Masked);
    for (const auto& [text, value] : grid->ColumnFilterValues(column)) {
        // An empty display text is listed as one space. The item's real value is kept in UserRole
        // and is what the filter uses.
        auto* item = new QListWidgetItem(text.isEmpty() ? QStringLiteral(" ") : text, m_list);
        item->setData(Qt::UserRole, value);
    }
    // Clicking and activating (for example Enter) both pass the row index to Choose.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Choose(m_list->row(item)); });
    // The popup shows at most 16 rows and is at least 150 wide. With 20 entries and a row hint of
    // 18 the height is 16 × 19 + 6 = 310.
    const int rows = std::min(m_list->count(), 16);
    const int w = std::max(grid->ColumnWidth(column), 150);
    resize(w, rows * (m_list->sizeHintForRow(0) + 1) + 6);
}

void TGridFilterDropDown::Choose(int row) {
    // The grid pointer and column are copied before close, because close may free this drop-down.
    // Choose keeps using them after that.
    QPointer<TDataGrid> grid = m_grid;
    const int column = m_column;
    const QString field = grid->Column(column).FieldName;
    // The popup is closed before the filter changes or the modal custom dialog opens.
    close();
    if (row == 0) {
        // A null entry only removes the column's existing entry, which shows all rows.
        grid->SetColumnFilter(column, nullptr);
    } else if (row == 1) {
        grid->CustomFilter(column);
    } else if (row == 2 || row == 3) {
        // (Blanks) is Is Null. (NonBlanks) is the same condition negated.
        const TGridFilterNode node = TGridFilterNode::Condition(field, gfoIsNull, {}, row == 3);
        grid->SetColumnFilter(column, &node);
    } else if (row >= kDropDownFixedCount && row < m_list->count()) {
        const TGridFilterNode node = TGridFilterNode::Condition(field, gfoEqual, m_list->item(row)->data(Qt::UserRole));
        grid->SetColumnFilter(column, &node);
    }
}

// ---- Filter

bool TDataGrid::FiltersInView() const {
    // The grid evaluates rows itself only when it is not passing the text to the table and the
    // root has entries.
    return Filter.Active && !Filter.AutoDataSetFilter && !m_criteria.Items.empty();
}

void TDataGrid::SetFilterCriteria(const TGridFilterNode& criteria) {
    // The root is always used as a list. A condition passed in counts only through its Items.
    m_criteria = criteria;
    m_criteria.IsList = true;
    CriteriaChanged();
}

void TDataGrid::SetColumnFilter(int column, const TGridFilterNode* entry) {
    // Out-of-range columns are ignored.
    if (column < 0 || column >= ColumnCount())
        return;
    const QString field = m_columns[size_t(column)].FieldName;
    auto& items = m_criteria.Items;
    // Removes every root entry for this field, so a new entry replaces the old one instead of
    // stacking up. With a null entry the call only removes.
    items.erase(std::remove_if(
                    items.begin(), items.end(),
                    [&](const TGridFilterNode& n) { return n.EntryField().compare(field, Qt::CaseInsensitive) == 0; }),
                items.end());
    if (entry)
        items.push_back(*entry);
    CriteriaChanged();
}

void TDataGrid::ClearFilter() {
    // Resets the root to an empty, non-negated AND list. This also drops any OrJoin or Negated set
    // through SetFilterCriteria.
    m_criteria = TGridFilterNode::List({});
    CriteriaChanged();
}

bool TDataGrid::ColumnFiltered(int column) const {
    // True when any root entry's EntryField matches this column's field, compared
    // case-insensitively.
    const QString field = m_columns[size_t(column)].FieldName;
    for (const TGridFilterNode& n : m_criteria.Items)
        if (n.EntryField().compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TDataGrid::GridFilterText() const {
    // No entries gives an empty string. ApplyFilterChange and the bar treat that as no filter.
    if (m_criteria.Items.empty())
        return {};
    TGridFilterNode root = m_criteria;
    QString text;
    // Each root entry is bracketed and joined by the root's join. Entries for Price and Name give
    // "(Price > 5) AND (Name = 'A')".
    for (const TGridFilterNode& item : root.Items) {
        if (!text.isEmpty())
            text += root.OrJoin ? QLatin1String(" OR ") : QLatin1String(" AND ");
        text += QLatin1Char('(') + GridNodeText(item) + QLatin1Char(')');
    }
    if (root.Negated)
        text = QLatin1String("NOT (") + text + QLatin1Char(')');
    return text;
}

void TDataGrid::CriteriaChanged() {
    // The order matters. The filter is applied first, then the bar reads the new text, then the
    // header repaints, and listeners are told last.
    ApplyFilterChange();
    m_filterBar->Refresh();
    m_header->viewport()->update();
    emit FilterChangedSignal();
}

void TDataGrid::ApplyFilterChange() {
    const QString text = GridFilterText();
    // The callback gets the text in both modes, before the table or view changes.
    if (OnFilterChanged)
        OnFilterChanged(*this, text);
    if (Filter.AutoDataSetFilter && m_table) {
        // In table mode the text becomes the table's filter with the grid's case option. Filtered
        // is switched off when the text is empty.
        m_table->SetFilter(text);
        TFilterOptions options = m_table->FilterOptions();
        options.setFlag(foCaseInsensitive, Filter.CaseInsensitive);
        m_table->SetFilterOptions(options);
        m_table->SetFiltered(!text.isEmpty());
        m_table->Refresh();
    } else {
        // Otherwise the grid's own view is rebuilt through ViewChanged.
        ViewChanged();
    }
}

int TDataGrid::CompareValues(const QVariant& a, const QVariant& b) const {
    // If either side is a string, both compare as strings using the grid's case option. So "10"
    // against 9 compares "10" with "9" and sorts lower. All other types compare by NumericKey.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Filter.CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    const double x = NumericKey(a), y = NumericKey(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool TDataGrid::NodeMatches(const TGridFilterNode& node, int row) const {
    bool result;
    if (node.IsList) {
        // An AND list starts true and an OR list starts false. The loop stops at the first item
        // that decides the result.
        result = !node.OrJoin;
        for (const TGridFilterNode& item : node.Items) {
            const bool m = NodeMatches(item, row);
            if (node.OrJoin && m) {
                result = true;
                break;
            }
            if (!node.OrJoin && !m) {
                result = false;
                break;
            }
        }
        // An empty list matches whatever its join is. Negation is applied after this.
        if (node.Items.empty())
            result = true;
    } else {
        // The field is looked up by the last dot-separated part of the name, so "Orders.Total"
        // looks up "Total". An unknown field reads as an invalid value.
        const TField* field = m_table->FindField(node.FieldName.section(QLatin1Char('.'), -1));
        const QVariant v = field ? m_table->RowValue(row, field->Index()) : QVariant();
        if (node.Operator == gfoIsNull) {
            // Is Null matches an invalid value or an empty string.
            result = !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
        } else if (!v.isValid() || !node.Value.isValid()) {
            // Any comparison with an invalid value on either side fails. The negation below can
            // still make NOT (x = 5) match rows where x is null.
            result = false;
        } else {
            const int c = CompareValues(v, node.Value);
            switch (node.Operator) {
            case gfoEqual:
                result = c == 0;
                break;
            case gfoGreater:
                result = c > 0;
                break;
            case gfoLess:
                result = c < 0;
                break;
            case gfoGreaterEqual:
                result = c >= 0;
                break;
            case gfoLessEqual:
                result = c <= 0;
                break;
            default:
                result = false;
            }
        }
    }
    return node.Negated ? !result : result;
}

bool TDataGrid::RowPassesViewFilter(int row) const {
    // With no in-view filter or no table, every row passes.
    if (!FiltersInView() || !m_table)
        return true;
    return NodeMatches(m_criteria, row);
}

std::vector<std::pair<QString, QVariant>> TDataGrid::ColumnFilterValues(int column) const {
    std::vector<std::pair<QString, QVariant>> values;
    // The values of a masked column are its secrets.
    if (!m_table || !m_model || m_columns[size_t(column)].Masked)
        return values;
    const int field = m_columns[size_t(column)].Field;
    QSet<QString> seen;
    auto offer = [&](const QVariant& v, const QString& text) {
        // Invalid values are never offered, since (Blanks) covers them.
        if (!v.isValid() || seen.contains(text))
            return;
        seen.insert(text);
        values.emplace_back(text, v);
    };
    // The source depends on what hides values. Stored records are used when the table filter
    // includes this column's entry. All table rows are used when the grid filters this column
    // itself or the view has no ordered rows. Otherwise only the rows in view are used.
    if (ColumnFiltered(column) && Filter.AutoDataSetFilter && m_table->Filtered()) {
        // The table's filter hides the column's other values: read every stored record.
        TField* f = m_table->Field(field);
        for (int i = 0; i < m_table->StoredRecordCount(); ++i) {
            const TStoredRecord& record = m_table->StoredRecord(i);
            // Deleted stored records are skipped.
            if (record.Status == usDeleted)
                continue;
            // The scope points the field accessors at this stored record, so Value and DisplayText
            // read it. It ends each time round the loop.
            const TkbmMemTable::RecordAccessScope scope(*m_table, TRecordView::Of(m_table->Layout(), record.Data));
            offer(f->Value(), f->DisplayText());
        }
    } else if (ColumnFiltered(column) || m_model->OrderedRows().empty()) {
        // The column's own filter hides the other values in the view: offer every row's.
        const int n = m_table->RecordCount();
        for (int r = 0; r < n; ++r)
            offer(m_table->RowValue(r, field), m_table->RowDisplayText(r, field));
    } else {
        for (int r : m_model->OrderedRows())
            offer(m_table->RowValue(r, field), m_table->RowDisplayText(r, field));
    }
    std::sort(values.begin(), values.end(),
              [this](const auto& a, const auto& b) { return CompareValues(a.second, b.second) < 0; });
    return values;
}

TGridFilterDropDown* TDataGrid::ShowFilterDropDown(int column) {
    auto* dropDown = new TGridFilterDropDown(this, column);
    // The drop-down is placed at the column's left edge, just below the header, in global
    // coordinates.
    const QPoint below = m_header->mapToGlobal(QPoint(m_header->sectionViewportPosition(column), m_header->height()));
    dropDown->move(below);
    dropDown->show();
    return dropDown;
}

void TDataGrid::CustomFilter(int column) {
    // Masked columns and grids with no table get no dialog.
    if (!m_table || m_columns[size_t(column)].Masked)
        return;
    const TDataGridColumn& col = m_columns[size_t(column)];
    const TFieldType type = m_table->Field(col.Field)->DataType();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("CustomFilterDialog"));
    dialog.setWindowTitle(tr("Custom Filter"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Show rows where %1").arg(col.Caption), &dialog));
    // The order matches opIndex in makeCondition: 0 to 5 compare, 6 is blank and 7 is not blank.
    static const char* const ops[] = {"equals",
                                      "does not equal",
                                      "is greater than",
                                      "is less than",
                                      "is greater than or equal to",
                                      "is less than or equal to",
                                      "is blank",
                                      "is not blank"};
    auto* grid = new QGridLayout;
    QComboBox* opBoxes[2];
    QLineEdit* values[2];
    for (int i = 0; i < 2; ++i) {
        opBoxes[i] = new QComboBox(&dialog);
        opBoxes[i]->setObjectName(QStringLiteral("cbOperator%1").arg(i + 1));
        // The second box starts with an empty item meaning no second condition. That is why its
        // index is lowered by one further down.
        if (i == 1)
            opBoxes[i]->addItem(QString());
        for (const char* op : ops)
            opBoxes[i]->addItem(tr(op));
        values[i] = new QLineEdit(&dialog);
        values[i]->setObjectName(QStringLiteral("edValue%1").arg(i + 1));
        grid->addWidget(opBoxes[i], i * 2, 0);
        grid->addWidget(values[i], i * 2, 1);
    }
    auto* andButton = new QRadioButton(tr("&And"), &dialog);
    andButton->setObjectName(QStringLiteral("rbAnd"));
    auto* orButton = new QRadioButton(tr("&Or"), &dialog);
    orButton->setObjectName(QStringLiteral("rbOr"));
    andButton->setChecked(true);
    auto* joins = new QHBoxLayout;
    joins->addWidget(andButton);
    joins->addWidget(orButton);
    joins->addStretch();
    // The And/Or choice sits in grid row 1, between the two condition rows at 0 and 2.
    grid->addLayout(joins, 1, 0, 1, 2);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Anything other than Accepted leaves the filter unchanged.
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return;

    auto makeCondition = [&](int opIndex, const QString& text, bool* ok) -> TGridFilterNode {
        *ok = true;
        // "is blank" becomes Is Null and "is not blank" becomes Is Null negated. No value is
        // parsed for them.
        if (opIndex >= 6)
            return TGridFilterNode::Condition(col.FieldName, gfoIsNull, {}, opIndex == 7);
        QVariant value;
        if (IsNumericType(type)) {
            bool okNumber = false;
            // The user's locale is tried first, then the C locale. In a German locale both "1,5"
            // and "1.5" parse.
            double d = QLocale().toDouble(text, &okNumber);
            if (!okNumber)
                d = QLocale::c().toDouble(text, &okNumber);
            *ok = okNumber;
            // Float-like types keep the double. Other numeric types truncate to an int, so "12.7"
            // on an integer field gives 12.
            value = type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd ? QVariant(d)
                                                                                               : QVariant(qint64(d));
            if (value.typeId() == QMetaType::LongLong)
                value = QVariant(int(d));
        } else if (IsTimeType(type)) {
            // Four forms are tried in turn, and the first valid one wins. They are the locale's
            // short date-time, the locale's short date at midnight, ISO date-time, and ISO date at
            // midnight. ftDate fields keep only the date.
            QDateTime dt = QLocale().toDateTime(text, QLocale::ShortFormat);
            if (!dt.isValid())
                dt = QDateTime(QLocale().toDate(text, QLocale::ShortFormat), QTime(0, 0));
            if (!dt.isValid())
                dt = QDateTime::fromString(text, Qt::ISODate);
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(text, Qt::ISODate);
                dt = d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
            }
            *ok = dt.isValid();
            value = type == ftDate ? QVariant(dt.date()) : QVariant(dt);
        } else if (type == ftBoolean) {
            // After trimming and lower-casing, only "true", "false", "1" and "0" are accepted.
            const QString t = text.trimmed().toLower();
            *ok = t == QLatin1String("true") || t == QLatin1String("false") || t == QLatin1String("1") ||
                  t == QLatin1String("0");
            value = t == QLatin1String("true") || t == QLatin1String("1");
        } else {
            value = text;
        }
        // Index 1 ("does not equal") maps to Equal and is negated in the call below.
        static const int opOf[] = {gfoEqual, gfoEqual, gfoGreater, gfoLess, gfoGreaterEqual, gfoLessEqual};
        return TGridFilterNode::Condition(col.FieldName, opOf[opIndex], value, opIndex == 1);
    };
    std::vector<TGridFilterNode> conditions;
    bool ok = true;
    // The first condition is always built. The second is built only when one is chosen and the
    // first parsed, and its parse result then overwrites ok.
    conditions.push_back(makeCondition(opBoxes[0]->currentIndex(), values[0]->text(), &ok));
    if (ok && opBoxes[1]->currentIndex() > 0)
        conditions.push_back(makeCondition(opBoxes[1]->currentIndex() - 1, values[1]->text(), &ok));
    if (!ok) {
        ShowError(this, tr("Custom Filter"), tr("The value is not valid for the column %1.").arg(col.Caption));
        return;
    }
    // One condition is stored on its own, and two are wrapped in a list with the chosen join.
    // SetColumnFilter replaces the column's previous entry.
    const TGridFilterNode entry =
        conditions.size() == 1 ? conditions.front() : TGridFilterNode::List(conditions, orButton->isChecked());
    SetColumnFilter(column, &entry);
}
