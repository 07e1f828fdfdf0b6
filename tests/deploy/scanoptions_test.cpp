// The scan option mask and the machine filters: the mask read from and written to the preference "Options",
// the "Use WMI" rule and its read-only state, "&Check All"; the filter rows' pick lists, picking a value, "[All]"
// and "[Custom...]", the evaluation of the conditions (memo fields, a missing field, the ordering operators),
// "&Clear All Filters" and the page change that rebuilds the tree.
#include "deploy/scanoptions.h"
#include "platform/widgets/inspector.h"
#include "tests/deploy/settingsfixture.h"

#include <QComboBox>
#include <QMenu>

using settingsnet::SettingsRegistryTest;

namespace {

// Preference under which these tests store and read back the option mask as decimal text.
const QString kOptionsKey = QStringLiteral("Karvelo\\Options");

// Fixture over the settings registry; each test starts from what it stores itself and reads the
// mask back as text.
class ScanOptions : public SettingsRegistryTest {
protected:
    void StoreMask(const QString& text) { PutString(kOptionsKey, QString(), text); }
    QString StoredMask() { return Stored(kOptionsKey, QString()); }

    // Looks a row up by its caption in column 0; an unknown label records a failure and returns
    // nullptr instead of aborting the test.
    QTreeWidgetItem* Row(TOptionsPage& page, const char* label) {
        for (QTreeWidgetItem* row : page.OptionsInspector()->Rows())
            if (row->text(0) == QLatin1String(label))
                return row;
        ADD_FAILURE() << label;
        return nullptr;
    }
};

} // namespace

// "abc" gives the same 0x1 as nothing stored. 524287 is 0x7FFFF, the nineteen low bits, and 2049
// is 0x800 | 0x1.
TEST_F(ScanOptions, TheStoredMaskFillsTheOptionsAndNothingStoredIsOne) {
    struct Case {
        const char* Stored; // nullptr: nothing stored
        int Mask;
    } const cases[] = {{nullptr, 0x1}, {"abc", 0x1}, {"1", 0x1}, {"3", 0x3}, {"524287", 0x7FFFF}, {"2049", 0x801}};
    // Stored values are never removed, so the nothing-stored case must come first; each later case
    // overwrites the previous text.
    for (const Case& c : cases) {
        if (c.Stored)
            StoreMask(QString::fromLatin1(c.Stored));
        // A fresh object per case, so no mask carries over from the previous load.
        TScanOptions options(TScanOptions::DefaultUserPrefsKey());
        options.LoadEnumOptions();
        EXPECT_EQ(options.EnumOptionFlags(), c.Mask) << (c.Stored ? c.Stored : "nothing");
        EXPECT_EQ(options.tbOptions().RecordCount(), 1);
        if (!c.Stored) {
            EXPECT_FALSE(options.UseWmiReadOnly());
        }
    }
    // The loop left "2049" stored, so this loads 0x801: Option(10) sees 0x800 set, and Option(0)
    // sees 0x2 clear.
    TScanOptions options(TScanOptions::DefaultUserPrefsKey());
    options.LoadEnumOptions();
    EXPECT_TRUE(options.Option(10)); // "BIOS Serial Number" is bit 11
    EXPECT_FALSE(options.Option(0)); // "Description" is bit 1
}

