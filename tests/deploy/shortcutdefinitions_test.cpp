// The shortcut definitions: their three CSV files (byte for byte, each loaded and saved on its own, never
// written over when unread), the editors' checks, the folder and window-state
// names, and the definition choice handing its selection to a run.
#include "deploy/shortcutdefinitions.h"
#include "tests/common/pipewatchdog.h"
#include "tests/common/unreadablefile.h"
#include "tests/deploy/deployfixtures.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/stat.h>

namespace {

using deploytest::TempFolder;

// The three definition files, the Normal file first: the unreadable-file test names kFiles[0] as
// the one skipped file, so that entry must stay the Normal file.
const char* const kFiles[] = {"ShortCut_Normal.dat", "ShortCut_FileCopy.dat", "ShortCut_DirectoryCopy.dat"};

// Puts each fixture into the folder under its own name, so a load starts from the reference
// contents that the saves are compared against byte for byte.
void CopyAllFixtures(const TempFolder& folder) {
    for (const char* name : kFiles)
        folder.CopyFixture(name, QString::fromLatin1(name));
}

// Builds a normal-kind record from every field except IconIndex, which is always "0" here; the
// source fields of the copy kinds stay default.
TShortcutDefinitionRecord Normal(const QString& name, const QString& target, const QString& link, const QString& folder,
                                 const QString& workingDir, const QString& description, const QString& showCmd,
                                 const QString& arguments) {
    TShortcutDefinitionRecord d;
    d.Kind = skNormal;
    d.ShortCutName = name;
    d.TargetFileName = target;
    d.LinkName = link;
    d.ShellSpecialFolder = folder;
    d.WorkingDir = workingDir;
    d.Description = description;
    d.ShowCmd = showCmd;
    d.IconIndex = "0";
    d.Arguments = arguments;
    return d;
}

// The kind picks the field that takes the path: skFileCopy fills SourceLinkFileName, and any other
// kind fills SourceDirectory. Target, link, description and window state stay default.
TShortcutDefinitionRecord Copy(TShortCutKind kind, const QString& name, const QString& source, const QString& folder) {
    TShortcutDefinitionRecord d;
    d.Kind = kind;
    d.ShortCutName = name;
    (kind == skFileCopy ? d.SourceLinkFileName : d.SourceDirectory) = source;
    d.ShellSpecialFolder = folder;
    return d;
}

// The fixtures are what saving these five definitions gives, so their order and field values here
// fix the fixtures' bytes: two normal definitions, one file copy and two directory copies.
TEST(ShortcutDefinitions, DefinitionsTypedInSaveAsTheThreeFiles) {
    TempFolder folder;
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    // AddDefinition answers with an empty string when the definition is taken, and with the
    // refusal's text otherwise.
    ASSERT_EQ(defs.AddDefinition(DemoNormalDefinition()), "");
    ASSERT_EQ(defs.AddDefinition(Normal("Calculator", "%windir%\\system32\\calc.exe", "Calculator", "rsfPrograms", "",
                                        "Calc", "Maximized", "/x")),
              "");
    ASSERT_EQ(defs.AddDefinition(
                  Copy(skFileCopy, "Intranet", "\\\\server\\links\\Intranet.lnk", "rsfCommonDesktopDirectory")),
              "");
    ASSERT_EQ(defs.AddDefinition(Copy(skDirectoryCopy, "Tools", "\\\\server\\links\\Tools", "rsfStartMenu")), "");
    ASSERT_EQ(defs.AddDefinition(Copy(skDirectoryCopy, "Reports", "\\\\server\\links\\Reports", "rsfFavorites")), "");

    // Saving needs no prior load; each kind's table goes to its own file in the folder given to
    // SetFolder.
    const TDefinitionSaveResult saved = defs.SaveShortcutTables();
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    for (const char* name : kFiles)
        EXPECT_EQ(folder.Read(QString::fromLatin1(name)), deploytest::Fixture(name)) << name;
}

TEST(ShortcutDefinitions, LoadFillsTheNameListsAndSavesBackUnchanged) {
    TempFolder folder;
    CopyAllFixtures(folder);
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    // Completed holds only when every file was read; Damaged lists the messages for files that
    // were read but found broken.
    const TDefinitionLoadResult loaded = defs.LoadShortcutTables(true);
    ASSERT_TRUE(loaded.Completed) << loaded.Error.toStdString();
    EXPECT_TRUE(loaded.Damaged.isEmpty()) << loaded.Damaged.join('\n').toStdString();
    // The name lists keep the files' row order, one list per kind.
    EXPECT_EQ(loaded.Names[skNormal], (QStringList{"Notepad Link", "Calculator"}));
    EXPECT_EQ(loaded.Names[skFileCopy], (QStringList{"Intranet"}));
    EXPECT_EQ(loaded.Names[skDirectoryCopy], (QStringList{"Tools", "Reports"}));
    // After a load the first row of the table is the current one.
    EXPECT_EQ(defs.Table(skNormal).CurrentRow(), 0);

    // CopyDefinitionRow gives the stored values of a row by its index; row 1 is the second
    // definition in the Normal file.
    const TShortcutDefinitionRecord calc = defs.CopyDefinitionRow(skNormal, 1);
    EXPECT_EQ(calc.TargetFileName, "%windir%\\system32\\calc.exe");
    EXPECT_EQ(calc.ShowCmd, "Maximized");
    EXPECT_EQ(calc.Arguments, "/x");

    // Reloading replaces the rows instead of adding to them.
    EXPECT_EQ(defs.LoadShortcutTables(true).Names[skNormal].size(), 2);

    // Removing the files first shows that saving writes them from the tables and does not rely on
    // the old files, so load then save gives the same bytes.
    for (const char* name : kFiles)
        QFile::remove(folder.File(QString::fromLatin1(name)));
    ASSERT_TRUE(defs.SaveShortcutTables().Ok);
    for (const char* name : kFiles)
        EXPECT_EQ(folder.Read(QString::fromLatin1(name)), deploytest::Fixture(name)) << name;
}

/// The type of what stands at a path (S_IFREG, S_IFIFO, S_IFDIR), 0 for nothing.
mode_t FileType(const QString& path) {
    // Zeroing the struct keeps unread fields defined; lstat does not follow a symbolic link, so a
    // link reports as a link.
    struct stat st {};
    // Masking with S_IFMT drops the permission bits and keeps only the file type; when lstat fails
    // because nothing stands at the path, the result is 0.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A file that cannot be read, whatever the reason, is reported with it and never written over; the files beside it
// are loaded and saved as if it were not there.
TEST(ShortcutDefinitions, AFileThatWasNotReadIsNeverWrittenOverAndHidesNoneOfTheOthers) {
    // The test data file holds a value the table rejects, and the expected reason quotes that
    // parse error.
    const QByteArray damaged = testsupport::ReadFile(testsupport::DataPath("BadCsvSize.dat"));
    // Each case gives a name for the trace, a way to put the unreadable thing in the Normal file's
    // place, and the reason text that the load's error and message must hold.
    const struct {
        const char* Name;
        std::function<void(const QString& file)> Place;
        QString Reason;
    } cases[] = {
        {"a definition the table cannot take",
         [&damaged](const QString& file) { testsupport::WriteFile(file, damaged); },
         "'abc' is not a valid integer value"},
        {"a named pipe", [](const QString& file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         "It is a named pipe, not a file"},
        {"a folder", [](const QString& file) { ASSERT_TRUE(QDir().mkdir(file)); },
         QString::fromLocal8Bit(strerror(EISDIR))},
    };
    // Every case gets a fresh folder, so nothing of one case reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        CopyAllFixtures(folder);
        const QString file = folder.File("ShortCut_Normal.dat");
        QFile::remove(file);
        // The Normal file is removed first, so Place creates its pipe or folder at a free path.
        c.Place(file);
        // The type is recorded before loading so the check after saving can show that the thing at
        // the path was not replaced.
        const mode_t placed = FileType(file);
        std::optional<testsupport::TPipeWatchdog> watchdog;
        // The watchdog goes only on a FIFO; its Fired check at the end tells whether the load
        // blocked while waiting for a writer.
        if (S_ISFIFO(placed))
            watchdog.emplace(file);
        TShortcutDefinitions defs;
        defs.SetFolder(folder.Path());
        QStringList told;
        // Messages about broken files arrive through this callback, and the test expects exactly
        // one per load.
        defs.OnDamagedFile = [&told](const QString& message) { told << message; };

        const TDefinitionLoadResult loaded = defs.LoadShortcutTables(true);
        // One unread file is enough to leave the load not completed, even though the other two
        // files load in full.
        EXPECT_FALSE(loaded.Completed);
        EXPECT_TRUE(loaded.Error.contains(c.Reason)) << loaded.Error.toStdString();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(loaded.Damaged, told);
        // The message names the file by its native-separator path, so on Windows it carries
        // backslashes.
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(file))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(c.Reason)) << told[0].toStdString();
        EXPECT_TRUE(loaded.Names[skNormal].isEmpty());
        EXPECT_EQ(loaded.Names[skFileCopy], QStringList{"Intranet"});
        EXPECT_EQ(loaded.Names[skDirectoryCopy], (QStringList{"Tools", "Reports"}));
        // Only the kind whose file was not read loses permission to write its file.
        EXPECT_FALSE(defs.MayWriteFile(skNormal));
        EXPECT_TRUE(defs.MayWriteFile(skFileCopy));
        EXPECT_TRUE(defs.MayWriteFile(skDirectoryCopy));

        // Closing the definitions window leaves the unread file as it is, says so, and saves the others.
        ASSERT_EQ(defs.AddDefinition(Copy(skFileCopy, "New", "x.lnk", "rsfDeskTop")), "");
        // The save is not Ok because the Normal file is skipped, yet Failed stays empty: a skipped
        // file is kept apart from one whose write went wrong.
        const TDefinitionSaveResult saved = defs.SaveShortcutTables();
        EXPECT_FALSE(saved.Ok);
        EXPECT_EQ(saved.Skipped, QStringList{kFiles[0]});
        EXPECT_TRUE(saved.Failed.isEmpty());
        EXPECT_TRUE(saved.Error.contains("ShortCut_Normal.dat")) << saved.Error.toStdString();
        // The FileCopy edit counts as saved even though the save as a whole reports an error.
        EXPECT_FALSE(defs.HasUnsavedChanges(skFileCopy));
        EXPECT_TRUE(folder.Read("ShortCut_FileCopy.dat").contains("\"New\",\"x.lnk\""));
        // The DirectoryCopy file is written too, unchanged, and so it still equals its fixture.
        EXPECT_EQ(folder.Read("ShortCut_DirectoryCopy.dat"), deploytest::Fixture("ShortCut_DirectoryCopy.dat"));
        // A pipe must still be a pipe and a folder still a folder after the save.
        EXPECT_EQ(FileType(file), placed) << "the unread file was replaced";
        // Only a regular file has bytes to compare; the damaged bytes must survive the save
        // untouched.
        if (S_ISREG(placed)) {
            EXPECT_EQ(folder.Read("ShortCut_Normal.dat"), damaged);
        }
        if (watchdog) {
            EXPECT_FALSE(watchdog->Fired()) << "the load waited for something to write to the pipe";
        }
    }
}

