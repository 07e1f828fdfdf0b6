/*
 * Tests TIniFile against a Windows-style settings file that SetUp writes fresh for each test. The
 * tests read it with names in any case, parse integers, write keys and sections, and compare the
 * file byte for byte. The expected bytes set the rules. A changed key alters only its own line. A
 * new key follows its section's last key, and a new section goes at the end. The file keeps its
 * own line ends, text is stored as Windows-1252, and a write that cannot reach the disk throws
 * EIniFileException.
 */
#include "platform/win/inifile.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Comments, a key before any section, a backslash path, a Windows-1252 byte, blanks and quotes around a
// value, and a last line without a line end.
const QByteArray kSettings = "; where the windows were\r\n"
                             "Orphan=1\r\n"
                             "[Paths]\r\n"
                             "Temp=C:\\Temp\\x\r\n"
                             "\r\n"
                             "[MainForm_Positions]\r\n"
                             "MainForm1024x768Left=10\r\n"
                             "  ; kept by hand\r\n"
                             "Caption = \"Caf\xe9 \" \r\n"
                             "\r\n"
                             "[Other]\r\n"
                             "A=1";

// gtest builds a new fixture for each test, so every test gets its own temporary folder holding an
// unaltered copy of kSettings, removed when Dir is destroyed.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        testsupport::WriteFile(Path(), kSettings);
    }
    QString Path() const { return QDir(Dir.path()).filePath(QStringLiteral("Settings.ini")); }

    QTemporaryDir Dir;
};

TEST_F(IniFileTest, ReadsMatchNamesInAnyCaseAndTakeTheValueAsWindowsDoes) {
    const TIniFile ini(Path());
    // Each row reads one key with "default" as the fallback. The last four rows are lookups that
    // must miss: a key above the first section, a comment line, another section's key and a
    // section that does not exist.
    const struct {
        const char* Section;
        const char* Ident;
        QString Expected;
    } cases[] = {
        {"paths", "TEMP", "C:\\Temp\\x"},
        {"MainForm_Positions", "caption", QString::fromUtf8("Caf\u00e9 ")}, // quotes off, the blank inside kept
        {"Other", "A", "1"},                                                // the last line has no line end
        {"General", "Orphan", "default"},                                   // before any section: in none
        {"MainForm_Positions", "; kept by hand", "default"},                // a comment is no key
        {"MainForm_Positions", "Temp", "default"},                          // another section's key
        {"Missing", "A", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Ident, "default"), c.Expected) << c.Section << " " << c.Ident;

    EXPECT_TRUE(ini.ValueExists("OTHER", "a"));
    EXPECT_FALSE(ini.ValueExists("Other", "B"));
    QStringList idents;
    // The key names come in file order and with the file's spelling, whatever the case of the
    // section asked for; the indented comment line adds none.
    ini.ReadSection("mainform_positions", idents);
    EXPECT_EQ(idents, QStringList({"MainForm1024x768Left", "Caption"}));

    // A file that does not exist is no error for reading: every lookup returns its default.
    const TIniFile missing(QDir(Dir.path()).filePath("Missing.ini"));
    EXPECT_EQ(missing.ReadString("Paths", "Temp", "default"), "default");
    EXPECT_EQ(missing.ReadInteger("Paths", "Temp", 7), 7);
}

TEST_F(IniFileTest, NumbersThatDoNotFitThirtyTwoBitsCountAsMissing) {
    // Values outside the int range expect the default 99, not a wrapped value: 4294967306 is 2^32
    // + 10 and would come out as 10 if cut to 32 bits. INT_MIN is spelled -2147483647 - 1 because
    // the literal 2147483648 does not fit an int.
    const struct {
        const char* Text;
        int Expected;
    } cases[] = {
        {"10", 10},
        {" -8 ", -8},
        {"+12", 12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 99},
        {"4294967306", 99},
        {"-2147483649", 99},
        {"12px", 99},
        {"", 99},
        {"0x10", 99},
    };
    // One object serves every row, so each WriteString must be seen by the next ReadInteger on the
    // same instance.
    TIniFile ini(Path());
    for (const auto& c : cases) {
        ini.WriteString("Numbers", "Value", c.Text);
        EXPECT_EQ(ini.ReadInteger("Numbers", "Value", 99), c.Expected) << c.Text;
    }
}

