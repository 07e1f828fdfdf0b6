#pragma once
// The machine list's options and filters, the two pages of the main window whose tabs stay hidden: the scan
// option mask (the one-row table tbOptions of 18 Booleans, one per information bit, stored as the user
// preference "Options") with its inspector, and the per-field filter conditions over the machine table with
// their inspector of pick rows.
#include "inventory/machinetable.h"
#include "platform/data/memtable.h"
#include "ui/customdialogform.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QMenu;
class QTreeWidgetItem;
class TInspector;

/// One option: the field of tbOptions (bit i of the mask for field i = 1..18) and its display label.
struct TOptionField {
    const char* Name;
    const char* DisplayLabel;
};
extern const std::array<TOptionField, 18> OptionFields;

// dcBasic (bit 0, always gathered) comes with the machine table's information bits.

/// The scan option mask and its table.
class TScanOptions {
public:
    /// Options is the subkey (under HKEY_CURRENT_USER) of the preferences key given.
    explicit TScanOptions(const QString& userPrefsKey);

    /// The user preferences key of the main window.
    static QString DefaultUserPrefsKey();

    TkbmMemTable& tbOptions() { return FTable; }
    /// Reads the preference into the table's one row (1 when missing or not a number).
    void LoadEnumOptions();
    /// 0x1 plus the bit of every checked option.
    int EnumOptionFlags() const;
    /// Writes the mask to the preference; false when the registry refuses.
    bool SaveEnumOptions() const;

    bool Option(int field) const;
    void SetOption(int field, bool value);
    /// "Use WMI" may not be edited while an option that needs WMI is checked.
    bool UseWmiReadOnly() const;
    /// After an edit: "Use WMI" is checked when an option that needs it is.
    void ApplyWmiRule();
    /// Every option checked or unchecked.
    void CheckAll(bool checked);

    /// The mask as stored (reading the preference only).
    int StoredMask() const;

private:
    QString OptionsKey() const;
    QString FUserPrefsKey;
    mutable TkbmMemTable FTable;
};

/// The options page: OptionsInspector over the options, with "&Check All" and "&Uncheck All".
class TOptionsPage : public QWidget {
    Q_OBJECT
public:
    TOptionsPage(TScanOptions& options, QWidget* parent = nullptr);

    TInspector* OptionsInspector() const { return FInspector; }
    QMenu* PopupMenu() const { return FMenu; }
    /// Shows the table's values (after LoadEnumOptions).
    void Reload();

    void OptionsInspectorEdited(QTreeWidgetItem* row);
    bool OptionsInspectorEditing(QTreeWidgetItem* row) const;
    void OptionsInspectorExit();
    void mniCheckUncheckAllClick(bool checked);

private:
    void ShowReadOnlyState();
    TScanOptions& FOptions;
    TInspector* FInspector;
    QMenu* FMenu;
    std::vector<QTreeWidgetItem*> FRows;
};

/// The filter page: FilterInspector with one pick row per visible field of the machine table, the condition
/// list MachineFilterList and its evaluation for each machine row.
class TMachineFilters : public QWidget {
    Q_OBJECT
public:
    static const QString AllEntry;    // "[All]"
    static const QString CustomEntry; // "[Custom...]"

    explicit TMachineFilters(QWidget* parent = nullptr);

    TInspector* FilterInspector() const { return FInspector; }
    QMenu* PopupMenu() const { return FMenu; }

    /// The machine table the rows and the filter serve; its record filter becomes this page's.
    void SetTable(TkbmMemTable* table);
    void BuildFilterRows();
    void FillFilterPickList(QTreeWidgetItem* row, QStringList& items);
    void FilterValueChanged(QTreeWidgetItem* row, const QString& value);
    /// The first condition for the field (letter case ignored), -1 when none.
    int IndexOfFieldFilter(const QString& fieldName) const;
    /// Whether the table's current record passes the conditions.
    bool FilterRecord(TkbmMemTable& table) const;
    void mniClearAllFiltersClick();

    /// The custom filter dialog for a field: appends its conditions and answers whether it was confirmed.
    std::function<bool(const QString& fieldName, std::vector<TFilterRec>& list)> CustomFilterDialog;

    std::vector<TFilterRec> MachineFilterList;
    bool FiltersChanged = false;

    /// The page control's change: the new page is the filter page or another. Returns the caption of the
    /// machine tab; RebuildTree runs when the filters changed since the filter page was entered.
    QString PageChanging(bool toFilterPage, const std::function<void()>& rebuildTree);
    bool Filtered() const;

signals:
    /// The machine table was filtered anew (or unfiltered).
    void FilterApplied(bool filtered);

private:
    void ApplyFilter();
    void ShowCaptionColors();
    TkbmMemTable* FTable = nullptr;
    TInspector* FInspector;
    QMenu* FMenu;
};