// Random bytes as a damaged disk or a wrong file give them: line breaks, quotes and commas among the rest.
QByteArray RandomBytes(int size) {
    // The fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 random(20240611);
    // Every byte is overwritten in the loop below, so the buffer needs no fill first.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

TEST(ShortcutDefinitions, ADamagedFileIsReadAsFarAsItGoesReportedAndNotWrittenBackUnlessChanged) {
    const QByteArray whole = deploytest::Fixture("ShortCut_Normal.dat");
    // These offsets are where the cases cut the file. The header must not start at byte 0, so
    // something stands before it.
    const qsizetype header = whole.indexOf("\"ShortCutName\",\"TargetFileName\"");
    const qsizetype rows = whole.indexOf("\"Notepad Link\"");
    const qsizetype lastRow = whole.indexOf("\"Calculator\"");
    ASSERT_TRUE(header > 0 && rows > header && lastRow > rows);
    QByteArray strayQuote = whole;
    strayQuote.replace("\"Notepad Link Demo\"", "\"Notepad Link Demo");
    const struct {
        const char* Name;
        QByteArray File;
        QString Reason;
    } cases[] = {
        {"without its header line", whole.left(header) + whole.mid(rows), "not a shortcut definitions file"},
        {"rows only", whole.mid(rows), "not a shortcut definitions file"},
        {"random bytes", RandomBytes(256 * 1024), "not a shortcut definitions file"},
        {"a value that lost its closing quote", strayQuote, "line 17 holds a quote"},
        {"cut inside the last value", whole.left(lastRow + 20), "its last line is cut off"},
        {"cut between the last values", whole.left(whole.indexOf("\"Calc\"", lastRow)), "its last line is cut off"},
        // What a crash can leave: the file's length, with zeros in place of what was written last.
        {"zeros from a line end on", whole.left(lastRow) + QByteArray(whole.size() - lastRow, '\0'),
         QStringLiteral("it holds NUL bytes, the first at byte %1").arg(lastRow)},
        {"zeros only", QByteArray(whole.size(), '\0'), "it holds NUL bytes, the first at byte 0"},
    };
    // Each case writes its broken bytes over the Normal file only, while the other two fixtures
    // stay intact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        CopyAllFixtures(folder);
        testsupport::WriteFile(folder.File("ShortCut_Normal.dat"), c.File);
        TShortcutDefinitions defs;
        defs.SetFolder(folder.Path());
        QStringList told;
        defs.OnDamagedFile = [&told](const QString& message) { told << message; };

        // Read as far as it goes, and the later files too; the user hears which file and why.
        const TDefinitionLoadResult loaded = defs.LoadShortcutTables(true);
        // Unlike a file that cannot be read at all, a file that is read but broken still lets the
        // load count as completed.
        EXPECT_TRUE(loaded.Completed) << loaded.Error.toStdString();
        EXPECT_EQ(loaded.Names[skFileCopy], QStringList{"Intranet"});
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(loaded.Damaged, told);
        // The message names the damaged file by its native path and carries the case's reason.
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(folder.File("ShortCut_Normal.dat"))))
            << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(c.Reason)) << told[0].toStdString();

        // The choice dialog's reloads neither repeat the message nor pile up the rows.
        const int rowsRead = defs.Table(skNormal).RecordCount();
        EXPECT_EQ(defs.LoadShortcutTables(true).Damaged, told);
        EXPECT_EQ(told.size(), 1);
        EXPECT_EQ(defs.Table(skNormal).RecordCount(), rowsRead);

        // Closing the definitions window unchanged leaves the file as it is; the others are written.
        EXPECT_FALSE(defs.MayWriteFile(skNormal));
        EXPECT_TRUE(defs.MayWriteFile(skFileCopy));
        // The result is ignored here; what matters is that the damaged bytes are left exactly as
        // they were.
        defs.SaveShortcutTables();
        EXPECT_EQ(folder.Read("ShortCut_Normal.dat"), c.File);
        EXPECT_EQ(folder.Read("ShortCut_FileCopy.dat"), deploytest::Fixture("ShortCut_FileCopy.dat"));

        // What the user changes and saves replaces it, and reads back whole.
        TShortcutDefinitionRecord added = DemoNormalDefinition();
        added.ShortCutName = "Added";
        // An edit to the damaged kind lets the next save replace the file, which must then reload
        // with no damage and hold the new name.
        ASSERT_EQ(defs.AddDefinition(added), "");
        const TDefinitionSaveResult saved = defs.SaveShortcutTables();
        EXPECT_TRUE(saved.Ok) << saved.Error.toStdString();
        EXPECT_NE(folder.Read("ShortCut_Normal.dat"), c.File);
        TShortcutDefinitions reread;
        reread.SetFolder(folder.Path());
        const TDefinitionLoadResult again = reread.LoadShortcutTables(true);
        EXPECT_TRUE(again.Damaged.isEmpty());
        EXPECT_TRUE(again.Names[skNormal].contains("Added"));
    }
}

