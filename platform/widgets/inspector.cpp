/*
 * Builds a property tree of category, check and pick rows, storing each row's kind, read-only flag
 * and caption colour as item data in column 0 and its value as text in column 1. The tree's own
 * editors are switched off: clicks on a value toggle a check box or open a combo box drop-down
 * filled by OnDropDown, and both paths go through MayEdit. FUpdating is raised around programmatic
 * changes so that the itemChanged handler reacts only to check-box changes. A pick is written back
 * by CloseEditor, which removes the combo box only after its signal has returned.
 */
#include "platform/widgets/inspector.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>

namespace {

// The roles live on column 0; a row without KindRole reads as 0, which is rkCategory.
constexpr int KindRole = Qt::UserRole + 1;
constexpr int ReadOnlyRole = Qt::UserRole + 2;
constexpr int CaptionColorRole = Qt::UserRole + 3;

} // namespace

TInspector::TInspector(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    setIndentation(12);
    setColumnWidth(0, 175);
    connect(this, &QTreeWidget::itemClicked, this, &TInspector::ItemClicked);
    // Only a check box change in column 1 arriving while FUpdating is clear gets past this test:
    // the text is rewritten to match under FUpdating, so that setText's own itemChanged is
    // ignored, and then RowEdited is raised.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        if (FUpdating || column != 1 || Kind(row) != rkCheck)
            return;
        FUpdating = true;
        row->setText(1, Checked(row) ? QStringLiteral("True") : QStringLiteral("False"));
        FUpdating = false;
        emit RowEdited(row);
    });
}

QTreeWidgetItem* TInspector::AddCategory(const QString& caption) {
    auto* row = new QTreeWidgetItem(this, {caption});
    row->setData(0, KindRole, int(rkCategory));
    row->setFirstColumnSpanned(true);
    QFont font = row->font(0);
    font.setBold(true);
    row->setFont(0, font);
    row->setFlags(Qt::ItemIsEnabled);
    row->setExpanded(true);
    return row;
}

QTreeWidgetItem* TInspector::AddCheckRow(const QString& caption, const QString& hint, QTreeWidgetItem* category) {
    auto* row = category ? new QTreeWidgetItem(category, {caption}) : new QTreeWidgetItem(this, {caption});
    FUpdating = true;
    row->setData(0, KindRole, int(rkCheck));
    row->setToolTip(0, hint);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    row->setCheckState(1, Qt::Unchecked);
    row->setText(1, QStringLiteral("False"));
    FUpdating = false;
    ApplyRowColors(row);
    return row;
}

QTreeWidgetItem* TInspector::AddPickRow(const QString& caption, const QString& hint, QTreeWidgetItem* category) {
    auto* row = category ? new QTreeWidgetItem(category, {caption}) : new QTreeWidgetItem(this, {caption});
    row->setData(0, KindRole, int(rkPick));
    row->setToolTip(0, hint);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    ApplyRowColors(row);
    return row;
}

void TInspector::ClearRows() {
    clear();
}

QList<QTreeWidgetItem*> TInspector::Rows() const {
    QList<QTreeWidgetItem*> rows;
    // The iterator walks depth first over every item, so rows inside categories come in tree
    // order; it takes a non-const tree, hence the cast.
    for (QTreeWidgetItemIterator it(const_cast<TInspector*>(this)); *it; ++it)
        if (Kind(*it) != rkCategory)
            rows << *it;
    return rows;
}

TInspector::TRowKind TInspector::Kind(const QTreeWidgetItem* row) {
    return TRowKind(row->data(0, KindRole).toInt());
}

QString TInspector::Hint(const QTreeWidgetItem* row) {
    return row->toolTip(0);
}

bool TInspector::Checked(const QTreeWidgetItem* row) const {
    return row->checkState(1) == Qt::Checked;
}

void TInspector::SetChecked(QTreeWidgetItem* row, bool checked) {
    FUpdating = true;
    row->setCheckState(1, checked ? Qt::Checked : Qt::Unchecked);
    row->setText(1, checked ? QStringLiteral("True") : QStringLiteral("False"));
    FUpdating = false;
}

QString TInspector::Text(const QTreeWidgetItem* row) const {
    return row->text(1);
}

void TInspector::SetText(QTreeWidgetItem* row, const QString& text) {
    FUpdating = true;
    row->setText(1, text);
    FUpdating = false;
}

