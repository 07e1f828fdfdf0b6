/*
 * Tests the data grid over a memory table. It covers the filter text built from a criteria tree
 * and its application to the table, relative registry paths resolved against a base form, column
 * and band layouts saved to and read from the registry, the header and footer popup menus and
 * their shared manager, and the copying of column settings. Each QvyGrid test binds a fresh
 * 200-row machine table to a 900x400 grid. BaseFormCheck swaps the grid's IsBaseForm hook so that
 * a plain TestForm with a UserPrefs property can act as a base form. QvyGridLayouts opens a demo
 * network in a temporary folder before the grid is built.
 */
#include "ui/qvydbgrid.h"

#include "core/log.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/registryobject.h"
#include "tests/common/simnetfixture.h"
#include "tests/platform/widgets/gridfixture.h"
#include "ui/qvybaseform.h"

#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace gridtest;

namespace {

using Node = TGridFilterNode;

// Builds one comparison condition, with equality as the default; string values get UPPER on both
// sides in case-insensitive filter text.
Node Text(const QString& field, const QString& value, int op = gfoEqual) {
    return Node::Condition(field, op, value);
}

// Before each test, binds a fresh 200-row table to a 900x400 grid.
class QvyGrid : public ::testing::Test {
protected:
    void SetUp() override {
        Table = MachineTable(200);
        Grid.resize(900, 400);
        Grid.SetDataSet(Table.get());
    }
    // Maps a field name to the grid's column index through ColumnByFieldName.
    int Col(const char* field) const { return Grid.ColumnByFieldName(QString::fromLatin1(field)); }

    std::unique_ptr<TkbmMemTable> Table;
    TQvyDbGrid Grid;
};

// A form with preferences, standing in for the program's base forms.
class TestPrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString KeyPath READ KeyPath)
public:
    // The grid finds the form's preference key through this property.
    QString KeyPath() const { return Path; }
    QString Path;
};

class TestForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QObject* UserPrefs READ UserPrefsObject)
public:
    // The getter is const but the property type is a non-const QObject*, hence the const_cast.
    QObject* UserPrefsObject() const { return const_cast<TestPrefs*>(&Prefs); }
    TestPrefs Prefs;
};

// Replaces the static IsBaseForm predicate with one that accepts only TestForm, and restores the
// saved predicate in its destructor so that later tests see the original check.
class BaseFormCheck {
public:
    BaseFormCheck() : m_saved(TQvyDbGrid::IsBaseForm) {
        TQvyDbGrid::IsBaseForm = [](const QWidget* w) { return qobject_cast<const TestForm*>(w) != nullptr; };
    }
    ~BaseFormCheck() { TQvyDbGrid::IsBaseForm = m_saved; }

private:
    std::function<bool(const QWidget*)> m_saved;
};

} // namespace

