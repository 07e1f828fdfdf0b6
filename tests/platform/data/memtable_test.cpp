/*
 * Exercises TkbmMemTable end to end. It covers typed field values and their text conversions, the
 * Append, Edit, Post, Cancel and Delete states with the cursor moves they cause, the
 * auto-increment counter, locate, lookup and bookmarks, text filters and filter callbacks, and
 * change notices to TMemTableLink observers. It also covers the nesting table lock across threads,
 * saving through a format, and snapshots. Most tests build a table with QueueTable and fill it
 * with AddMachine. Fields are added while the table is closed, and every write goes through Append
 * or Edit, then Post or Cancel.
 */
#include "platform/data/memtable.h"
#include "platform/data/recordbuffer.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The machine queue's shape: an auto-increment key and three names.
std::unique_ptr<TkbmMemTable> QueueTable() {
    // Opening after the fields are added fixes the record layout; width 60 caps each name's text,
    // since longer strings are cut.
    auto table = std::make_unique<TkbmMemTable>(QStringLiteral("tbServiceInstall"));
    table->AddField(QStringLiteral("ID"), ftAutoInc);
    table->AddField(QStringLiteral("ProviderName"), ftString, 60);
    table->AddField(QStringLiteral("DomainName"), ftString, 60);
    table->AddField(QStringLiteral("MachineName"), ftString, 60);
    table->Open();
    return table;
}

// Appends and posts one row; after Post the cursor stays on the new row, so callers can read its
// ID at once.
void AddMachine(TkbmMemTable& table, const QString& domain, const QString& machine) {
    table.Append();
    table.FieldByName(QStringLiteral("ProviderName"))->SetAsString(QStringLiteral("Microsoft Windows Network"));
    table.FieldByName(QStringLiteral("DomainName"))->SetAsString(domain);
    table.FieldByName(QStringLiteral("MachineName"))->SetAsString(machine);
    table.Post();
}

// Runs from First until Eof, so it sees only the rows the active filter lets through, and it
// leaves the cursor at Eof.
QStringList MachinesInCursorOrder(TkbmMemTable& table) {
    QStringList names;
    for (table.First(); !table.Eof(); table.Next())
        names << table.FieldByName(QStringLiteral("MachineName"))->AsString();
    return names;
}

} // namespace

