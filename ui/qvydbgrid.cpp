/*
 * Adds filter text, layouts kept in the registry and right-click menus to a data grid. The filter
 * criteria tree is turned into one text expression, which goes to OnFilterChanged and, when
 * Filter.AutoDataSetFilter is on, to the memory table as its filter. Loaded resolves the layout
 * key once; a relative key goes below the user preferences of the base form that holds the grid.
 * Loaded then copies the designed layout to a FactoryDefault subkey for Revert and reads the
 * stored layout, and the destructor writes the current one back. Right clicks open header or
 * footer menus from one shared manager created on first use, or else the grid's own PopupMenu;
 * each menu keeps the grid and column it was opened for and refreshes its items before it appears.
 */
#include "ui/qvydbgrid.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/strings.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/registryobject.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <algorithm>
#include <memory>

namespace {

// The subkey below a grid's layout key that holds the layout the grid had before any stored layout
// was read; Revert reads it back from there.
const QString kFactoryDefault = QStringLiteral("\\FactoryDefault");

bool IsDateTimeValue(const QVariant& v) {
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QTime || v.typeId() == QMetaType::QDateTime;
}

// Puts the text in single quotes and doubles each quote inside it, so O'Hara becomes 'O''Hara' and
// the filter reads it as one literal.
QString QuotedText(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Collects the values of the open key by name. Only string, expandable string and integer values
// are taken; values of any other registry type are left out of the map.
QVariantMap ReadKeyValues(TRegistry& registry) {
    QVariantMap values;
    QStringList names;
    registry.GetValueNames(names);
    for (const QString& name : names) {
        switch (registry.GetDataType(name)) {
        case rdString:
        case rdExpandString:
            values[name] = registry.ReadString(name);
            break;
        case rdInteger:
            values[name] = registry.ReadInteger(name);
            break;
        default:
            break;
        }
    }
    return values;
}

// Returns the stored integer, or fallback when the value is missing or is stored as another type.
int ReadIntegerDefault(TRegistry& registry, const QString& name, int fallback) {
    return registry.ValueExists(name) && registry.GetDataType(name) == rdInteger ? registry.ReadInteger(name)
                                                                                 : fallback;
}

} // namespace

// A replaceable test of whether a window is a base form; ResolveRegistryPath asks it before it
// reads the window's UserPrefs property.
std::function<bool(const QWidget*)> TQvyDbGrid::IsBaseForm = [](const QWidget* window) {
    // The class or one of its ancestors bears the name, in any letter case.
    return window && InheritsFromClassName(window, QStringLiteral("TQvyBaseForm"));
};

TQvyDbGrid::TQvyDbGrid(QWidget* parent) : TDataGrid(parent) {}

// Writes only after Loaded has restored a layout here, so a grid whose stored layout was never
// read does not overwrite it with the designed one.
TQvyDbGrid::~TQvyDbGrid() {
    // The layout the user left is kept for the next showing, under the key resolved while the form was
    // there: by now the form is gone. A registry that refuses the write costs only the layout, and a
    // destructor cannot pass it on.
    if (m_layoutRestored && LayoutStorageEnabled()) {
        try {
            StoreLayout();
        } catch (...) {
            LogErrorEntry(ExceptionText(), objectName(), QStringLiteral("TQvyDbGrid.StoreLayout"));
        }
    }
}

// ---- Filter text

QString TQvyDbGrid::ConditionText(const TGridFilterNode& condition, bool caseInsensitive) const {
    // Builds one condition as field, operator text and value. Example, case-insensitive, field
    // Orders.Name, value O'Hara: the prefix is dropped, giving UPPER(Name) op UPPER('O''Hara'),
    // and Negated wraps the whole condition as NOT (...).
    const bool isText = condition.Value.typeId() == QMetaType::QString;
    // UPPER is the default case-folding function. OnFilterCustomCaseInsensitiveFunc may replace
    // its name, and it is asked only for case-insensitive text conditions.
    QString function = QStringLiteral("UPPER");
    if (isText && caseInsensitive && OnFilterCustomCaseInsensitiveFunc)
        OnFilterCustomCaseInsensitiveFunc(const_cast<TQvyDbGrid&>(*this), function);
    QString field = condition.FieldName;
    // Only the part after the last dot is kept, so a qualified name such as Orders.Name is
    // filtered as Name.
    if (ContainsStr(QStringLiteral("."), field))
        field = AfterLastChar(field, QLatin1Char('.'));
    if (isText && caseInsensitive)
        field = function + QLatin1Char('(') + field + QLatin1Char(')');
    QString text = field + QLatin1Char(' ') + GridFilterOperatorText(condition.Operator);
    // An is-null test takes no value after its operator.
    if (condition.Operator != gfoIsNull) {
        QString value;
        if (isText) {
            value = QuotedText(condition.Value.toString());
            if (caseInsensitive)
                value = function + QLatin1Char('(') + value + QLatin1Char(')');
        } else if (IsDateTimeValue(condition.Value)) {
            // When a handler is set, it writes the text of a date or time value itself; otherwise
            // the value's neutral text is quoted.
            if (OnFilterCustomDateTimeValue)
                OnFilterCustomDateTimeValue(const_cast<TQvyDbGrid&>(*this), value, condition.Value);
            else
                value = QuotedText(NeutralValueText(condition.Value));
        } else {
            // Numbers and Booleans in the neutral form the table's filter reads in any locale.
            value = NeutralValueText(condition.Value);
        }
        text += QLatin1Char(' ') + value;
    }
    if (condition.Negated)
        text = QLatin1String("NOT (") + text + QLatin1Char(')');
    return text;
}

// Puts each item in parentheses and joins the items with OR or AND, as the list says; nested lists
// recurse. Two conditions A and B with OrJoin give (A) OR (B).
QString TQvyDbGrid::ListText(const TGridFilterNode& list, bool caseInsensitive) const {
    QString text;
    bool first = true;
    for (const TGridFilterNode& item : list.Items) {
        if (!first)
            text += list.OrJoin ? QLatin1String(" OR ") : QLatin1String(" AND ");
        first = false;
        text += QLatin1Char('(') +
                (item.IsList ? ListText(item, caseInsensitive) : ConditionText(item, caseInsensitive)) +
                QLatin1Char(')');
    }
    // An empty list yields empty text even when it is negated, never NOT ().
    if (list.Negated && !text.isEmpty())
        text = QLatin1String("NOT (") + text + QLatin1Char(')');
    return text;
}

// The whole criteria tree as one expression; empty text means there is no filter.
QString TQvyDbGrid::BuildFilterText(bool caseInsensitive) const {
    return ListText(FilterCriteria(), caseInsensitive);
}

void TQvyDbGrid::ApplyFilterChange() {
    // Always built case-insensitive. The table's own case option is then set from
    // Filter.CaseInsensitive.
    const QString text = BuildFilterText(true);
    if (OnFilterChanged)
        OnFilterChanged(*this, text);
    TkbmMemTable* table = DataSet();
    // With AutoDataSetFilter and a table, the memory table filters itself, and filtering is
    // switched off when the text is empty. Otherwise the grid is only told that its view changed.
    if (Filter.AutoDataSetFilter && table) {
        try {
            table->SetFilter(text);
            TFilterOptions options = table->FilterOptions();
            options.setFlag(foCaseInsensitive, Filter.CaseInsensitive);
            table->SetFilterOptions(options);
            table->SetFiltered(!text.isEmpty());
            table->Refresh();
        } catch (const EMemTableError& error) {
            // The table keeps the filter it had; the user learns why the new one was refused.
            ShowError(this, QCoreApplication::applicationName(), error.Message());
        }
    } else {
        ViewChanged();
    }
    // The after-handler gets the table, which may be null, and the grid's own filter text rather
    // than the expression built here.
    if (OnAfterFilterChanged)
        OnAfterFilterChanged(*this, table, GridFilterText());
}

// ---- Layout storage

bool TQvyDbGrid::LayoutStorageEnabled() const {
    // Storage needs both the option flag and a path; Loaded, Revert, StoreLayout and the
    // destructor all check this.
    return (OptionsBehavior & edgoStoreToRegistry) && !RegistryPath.isEmpty();
}

QString TQvyDbGrid::ResolveRegistryPath() const {
    if (!RegistryPath.startsWith(QLatin1String("..\\")))
        return RegistryPath;
    const QWidget* form = window();
    QVariant prefs;
    // A relative path goes below the user preferences key of the base form that holds the grid.
    // Example: KeyPath Software\App, RelativeRegistrySubKey Grids and RegistryPath ..\Orders give
    // Software\App\Grids\Orders; mid(3) drops the three characters of ..\.
    if (form && IsBaseForm(form) && TryGetOrdPropByName(form, "UserPrefs", prefs)) {
        const QObject* userPrefs = prefs.value<QObject*>();
        if (userPrefs) {
            QString path = userPrefs->property("KeyPath").toString();
            if (!path.endsWith(QLatin1Char('\\')))
                path += QLatin1Char('\\');
            if (!RelativeRegistrySubKey.isEmpty())
                path += RelativeRegistrySubKey +
                        (RelativeRegistrySubKey.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\"));
            return path + RegistryPath.mid(3);
        }
    }
    // Reached when the window is not a base form or has no user preferences object, so the
    // relative path cannot be resolved.
    RaiseErrorMessage(QStringLiteral("Registry Path contains relative descriptors, these require this component to be "
                                     "parented by TQvyBaseForm"));
}

void TQvyDbGrid::Loaded() {
    if (!LayoutStorageEnabled())
        return;
    m_layoutLoadedHere = true;
    // A second call does nothing more, so the factory copy is taken only once, from the designed
    // layout, before a stored layout overwrites it.
    if (m_layoutRestored)
        return;
    m_layoutRestored = true;
    // Resolved now, while the form and its preferences are there; the layout is stored under it when the
    // grid goes, after the form.
    m_layoutKey = ResolveRegistryPath();
    // The factory layout is kept for Revert. A registry that refuses it costs only that copy: the stored layout is
    // read all the same, and a registry that cannot be written is the program's to tell once, not every grid's.
    try {
        SaveLayoutToKey(m_layoutKey + kFactoryDefault);
    } catch (const ERegistryException&) {
        LogErrorEntry(ExceptionText(), objectName(), QStringLiteral("TQvyDbGrid.Loaded"));
    }
    // Reads the user's stored layout over the designed one; when the key is missing, the designed
    // layout stays.
    LoadLayoutFromKey(m_layoutKey);
}

QString TQvyDbGrid::LayoutKey() const {
    // Returns the key cached by Loaded, or resolves one now when Loaded has not run; resolving can
    // raise for a relative path when there is no base form.
    return m_layoutKey.isEmpty() ? ResolveRegistryPath() : m_layoutKey;
}

void TQvyDbGrid::Revert() {
    if (!LayoutStorageEnabled())
        return;
    // Reads back the copy that Loaded saved. The current layout is not stored first.
    LoadLayoutFromKey(LayoutKey() + kFactoryDefault);
}

void TQvyDbGrid::StoreLayout() {
    if (LayoutStorageEnabled())
        SaveLayoutToKey(LayoutKey());
}

void TQvyDbGrid::SaveLayoutToKey(const QString& key) {
    // The layout comes as subkey names mapped to their values. An empty name means the layout key
    // itself; any other name becomes a subkey below it.
    const TGridLayoutValues layout = SaveLayoutValues();
    TRegistry registry;
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it) {
        const QString path = it.key().isEmpty() ? key : key + QLatin1Char('\\') + it.key();
        // Keys are created when missing. A key that cannot be opened is skipped, and the rest are
        // still written.
        if (!registry.OpenKey(path, true))
            continue;
        for (auto value = it.value().constBegin(); value != it.value().constEnd(); ++value) {
            // Booleans and integers keep their registry types; every other value is written as a
            // string.
            if (value.value().typeId() == QMetaType::Bool)
                registry.WriteBool(value.key(), value.value().toBool());
            else if (value.value().typeId() == QMetaType::Int)
                registry.WriteInteger(value.key(), value.value().toInt());
            else
                registry.WriteString(value.key(), value.value().toString());
        }
        registry.CloseKey();
    }
}

void TQvyDbGrid::LoadLayoutFromKey(const QString& key) {
    // Opening and closing the key here only tests that it exists. When it does not, the grid keeps
    // its layout and ReadLayout is never entered.
    TRegistry registry(KEY_READ);
    if (!registry.OpenKeyReadOnly(key))
        return;
    registry.CloseKey();
    ReadLayout(registry, key);
}

void TQvyDbGrid::ReadLayout(TRegistry& registry, const QString& key) {
    QString path = key;
    if (!path.startsWith(QLatin1Char('\\')))
        path.prepend(QLatin1Char('\\'));
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);

