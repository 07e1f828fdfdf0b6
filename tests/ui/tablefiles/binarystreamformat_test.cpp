/*
 * Tests TkbmBinaryStreamFormat, the binary reader and writer that a TkbmMemTable uses through
 * LoadFromFileViaFormat, SaveToFileViaFormat and SaveToStreamViaFormat. Fixture files are loaded
 * into tables built by the support helpers and must be written back byte for byte, and
 * single-field tables fix the bytes each field type is saved as. Damaged, truncated or mismatched
 * files must throw EMemTableError with a fixed message. The table must then keep its rows, fields,
 * auto-increment counter and enabled controls, with its lock released. Further tests cover the
 * stream flags for definitions, deltas, filters and append or insert, plus record events, progress
 * and compression hooks, waiting on another thread's lock, and the format's own properties.
 */
#include "ui/tablefiles/binarystreamformat.h"

#include "tabletestsupport.h"

#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tablefiles_test;

namespace {
// These tests use the flags the program itself sets through UseProgramSettings. Tests that build a
// default TkbmBinaryStreamFormat instead take the field definitions over from the file when
// loading.
std::unique_ptr<TkbmBinaryStreamFormat> ProgramFormat() {
    auto format = std::make_unique<TkbmBinaryStreamFormat>();
    UseProgramSettings(*format);
    return format;
}
} // namespace

TEST(BinaryTableFile, FixturesReadAndWriteBackByteForByte) {
    // fixture names the data file, table builds a table whose fields fit that file, and rows is
    // the record count expected after loading.
    struct Case {
        const char* fixture;
        std::function<std::unique_ptr<TkbmMemTable>()> table;
        int rows;
    };
    const Case cases[] = {
        {"MachineList.nml", MachineTable, 2},
        {"QueueTwoMachines.mdf", QueueTable, 2},
        {"QueueEmpty.mdf", QueueTable, 0},
        {"AlternateCredentials.acr", CredentialTable, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto table = c.table();
        auto format = ProgramFormat();
        // Loading and then saving to memory must give back the fixture exactly.
        table->LoadFromFileViaFormat(testsupport::DataPath(c.fixture), format.get());
        EXPECT_EQ(table->RecordCount(), c.rows);
        EXPECT_EQ(SaveToBytes(*table, *format), Fixture(c.fixture));

        // Saving to a real file must give the same bytes as saving to memory.
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.fixture));
        table->SaveToFileViaFormat(path, format.get());
        EXPECT_EQ(testsupport::ReadFile(path), Fixture(c.fixture));
    }
}

TEST(BinaryTableFile, AFreshEmptyTableIsSavedAsTheEmptyLayout) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    // A table that never held rows saves to exactly the empty fixture. The checks on the first and
    // last bytes compare fixed sequences at each end.
    const QByteArray bytes = SaveToBytes(*table, *format);
    EXPECT_EQ(bytes, Fixture("QueueEmpty.mdf"));
    EXPECT_TRUE(bytes.startsWith(QByteArray("TPF0\x03\xfb\x00\x01", 8)));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x00\x01\x00\x01\x00", 5)));
}

TEST(BinaryTableFile, MachineListValues) {
    auto table = MachineTable();
    auto format = ProgramFormat();
    table->LoadFromFileViaFormat(testsupport::DataPath("MachineList.nml"), format.get());
    table->First();
    // The first record covers a negative integer, wide flag values, non-ASCII text, date and time
    // fields and a multi-line memo. The second covers a larger integer and null fields.
    EXPECT_EQ(table->FieldByName("Node")->AsInteger(), -129);
    EXPECT_EQ(table->FieldByName("DataContentFlag")->AsInteger(), 0x3FFFF);
    // The non-ASCII characters in the description must come back intact.
    EXPECT_EQ(table->FieldByName("Description")->AsString(), QString::fromUtf8("B\xc3\xbcro \xe2\x80\x93 2.OG"));
    EXPECT_EQ(table->FieldByName("TimeOfDay")->AsDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    EXPECT_EQ(table->FieldByName("ScanDate")->Value().toDate(), QDate(2023, 3, 15));
    EXPECT_EQ(table->FieldByName("PhysicalMemory")->AsInteger(), 127);
    // InstalledApps is a memo whose lines are joined with CRLF, and all nine lines must come back.
    EXPECT_EQ(table->FieldByName("InstalledApps")->AsString().split("\r\n").size(), 9);
    table->Next();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 40000);
    EXPECT_EQ(table->FieldByName("DataContentFlag")->AsInteger(), 0x80001);
    EXPECT_EQ(table->FieldByName("DomainName")->AsString(), QString::fromUtf8("DOM\xc3\x84NE"));
    EXPECT_TRUE(table->FieldByName("Description")->IsNull());
    EXPECT_TRUE(table->FieldByName("ScanDate")->IsNull());
    // This field is compared as a plain float, fraction included.
    EXPECT_DOUBLE_EQ(table->FieldByName("LastUpdateDateTime")->AsFloat(), 45001.125);
}