TEST(MemTableValues, EachTypeKeepsItsValueAndText) {
    TkbmMemTable table;
    table.AddField("S", ftString, 5);
    table.AddField("I", ftInteger);
    table.AddField("L", ftLargeint);
    table.AddField("B", ftBoolean);
    table.AddField("F", ftFloat);
    table.AddField("C", ftCurrency);
    table.AddField("D", ftDate);
    table.AddField("T", ftTime);
    table.AddField("DT", ftDateTime);
    table.AddField("M", ftMemo);
    table.AddField("Blob", ftBlob);
    table.Open();

    table.Append();
    table.FieldByName("S")->SetAsString("abcdefgh"); // longer than the width: cut
    table.FieldByName("I")->SetAsString(" -42 ");
    table.FieldByName("L")->SetAsLargeInt(9007199254740993LL); // not representable as a double
    table.FieldByName("B")->SetAsBoolean(true);
    table.FieldByName("F")->SetAsFloat(12.5);
    table.FieldByName("C")->SetAsFloat(1.23456);  // four decimals kept
    table.FieldByName("D")->SetAsFloat(45000.75); // the time part of a date is dropped
    table.FieldByName("T")->SetAsDateTime(QDateTime(QDate(2020, 1, 2), QTime(13, 14, 15, 16)));
    table.FieldByName("DT")->SetAsFloat(45000.5);
    // A CR LF pair and multi-byte characters check that memo text comes back unchanged.
    table.FieldByName("M")->SetAsString(QString::fromUtf8("line 1\r\nline 2 \xe2\x82\xac \xe4\xb8\xad"));
    table.FieldByName("Blob")->SetAsBytes(QByteArray("\x00\x01\xff", 3));
    table.Post();

    EXPECT_EQ(table.FieldByName("S")->AsString(), "abcde");
    EXPECT_EQ(table.FieldByName("I")->AsInteger(), -42);
    // The integer field stores a real int parsed from the trimmed text, so the variant's type is
    // checked as well as its value.
    EXPECT_EQ(table.FieldByName("I")->Value().typeId(), QMetaType::Int);
    EXPECT_EQ(table.FieldByName("L")->AsLargeInt(), 9007199254740993LL);
    EXPECT_TRUE(table.FieldByName("B")->AsBoolean());
    EXPECT_EQ(table.FieldByName("B")->AsString(), "True");
    EXPECT_DOUBLE_EQ(table.FieldByName("F")->AsFloat(), 12.5);
    // 1.23456 kept to four decimals rounds to 1.2346.
    EXPECT_DOUBLE_EQ(table.FieldByName("C")->AsFloat(), 1.2346);
    EXPECT_EQ(table.FieldByName("D")->Value().toDate(), QDate(2023, 3, 15));
    // 45000.75 was stored as the whole day 45000; the quarter-day fraction is gone.
    EXPECT_DOUBLE_EQ(table.FieldByName("D")->AsFloat(), 45000.0);
    EXPECT_EQ(table.FieldByName("T")->Value().toTime(), QTime(13, 14, 15, 16));
    // 45000.5 is day 45000 plus half a day, so the time part reads 12:00.
    EXPECT_EQ(table.FieldByName("DT")->AsDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    EXPECT_DOUBLE_EQ(table.FieldByName("DT")->AsFloat(), 45000.5);
    EXPECT_EQ(table.FieldByName("M")->AsString(), QString::fromUtf8("line 1\r\nline 2 \xe2\x82\xac \xe4\xb8\xad"));
    EXPECT_EQ(table.FieldByName("Blob")->AsBytes(), QByteArray("\x00\x01\xff", 3));
}

TEST(MemTableValues, NullAndEmptyTextDiffer) {
    auto table = QueueTable();
    table->Append();
    // A null QString posts as an empty but non-null value, while the never-assigned MachineName
    // stays null; only Clear makes a field null.
    table->FieldByName("DomainName")->SetAsString(QString());
    table->Post();
    EXPECT_FALSE(table->FieldByName("DomainName")->IsNull());
    EXPECT_TRUE(table->FieldByName("MachineName")->IsNull());
    table->Edit();
    table->FieldByName("DomainName")->Clear();
    table->Post();
    EXPECT_TRUE(table->FieldByName("DomainName")->IsNull());
}

TEST(MemTableValues, BadTextIsRefusedWithTheConversionMessage) {
    struct Case {
        TFieldType type;
        const char* text;
        const char* message;
    };
    // Each message quotes the rejected text. A fresh table per case keeps a failed conversion in
    // one case from affecting the next.
    const Case cases[] = {
        {ftInteger, "12x", "'12x' is not a valid integer value"},
        {ftFloat, "1,5,3", "'1,5,3' is not a valid floating point value"},
        {ftDate, "not a date", "'not a date' is not a valid date"},
        {ftTime, "25:99", "'25:99' is not a valid time"},
        {ftDateTime, "soon", "'soon' is not a valid date and time"},
    };
    for (const Case& c : cases) {
        TkbmMemTable table;
        table.AddField("X", c.type);
        table.Open();
        table.Append();
        try {
            table.FieldByName("X")->SetAsString(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const EMemTableError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Cancel drops the insert left pending by the failed assignment.
        table.Cancel();
    }
}

TEST(MemTableEditing, AppendEditCancelDelete) {
    auto table = QueueTable();
    AddMachine(*table, "WORK", "PC1");
    AddMachine(*table, "WORK", "PC2");
    AddMachine(*table, "HOME", "PC3");
    EXPECT_EQ(table->RecordCount(), 3);
    // The cursor stays on the last appended row, whose ID is 2 because the counter gave 0, 1, 2.
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);

    table->First();
    table->Edit();
    table->FieldByName("MachineName")->SetAsString("CHANGED");
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), "CHANGED");
    // Cancel restores the value the row had before Edit.
    table->Cancel();
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), "PC1");

    table->Next();
    table->Delete(); // PC2 goes; the cursor moves to the record after it
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), "PC3");
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC1", "PC3"}));

    table->Last();
    table->Delete(); // the last one: the cursor goes to the new last
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), "PC1");

    table->Append();
    table->Delete(); // deleting a record being inserted only cancels it
    EXPECT_EQ(table->RecordCount(), 1);

    table->EmptyTable();
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_TRUE(table->Eof());
    // With no current record, Delete throws instead of doing nothing.
    EXPECT_THROW(table->Delete(), EMemTableError);
}