// BuildFilterText(true) renders the criteria tree as follows. Each condition goes in parentheses.
// Lists are joined with AND or OR, a nested list gets its own parentheses, and a negated list or
// condition is wrapped in NOT. Strings are compared through UPPER on both sides, with single
// quotes doubled. A dotted field name loses its prefix. Booleans appear as True or False, numbers
// with a '.' decimal point, and dates in ISO form. An empty list gives empty text.
TEST_F(QvyGrid, FilterTextOfTheCriteria) {
    struct Case {
        const char* Name;
        Node Criteria;
        QString Expected;
    };
    const QDateTime when(QDate(2024, 1, 31), QTime(8, 30));
    const Case cases[] = {
        {"empty", Node::List({}), ""},
        {"one condition", Node::List({Text("MachineName", "PC1")}), "(UPPER(MachineName) = UPPER('PC1'))"},
        {"quotes doubled", Node::List({Text("Owner", "O'Brien")}), "(UPPER(Owner) = UPPER('O''Brien'))"},
        {"dotted field", Node::List({Text("Table.Field", "x")}), "(UPPER(Field) = UPPER('x'))"},
        {"OR", Node::List({Text("MachineName", "PC1"), Text("DomainName", "WORK")}, true),
         "(UPPER(MachineName) = UPPER('PC1')) OR (UPPER(DomainName) = UPPER('WORK'))"},
        {"negated null", Node::List({Node::Condition("Description", gfoIsNull, {}, true)}),
         "(NOT (Description Is Null))"},
        {"negated list",
         Node::List({Node::Condition("Count", gfoGreater, 5), Node::Condition("Count", gfoLess, 9)}, false, true),
         "NOT ((Count > 5) AND (Count < 9))"},
        {"nested list",
         Node::List({Node::Condition("Online", gfoEqual, true),
                     Node::List({Text("Status", "Done"), Text("Status", "Failed")}, true)}),
         "(Online = True) AND ((UPPER(Status) = UPPER('Done')) OR (UPPER(Status) = UPPER('Failed')))"},
        {"Boolean false", Node::List({Node::Condition("Online", gfoEqual, false)}), "(Online = False)"},
        {"number", Node::List({Node::Condition("Amount", gfoGreaterEqual, 1234.5)}), "(Amount >= 1234.5)"},
        {"negative number", Node::List({Node::Condition("Count", gfoGreater, -3)}), "(Count > -3)"},
        {"date-time", Node::List({Node::Condition("LastSeen", gfoLessEqual, when)}),
         "(LastSeen <= '2024-01-31T08:30:00')"},
        {"date", Node::List({Node::Condition("Day", gfoEqual, QDate(2024, 2, 29))}), "(Day = '2024-02-29')"},
    };
    // Whatever the user's locale: numbers and dates in one neutral form.
    const QLocale saved;
    // This default locale writes decimals with a comma, so the expected '.' shows that the filter
    // text does not follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases) {
        Grid.SetFilterCriteria(c.Criteria);
        EXPECT_EQ(Grid.BuildFilterText(true), c.Expected) << c.Name;
    }
    // Puts the original default locale back so that later tests are not affected.
    QLocale::setDefault(saved);

    Grid.SetFilterCriteria(Node::List({Text("MachineName", "PC1")}));
    // false drops the UPPER wrapping completely.
    EXPECT_EQ(Grid.BuildFilterText(false), "(MachineName = 'PC1')");
    // The hook renames the case-insensitive function used on both sides of the comparison.
    Grid.OnFilterCustomCaseInsensitiveFunc = [](TQvyDbGrid&, QString& name) { name = "LOWER"; };
    EXPECT_EQ(Grid.BuildFilterText(true), "(LOWER(MachineName) = LOWER('PC1'))");
    // The date hook supplies the whole value text, quotes included; here 2024-03-01 becomes
    // #03/01/2024#.
    Grid.OnFilterCustomDateTimeValue = [](TQvyDbGrid&, QString& text, const QVariant& v) {
        text = "#" + v.toDate().toString("MM/dd/yyyy") + "#";
    };
    Grid.SetFilterCriteria(Node::List({Node::Condition("LastSeen", gfoEqual, QDate(2024, 3, 1))}));
    EXPECT_EQ(Grid.BuildFilterText(true), "(LastSeen = #03/01/2024#)");
}