    // Every exit passes through EndLayoutRead, because the catch ends the read before it rethrows.
    BeginLayoutRead();
    try {
        if (registry.OpenKeyReadOnly(path)) {
            // The grid-wide values sit in the layout key itself.
            ReadGridLayout(ReadKeyValues(registry));
            registry.CloseKey();
        }
        // Bands: visibility and width, then their order by the stored indexes.
        std::vector<std::pair<QString, int>> bandOrder;
        for (int band = 0; band < BandCount(); ++band) {
            // A band with no stored key keeps its present position as its index.
            int index = band;
            if (registry.OpenKeyReadOnly(path + QStringLiteral("\\Band\\Band") + QString::number(band))) {
                TGridBand& b = Band(band);
                b.Visible = ReadIntegerDefault(registry, QStringLiteral("Visible"), b.Visible) != 0;
                b.Width = ReadIntegerDefault(registry, QStringLiteral("Width"), b.Width);
                index = ReadIntegerDefault(registry, QStringLiteral("Index"), index);
                registry.CloseKey();
            }
            // Each index is padded with spaces to 11 characters, so text order follows number
            // order for non-negative indexes. 2 gets ten leading spaces and 10 gets nine, so 2
            // sorts first, where plain text would put 10 first.
            bandOrder.emplace_back(QStringLiteral("%1").arg(index, 11), band);
        }
        // The stable sort keeps bands with equal stored indexes in their present order.
        std::stable_sort(bandOrder.begin(), bandOrder.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<int> bands;
        for (const auto& entry : bandOrder)
            bands.push_back(entry.second);
        ReorderBands(bands);

        // Columns: their own values, then their order by the stored indexes.
        std::vector<std::pair<QString, int>> order;
        for (int column = 0; column < ColumnCount(); ++column) {
            // A column with no stored key keeps its present index.
            int index = ColumnIndex(column);
            if (registry.OpenKeyReadOnly(path + QStringLiteral("\\Columns\\") + Column(column).Name)) {
                ReadColumnLayout(column, ReadKeyValues(registry));
                index = ReadIntegerDefault(registry, QStringLiteral("Index"), index);
                registry.CloseKey();
            }
            order.emplace_back(QStringLiteral("%1").arg(index, 11), column);
        }
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Positions 0, 1, 2 and so on are handed out in sorted order, so stored indexes with gaps
        // still give an unbroken order.
        for (int i = 0; i < int(order.size()); ++i)
            SetColumnIndex(order[size_t(i)].second, i);

        // Where each column sits among the bands and their rows.
        for (int column = 0; column < ColumnCount(); ++column) {
            // Band and row placement is read in a second pass, once every column has its final
            // index.
            if (!registry.OpenKeyReadOnly(path + QStringLiteral("\\Columns\\") + Column(column).Name))
                continue;
            TDataGridColumn& col = Column(column);
            col.BandIndex = ReadIntegerDefault(registry, QStringLiteral("BandIndex"), col.BandIndex);
            col.RowIndex = ReadIntegerDefault(registry, QStringLiteral("RowIndex"), col.RowIndex);
            col.StoredRowIndex = ReadIntegerDefault(registry, QStringLiteral("StoredRowIndex"), col.StoredRowIndex);
            registry.CloseKey();
        }
        BandHeader()->update();
    } catch (...) {
        EndLayoutRead();
        throw;
    }
    EndLayoutRead();
}

void TQvyDbGrid::AssignColumns(const TDataGrid& source) {
    TDataGrid::AssignColumns(source);
    // The base copy comes first. Caption, width and the text handler are then copied by position
    // for the columns that both grids have.
    const int n = std::min(ColumnCount(), source.ColumnCount());
    for (int i = 0; i < n; ++i) {
        SetColumnCaption(i, source.Column(i).Caption);
        SetColumnWidth(i, source.ColumnWidth(i));
        Column(i).OnGetText = source.Column(i).OnGetText;
    }
}

// ---- Menus on the right mouse button

void TQvyDbGrid::GridMouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    // A right press opens the menus everywhere except over the column header, the band header and
    // the footers; those areas wait for the release.
    if (button != Qt::RightButton)
        return;
    const TGridHitArea area = HitTest(globalPos).Area;
    if (area != ghtColumnHeader && area != ghtBandHeader && area != ghtGroupFooter && area != ghtGridFooter)
        ShowGridMenus(globalPos);
}