TEST(BinaryTableFile, ValueEncodings) {
    // One field, one record: the record list ends with 01 (record) 02 00 (status 0) <value> 00 00 00.
    struct Case {
        TFieldType type;
        QVariant value;
        QByteArray bytes; // null flag and value
    };
    // Each row gives a type, a value and the exact bytes it must be saved as. Integers take bytes
    // of different lengths as their size grows (127, 128 and 40000 each differ), and a null is a
    // single byte with no value after it.
    const Case cases[] = {
        {ftString, "ID", QByteArray("\x08\x06\x02ID", 5)},
        {ftMemo, QString(256, u'a'), QByteArray("\x08\x0c\x00\x01\x00\x00", 6) + QByteArray(256, 'a')},
        {ftString, QString::fromUtf8("\xc3\xa9"), QByteArray("\x08\x14\x02\x00\x00\x00\xc3\xa9", 8)},
        {ftString, QString::fromUtf8("\xe4\xb8\xad"), QByteArray("\x08\x14\x03\x00\x00\x00\xe4\xb8\xad", 9)},
        {ftString, QString(), QByteArray("\x08\x06\x00", 3)},
        {ftInteger, 127, QByteArray("\x08\x02\x7f", 3)},
        {ftInteger, 128, QByteArray("\x08\x03\x80\x00", 4)},
        {ftInteger, -129, QByteArray("\x08\x03\x7f\xff", 4)},
        {ftInteger, 40000, QByteArray("\x08\x04\x40\x9c\x00\x00", 6)},
        {ftInteger, QVariant(), QByteArray("\x09", 1)},
        {ftBoolean, true, QByteArray("\x08\x09", 2)},
        {ftBoolean, false, QByteArray("\x08\x08", 2)},
        {ftFloat, 1.0, QByteArray("\x08\x05\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f", 12)},
        {ftCurrency, 0.1, QByteArray("\x08\x05\xcd\xcc\xcc\xcc\xcc\xcc\xcc\xcc\xfb\x3f", 12)},
        {ftLargeint, QVariant(qlonglong(-1)), QByteArray("\x08\x05\x00\x00\x00\x00\x00\x00\x00\x80\xff\xbf", 12)},
        {ftDate, QDate(1899, 12, 31), QByteArray("\x08\x05\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f", 12)},
        {ftTime, QTime(12, 0), QByteArray("\x08\x05\x00\x00\x00\x00\x00\x00\x00\x80\xfe\x3f", 12)},
        {ftBlob, QByteArray("\x01\xe9", 2), QByteArray("\x08\x14\x03\x00\x00\x00\x01\xc3\xa9", 9)},
    };
    for (const Case& c : cases) {
        // The trace names the type and the first ten characters of the value, so a failing row can
        // be identified.
        SCOPED_TRACE(FieldTypeName(c.type).toStdString() + " " + c.value.toString().left(10).toStdString());
        TkbmMemTable table;
        // String fields need a size, and 20 covers every text here. The other types take 0.
        table.AddField("F", c.type, c.type == ftString ? 20 : 0);
        table.Open();
        table.Append();
        table.FieldByName("F")->SetValue(c.value);
        table.Post();
        TkbmBinaryStreamFormat format;
        const QByteArray bytes = SaveToBytes(table, format);
        // Only the tail of the stream is compared, so the bytes before the record list do not
        // matter in this test.
        const QByteArray expected = QByteArray("\x01\x02\x00", 3) + c.bytes + QByteArray("\x00\x00", 2);
        EXPECT_TRUE(bytes.endsWith(expected)) << bytes.toHex().toStdString();

        // and back
        TkbmMemTable again;
        again.AddField("F", c.type, c.type == ftString ? 20 : 0);
        again.Open();
        // Loading into a table with the same field must return the value that was set, in whatever
        // form it was written.
        LoadFromBytes(again, format, bytes);
        again.First();
        EXPECT_EQ(again.FieldByName("F")->Value(), table.FieldByName("F")->Value());
    }
}

