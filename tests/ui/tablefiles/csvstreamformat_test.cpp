/*
 * Exercises the CSV stream format of the in-memory table through whole loads and saves. Fixture
 * files are loaded with LoadFromFileViaFormat and written back with SaveToBytes, while single
 * record lines go through LoadFromBytes. The checks cover field definitions and typed values,
 * texts that ignore the process locale, header matching, failed loads that must leave the table as
 * it was, write options, the token rules, and the load findings on quotes, cut lines and NUL
 * bytes. They also cover the load and save events, byte encoding and Assign. Each test builds its
 * own format object, because the load findings are read back from the format that did the load.
 */
#include "ui/tablefiles/csvstreamformat.h"

#include "tabletestsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tablefiles_test;

namespace {
// A definition-file table as the program keeps it: its fields come from the file.
std::unique_ptr<TkbmMemTable> LoadedTable(const char* fixture, TkbmCSVStreamFormat& format) {
    // The table starts with no fields, so the fixture's definition block supplies them all; the
    // caller's format object keeps its settings for later saves and for its findings.
    auto table = std::make_unique<TkbmMemTable>();
    table->LoadFromFileViaFormat(testsupport::DataPath(fixture), &format);
    return table;
}

QString Value(TkbmMemTable& table, int row, const char* field) {
    // Reads the cell by row number and field index, so the cursor does not move, then turns the
    // stored variant into text.
    return table.RowValue(row, table.FieldByName(field)->Index()).toString();
}
} // namespace

TEST(CsvTableFile, FixturesReadAndWriteBackByteForByte) {
    // Each fixture must come back unchanged after a load and a save with default options, so the
    // definition block, quoting and line ends must all be rewritten exactly as read.
    for (const char* fixture : {"ShortCut_FileCopy.dat", "ShortCut_Normal.dat", "AllFieldTypes.csv"}) {
        SCOPED_TRACE(fixture);
        // A new format for each fixture, so no findings or settings carry over from the previous
        // one.
        TkbmCSVStreamFormat format;
        auto table = LoadedTable(fixture, format);
        EXPECT_GT(table->RecordCount(), 0);
        EXPECT_EQ(SaveToBytes(*table, format), Fixture(fixture));
    }
}

TEST(CsvTableFile, DefinitionFileValues) {
    TkbmCSVStreamFormat format;
    auto table = LoadedTable("ShortCut_FileCopy.dat", format);
    // FieldNames pairs each name with its type; the size of 100 checked next also comes from the
    // definition block, not from the values.
    EXPECT_EQ(FieldNames(*table),
              QStringList({"ShortCutName:String", "SourceLinkFileName:String", "ShellSpecialFolder:String"}));
    EXPECT_EQ(table->FieldByName("ShellSpecialFolder")->Size(), 100);
    // The raw string keeps the backslashes and percent signs as the file stores them, unexpanded.
    EXPECT_EQ(Value(*table, 0, "SourceLinkFileName"), R"(\\server\share\%username%\App.lnk)");
    // UTF-8 text and quote characters inside a quoted value survive the load.
    EXPECT_EQ(Value(*table, 1, "ShortCutName"), QString::fromUtf8("Caf\xc3\xa9 \"menu\""));
    // A quoted value may hold a CR LF pair without ending the record.
    EXPECT_EQ(Value(*table, 1, "SourceLinkFileName"), "C:\\Links\\Line1\r\nLine2.lnk");

    // A second load replaces the fields and rows: the file's records are there once.
    table->LoadFromFileViaFormat(testsupport::DataPath("ShortCut_FileCopy.dat"), &format);
    // Two records, not four: the second load dropped the rows of the first before adding its own.
    EXPECT_EQ(table->RecordCount(), 2);

    // The same format object is reused for a second file and keeps working.
    auto normal = LoadedTable("ShortCut_Normal.dat", format);
    // First puts the cursor on row 0, which the FieldByName reads below use.
    normal->First();
    EXPECT_FALSE(normal->FieldByName("WorkingDir")->IsNull()); // "" is an empty text
    EXPECT_EQ(normal->FieldByName("WorkingDir")->AsString(), "");
    EXPECT_TRUE(normal->FieldByName("Description")->IsNull()); // nothing between the commas
    EXPECT_EQ(normal->FieldByName("TargetFileName")->AsString(), R"(%SystemRoot%\notepad.exe)");
}