void TQvyDbGrid::GridMouseUp(Qt::MouseButton button, const QPoint& globalPos) {
    if (button != Qt::RightButton)
        return;
    const TGridHitArea area = HitTest(globalPos).Area;
    // A release opens menus over the column header, its edge and the footers. The band header gets
    // a menu from neither handler.
    if (area == ghtColumnHeader || area == ghtColumnHeaderEdge || area == ghtGroupFooter || area == ghtGridFooter)
        ShowGridMenus(globalPos);
}

void TQvyDbGrid::ShowGridMenus(const QPoint& globalPos) {
    // Request 1 creates the shared manager on first use.
    TdxDBGridPopupMenuManager* manager = TdxDBGridPopupMenuManager::AccessInstance(1);
    PopupMenuAutoPopup = false;
    const TGridHitInfo hit = HitTest(globalPos);
    switch (hit.Area) {
    case ghtColumnHeader:
    case ghtColumnHeaderEdge:
        manager->HeaderMenu().PopupFor(this, hit.Column, globalPos);
        break;
    case ghtGroupFooter:
        // Footer menus open only over a column; for a group footer, the summary item that was hit
        // is passed as well.
        if (hit.Column >= 0)
            manager->FooterMenu().PopupForSummaryItem(this, hit.Column, hit.SummaryItem, globalPos);
        break;
    case ghtGridFooter:
        if (hit.Column >= 0)
            manager->FooterMenu().PopupFor(this, hit.Column, globalPos);
        break;
    default:
        if (PopupMenu) {
            // The grid's own menu learns which grid opened it through the PopupComponent property.
            PopupMenu->setProperty("PopupComponent", QVariant::fromValue<QObject*>(this));
            PopupMenu->popup(globalPos);
        }
        break;
    }
}