TEST(BinaryTableFile, ReadsTheTagsOnlyOtherWritersUse) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    // ReadOnlyTags.mdf stores its strings in forms this writer never produces itself, and they
    // must still read as the right text.
    table->LoadFromFileViaFormat(testsupport::DataPath("ReadOnlyTags.mdf"), format.get());
    table->First();
    EXPECT_EQ(table->FieldByName("ProviderName")->AsString(), QString::fromUtf8("Net \xe2\x82\xac"));
    EXPECT_EQ(table->FieldByName("DomainName")->AsString(), "LONGTAG");
    EXPECT_EQ(table->FieldByName("MachineName")->AsString(), QString::fromUtf8("PC-\xce\xa9"));
    // Written back in the writer's own forms: UTF-8 for text that is not ASCII, a short string else.
    const QByteArray bytes = SaveToBytes(*table, *format);
    EXPECT_TRUE(bytes.contains(QByteArray("\x14\x07\x00\x00\x00Net \xe2\x82\xac", 12)));
    EXPECT_TRUE(bytes.contains(QByteArray("\x06\x07LONGTAG", 9)));
    EXPECT_TRUE(bytes.contains(QByteArray("\x14\x05\x00\x00\x00PC-\xce\xa9", 10)));
}

namespace {
/// The fields of FloatTagValues.sti and its damaged variants.
std::unique_ptr<TkbmMemTable> FloatTable() {
    auto table = std::make_unique<TkbmMemTable>();
    table->AddField("ID", ftAutoInc);
    table->AddField("When", ftDateTime);
    table->AddField("Day", ftDate);
    table->AddField("Clock", ftTime);
    table->AddField("Amount", ftCurrency);
    table->AddField("Big", ftLargeint);
    table->AddField("Ratio", ftFloat);
    table->AddField("Flag", ftBoolean);
    table->Open();
    return table;
}
} // namespace

TEST(BinaryTableFile, FloatWrittenTypes) {
    auto loaded = FloatTable();
    TkbmMemTable& table = *loaded;
    TkbmBinaryStreamFormat format;
    // A default format is used here, so the load runs with the default flags rather than the
    // program's.
    table.LoadFromFileViaFormat(testsupport::DataPath("FloatTagValues.sti"), &format);
    table.First();
    EXPECT_TRUE(table.FieldByName("When")->IsNull());                         // 0.0, the epoch, reads as no date
    EXPECT_EQ(table.FieldByName("Day")->Value().toDate(), QDate(1900, 1, 4)); // an integer tag read as float
    EXPECT_EQ(table.FieldByName("Clock")->Value().toTime(), QTime(12, 0));
    EXPECT_DOUBLE_EQ(table.FieldByName("Amount")->AsFloat(), 12.5);
    // 9007199254740992 equals 2 to the 53rd power, which a double represents exactly, so reading
    // it through a float tag must not change it.
    EXPECT_EQ(table.FieldByName("Big")->AsLargeInt(), 9007199254740992LL);
    EXPECT_DOUBLE_EQ(table.FieldByName("Ratio")->AsFloat(), 0.1);
    EXPECT_TRUE(table.FieldByName("Flag")->AsBoolean());
}