TEST_F(ScanOptions, AnOptionThatNeedsWmiMakesUseWmiReadOnlyAndChecksItAtTheNextEdit) {
    StoreMask(QStringLiteral("2048")); // BIOS serial number without WMI
    TScanOptions options(TScanOptions::DefaultUserPrefsKey());
    options.LoadEnumOptions();
    TOptionsPage page(options);
    TInspector* inspector = page.OptionsInspector();
    QTreeWidgetItem* wmi = Row(page, "Use WMI");
    EXPECT_TRUE(inspector->Checked(Row(page, "BIOS Serial Number")));
    EXPECT_FALSE(inspector->Checked(wmi));
    EXPECT_TRUE(inspector->RowReadOnly(wmi));
    // ToggleCheck returns false and leaves the row unchanged while it is read-only.
    EXPECT_FALSE(inspector->ToggleCheck(wmi)); // cannot be edited

    // Any edit resolves the conflict by checking Use WMI, so the mask becomes 0x1 | 0x2 | 0x800 |
    // 0x40000.
    EXPECT_TRUE(inspector->ToggleCheck(Row(page, "Description")));
    EXPECT_TRUE(inspector->Checked(wmi));
    EXPECT_EQ(options.EnumOptionFlags(), 0x1 | 0x2 | 0x800 | 0x40000);

    // Once no checked option needs WMI, the row is released but its check is kept.
    EXPECT_TRUE(inspector->ToggleCheck(Row(page, "BIOS Serial Number"))); // off again: WMI stays, editable
    EXPECT_FALSE(inspector->RowReadOnly(wmi));
    EXPECT_TRUE(inspector->Checked(wmi));

    page.OptionsInspectorExit();
    // 0x1 + 0x2 + 0x40000 = 262147, written only by leaving the inspector.
    EXPECT_EQ(StoredMask(), QString::number(0x1 | 0x2 | 0x40000));
}

// Both ways of leaving store the mask: emitting Exited here, and calling OptionsInspectorExit
// directly below.
TEST_F(ScanOptions, CheckAllAndLeavingTheInspectorStoresTheWholeMask) {
    TScanOptions options(TScanOptions::DefaultUserPrefsKey());
    options.LoadEnumOptions();
    TOptionsPage page(options);
    page.mniCheckUncheckAllClick(true);
    EXPECT_EQ(StoredMask(), QStringLiteral("<missing>")); // written only when the inspector is left
    emit page.OptionsInspector()->Exited();
    EXPECT_EQ(StoredMask(), QStringLiteral("524287"));
    // A checked option row shows the text "True".
    EXPECT_EQ(page.OptionsInspector()->Text(Row(page, "Installed Apps")), QStringLiteral("True"));

    page.mniCheckUncheckAllClick(false);
    page.OptionsInspectorExit();
    // Unchecking all still leaves bit 0x1, so the stored text is "1".
    EXPECT_EQ(StoredMask(), QStringLiteral("1"));
}

namespace {

// Four machines in an in-memory table. ID is hidden, so it gets no filter row, and Description is
// never filled, so it has no values. CurrentUsers is a memo holding one user per CRLF-separated
// line.
class MachineFilters : public ::testing::Test {
protected:
    void SetUp() override {
        // The display label becomes the row caption, while the row hint keeps the field name.
        Table.AddField(QStringLiteral("MachineName"), ftString, 50)->SetDisplayLabel(QStringLiteral("Machine"));
        Table.AddField(QStringLiteral("OSVersion"), ftString, 50);
        Table.AddField(QStringLiteral("CurrentUsers"), ftMemo);
        Table.AddField(QStringLiteral("Description"), ftString, 50);
        Table.AddField(QStringLiteral("ID"), ftInteger)->SetVisible(false);
        Table.Open();
        const char* rows[][3] = {
            {"PC1", "XP", "CORP\\jsmith\r\nCORP\\admin"},
            {"PC2", "xp", "CORP\\admin"},
            {"PC3", "Vista", ""},
            {"PC4", "2000", "WORKGROUP\\owner"},
        };
        for (const auto& row : rows) {
            Table.Append();
            Table.FieldByName(QStringLiteral("MachineName"))->SetAsString(QString::fromLatin1(row[0]));
            Table.FieldByName(QStringLiteral("OSVersion"))->SetAsString(QString::fromLatin1(row[1]));
            Table.FieldByName(QStringLiteral("CurrentUsers"))->SetAsString(QString::fromLatin1(row[2]));
            Table.Post();
        }
        // The filter rows are built from the table's fields, so the table must be set first.
        Filters.SetTable(&Table);
        Filters.BuildFilterRows();
    }