TEST(CsvTableFile, EveryFieldType) {
    TkbmCSVStreamFormat format;
    // Required, the single index on Name and its options are all taken from the definition block.
    auto table = LoadedTable("AllFieldTypes.csv", format);
    ASSERT_EQ(table->RecordCount(), 4);
    EXPECT_TRUE(table->FieldByName("Name")->Required());
    ASSERT_EQ(table->IndexDefs().size(), 1u);
    EXPECT_EQ(table->IndexDefs()[0].Fields, "Name");
    // Both flags are ORed into one option set, so the index must be case-insensitive and unique
    // together.
    EXPECT_EQ(table->IndexDefs()[0].Options, TIndexOptions(ixCaseInsensitive | ixUnique));

    table->First();
    EXPECT_EQ(table->FieldByName("Small")->AsInteger(), -5);
    EXPECT_TRUE(table->FieldByName("Flag")->AsBoolean());
    EXPECT_DOUBLE_EQ(table->FieldByName("Ratio")->AsFloat(), 12.5);
    EXPECT_DOUBLE_EQ(table->FieldByName("Amount")->AsFloat(), 1.5);
    // Date-only and time-only fields are compared through Value() as QDate and QTime.
    EXPECT_EQ(table->FieldByName("Day")->Value().toDate(), QDate(2023, 3, 15));
    EXPECT_EQ(table->FieldByName("Clock")->Value().toTime(), QTime(13, 14, 15));
    EXPECT_EQ(table->FieldByName("Stamp")->AsDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    EXPECT_EQ(table->FieldByName("Notes")->AsString(), QString::fromUtf8("line1\r\nline2 \xe4\xb8\xad"));
    EXPECT_EQ(table->FieldByName("Data")->AsBytes(), QByteArray("\x01\x02", 2));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this passes only if the large
    // integer never goes through floating point.
    EXPECT_EQ(table->FieldByName("Big")->AsLargeInt(), 9007199254740993LL);
    table->Next();
    EXPECT_FALSE(table->FieldByName("Flag")->AsBoolean());
    // 1e20 and, on the third record, 1e-5 check that exponent forms are read.
    EXPECT_DOUBLE_EQ(table->FieldByName("Ratio")->AsFloat(), 1e20);
    // A stamp at midnight still reads back as a date and time.
    EXPECT_EQ(table->FieldByName("Stamp")->AsDateTime(), QDateTime(QDate(2023, 3, 16), QTime(0, 0)));
    EXPECT_EQ(table->FieldByName("Data")->AsBytes(), "abc");
    EXPECT_EQ(table->FieldByName("Notes")->AsString(), ""); // an empty text, not null
    table->Next();
    // An empty Small column loads as null rather than zero.
    EXPECT_TRUE(table->FieldByName("Small")->IsNull());
    EXPECT_DOUBLE_EQ(table->FieldByName("Ratio")->AsFloat(), 1e-5);
    table->Next();
    EXPECT_EQ(table->FieldByName("Notes")->AsString(), "100%");
    // A value with four decimal places checks that Amount keeps them all.
    EXPECT_DOUBLE_EQ(table->FieldByName("Amount")->AsFloat(), 1234567.8901);
}

TEST(CsvTableFile, NeutralFormatsWhateverTheUsersLocale) {
    // A save-field handler that changes nothing sees and writes the same neutral texts.
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "with a save-field handler" : "without a handler");
        // The current default is kept so it can be restored at the end of each pass.
        const QLocale previous;
        // The German locale uses a decimal comma, so a writer that followed the process locale
        // would change the output bytes.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TkbmCSVStreamFormat format;
        auto table = LoadedTable("AllFieldTypes.csv", format);
        QStringList dates;
        if (withHandler) {
            // The lambda captures dates by reference and collects only the Stamp texts, in record
            // order.
            format.OnFormatSaveField = [&](TkbmCustomCSVStreamFormat&, TField* field, QString& text, bool&) {
                if (field->FieldName() == "Stamp")
                    dates << text;
            };
        }
        const QByteArray saved = SaveToBytes(*table, format);
        EXPECT_EQ(QLocale().language(), QLocale::German); // nothing process-wide was touched
        // Restored inside the loop, so later passes and tests start from the previous default.
        QLocale::setDefault(previous);
        EXPECT_EQ(saved, Fixture("AllFieldTypes.csv"));
        if (withHandler) {
            // The handler sees day/month/year texts; the midnight stamp arrives as the date alone,
            // and the third record's stamp as an empty text.
            EXPECT_EQ(dates, QStringList({"15/03/2023 12:00:00", "16/03/2023", "", "01/01/2000 00:00:01"}));
        }
    }
}