bool TInspector::RowReadOnly(const QTreeWidgetItem* row) const {
    return row->data(0, ReadOnlyRole).toBool();
}

void TInspector::SetRowReadOnly(QTreeWidgetItem* row, bool readOnly) {
    if (RowReadOnly(row) == readOnly)
        return;
    FUpdating = true;
    row->setData(0, ReadOnlyRole, readOnly);
    FUpdating = false;
    ApplyRowColors(row);
}

void TInspector::SetCaptionColor(QTreeWidgetItem* row, const QColor& color) {
    FUpdating = true;
    row->setData(0, CaptionColorRole, color);
    FUpdating = false;
    ApplyRowColors(row);
}

void TInspector::ApplyRowColors(QTreeWidgetItem* row) {
    FUpdating = true;
    const QPalette pal = palette();
    const bool readOnly = RowReadOnly(row);
    // A read-only value is grey on the menu colour; the others window text on the window colour.
    row->setForeground(1, readOnly ? pal.color(QPalette::Disabled, QPalette::Text) : pal.color(QPalette::Text));
    row->setBackground(1, readOnly ? pal.color(QPalette::Button) : pal.color(QPalette::Base));
    const QVariant caption = row->data(0, CaptionColorRole);
    // A caption colour set by SetCaptionColor wins; otherwise the caption uses the palette's text
    // colour.
    row->setForeground(0, caption.isValid() ? caption.value<QColor>() : pal.color(QPalette::Text));
    FUpdating = false;
}

bool TInspector::MayEdit(QTreeWidgetItem* row) const {
    if (!row || Kind(row) == rkCategory || RowReadOnly(row))
        return false;
    // With no OnEditing set, every non-category row that is not read-only may be edited.
    return !OnEditing || OnEditing(row);
}

bool TInspector::ToggleCheck(QTreeWidgetItem* row) {
    if (Kind(row) != rkCheck || !MayEdit(row))
        return false;
    row->setCheckState(1, Checked(row) ? Qt::Unchecked : Qt::Checked); // itemChanged raises RowEdited
    return true;
}

void TInspector::ItemClicked(QTreeWidgetItem* row, int column) {
    if (column != 1)
        return;
    if (Kind(row) == rkCheck)
        ToggleCheck(row);
    else if (Kind(row) == rkPick)
        if (QComboBox* editor = OpenDropDown(row))
            editor->showPopup();
}

QComboBox* TInspector::OpenDropDown(QTreeWidgetItem* row) {
    if (!row || Kind(row) != rkPick || !MayEdit(row))
        return nullptr;
    QStringList items;
    if (OnDropDown)
        OnDropDown(row, items);
    auto* editor = new QComboBox(this);
    editor->setEditable(false); // list only: no free text
    editor->setMaxVisibleItems(DropDownRows);
    editor->addItems(items);
    // indexOf gives -1 when the row's text is not in the list, which leaves the combo box with no
    // current entry; for items A, B, C and text B the index is 1.
    editor->setCurrentIndex(int(items.indexOf(Text(row))));
    // The combo box is shown over the value cell; the tree owns it from here.
    setItemWidget(row, 1, editor);
    connect(editor, &QComboBox::activated, this, [this, row, editor](int) { CloseEditor(row, editor, true); });
    return editor;
}

void TInspector::CloseEditor(QTreeWidgetItem* row, QComboBox* editor, bool picked) {
    // The text is read now, before the editor is scheduled for removal.
    const QString value = editor->currentText();
    // The editor goes once its signal has returned, from whichever row still holds it.
    QTimer::singleShot(0, this, [this, guard = QPointer<QComboBox>(editor)] {
        if (!guard)
            return;
        for (QTreeWidgetItem* each : Rows())
            if (itemWidget(each, 1) == guard) {
                removeItemWidget(each, 1);
                return;
            }
    });
    if (!picked)
        return;
    // SetText writes under FUpdating, so no itemChanged reaction follows; CloseUp is emitted
    // before RowEdited.
    SetText(row, value);
    emit CloseUp(row, value);
    emit RowEdited(row);
}

void TInspector::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    QWidget* next = QApplication::focusWidget();
    // Exited is raised when no widget of the application has focus, or focus went to a widget
    // outside the inspector; moving into its own drop-down counts as staying.
    if (!next || (next != this && !isAncestorOf(next)))
        emit Exited();
}