TEST(BinaryTableFile, ValuesNoFieldCanHoldAreRefusedAndTheTableStaysAsItWas) {
    // Each file holds a good record, then one whose value lies far outside what its field holds.
    for (const char* fixture :
         {"DateTimeOf1E300.sti", "DateOfYear999999999.sti", "TimeOfMinus1E300.sti", "CurrencyOf1E300.sti"}) {
        SCOPED_TRACE(fixture);
        auto table = FloatTable();
        table->Append();
        // A good row already in the table must survive the failed load unchanged.
        table->FieldByName("Ratio")->SetAsFloat(2.5);
        table->Post();
        const QStringList before = Rows(*table);
        TkbmBinaryStreamFormat format;
        try {
            table->LoadFromFileViaFormat(testsupport::DataPath(fixture), &format);
            ADD_FAILURE() << "loaded";
        } catch (const EMemTableError& e) {
            // A value out of range is reported as an invalid property value, not as a read error.
            EXPECT_EQ(e.Message(), "Invalid property value");
        }
        // The good record read before the bad one is not kept either, so a failed load adds
        // nothing.
        EXPECT_EQ(Rows(*table), before);
    }
}

TEST(BinaryTableFile, SqlTimeStampsAndFmtBcdValuesAreStrings) {
    TkbmMemTable table;
    TkbmBinaryStreamFormat format;
    // The table has no fields, so the default format takes them from the file.
    table.LoadFromFileViaFormat(testsupport::DataPath("SqlTypes.sti"), &format);
    ASSERT_EQ(table.RecordCount(), 3);
    table.First();
    // SQL timestamps and BCD amounts are stored as text but load as a date-time, milliseconds
    // included, and as a float. The third row's stamp is null.
    EXPECT_EQ(table.FieldByName("Stamp")->AsDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 30, 45, 250)));
    EXPECT_DOUBLE_EQ(table.FieldByName("Amount")->AsFloat(), 12345678901234.5678);
    table.Next();
    EXPECT_EQ(table.FieldByName("Stamp")->AsDateTime(), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_DOUBLE_EQ(table.FieldByName("Amount")->AsFloat(), -0.0001);
    table.Next();
    EXPECT_TRUE(table.FieldByName("Stamp")->IsNull());
    // Saving writes the same text back, byte for byte.
    EXPECT_EQ(SaveToBytes(table, format), Fixture("SqlTypes.sti"));

    // The texts do not follow the user's locale.
    const QLocale previous;
    // A German default locale would format numbers with a decimal comma. The saved bytes must
    // still equal the fixture, and they must reload to the same rows.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray saved = SaveToBytes(table, format);
    TkbmMemTable again;
    LoadFromBytes(again, format, saved);
    // The default locale is put back before any check runs.
    QLocale::setDefault(previous);
    EXPECT_EQ(saved, Fixture("SqlTypes.sti"));
    EXPECT_EQ(Rows(again), Rows(table));
}

TEST(BinaryTableFile, OldVersionsLoad) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    // The damage test below describes this file as having no version number. It still loads, and
    // FileVersion reports 100 for it.
    table->LoadFromFileViaFormat(testsupport::DataPath("Version100Queue.mdf"), format.get());
    EXPECT_EQ(format->FileVersion(), 100);
    EXPECT_EQ(Rows(*table),
              QStringList({"3|Microsoft Windows Network|OLD|NT4-SERVER", "4|Microsoft Windows Network|OLD|NT4-WKS"}));
    table->Append();
    // The auto-increment counter continues from the highest loaded ID, 4, so the new row gets 5.
    table->Post();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
}

TEST(BinaryTableFile, RecordVersionsAreKeptForADeltaSave) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    table->LoadFromFileViaFormat(testsupport::DataPath("RecordVersions.mdf"), format.get());
    // Only the newest version of each record is visible in the table.
    EXPECT_EQ(Rows(*table), QStringList({"1|Net|D|NEW-NAME", "2|Net|D|ADDED"}));

    // A normal save drops the older record versions. With sfSaveDeltas the save writes them too
    // and reproduces the file exactly.
    const QByteArray newestOnly = SaveToBytes(*table, *format);
    EXPECT_FALSE(newestOnly.contains("OLD-NAME"));
    format->sfDeltas = sfSaveDeltas;
    EXPECT_EQ(SaveToBytes(*table, *format), Fixture("RecordVersions.mdf"));
}

