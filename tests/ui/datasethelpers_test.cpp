/*
 * Checks the data-set helpers in ui/datasethelpers.h: copying the current record between in-memory
 * tables with a case-insensitive list of fields to skip, and how failed copies are rolled back. It
 * also covers the bookmark list's change notices and the SQL parameter list. Parameters sharing a
 * name, compared without case, hold one value and type. The parameter list is also read from a
 * stored byte stream. Errors surface through GetLastErrorText/GetLastErrorCode or as thrown
 * Exception objects whose messages the tests compare.
 */
#include "ui/datasethelpers.h"

#include "core/log.h"

#include <QIODevice>
#include <gtest/gtest.h>

namespace {

// A machine row to copy: ID, Node, MachineName, Description (null).
struct Tables {
    // Source holds one row, with Description left null. Dest already holds a different row, so a
    // test can tell an overwrite from an append and skipped fields from copied ones.
    Tables() {
        for (TkbmMemTable* t : {&Source, &Dest}) {
            t->AddField("ID", ftInteger);
            t->AddField("Node", ftInteger);
            t->AddField("MachineName", ftString, 40);
        }
        // Description is added last on both tables so the two field layouts match.
        Source.AddField("Description", ftString, 80);
        Dest.AddField("Description", ftString, 80);
        Source.Open();
        Dest.Open();
        Source.Append();
        Source.FieldByName("ID")->SetAsInteger(7);
        Source.FieldByName("Node")->SetAsInteger(3);
        Source.FieldByName("MachineName")->SetAsString("PC1");
        Source.Post();
        Dest.Append();
        Dest.FieldByName("ID")->SetAsInteger(100);
        Dest.FieldByName("Node")->SetAsInteger(200);
        Dest.FieldByName("MachineName")->SetAsString("OLD");
        Dest.FieldByName("Description")->SetAsString("kept?");
        Dest.Post();
    }
    TkbmMemTable Source{"Source"};
    TkbmMemTable Dest{"Dest"};
};

TEST(RecordCopy, SkippedFieldsStayWhateverTheirCase) {
    // Each spelling names the same two fields, which shows that skip names are split on ';' and
    // matched without regard to case.
    for (const QString skip : {"ID;Node", "id;NODE", "Node;Id"}) {
        Tables t;
        // With both flags false the copy overwrites Dest's current row, so the count stays 1. ID
        // and Node keep 100 and 200, and the source's null Description replaces "kept?".
        ASSERT_TRUE(CopyCurrentRecordExcept(t.Source, t.Dest, skip, false, false));
        EXPECT_EQ(t.Dest.State(), dsBrowse);
        EXPECT_EQ(t.Dest.RecordCount(), 1);
        EXPECT_EQ(t.Dest.FieldByName("ID")->AsInteger(), 100);
        EXPECT_EQ(t.Dest.FieldByName("Node")->AsInteger(), 200);
        EXPECT_EQ(t.Dest.FieldByName("MachineName")->AsString(), "PC1");
        EXPECT_TRUE(t.Dest.FieldByName("Description")->IsNull()); // null stays null
    }
    Tables t;
    // With the first flag true the row is appended, so the count becomes 2, and with no skip list
    // the ID is copied as well.
    ASSERT_TRUE(CopyCurrentRecord(t.Source, t.Dest, true, false));
    EXPECT_EQ(t.Dest.RecordCount(), 2);
    EXPECT_EQ(t.Dest.FieldByName("ID")->AsInteger(), 7);
}

TEST(RecordCopy, AMissingFieldAbortsAndLeavesNoHalfFilledRecord) {
    Tables t;
    TkbmMemTable narrow("Narrow");
    narrow.AddField("MachineName", ftString, 40);
    narrow.AddField("Node", ftInteger);
    narrow.Open();
    // narrow lacks the source's ID and Description fields. With these flags the copy fails with
    // "Operation aborted" and the caller-text error code. The table is left browsing with no
    // record added.
    EXPECT_FALSE(CopyCurrentRecordExcept(t.Source, narrow, "", false, true));
    EXPECT_EQ(GetLastErrorText(), "Operation aborted");
    EXPECT_EQ(GetLastErrorCode(), DWORD(ecCallerText));
    EXPECT_EQ(narrow.State(), dsBrowse);
    EXPECT_EQ(narrow.RecordCount(), 0);
    // A later post finds nothing half-filled.
    narrow.Append();
    narrow.FieldByName("MachineName")->SetAsString("X");
    narrow.Post();
    EXPECT_EQ(narrow.RecordCount(), 1);

    // The same source and target succeed once the first flag is true, so those flags decide
    // whether fields the target lacks stop the copy.
    EXPECT_TRUE(CopyCurrentRecordExcept(t.Source, narrow, "", true, true));
    EXPECT_EQ(narrow.RecordCount(), 2);
    EXPECT_EQ(narrow.FieldByName("MachineName")->AsString(), "PC1");
}

TEST(RecordCopy, AFailedPostIsReportedAndCancelled) {
    Tables t;
    TkbmMemTable strict("Strict");
    strict.AddField("MachineName", ftString, 40);
    // The trailing true on Domain makes the post of a copied row fail here, since the source has
    // no Domain.
    strict.AddField("Domain", ftString, 40, true);
    strict.Open();
    // The failed post is reported through the error text and cancelled, so the table is back in
    // browse with no rows.
    EXPECT_FALSE(CopyCurrentRecordExcept(t.Source, strict, "", true, true));
    EXPECT_FALSE(GetLastErrorText().isEmpty());
    EXPECT_EQ(strict.State(), dsBrowse);
    EXPECT_EQ(strict.RecordCount(), 0);
}

TEST(BookmarkList, AddsGetsAndClearsWithChangeNotices) {
    TQvyBookmarkList list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    // Add returns the new item's index.
    EXPECT_EQ(list.Add(TBookmark{5}), 0);
    EXPECT_EQ(list.Add(TBookmark{9}), 1);
    TBookmark b;
    ASSERT_TRUE(list.Get(1, b));
    EXPECT_EQ(b.Id, 9);
    // Index 2 is past the two items, so Get reports false.
    EXPECT_FALSE(list.Get(2, b));
    list.Clear();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Two adds plus the first Clear make three. The second Clear, on an empty list, sends no
    // notice, and Get sends none.
    EXPECT_EQ(changes, 3);
}

TEST(SqlParams, SameNamedParametersShareOneValue) {
    TQvyDBISAMSQLParser parser;
    TQvySQLParam* a = parser.Params.Add();
    a->Name = "Machine";
    TQvySQLParam* b = parser.Params.Add();
    b->Name = "MACHINE";
    b->SetValue(QString("PC1"));
    // Setting b also set a, because "Machine" and "MACHINE" name one parameter. The string value
    // sets the data type to ftString.
    EXPECT_EQ(a->Value().toString(), "PC1");
    EXPECT_EQ(a->DataType(), ftString);
    a->SetAsInteger(4);
    EXPECT_EQ(b->Value().toInt(), 4);
    // Lookup ignores case and returns the first parameter added under that name.
    EXPECT_EQ(parser.Params.ParamByName("machine"), a);
    try {
        // An unknown name throws, so FAIL only runs if no exception arrived.
        parser.Params.ParamByName("Domain");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Parameter 'Domain' not found");
    }
    // Kinds derived from values; a new type clears the value.
    TQvySQLParam* c = parser.Params.Add();
    c->SetValue(true);
    EXPECT_EQ(c->DataType(), ftBoolean);
    EXPECT_TRUE(c->Bound());
    // Changing the type drops the value, leaving the parameter null and unbound.
    c->SetDataType(ftString);
    EXPECT_TRUE(c->IsNull());
    EXPECT_FALSE(c->Bound());
    EXPECT_EQ(parser.NullText, "NULL");
}

TEST(SqlParams, AnObjectThatSavesItselfGivesAGraphicValue) {
    // A picture file's first bytes, as a picture would write them.
    struct Picture : IStreamSaver {
        // The char-pointer-and-length constructor keeps bytes past an embedded zero, which the
        // plain char-pointer constructor would cut off.
        void SaveToStream(QIODevice& stream) const override { stream.write(QByteArray("\x89PNG\r\n\x1a\n\0\x01", 10)); }
    } picture;
    TQvySQLParser parser;
    TQvySQLParam* p = parser.Params.Add();
    p->Name = "Logo";
    p->AssignStreamSaver(picture);
    // A stream saver yields the graphic type, and the value is exactly the bytes it wrote.
    EXPECT_EQ(p->DataType(), ftGraphic);
    EXPECT_EQ(p->Value().toByteArray(), QByteArray("\x89PNG\r\n\x1a\n\0\x01", 10));
    EXPECT_TRUE(p->Bound());
    EXPECT_FALSE(p->IsNull());
}

TEST(SqlParams, StoredDataIsReadAndUnknownVersionsAreRefused) {
    // Version 2: one parameter "ID", input, integer 42, not null, bound.
    QByteArray data = QByteArray::fromHex("0200"
                                          "01000000"
                                          "02000000"
                                          "4944"
                                          "01"
                                          "03"
                                          "04000000"
                                          "2a000000"
                                          "00"
                                          "01");
    TQvySQLParams params;
    params.ReadData(data);
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.Items(0)->Name, "ID");
    EXPECT_EQ(params.Items(0)->ParamType(), ptInput);
    EXPECT_EQ(params.Items(0)->Value().toInt(), 42);
    EXPECT_TRUE(params.Items(0)->Bound());
    // Both inputs must fail with the one message: a header that differs from the valid data's, and
    // the valid data cut three bytes short.
    for (const QByteArray& bad : {QByteArray::fromHex("0300"), data.left(data.size() - 3)}) {
        try {
            params.ReadData(bad);
            // The failing input's hex is printed so the report shows which one was accepted.
            ADD_FAILURE() << bad.toHex().constData();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unable to load bind parameters");
        }
    }
}

} // namespace
