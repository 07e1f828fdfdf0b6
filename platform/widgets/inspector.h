#pragma once
// The inspector: a two-column property view (caption, value) with category rows, check rows shown as
// "True"/"False" with a check box, and pick rows whose list-only drop-down is filled by the owner just before
// it opens. Rows can be read-only (drawn in grey on the menu colour, never edited); a row's caption can be
// coloured. The owner hears of every edit, of each value picked, and of the focus leaving the inspector.
#include <QColor>
#include <QStringList>
#include <QTreeWidget>
#include <functional>

class QComboBox;

class TInspector : public QTreeWidget {
    Q_OBJECT
public:
    enum TRowKind { rkCategory, rkCheck, rkPick };

    explicit TInspector(QWidget* parent = nullptr);

    /// Adds a row at the top level, or under Category.
    QTreeWidgetItem* AddCategory(const QString& caption);
    QTreeWidgetItem* AddCheckRow(const QString& caption, const QString& hint, QTreeWidgetItem* category = nullptr);
    QTreeWidgetItem* AddPickRow(const QString& caption, const QString& hint, QTreeWidgetItem* category = nullptr);
    /// Removes every row.
    void ClearRows();
    /// The rows that are not categories, in order.
    QList<QTreeWidgetItem*> Rows() const;

    static TRowKind Kind(const QTreeWidgetItem* row);
    /// The hint of a row (the name it stands for).
    static QString Hint(const QTreeWidgetItem* row);

    bool Checked(const QTreeWidgetItem* row) const;
    /// Sets a check row's value without raising RowEdited.
    void SetChecked(QTreeWidgetItem* row, bool checked);
    QString Text(const QTreeWidgetItem* row) const;
    void SetText(QTreeWidgetItem* row, const QString& text);

    bool RowReadOnly(const QTreeWidgetItem* row) const;
    void SetRowReadOnly(QTreeWidgetItem* row, bool readOnly);
    void SetCaptionColor(QTreeWidgetItem* row, const QColor& color);

    /// Fills a pick row's list before it opens.
    std::function<void(QTreeWidgetItem* row, QStringList& items)> OnDropDown;
    /// Whether a row may be edited now (read-only rows never are).
    std::function<bool(QTreeWidgetItem* row)> OnEditing;
    /// Entries a drop-down shows before it scrolls.
    int DropDownRows = 15;

    /// Opens a pick row's drop-down (as a click on its value does); the editor, or null for another row.
    QComboBox* OpenDropDown(QTreeWidgetItem* row);
    /// Toggles a check row as a click on its value does; false when the row may not be edited.
    bool ToggleCheck(QTreeWidgetItem* row);

signals:
    /// A check row was changed by the user, or a value was picked.
    void RowEdited(QTreeWidgetItem* row);
    /// A pick row's drop-down closed on Value.
    void CloseUp(QTreeWidgetItem* row, const QString& value);
    /// The focus left the inspector.
    void Exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool MayEdit(QTreeWidgetItem* row) const;
    void ItemClicked(QTreeWidgetItem* row, int column);
    void ApplyRowColors(QTreeWidgetItem* row);
    void CloseEditor(QTreeWidgetItem* row, QComboBox* editor, bool picked);

    bool FUpdating = false;
};