// Only the FileCopy fixture is present; the Normal and DirectoryCopy files do not exist.
TEST(ShortcutDefinitions, AMissingFileIsNoDamageAndIsCreatedBesideTheOthers) {
    TempFolder folder;
    folder.CopyFixture("ShortCut_FileCopy.dat", "ShortCut_FileCopy.dat");
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    const TDefinitionLoadResult loaded = defs.LoadShortcutTables(true);
    // A missing file leaves the load not completed but reports no damage, and every kind stays
    // writable.
    EXPECT_FALSE(loaded.Completed);
    EXPECT_TRUE(loaded.Damaged.isEmpty()) << "a missing file is no damage";
    EXPECT_EQ(loaded.Names[skFileCopy], QStringList{"Intranet"}) << "a missing file hid the one after it";
    for (int k = 0; k < kShortCutKindCount; ++k)
        EXPECT_TRUE(defs.MayWriteFile(TShortCutKind(k)));

    ASSERT_EQ(defs.AddDefinition(DemoNormalDefinition()), "");
    // The save creates both missing files, the DirectoryCopy one from an empty table, and rewrites
    // FileCopy with the same bytes.
    const TDefinitionSaveResult saved = defs.SaveShortcutTables();
    EXPECT_TRUE(saved.Ok) << saved.Error.toStdString();
    EXPECT_TRUE(QFile::exists(folder.File("ShortCut_Normal.dat")));
    EXPECT_TRUE(QFile::exists(folder.File("ShortCut_DirectoryCopy.dat")));
    EXPECT_EQ(folder.Read("ShortCut_FileCopy.dat"), deploytest::Fixture("ShortCut_FileCopy.dat"));
}

