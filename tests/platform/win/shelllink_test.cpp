/*
 * Tests the shell-link object that writes Windows shortcut files, and reads each file back four
 * ways: through an lnkinfo run, through TShellLinkReader, through the object's own Load, and as
 * raw header and LinkInfo bytes. ShortcutCases supplies the property sets. The fixture's Write
 * applies them through the IShellLinkA role in one fixed order, then saves through IPersistFile
 * without remembering the file. Each fixture test initializes COM on its thread in SetUp,
 * uninitializes it in TearDown, and works in a fresh temporary folder. Further tests cover COM
 * creation failures, save and load errors, text length limits, and damaged files the reader must
 * refuse without reading past them.
 */
#include "platform/win/fileio.h"
#include "platform/win/shelllink.h"
#include "tests/common/lnkinfo.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Modifier flags go in the high byte of a hot key and the key in the low byte, so kCtrlAlt | 'T'
// is Ctrl+Alt+T.
constexpr WORD kCtrlAlt = WORD(HOTKEYF_CONTROL | HOTKEYF_ALT) << 8;

// Releases of lnkinfo up to this one print 0 for the show command and the hot key whatever the header
// holds; for them the header-byte test alone covers the two fields.
constexpr int kLastLnkInfoWithoutHeaderKeys = 20181227;

// Reads four bytes as a little-endian number, taking the highest byte first; for example, bytes 4C
// 00 00 00 at offset 0 give 0x4C.
DWORD U32At(const QByteArray& data, int offset) {
    DWORD value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uchar(data[offset + i]);
    return value;
}

// One shortcut to write plus what readers must find in it. Title also names the written file.
struct TShortcutCase {
    const char* Title;
    TShellLinkProperties Properties;
    // What a reader must find as the target, and where lnkinfo prints it.
    const char* TargetField;
    QString Target;
    QStringList ItemNames; // the item list below the drive; empty when there is none
};

QList<TShortcutCase> ShortcutCases() {
    QList<TShortcutCase> cases;
    {
        TShortcutCase c{"drive target with every property and Ctrl+Alt+T", {}, "Local path", {}, {}};
        c.Properties.Path = QStringLiteral("C:\\Program Files\\Tool\\tool.exe");
        c.Properties.WorkingDirectory = QStringLiteral("C:\\Program Files\\Tool\\");
        c.Properties.Description = QStringLiteral("Starts the tool");
        c.Properties.Arguments = QStringLiteral("/config \"C:\\Data\\tool.ini\" /quiet");
        c.Properties.IconLocation = QStringLiteral("C:\\Program Files\\Tool\\icons.dll");
        c.Properties.IconIndex = 4;
        c.Properties.ShowCmd = SW_SHOWMAXIMIZED;
        c.Properties.Hotkey = kCtrlAlt | 'T';
        c.Target = c.Properties.Path;
        c.ItemNames = {QStringLiteral("Program Files"), QStringLiteral("Tool"), QStringLiteral("tool.exe")};
        cases.append(c);
    }
    {
        // Characters inside and outside Windows-1252, in the strings and in the target itself.
        TShortcutCase c{"texts outside ASCII", {}, "Local path", {}, {}};
        c.Properties.Path = QStringLiteral("D:\\Outils\\Éditeur Ω\\édit.exe");
        c.Properties.WorkingDirectory = QStringLiteral("D:\\Données\\Ω");
        c.Properties.Description = QStringLiteral("Éditeur de texte – Ω “quoted” €");
        c.Properties.Arguments = QStringLiteral("-fichier \"é Ω.txt\"");
        c.Properties.IconLocation = QStringLiteral("D:\\Outils\\Éditeur Ω\\édit.exe");
        c.Properties.IconIndex = -101; // a negative index names an icon by its resource id
        c.Properties.ShowCmd = SW_SHOWMINNOACTIVE;
        c.Properties.Hotkey = kCtrlAlt | 'E';
        c.Target = c.Properties.Path;
        c.ItemNames = {QStringLiteral("Outils"), QStringLiteral("Éditeur Ω"), QStringLiteral("édit.exe")};
        cases.append(c);
    }
    {
        // Share, environment-variable and bare-name targets leave ItemNames empty, so these files
        // must carry no item list.
        TShortcutCase c{"target on a share", {}, "Network path", {}, {}};
        c.Properties.Path = QStringLiteral("\\\\FILESRV\\Apps\\Tool\\tool.exe");
        c.Properties.WorkingDirectory = QStringLiteral("\\\\FILESRV\\Apps\\Tool\\");
        c.Properties.IconLocation = c.Properties.Path;
        c.Target = c.Properties.Path;
        cases.append(c);
    }
    {
        TShortcutCase c{"target with environment variables", {}, "Environment variables location", {}, {}};
        c.Properties.Path = QStringLiteral("%ProgramFiles%\\Tool\\tool.exe");
        c.Properties.Arguments = QStringLiteral("-x");
        c.Target = c.Properties.Path;
        cases.append(c);
    }
    {
        TShortcutCase c{"bare program name", {}, "Relative path", {}, {}};
        c.Properties.Path = QStringLiteral("notepad.exe");
        c.Target = c.Properties.Path;
        cases.append(c);
    }
    {
        // The trailing backslash is kept in the stored path, but IdListPath drops it, as checked
        // in ReaderGivesBackWhatWasWritten.
        TShortcutCase c{"target alone, folder with a trailing backslash", {}, "Local path", {}, {}};
        c.Properties.Path = QStringLiteral("C:\\Data\\");
        c.Target = c.Properties.Path;
        c.ItemNames = {QStringLiteral("Data")};
        cases.append(c);
    }
    return cases;
}