TEST(MemTableEditing, AutoIncrementStartsAtTheMinimumAndNeverRepeats) {
    auto table = QueueTable();
    // With a minimum of -1, the first ID is -1 and the second is 0.
    table->SetAutoIncMinValue(-1);
    AddMachine(*table, "D", "A");
    AddMachine(*table, "D", "B");
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 0);
    table->First();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), -1);

    // An explicit value raises the counter; emptying the table does not lower it.
    table->Append();
    // Posting 10 raises the counter, so the next automatic ID after the empty table is 11.
    table->FieldByName("ID")->SetAsInteger(10);
    table->Post();
    table->EmptyTable();
    AddMachine(*table, "D", "C");
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 11);
}

TEST(MemTableEditing, RequiredFieldMustHaveAValue) {
    TkbmMemTable table;
    table.AddField("Name", ftString, 10, true);
    table.Open();
    table.Append();
    try {
        // Post checks required fields before storing, throws, and leaves the table in insert mode
        // so the value can still be given.
        table.Post();
        ADD_FAILURE();
    } catch (const EMemTableError& e) {
        EXPECT_EQ(e.Message(), "Field 'Name' must have a value");
    }
    EXPECT_EQ(table.State(), dsInsert);
    table.FieldByName("Name")->SetAsString("x");
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);
}

TEST(MemTableEditing, WritingOutsideEditModeFails) {
    auto table = QueueTable();
    AddMachine(*table, "D", "A");
    // After Post the table is browsing, so assigning without Edit throws; an unknown field name
    // throws instead of returning null.
    EXPECT_THROW(table->FieldByName("MachineName")->SetAsString("B"), EMemTableError);
    EXPECT_THROW(table->FieldByName("Nope"), EMemTableError);
}

TEST(MemTableEditing, TableWithoutFieldsRefusesAppendAndEdit) {
    TkbmMemTable table;
    table.Open();
    // A table opened with no fields rejects both operations with the same message and stays
    // browsing with no rows.
    for (const auto& operation :
         {std::function<void()>([&] { table.Append(); }), std::function<void()>([&] { table.Edit(); })}) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const EMemTableError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a dataset without fields");
        }
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(table.RecordCount(), 0);
    }
    // Once it has a field it appends as any table does.
    table.Close();
    table.AddField("Name", ftString, 10);
    table.Open();
    table.Append();
    table.FieldByName("Name")->SetAsString("x");
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);

    // The record builder itself takes a layout without fields (no buffer exists yet).
    const TRecordLayout none{std::vector<TStorageClass>{}};
    TRecordBuilder builder;
    builder.Reset(&none);
    EXPECT_TRUE(builder.Finish().isEmpty());
    // Assign with an empty buffer on the empty layout also yields an empty record.
    builder.Assign(&none, QByteArray());
    EXPECT_TRUE(builder.Finish().isEmpty());
}