// A read that fails is no end of the file: the file is reported with the reason, its table does not count as in
// step with it, and closing the definitions window leaves it as it is.
TEST(ShortcutDefinitions, AFileWhoseReadFailsIsReportedWithTheReasonAndNeverWrittenOver) {
    TempFolder folder;
    CopyAllFixtures(folder);
    const QString file = folder.File("ShortCut_Normal.dat");
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    QStringList told;
    defs.OnDamagedFile = [&told](const QString& message) { told << message; };
    {
        // While this object lives, reading the Normal file fails, and the expected reason is the
        // text of strerror(EISDIR).
        const testsupport::TUnreadableFile unreadable(file);
        const TDefinitionLoadResult loaded = defs.LoadShortcutTables(true);
        EXPECT_FALSE(loaded.Completed);
        EXPECT_EQ(loaded.Names[skFileCopy], QStringList{"Intranet"}) << "the unread file hid the one after it";
    }
    // The message was sent during the load; it is checked after the file has become readable
    // again.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(file))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(strerror(EISDIR)))) << told[0].toStdString();
    EXPECT_TRUE(defs.Table(skNormal).IsEmpty());
    // The file is readable again by now, yet it stays unwritable because the load could not read
    // it.
    EXPECT_FALSE(defs.MayWriteFile(skNormal));

    const TDefinitionSaveResult saved = defs.SaveShortcutTables();
    EXPECT_FALSE(saved.Ok);
    EXPECT_TRUE(saved.Skipped.contains("ShortCut_Normal.dat"));
    // The skipped file still holds its fixture bytes.
    EXPECT_EQ(folder.Read("ShortCut_Normal.dat"), deploytest::Fixture("ShortCut_Normal.dat"));
}