class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // COM is initialized on the test thread for each test; TearDown's CoUninitialize balances
        // it.
        ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    }
    void TearDown() override { CoUninitialize(); }

    QString PathOf(const QString& name) const { return Dir.filePath(name); }

    std::unique_ptr<TShellLink> Create() {
        std::unique_ptr<TShellLink> link;
        // On failure the EXPECT reports the HRESULT and link stays null, which Write turns into
        // E_FAIL.
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, IID_IShellLinkA, link), S_OK);
        return link;
    }

    // Sets every property through the shortcut role, in the order the program uses, and saves.
    HRESULT Write(const TShellLinkProperties& p, const QString& file) {
        auto link = Create();
        if (!link)
            return E_FAIL;
        IShellLinkA* shortcut = link.get();
        IPersistFile* persist = link.get();
        // Braced-list elements are evaluated left to right, so all setters run in the listed order
        // before any result is checked. The first failing HRESULT is returned and the file is not
        // saved.
        for (HRESULT hr :
             {shortcut->SetPath(p.Path), shortcut->SetWorkingDirectory(p.WorkingDirectory),
              shortcut->SetDescription(p.Description), shortcut->SetShowCmd(p.ShowCmd), shortcut->SetHotkey(p.Hotkey),
              shortcut->SetIconLocation(p.IconLocation, p.IconIndex), shortcut->SetArguments(p.Arguments)})
            if (FAILED(hr))
                return hr;
        // false saves without making the file the object's current file.
        return persist->Save(file, false);
    }

    QTemporaryDir Dir;
};

} // namespace