TEST(MemTableCursor, RowAccessDoesNotMoveTheCursor) {
    auto table = QueueTable();
    for (int i = 0; i < 5; ++i)
        AddMachine(*table, "D", QStringLiteral("PC%1").arg(i));
    // RowValue reads by row and field index, where index 3 is MachineName, without moving the
    // cursor. A row past the end gives an invalid QVariant.
    table->MoveToRow(2);
    EXPECT_EQ(table->RowValue(4, 3).toString(), "PC4");
    EXPECT_EQ(table->RowValue(0, 3).toString(), "PC0");
    EXPECT_EQ(table->CurrentRow(), 2);
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), "PC2");
    EXPECT_FALSE(table->RowValue(5, 3).isValid());

    table->Last();
    // Last already reports Eof. Prior at the first row keeps Bof and row 0 instead of moving
    // before it.
    EXPECT_TRUE(table->Eof());
    table->First();
    EXPECT_TRUE(table->Bof());
    table->Prior();
    EXPECT_TRUE(table->Bof());
    EXPECT_EQ(table->CurrentRow(), 0);
}

TEST(MemTableLocate, ExactOnOneOrSeveralFields) {
    auto table = QueueTable();
    AddMachine(*table, "WORK", "PC1");
    AddMachine(*table, "HOME", "PC1");
    AddMachine(*table, "HOME", "Pc2");

    // Several field names joined by semicolons are matched against a list of values in the same
    // order; only row 1 has both HOME and PC1.
    EXPECT_TRUE(table->Locate("DomainName;MachineName", QVariantList{"HOME", "PC1"}));
    EXPECT_EQ(table->CurrentRow(), 1);
    // Without options the match is exact and case-sensitive, so PC misses PC1 and pc2 misses Pc2.
    EXPECT_FALSE(table->Locate("MachineName", "PC"));
    EXPECT_EQ(table->CurrentRow(), 1); // a failed locate leaves the cursor
    EXPECT_FALSE(table->Locate("MachineName", "pc2"));
    EXPECT_TRUE(table->Locate("MachineName", "pc2", loCaseInsensitive));
    // loPartialKey matches a prefix; the first name starting with Pc is in row 2.
    EXPECT_TRUE(table->Locate("MachineName", "Pc", loPartialKey));
    EXPECT_EQ(table->CurrentRow(), 2);
    // An integer key matches the auto-increment ID 0 of the first row.
    EXPECT_TRUE(table->Locate("ID", 0));
    EXPECT_EQ(table->CurrentRow(), 0);

    // Lookup returns another field of the matching row but leaves the cursor at row 0; no match
    // gives an invalid QVariant.
    EXPECT_EQ(table->Lookup("MachineName", "Pc2", "DomainName").toString(), "HOME");
    EXPECT_EQ(table->CurrentRow(), 0);
    EXPECT_FALSE(table->Lookup("MachineName", "none", "DomainName").isValid());
    // Two field names with a single value do not match in count and throw.
    EXPECT_THROW(table->Locate("DomainName;MachineName", "HOME"), EMemTableError);
}

TEST(MemTableBookmarks, SurviveTheDeletionOfOtherRows) {
    auto table = QueueTable();
    for (int i = 0; i < 6; ++i)
        AddMachine(*table, "D", QStringLiteral("PC%1").arg(i));
    table->MoveToRow(4);
    // The bookmarks are taken while rows 4 and 1 hold PC4 and PC1.
    const TBookmark pc4 = table->GetBookmark();
    table->MoveToRow(1);
    const TBookmark pc1 = table->GetBookmark();

    // Delete rows before and after the bookmarked ones, as the queue's delete of a selection does.
    for (const char* name : {"PC0", "PC3", "PC5"}) {
        ASSERT_TRUE(table->Locate("MachineName", name));
        table->Delete();
    }
    // After PC0, PC3 and PC5 go, PC4 sits in row 2, yet the bookmark still finds it.
    ASSERT_TRUE(table->GotoBookmark(pc4));
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), "PC4");
    ASSERT_TRUE(table->GotoBookmark(pc1));
    table->Delete();
    // Once its own row is deleted the bookmark turns invalid and GotoBookmark returns false, while
    // other bookmarks stay valid.
    EXPECT_FALSE(table->BookmarkValid(pc1));
    EXPECT_FALSE(table->GotoBookmark(pc1));
    EXPECT_TRUE(table->BookmarkValid(pc4));
}