// Each file is saved on its own: one that cannot be written keeps its table's edits (unsaved, for the next save) and
// is named with the reason, and the files beside it are saved.
TEST(ShortcutDefinitions, AFailedSaveIsReportedKeepsItsEditsAndTheOtherFilesAreSaved) {
    TempFolder folder;
    CopyAllFixtures(folder);
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    // The additions below land after the loaded rows of each kind.
    ASSERT_TRUE(defs.LoadShortcutTables(true).Completed);
    TShortcutDefinitionRecord added = DemoNormalDefinition();
    added.ShortCutName = "Editor";
    ASSERT_EQ(defs.AddDefinition(added), "");
    ASSERT_EQ(defs.AddDefinition(Copy(skFileCopy, "Wiki", "wiki.lnk", "rsfDeskTop")), "");
    ASSERT_EQ(defs.AddDefinition(Copy(skDirectoryCopy, "Docs", "docs", "rsfDeskTop")), "");
    // The Normal file cannot be replaced: a folder stands in its place.
    QFile::remove(folder.File("ShortCut_Normal.dat"));
    // A folder with the file's name makes the Normal file's write fail, while the other two files
    // stay writable.
    QDir(folder.Path()).mkdir("ShortCut_Normal.dat");

    const TDefinitionSaveResult saved = defs.SaveShortcutTables();
    EXPECT_FALSE(saved.Ok);
    // A write that went wrong sets WriteFailed and goes into Failed, not into Skipped.
    EXPECT_TRUE(saved.WriteFailed);
    EXPECT_EQ(saved.Failed, QStringList{"ShortCut_Normal.dat"});
    EXPECT_TRUE(saved.Error.contains(QDir::toNativeSeparators(folder.File("ShortCut_Normal.dat"))))
        << saved.Error.toStdString();
    // The error names only the file that failed; files saved beside it are not mentioned.
    EXPECT_FALSE(saved.Error.contains("ShortCut_FileCopy.dat")) << saved.Error.toStdString();
    // Only the kind whose write failed keeps unsaved changes, held for the next save.
    EXPECT_TRUE(defs.HasUnsavedChanges(skNormal));
    EXPECT_FALSE(defs.HasUnsavedChanges(skFileCopy));
    EXPECT_FALSE(defs.HasUnsavedChanges(skDirectoryCopy));

    // The files after the one that failed hold their new definitions.
    TShortcutDefinitions reread;
    reread.SetFolder(folder.Path());
    const TDefinitionLoadResult written = reread.LoadShortcutTables(true);
    // New rows follow the loaded ones in file order.
    EXPECT_EQ(written.Names[skFileCopy], (QStringList{"Intranet", "Wiki"}));
    EXPECT_EQ(written.Names[skDirectoryCopy], (QStringList{"Tools", "Reports", "Docs"}));

    // The choice dialog's reload does not throw the unsaved edits away, and the next save writes them.
    EXPECT_EQ(defs.LoadShortcutTables(true).Names[skNormal], (QStringList{"Notepad Link", "Calculator", "Editor"}));
    QDir(folder.Path()).rmdir("ShortCut_Normal.dat");
    // With the folder gone, the next save writes the kept edit and clears the unsaved flag.
    EXPECT_TRUE(defs.SaveShortcutTables().Ok);
    EXPECT_FALSE(defs.HasUnsavedChanges(skNormal));
    EXPECT_EQ(reread.LoadShortcutTables(true).Names[skNormal], (QStringList{"Notepad Link", "Calculator", "Editor"}));
}