TEST_F(ShellLinkTest, CreationNeedsComOnTheCallingThread) {
    HRESULT onOtherThread = S_OK;
    bool objectMade = true;
    // This thread never calls CoInitialize, so creation there must fail with CO_E_NOTINITIALIZED
    // and leave link null.
    QThread* thread = QThread::create([&] {
        std::unique_ptr<TShellLink> link;
        onOtherThread = CoCreateInstance(CLSID_ShellLink, IID_IShellLinkA, link);
        objectMade = link != nullptr;
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(onOtherThread, CO_E_NOTINITIALIZED);
    EXPECT_FALSE(objectMade);

    std::unique_ptr<TShellLink> link;
    // An unknown class gives REGDB_E_CLASSNOTREG. A class id passed where an interface id belongs
    // gives E_NOINTERFACE. Both leave link null.
    EXPECT_EQ(CoCreateInstance(CLSID_MyComputer, IID_IShellLinkA, link), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, CLSID_MyComputer, link), E_NOINTERFACE);
    EXPECT_EQ(link, nullptr);
    // Whichever role is asked for, the object reports CLSID_ShellLink through its IPersistFile
    // role.
    for (const IID& role : {IID_IUnknown, IID_IShellLinkA, IID_IPersistFile}) {
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, role, link), S_OK);
        ASSERT_NE(link, nullptr);
        CLSID classId;
        EXPECT_EQ(static_cast<IPersistFile*>(link.get())->GetClassID(classId), S_OK);
        EXPECT_EQ(classId, CLSID_ShellLink);
    }

    // After uninitializing, creation fails again. COM is initialized once more at the end so
    // TearDown's CoUninitialize stays balanced.
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, IID_IShellLinkA, link), CO_E_NOTINITIALIZED);
    EXPECT_EQ(link, nullptr);
    CoInitialize();
}

TEST_F(ShellLinkTest, WrittenFilesOpenInLnkInfoWithEveryProperty) {
    for (const auto& c : ShortcutCases()) {
        SCOPED_TRACE(c.Title);
        const QString file = PathOf(QString::fromLatin1(c.Title) + QStringLiteral(".lnk"));
        ASSERT_EQ(Write(c.Properties, file), S_OK);

        const lnkinfo::TReport report = lnkinfo::Run(file);
        ASSERT_TRUE(report.Ran) << report.Problem.toStdString();
        const std::string text = report.Text.toStdString();
        EXPECT_EQ(report.Field(QString::fromLatin1(c.TargetField)), c.Target) << text;

        // An empty property must be absent from the report, not printed as an empty field.
        const auto expectText = [&](const char* field, const QString& value) {
            if (value.isEmpty())
                EXPECT_FALSE(report.Field(QString::fromLatin1(field)).has_value()) << field << "\n" << text;
            else
                EXPECT_EQ(report.Field(QString::fromLatin1(field)), value) << field << "\n" << text;
        };
        expectText("Description", c.Properties.Description);
        expectText("Working directory", c.Properties.WorkingDirectory);
        expectText("Command line arguments", c.Properties.Arguments);
        expectText("Icon location", c.Properties.IconLocation);
        // The icon index is expected even when it is 0, because lnkinfo prints it whatever its
        // value.
        EXPECT_EQ(report.Field(QStringLiteral("Icon index")), QString::number(c.Properties.IconIndex)) << text;

        // Older lnkinfo releases print 0 for these fields; for them,
        // HeaderBytesHoldFlagsShowCommandAndHotKey covers the values.
        if (report.Version > kLastLnkInfoWithoutHeaderKeys) {
            // The show command is printed as eight hex digits; SW_SHOWMAXIMIZED (3) appears as
            // "0x00000003".
            EXPECT_EQ(report.Field(QStringLiteral("Show Window value")),
                      QStringLiteral("0x%1").arg(c.Properties.ShowCmd, 8, 16, QLatin1Char('0')))
                << text;
            EXPECT_EQ(report.Field(QStringLiteral("Hot Key value")), QString::number(c.Properties.Hotkey)) << text;
        }

        // Without an item list, lnkinfo prints no target identifier section at all.
        if (c.ItemNames.isEmpty()) {
            EXPECT_FALSE(report.Text.contains(QStringLiteral("Link target identifier"))) << text;
        } else {
            EXPECT_EQ(report.ItemValues(QStringLiteral("Shell folder name")),
                      QStringList{QStringLiteral("My Computer")});
            // The volume item holds the first three characters of the target, such as "C:\" for
            // "C:\Program Files\Tool\tool.exe".
            EXPECT_EQ(report.ItemValues(QStringLiteral("Volume name")), QStringList{c.Target.left(3)});
            EXPECT_EQ(report.ItemValues(QStringLiteral("Long name")), c.ItemNames) << text;
        }
    }
}