TEST(BinaryTableFile, DamagedFilesFailAndLeaveTheTableAsItWas) {
    struct Case {
        const char* fixture;
        const char* message;
    };
    // A wrong signature or a file that is too short fails as a stream error, a bad tag as an
    // invalid property value, and an unknown type name is quoted as written, case included.
    const Case cases[] = {
        {"TruncatedRecord.nml", "Stream read error"},
        {"BadSignature.nml", "Invalid stream format"},
        {"EmptyFile.dat", "Stream read error"},
        {"InvalidTag.mdf", "Invalid property value"},
        {"UnsupportedFieldType.mdf", "Unknown field type (WideString)"},
        {"LowerCaseFieldType.mdf", "Unknown field type (string)"},
        // Without taking over the definitions, the records would be read by position into the wrong
        // fields: a file of other fields is refused.
        {"AlternateCredentials.acr", "The file's fields do not fit the table: field 1 is \"Domain\" (String) in the "
                                     "file and \"ID\" (AutoInc) in the table."},
        {"MachineList.nml", "The file's fields do not fit the table: the file holds 25 fields, the table 4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // TruncatedRecord.nml is a machine list; the others are tried on the queue.
        auto table = QString(c.fixture).endsWith(".nml") && QString(c.fixture) != "MachineList.nml" ? MachineTable()
                                                                                                    : QueueTable();
        // AddKeptRow puts one row in first, so the table after a failed load can be compared with
        // it.
        AddKeptRow(*table);
        const QStringList before = Rows(*table);
        const QStringList fields = FieldNames(*table);
        auto format = ProgramFormat();
        try {
            table->LoadFromFileViaFormat(testsupport::DataPath(c.fixture), format.get());
            ADD_FAILURE() << "loaded";
        } catch (const EMemTableError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(Rows(*table), before);
        EXPECT_EQ(FieldNames(*table), fields);
        // After a failure the table's controls must be enabled again and its lock released.
        EXPECT_FALSE(table->ControlsDisabled());
        EXPECT_FALSE(table->TableLock().IsLocked());
        table->Append();
        table->Post();
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1); // the counter was restored too
    }
}

TEST(BinaryTableFile, AFileThatDoesNotEndAtItsEndMarkerIsDamagedNotAShorterTable) {
    // A queue of 41 machines as the program saves it; where the record list ended when the list held 2 and 40
    // machines is where the 3rd and the 41st record start.
    auto source = QueueTable();
    auto format = ProgramFormat();
    QList<qsizetype> recordStarts;
    for (int i = 1; i <= 41; ++i) {
        source->Append();
        source->FieldByName("ProviderName")->SetAsString("Microsoft Windows Network");
        source->FieldByName("DomainName")->SetAsString("CORP");
        source->FieldByName("MachineName")->SetAsString(QStringLiteral("PC-%1").arg(i, 2, 10, QChar(u'0')));
        source->Post();
        // The stream length at 2 and at 40 records, less the end marker, is where the 3rd and the
        // 41st record begin in the final stream.
        if (i == 2 || i == 40)
            recordStarts << SaveToBytes(*source, *format).size() - 1; // less the list's end marker
    }
    const QByteArray whole = SaveToBytes(*source, *format);
    // What a crash can leave: the file has its full length, its tail reads as zeros.
    const auto zeroedFrom = [](QByteArray bytes, qsizetype at) {
        std::fill(bytes.begin() + at, bytes.end(), '\0');
        return bytes;
    };
    const QByteArray version100 = Fixture("Version100Queue.mdf");
    const qsizetype version100Second = version100.indexOf(QByteArray("\x02\x04\x06\x19", 4)); // ID 4, its provider
    // The search must find the record, or the zeroed case built from it would not test anything.
    ASSERT_GT(version100Second, 0);

    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    // Each case either zeroes a file from a record boundary onward, which could otherwise read as
    // a valid shorter table, or adds bytes after a complete table. Every case must be refused as a
    // stream read error.
    const Case cases[] = {
        {"zeros from the 3rd record on", zeroedFrom(whole, recordStarts[0])},
        {"zeros from the last record on", zeroedFrom(whole, recordStarts[1])},
        {"a file without a version number, zeros from its 2nd record on", zeroedFrom(version100, version100Second)},
        {"one zero byte after the end marker", whole + QByteArray(1, '\0')},
        {"a block of zeros after the end marker", whole + QByteArray(4096, '\0')},
        {"a line end after the end marker", whole + "\r\n"},
        {"another table after the end marker", whole + Fixture("QueueEmpty.mdf")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Queue.mdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one temporary path, and each case overwrites it.
        testsupport::WriteFile(path, c.Bytes);
        auto table = QueueTable();
        AddKeptRow(*table);
        const QStringList before = Rows(*table);
        try {
            table->LoadFromFileViaFormat(path, format.get());
            // The failure message reports how many rows the load added, not counting the kept row.
            ADD_FAILURE() << "loaded " << table->RecordCount() - 1 << " rows";
        } catch (const EMemTableError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Stream read error"));
        }
        EXPECT_EQ(Rows(*table), before);
        EXPECT_FALSE(table->TableLock().IsLocked());
    }

    // The whole file loads, every row.
    testsupport::WriteFile(path, whole);
    auto table = QueueTable();
    table->LoadFromFileViaFormat(path, format.get());
    // The complete file loads every one of the 41 rows written.
    EXPECT_EQ(Rows(*table), Rows(*source));
}

TEST(BinaryTableFile, AnAppendingLoadKeepsNewIdsAboveEveryIdInTheTable) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    // IDs 0 and 300 are in the table before the load.
    for (int id : {0, 300}) {
        table->Append();
        table->FieldByName("ID")->SetAsInteger(id);
        table->Post();
    }
    table->LoadFromFileViaFormat(testsupport::DataPath("QueueTwoMachines.mdf"), format.get()); // IDs 0 and 200
    EXPECT_EQ(table->RecordCount(), 4);
    table->Append();
    table->Post();
    // The next ID follows the highest ID in the whole table, 300, not the file's highest, 200.
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 301);

    // Into an emptied table the file's numbers decide.
    table->EmptyTable();
    table->LoadFromFileViaFormat(testsupport::DataPath("QueueTwoMachines.mdf"), format.get());
    table->Append();
    table->Post();
    // After EmptyTable the counter follows the file alone: 200 plus one.
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 201);
}