TEST(MemTableFilter, ExpressionsAsTheGridsWriteThem) {
    auto table = QueueTable();
    AddMachine(*table, "WORK", "PC1");
    AddMachine(*table, "HOME", "pc1");
    AddMachine(*table, "WORK", "O'Brien");
    // A fourth row with no domain and ID 3 gives the cases a null to test.
    table->Append();
    table->FieldByName("MachineName")->SetAsString("NODOMAIN");
    table->Post();

    struct Case {
        const char* filter;
        TFilterOptions options;
        QStringList expected;
    };
    // Expected lists are in cursor order, with IDs 0 to 3 for PC1, pc1, O'Brien and NODOMAIN. A
    // doubled quote stands for one quote inside a literal. An asterisk ending a literal matches a
    // prefix unless foNoPartialCompare is set.
    const Case cases[] = {
        {"(UPPER(MachineName) = UPPER('PC1')) OR (UPPER(DomainName) = UPPER('WORK'))", {}, {"PC1", "pc1", "O'Brien"}},
        {"MachineName = 'PC1'", {}, {"PC1"}},
        {"MachineName = 'PC1'", foCaseInsensitive, {"PC1", "pc1"}},
        {"MachineName = 'O''Brien'", {}, {"O'Brien"}},
        {"(NOT (DomainName Is Null))", {}, {"PC1", "pc1", "O'Brien"}},
        {"DomainName Is Null", {}, {"NODOMAIN"}},
        {"DomainName <> 'WORK'", {}, {"pc1"}}, // a null never compares
        {"MachineName = 'P*'", {}, {"PC1"}},
        {"MachineName = 'P*'", foNoPartialCompare, {}},
        {"ID >= 1 AND ID < 3", {}, {"pc1", "O'Brien"}},
        {"MachineName LIKE '%c%'", {}, {"pc1"}},
        {"ID IN (0, 3)", {}, {"PC1", "NODOMAIN"}},
        // Signed numbers, as a grid writes a negative value.
        {"ID > -1", {}, {"PC1", "pc1", "O'Brien", "NODOMAIN"}},
        {"ID >= -0.5 AND ID<+1.5", {}, {"PC1", "pc1"}},
        {"ID IN (-1, +3, -.5e1)", {}, {"NODOMAIN"}},
        {"NOT (ID <= -1E-1)", {}, {"PC1", "pc1", "O'Brien", "NODOMAIN"}},
    };
    for (const Case& c : cases) {
        table->SetFilter(c.filter);
        table->SetFilterOptions(c.options);
        table->SetFiltered(true);
        EXPECT_EQ(MachinesInCursorOrder(*table), c.expected) << c.filter;
        // Turning the filter off between cases makes each case apply its own text and options.
        table->SetFiltered(false);
    }
    // Filtering hides rows without removing them, so all four remain.
    EXPECT_EQ(table->RecordCount(), 4);
    // SetFilter parses at once, so an incomplete expression or an unknown field throws there, not
    // when rows are read.
    EXPECT_THROW(table->SetFilter("MachineName = "), EMemTableError);
    EXPECT_THROW(table->SetFilter("Unknown = 1"), EMemTableError);
    // A sign must touch its number, may appear only once, and may stand only before a literal, not
    // before a field name.
    for (const char* text : {"ID = -", "ID = - 1", "ID = -x", "ID = --1", "-ID = 1"})
        EXPECT_THROW(table->SetFilter(text), EMemTableError) << text;
}