TEST_F(ShellLinkTest, ReaderGivesBackWhatWasWritten) {
    for (const auto& c : ShortcutCases()) {
        SCOPED_TRACE(c.Title);
        // One file name is reused, so each case overwrites the previous case's file.
        const QString file = PathOf(QStringLiteral("roundtrip.lnk"));
        ASSERT_EQ(Write(c.Properties, file), S_OK);

        QString why;
        const auto parsed = TShellLinkReader::ReadFile(file, &why);
        ASSERT_TRUE(parsed.has_value()) << why.toStdString();
        EXPECT_EQ(parsed->TargetPath(), c.Target);
        EXPECT_EQ(parsed->Name, c.Properties.Description);
        EXPECT_EQ(parsed->WorkingDir, c.Properties.WorkingDirectory);
        EXPECT_EQ(parsed->Arguments, c.Properties.Arguments);
        EXPECT_EQ(parsed->IconLocation, c.Properties.IconLocation);
        EXPECT_EQ(parsed->IconIndex, c.Properties.IconIndex);
        EXPECT_EQ(parsed->ShowCommand, DWORD(c.Properties.ShowCmd));
        EXPECT_EQ(parsed->HotKey, c.Properties.Hotkey);
        if (!c.ItemNames.isEmpty()) {
            // The item-list path drops a folder's trailing backslash: "C:\Data\" is compared as
            // "C:\Data".
            EXPECT_EQ(parsed->IdListPath(), c.Target.endsWith(QLatin1Char('\\')) ? c.Target.chopped(1) : c.Target);
        }

        // The object's own Load gives the same properties back through its getters.
        auto link = Create();
        ASSERT_EQ(link->Load(file), S_OK);
        QString text;
        int number = 0;
        WORD hotkey = 0;
        EXPECT_EQ(link->GetPath(text), S_OK);
        EXPECT_EQ(text, c.Target);
        link->GetDescription(text);
        EXPECT_EQ(text, c.Properties.Description);
        link->GetArguments(text);
        EXPECT_EQ(text, c.Properties.Arguments);
        link->GetWorkingDirectory(text);
        EXPECT_EQ(text, c.Properties.WorkingDirectory);
        link->GetIconLocation(text, number);
        EXPECT_EQ(text, c.Properties.IconLocation);
        EXPECT_EQ(number, c.Properties.IconIndex);
        link->GetShowCmd(number);
        EXPECT_EQ(number, c.Properties.ShowCmd);
        link->GetHotkey(hotkey);
        EXPECT_EQ(hotkey, c.Properties.Hotkey);
        // A freshly loaded object is not dirty, and its current file is the one loaded.
        EXPECT_EQ(link->IsDirty(), S_FALSE);
        link->GetCurFile(text);
        EXPECT_EQ(text, file);
    }
}