TEST(BinaryTableFile, TakingOverTheDefinitions) {
    TkbmMemTable table;
    TkbmBinaryStreamFormat format;
    // sfSaveNonVisible makes the save include hidden fields, and with it the taken-over
    // definitions write the fixture back exactly.
    format.sfNonVisible = sfSaveNonVisible;
    table.LoadFromFileViaFormat(testsupport::DataPath("MachineList.nml"), &format); // sfLoadDef by default
    ASSERT_EQ(table.FieldCount(), 25);
    // Display labels, data types and display widths come from the file along with the field
    // definitions.
    EXPECT_EQ(table.Field(7)->DisplayLabel(), "IP Address");
    EXPECT_EQ(table.Field(23)->DataType(), ftMemo);
    EXPECT_EQ(table.Field(23)->DisplayWidth(), 120);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(SaveToBytes(table, format), Fixture("MachineList.nml"));

    // With the program's settings the table's own fields stay, whatever the file defines.
    auto queue = QueueTable();
    auto program = ProgramFormat();
    TkbmMemTable noFields;
    noFields.Open();
    try {
        // The table has no fields of its own, so the load has no field count and is refused.
        noFields.LoadFromFileViaFormat(testsupport::DataPath("QueueEmpty.mdf"), program.get());
        ADD_FAILURE();
    } catch (const EMemTableError& e) {
        EXPECT_EQ(e.Message(), "Couldnt determine field count for load.");
    }
}

TEST(BinaryTableFile, AFilteredTableIsSavedWhole) {
    auto table = MachineTable();
    auto format = ProgramFormat();
    table->LoadFromFileViaFormat(testsupport::DataPath("MachineList.nml"), format.get());
    // The filter leaves one visible row, yet the save writes both rows and matches the fixture,
    // and the filter is still in force afterwards.
    table->SetFilter("MachineName = 'PC-02'");
    table->SetFiltered(true);
    ASSERT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(SaveToBytes(*table, *format), Fixture("MachineList.nml"));
    EXPECT_TRUE(table->Filtered());
    EXPECT_EQ(table->RecordCount(), 1);

    // With sfFiltered cleared the save honours the filter, so only one record reaches the new
    // table.
    format->sfFiltered = {};
    auto other = MachineTable();
    LoadFromBytes(*other, *format, SaveToBytes(*table, *format));
    EXPECT_EQ(other->RecordCount(), 1);
}