TEST(MemTableFilter, DeepOrLongExpressionsNeverExhaustTheStack) {
    auto table = QueueTable();
    for (int i = 0; i < 4; ++i)
        AddMachine(*table, "WORK", QStringLiteral("PC%1").arg(i));

    // Chains of any length are fine: a hundred thousand ORs find the two rows they name.
    QStringList terms;
    // Term 99999 is ID = 2 and term 500 becomes PC0's name. Every other term asks for an ID of 10
    // or more, which no row has, so only PC0 and PC2 pass.
    for (int i = 0; i < 100000; ++i)
        terms << QStringLiteral("ID = %1").arg(i == 99999 ? 2 : i + 10);
    terms[500] = QStringLiteral("MachineName = 'PC0'");
    table->SetFilter(terms.join(QStringLiteral(" OR ")));
    table->SetFiltered(true);
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC0", "PC2"}));
    table->SetFiltered(false);
    // A hundred thousand identical AND terms leave the rows with ID 1 to 3.
    terms.fill(QStringLiteral("ID >= 1"));
    table->SetFilter(terms.join(QStringLiteral(" AND ")));
    table->SetFiltered(true);
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC1", "PC2", "PC3"}));
    table->SetFiltered(false);

    // Nesting a grid writes works; nesting without end is refused with a reason and the filter kept.
    const auto nested = [](const QString& open, const QString& close, int depth,
                           const QString& inner = QStringLiteral("MachineName = 'PC3'")) {
        // The helper wraps inner in depth copies of open and close: depth 2 with parentheses gives
        // ((inner)).
        return open.repeated(depth) + inner + close.repeated(depth);
    };
    // Fifty levels of parentheses and of UPPER calls are within the accepted depth. This filter
    // then stays in force through the refused ones below.
    table->SetFilter(nested("(", ")", 50) + " OR " + nested("UPPER(", ")", 50, "MachineName") + " = 'PC1'");
    table->SetFiltered(true);
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC1", "PC3"}));
    table->SetFiltered(false);
    // Each of these nests far deeper than the accepted depth, by parentheses, NOT, function calls
    // or both, and must be refused with the nesting message.
    for (const QString& deep : {nested("(", ")", 100000), nested("NOT ", "", 100000), nested("LOWER(", ")", 100000),
                                nested("(NOT ", ")", 50000)}) {
        try {
            table->SetFilter(deep);
            ADD_FAILURE() << "accepted " << qPrintable(deep.left(20));
        } catch (const EMemTableError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("nested more than")) << qPrintable(deep.left(20));
        }
    }
    // The refused filters left the earlier PC1 or PC3 filter in place.
    table->SetFiltered(true);
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC1", "PC3"}));
}

TEST(MemTableFilter, CallbackAndRowsThatStopMatching) {
    auto table = QueueTable();
    for (int i = 0; i < 4; ++i)
        AddMachine(*table, i % 2 ? "ODD" : "EVEN", QStringLiteral("PC%1").arg(i));
    // With no filter text set, the callback alone decides which rows show.
    table->OnFilterRecord = [](TkbmMemTable& t) { return t.FieldByName("DomainName")->AsString() == "EVEN"; };
    table->SetFiltered(true);
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC0", "PC2"}));
    // RowOfBookmark counts within the filtered view: PC2 is the second visible row, row 1.
    EXPECT_EQ(table->RowOfBookmark(table->GetBookmark()), 1);

    // An edit that makes the current row fail the filter hides it.
    table->Edit();
    table->FieldByName("DomainName")->SetAsString("ODD");
    table->Post();
    EXPECT_EQ(MachinesInCursorOrder(*table), QStringList({"PC0"}));
    // A new row that fails the filter is stored but hidden.
    AddMachine(*table, "ODD", "PC9");
    // RecordCount counts only visible rows while StoredRecordCount counts all five, and Locate
    // searches only visible rows.
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->StoredRecordCount(), 5);
    EXPECT_FALSE(table->Locate("MachineName", "PC1"));
}

namespace {
// Counts the notices a view would get, ignoring the about-to notices.
struct CountingLink : TMemTableLink {
    int resets = 0, inserts = 0, removes = 0, changes = 0;
    void TableReset() override { ++resets; }
    void RowsAboutToBeInserted(int, int) override {}
    void RowsInserted() override { ++inserts; }
    void RowsAboutToBeRemoved(int, int) override {}
    void RowsRemoved() override { ++removes; }
    void RowChanged(int) override { ++changes; }
};
} // namespace