// With AutoDataSetFilter on, OnFilterChanged fires with the UPPER text while the table is still
// unfiltered. The grid then applies the plain text with the table's foCaseInsensitive option and
// fires OnAfterFilterChanged once the table is filtered. The table must read the neutral number
// and date text even though a different default locale was active when the criteria were set.
TEST_F(QvyGrid, TheDataSetIsFilteredInTheSpecifiedOrderAndReadsTheTextInAnyLocale) {
    Grid.Filter.AutoDataSetFilter = true;
    std::vector<QString> events;
    Grid.OnFilterChanged = [&](TDataGrid&, const QString& text) {
        events.push_back("changed " + text + (Table->Filtered() ? " filtered" : " unfiltered"));
    };
    Grid.OnAfterFilterChanged = [&](TQvyDbGrid&, TkbmMemTable* table, const QString& text) {
        events.push_back("after " + text + (table->Filtered() ? " filtered" : " unfiltered"));
    };
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Grid.SetFilterCriteria(Node::List({Text("Status", "failed"), Node::Condition("Amount", gfoGreater, 40.5),
                                       Node::Condition("LastSeen", gfoLess, WhenOf(30))}));
    QLocale::setDefault(saved);
    // Exactly one event of each kind fires per SetFilterCriteria call.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "changed (UPPER(Status) = UPPER('failed')) AND (Amount > 40.5) AND (LastSeen < "
                         "'2024-01-31T08:30:00') unfiltered");
    EXPECT_EQ(events[1],
              "after (Status = 'failed') AND (Amount > 40.5) AND (LastSeen < '2024-01-31T08:30:00') filtered");
    // Case folding moves from the text into the table's filter option.
    EXPECT_TRUE(Table->FilterOptions().testFlag(foCaseInsensitive));
    int expected = 0;
    // Counts the expected rows straight from the fixture's generators. The lowercase 'failed'
    // matching "Failed" rows shows the case-insensitive option took effect.
    for (int i = 0; i < 200; ++i)
        if (StatusOf(i) == "Failed" && AmountOf(i) > 40.5 && WhenOf(i) < WhenOf(30))
            ++expected;
    ASSERT_GT(expected, 0);
    EXPECT_EQ(Table->RecordCount(), expected);
    // The grid's view model sees the same filtered rows as the table.
    EXPECT_EQ(Grid.ViewModel()->rowCount(), expected);

    // The drop-down of a column the table is filtered on still offers the column's other values.
    Grid.SetFilterCriteria(Node::List({Text("Status", "Failed")}));
    // Status still offers 5 values, not just "Failed", because the column's own condition is
    // ignored when its drop-down values are gathered. Count offers the 40 values of the rows that
    // the Status filter lets through.
    EXPECT_EQ(Grid.ColumnFilterValues(Col("Status")).size(), 5u);
    EXPECT_EQ(Grid.ColumnFilterValues(Col("Count")).size(), 40u); // other columns: the rows let through

    // An empty list leaves the data set unfiltered.
    Grid.ClearFilter();
    EXPECT_FALSE(Table->Filtered());
    EXPECT_EQ(Grid.ViewModel()->rowCount(), 200);

    // Negative numbers, as the table reads them.
    {
        // Negative literals must be accepted with no error box. "Amount > -0.5 OR Count <= -1"
        // keeps all 200 rows, and "Amount < -0.5" keeps none.
        TScriptedDialogs dialogs;
        Grid.SetFilterCriteria(Node::List(
            {Node::Condition("Amount", gfoGreater, -0.5), Node::Condition("Count", gfoLessEqual, -1)}, true));
        EXPECT_TRUE(dialogs.Asked.empty());
        EXPECT_TRUE(Table->Filtered());
        EXPECT_EQ(Table->RecordCount(), 200);
        Grid.SetFilterCriteria(Node::List({Node::Condition("Amount", gfoLess, -0.5)}));
        EXPECT_TRUE(dialogs.Asked.empty());
        EXPECT_EQ(Table->RecordCount(), 0);
    }

    // With CaseInsensitive off, the table's option is cleared; 67 of the 200 rows have Online
    // true.
    Grid.Filter.CaseInsensitive = false;
    Grid.SetFilterCriteria(Node::List({Node::Condition("Online", gfoEqual, true)}));
    EXPECT_FALSE(Table->FilterOptions().testFlag(foCaseInsensitive));
    EXPECT_EQ(Table->RecordCount(), 67);
}

// When the table rejects the text because of an unknown field, the grid shows a critical box
// naming that field and leaves the table unfiltered with all 200 rows. OnAfterFilterChanged still
// fires with the rejected text.
TEST_F(QvyGrid, AFilterTheTableRefusesIsReportedAndTheTableKeepsItsRows) {
    Grid.Filter.AutoDataSetFilter = true;
    TScriptedDialogs dialogs;
    QString after;
    Grid.OnAfterFilterChanged = [&](TQvyDbGrid&, TkbmMemTable*, const QString& text) { after = text; };
    Grid.SetFilterCriteria(Node::List({Text("NoSuchField", "x")}));
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    EXPECT_EQ(dialogs.Asked[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.Asked[0].Text.contains("NoSuchField")) << dialogs.Asked[0].Text.toStdString();
    EXPECT_FALSE(Table->Filtered());
    EXPECT_EQ(Grid.ViewModel()->rowCount(), 200);
    EXPECT_EQ(after, "(NoSuchField = 'x')");
}

// An absolute RegistryPath comes back unchanged. A path starting with "..\\" needs a parent that
// passes IsBaseForm; ".." is then replaced by the form's KeyPath plus RelativeRegistrySubKey,
// which defaults to Grid_Layouts. A trailing backslash on the form's path is not doubled:
// "Software\\Karvelo\\" with an empty subkey gives "Software\\Karvelo\\Queue".
TEST_F(QvyGrid, RegistryPathsResolveAgainstTheBaseForm) {
    // Installed before anything else; the fixture's Grid has no TestForm parent, so the relative
    // path below still fails for it.
    BaseFormCheck check;
    Grid.RegistryPath = "Software\\Sorvanto 2.x\\Karvelo\\Queue";
    EXPECT_EQ(Grid.ResolveRegistryPath(), Grid.RegistryPath);

    Grid.RegistryPath = "..\\Queue";
    try {
        Grid.ResolveRegistryPath();
        ADD_FAILURE() << "a relative path without a base form must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Registry Path contains relative descriptors, these require this component to be "
                               "parented by TQvyBaseForm");
    }

    TestForm form;
    form.Prefs.Path = "Software\\Sorvanto 2.x\\Karvelo";
    // Parented on form, so Qt deletes it together with the form.
    auto* grid = new TQvyDbGrid(&form);
    grid->RegistryPath = "..\\Queue";
    EXPECT_EQ(grid->ResolveRegistryPath(), "Software\\Sorvanto 2.x\\Karvelo\\Grid_Layouts\\Queue");
    grid->RelativeRegistrySubKey.clear();
    form.Prefs.Path = "Software\\Karvelo\\";
    EXPECT_EQ(grid->ResolveRegistryPath(), "Software\\Karvelo\\Queue");
}