    // Matches on the row hint, the field name, so "MachineName" finds the row captioned "Machine".
    QTreeWidgetItem* Row(const char* field) {
        for (QTreeWidgetItem* row : Filters.FilterInspector()->Rows())
            if (TInspector::Hint(row) == QLatin1String(field))
                return row;
        ADD_FAILURE() << field;
        return nullptr;
    }
    QStringList PickList(const char* field) {
        QStringList items;
        Filters.FillFilterPickList(Row(field), items);
        return items;
    }
    // The machines that pass, in order.
    QStringList Shown() {
        QStringList names;
        // RecordCount and RowDisplayText only see records the active filter passes.
        for (int r = 0; r < Table.RecordCount(); ++r)
            names << Table.RowDisplayText(r, 0);
        return names;
    }
    // Drives the drop-down the way a user does: select the entry, then emit activated. A failed
    // ASSERT only returns from this helper.
    void Pick(const char* field, const QString& value) {
        QComboBox* editor = Filters.FilterInspector()->OpenDropDown(Row(field));
        ASSERT_TRUE(editor);
        const int index = editor->findText(value);
        ASSERT_GE(index, 0) << value.toStdString();
        editor->setCurrentIndex(index);
        emit editor->activated(index);
    }

    TkbmMemTable Table{QStringLiteral("tbMachineData")};
    TMachineFilters Filters;
};

} // namespace

TEST_F(MachineFilters, RowsAndPickListsFollowTheVisibleFields) {
    QStringList captions;
    for (QTreeWidgetItem* row : Filters.FilterInspector()->Rows())
        captions << row->text(0);
    EXPECT_EQ(captions, (QStringList{"Machine", "OSVersion", "CurrentUsers", "Description"}));

    // With no values at all, the list offers only "[All]", without "[Custom...]".
    EXPECT_EQ(PickList("Description"), QStringList{"[All]"}); // every row empty
    // Sorting ignores letter case: "2000" < "[all]" < "vista" < "xp" by character code. "XP" and
    // "xp" collapse into one entry.
    EXPECT_EQ(PickList("OSVersion"), (QStringList{"2000", "[All]", "[Custom...]", "Vista", "XP"}));
    // Each memo line is a separate value; CORP\admin occurs in two rows but is listed once.
    EXPECT_EQ(PickList("CurrentUsers"),
              (QStringList{"[All]", "[Custom...]", "CORP\\admin", "CORP\\jsmith", "WORKGROUP\\owner"}));
}

TEST_F(MachineFilters, BlankMemoLinesAreNoValues) {
    Table.Append();
    Table.FieldByName(QStringLiteral("MachineName"))->SetAsString(QStringLiteral("PC5"));
    // Empty lines and lines holding only spaces or a tab are skipped, so only CORP\guest is added.
    Table.FieldByName(QStringLiteral("CurrentUsers"))->SetAsString(QStringLiteral("\r\n   \r\nCORP\\guest\r\n\t\r\n"));
    Table.Post();
    EXPECT_EQ(PickList("CurrentUsers"),
              (QStringList{"[All]", "[Custom...]", "CORP\\admin", "CORP\\guest", "CORP\\jsmith", "WORKGROUP\\owner"}));
}

TEST_F(MachineFilters, PickingAValueFiltersAndAllTakesTheConditionAway) {
    Pick("OSVersion", QStringLiteral("XP"));
    EXPECT_TRUE(Table.Filtered());
    EXPECT_EQ(Shown(), (QStringList{"PC1", "PC2"})); // letter case ignored
    EXPECT_EQ(Filters.FilterInspector()->Text(Row("OSVersion")), QStringLiteral("XP"));
    // A row with an active condition is drawn in blue, and black again once the condition is
    // removed.
    EXPECT_EQ(Row("OSVersion")->foreground(0).color(), QColor(Qt::blue));
    // While a filter is active, the page caption is "Filtered &Machines".
    EXPECT_EQ(Filters.PageChanging(false, {}), QStringLiteral("Filtered &Machines"));

    Pick("OSVersion", QStringLiteral("[All]"));
    EXPECT_FALSE(Table.Filtered());
    EXPECT_TRUE(Filters.MachineFilterList.empty());
    EXPECT_TRUE(Filters.FilterInspector()->Text(Row("OSVersion")).isEmpty());
    EXPECT_EQ(Shown().size(), 4);
    EXPECT_EQ(Row("OSVersion")->foreground(0).color(), QColor(Qt::black));
}