// Each row names the only bytes of kSettings that may differ after one write; comments, blank
// lines and the key above the first section must come back untouched.
TEST_F(IniFileTest, WritingAKeyChangesItsLineAndNothingElse) {
    const struct {
        const char* Name;
        const char* Section;
        const char* Ident;
        QString Value;
        QByteArray Before, After; // the one place of the file that changes
    } cases[] = {
        {"a key in another case keeps its spelling", "mainform_positions", "MAINFORM1024X768LEFT", "20",
         "MainForm1024x768Left=10\r\n", "MainForm1024x768Left=20\r\n"},
        {"a quoted value with blanks", "MainForm_Positions", "Caption", "Tea", "Caption = \"Caf\xe9 \" \r\n",
         "Caption=Tea\r\n"},
        {"a new key follows its section's last key", "MainForm_Positions", "MainForm1024x768Top", "30",
         "Caption = \"Caf\xe9 \" \r\n\r\n", "Caption = \"Caf\xe9 \" \r\nMainForm1024x768Top=30\r\n\r\n"},
        {"after a last line without a line end", "Other", "B", "2", "A=1", "A=1\r\nB=2"},
        {"a new section goes at the end", "New", "Key", "v", "A=1", "A=1\r\n[New]\r\nKey=v\r\n"},
        {"text in Windows-1252", "Paths", "Temp", QString::fromUtf8("Zo\u00eb \u20ac \u0416"), "Temp=C:\\Temp\\x",
         "Temp=Zo\xeb \x80 ?"},
    };
    for (const auto& c : cases) {
        // Restores kSettings for every row so that no row builds on another's write.
        testsupport::WriteFile(Path(), kSettings);
        TIniFile(Path()).WriteString(c.Section, c.Ident, c.Value);
        QByteArray expected = kSettings;
        // Before must occur exactly once, or replace would change several places and the expected
        // bytes would be wrong.
        ASSERT_EQ(expected.count(c.Before), 1) << c.Name;
        expected.replace(c.Before, c.After);
        EXPECT_EQ(testsupport::ReadFile(Path()), expected) << c.Name;
    }
    // What was written reads back.
    TIniFile ini(Path());
    ini.WriteInteger("Paths", "Count", -5);
    EXPECT_EQ(ini.ReadInteger("PATHS", "count", 0), -5);
    // The last row left Temp in Windows-1252; the character that code page cannot hold was stored
    // as '?' and reads back as '?'.
    EXPECT_EQ(ini.ReadString("Paths", "Temp", {}), QString::fromUtf8("Zo\u00eb \u20ac ?"));
}

// A file made from nothing gets CR LF line ends; a file already using LF keeps LF for both the
// added key and the added section.
TEST_F(IniFileTest, NewFilesTakeWindowsLineEndsAndAFileKeepsItsOwn) {
    TIniFile created(QDir(Dir.path()).filePath("New.ini"));
    created.WriteString("A", "One", "1");
    created.WriteString("A", "Two", "2");
    EXPECT_EQ(testsupport::ReadFile(created.FileName()), "[A]\r\nOne=1\r\nTwo=2\r\n");

    testsupport::WriteFile(Path(), "[A]\nOne=1\n");
    TIniFile unix(Path());
    unix.WriteString("A", "Two", "2");
    unix.WriteString("B", "Three", "3");
    EXPECT_EQ(testsupport::ReadFile(Path()), "[A]\nOne=1\nTwo=2\n[B]\nThree=3\n");
}

// A carriage return on its own ends a line, as it does for Windows: a file whose last byte is a lone CR
// (an editor that cut the LF) keeps its last value, and what is added to it reads back.
TEST_F(IniFileTest, ALoneCarriageReturnEndsTheLine) {
    const struct {
        const char* Name;
        QByteArray Before;
        const char* Section;
        const char* Ident;
        QByteArray After;
    } cases[] = {
        {"a key added to the last section", "[S]\r\nA=1\r", "S", "B", "[S]\r\nA=1\rB=v\r\n"},
        {"a section added to a CR LF file", "[S]\r\nA=1\r", "T", "B", "[S]\r\nA=1\r[T]\r\nB=v\r\n"},
        {"a section added to an LF file", "[S]\nA=1\r", "T", "B", "[S]\nA=1\r[T]\nB=v\n"},
        {"a key added to a file of lone CRs", "[S]\rA=1\r", "S", "B", "[S]\rA=1\rB=v\r\n"},
        {"a key added before a lone CR inside the file", "[S]\rA=1\r[T]\r\nC=3\r\n", "S", "B",
         "[S]\rA=1\rB=v\r\n[T]\r\nC=3\r\n"},
    };
    for (const auto& c : cases) {
        testsupport::WriteFile(Path(), c.Before);
        TIniFile ini(Path());
        // The lone CR after the value ends the line and is not part of the value, both before and
        // after the write.
        EXPECT_EQ(ini.ReadString("S", "A", "default"), "1") << c.Name;
        ini.WriteString(c.Section, c.Ident, "v");
        EXPECT_EQ(testsupport::ReadFile(Path()), c.After) << c.Name;
        // The same object must see the old key and the new one without being reopened.
        EXPECT_EQ(ini.ReadString("S", "A", "default"), "1") << c.Name;
        EXPECT_EQ(ini.ReadString(c.Section, c.Ident, "default"), "v") << c.Name;
        QStringList idents;
        ini.ReadSection("S", idents);
        EXPECT_FALSE(idents.join('|').contains('\r')) << c.Name;
    }
    // Rewriting the last value keeps the lone CR after it.
    testsupport::WriteFile(Path(), "[S]\r\nA=1\r");
    // Only the digit changes; the lone CR stays as that line's end.
    TIniFile(Path()).WriteString("S", "A", "2");
    EXPECT_EQ(testsupport::ReadFile(Path()), "[S]\r\nA=2\r");
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenRaises) {
    TIniFile ini(QDir(Dir.path()).filePath("missing/Settings.ini"));
    try {
        ini.WriteString("A", "B", "C");
        FAIL() << "wrote into a missing folder";
    } catch (const EIniFileException& e) {
        // The message is the file name followed by the system's text for the error.
        EXPECT_EQ(e.Message(), "Unable to write to " + ini.FileName() + ": The system cannot find the path specified.");
    }
}

} // namespace