namespace {
// Opens a demo network in a fresh temporary folder before the base SetUp builds the table and
// grid.
class QvyGridLayouts : public QvyGrid {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(testsupport::OpenDemoNetwork(Dir.path()));
        QvyGrid::SetUp();
    }
    // The fixture's grid stores nothing once its network folder is gone.
    void TearDown() override { Grid.RegistryPath.clear(); }
    QTemporaryDir Dir;
};
} // namespace

// Loaded restores a layout saved by another grid under the same key: a width, a hidden column, a
// grouping and a column order. The grouping by Status gives 5 group rows. Loaded restores only on
// its first call. Revert returns to the layout the grid had before restoring. A grid with
// edgoStoreToRegistry saves its layout when destroyed. Loading from a missing key leaves the grid
// unchanged.
TEST_F(QvyGridLayouts, TheLayoutIsStoredRestoredAndRevertedToTheFactoryLayout) {
    const QString key = "Software\\Karvelo\\Test\\Grid_Layouts\\Queue";
    Grid.OptionsBehavior |= edgoStoreToRegistry;
    Grid.RegistryPath = key;
    // The user's layout from an earlier session.
    {
        TQvyDbGrid earlier;
        earlier.SetDataSet(Table.get());
        earlier.SetColumnWidth(Col("Amount"), 140);
        earlier.SetColumnVisible(Col("Password"), false);
        earlier.GroupByColumn(Col("Status"));
        earlier.SetColumnIndex(Col("Count"), 0);
        earlier.SaveLayoutToKey(key);
    }
    // Read before Loaded so that Revert can be checked against the designed width.
    const int designedWidth = Grid.ColumnWidth(Col("Amount"));
    Grid.Loaded();
    EXPECT_TRUE(Grid.LayoutRestored());
    EXPECT_EQ(Grid.ColumnWidth(Col("Amount")), 140);
    EXPECT_FALSE(Grid.ColumnVisible(Col("Password")));
    EXPECT_EQ(Grid.GroupedColumns(), std::vector<int>{Col("Status")});
    EXPECT_EQ(Grid.ColumnIndex(Col("Count")), 0);
    EXPECT_EQ(Grid.ViewModel()->rowCount(), 5);

    // Only once per grid.
    Grid.SetColumnWidth(Col("Amount"), 77);
    // The second Loaded does not read the key again, so the 77 set after the first one remains.
    Grid.Loaded();
    EXPECT_EQ(Grid.ColumnWidth(Col("Amount")), 77);

    Grid.Revert();
    EXPECT_EQ(Grid.ColumnWidth(Col("Amount")), designedWidth);
    EXPECT_TRUE(Grid.ColumnVisible(Col("Password")));
    EXPECT_TRUE(Grid.GroupedColumns().empty());
    // MachineName back in position 0 shows that Revert also undid the stored move of Count to the
    // front.
    EXPECT_EQ(Grid.ColumnIndex(Col("MachineName")), 0);

    // A grid going away keeps the user's layout for the next showing.
    {
        TQvyDbGrid closing;
        closing.SetDataSet(Table.get());
        closing.OptionsBehavior |= edgoStoreToRegistry;
        closing.RegistryPath = "Software\\Karvelo\\Test\\Grid_Layouts\\Closing";
        closing.Loaded();
        // There is no explicit save here; the destructor at the end of the block must write the
        // 155.
        closing.SetColumnWidth(Col("Status"), 155);
    }
    TQvyDbGrid reopened;
    reopened.SetDataSet(Table.get());
    reopened.OptionsBehavior |= edgoStoreToRegistry;
    reopened.RegistryPath = "Software\\Karvelo\\Test\\Grid_Layouts\\Closing";
    reopened.Loaded();
    EXPECT_EQ(reopened.ColumnWidth(Col("Status")), 155);
    // Cleared so that this grid does not write its layout when it is destroyed.
    reopened.RegistryPath.clear();

    // A key that does not exist changes nothing.
    Grid.SetColumnWidth(Col("Amount"), 99);
    Grid.LoadLayoutFromKey("Software\\Karvelo\\Nothing\\Here");
    EXPECT_EQ(Grid.ColumnWidth(Col("Amount")), 99);
}