TEST(ShortcutDefinitions, EditorChecks) {
    TShortcutDefinitions defs;
    // No folder is set, so this test works only on the tables in memory.
    ASSERT_EQ(defs.AddDefinition(DemoNormalDefinition()), "");
    ASSERT_EQ(defs.AddDefinition(Normal("Calculator", "calc.exe", "Calc", "rsfPrograms", "", "", "Normal", "")), "");

    TShortcutDefinitionRecord d = DemoNormalDefinition();
    d.ShortCutName = "";
    EXPECT_EQ(defs.AddDefinition(d), "Empty name not allowed");
    d.ShortCutName = "NOTEPAD link";
    // The duplicate check ignores case within one kind.
    EXPECT_EQ(defs.AddDefinition(d), "Dublicate name not allowed");
    d.ShortCutName = "   ";
    // A name of only spaces passes the check; it does not count as empty.
    EXPECT_EQ(defs.ValidateDefinition(d, -1), "");
    d.ShortCutName = QString(201, QLatin1Char('n'));
    // The limit is 200 characters, and 201 is one over it.
    EXPECT_EQ(defs.ValidateDefinition(d, -1), "ShortCutName may hold at most 200 characters.");
    // The same name in another kind is fine.
    EXPECT_EQ(defs.AddDefinition(Copy(skFileCopy, "Notepad Link", "n.lnk", "rsfDeskTop")), "");

    // Editing keeps its own name; renaming onto another definition is refused and changes nothing.
    TShortcutDefinitionRecord edited = defs.EditorValues(skNormal, 0);
    edited.Description = "Changed";
    // Updating row 0 under its own name passes, because the duplicate check leaves out the row
    // being edited.
    EXPECT_EQ(defs.UpdateDefinition(0, edited), "");
    EXPECT_EQ(defs.CopyDefinitionRow(skNormal, 0).Description, "Changed");
    edited.ShortCutName = "calculator";
    // A rename that matches another row when case is ignored is refused, and the row and the row
    // count stay as they were.
    EXPECT_EQ(defs.UpdateDefinition(0, edited), "Dublicate name not allowed");
    EXPECT_EQ(defs.CopyDefinitionRow(skNormal, 0).ShortCutName, "Notepad Link");
    EXPECT_EQ(defs.Table(skNormal).RecordCount(), 2);

    // Deleting row 1 leaves only the first definition.
    defs.DeleteDefinition(skNormal, 1);
    EXPECT_EQ(defs.Table(skNormal).RecordCount(), 1);
}