TEST(MemTableEvents, AfterPostDeleteRefreshAndNestedSuspension) {
    auto table = QueueTable();
    int posts = 0, deletes = 0, refreshes = 0, newRecords = 0;
    table->AfterPost = [&](TkbmMemTable&) { ++posts; };
    table->AfterDelete = [&](TkbmMemTable&) { ++deletes; };
    table->AfterRefresh = [&](TkbmMemTable&) { ++refreshes; };
    table->OnNewRecord = [&](TkbmMemTable& t) {
        ++newRecords;
        t.FieldByName("ProviderName")->SetAsString("default");
    };
    CountingLink link;
    table->AddLink(&link);

    AddMachine(*table, "D", "A");
    table->Edit();
    table->FieldByName("DomainName")->SetAsString("E");
    table->Post();
    // Posts count both the append and the edit. OnNewRecord ran once, at Append. The append sent
    // one insert notice and the edit one change notice.
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(newRecords, 1);
    EXPECT_EQ(link.inserts, 1);
    EXPECT_EQ(link.changes, 1);

    // DisableControls nests. Each call needs a matching EnableControls, and only the last one
    // sends a single reset in place of the held-back notices.
    table->DisableControls();
    table->DisableControls();
    AddMachine(*table, "D", "B");
    table->Delete();
    table->EnableControls();
    EXPECT_EQ(link.resets, 0); // still suspended
    table->EnableControls();
    EXPECT_EQ(link.resets, 1);
    EXPECT_EQ(link.inserts, 1);
    EXPECT_EQ(posts, 3); // events are not suspended, only the views
    EXPECT_EQ(deletes, 1);

    // Refresh fires AfterRefresh and resets the views.
    table->Refresh();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(link.resets, 2);
    table->RemoveLink(&link);
}

TEST(MemTableLock, NestsAndCanBeReleasedForAnAbandonedThread) {
    TkbmMemTable table;
    std::atomic<Qt::HANDLE> scanThread{nullptr};
    std::atomic<bool> unlockResult{true};
    std::atomic<bool> mayFinish{false};
    QThread* scan = QThread::create([&] {
        // Taking the lock twice on one thread nests rather than blocking.
        table.Lock();
        table.Lock();
        scanThread = QThread::currentThreadId();
        while (!mayFinish)
            QThread::msleep(1);
        unlockResult = table.Unlock(); // too late: the lock was released for it
    });
    scan->start();
    while (!scanThread)
        QThread::msleep(1);

    // While the scan thread holds the lock, TryLock gives up after 20 ms.
    EXPECT_FALSE(table.TableLock().TryLock(20));
    EXPECT_FALSE(table.Unlock()); // not the owner
    // ReleaseFor drops the lock held twice by the given thread, so this thread can take it with no
    // wait.
    EXPECT_TRUE(table.TableLock().ReleaseFor(scanThread));
    EXPECT_TRUE(table.TableLock().TryLock(0));
    EXPECT_TRUE(table.TableLock().IsHeldByCurrentThread());

    mayFinish = true;
    scan->wait();
    delete scan;
    EXPECT_FALSE(unlockResult);
    EXPECT_TRUE(table.TableLock().IsHeldByCurrentThread()); // the old owner's unlock changed nothing
    // One Unlock is enough because this thread took the lock once.
    EXPECT_TRUE(table.Unlock());
    EXPECT_FALSE(table.TableLock().IsLocked());
}

TEST(MemTableLock, WaitsForTheHolder) {
    TkbmMemTable table;
    table.Lock();
    std::atomic<bool> got{false};
    QThread* other = QThread::create([&] {
        table.Lock();
        got = true;
        table.Unlock();
    });
    other->start();
    // The other thread blocks in Lock; 30 ms gives it time to show it has not got past.
    QThread::msleep(30);
    EXPECT_FALSE(got);
    table.Unlock();
    other->wait();
    delete other;
    EXPECT_TRUE(got);
}

