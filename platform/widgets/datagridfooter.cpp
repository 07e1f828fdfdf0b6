/*
 * Computes per-column summaries (count, sum, average, min, max) over the grid's ordered rows and
 * paints them in a strip aligned with the header sections. SetFooterSummary and
 * RecomputeSummariesLater lead to RecomputeSummaries, which caches results in m_footerValues. The
 * footer's paintEvent reads them back as text through FooterText and SummaryText.
 * RecomputeSummariesLater merges repeated requests into one zero-delay timer, using the
 * m_summariesQueued flag.
 */
#include "platform/widgets/datagridfooter.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datagridvalues.h"

#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <cmath>

using gridvalues::IsNumericType;
using gridvalues::IsTimeType;
using gridvalues::NumericKey;

// ---------------------------------------------------------------------------------------------------
// Footer

TGridFooter::TGridFooter(TDataGrid* grid) : QWidget(grid), m_grid(grid) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TGridFooter::sizeHint() const {
    return QSize(200, fontMetrics().height() + 10);
}

int TGridFooter::ColumnAt(int x) const {
    // The offset turns footer x into header viewport x. With the viewport at 2, the view at 0 and
    // the footer at 0, footer x 102 maps to header x 100.
    const int offset =
        m_grid->View()->viewport()->geometry().left() + m_grid->View()->geometry().left() - geometry().left();
    return m_grid->Header()->logicalIndexAt(x - offset);
}

void TGridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int offset =
        m_grid->View()->viewport()->geometry().left() + m_grid->View()->geometry().left() - geometry().left();
    TDataGridHeader* header = m_grid->Header();
    for (int column = 0; column < m_grid->ColumnCount(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        // Each cell follows its header section, inset by 1 px at the sides and 2 px at top and
        // bottom.
        const QRect cell(offset + header->sectionViewportPosition(column) + 1, 2, header->sectionSize(column) - 2,
                         height() - 4);
        if (cell.right() < 0 || cell.left() > width())
            continue;
        const QString text = m_grid->FooterText(column);
        // Columns without summary text get no box.
        if (text.isEmpty())
            continue;
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(cell.adjusted(4, 0, -4, 0), int(m_grid->Column(column).Alignment | Qt::AlignVCenter),
                   fontMetrics().elidedText(text, Qt::ElideRight, cell.width() - 8));
    }
}

// ---- Footers

QVariant TDataGrid::Summary(int column, TSummaryType type, const std::vector<int>& rows) const {
    // cstNone or no table gives an invalid value.
    if (!m_table || type == cstNone)
        return {};
    const int field = m_columns[size_t(column)].Field;
    const TFieldType fieldType = m_table->Field(field)->DataType();
    // Count counts non-null values of any field type.
    if (type == cstCount) {
        int count = 0;
        for (int r : rows)
            if (m_table->RowValue(r, field).isValid())
                ++count;
        return count;
    }
    const bool numeric = IsNumericType(fieldType);
    // Sum and average need numeric fields. Min and max also accept date and time fields.
    if ((type == cstSum || type == cstAvg) && !numeric)
        return {};
    if ((type == cstMin || type == cstMax) && !numeric && !IsTimeType(fieldType))
        return {};
    QVariant best;
    double bestKey = 0;
    double sum = 0;
    int count = 0;
    for (int r : rows) {
        const QVariant v = m_table->RowValue(r, field);
        if (!v.isValid())
            continue;
        const double key = NumericKey(v);
        ++count;
        sum += key;
        // Values are ranked by NumericKey and the first valid value starts as best. On a tie the
        // earlier row is kept.
        if (!best.isValid() || (type == cstMin ? key < bestKey : key > bestKey)) {
            best = v;
            bestKey = key;
        }
    }
    switch (type) {
    case cstSum:
        // A sum over no values is 0.0. An average over no values is invalid and shows as a bare
        // label.
        return count ? QVariant(sum) : QVariant(0.0);
    case cstAvg:
        return count ? QVariant(sum / count) : QVariant();
    default:
        return best;
    }
}

QString TDataGrid::SummaryText(int column, TSummaryType type, const QVariant& value) const {
    if (type == cstNone)
        return {};
    const TFieldType fieldType = m_table ? m_table->Field(m_columns[size_t(column)].Field)->DataType() : ftUnknown;
    QString text;
    if (!value.isValid())
        text = QString();
    else if (value.typeId() == QMetaType::Double)
        text = (fieldType == ftFloat || fieldType == ftCurrency || fieldType == ftBCD || type == cstAvg)
                   ? QLocale().toString(value.toDouble(), 'f', 2)
                   : QLocale().toString(qint64(std::llround(value.toDouble())));
    else if (value.typeId() == QMetaType::QDateTime)
        text = QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    else if (value.typeId() == QMetaType::QDate)
        text = QLocale().toString(value.toDate(), QLocale::ShortFormat);
    else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        text = QLocale().toString(value.toLongLong());
    else
        text = value.toString();
    // The labels are indexed by TSummaryType, in the order of the enum.
    static const char* const labels[] = {"", "SUM=", "MIN=", "MAX=", "COUNT=", "AVG="};
    return QString::fromLatin1(labels[type]) + text;
}

void TDataGrid::SetFooterSummary(int column, TSummaryType type) {
    m_columns[size_t(column)].FooterSummary = type;
    RecomputeSummaries();
}

void TDataGrid::RecomputeSummariesLater() {
    // Nothing is queued while a request is already pending or the footer is hidden.
    if (m_summariesQueued || !m_showFooter)
        return;
    m_summariesQueued = true;
    QTimer::singleShot(0, this, [this] {
        // A direct RecomputeSummaries before the timer fires clears the flag, so the queued run is
        // skipped.
        if (m_summariesQueued)
            RecomputeSummaries();
    });
}

void TDataGrid::RecomputeSummaries() {
    m_summariesQueued = false;
    // Every slot is reset to invalid, so columns without a summary report nothing.
    m_footerValues.assign(m_columns.size(), QVariant());
    if (m_showFooter && m_model) {
        for (int c = 0; c < ColumnCount(); ++c)
            if (m_columns[size_t(c)].FooterSummary != cstNone)
                m_footerValues[size_t(c)] = Summary(c, m_columns[size_t(c)].FooterSummary, m_model->OrderedRows());
    }
    m_footer->update();
}

QVariant TDataGrid::FooterValue(int column) const {
    // Out-of-range columns, including before the first recompute, give an invalid value.
    if (column < 0 || column >= int(m_footerValues.size()))
        return {};
    return m_footerValues[size_t(column)];
}

QString TDataGrid::FooterText(int column) const {
    if (column < 0 || column >= ColumnCount() || m_columns[size_t(column)].FooterSummary == cstNone)
        return {};
    return SummaryText(column, m_columns[size_t(column)].FooterSummary, FooterValue(column));
}