TEST(ShortcutDefinitions, EditorShowsUnknownFolderAndWindowStateAsTheListsDo) {
    TShortcutDefinitions defs;
    // The unknown folder and window state are accepted and stored as given.
    ASSERT_EQ(defs.AddDefinition(Normal("Odd", "x.exe", "x", "rsfNowhere", "", "", "Hidden", "")), "");
    const TShortcutDefinitionRecord shown = defs.EditorValues(skNormal, 0);
    // The editor shows "rsfDeskTop" for an unknown folder and an empty window state, while the
    // stored row keeps "rsfNowhere".
    EXPECT_EQ(shown.ShellSpecialFolder, "rsfDeskTop");
    EXPECT_EQ(shown.ShowCmd, "");
    EXPECT_EQ(defs.CopyDefinitionRow(skNormal, 0).ShellSpecialFolder, "rsfNowhere");
}

TEST(ShortcutDefinitions, FolderAndWindowStateNames) {
    // Thirty-six folder names, so the valid indexes run from 0 to 35.
    EXPECT_EQ(ShellSpecialFolderNames().size(), 36);
    // The lookup matches case: "rsfprograms" and the empty name both give 0, unlike "rsfPrograms",
    // which gives 1.
    const std::pair<const char*, int> folders[] = {
        {"rsfQuickLaunch", 35}, {"rsfCommonTemplates", 29}, {"rsfPrograms", 1}, {"rsfprograms", 0}, {"", 0},
        {"rsfUserProfile", 28}};
    for (const auto& [name, index] : folders)
        EXPECT_EQ(SpecialFolderIndex(name), index) << name;
    // Only the exact names "Maximized" (3) and "Minimized" (2) give other values; "Normal", the
    // lowercase "maximized" and an empty name all give 1.
    const std::pair<const char*, int> states[] = {
        {"Normal", 1}, {"maximized", 1}, {"Maximized", 3}, {"Minimized", 2}, {"", 1}};
    for (const auto& [name, value] : states)
        EXPECT_EQ(ShowCmdValue(name), value) << name;

    // Quotes are removed only when they stand at both ends; a lone opening quote is kept.
    EXPECT_EQ(CleanSourceFileName("\"C:\\Links\\App.lnk\""), "C:\\Links\\App.lnk");
    EXPECT_EQ(CleanSourceFileName("C:\\Links\\App.lnk"), "C:\\Links\\App.lnk");
    EXPECT_EQ(CleanSourceFileName("\"C:\\Links\\App.lnk"), "\"C:\\Links\\App.lnk");
}