// ---- Menu classes

TdxCustomDBGridPopupMenu::TdxCustomDBGridPopupMenu() : m_menu(new QMenu) {}

TdxCustomDBGridPopupMenu::~TdxCustomDBGridPopupMenu() {
    // The menu is created without a parent, so it is deleted here.
    delete m_menu.data();
}

void TdxCustomDBGridPopupMenu::PopupFor(TDataGrid* grid, int column, const QPoint& globalPos) {
    // The grid and column are kept for the item handlers, and the items are refreshed for them
    // before the menu appears.
    m_grid = grid;
    m_column = column;
    UpdateItems();
    m_menu->popup(globalPos);
}

QAction* TdxCustomDBGridPopupMenu::FindItem(const QString& text) const {
    // Searches depth-first through submenus. The text must match exactly, ampersand included, as
    // in Sort &Ascending.
    std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                if (QAction* found = find(action->menu()))
                    return found;
        }
        return nullptr;
    };
    return m_menu ? find(m_menu) : nullptr;
}

TdxDBGridHeaderPopupMenu::TdxDBGridHeaderPopupMenu() {
    CreateItems();
}

QString TdxDBGridHeaderPopupMenu::ColumnSelectorHint() {
    return QStringLiteral("Drag-and-drop columns|To remove/add any column, drag-and-drop to/from grid");
}