// TFilterRec holds the or-flag, the operator, the field and the value. A false flag ANDs the
// condition with the previous one, and a true flag ORs it. On memos, not-equal means "does not
// contain" and greater means "contains".
TEST_F(MachineFilters, ConditionsAreEvaluatedAsTheFilterDialogBuildsThem) {
    struct Case {
        const char* Name;
        std::vector<TFilterRec> Conditions;
        QStringList Shown;
    } const cases[] = {
        {"memo does not contain", {{false, fopNotEqual, "CurrentUsers", "admin"}}, {"PC3", "PC4"}},
        {"memo contains", {{false, fopGreater, "CurrentUsers", "jsmith"}}, {"PC1"}},
        {"greater than is equals", {{false, fopGreater, "OSVersion", "vista"}}, {"PC3"}},
        {"less than is equals", {{false, fopLess, "MachineName", "PC4"}}, {"PC4"}},
        {"blanks", {{false, fopBlanks, "CurrentUsers", ""}}, {"PC3"}},
        {"or", {{false, fopEqual, "MachineName", "PC1"}, {true, fopEqual, "MachineName", "pc3"}}, {"PC1", "PC3"}},
        {"and", {{false, fopNonBlanks, "CurrentUsers", ""}, {false, fopNotEqual, "OSVersion", "XP"}}, {"PC4"}},
        {"a missing field stops the evaluation",
         {{false, fopEqual, "MachineName", "PC2"},
          {false, fopEqual, "NoSuchField", "x"},
          {false, fopEqual, "MachineName", "PC1"}},
         {"PC2"}},
    };
    for (const Case& c : cases) {
        // The list is replaced directly, so the table must be refiltered and refreshed before it
        // shows the new result.
        Filters.MachineFilterList = c.Conditions;
        Table.SetFiltered(true);
        Table.Refresh();
        EXPECT_EQ(Shown(), c.Shown) << c.Name;
    }
}

TEST_F(MachineFilters, CustomClearAllAndThePageChange) {
    // Stands in for the custom dialog by appending "not PC1" for the field it was opened on and
    // reporting OK.
    Filters.CustomFilterDialog = [](const QString& field, std::vector<TFilterRec>& list) {
        list.push_back({false, fopNotEqual, field, QStringLiteral("PC1")});
        return true;
    };
    Pick("MachineName", TMachineFilters::CustomEntry);
    EXPECT_EQ(Shown(), (QStringList{"PC2", "PC3", "PC4"}));
    Pick("OSVersion", QStringLiteral("xp")); // the list offers what the filtered rows hold
    EXPECT_EQ(Shown(), QStringList{"PC2"});

    int rebuilt = 0;
    // Here the caption is returned and FiltersChanged is reset without calling the rebuild
    // callback.
    EXPECT_EQ(Filters.PageChanging(true, [&] { ++rebuilt; }), QStringLiteral("Filtered &Machines"));
    EXPECT_FALSE(Filters.FiltersChanged);
    EXPECT_EQ(rebuilt, 0);

    Filters.CustomFilterDialog = [](const QString&, std::vector<TFilterRec>&) { return false; };
    // Only the OSVersion "xp" condition remains, and it passes PC1 and PC2 because letter case is
    // ignored.
    Pick("MachineName", TMachineFilters::CustomEntry); // cancelled: the row's condition is gone
    EXPECT_TRUE(Filters.FilterInspector()->Text(Row("MachineName")).isEmpty());
    EXPECT_EQ(Shown(), (QStringList{"PC1", "PC2"}));

    Filters.mniClearAllFiltersClick();
    EXPECT_FALSE(Table.Filtered());
    EXPECT_TRUE(Filters.FilterInspector()->Text(Row("OSVersion")).isEmpty());
    // After clearing, the caption reverts and the rebuild callback runs once.
    EXPECT_EQ(Filters.PageChanging(false, [&] { ++rebuilt; }), QStringLiteral("Available &Machines"));
    EXPECT_EQ(rebuilt, 1);
}