// A grid on a real base form with path "..\\Queue" keeps its layout under the form's preference
// key plus Grid_Layouts\\Queue. Destroying the form, and the grid with it, saves the changes that
// the next such form reads back.
TEST_F(QvyGridLayouts, ALayoutChangedInABaseFormIsKeptWhenTheFormCloses) {
    // Base forms cannot be built without RegIni_Path; the destructor clears it again for later
    // tests.
    struct TPreferencePath {
        TPreferencePath() { RegIni_Path = "Software\\Sorvanto 2.x"; }
        ~TPreferencePath() { RegIni_Path.clear(); }
    } preferences;
    // A grid as a window of the program has it: on a base form, its layout key relative to the form's.
    const auto open = [&] {
        auto form = std::make_unique<TQvyBaseForm>();
        auto* grid = new TQvyDbGrid(form.get());
        grid->SetDataSet(Table.get());
        grid->OptionsBehavior |= edgoStoreToRegistry;
        grid->RegistryPath = "..\\Queue";
        grid->Loaded();
        // The raw grid pointer is valid only while the returned form lives.
        return std::make_pair(std::move(form), grid);
    };
    {
        auto [form, grid] = open();
        grid->SetColumnWidth(Col("Status"), 155);
        grid->SetColumnVisible(Col("Password"), false);
    } // the form goes, and its grid with it
    auto [form, grid] = open();
    EXPECT_EQ(grid->ColumnWidth(Col("Status")), 155);
    EXPECT_FALSE(grid->ColumnVisible(Col("Password")));
    TRegistry registry(KEY_READ);
    // Opens the registry read-only; an existing Columns subkey shows the layout went under the
    // form's key.
    EXPECT_TRUE(registry.KeyExists("\\" + form->UserPrefs()->KeyPath() + "\\Grid_Layouts\\Queue\\Columns"));
}

// Column positions come from the Index value in each Columns\\col<FieldName> subkey. Status goes
// to 0, Count to 1 and MachineName to 2, and Amount, which has no stored index, ends at 3.
TEST_F(QvyGridLayouts, StoredColumnIndexesOrderTheColumns) {
    const QString key = "Software\\Karvelo\\Order\\";
    {
        TRegistry registry;
        const std::pair<const char*, int> stored[] = {{"colMachineName", 2}, {"colStatus", 0}, {"colCount", 1}};
        for (const auto& [name, index] : stored) {
            ASSERT_TRUE(registry.OpenKey("Software\\Karvelo\\Order\\Columns\\" + QString::fromLatin1(name), true));
            registry.WriteInteger("Index", index);
            registry.CloseKey();
        }
    }
    Grid.LoadLayoutFromKey(key); // trailing backslashes are dropped
    EXPECT_EQ(Grid.ColumnIndex(Col("Status")), 0);
    EXPECT_EQ(Grid.ColumnIndex(Col("Count")), 1);
    EXPECT_EQ(Grid.ColumnIndex(Col("MachineName")), 2);
    EXPECT_EQ(Grid.ColumnIndex(Col("Amount")), 3);
}