TEST(CsvTableFile, ColumnsAreMatchedByDisplayLabel) {
    TkbmMemTable table;
    table.AddField("Name", ftString, 20);
    table.AddField("Enabled", ftBoolean);
    table.AddField("Count", ftInteger);
    table.Open();
    // A row that exists before the load, used to show the file's rows are added and not put in its
    // place.
    table.Append();
    table.FieldByName("Name")->SetAsString("existing");
    table.Post();
    TkbmCSVStreamFormat format;
    table.LoadFromFileViaFormat(testsupport::DataPath("UnknownHeaderColumn.csv"), &format);
    // No definition block: the rows are added. "Extra" matches no field; "true" is not the true text;
    // the short line leaves the later columns unset.
    EXPECT_EQ(Rows(table),
              QStringList({"existing|<null>|<null>", "a|false|<null>", "b|true|<null>", "c|<null>|<null>"}));
}

TEST(CsvTableFile, DamagedFilesFailAndLeaveTheTableAsItWas) {
    struct Case {
        const char* fixture;
        const char* message;
    };
    // Each fixture fails at a different stage: field type, field size, a value, a date or
    // date-time year out of range, and a file with no field definitions. The messages are compared
    // whole.
    const Case cases[] = {
        {"UnknownCsvFieldType.dat",
         "Unknown field type (WideString) in CSV file. (Size=WideString,20,\"Size\",\"\",20,Data,\"\")"},
        {"BadCsvSize.dat", "'abc' is not a valid integer value"},
        {"BadCsvValue.csv", "'12x' is not a valid integer value"},
        {"DateOfYear999999999.csv", "'01/01/999999999' is not a valid date"},
        {"DateTimeOfYear999999999.csv", "'31/12/999999999 23:59:59' is not a valid date and time"},
        {"NoFieldDefinitions.dat", "Couldnt determine field count for load."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TkbmCSVStreamFormat format;
        // A freshly loaded table for each case, so its rows and field objects are known before the
        // failing load.
        auto table = LoadedTable("ShortCut_FileCopy.dat", format);
        // The field pointer is kept to prove the failed load did not replace the field objects.
        TField* name = table->FieldByName("ShortCutName");
        const QStringList before = Rows(*table);
        try {
            table->LoadFromFileViaFormat(testsupport::DataPath(c.fixture), &format);
            // Reached only if no exception was thrown.
            ADD_FAILURE() << "loaded";
        } catch (const EMemTableError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // After the failure, rows, fields, open state, control state and table lock must all be as
        // they were.
        EXPECT_EQ(Rows(*table), before);
        EXPECT_EQ(table->FieldByName("ShortCutName"), name);
        EXPECT_TRUE(table->Active());
        EXPECT_FALSE(table->ControlsDisabled());
        EXPECT_FALSE(table->TableLock().IsLocked());
    }
}

TEST(CsvTableFile, AnEmptyFileChangesNothing) {
    TkbmCSVStreamFormat format;
    auto table = LoadedTable("ShortCut_FileCopy.dat", format);
    const QStringList before = Rows(*table);
    // An empty file throws nothing and, unlike a normal second load, keeps the rows instead of
    // clearing them.
    table->LoadFromFileViaFormat(testsupport::DataPath("EmptyFile.dat"), &format);
    EXPECT_EQ(Rows(*table), before);
}

TEST(CsvTableFile, ReadOnlyFlagIsFoundAnywhereInTheDefinition) {
    TkbmCSVStreamFormat format;
    // The label itself holds a comma; the read-only flag is still found and the label is kept
    // whole.
    auto table = LoadedTable("LabelWithRO.dat", format);
    EXPECT_TRUE(table->FieldByName("Icon")->ReadOnly());
    EXPECT_EQ(table->FieldByName("Icon")->DisplayLabel(), "Icon,ROW");
    EXPECT_EQ(table->RecordCount(), 1);
}

TEST(CsvTableFile, SavingDeltasFailsBeforeWriting) {
    TkbmCSVStreamFormat format;
    auto table = LoadedTable("ShortCut_FileCopy.dat", format);
    QTemporaryDir dir;
    const QString path = dir.filePath("ShortCut_FileCopy.dat");
    // A copy of the fixture sits at the target path, so any write before the failure would show in
    // its bytes.
    QFile::copy(testsupport::DataPath("ShortCut_FileCopy.dat"), path);
    // Asking for deltas in CSV must be refused before the file is opened for writing.
    format.sfDeltas = sfSaveDeltas;
    try {
        table->SaveToFileViaFormat(path, &format);
        ADD_FAILURE();
    } catch (const EMemTableError& e) {
        EXPECT_EQ(e.Message(), "Saving deltas is supported only in binary format.");
    }
    EXPECT_EQ(testsupport::ReadFile(path), Fixture("ShortCut_FileCopy.dat")); // the previous file is kept
    // Controls are enabled again even though the save threw.
    EXPECT_FALSE(table->ControlsDisabled());
}

TEST(CsvTableFile, WritingOptions) {
    // A table of one text, one integer, one null text: the record line under each option set.
    TkbmMemTable table;
    table.AddField("Text", ftString, 20);
    table.AddField("Number", ftInteger);
    table.AddField("Empty", ftString, 20);
    // An invisible field, used to show what the visibility options drop or keep.
    table.AddField("Hidden", ftString, 20)->SetVisible(false);
    table.Open();
    table.Append();
    // The value holds a quote and a semicolon: the quote is doubled, and the semicolon needs
    // nothing under a comma delimiter.
    table.FieldByName("Text")->SetAsString("a\"b;c");
    table.FieldByName("Number")->SetAsInteger(42);
    table.FieldByName("Hidden")->SetAsString("h");
    table.Post();

    struct Case {
        const char* name;
        std::function<void(TkbmCSVStreamFormat&)> setup;
        QByteArray expected; // header and record lines
    };
    // With default options every value is quoted, including the integer, and a null value is
    // written as nothing between two delimiters.
    const Case cases[] = {
        {"defaults", [](TkbmCSVStreamFormat&) {},
         "\"Text\",\"Number\",\"Empty\",\"Hidden\",\r\n\"a\"\"b;c\",\"42\",,\"h\",\r\n"},
        {"quote only strings", [](TkbmCSVStreamFormat& f) { f.sfQuoteOnlyStrings = sfSaveQuoteOnlyStrings; },
         "\"Text\",\"Number\",\"Empty\",\"Hidden\",\r\n\"a\"\"b;c\",42,,\"h\",\r\n"},
        {"no header", [](TkbmCSVStreamFormat& f) { f.sfNoHeader = sfSaveNoHeader; }, "\"a\"\"b;c\",\"42\",,\"h\",\r\n"},
        {"no invisible fields, placeholders",
         [](TkbmCSVStreamFormat& f) {
             // Clearing sfNonVisible drops the invisible field; with placeholders its column stays
             // in the header and its value is written empty.
             f.sfNonVisible = {};
             f.sfPlaceHolders = sfSavePlaceholders;
         },
         "\"Text\",\"Number\",\"Empty\",\"Hidden\",\r\n\"a\"\"b;c\",\"42\",,,\r\n"},
        {"no invisible fields", [](TkbmCSVStreamFormat& f) { f.sfNonVisible = {}; },
         "\"Text\",\"Number\",\"Empty\",\r\n\"a\"\"b;c\",\"42\",,\r\n"},
        {"semicolons, no record delimiter, no quote",
         [](TkbmCSVStreamFormat& f) {
             f.SetCSVFieldDelimiter(';');
             // With a zero record delimiter the comma that otherwise ends each line is left out;
             // with a zero quote, texts are written bare, so the quote and semicolon inside them
             // are not escaped.
             f.CSVRecordDelimiter = '\0';
             f.CSVQuote = '\0';
         },
         "Text;Number;Empty;Hidden\r\na\"b;c;42;;h\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TkbmCSVStreamFormat format;
        // sfDef is cleared so no definition block is written, leaving only header and record lines
        // to compare.
        format.sfDef = {};
        c.setup(format);
        EXPECT_EQ(SaveToBytes(table, format), c.expected);
    }
    TkbmCSVStreamFormat format;
    // A zero field delimiter is refused and the comma kept.
    format.SetCSVFieldDelimiter('\0');
    EXPECT_EQ(format.CSVFieldDelimiter(), ',');
}

TEST(CsvTableFile, ReadingValues) {
    // ReadToken's rules on single record lines of a three-text table.
    struct Case {
        QByteArray line;
        QStringList row;
    };
    const Case cases[] = {
        {"\"a\",\"b\",\"c\",", {"a", "b", "c"}},
        {"\"a\"\"q\",,\"\",", {"a\"q", "<null>", ""}},
        {"plain,un quoted,x", {"plain", "un quoted", "x"}},
        {"\"open", {"", "<null>", "<null>"}},                         // no closing quote: nothing gathered
        {"\"ab\"\"cd", {"ab\"", "<null>", "<null>"}},                 // up to the last doubled quote
        {"\"%%u0041%u00\",\"%x%\"", {"%u0041%u00", "%x%", "<null>"}}, // not escapes: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        TkbmMemTable table;
        for (const char* name : {"A", "B", "C"})
            table.AddField(name, ftString, 20);
        table.Open();
        TkbmCSVStreamFormat format;
        // Without a header the single line is read as a record.
        format.sfNoHeader = sfLoadNoHeader;
        LoadFromBytes(table, format, c.line + "\r\n");
        // Rows joins a record's values with '|' and shows null as <null>; each case yields exactly
        // one row.
        EXPECT_EQ(Rows(table), QStringList{c.row.join(u'|')});
    }
}

TEST(CsvTableFile, ALoadTellsOfStrayQuotesAndACutLastLine) {
    // A three-text table with its header; the load reads on regardless, the findings say what it met.
    const QByteArray header = "\"A\",\"B\",\"C\",\r\n";
    struct Case {
        const char* name;
        QByteArray source;
        bool headerRead;
        qint64 firstBrokenQuoteLine;
        bool lastLineCut;
        // Lines counts the header too; a last line without a line break still counts, as in the
        // second case.
        qint64 lines;
    };
    const Case cases[] = {
        {"whole", header + "\"a\",\"b\"\"q\",,\r\n\"d\",\"e\",\"f\",\r\n", true, 0, false, 3},
        {"whole without the last line break", header + "\"a\",\"b\",\"c\",", true, 0, false, 2},
        {"a value whose closing quote is missing", header + "\"a,\"b\",\"c\",\r\n\"d\",\"e\",\"f\",\r\n", true, 2,
         false, 3},
        {"cut inside the last value", header + "\"a\",\"b\",\"c\",\r\n\"d\",\"e", true, 3, true, 3},
        {"cut between the last line's values", header + "\"a\",\"b\",\"c\",\r\n\"d\",", true, 0, true, 3},
        {"a short line before whole ones", header + "\"d\",\r\n\"a\",\"b\",\"c\",\r\n", true, 0, false, 3},
        {"cut inside the header", "\"A\",\"B", true, 1, true, 1},
        {"empty", "", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TkbmMemTable table;
        for (const char* name : {"A", "B", "C"})
            table.AddField(name, ftString, 20);
        table.Open();
        TkbmCSVStreamFormat format;
        LoadFromBytes(table, format, c.source);
        const TCsvLoadFindings& found = format.LastLoadFindings();
        EXPECT_EQ(found.HeaderRead, c.headerRead);
        EXPECT_EQ(found.FirstBrokenQuoteLine, c.firstBrokenQuoteLine);
        EXPECT_EQ(found.LastLineCut, c.lastLineCut);
        EXPECT_EQ(found.Lines, c.lines);
    }
    // The stray quote shifts the values after it: what the findings warn of.
    TkbmMemTable table;
    for (const char* name : {"A", "B", "C"})
        table.AddField(name, ftString, 20);
    table.Open();
    TkbmCSVStreamFormat format;
    LoadFromBytes(table, format, header + "\"a,\"b\",\"c\",\r\n");
    // The value opened before a is closed only by the quote before b, so A gets "a," and the later
    // values move one column left.
    EXPECT_EQ(Rows(table), QStringList{"a,|,|"});
}

// A NUL byte is no fault of every CSV file (a value changed by OnFormatSaveField may hold one between its quotes):
// the load reads on as it always did (a NUL byte ends a line) and tells where it met the first, for the owner of a
// file of texts alone to call it damage.
TEST(CsvTableFile, ALoadTellsWhereItMetTheFirstNulByte) {
    const QByteArray header = "\"A\",\"B\",\"C\",\r\n";
    const QByteArray row = "\"a\",\"b\",\"c\",\r\n";
    // 10000 characters is past the first read.
    const QByteArray longRow = "\"" + QByteArray(10000, 'x') + "\",\"b\",\"c\",\r\n"; // past the first read
    struct Case {
        const char* name;
        QByteArray source;
        // -1 when no NUL byte is met; otherwise the byte offset from the start of the data.
        qint64 firstNulByte;
        QStringList rows;
    };
    const Case cases[] = {
        {"none", header + row, -1, {"a|b|c"}},
        {"zeros from a line end on", header + row + QByteArray(600, '\0'), header.size() + row.size(), {"a|b|c"}},
        {"zeros only", QByteArray(600, '\0'), 0, {}},
        {"zeros after a long line",
         header + longRow + QByteArray(9000, '\0'),
         header.size() + longRow.size(),
         {QString(10000, u'x') + "|b|c"}},
        {"one between two values",
         header + "\"a\"," + QByteArray(1, '\0') + "\"b\",\"c\",\r\n",
         header.size() + 4,
         {"a|<null>|<null>", "b|c|<null>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TkbmMemTable table;
        for (const char* name : {"A", "B", "C"})
            table.AddField(name, ftString, 10000);
        table.Open();
        TkbmCSVStreamFormat format;
        LoadFromBytes(table, format, c.source);
        EXPECT_EQ(format.LastLoadFindings().FirstNulByte, c.firstNulByte);
        EXPECT_EQ(Rows(table), c.rows);
    }
}

TEST(CsvTableFile, FormatEventsChangeTexts) {
    TkbmCSVStreamFormat format;
    auto table = LoadedTable("ShortCut_FileCopy.dat", format);
    // Uppercases the folder texts and turns RSFPROGRAMS into a null, so the saved file shows both
    // kinds of change.
    format.OnFormatSaveField = [](TkbmCustomCSVStreamFormat&, TField* field, QString& text, bool& isNull) {
        if (field->FieldName() == "ShellSpecialFolder") {
            text = text.toUpper();
            isNull = text == "RSFPROGRAMS";
        }
    };
    const QByteArray saved = SaveToBytes(*table, format);
    EXPECT_TRUE(saved.contains("\"RSFDESKTOP\","));
    // The nulled value is written as nothing before the final comma of row 2.
    EXPECT_TRUE(saved.contains("Line2.lnk\",,\r\n"));

    // The save handler is cleared so only the load handler acts on the reload.
    format.OnFormatSaveField = nullptr;
    format.OnFormatLoadField = [](TkbmCustomCSVStreamFormat&, TField*, QString& text, bool&) { text += "!"; };
    auto again = std::make_unique<TkbmMemTable>();
    // again has no fields; the definition block in the saved bytes supplies them.
    LoadFromBytes(*again, format, saved);
    EXPECT_EQ(Value(*again, 0, "ShellSpecialFolder"), "RSFDESKTOP!");
}

TEST(CsvTableFile, ByteEncoding) {
    EXPECT_EQ(TkbmCustomCSVStreamFormat::EncodeBytes(QByteArray("\x01\x02", 2)), "!( ");
    EXPECT_EQ(TkbmCustomCSVStreamFormat::EncodeBytes("abc"), "A)V8");
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    for (int n : {0, 1, 2, 3, 4, 255, 256}) {
        const QByteArray text = TkbmCustomCSVStreamFormat::EncodeBytes(all.left(n));
        // Each 3 bytes become 4 characters, and a partial group is rounded up: for n = 2, (8 + 2)
        // / 3 = 3 characters; for n = 3, 14 / 3 = 4; for n = 0, none.
        EXPECT_EQ(text.size(), (4 * n + 2) / 3);
        // Every length, including 255 and 256, must decode back to the same bytes.
        EXPECT_EQ(TkbmCustomCSVStreamFormat::DecodeBytes(text), all.left(n));
    }
}

TEST(CsvTableFile, AssignCopiesTheCsvSettings) {
    TkbmCSVStreamFormat source;
    // The quote, field delimiter and record delimiter differ from the defaults seen in the writing
    // tests, so the checks can tell a copied value from a default.
    source.CSVQuote = '\'';
    source.SetCSVFieldDelimiter(';');
    source.CSVRecordDelimiter = '\0';
    source.CSVTrueString = "yes";
    source.sfLocalFormat = sfSaveLocalFormat;
    source.sfPlaceHolders = sfSavePlaceholders;
    source.sfQuoteOnlyStrings = sfSaveQuoteOnlyStrings;
    source.sfNoHeader = sfSaveNoHeader;
    source.sfDef = {};
    TkbmCSVStreamFormat target;
    target.Assign(source);
    EXPECT_EQ(target.CSVQuote, '\'');
    EXPECT_EQ(target.CSVFieldDelimiter(), ';');
    EXPECT_EQ(target.CSVRecordDelimiter, '\0');
    EXPECT_EQ(target.CSVTrueString, "yes");
    EXPECT_TRUE(target.Has(sfSaveLocalFormat));
    EXPECT_TRUE(target.Has(sfSavePlaceholders));
    EXPECT_FALSE(target.Has(sfSaveQuoteOnlyStrings));
    EXPECT_FALSE(target.Has(sfSaveNoHeader));
    EXPECT_FALSE(target.Has(sfSaveDef));
    EXPECT_EQ(target.Version(), "3.00");
}
