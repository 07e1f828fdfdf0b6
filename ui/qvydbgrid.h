#pragma once
// The program's data grid: the platform grid with the program's filter text for its data set, its own
// header and footer menus, a column layout stored in the current user's registry (with a factory
// layout to go back to), and column captions, widths and text events copied from another grid.
#include "platform/widgets/datagrid.h"

#include <QMenu>
#include <QPointer>
#include <functional>

class QAction;
class TRegistry;

class TQvyDbGrid : public TDataGrid {
    Q_OBJECT
    Q_PROPERTY(QString RelativeRegistrySubKey MEMBER RelativeRegistrySubKey)
    Q_PROPERTY(QString RegistryPath MEMBER RegistryPath)
public:
    explicit TQvyDbGrid(QWidget* parent = nullptr);
    ~TQvyDbGrid() override;

    /// Inserted between the form's preference key and a relative RegistryPath.
    QString RelativeRegistrySubKey = QStringLiteral("Grid_Layouts");
    /// Key of the stored layout under HKEY_CURRENT_USER; "..\Name" is relative to the form's preferences.
    QString RegistryPath;

    /// After the data set's filter was set: (grid, data set, the grid's own text for the criteria).
    std::function<void(TQvyDbGrid&, TkbmMemTable*, const QString&)> OnAfterFilterChanged;
    /// Writes a date-time value of a condition into the filter text.
    std::function<void(TQvyDbGrid&, QString& text, const QVariant& value)> OnFilterCustomDateTimeValue;
    /// Replaces "UPPER", the function of case-insensitive text comparisons.
    std::function<void(TQvyDbGrid&, QString& functionName)> OnFilterCustomCaseInsensitiveFunc;

    /// Whether a window is a base form (the class TQvyBaseForm or one derived from it). Replaceable for
    /// tests, which cannot define a class of that name beside the real one.
    static std::function<bool(const QWidget*)> IsBaseForm;

    /// End of the form's loading: stores the designed layout as the factory layout and restores the
    /// stored one, once per grid.
    void Loaded();
    /// Back to the factory layout.
    void Revert();
    void AssignColumns(const TDataGrid& source) override;

    /// The filter expression of the current criteria.
    QString BuildFilterText(bool caseInsensitive) const;
    bool LayoutStorageEnabled() const;
    /// RegistryPath with a relative start resolved against the parent form's preference key; raises
    /// when a relative path has no base form with preferences above it.
    QString ResolveRegistryPath() const;
    /// Restores the layout stored under a key of HKEY_CURRENT_USER; a missing key changes nothing.
    void LoadLayoutFromKey(const QString& key);
    /// Writes the grid's layout under a key of HKEY_CURRENT_USER.
    void SaveLayoutToKey(const QString& key);
    /// Stores the layout under RegistryPath (when layout storage is enabled), as resolved when the layout was
    /// restored.
    void StoreLayout();
    bool LayoutRestored() const { return m_layoutRestored; }

    /// Opens the program's menus for a point of the grid (global position).
    void ShowGridMenus(const QPoint& globalPos);

protected:
    void ApplyFilterChange() override;
    void GridMouseDown(Qt::MouseButton button, const QPoint& globalPos) override;
    void GridMouseUp(Qt::MouseButton button, const QPoint& globalPos) override;

private:
    QString ListText(const TGridFilterNode& list, bool caseInsensitive) const;
    QString ConditionText(const TGridFilterNode& condition, bool caseInsensitive) const;
    void ReadLayout(TRegistry& registry, const QString& key);
    /// The key resolved when the layout was restored, else the registry path resolved now.
    QString LayoutKey() const;

    bool m_layoutLoadedHere = false;
    bool m_layoutRestored = false;
    QString m_layoutKey;
};

/// A popup menu of the grids that remembers the column it was opened for.
class TdxCustomDBGridPopupMenu {
public:
    TdxCustomDBGridPopupMenu();
    virtual ~TdxCustomDBGridPopupMenu();
    TdxCustomDBGridPopupMenu(const TdxCustomDBGridPopupMenu&) = delete;
    TdxCustomDBGridPopupMenu& operator=(const TdxCustomDBGridPopupMenu&) = delete;

    virtual void CreateItems() {}
    /// Before each showing.
    virtual void UpdateItems() {}
    /// Remembers the grid and column, updates the items and shows the menu at the point.
    virtual void PopupFor(TDataGrid* grid, int column, const QPoint& globalPos);

    QMenu* Menu() const { return m_menu; }
    TDataGrid* Grid() const { return m_grid; }
    int Column() const { return m_column; }
    /// The item with a text (ampersands included), nullptr when none; looks into submenus.
    QAction* FindItem(const QString& text) const;

protected:
    QPointer<QMenu> m_menu;
    QPointer<TDataGrid> m_grid;
    int m_column = -1;
};

class TdxDBGridHeaderPopupMenu : public TdxCustomDBGridPopupMenu {
public:
    TdxDBGridHeaderPopupMenu();
    void CreateItems() override;
    void UpdateItems() override;

    static QString ColumnSelectorHint();

private:
    QAction* m_sortAscending = nullptr;
    QAction* m_sortDescending = nullptr;
    QAction* m_groupBy = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_selector = nullptr;
    QAction* m_revert = nullptr;
    QAction* m_alignLeft = nullptr;
    QAction* m_alignRight = nullptr;
    QAction* m_alignCenter = nullptr;
    QAction* m_bestFit = nullptr;
    QAction* m_bestFitAll = nullptr;
};

class TdxDBGridFooterPopupMenu : public TdxCustomDBGridPopupMenu {
public:
    TdxDBGridFooterPopupMenu();
    void CreateItems() override;
    void UpdateItems() override;
    /// Opens the menu for a summary item of the group rows (summary-item mode).
    void PopupForSummaryItem(TDataGrid* grid, int column, int summaryItem, const QPoint& globalPos);
    /// Opens the menu for a column of the grid footer (column mode).
    void PopupFor(TDataGrid* grid, int column, const QPoint& globalPos) override;
    int SummaryItem() const { return m_summaryItem; }

private:
    void Choose(TSummaryType type);
    QAction* m_items[6] = {};
    int m_summaryItem = -1; // -1: column mode
};

/// The one header menu and footer menu of all grids.
class TdxDBGridPopupMenuManager {
public:
    TdxDBGridPopupMenuManager();
    ~TdxDBGridPopupMenuManager();
    TdxDBGridPopupMenuManager(const TdxDBGridPopupMenuManager&) = delete;
    TdxDBGridPopupMenuManager& operator=(const TdxDBGridPopupMenuManager&) = delete;

    /// 0 answers the instance, 1 creates it when there is none and answers it, 2 forgets it; any other
    /// request raises "Illegal request %d in AccessInstance".
    static TdxDBGridPopupMenuManager* AccessInstance(int request);

    TdxDBGridHeaderPopupMenu& HeaderMenu() { return m_header; }
    TdxDBGridFooterPopupMenu& FooterMenu() { return m_footer; }

private:
    TdxDBGridHeaderPopupMenu m_header;
    TdxDBGridFooterPopupMenu m_footer;
};