TEST_F(ShellLinkTest, HeaderBytesHoldFlagsShowCommandAndHotKey) {
    const QList<TShortcutCase> cases = ShortcutCases();
    const QString file = PathOf(QStringLiteral("header.lnk"));
    ASSERT_EQ(Write(cases[0].Properties, file), S_OK);
    const QByteArray data = testsupport::ReadFile(file);
    // 0x4C is the header size, which the first field must also state.
    ASSERT_GE(data.size(), 0x4C);

    EXPECT_EQ(U32At(data, 0x00), 0x4Cu);
    EXPECT_EQ(data.mid(0x04, 16), QByteArray::fromHex("0114020000000000c000000000000046"));
    // Item list, link info, name, working folder, arguments, icon location, Unicode.
    EXPECT_EQ(U32At(data, 0x14), 0xF7u);
    EXPECT_EQ(U32At(data, 0x18), 0x20u);                                   // the target is a file
    // Creation, access and write times and the file size are all left zero.
    EXPECT_EQ(data.mid(0x1C, 0x38 - 0x1C), QByteArray(0x38 - 0x1C, '\0')); // times and size unknown
    // The icon index, 4 in the first case, sits at 0x38 and the show command at 0x3C.
    EXPECT_EQ(U32At(data, 0x38), 4u);
    EXPECT_EQ(U32At(data, 0x3C), DWORD(SW_SHOWMAXIMIZED));
    // The key byte comes first at 0x40 and the modifier byte follows at 0x41, the reverse of their
    // order in the WORD.
    EXPECT_EQ(uchar(data[0x40]), uchar('T'));
    EXPECT_EQ(uchar(data[0x41]), HOTKEYF_CONTROL | HOTKEYF_ALT);
    // The ten bytes after the hot key must be zero.
    EXPECT_EQ(data.mid(0x42, 10), QByteArray(10, '\0'));
    // The item list follows the header and starts with My Computer.
    EXPECT_EQ(data.mid(0x4E, 4), QByteArray::fromHex("14001f50"));
    EXPECT_EQ(data.mid(0x52, 16), QByteArray::fromHex("e04fd020ea3a6910a2d808002b30309d"));
    // Every file ends with a four-byte zero block.
    EXPECT_EQ(data.right(4), QByteArray(4, '\0')); // the terminal block

    struct {
        const char* Title;
        WORD Hotkey;
        int ShowCmd;
        BYTE Key;
        BYTE Modifiers;
    } keys[] = {
        {"no hot key", 0, SW_SHOWNORMAL, 0, 0},
        {"Ctrl+Alt+F5", WORD(kCtrlAlt | 0x74), SW_SHOWNORMAL, 0x74, HOTKEYF_CONTROL | HOTKEYF_ALT},
        {"Shift+Ctrl+9", WORD((HOTKEYF_SHIFT | HOTKEYF_CONTROL) << 8 | '9'), SW_SHOWMINNOACTIVE, '9',
         HOTKEYF_SHIFT | HOTKEYF_CONTROL},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.Title);
        TShellLinkProperties p;
        p.Path = QStringLiteral("C:\\Windows\\notepad.exe");
        p.Hotkey = k.Hotkey;
        p.ShowCmd = k.ShowCmd;
        ASSERT_EQ(Write(p, file), S_OK);
        const QByteArray bytes = testsupport::ReadFile(file);
        ASSERT_GE(bytes.size(), 0x4C);
        // With only a path set, the flags hold just the item list, link info and Unicode bits;
        // each key also checks that a zero hot key writes two zero bytes.
        EXPECT_EQ(U32At(bytes, 0x14), SLDF_HAS_ID_LIST | SLDF_HAS_LINK_INFO | SLDF_UNICODE);
        EXPECT_EQ(U32At(bytes, 0x3C), DWORD(k.ShowCmd));
        EXPECT_EQ(uchar(bytes[0x40]), k.Key);
        EXPECT_EQ(uchar(bytes[0x41]), k.Modifiers);
    }
}

TEST_F(ShellLinkTest, LinkInfoKeepsTheBasePathIn1252AndUnicodeWhenNeeded) {
    // A 1252 path needs no Unicode copy; a path outside 1252 gets one, and its 8-bit copy is marked lossy.
    const struct {
        QString Target;
        bool UnicodeCopy;
    } cases[] = {{QStringLiteral("C:\\Programme\\Gerät\\prüf.exe"), false},
                 {QStringLiteral("C:\\Программы\\prog.exe"), true}};
    for (const auto& c : cases) {
        TShellLinkProperties p;
        p.Path = c.Target;
        const QByteArray data = EncodeShellLink(p);
        // The item list size is a little-endian 16-bit number at 0x4C, and the link info starts
        // right after the list.
        const int idListSize = uchar(data[0x4C]) | uchar(data[0x4D]) << 8;
        const int linkInfo = 0x4E + idListSize;
        // The header with a Unicode copy is 8 bytes longer, which makes room for two more offsets.
        EXPECT_EQ(U32At(data, linkInfo + 4), c.UnicodeCopy ? 0x24u : 0x1Cu);
        EXPECT_EQ(U32At(data, linkInfo + 8), 1u); // volume id and local base path
        // The base path offset at link info + 16 counts from the start of the link info, and the
        // 8-bit path runs to its NUL.
        const int basePath = linkInfo + int(U32At(data, linkInfo + 16));
        const QByteArray ansi = data.mid(basePath, data.indexOf('\0', basePath) - basePath);
        if (!c.UnicodeCopy)
            EXPECT_EQ(ansi, QByteArray("C:\\Programme\\Ger\xE4t\\pr\xFC"
                                       "f.exe"));
        else
            EXPECT_EQ(ansi, QByteArray("C:\\?????????\\prog.exe"));
        const auto parsed = TShellLinkReader::Parse(data);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->LocalBasePath, c.Target);
        EXPECT_EQ(parsed->DriveType, 3u);
    }
}