void TdxDBGridHeaderPopupMenu::CreateItems() {
    QMenu* menu = m_menu;
    // Clears every other sort so the chosen column is the only sort key. Updates are held off
    // across both steps so the grid is not redrawn between them.
    auto sortBy = [this](Qt::SortOrder order) {
        if (!m_grid || m_column < 0)
            return;
        m_grid->setUpdatesEnabled(false);
        m_grid->ClearSorting();
        m_grid->SortByColumn(m_column, order);
        m_grid->setUpdatesEnabled(true);
    };
    m_sortAscending = menu->addAction(QStringLiteral("Sort &Ascending"), [sortBy] { sortBy(Qt::AscendingOrder); });
    m_sortAscending->setData(1);
    m_sortAscending->setCheckable(true);
    m_sortDescending = menu->addAction(QStringLiteral("Sort &Descending"), [sortBy] { sortBy(Qt::DescendingOrder); });
    m_sortDescending->setData(2);
    m_sortDescending->setCheckable(true);
    menu->addSeparator();
    m_groupBy = menu->addAction(QStringLiteral("&Group By This Column"), [this] {
        // Groups by the column and places it after the columns already grouped.
        if (m_grid && m_column >= 0)
            m_grid->GroupByColumn(m_column, int(m_grid->GroupedColumns().size()));
    });
    m_remove = menu->addAction(QStringLiteral("&Remove This Column"), [this] {
        if (m_grid && m_column >= 0)
            m_grid->SetColumnVisible(m_column, false);
    });
    m_selector = menu->addAction(QStringLiteral("Column &Selector..."), [this] {
        if (!m_grid)
            return;
        if (m_grid->ColumnChooserVisible())
            m_grid->HideColumnChooser();
        else
            m_grid->ShowColumnChooser(ColumnSelectorHint());
    });
    m_selector->setCheckable(true);
    m_revert = menu->addAction(QStringLiteral("Revert to &Factory Layout"), [this] {
        // Revert exists only on TQvyDbGrid; for any other grid the item does nothing.
        if (auto* grid = qobject_cast<TQvyDbGrid*>(m_grid.data()))
            grid->Revert();
    });
    menu->addSeparator();
    QMenu* alignment = menu->addMenu(QStringLiteral("&Alignment"));
    // An action group is exclusive by default, so only one alignment is checked at a time.
    auto* group = new QActionGroup(alignment);
    auto align = [this](Qt::Alignment a) {
        if (m_grid && m_column >= 0)
            m_grid->SetColumnAlignment(m_column, a);
    };
    m_alignLeft = alignment->addAction(QStringLiteral("Align &Left"), [align] { align(Qt::AlignLeft); });
    m_alignLeft->setData(0);
    m_alignRight = alignment->addAction(QStringLiteral("Align &Right"), [align] { align(Qt::AlignRight); });
    m_alignRight->setData(1);
    m_alignCenter = alignment->addAction(QStringLiteral("Align &Center"), [align] { align(Qt::AlignHCenter); });
    m_alignCenter->setData(2);
    for (QAction* a : {m_alignLeft, m_alignRight, m_alignCenter}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    m_bestFit = menu->addAction(QStringLiteral("Best &Fit"), [this] {
        if (m_grid && m_column >= 0)
            m_grid->BestFit(m_column);
    });
    menu->addSeparator();
    m_bestFitAll = menu->addAction(QStringLiteral("Best Fit (All Columns)"), [this] {
        if (m_grid)
            m_grid->BestFitAll();
    });
}

void TdxDBGridHeaderPopupMenu::UpdateItems() {
    TDataGrid* grid = m_grid;
    if (!grid || m_column < 0)
        return;
    // The sort items show only when the grid loads partially and sorts automatically.
    const bool sortItems = (grid->OptionsDB & edgoPartialLoad) && (grid->OptionsBehavior & edgoAutoSort);
    const bool sorted = grid->SortIndexOf(m_column) >= 0;
    m_sortAscending->setVisible(sortItems);
    m_sortDescending->setVisible(sortItems);
    m_sortAscending->setChecked(sorted && grid->SortOrderOf(m_column) == Qt::AscendingOrder);
    m_sortDescending->setChecked(sorted && grid->SortOrderOf(m_column) == Qt::DescendingOrder);
    m_groupBy->setVisible((grid->OptionsDB & edgoPartialLoad) && grid->CanGroupByColumn(m_column) &&
                          grid->ShowGroupPanel());
    m_selector->setChecked(grid->ColumnChooserVisible());
    m_selector->setVisible(grid->ShowHeader());
    auto* qvyGrid = qobject_cast<TQvyDbGrid*>(grid);
    // Revert shows only when the header is shown and layout storage is on.
    m_revert->setVisible(m_selector->isVisible() && qvyGrid && qvyGrid->LayoutStorageEnabled());
    const Qt::Alignment a = grid->Column(m_column).Alignment & Qt::AlignHorizontal_Mask;
    // A column with no horizontal flag counts as left-aligned.
    m_alignLeft->setChecked(a == Qt::AlignLeft || a == 0);
    m_alignRight->setChecked(a == Qt::AlignRight);
    m_alignCenter->setChecked(a == Qt::AlignHCenter || a == Qt::AlignCenter);
}

TdxDBGridFooterPopupMenu::TdxDBGridFooterPopupMenu() {
    CreateItems();
}

void TdxDBGridFooterPopupMenu::CreateItems() {
    // The text array is indexed by summary type, so the types from cstNone to cstAvg must run from
    // 0 to 5 in this order; m_items is indexed the same way.
    static const char* const texts[] = {"None", "Summary", "Minimum", "Maximum", "Count", "Average"};
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    for (int type = cstNone; type <= cstAvg; ++type) {
        QAction* action = new QAction(QString::fromLatin1(texts[type]), m_menu);
        action->setData(type);
        action->setCheckable(true);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, m_menu, [this, type] { Choose(TSummaryType(type)); });
        m_items[type] = action;
        m_menu->addAction(action);
    }
    m_menu->addSeparator();
    // "None" goes to the end, after the separator.
    m_menu->removeAction(m_items[cstNone]);
    m_menu->addAction(m_items[cstNone]);
}

