// The regedit text format: a real export, both dialects and encodings, every value type, and the hives
// built from such files.
#include "platform/simnet/regfile.h"
#include "platform/simnet/regtree.h"
#include "tests/common/failingread.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/forkedchild.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace simnet;

namespace {

QByteArray ReadFixture(const QString& name) {
    QFile f(testsupport::DataPath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

const TRegFileValue* FindValue(const TRegFileSection& s, const QString& name) {
    for (const auto& v : s.Values) {
        if (v.Name == name)
            return &v;
    }
    return nullptr;
}

} // namespace

TEST(RegFile, ReadsRegeditExportWithEveryValueType) {
    TRegFile file;
    QString error;
    ASSERT_TRUE(ParseRegFile(ReadFixture(QStringLiteral("RegeditExport.reg")), file, &error)) << error.toStdString();
    EXPECT_EQ(file.Dialect, TRegFileDialect::Version5);
    EXPECT_EQ(file.Encoding, TRegFileEncoding::Utf16Le);
    EXPECT_TRUE(file.CrLf);
    ASSERT_EQ(file.Sections.size(), 4u);

    const TRegFileSection& s = file.Sections[0];
    EXPECT_EQ(s.KeyPath, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Karvelo Test"));
    struct TCase {
        const char* Name;
        std::uint32_t Type;
        QByteArray Data;
    } cases[] = {
        {"", regtype::Sz, RegStringData(QStringLiteral("Default text"))},
        {"Path", regtype::Sz, RegStringData(QStringLiteral("C:\\Program Files\\Karvelo\\"))},
        {"Quoted", regtype::Sz, RegStringData(QStringLiteral("say \"hi\""))},
        {"Count", regtype::Dword, RegDwordData(42)},
        {"Big", regtype::Qword, RegQwordData(0x1122334455667788ULL)},
        {"Expand", regtype::ExpandSz, RegStringData(QStringLiteral("%SystemRoot%\\system32"))},
        {"Multi", regtype::MultiSz, RegMultiStringData({QStringLiteral("one"), QStringLiteral("two")})},
        {"Blob", regtype::Binary, QByteArray("\x01\x02\x03\xff", 4)},
        {"Nothing", regtype::None, QByteArray()},
        {"Odd", 0x100, QByteArray("\xde\xad", 2)},
        {"Empty", regtype::Sz, RegStringData(QString())},
    };
    for (const auto& c : cases) {
        const TRegFileValue* v = FindValue(s, QString::fromLatin1(c.Name));
        ASSERT_TRUE(v) << c.Name;
        EXPECT_FALSE(v->Delete) << c.Name;
        EXPECT_EQ(v->Type, c.Type) << c.Name;
        EXPECT_EQ(v->Data, c.Data) << c.Name;
    }
    EXPECT_EQ(RegDataToString(FindValue(file.Sections[1], QStringLiteral("Umlaut"))->Data),
              QStringLiteral("M\u00fcller \u20ac"));
    EXPECT_TRUE(file.Sections[2].Delete);
    EXPECT_EQ(file.Sections[2].KeyPath, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Karvelo Test\\Gone"));
    ASSERT_EQ(file.Sections[3].Values.size(), 2u);
    EXPECT_TRUE(file.Sections[3].Values[0].Delete);
    EXPECT_TRUE(file.Sections[3].Values[1].Delete);
    EXPECT_TRUE(file.Sections[3].Values[1].Name.isEmpty());
}

TEST(RegFile, WritesRegeditExportByteForByte) {
    const QByteArray original = ReadFixture(QStringLiteral("RegeditExport.reg"));
    TRegFile file;
    ASSERT_TRUE(ParseRegFile(original, file));
    EXPECT_EQ(WriteRegFile(file), original);
}

TEST(RegFile, RoundTripsInEveryDialectAndEncoding) {
    TRegFile source;
    ASSERT_TRUE(ParseRegFile(ReadFixture(QStringLiteral("RegeditExport.reg")), source));
    struct TForm {
        TRegFileDialect Dialect;
        TRegFileEncoding Encoding;
        bool CrLf;
    } forms[] = {
        {TRegFileDialect::Version5, TRegFileEncoding::Utf16Le, true},
        {TRegFileDialect::Version5, TRegFileEncoding::Utf8, false},
        {TRegFileDialect::Regedit4, TRegFileEncoding::Ansi, true},
        {TRegFileDialect::Regedit4, TRegFileEncoding::Utf8, false},
    };
    for (const auto& form : forms) {
        TRegFile out = source;
        out.Dialect = form.Dialect;
        out.Encoding = form.Encoding;
        out.CrLf = form.CrLf;
        const QByteArray bytes = WriteRegFile(out);
        TRegFile back;
        QString error;
        ASSERT_TRUE(ParseRegFile(bytes, back, &error)) << error.toStdString();
        EXPECT_EQ(back.Dialect, form.Dialect);
        EXPECT_EQ(back.Encoding, form.Encoding);
        EXPECT_EQ(back.CrLf, form.CrLf);
        ASSERT_EQ(back.Sections.size(), source.Sections.size());
        for (std::size_t i = 0; i < source.Sections.size(); ++i) {
            const auto& a = source.Sections[i];
            const auto& b = back.Sections[i];
            EXPECT_EQ(a.KeyPath, b.KeyPath);
            EXPECT_EQ(a.Delete, b.Delete);
            ASSERT_EQ(a.Values.size(), b.Values.size());
            for (std::size_t k = 0; k < a.Values.size(); ++k) {
                EXPECT_EQ(a.Values[k].Name, b.Values[k].Name);
                EXPECT_EQ(a.Values[k].Delete, b.Values[k].Delete);
                EXPECT_EQ(a.Values[k].Type, b.Values[k].Type) << a.Values[k].Name.toStdString();
                EXPECT_EQ(a.Values[k].Data, b.Values[k].Data) << a.Values[k].Name.toStdString();
            }
        }
    }
}

TEST(RegFile, Regedit4KeepsStringTypesAsEightBitText) {
    // REGEDIT4 holds hex(2) and hex(7) as 8-bit characters; in memory they are UTF-16 like any other.
    const QByteArray text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
                            "\"E\"=hex(2):25,54,45,4d,50,25,00\r\n"
                            "\"M\"=hex(7):61,00,62,00,00\r\n"
                            "\"S\"=\"caf\xe9\"\r\n";
    TRegFile file;
    ASSERT_TRUE(ParseRegFile(text, file));
    EXPECT_EQ(file.Encoding, TRegFileEncoding::Ansi);
    const auto& values = file.Sections.at(0).Values;
    EXPECT_EQ(values[0].Data, RegStringData(QStringLiteral("%TEMP%")));
    EXPECT_EQ(values[1].Data, RegMultiStringData({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(values[2].Data, RegStringData(QStringLiteral("caf\u00e9")));
    EXPECT_EQ(WriteRegFile(file), text + "\r\n");
}

// Text in an 8-bit or UTF-8 file reads back as it was written, whatever its bytes happen to look like: code page
// bytes that also form valid UTF-8 ("Straß–Ost" is DF 96 in Windows-1252, which UTF-8 reads as U+07D6) are not
// taken for UTF-8, nor UTF-8 for the code page. The text stands in a key name, a value name, a string and an
// expandable string; a file read and written again comes back byte for byte. A REGEDIT4 file in the code page
// whose bytes would be UTF-8 is read in the code page and written back as it was.
TEST(RegFile, EightBitAndUtf8TextReadsBackAsWritten) {
    const struct {
        const char* Name;
        QString Text;
        bool CodePageHoldsIt;
    } texts[] = {
        {"code page bytes that form UTF-8", QStringLiteral("Stra\u00df\u2013Ost"), true},
        {"UTF-8 of text the code page holds", QStringLiteral("Caf\u00c3\u00a9"), true},
        {"plain ASCII", QStringLiteral("Plain text"), true},
        {"text the code page lacks", QStringLiteral("\u03a9mega \u0416"), false},
    };
    const struct {
        const char* Name;
        TRegFileDialect Dialect;
        TRegFileEncoding Encoding;
    } forms[] = {
        {"REGEDIT4 in the code page", TRegFileDialect::Regedit4, TRegFileEncoding::Ansi},
        {"REGEDIT4 in UTF-8", TRegFileDialect::Regedit4, TRegFileEncoding::Utf8},
        {"version 5 in the code page", TRegFileDialect::Version5, TRegFileEncoding::Ansi},
        {"version 5 in UTF-8", TRegFileDialect::Version5, TRegFileEncoding::Utf8},
    };
    for (const auto& form : forms) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(form.Name) + ", " + t.Name);
            TRegFile file;
            file.Dialect = form.Dialect;
            file.Encoding = form.Encoding;
            file.CrLf = true;
            file.Sealed = true;
            TRegFileSection section;
            section.KeyPath = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + t.Text;
            section.Values.push_back({t.Text, false, regtype::Sz, RegStringData(t.Text)});
            // REGEDIT4 keeps hex(2) in 8-bit characters: only text the code page holds fits there.
            if (t.CodePageHoldsIt || form.Dialect == TRegFileDialect::Version5)
                section.Values.push_back({QStringLiteral("Expand"), false, regtype::ExpandSz, RegStringData(t.Text)});
            file.Sections.push_back(section);

            const QByteArray bytes = WriteRegFile(file);
            TRegFile back;
            QString error;
            ASSERT_TRUE(ParseRegFile(bytes, back, &error)) << error.toStdString();
            ASSERT_EQ(back.Sections.size(), 1u);
            EXPECT_EQ(back.Sections[0].KeyPath, section.KeyPath);
            ASSERT_EQ(back.Sections[0].Values.size(), section.Values.size());
            for (std::size_t i = 0; i < section.Values.size(); ++i) {
                EXPECT_EQ(back.Sections[0].Values[i].Name, section.Values[i].Name);
                EXPECT_EQ(back.Sections[0].Values[i].Type, section.Values[i].Type);
                EXPECT_EQ(RegDataToString(back.Sections[0].Values[i].Data), t.Text);
            }
            EXPECT_EQ(back.Dialect, form.Dialect);
            EXPECT_EQ(WriteRegFile(back), bytes);
        }
    }

    // A REGEDIT4 file that the code page holds is read in it, also where its bytes would be UTF-8 ("CafÃ©").
    const QByteArray regedit4 = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"S\"=\"Caf\xc3\xa9\"\r\n\r\n";
    TRegFile file;
    ASSERT_TRUE(ParseRegFile(regedit4, file));
    EXPECT_EQ(file.Encoding, TRegFileEncoding::Ansi);
    EXPECT_EQ(RegDataToString(file.Sections.at(0).Values.at(0).Data), QStringLiteral("Caf\u00c3\u00a9"));
    EXPECT_EQ(WriteRegFile(file), regedit4);
}

TEST(RegFile, AcceptsShortRootNamesContinuationsAndComments) {
    const QByteArray text = "Windows Registry Editor Version 5.00\n"
                            "; a comment\n"
                            "[HKLM\\Software\\A]\n"
                            "\"Bin\"=hex:01,02,\\\n"
                            "    03,\\\n"
                            "  04\n"
                            "\"Back\\\\slash\"=\"x\\\\\"\n";
    TRegFile file;
    QString error;
    ASSERT_TRUE(ParseRegFile(text, file, &error)) << error.toStdString();
    EXPECT_EQ(file.Encoding, TRegFileEncoding::Utf8);
    EXPECT_FALSE(file.CrLf);
    const auto& values = file.Sections.at(0).Values;
    EXPECT_EQ(values[0].Data, QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(values[1].Name, QStringLiteral("Back\\slash"));
    EXPECT_EQ(values[1].Data, RegStringData(QStringLiteral("x\\")));
    EXPECT_EQ(CanonicalRootName(QStringLiteral("hklm")), QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(CanonicalRootName(QStringLiteral("HKU")), QStringLiteral("HKEY_USERS"));
    EXPECT_EQ(CanonicalRootName(QStringLiteral("HKEY_CURRENT_USER")), QStringLiteral("HKEY_CURRENT_USER"));
    EXPECT_TRUE(CanonicalRootName(QStringLiteral("HKXX")).isEmpty());
}

TEST(RegFile, RejectsMalformedFiles) {
    const char* bad[] = {
        "",
        "not a registry file\n",
        "Windows Registry Editor Version 5.00\n\"A\"=\"outside a key\"\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"A\"=\"unterminated\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"A\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"A\"=hex:1,zz\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"A\"=hex(2:00\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\A\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"A\"=wat\n",
    };
    for (const char* text : bad) {
        TRegFile file;
        QString error;
        EXPECT_FALSE(ParseRegFile(QByteArray(text), file, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(RegFile, KeyPathsDeeperThanARegistryGoesAreRefused) {
    const auto fileWithDepth = [](int depth) {
        return QByteArray("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE") +
               QByteArray("\\K").repeated(depth - 1) + "]\n\"A\"=\"1\"\n";
    };
    TRegFile file;
    QString error;
    EXPECT_FALSE(ParseRegFile(fileWithDepth(20000), file, &error));
    EXPECT_EQ(error, QStringLiteral("line 3: key path deeper than 512 levels"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HKLM.reg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fileWithDepth(20000));
    f.close();
    TRegHive deep(THiveKind::Machine, QStringLiteral("HKEY_LOCAL_MACHINE"), path);
    EXPECT_EQ(deep.Load(false, &error), 1009u); // ERROR_BADDB
    EXPECT_TRUE(error.contains(QStringLiteral("deeper than 512 levels"))) << qPrintable(error);

    // The deepest tree a registry holds loads, saves and unloads.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(fileWithDepth(512));
    f.close();
    TRegHive hive(THiveKind::Machine, QStringLiteral("HKEY_LOCAL_MACHINE"), path);
    ASSERT_EQ(hive.Load(false), 0u);
    const TRegKeyPtr bottom = hive.Root()->Find(QStringList(511, QStringLiteral("K")).join(u'\\'));
    ASSERT_TRUE(bottom);
    EXPECT_TRUE(bottom->FindValue(QStringLiteral("A")));
    EXPECT_FALSE(bottom->CreatePath(QStringLiteral("One\\More"))) << "beyond 512 levels";
    EXPECT_EQ(bottom->SubKeyCount(), 0);
    EXPECT_TRUE(hive.Save());
    TRegFile back;
    ASSERT_TRUE(ParseRegFile(testsupport::ReadFile(path), back));
    EXPECT_EQ(back.Sections.size(), 512u);
    hive.Unload();
    EXPECT_TRUE(bottom->IsDeleted());
}

TEST(RegFile, MultiLineStringsAreWrittenAsHexToSurviveTheRoundTrip) {
    TRegFile file;
    file.Encoding = TRegFileEncoding::Utf8;
    file.CrLf = false;
    TRegFileSection s;
    s.KeyPath = QStringLiteral("HKEY_LOCAL_MACHINE\\A");
    s.Values.push_back({QStringLiteral("Lines"), false, regtype::Sz, RegStringData(QStringLiteral("a\r\nb"))});
    s.Values.push_back({QStringLiteral("Short"), false, regtype::Dword, QByteArray("\x01", 1)});
    file.Sections.push_back(s);
    TRegFile back;
    ASSERT_TRUE(ParseRegFile(WriteRegFile(file), back));
    EXPECT_EQ(back.Sections[0].Values[0].Data, s.Values[0].Data);
    EXPECT_EQ(back.Sections[0].Values[1].Type, regtype::Dword);
    EXPECT_EQ(back.Sections[0].Values[1].Data, QByteArray("\x01", 1));
}

TEST(RegTree, KeysIgnoreCaseKeepTheirCaseAndEnumerateSorted) {
    TRegHive hive(THiveKind::Machine, QStringLiteral("HKEY_LOCAL_MACHINE"), QString());
    const TRegKeyPtr root = hive.Root();
    root->CreatePath(QStringLiteral("Software\\Zeta"));
    root->CreatePath(QStringLiteral("SOFTWARE\\alpha\\Deep"));
    bool created = true;
    const TRegKeyPtr again = root->CreateSubKey(QStringLiteral("software"), &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(again->Name(), QStringLiteral("Software"));
    ASSERT_EQ(again->SubKeyCount(), 2);
    EXPECT_EQ(again->SubKey(0)->Name(), QStringLiteral("alpha"));
    EXPECT_EQ(again->SubKey(1)->Name(), QStringLiteral("Zeta"));
    EXPECT_EQ(root->Find(QStringLiteral("software\\ALPHA\\deep"))->Path(), QStringLiteral("Software\\alpha\\Deep"));

    TRegKeyPtr alpha = root->Find(QStringLiteral("Software\\Alpha"));
    alpha->SetValue(QStringLiteral("B"), regtype::Sz, RegStringData(QStringLiteral("1")));
    alpha->SetValue(QStringLiteral("a"), regtype::Dword, RegDwordData(2));
    alpha->SetValue(QStringLiteral("b"), regtype::Dword, RegDwordData(3));
    ASSERT_EQ(alpha->ValueCount(), 2);
    EXPECT_EQ(alpha->Value(0).Name, QStringLiteral("B")); // first-set order, name kept
    EXPECT_EQ(alpha->Value(0).Type, regtype::Dword);

    // A handle to a deleted key outlives the deletion and sees it deleted, with everything below it.
    TRegKeyPtr deep = root->Find(QStringLiteral("Software\\alpha\\Deep"));
    EXPECT_TRUE(again->DeleteSubKey(QStringLiteral("ALPHA")));
    EXPECT_TRUE(alpha->IsDeleted());
    EXPECT_TRUE(deep->IsDeleted());
    EXPECT_EQ(deep->Hive(), nullptr);
    EXPECT_FALSE(root->Find(QStringLiteral("Software\\alpha")));
}

TEST(RegTree, HiveLoadsExportAppliesDeletionsAndSavesBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Windows Registry Editor Version 5.00\n\n"
            "[HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\App]\n\"A\"=\"1\"\n\"B\"=\"2\"\n\n"
            "[HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\App\\Old]\n\n"
            "[-HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\App\\Old]\n\n"
            "[HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\App]\n\"B\"=-\n");
    f.close();

    TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
    ASSERT_EQ(hive.Load(false), 0u);
    TRegKeyPtr app = hive.Root()->Find(QStringLiteral("Software\\App"));
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->FindValue(QStringLiteral("a")));
    EXPECT_FALSE(app->FindValue(QStringLiteral("B")));
    EXPECT_FALSE(app->FindSubKey(QStringLiteral("Old")));

    app->SetValue(QStringLiteral("C"), regtype::ExpandSz, RegStringData(QStringLiteral("%USERPROFILE%")));
    ASSERT_TRUE(hive.Save());
    TRegHive reread(THiveKind::User, QStringLiteral("other"), path);
    ASSERT_EQ(reread.Load(false), 0u);
    const TRegValue* c = reread.Root()->Find(QStringLiteral("Software\\App"))->FindValue(QStringLiteral("C"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Type, regtype::ExpandSz);
    EXPECT_EQ(reread.Prefix(), QStringLiteral("HKEY_USERS\\S-1-5-21-1-2-3-1001")); // written back in its own form
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

    TRegHive missing(THiveKind::User, QStringLiteral("x"), dir.filePath(QStringLiteral("none.dat")));
    EXPECT_EQ(missing.Load(false), 2u);
    EXPECT_EQ(missing.Load(true), 0u);
}

TEST(RegTree, ClassesHiveStripsEveryPrefixForm) {
    const char* prefixes[] = {"HKEY_CURRENT_USER\\Software\\Classes", "HKEY_USERS\\S-1-5-21-9_Classes",
                              "HKEY_USERS\\S-1-5-21-9\\Software\\Classes", "HKCR"};
    for (const char* prefix : prefixes) {
        TRegFile file;
        TRegFileSection s;
        s.KeyPath = QString::fromLatin1(prefix) + QStringLiteral("\\.txt");
        s.Values.push_back({QString(), false, regtype::Sz, RegStringData(QStringLiteral("txtfile"))});
        file.Sections.push_back(s);
        TRegHive hive(THiveKind::Classes, QStringLiteral("S-1-5-21-9_Classes"), QString());
        hive.LoadFrom(file);
        EXPECT_TRUE(hive.Root()->FindSubKey(QStringLiteral(".TXT"))) << prefix;
    }
}

namespace {

// A user's hive file of some size, written as a saved hive is (UTF-16, CRLF).
QByteArray SizableHiveFile() {
    TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), QString());
    const TRegKeyPtr app = hive.Root()->CreatePath(QStringLiteral("Software\\App"));
    for (int i = 0; i < 100; ++i)
        app->SetValue(QStringLiteral("Value%1").arg(i), regtype::Sz, RegStringData(QStringLiteral("text %1").arg(i)));
    return WriteRegFile(hive.ToRegFile());
}

} // namespace

TEST(RegTree, ASaveOnAFullDiskFailsAndLeavesTheFileAsItWas) {
    const QByteArray original = SizableHiveFile();
    // Room for nothing, for a few kilobytes, and for all but the end of the new file.
    for (const rlim_t limit : {rlim_t(0), rlim_t(2048), rlim_t(original.size())}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
        testsupport::WriteFile(path, original);
        TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
        ASSERT_EQ(hive.Load(false), 0u);
        hive.Root()
            ->CreatePath(QStringLiteral("Software\\App"))
            ->SetValue(QStringLiteral("Added"), regtype::Sz, RegStringData(QStringLiteral("more")));
        const int saved = testsupport::RunWithFileSizeLimit(limit, [&] {
            QString error;
            return hive.Save(&error) ? 1 : error.isEmpty() ? 2 : 0;
        });
        EXPECT_EQ(saved, 0) << "limit " << limit << ": 1 = reported success, 2 = failed without a reason";
        EXPECT_EQ(testsupport::ReadFile(path), original) << "limit " << limit;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("NTUSER.DAT")})
            << "limit " << limit << ": the passing file was left behind";
    }
}

TEST(RegTree, ADamagedOrCutShortFileLeavesAnUnusableHiveThatIsNeverWritten) {
    const QByteArray whole = SizableHiveFile();
    const QByteArray utf8 = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\App]\n"
                            "\"Name\"=\"a long value that was cut\"\n";
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    } const cases[] = {
        {"random bytes", QByteArray("\x8f\x13\x00\xfe\x7a\x99\x01garbage\n", 15), "not a registry file"},
        {"empty", QByteArray(), "empty file"},
        {"UTF-8 cut in a value", utf8.left(utf8.size() - 10), "cut short"},
        {"UTF-8 cut in a dword", utf8 + "\"Count\"=dword:0000", "cut short"},
        {"UTF-16 cut in a line", whole.left(whole.size() / 2 + (whole.size() / 2) % 2), "cut short"},
        {"UTF-16 cut within a character", whole.left(whole.size() - 1), "cut short"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
        testsupport::WriteFile(path, c.Bytes);
        TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
        QString error;
        EXPECT_EQ(hive.Load(true, &error), 1009u) << c.Name; // ERROR_BADDB
        EXPECT_FALSE(hive.Usable()) << c.Name;
        EXPECT_TRUE(error.contains(QLatin1StringView(c.Reason))) << c.Name << ": " << qPrintable(error);
        EXPECT_EQ(hive.LoadError(), error) << c.Name;
        hive.Root()->CreatePath(QStringLiteral("Software\\Written"));
        EXPECT_FALSE(hive.Save(&error)) << c.Name;
        EXPECT_EQ(testsupport::ReadFile(path), c.Bytes) << c.Name;
    }

    // A whole file loads, and so does a missing one (as an empty hive that may be written).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
    testsupport::WriteFile(path, whole);
    TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
    EXPECT_EQ(hive.Load(false), 0u);
    EXPECT_TRUE(hive.Usable());
    TRegHive fresh(THiveKind::User, QStringLiteral("x"), dir.filePath(QStringLiteral("new.dat")));
    EXPECT_EQ(fresh.Load(true), 0u);
    EXPECT_TRUE(fresh.Save());
}

// A user's hive keeps what the user stores in the registry, passwords among them: only its owner reads it, also
// once it replaces a file others could read. A machine's hive keeps the mode it had.
TEST(RegTree, AUsersHiveIsWrittenOwnerOnly) {
    QTemporaryDir dir;
    struct Case {
        THiveKind Kind;
        QFile::Permissions Expected;
    };
    const QFile::Permissions everyoneReads = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const Case cases[] = {{THiveKind::User, QFile::ReadOwner | QFile::WriteOwner}, {THiveKind::Machine, everyoneReads}};
    for (const Case& c : cases) {
        const QString path =
            dir.filePath(c.Kind == THiveKind::User ? QStringLiteral("NTUSER.DAT") : QStringLiteral("HKLM.reg"));
        testsupport::WriteFile(path, SizableHiveFile());
        ASSERT_TRUE(QFile::setPermissions(path, everyoneReads));
        TRegHive hive(c.Kind, QStringLiteral("root"), path);
        ASSERT_EQ(hive.Load(false), 0u);
        hive.Root()->CreatePath(QStringLiteral("Software\\Added"));
        ASSERT_TRUE(hive.Save());
        EXPECT_EQ(QFile::permissions(path) & QFile::Permissions(0x7077), c.Expected) << path.toStdString();
    }
}

namespace {

// A small user's hive as the program saves it (UTF-16, CR LF): a few keys, a dword, and a hex(2) value long
// enough to be wrapped over three lines.
QByteArray SavedSmallUserHive(const QString& path) {
    TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
    const TRegKeyPtr env = hive.Root()->CreatePath(QStringLiteral("Environment"));
    env->SetValue(QStringLiteral("TEMP"), regtype::ExpandSz,
                  RegStringData(QStringLiteral("%USERPROFILE%\\Local Settings\\Temp")));
    env->SetValue(QStringLiteral("TMP"), regtype::Sz, RegStringData(QStringLiteral("C:\\Temp")));
    hive.Root()
        ->CreatePath(QStringLiteral("Control Panel\\Desktop"))
        ->SetValue(QStringLiteral("Wallpaper"), regtype::Sz, RegStringData(QStringLiteral("C:\\bliss.bmp")));
    hive.Root()
        ->CreatePath(QStringLiteral("Software\\Karvelo"))
        ->SetValue(QStringLiteral("Count"), regtype::Dword, RegDwordData(3));
    hive.Root()->CreatePath(QStringLiteral("Software\\Karvelo\\Empty"));
    EXPECT_TRUE(hive.Save());
    return testsupport::ReadFile(path);
}

// Every key and value below Key, one line each ("path | name | type | data"), for comparing whole trees.
QStringList Flatten(const TRegKey& key, const QString& path = QString()) {
    QStringList lines{path + QStringLiteral(" |")};
    for (int i = 0; i < key.ValueCount(); ++i) {
        const TRegValue& v = key.Value(i);
        lines.append(QStringLiteral("%1 | %2 | %3 | %4")
                         .arg(path, v.Name)
                         .arg(v.Type)
                         .arg(QString::fromLatin1(v.Data.toHex(','))));
    }
    for (int i = 0; i < key.SubKeyCount(); ++i)
        lines.append(Flatten(*key.SubKey(i), path + u'\\' + key.SubKey(i)->Name()));
    return lines;
}

// UTF-16 text with its byte order mark, as user hives are written.
QByteArray Utf16File(const QString& text) {
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString Utf16Text(const QByteArray& file) {
    return QString(reinterpret_cast<const QChar*>(file.constData() + 2), (file.size() - 2) / 2);
}

} // namespace

// A hive file cut short at the end of a line (what a copy broken off or a full disk leaves) is not a shorter hive:
// it loads unusable, and nothing writes the shortened tree back over it. A file saved now tells every such cut; one
// saved by an earlier version (without the comment lines of a save now) every cut after a key or value line.
TEST(RegTree, AHiveCutAtALineEndIsUnusableAndKeptAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
    const QByteArray whole = SavedSmallUserHive(path);
    ASSERT_EQ(whole.left(2), QByteArray("\xFF\xFE", 2));
    QStringList earlierLines = Utf16Text(whole).split(QStringLiteral("\r\n"));
    earlierLines.removeIf([](const QString& line) { return line.startsWith(u';'); });
    const QByteArray earlier = Utf16File(earlierLines.join(QStringLiteral("\r\n")));

    struct Cut {
        QString Name;
        QByteArray Bytes;
    };
    std::vector<Cut> cuts;
    // At every line end of a file saved now; after every key or value line of an earlier one.
    const auto lineEnds = [&](const QByteArray& file, const char* form, bool afterEmptyLines) {
        const QString text = Utf16Text(file);
        for (qsizetype at = text.indexOf(u'\n'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'\n', at + 1)) {
            const qsizetype lineStart = text.lastIndexOf(u'\n', at - 1) + 1;
            if (!afterEmptyLines && text.mid(lineStart, at - lineStart).trimmed().isEmpty())
                continue;
            cuts.push_back({QStringLiteral("%1, after line \"%2\"")
                                .arg(QLatin1StringView(form), text.mid(lineStart, at - lineStart).trimmed()),
                            Utf16File(text.left(at + 1))});
        }
    };
    lineEnds(whole, "saved now", true);
    const std::size_t savedNow = cuts.size();
    ASSERT_GE(savedNow, 20u);
    lineEnds(earlier, "saved earlier", false);
    // Inside the wrapped value: in the middle of its second line.
    const QString text = Utf16Text(whole);
    const qsizetype wrapAt = text.indexOf(QStringLiteral("\\\r\n  "));
    ASSERT_GT(wrapAt, 0) << "the TEMP value is wrapped";
    cuts.push_back({QStringLiteral("inside the wrapped value"), Utf16File(text.left(wrapAt + 3 + 2 + 6))});

    int loaded = 0;
    for (const Cut& cut : cuts) {
        testsupport::WriteFile(path, cut.Bytes);
        TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
        QString error;
        const std::uint32_t rc = hive.Load(false, &error);
        loaded += rc == 0 ? 1 : 0;
        EXPECT_EQ(rc, 1009u) << qPrintable(cut.Name); // ERROR_BADDB
        EXPECT_FALSE(hive.Usable()) << qPrintable(cut.Name);
        EXPECT_TRUE(error.contains(QLatin1StringView("cut short")))
            << qPrintable(cut.Name) << ": " << qPrintable(error);
        hive.Root()->CreatePath(QStringLiteral("Software\\Written"));
        EXPECT_FALSE(hive.Save()) << qPrintable(cut.Name);
        EXPECT_EQ(testsupport::ReadFile(path), cut.Bytes) << qPrintable(cut.Name);
    }
    EXPECT_EQ(loaded, 0) << "of " << cuts.size() << " cuts (" << savedNow << " of a file saved now)";

    // Both whole files load with every value; saved unchanged, a file saved now comes back byte for byte.
    for (const QByteArray& file : {earlier, whole}) {
        testsupport::WriteFile(path, file);
        TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
        ASSERT_EQ(hive.Load(false), 0u);
        const TRegValue* temp = hive.Root()->Find(QStringLiteral("Environment"))->FindValue(QStringLiteral("TEMP"));
        ASSERT_TRUE(temp);
        EXPECT_EQ(RegDataToString(temp->Data), QStringLiteral("%USERPROFILE%\\Local Settings\\Temp"));
        ASSERT_TRUE(hive.Save());
        EXPECT_EQ(testsupport::ReadFile(path), whole);
    }
}

// A key added by hand below the end line of a saved hive leaves the hive unusable, as any text after that line
// does, and the reason says so with the lines: the end line is there, not missing.
TEST(RegTree, TextAfterTheEndLineIsNamedAsSuch) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
    const QString saved = Utf16Text(SavedSmallUserHive(path));
    const qsizetype endLine = saved.split(QStringLiteral("\r\n")).indexOf(QStringLiteral("; End of file")) + 1;
    ASSERT_GT(endLine, 0);
    const QByteArray added =
        Utf16File(saved + QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Added]\r\n\"A\"=\"1\"\r\n\r\n"));
    testsupport::WriteFile(path, added);
    TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
    QString error;
    EXPECT_EQ(hive.Load(false, &error), 1009u); // ERROR_BADDB
    EXPECT_EQ(error, QStringLiteral("%1: line %2: text follows the end line \"; End of file\" of line %3")
                         .arg(path)
                         .arg(endLine + 2)
                         .arg(endLine));
    EXPECT_FALSE(hive.Save());
    EXPECT_EQ(testsupport::ReadFile(path), added);
}

// A hive read and saved keeps every key and value, whatever form its file has; what the program adds survives
// the save too. A file in the form the program saves comes back byte for byte.
TEST(RegTree, AHiveSavedAndReadAgainKeepsEveryKeyAndValue) {
    const QString omega = QStringLiteral("\u03a9mega");
    struct Case {
        const char* Name;
        THiveKind Kind;
        QByteArray File;
        QStringList Expected; // Flatten() lines that must be in the tree as read
        bool AddOmega;        // the program sets a value the 8-bit code page cannot hold
    } const cases[] = {
        {"version 5 in the 8-bit code page",
         THiveKind::User,
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Caf\xe9]\r\n"
         "\"Name\"=\"M\xfcller\"\r\n\r\n",
         {QStringLiteral("\\Software\\Caf\u00e9 | Name | 1 | 4d,00,fc,00,6c,00,6c,00,65,00,72,00,00,00")},
         true},
        {"key names that end in a blank or a tab",
         THiveKind::User,
         "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CURRENT_USER\\Software\\Trail ]\n\"A\"=\"1\"\n\n"
         "[HKEY_CURRENT_USER\\Software\\Trail \\Inner\t]\n\"B\"=\"2\"\n\n"
         "[HKEY_CURRENT_USER\\Software\\Tab\t\\Leaf]\n\n",
         {QStringLiteral("\\Software\\Trail  | A | 1 | 31,00,00,00"),
          QStringLiteral("\\Software\\Trail \\Inner\t | B | 1 | 32,00,00,00"),
          QStringLiteral("\\Software\\Tab\t\\Leaf |")},
         false},
        {"wrapped hex values and a string UTF-8 cannot hold",
         THiveKind::Machine,
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n"
         "\"Path\"=hex(2):25,00,50,00,72,00,6f,00,67,00,72,00,61,00,6d,00,46,00,69,00,6c,00,65,00,\\\n"
         "  73,00,25,00,5c,00,56,00,65,00,6e,00,64,00,6f,00,72,00,00,00\n"
         "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
         "\"Lone\"=hex(1):00,d8,41,00,00,00\n\n",
         {QStringLiteral("\\SOFTWARE\\Vendor | Path | 2 | 25,00,50,00,72,00,6f,00,67,00,72,00,61,00,6d,00,46,00,69,00,"
                         "6c,00,65,00,73,00,25,00,5c,00,56,00,65,00,6e,00,64,00,6f,00,72,00,00,00"),
          QStringLiteral("\\SOFTWARE\\Vendor | List | 7 | 61,00,00,00,62,00,00,00,00,00"),
          QStringLiteral("\\SOFTWARE\\Vendor | Lone | 1 | 00,d8,41,00,00,00")},
         false},
        {"REGEDIT4 in UTF-8 with a string the 8-bit code page cannot hold",
         THiveKind::Machine,
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n\"Greek\"=\"\xce\xa9mega\"\n\n",
         {QStringLiteral("\\SOFTWARE\\Old | Greek | 1 | a9,03,6d,00,65,00,67,00,61,00,00,00")},
         false},
        {"REGEDIT4 in the code page whose bytes would be UTF-8",
         THiveKind::Machine,
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n\"Name\"=\"Caf\xc3\xa9\"\r\n\r\n",
         {QStringLiteral("\\SOFTWARE\\Old | Name | 1 | 43,00,61,00,66,00,c3,00,a9,00,00,00")},
         true},
        {"REGEDIT4 with wrapped 8-bit strings",
         THiveKind::Machine,
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
         "\"Expand\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,73,79,73,74,65,6d,33,32,5c,64,72,69,76,65,72,\\\r\n"
         "  73,5c,65,74,63,00\r\n\r\n",
         {QStringLiteral("\\SOFTWARE\\Old | Expand | 2 | 25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,"
                         "74,00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,5c,00,64,00,72,00,69,00,"
                         "76,00,65,00,72,00,73,00,5c,00,65,00,74,00,63,00,00,00")},
         false},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hive.reg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::WriteFile(path, c.File);
        TRegHive hive(c.Kind, QStringLiteral("root"), path);
        QString error;
        ASSERT_EQ(hive.Load(false, &error), 0u) << qPrintable(error);
        QStringList read = Flatten(*hive.Root());
        for (const QString& line : c.Expected)
            EXPECT_TRUE(read.contains(line)) << qPrintable(line) << "\nread:\n" << qPrintable(read.join(u'\n'));
        if (c.AddOmega) {
            hive.Root()
                ->CreatePath(QStringLiteral("Software\\") + omega)
                ->SetValue(omega, regtype::Sz, RegStringData(omega));
            read = Flatten(*hive.Root());
        }
        ASSERT_TRUE(hive.Save(&error)) << qPrintable(error);
        const QByteArray saved = testsupport::ReadFile(path);

        TRegHive again(c.Kind, QStringLiteral("root"), path);
        ASSERT_EQ(again.Load(false, &error), 0u) << qPrintable(error);
        EXPECT_EQ(Flatten(*again.Root()).join(u'\n').toStdString(), read.join(u'\n').toStdString());
        // Once in the form the program saves, a save of what was read changes no byte.
        ASSERT_TRUE(again.Save(&error)) << qPrintable(error);
        EXPECT_EQ(testsupport::ReadFile(path), saved);
    }
}

// A named pipe or a folder where a hive file should be is refused as a file that cannot be read: nothing waits
// for a writer that never comes, and nothing is written in its place.
TEST(RegTree, ANamedPipeOrAFolderInPlaceOfAHiveIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("NTUSER.DAT"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("HKLM.reg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString& path : {pipe, folder}) {
        for (const bool allowMissing : {false, true}) {
            // In a child that an alarm ends, so that a read that waits fails the test instead of hanging it.
            const int step = testsupport::RunInChild([&] {
                ::alarm(20);
                TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
                QString error;
                if (hive.Load(allowMissing, &error) != 1011) // ERROR_CANTOPEN
                    return 1;
                if (hive.Usable() || !error.contains(path) ||
                    !error.contains(path == pipe ? QStringLiteral("named pipe") : QStringLiteral("directory"),
                                    Qt::CaseInsensitive))
                    return 2;
                hive.Root()->CreatePath(QStringLiteral("Software\\Written"));
                return hive.Save() ? 3 : 0;
            });
            EXPECT_EQ(step, 0) << qPrintable(path) << ": 1 = loaded, 2 = usable or no reason, 3 = written, -1 = waited";
        }
        const QFileInfo info(path);
        EXPECT_TRUE(path == pipe ? !info.isFile() && !info.isDir() && info.exists() : info.isDir()) << qPrintable(path);
    }
}

// A hive whose read fails part way, or that is larger than any hive can be, is unusable with the file's name and
// the reason, and is never written back: a hive of the earlier form (no end line) whose read stops just after an
// empty line would otherwise load as a shorter hive and be saved without the keys after it.
TEST(RegTree, AHiveWhoseReadFailsOrThatIsTooLargeIsUnusableAndKeptAsItIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
    QStringList lines = Utf16Text(SavedSmallUserHive(path)).split(QStringLiteral("\r\n"));
    lines.removeIf([](const QString& line) { return line.startsWith(u';'); });
    const QByteArray earlier = Utf16File(lines.join(QStringLiteral("\r\n")));
    const QByteArray emptyLine("\r\0\n\0\r\0\n\0", 8);
    const qsizetype afterEmptyLine = earlier.indexOf(emptyLine, earlier.indexOf(emptyLine) + 1) + emptyLine.size();
    ASSERT_GT(afterEmptyLine, emptyLine.size());
    const qint64 huge = qint64(64) << 30;
    // The first bytes of the file (a sparse one is not read whole).
    const auto head = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
    };

    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        qint64 FailAt; // -1: reads do not fail
        QString Reason;
    };
    const Case cases[] = {
        {"a read failing after an empty line", [&] { testsupport::WriteFile(path, earlier); }, afterEmptyLine,
         QString::fromLocal8Bit(std::strerror(EIO))},
        {"a read failing at its start", [&] { testsupport::WriteFile(path, earlier); }, 0,
         QString::fromLocal8Bit(std::strerror(EIO))},
        {"a sparse file of 64 GiB",
         [&] {
             testsupport::WriteFile(path, earlier);
             ASSERT_TRUE(QFile::resize(path, huge));
         },
         -1,
         QStringLiteral("The file is %1 bytes; a hive file is at most %2 bytes").arg(huge).arg(qint64(256) << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Prepare();
        const QByteArray before = head();
        const qint64 size = QFileInfo(path).size();
        std::optional<testsupport::TReadFailingAt> failing;
        if (c.FailAt >= 0)
            failing.emplace(path, c.FailAt);
        TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
        QString error;
        EXPECT_EQ(hive.Load(false, &error), 1012u); // ERROR_CANTREAD
        EXPECT_FALSE(hive.Usable());
        EXPECT_EQ(error.toStdString(), QStringLiteral("%1: %2").arg(path, c.Reason).toStdString());
        hive.Root()->CreatePath(QStringLiteral("Software\\Written"));
        EXPECT_FALSE(hive.Save());
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_EQ(head(), before);
    }
    // Read whole, the same file loads with every key.
    testsupport::WriteFile(path, earlier);
    TRegHive hive(THiveKind::User, QStringLiteral("S-1-5-21-1-2-3-1001"), path);
    ASSERT_EQ(hive.Load(false), 0u);
    EXPECT_TRUE(hive.Root()->Find(QStringLiteral("Software\\Karvelo\\Empty")));
}