TEST(DefinitionChoice, ExecuteHandsTheChosenDefinitionToTheRun) {
    TempFolder folder;
    CopyAllFixtures(folder);
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    // The choice works on defs and, as this test shows, fills its name lists from the folder
    // without an explicit load.
    TDefinitionChoice choice(defs);
    choice.SetAction(skNormal);
    choice.SetAction(skDirectoryCopy);
    // Switching the action back and forth must not repeat the Normal names.
    choice.SetAction(skNormal);
    EXPECT_EQ(choice.Names(skNormal), (QStringList{"Notepad Link", "Calculator"}));

    choice.Reset();
    // SelectName picks a definition by name within the kind.
    choice.SelectName(skNormal, "Calculator");
    // Execute sets ShortcutChosen and copies the selection's name and folder into the public
    // fields; ChosenDefinition gives the whole record.
    choice.Execute();
    EXPECT_TRUE(choice.ShortcutChosen);
    EXPECT_EQ(choice.SelectedShortcutName, "Calculator");
    EXPECT_EQ(choice.SelectedSpecialFolder, "rsfPrograms");
    const TShortcutDefinitionRecord chosen = choice.ChosenDefinition();
    EXPECT_EQ(chosen.Kind, skNormal);
    EXPECT_EQ(chosen.TargetFileName, "%windir%\\system32\\calc.exe");

    // The first name is selected after the action type is set.
    choice.Reset();
    choice.SetAction(skDirectoryCopy);
    // With no name selected after SetAction, the first definition of the kind is the one handed
    // over.
    choice.Execute();
    EXPECT_EQ(choice.SelectedShortcutName, "Tools");
    EXPECT_EQ(choice.SelectedSpecialFolder, "rsfStartMenu");
    EXPECT_EQ(choice.ChosenDefinition().SourceDirectory, "\\\\server\\links\\Tools");
}

TEST(DefinitionChoice, AKindWithoutDefinitionsHandsEmptyValues) {
    TempFolder folder;
    TShortcutDefinitions defs;
    defs.SetFolder(folder.Path());
    // The folder holds no definition files, so every kind is empty.
    TDefinitionChoice choice(defs);
    choice.SetAction(skFileCopy);
    choice.Execute();
    // Execute still reports a choice, with empty name and folder and an empty record.
    EXPECT_TRUE(choice.ShortcutChosen);
    EXPECT_EQ(choice.SelectedShortcutName, "");
    EXPECT_EQ(choice.SelectedSpecialFolder, "");
    EXPECT_EQ(choice.ChosenDefinition().ShortCutName, "");
}

TEST(DefinitionChoice, ExecuteActionMenu) {
    struct Case {
        int Queued;
        bool Definitions;
        TExecuteActionMenuState Expected;
    };
    // With no computers queued, both rows expect the same state, so the Definitions flag only
    // changes the result when computers are queued.
    const Case cases[] = {
        {0, true, {false, true, false, false}},
        {0, false, {false, true, false, false}},
        {3, true, {true, false, false, false}},
        {3, false, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        const TExecuteActionMenuState s = ExecuteActionMenuState(c.Queued, c.Definitions);
        EXPECT_EQ(s.CreateAndRemove, c.Expected.CreateAndRemove);
        EXPECT_EQ(s.NoComputersLine, c.Expected.NoComputersLine);
        EXPECT_EQ(s.NoShortcutsLine, c.Expected.NoShortcutsLine);
        EXPECT_EQ(s.AddItems, c.Expected.AddItems);
    }
}

} // namespace