void TdxDBGridFooterPopupMenu::PopupForSummaryItem(TDataGrid* grid, int column, int summaryItem,
                                                   const QPoint& globalPos) {
    // Set before the base PopupFor because UpdateItems and Choose read it; PopupFor sets -1, which
    // means the column footer.
    m_summaryItem = summaryItem;
    TdxCustomDBGridPopupMenu::PopupFor(grid, column, globalPos);
}

void TdxDBGridFooterPopupMenu::PopupFor(TDataGrid* grid, int column, const QPoint& globalPos) {
    m_summaryItem = -1;
    TdxCustomDBGridPopupMenu::PopupFor(grid, column, globalPos);
}

void TdxDBGridFooterPopupMenu::UpdateItems() {
    TDataGrid* grid = m_grid;
    if (!grid || m_column < 0 || !grid->DataSet())
        return;
    TSummaryType current = grid->Column(m_column).FooterSummary;
    // The group summary item's type replaces the column footer's when the index lies within the
    // list.
    if (m_summaryItem >= 0 && m_summaryItem < int(grid->GroupSummaryItems().size()))
        current = grid->GroupSummaryItems()[size_t(m_summaryItem)].Type;
    m_items[current]->setChecked(true);
    const TFieldType type = grid->DataSet()->Field(grid->Column(m_column).Field)->DataType();
    bool minMax = false, sumAvg = false;
    // Numeric fields allow every summary, while date and time fields allow only minimum and
    // maximum. For example, ftDate enables Minimum and Maximum and disables Summary and Average.
    // Count and None are not changed here.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
        minMax = sumAvg = true;
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        minMax = true;
        break;
    default:
        break;
    }
    m_items[cstMin]->setEnabled(minMax);
    m_items[cstMax]->setEnabled(minMax);
    m_items[cstSum]->setEnabled(sumAvg);
    m_items[cstAvg]->setEnabled(sumAvg);
}