TEST(BinaryTableFile, RecordEventsCanRefuseRecords) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    QStringList seen;
    // OnLoadField sees each field as it is read. Index 3 collects the machine name of both
    // records, including the record refused afterwards.
    table->OnLoadField = [&](TkbmMemTable&, int index, TField* field) {
        if (index == 3)
            seen << field->AsString();
    };
    // Refusing the record named PC-01 leaves only the record with ID 200.
    table->OnLoadRecord = [](TkbmMemTable& t, bool& accept) {
        accept = t.FieldByName("MachineName")->AsString() != "PC-01";
    };
    table->LoadFromFileViaFormat(testsupport::DataPath("QueueTwoMachines.mdf"), format.get());
    EXPECT_EQ(seen, QStringList({"PC-01", QString::fromUtf8("CAF\xc3\x89")}));
    ASSERT_EQ(table->RecordCount(), 1);
    // RowValue(0, 0) reads the first field of the first row.
    EXPECT_EQ(table->RowValue(0, 0).toInt(), 200);

    table->OnLoadRecord = nullptr;
    // Refusing every record during the save gives the same bytes as an empty table.
    table->OnSaveRecord = [](TkbmMemTable&, bool& accept) { accept = false; };
    EXPECT_EQ(SaveToBytes(*table, *format), Fixture("QueueEmpty.mdf"));
}

TEST(BinaryTableFile, AFailureWhileWritingRestoresTheTableAndKeepsTheFile) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    table->LoadFromFileViaFormat(testsupport::DataPath("QueueTwoMachines.mdf"), format.get());
    table->SetFilter("ID = 0");
    table->SetFiltered(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("Queue.mdf");
    // The target file starts as the empty fixture, so any partial write would show in it.
    QFile::copy(testsupport::DataPath("QueueEmpty.mdf"), path);

    // The handler throws and so stops the save partway through.
    table->OnSaveRecord = [](TkbmMemTable&, bool&) { throw EMemTableError("refused"); };
    // The filter, the record count, the controls and the lock are all restored, and the file keeps
    // its earlier contents.
    EXPECT_THROW(table->SaveToFileViaFormat(path, format.get()), EMemTableError);
    EXPECT_FALSE(table->ControlsDisabled());
    EXPECT_FALSE(table->TableLock().IsLocked());
    EXPECT_TRUE(table->Filtered());
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(testsupport::ReadFile(path), Fixture("QueueEmpty.mdf"));
}

TEST(BinaryTableFile, AppendInsertAndTruncate) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    const QByteArray empty = Fixture("QueueEmpty.mdf");

    // The buffer starts with longer contents, so truncation can be seen.
    QByteArray data("previous contents, longer than nothing");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    table->SaveToStreamViaFormat(buffer, format.get()); // neither flag: truncated first
    EXPECT_EQ(data, empty);

    // sfSaveAppend writes after the existing data even when the position is 0.
    format->sfAppend = sfSaveAppend;
    buffer.seek(0);
    table->SaveToStreamViaFormat(buffer, format.get());
    EXPECT_EQ(data, empty + empty);

    // sfSaveInsert writes at the current position, 4, and keeps the four bytes before it.
    format->sfAppend = sfSaveInsert;
    buffer.seek(4);
    table->SaveToStreamViaFormat(buffer, format.get());
    EXPECT_EQ(data.left(4 + empty.size()), empty.left(4) + empty);

    // A file save with sfSaveAppend follows the file's existing contents.
    QTemporaryDir dir;
    const QString path = dir.filePath("Queue.mdf");
    QFile::copy(testsupport::DataPath("QueueTwoMachines.mdf"), path);
    format->sfAppend = sfSaveAppend;
    table->SaveToFileViaFormat(path, format.get());
    EXPECT_EQ(testsupport::ReadFile(path), Fixture("QueueTwoMachines.mdf") + empty);
}