TEST(MemTableLock, TheLockCheckCountsWhatAnotherThreadDoesWithoutTheLockWhileAWriterHoldsIt) {
    // Another thread takes the lock, reads or writes a row under it and keeps the lock or lets it go; then this
    // thread reads or writes without the lock.
    struct Case {
        const char* Name;
        bool CheckOn;
        bool HolderWrites;
        bool HolderKeepsLock;
        bool Write;
        bool Counted;
    };
    const Case cases[] = {
        {"a read while the writer holds the lock", true, true, true, false, true},
        {"a write while the writer holds the lock", true, true, true, true, true},
        {"a read while the holder has only read", true, false, true, false, false},
        {"a read once the writer has let go", true, true, false, false, false},
        {"a read with the check off", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto table = QueueTable();
        // SetLockCheck is a static switch shared by all tables, so each case turns it off again
        // before reading the count.
        TkbmMemTable::SetLockCheck(c.CheckOn);
        std::atomic<bool> ready{false};
        std::atomic<bool> release{false};
        QThread* holder = QThread::create([&] {
            table->Lock();
            if (c.HolderWrites)
                AddMachine(*table, QStringLiteral("CORP"), QStringLiteral("PC-XP01"));
            else
                EXPECT_EQ(table->RecordCount(), 0);
            if (!c.HolderKeepsLock)
                table->Unlock();
            ready = true;
            while (!release)
                QThread::msleep(1);
            if (c.HolderKeepsLock)
                table->Unlock();
        });
        holder->start();
        while (!ready)
            QThread::msleep(1);
        // This thread acts while the holder waits for release, holding the lock or not as the case
        // says.
        if (c.Write)
            table->EmptyTable();
        else
            table->RecordCount();
        release = true;
        holder->wait();
        delete holder;
        TkbmMemTable::SetLockCheck(false);
        // Only an unlocked access while a thread that has written still holds the lock is counted,
        // and only with the check on.
        EXPECT_EQ(table->AccessesOutsideLock() > 0, c.Counted);
    }
}

namespace {
// A format that writes some bytes and then fails, as a full disk would.
struct FailingFormat : TMemTableFormat {
    bool fail = true;
    void SaveTableToStream(TkbmMemTable&, QIODevice& stream) override {
        stream.write("new contents");
        if (fail)
            throw EMemTableError("disk full");
    }
    void LoadTableFromStream(TkbmMemTable&, QIODevice&) override {}
};
} // namespace

TEST(MemTableFiles, AFailedSaveKeepsThePreviousFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Machines.nml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }
    TkbmMemTable table;
    FailingFormat format;
    // The failed save leaves the earlier file as it was and no extra file in the directory, so the
    // partial write never reaches the target.
    EXPECT_THROW(table.SaveToFileViaFormat(path, &format), EMemTableError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old contents");
    file.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Machines.nml"}); // no temporary left

    format.fail = false;
    table.SaveToFileViaFormat(path, &format);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new contents");

    try {
        // SaveToFile with no format set throws.
        table.SaveToFile(path);
        ADD_FAILURE();
    } catch (const EMemTableError& e) {
        EXPECT_EQ(e.Message(), "No format specified.");
    }
    // Loading a file that does not exist throws.
    EXPECT_THROW(table.LoadFromFileViaFormat(dir.filePath("missing.nml"), &format), EMemTableError);
}

TEST(MemTableSnapshot, RestoresFieldsRecordsAndCounters) {
    auto table = QueueTable();
    AddMachine(*table, "D", "A");
    AddMachine(*table, "D", "B");
    TField* machine = table->FieldByName("MachineName");
    // The snapshot holds the fields, rows and ID counter; machine points to a field object taken
    // before it.
    const auto snapshot = table->TakeSnapshot();

    table->Close();
    table->DestroyFields();
    table->AddField("Other", ftInteger);
    table->Open();
    // After DestroyFields the old field object still exists but is detached, with index -1.
    EXPECT_EQ(machine->Index(), -1);
    EXPECT_TRUE(machine->IsNull()); // a stale field reads null instead of crashing

    table->RestoreSnapshot(snapshot);
    // Restoring brings back the same field object, both rows with the cursor on the last, and the
    // counter, so the next ID is 2.
    EXPECT_EQ(table->FieldByName("MachineName"), machine);
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(machine->AsString(), "B");
    AddMachine(*table, "D", "C");
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
}