void TdxDBGridFooterPopupMenu::Choose(TSummaryType type) {
    TDataGrid* grid = m_grid;
    if (!grid || m_column < 0)
        return;
    if (m_summaryItem >= 0) {
        // The items are copied, changed and set back as a whole. An index past the end changes
        // nothing, though the summaries are still recomputed.
        std::vector<TGroupSummaryItem> items = grid->GroupSummaryItems();
        if (m_summaryItem < int(items.size())) {
            items[size_t(m_summaryItem)].Type = type;
            grid->SetGroupSummaryItems(items);
        }
    } else {
        grid->SetFooterSummary(m_column, type);
    }
    grid->RecomputeSummaries();
}

// ---- Manager

namespace {
TdxDBGridPopupMenuManager* g_menuManager = nullptr;

// Registered as a post routine, so it runs when the application object goes; it deletes whatever
// instance exists at that moment.
void FreeMenuManager() {
    delete TdxDBGridPopupMenuManager::AccessInstance(0);
}
} // namespace

TdxDBGridPopupMenuManager::TdxDBGridPopupMenuManager() = default;

TdxDBGridPopupMenuManager::~TdxDBGridPopupMenuManager() {
    // A deleted instance clears the global, so AccessInstance no longer hands it out.
    if (g_menuManager == this)
        g_menuManager = nullptr;
}

// Request 0 returns the instance without creating it, 1 creates it when missing, and 2 forgets it
// without deleting it; any other request raises Exception.
TdxDBGridPopupMenuManager* TdxDBGridPopupMenuManager::AccessInstance(int request) {
    switch (request) {
    case 0:
        return g_menuManager;
    case 1:
        if (!g_menuManager) {
            g_menuManager = new TdxDBGridPopupMenuManager;
            // Kept until the program ends.
            qAddPostRoutine(FreeMenuManager);
        }
        return g_menuManager;
    case 2:
        g_menuManager = nullptr;
        return nullptr;
    default:
        throw Exception(QStringLiteral("Illegal request %1 in AccessInstance").arg(request));
    }
}