TEST(BinaryTableFile, ProgressAndCompressionHooks) {
    auto table = MachineTable();
    auto format = ProgramFormat();
    QList<int> saves, loads;
    // Each progress report goes to the save list or the load list by its code, and each run must
    // start at 0 and end at 100.
    table->OnProgress = [&](TkbmMemTable&, int percent, TkbmProgressCode code) {
        (code == mtpcSave ? saves : loads) << percent;
    };
    table->LoadFromFileViaFormat(testsupport::DataPath("MachineList.nml"), format.get());
    EXPECT_EQ(loads.front(), 0);
    EXPECT_EQ(loads.back(), 100);

    // A hook that turns every byte around; the file holds the changed bytes, the load undoes them.
    const auto flip = [](TkbmMemTable&, QIODevice& from, QIODevice& to) {
        // Inverting every byte undoes itself, so one function serves as both the compress and the
        // decompress hook.
        QByteArray bytes = from.readAll();
        for (char& c : bytes)
            c = char(~c);
        to.write(bytes);
    };
    format->OnCompress = flip;
    format->OnDeCompress = flip;
    const QByteArray stored = SaveToBytes(*table, *format);
    EXPECT_EQ(saves.front(), 0);
    EXPECT_EQ(saves.back(), 100);
    QByteArray plain = stored;
    for (char& c : plain)
        c = char(~c);
    // Inverting the stored bytes must give back the plain fixture, so the hook received the whole
    // stream.
    EXPECT_EQ(plain, Fixture("MachineList.nml"));
    auto again = MachineTable();
    LoadFromBytes(*again, *format, stored);
    EXPECT_EQ(Rows(*again), Rows(*table));
}

TEST(BinaryTableFile, ASaveWaitsForTheThreadThatHoldsTheLock) {
    auto table = QueueTable();
    auto format = ProgramFormat();
    std::atomic<bool> locked{false}, released{false};
    // The second thread holds the table lock for 50 ms, and the main thread waits until it has
    // taken it.
    QThread* scan = QThread::create([&] {
        table->Lock();
        locked = true;
        QThread::msleep(50);
        released = true;
        table->Unlock();
    });
    scan->start();
    while (!locked)
        QThread::msleep(1);
    // The save must block until the lock is released, so released is already true when the save
    // returns.
    SaveToBytes(*table, *format);
    EXPECT_TRUE(released);
    scan->wait();
    delete scan;
}

TEST(BinaryTableFile, FormatProperties) {
    TkbmBinaryStreamFormat format;
    // Version is fixed at 3.00, and setting another value has no effect.
    EXPECT_EQ(format.Version(), "3.00");
    format.SetVersion("9.99");
    EXPECT_EQ(format.Version(), "3.00");
    // A size of 100 is raised to 16384, while 65536 is kept as given.
    format.SetBufferSize(100);
    EXPECT_EQ(format.BufferSize(), 16384);
    format.SetBufferSize(65536);
    EXPECT_EQ(format.BufferSize(), 65536);

    TkbmBinaryStreamFormat other;
    UseProgramSettings(other);
    other.sfDeltas = sfSaveDeltas;
    other.sfUsingIndex = {};
    // Assign copies flag sets such as sfDef and sfDeltas from other. sfUsingIndex is not copied,
    // so format keeps its own value.
    format.Assign(other);
    EXPECT_EQ(format.sfDef, TkbmStreamFlags(sfSaveDef));
    EXPECT_EQ(format.sfDeltas, TkbmStreamFlags(sfSaveDeltas));
    EXPECT_EQ(format.sfUsingIndex, TkbmStreamFlags(sfSaveUsingIndex)); // not one of the fifteen sets

    TkbmCustomStreamFormat base;
    // The base format reports a different version from the binary format.
    EXPECT_EQ(base.Version(), "1.00");
    // Members set in the wrong property do not count.
    format.sfData = sfLoadDef;
    // Has may report sfLoadDef only when sfDef itself holds that flag.
    EXPECT_FALSE(format.Has(sfLoadDef) && !format.sfDef.testFlag(sfLoadDef));
}
