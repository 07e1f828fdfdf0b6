// The detailed results with their ".sti" files, and the result list file of the multi-tasking list:
// written and read back against fixtures made from its layout, damaged files, and lists the format's
// 16-bit counts cannot hold.
#include "deploy/resultlistfile.h"
#include "deploy/resulttables.h"
#include "tests/common/pipewatchdog.h"
#include "tests/common/unreadablefile.h"
#include "tests/deploy/deployfixtures.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using deploytest::TempFolder;

// Two status rows give "Results: 2", and the saved file must equal the Results.sti fixture byte
// for byte.
TEST(ResultTables, StatusRowsSaveAsTheResultFileAndCountTexts) {
    TempFolder folder;
    TResultTables results;
    EXPECT_EQ(results.ResultsText(), "Results: 0");
    results.AddStatusRow("PC-01", "Ping", "Operation Aborted");
    results.AddStatusRow("PC-02", "Create ShortCut", "Notepad Link");
    EXPECT_EQ(results.ResultsText(), "Results: 2");
    // The MachineName field is expected to carry a spaced display label.
    EXPECT_EQ(results.StatusQueue().FieldByName("MachineName")->DisplayLabel(), "Machine Name");
    results.SaveToFile(folder.File("r.sti"));
    EXPECT_EQ(folder.Read("r.sti"), deploytest::Fixture("Results.sti"));

    // Merge appends; a queue file is refused and changes nothing.
    results.LoadFromFile(deploytest::FixturePath("Results.sti"), true);
    // The fixture holds two rows, so merging gives 2 + 2 = 4. A refused queue file throws and
    // leaves the count at 4.
    EXPECT_EQ(results.StatusQueue().RecordCount(), 4);
    EXPECT_THROW(results.LoadFromFile(deploytest::FixturePath("Queue.mdf"), false), EMemTableError);
    EXPECT_EQ(results.StatusQueue().RecordCount(), 4);
    results.Clear();
    EXPECT_EQ(results.ResultsText(), "Results: 0");
}

// Export entries appear only when there is data. A multi-tasking list with zero lines allows only
// Load, and any lines enable all four entries.
TEST(ResultTables, MenuVisibilityFollowsTheData) {
    const TResultExportMenuState none = ResultExportMenuState(false);
    EXPECT_TRUE(none.NoDataLine);
    EXPECT_FALSE(none.QuickExports || none.ExportAdvanced || none.SecondSeparator);
    const TResultExportMenuState some = ResultExportMenuState(true);
    EXPECT_FALSE(some.NoDataLine);
    EXPECT_TRUE(some.QuickExports && some.ExportAdvanced && some.SecondSeparator);

    const TListMenuState empty = MultiTaskingListMenuState(0);
    EXPECT_TRUE(empty.Load);
    EXPECT_FALSE(empty.Save || empty.Export || empty.Clear);
    const TListMenuState lines = MultiTaskingListMenuState(3);
    EXPECT_TRUE(lines.Load && lines.Save && lines.Export && lines.Clear);
}

// Two list lines of caption, sub-item texts and a trailing number. The second line has non-ASCII
// text and an empty last sub-item.
const std::vector<TResultListItem> kTwoLines = {
    {"LAB", {"PC1", "Creating ShortCut - Finished"}, 0},
    {QString::fromUtf8("B\u00fcro"), {QString::fromUtf8("PC-\u00c4"), "Host not found", ""}, 1},
};

TEST(ResultListFile, WritesTheLayoutByteForByte) {
    TempFolder folder;
    struct Case {
        std::vector<TResultListItem> Items;
        const char* Fixture;
    };
    const Case cases[] = {
        {{}, "EmptyList.dat"},
        {{{"LAB", {"PC1", "Finished"}, 0}}, "OneLine.dat"},
        {kTwoLines, "TwoLines.dat"},
    };
    for (const Case& c : cases) {
        const TResultListSaveResult saved = SaveResultListFile(c.Items, folder.File(c.Fixture));
        ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
        EXPECT_EQ(folder.Read(c.Fixture), deploytest::Fixture(c.Fixture)) << c.Fixture;
    }
    EXPECT_EQ(deploytest::Fixture("OneLine.dat").size(), 31);
}

// A fixture that loads fully replaces the list, even when it holds no lines.
TEST(ResultListFile, ReadsFixturesBack) {
    TResultListLoadResult loaded = LoadResultListFile(deploytest::FixturePath("TwoLines.dat"));
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::Loaded);
    EXPECT_TRUE(loaded.ReplacesList());
    EXPECT_EQ(loaded.Items, kTwoLines);

    loaded = LoadResultListFile(deploytest::FixturePath("EmptyList.dat"));
    EXPECT_TRUE(loaded.ReplacesList());
    EXPECT_TRUE(loaded.Items.empty());
}