// Band order comes from Band\\Band<n> subkeys, where n is the band's present position and Index
// its new one. The stored {2,0,1} sends Machine to 2, State to 0 and Figures to 1, and Visible
// false hides Figures. Columns stay with their band, so their BandIndex is renumbered. A column
// with a stored BandIndex and RowIndex takes them as written; Amount's 2 is the new position of
// Machine.
TEST_F(QvyGridLayouts, StoredBandIndexesOrderTheBandsAndColumnsFollow) {
    Grid.AddBand("Machine");
    Grid.AddBand("State");
    Grid.AddBand("Figures");
    Grid.SetColumnBand(Col("Status"), 1);
    Grid.SetColumnBand(Col("Count"), 2);
    {
        TRegistry registry;
        const int stored[] = {2, 0, 1};
        for (int band = 0; band < 3; ++band) {
            ASSERT_TRUE(registry.OpenKey("Software\\Karvelo\\Bands\\Band\\Band" + QString::number(band), true));
            registry.WriteInteger("Index", stored[band]);
            if (band == 2)
                registry.WriteBool("Visible", false);
            registry.CloseKey();
        }
        ASSERT_TRUE(registry.OpenKey("Software\\Karvelo\\Bands\\Columns\\colAmount", true));
        registry.WriteInteger("BandIndex", 2);
        registry.WriteInteger("RowIndex", 1);
        registry.CloseKey();
    }
    Grid.LoadLayoutFromKey("Software\\Karvelo\\Bands");
    EXPECT_EQ(Grid.Band(0).Caption, "State"); // stored with 0
    EXPECT_EQ(Grid.Band(1).Caption, "Figures");
    EXPECT_FALSE(Grid.Band(1).Visible);
    EXPECT_EQ(Grid.Band(2).Caption, "Machine");
    EXPECT_EQ(Grid.Column(Col("Status")).BandIndex, 0); // still in "State"
    EXPECT_EQ(Grid.Column(Col("Count")).BandIndex, 1);  // still in "Figures"
    EXPECT_EQ(Grid.Column(Col("MachineName")).BandIndex, 2);
    EXPECT_EQ(Grid.Column(Col("Amount")).BandIndex, 2); // as stored
    EXPECT_EQ(Grid.Column(Col("Amount")).RowIndex, 1);

    // The grid's own writer keeps the bands for the next reading.
    Grid.SaveLayoutToKey("Software\\Karvelo\\Bands2");
    TQvyDbGrid other;
    other.SetDataSet(Table.get());
    other.AddBand("A");
    other.AddBand("B");
    other.AddBand("C");
    other.LoadLayoutFromKey("Software\\Karvelo\\Bands2");
    EXPECT_FALSE(other.Band(1).Visible);
    EXPECT_EQ(other.Column(Col("Count")).BandIndex, 1);
}

// With the default options, the sort and group items are hidden, and Revert is hidden because
// there is no registry path. Once partial loading, the group panel, registry storing and a path
// are set, all of them show. Sort and alignment items are checked to match the column's current
// state.
TEST_F(QvyGrid, HeaderMenuItemsFollowTheGridsOptions) {
    // Returns the shared manager, creating it when there is none.
    auto* manager = TdxDBGridPopupMenuManager::AccessInstance(1);
    TdxDBGridHeaderPopupMenu& menu = manager->HeaderMenu();
    auto visible = [&](const char* text) {
        QAction* a = menu.FindItem(QString::fromLatin1(text));
        EXPECT_TRUE(a) << text;
        return a && a->isVisible();
    };
    menu.PopupFor(&Grid, Col("Status"), QPoint(10, 10));
    EXPECT_FALSE(visible("Sort &Ascending"));
    EXPECT_FALSE(visible("Sort &Descending"));
    EXPECT_FALSE(visible("&Group By This Column"));
    EXPECT_TRUE(visible("&Remove This Column"));
    EXPECT_TRUE(visible("Column &Selector..."));
    EXPECT_FALSE(visible("Revert to &Factory Layout")); // no registry path
    // The alignment items mirror the column's alignment, which is left by default.
    EXPECT_TRUE(menu.FindItem("Align &Left")->isChecked());
    menu.Menu()->hide();

    Grid.OptionsDB = edgoPartialLoad;
    Grid.SetShowGroupPanel(true);
    Grid.OptionsBehavior |= edgoStoreToRegistry;
    Grid.RegistryPath = "Software\\Karvelo\\Grid";
    Grid.SortByColumn(Col("Status"), Qt::DescendingOrder);
    Grid.SetColumnAlignment(Col("Status"), Qt::AlignHCenter);
    menu.PopupFor(&Grid, Col("Status"), QPoint(10, 10));
    EXPECT_TRUE(visible("Sort &Ascending"));
    EXPECT_TRUE(menu.FindItem("Sort &Descending")->isChecked());
    EXPECT_FALSE(menu.FindItem("Sort &Ascending")->isChecked());
    EXPECT_TRUE(visible("&Group By This Column"));
    EXPECT_TRUE(visible("Revert to &Factory Layout"));
    EXPECT_TRUE(menu.FindItem("Align &Center")->isChecked());
    menu.Menu()->hide();

    // The items act on the column they were opened for.
    menu.FindItem("Sort &Ascending")->trigger();
    EXPECT_EQ(Grid.SortedColumns(), (std::vector<std::pair<int, Qt::SortOrder>>{{Col("Status"), Qt::AscendingOrder}}));
    menu.FindItem("&Group By This Column")->trigger();
    EXPECT_EQ(Grid.GroupedColumns(), std::vector<int>{Col("Status")});
    menu.FindItem("Align &Right")->trigger();
    EXPECT_EQ(Grid.Column(Col("Status")).Alignment, Qt::AlignRight);
    menu.FindItem("&Remove This Column")->trigger();
    EXPECT_FALSE(Grid.ColumnVisible(Col("Status")));
    menu.FindItem("Column &Selector...")->trigger();
    EXPECT_TRUE(Grid.ColumnChooserVisible());
    menu.FindItem("Column &Selector...")->trigger();
    EXPECT_FALSE(Grid.ColumnChooserVisible());

    // Without a header there is no selector and no revert.
    Grid.SetShowHeader(false);
    menu.PopupFor(&Grid, Col("Count"), QPoint(10, 10));
    EXPECT_FALSE(visible("Column &Selector..."));
    EXPECT_FALSE(visible("Revert to &Factory Layout"));
    menu.Menu()->hide();
}