TEST_F(ShellLinkTest, SaveReportsWhyItCouldNotWrite) {
    auto link = Create();
    ASSERT_EQ(link->SetPath(QStringLiteral("C:\\Windows\\notepad.exe")), S_OK);
    // A folder with the shortcut's name makes the save fail with ERROR_ACCESS_DENIED.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("taken.lnk")));

    const struct {
        const char* Title;
        QString File;
        DWORD Error;
    } cases[] = {
        {"folder missing", PathOf(QStringLiteral("missing/sub/a.lnk")), ERROR_PATH_NOT_FOUND},
        {"a folder has that name", PathOf(QStringLiteral("taken.lnk")), ERROR_ACCESS_DENIED},
        {"share of a machine the network does not know", QStringLiteral("\\\\NOSUCH\\C$\\a.lnk"), ERROR_BAD_NETPATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        // The last error is cleared first, so the check below sees the value Save itself set.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(link->Save(c.File, true), HRESULT_FROM_WIN32(c.Error));
        EXPECT_EQ(GetLastError(), c.Error);
        QString current;
        // After each failed save, GetCurFile must still report no current file with S_FALSE.
        EXPECT_EQ(link->GetCurFile(current), S_FALSE) << "a failed save is not remembered";
    }
    // A failed save creates no folders on the missing path.
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("missing"))));
    EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("taken.lnk"))).isDir());

    // Without a name and without a current file there is nothing to save to.
    EXPECT_EQ(link->Save(QString(), false), E_INVALIDARG);
}