TEST(ResultListFile, DamagedFiles) {
    TempFolder folder;
    // Not a list file and a missing file: the bare file name, and the list keeps its lines.
    TResultListLoadResult loaded = LoadResultListFile(deploytest::FixturePath("NotAList.dat"));
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::NotListFile);
    EXPECT_EQ(loaded.Error, "\"NotAList.dat\" is not a ListView file!");
    EXPECT_FALSE(loaded.ReplacesList());

    loaded = LoadResultListFile(folder.File("Gone.dat"));
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::Missing);
    EXPECT_EQ(loaded.Error, "File \"Gone.dat\" does not exist!");
    EXPECT_FALSE(loaded.ReplacesList());
    EXPECT_EQ(ResultListErrorCaption(), "I/O Error");

    // Files shorter than their counts: damaged, said so with the bare name, and the list keeps its lines.
    QByteArray bytes = deploytest::Fixture("OneLine.dat");
    // big.dat has a count larger than the bytes that follow; short.dat is four bytes long.
    bytes[3] = char(0xFF);
    bytes[4] = char(0xFF); // a count far above what follows
    testsupport::WriteFile(folder.File("big.dat"), bytes);
    testsupport::WriteFile(folder.File("short.dat"), QByteArray("LVF\x01", 4));
    const struct {
        QString File;
        QString Name;
    } damaged[] = {{deploytest::FixturePath("TruncatedList.dat"), "TruncatedList.dat"},
                   {folder.File("big.dat"), "big.dat"},
                   {folder.File("short.dat"), "short.dat"}};
    // Each damaged file must give Broken, must not replace the list, and must produce the same
    // message with its bare name.
    for (const auto& d : damaged) {
        loaded = LoadResultListFile(d.File);
        EXPECT_EQ(loaded.Status, TResultListLoadStatus::Broken) << d.Name.toStdString();
        EXPECT_FALSE(loaded.ReplacesList()) << d.Name.toStdString();
        EXPECT_EQ(loaded.Error,
                  QStringLiteral("\"%1\" is damaged: it ends before all of its lines were read.").arg(d.Name))
            << loaded.Error.toStdString();
    }

    // A zero byte ends a text.
    bytes = deploytest::Fixture("OneLine.dat");
    bytes[15] = '\0'; // "LAB" becomes "LA"
    testsupport::WriteFile(folder.File("zero.dat"), bytes);
    loaded = LoadResultListFile(folder.File("zero.dat"));
    // A cut-short text is read as shorter text, not as damage.
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::Loaded);
    ASSERT_EQ(loaded.Items.size(), 1u);
    EXPECT_EQ(loaded.Items[0].Caption, "LA");

    // A file that cannot be opened: said so, and the list keeps its lines.
    QDir(folder.Path()).mkdir("folder.dat");
    loaded = LoadResultListFile(folder.File("folder.dat"));
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::Unreadable);
    EXPECT_FALSE(loaded.ReplacesList());
    EXPECT_TRUE(loaded.Error.startsWith("\"folder.dat\" could not be read")) << loaded.Error.toStdString();

    // A named pipe in a file's place is refused without waiting for a writer; a read that fails is no end.
    const QString pipe = folder.File("pipe.dat");
    // Opening a FIFO for reading blocks until a writer appears. The watchdog must not have fired,
    // which shows the load returned by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        const testsupport::TPipeWatchdog watchdog(pipe);
        loaded = LoadResultListFile(pipe);
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::Unreadable);
    EXPECT_EQ(loaded.Error, "\"pipe.dat\" could not be read: It is a named pipe, not a file");
    const QString unreadable = folder.CopyFixture("OneLine.dat", "unreadable.dat");
    {
        // Reads fail while this object is in scope. The expected message ends with the system text
        // for EISDIR.
        const testsupport::TUnreadableFile failing(unreadable);
        loaded = LoadResultListFile(unreadable);
    }
    EXPECT_EQ(loaded.Status, TResultListLoadStatus::Unreadable);
    EXPECT_EQ(loaded.Error, QStringLiteral("\"unreadable.dat\" could not be read: %1").arg(strerror(EISDIR)));
}

// Each list is one over 65535 in line count, column count or text length. Each is refused with a
// message naming 65535, and the existing file keeps its bytes.
TEST(ResultListFile, ListsBeyondTheSixteenBitCountsAreRefusedWithoutTouchingTheFile) {
    TempFolder folder;
    const QString target = folder.CopyFixture("OneLine.dat", "kept.dat");
    std::vector<TResultListItem> tooManyLines(65536, TResultListItem{"D", {"M"}, 0});
    std::vector<TResultListItem> tooManyColumns = {{"D", QStringList(65536, "x"), 0}};
    std::vector<TResultListItem> tooLongText = {{"D", {"M", QString(65536, QLatin1Char('x'))}, 0}};
    for (const auto* items : {&tooManyLines, &tooManyColumns, &tooLongText}) {
        const TResultListSaveResult saved = SaveResultListFile(*items, target);
        EXPECT_FALSE(saved.Ok);
        EXPECT_TRUE(saved.Error.contains("65535")) << saved.Error.toStdString();
        EXPECT_EQ(folder.Read("kept.dat"), deploytest::Fixture("OneLine.dat"));
    }
    // The largest counts still fit.
    std::vector<TResultListItem> widest(65535, TResultListItem{"D", {"M"}, 0});
    // Exactly 65535 lines save, and they load back as 65535.
    EXPECT_TRUE(SaveResultListFile(widest, target).Ok);
    EXPECT_EQ(LoadResultListFile(target).Items.size(), 65535u);
}

TEST(ResultListFile, AFailedWriteIsReported) {
    TempFolder folder;
    // The folder does not exist, so the write fails and the message starts with "Unable to write".
    const TResultListSaveResult saved = SaveResultListFile(kTwoLines, folder.File("no/such/folder/x.dat"));
    EXPECT_FALSE(saved.Ok);
    EXPECT_TRUE(saved.Error.startsWith("Unable to write")) << saved.Error.toStdString();
}

} // namespace