// The footer menu lists its items in a fixed order, with one separator. For each field tried,
// Minimum and Maximum are enabled for date and numeric fields, Summary and Average only for
// numeric ones, and Count and None for all of them. None is checked while the column has no
// summary.
TEST_F(QvyGrid, FooterMenuOffersTheSummariesTheFieldTypeAllows) {
    TdxDBGridFooterPopupMenu& menu = TdxDBGridPopupMenuManager::AccessInstance(1)->FooterMenu();
    QStringList texts;
    for (QAction* a : menu.Menu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Summary", "Minimum", "Maximum", "Count", "Average", "", "None"}));

    struct Case {
        const char* Field;
        bool MinMax, SumAvg;
    };
    const Case cases[] = {{"MachineName", false, false},
                          {"Online", false, false},
                          {"LastSeen", true, false},
                          {"Count", true, true},
                          {"Amount", true, true}};
    for (const Case& c : cases) {
        menu.PopupFor(&Grid, Col(c.Field), QPoint(5, 5));
        EXPECT_EQ(menu.FindItem("Minimum")->isEnabled(), c.MinMax) << c.Field;
        EXPECT_EQ(menu.FindItem("Maximum")->isEnabled(), c.MinMax) << c.Field;
        EXPECT_EQ(menu.FindItem("Summary")->isEnabled(), c.SumAvg) << c.Field;
        EXPECT_EQ(menu.FindItem("Average")->isEnabled(), c.SumAvg) << c.Field;
        EXPECT_TRUE(menu.FindItem("Count")->isEnabled());
        EXPECT_TRUE(menu.FindItem("None")->isEnabled());
        EXPECT_TRUE(menu.FindItem("None")->isChecked());
        menu.Menu()->hide();
    }
    Grid.SetShowFooter(true);
    menu.PopupFor(&Grid, Col("Amount"), QPoint(5, 5));
    menu.FindItem("Average")->trigger();
    EXPECT_EQ(Grid.Column(Col("Amount")).FooterSummary, cstAvg);
    // 199 * 0.5 / 2 = 49.75 is the expected average of Amount over all 200 rows.
    EXPECT_DOUBLE_EQ(Grid.FooterValue(Col("Amount")).toDouble(), 199 * 0.5 / 2);

    // Summary-item mode changes the group summary, not the footer.
    Grid.GroupByColumn(Col("Status"));
    Grid.SetGroupSummaryItems({{Col("Count"), cstCount}});
    // PopupForSummaryItem targets group summary item 0. Its current type, Count, is checked, and
    // Maximum changes that item while the column's footer stays cstNone.
    menu.PopupForSummaryItem(&Grid, Col("Count"), 0, QPoint(5, 5));
    EXPECT_TRUE(menu.FindItem("Count")->isChecked());
    menu.FindItem("Maximum")->trigger();
    EXPECT_EQ(Grid.GroupSummaryItems()[0].Type, cstMax);
    EXPECT_EQ(Grid.Column(Col("Count")).FooterSummary, cstNone);
}

// A right press on the header shows nothing until the button is released; then the header menu
// opens for the column under the mouse. A right click on the footer opens the footer menu with no
// summary item (-1). A right press on a cell makes that row current and opens the grid's own
// PopupMenu.
TEST_F(QvyGrid, RightClicksOpenTheMenuOfTheAreaUnderTheMouse) {
    Grid.SetShowFooter(true);
    Grid.show();
    QMenu own;
    own.addAction("Own item");
    Grid.PopupMenu = &own;
    auto* manager = TdxDBGridPopupMenuManager::AccessInstance(1);

    QWidget* header = Grid.Header()->viewport();
    const QPoint onStatus(Grid.Header()->sectionViewportPosition(Col("Status")) + 8, 5);
    QTest::mousePress(header, Qt::RightButton, Qt::NoModifier, onStatus);
    EXPECT_FALSE(manager->HeaderMenu().Menu()->isVisible()); // a header opens on release
    QTest::mouseRelease(header, Qt::RightButton, Qt::NoModifier, onStatus);
    EXPECT_TRUE(manager->HeaderMenu().Menu()->isVisible());
    EXPECT_EQ(manager->HeaderMenu().Column(), Col("Status"));
    EXPECT_FALSE(Grid.PopupMenuAutoPopup);
    manager->HeaderMenu().Menu()->hide();

    // The footer point adds the view viewport's x offset to the header section's position.
    const QPoint onCount(Grid.Header()->sectionViewportPosition(Col("Count")) + 8 + Grid.View()->viewport()->x(), 5);
    QTest::mouseClick(Grid.Footer(), Qt::RightButton, Qt::NoModifier, onCount);
    EXPECT_TRUE(manager->FooterMenu().Menu()->isVisible());
    EXPECT_EQ(manager->FooterMenu().Column(), Col("Count"));
    EXPECT_EQ(manager->FooterMenu().SummaryItem(), -1);
    manager->FooterMenu().Menu()->hide();

    const QRect cell = Grid.View()->visualRect(Grid.ViewModel()->index(1, 0));
    QTest::mousePress(Grid.View()->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    EXPECT_TRUE(own.isVisible());
    // SourceRow maps the view index back to a table row, which must be the row pressed.
    EXPECT_EQ(Grid.ViewModel()->SourceRow(Grid.View()->currentIndex()), 1);
    QTest::mouseRelease(Grid.View()->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    own.hide();
    Grid.PopupMenu = nullptr;
}

// Request 1 creates or returns the single manager, and request 0 returns it without creating one.
// Request 2 makes request 0 return null without deleting the manager, so the test deletes it
// itself. Any other request throws. That deletion changes nothing in the stored state, and the
// next request 1 builds a new manager.
TEST(GridMenuManager, AccessInstanceRequests) {
    TdxDBGridPopupMenuManager* first = TdxDBGridPopupMenuManager::AccessInstance(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(TdxDBGridPopupMenuManager::AccessInstance(1), first);
    EXPECT_EQ(TdxDBGridPopupMenuManager::AccessInstance(0), first);
    try {
        TdxDBGridPopupMenuManager::AccessInstance(3);
        ADD_FAILURE() << "request 3 must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Illegal request 3 in AccessInstance");
    }
    EXPECT_EQ(TdxDBGridPopupMenuManager::AccessInstance(2), nullptr);
    EXPECT_EQ(TdxDBGridPopupMenuManager::AccessInstance(0), nullptr);
    // A forgotten manager clears nothing when it goes; a new one is made on request.
    delete first;
    TdxDBGridPopupMenuManager* second = TdxDBGridPopupMenuManager::AccessInstance(1);
    EXPECT_TRUE(second);
    EXPECT_EQ(TdxDBGridPopupMenuManager::AccessInstance(0), second);
}

// AssignColumns copies each column's caption, width and OnGetText handler from another grid on the
// same table. The target's cell text then goes through the copied handler, so row 0 shows "<" +
// status + ">".
TEST_F(QvyGrid, AssignColumnsCopiesCaptionsWidthsAndTextEvents) {
    TQvyDbGrid source;
    source.SetDataSet(Table.get());
    source.SetColumnCaption(1, "State");
    source.SetColumnWidth(1, 111);
    source.Column(1).OnGetText = [](int, const QString& text) { return "<" + text + ">"; };
    Grid.AssignColumns(source);
    EXPECT_EQ(Grid.Column(1).Caption, "State");
    EXPECT_EQ(Grid.ColumnWidth(1), 111);
    EXPECT_EQ(Grid.CellText(0, 1), "<" + StatusOf(0) + ">");
}

#include "qvydbgrid_test.moc"