TEST_F(ShellLinkTest, SaveReplacesAnOlderFileAndRemembersOnRequest) {
    const QString file = PathOf(QStringLiteral("Tool.lnk"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is 64 KiB, far longer than the shortcut, so any leftover bytes would show in
    // the comparison below.
    old.write(QByteArray(64 * 1024, 'x'));
    old.close();

    auto link = Create();
    // A new object starts clean, and any setter marks it changed.
    EXPECT_EQ(link->IsDirty(), S_FALSE);
    link->SetPath(QStringLiteral("C:\\Tool\\tool.exe"));
    EXPECT_EQ(link->IsDirty(), S_OK);

    EXPECT_EQ(link->Save(file, false), S_OK);
    EXPECT_EQ(testsupport::ReadFile(file), link->ToBytes()) << "the old, longer content is gone";
    QString current;
    EXPECT_EQ(link->GetCurFile(current), S_FALSE);
    EXPECT_EQ(link->IsDirty(), S_OK) << "a save that is not remembered leaves the object changed";

    // true remembers the file and clears the changed state.
    EXPECT_EQ(link->Save(file, true), S_OK);
    EXPECT_EQ(link->GetCurFile(current), S_OK);
    EXPECT_EQ(current, file);
    EXPECT_EQ(link->IsDirty(), S_FALSE);

    link->SetDescription(QStringLiteral("changed"));
    EXPECT_EQ(link->Save(QString(), false), S_OK) << "an empty name saves to the current file";
    EXPECT_EQ(TShellLinkReader::ReadFile(file)->Name, QStringLiteral("changed"));
}

TEST_F(ShellLinkTest, TextsTheFormatCannotHoldAreRefused) {
    auto link = Create();
    // "C:\" plus MAX_PATH − 4 letters gives MAX_PATH − 1 characters, leaving room for the
    // terminator; one more character is refused.
    const QString limitPath = QStringLiteral("C:\\") + QString(MAX_PATH - 4, QLatin1Char('a'));
    EXPECT_EQ(link->SetPath(limitPath), S_OK);
    EXPECT_EQ(link->SetPath(limitPath + QLatin1Char('b')), E_INVALIDARG);
    QString path;
    link->GetPath(path);
    EXPECT_EQ(path, limitPath) << "a refused text leaves the property unchanged";

    // 65535 is the most a 16-bit character count can state, so one more character is refused for
    // each of the other texts.
    const QString longest(65535, QLatin1Char('d'));
    EXPECT_EQ(link->SetDescription(longest), S_OK);
    EXPECT_EQ(link->SetArguments(longest + QLatin1Char('x')), E_INVALIDARG);
    EXPECT_EQ(link->SetWorkingDirectory(longest + QLatin1Char('x')), E_INVALIDARG);
    EXPECT_EQ(link->SetIconLocation(longest + QLatin1Char('x'), 1), E_INVALIDARG);
    const auto parsed = TShellLinkReader::Parse(link->ToBytes());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Name, longest);
    // The refused SetIconLocation also left the icon index at 0, not 1.
    EXPECT_EQ(parsed->IconIndex, 0);
}

TEST_F(ShellLinkTest, LoadTellsMissingAndForeignFilesApart) {
    auto link = Create();
    EXPECT_EQ(link->Load(PathOf(QStringLiteral("none.lnk"))), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    const QString foreign = PathOf(QStringLiteral("foreign.lnk"));
    QFile file(foreign);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A text in INI format, not a shortcut: Load must give E_FAIL with ERROR_INVALID_DATA and keep
    // the object's existing properties.
    file.write("[InternetShortcut]\r\nURL=http://127.0.0.1/\r\n");
    file.close();
    link->SetDescription(QStringLiteral("kept"));
    EXPECT_EQ(link->Load(foreign), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    QString description;
    link->GetDescription(description);
    EXPECT_EQ(description, QStringLiteral("kept")) << "a failed load changes nothing";
}

TEST_F(ShellLinkTest, ReaderRefusesDamagedFilesWithoutReadingPastThem) {
    // The non-ASCII case gives a file with an item list, link info and every string.
    TShellLinkProperties p = ShortcutCases()[1].Properties;
    const QByteArray whole = EncodeShellLink(p);
    ASSERT_TRUE(TShellLinkReader::Parse(whole).has_value());

    // Every cut of the file is refused: each structure's sizes are checked against what is there.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        QString why;
        EXPECT_FALSE(TShellLinkReader::Parse(whole.left(size), &why).has_value()) << size;
        EXPECT_FALSE(why.isEmpty()) << size;
    }

    // Sizes and offsets that point outside their structure.
    const int linkInfo = 0x4E + (uchar(whole[0x4C]) | uchar(whole[0x4D]) << 8);
    const struct {
        const char* Title;
        int Offset;
        QByteArray Bytes;
    } damages[] = {
        {"item list longer than the file", 0x4C, QByteArray::fromHex("ffff")},
        {"item larger than its list", 0x4E, QByteArray::fromHex("ff7f")},
        {"link info larger than the file", linkInfo, QByteArray::fromHex("ffffff7f")},
        {"base path offset past link info", linkInfo + 16, QByteArray::fromHex("ffff0000")},
        {"volume id offset past link info", linkInfo + 12, QByteArray::fromHex("00ff0000")},
        {"wrong class", 0x04, QByteArray::fromHex("02")},
    };
    for (const auto& d : damages) {
        QByteArray data = whole;
        data.replace(d.Offset, d.Bytes.size(), d.Bytes);
        EXPECT_FALSE(TShellLinkReader::Parse(data).has_value()) << d.Title;
    }

    // Any single damaged byte is either read or refused; the sanitizer builds catch a read past the data.
    for (qsizetype at = 0; at < whole.size(); ++at) {
        // Three values at each offset; the results are not checked, only that parsing returns
        // without reading outside the data.
        for (char value : {'\x00', '\x7f', '\xff'}) {
            QByteArray data = whole;
            data[at] = value;
            (void)TShellLinkReader::Parse(data);
        }
    }
}
