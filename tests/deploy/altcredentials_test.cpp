// The alternate credentials: "AlternateCredentials.acr" with Base64 passwords (byte for byte, never
// written over when it could not be read), the editor's checks, and the look-up by domain.
#include "deploy/altcredentials.h"
#include "deploy/runcontrol.h"
#include "deploy/runsnapshot.h"
#include "tests/deploy/deployfixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using deploytest::TempFolder;

// "Winter2008!" has 11 characters, so five repeats plus "abc" make 58. As 58 bytes its Base64 text
// is 20 groups of four, 80 characters, which the file breaks after the 76th.
const QString kLongPassword = QString("Winter2008!").repeated(5) + "abc"; // 58 characters

TEST(AltCredentials, EditorEntriesSaveAsTheCredentialFile) {
    TempFolder folder;
    TAltCredentials credentials;
    credentials.SetFolder(folder.Path());
    // Loading from a folder with no file leaves the table empty and still counts as a successful
    // load, so a later Save may create the file.
    credentials.Load(); // no file yet
    EXPECT_TRUE(credentials.LoadedOk());
    EXPECT_EQ(credentials.StoreFromEditor(emAdd, "lab", "Administrator", "Secret1", "Lab machines"), "");
    EXPECT_EQ(credentials.StoreFromEditor(emAdd, "OFFICE", "netadmin", kLongPassword, ""), "");
    // The 58-character password: 80 Base64 characters with a CR LF after the 76th.
    const QString stored = credentials.Table().RowValue(1, 2).toString();
    // The 80 Base64 characters plus the two of the CR LF make 82.
    EXPECT_EQ(stored.size(), 82);
    EXPECT_EQ(stored.mid(76, 2), "\r\n");

    const TCredentialSaveResult saved = credentials.Save();
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    // The saved file must match the fixture byte for byte, so the order of rows, the domain letter
    // case and the line break inside the long Base64 text all count.
    EXPECT_EQ(folder.Read("AlternateCredentials.acr"), deploytest::Fixture("AlternateCredentials.acr"));
}

TEST(AltCredentials, TheFileOfPasswordsIsReadableByItsOwnerOnly) {
    TempFolder folder;
    // A file of an older version, readable by every user of the workstation.
    const QString path = folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Loading and saving the 0644 copy shows that Save narrows the mode of a file that already
    // exists, not only of a new one.
    TAltCredentials credentials;
    credentials.SetFolder(folder.Path());
    credentials.Load();
    ASSERT_TRUE(credentials.Save().Ok);
    // A second, empty folder gives a file that Save creates for the first time.
    const QString fresh = folder.File(QStringLiteral("new"));
    QDir().mkpath(fresh);
    TAltCredentials added;
    added.SetFolder(fresh);
    added.Load();
    EXPECT_EQ(added.StoreFromEditor(emAdd, "lab", "Administrator", "Secret1", ""), "");
    ASSERT_TRUE(added.Save().Ok);
    for (const QString& file : {path, added.FilePath()}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // Only the permission bits are compared: 0600 leaves read and write to the owner and
        // nothing to the group or to others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file.toStdString();
    }
}

TEST(AltCredentials, LoadedRowsAreFoundPerDomainWithoutLetterCase) {
    TempFolder folder;
    folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    TAltCredentials credentials;
    credentials.SetFolder(folder.Path());
    credentials.Load();
    ASSERT_EQ(credentials.Count(), 2);
    // Moving the cursor to the last row, row 1, lets the check below see whether FindCredential
    // leaves the cursor where it was.
    credentials.Table().Last();

    const std::optional<TAltCredentialRecord> lab = credentials.FindCredential("Lab");
    ASSERT_TRUE(lab);
    EXPECT_EQ(lab->UserName, "Administrator");
    EXPECT_EQ(lab->Password, "Secret1");
    EXPECT_EQ(credentials.Table().CurrentRow(), 1) << "the look-up moved the cursor";
    // The look-up compares whole domains, so a longer name that begins with an existing domain
    // finds nothing.
    EXPECT_FALSE(credentials.FindCredential("LABS"));

    // A run's own copy finds the same rows.
    const std::vector<TAltCredentialRecord> rows = credentials.CopyCredentialRows();
    // FindCredentialFor searches the copied vector rather than the table, and like FindCredential
    // it ignores letter case.
    const TAltCredentialRecord* office = FindCredentialFor(rows, "office");
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(office->Password, kLongPassword);
    EXPECT_EQ(FindCredentialFor(rows, "HOME"), nullptr);

    // Saved unchanged, the file is the same.
    ASSERT_TRUE(credentials.Save().Ok);
    // Loading and then saving without edits must give back the fixture's exact bytes.
    EXPECT_EQ(folder.Read("AlternateCredentials.acr"), deploytest::Fixture("AlternateCredentials.acr"));
}

// The rows a run copies hand the worker each password exactly as it was typed, whatever its characters and
// length: the copy stores it as the file does (Base64, a line break after 76 characters) and the worker
// decodes it once.
TEST(AltCredentials, ARunsCopyGivesTheWorkerThePasswordAsTyped) {
    TAltCredentials credentials;
    // 111 characters is the longest password the editor accepts, as EditorChecks shows.
    const QString longest = QString("q").repeated(111);
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "SALES", "salesadmin", "S@les1", ""), "");
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "OFFICE", "netadmin", kLongPassword, ""), "");
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "HOME", "Owner", QString::fromUtf8("Grüße€ 1"), ""), "");
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "LAB", "admin", longest, ""), "");

    // CredentialRows turns the copied records into the rows a run hands to its worker. The loop
    // relies on them keeping the order in which they were added.
    const std::vector<TAltCredentialRow> rows = TRunControl::CredentialRows(credentials.CopyCredentialRows());
    ASSERT_EQ(rows.size(), 4u);
    const QString typed[] = {"S@les1", kLongPassword, QString::fromUtf8("Grüße€ 1"), longest};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].Domain.toStdString());
        // Each row carries the password in its stored Base64 form, the same text as column 2 of
        // the table, and only DecodedPassword turns it back into what was typed.
        EXPECT_EQ(rows[i].Password, credentials.Table().RowValue(int(i), 2).toString()) << "not as the file stores it";
        EXPECT_EQ(rows[i].DecodedPassword(), typed[i]);
    }
}

TEST(AltCredentials, EditorChecks) {
    TAltCredentials credentials;
    EXPECT_EQ(credentials.StoreFromEditor(emAdd, "LAB", "admin", "pw", ""), "");
    EXPECT_EQ(credentials.StoreFromEditor(emAdd, "OFFICE", "admin", "pw", ""), "");
    // The cursor on the first row, LAB, makes it the row that the emEdit calls further down
    // change.
    credentials.Table().First();

    struct Case {
        QString Domain;
        QString User;
        QString Password;
        QString Description;
        const char* Refusal;
        TCredentialField Field;
    };
    // The Ω of one case has no place in code page 1252 and is refused, while the é stored further
    // down is accepted.
    const Case cases[] = {
        {"", "admin", "pw", "", "Please fill required fields!", TCredentialField::None},
        {"HOME", "", "pw", "", "Please fill required fields!", TCredentialField::None},
        {"HOME", "admin", "", "", "Please fill required fields!", TCredentialField::None},
        // The second row, typed in lower case.
        {"office", "admin", "pw", "", "Domain/Workgroup already exist!", TCredentialField::Domain},
        {"HOME", "admin", QString(112, QLatin1Char('p')), "",
         "The password is too long: at most 111 characters can be stored.", TCredentialField::Password},
        {"HOME", "admin", QString::fromUtf8("pa\u03a9"), "", "The password holds characters that cannot be stored.",
         TCredentialField::Password},
        // Texts longer than their fields are refused, not cut short.
        {QString(151, QLatin1Char('d')), "admin", "pw", "",
         "The domain or workgroup name is too long: at most 150 characters can be stored.", TCredentialField::Domain},
        {"HOME", QString(160, QLatin1Char('u')), "pw", "",
         "The user name is too long: at most 150 characters can be stored.", TCredentialField::UserName},
        {"HOME", "admin", "pw", QString(256, QLatin1Char('x')),
         "The description is too long: at most 255 characters can be stored.", TCredentialField::Description},
    };
    for (const Case& c : cases) {
        // Field starts as Password, so the cases expecting None prove that StoreFromEditor writes
        // the field even for a refusal that names no field.
        TCredentialField field = TCredentialField::Password;
        EXPECT_EQ(credentials.StoreFromEditor(emAdd, c.Domain, c.User, c.Password, c.Description, &field).toStdString(),
                  c.Refusal)
            << c.Refusal;
        EXPECT_EQ(field, c.Field) << c.Refusal;
        // No refusal may add a row, so the table keeps its two rows throughout.
        EXPECT_EQ(credentials.Count(), 2);
    }
    // Editing a row is held to the same sizes.
    EXPECT_EQ(credentials.StoreFromEditor(emEdit, "LAB", QString(151, QLatin1Char('u')), "pw", ""),
              "The user name is too long: at most 150 characters can be stored.");
    // The refused edit leaves the current row's user name as it was.
    EXPECT_EQ(credentials.CurrentValues().UserName, "admin");

    // The longest texts are stored whole.
    const QString longestUser(150, QLatin1Char('u'));
    const QString longestDescription(255, QLatin1Char('x'));
    EXPECT_EQ(credentials.StoreFromEditor(emEdit, "LAB", longestUser, "pw", longestDescription), "");
    EXPECT_EQ(credentials.CurrentValues().UserName, longestUser);
    EXPECT_EQ(credentials.CurrentValues().Description, longestDescription);
    // With domain and user name filled, the password alone decides whether OK is enabled.
    EXPECT_FALSE(TAltCredentials::EditorOkEnabled("HOME", "admin", ""));
    EXPECT_TRUE(TAltCredentials::EditorOkEnabled("HOME", "admin", "x"));

    // The longest password that fits, with a 1252 character, decodes back.
    const QString longest = QString(110, QLatin1Char('p')) + QString::fromUtf8("\u00e9");
    // é is one byte in code page 1252, so this password is 111 bytes. Those make 37 Base64 groups,
    // 148 characters, plus one CR LF after the 76th, 150 in all; 112 bytes would need 152 plus 2.
    EXPECT_EQ(credentials.StoreFromEditor(emAdd, "home", "admin", longest, ""), "");
    // The lower-case domain is stored upper-cased, as the third row.
    EXPECT_EQ(credentials.Table().RowValue(2, 0).toString(), "HOME");
    EXPECT_EQ(credentials.Table().RowValue(2, 2).toString().size(), 150);
    EXPECT_EQ(credentials.FindCredential("HOME")->Password, longest);
}

TEST(AltCredentials, EditKeepsTheDomainAndShowsTheDecodedPassword) {
    TAltCredentials credentials;
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "LAB", "admin", "old", "first"), "");
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "OFFICE", "admin", "pw", ""), "");
    // First puts the cursor on LAB, the row that emEdit changes and CurrentValues reads.
    credentials.Table().First();
    // CurrentValues gives the password decoded, not its stored Base64 text.
    EXPECT_EQ(credentials.CurrentValues().Password, "old");
    EXPECT_EQ(credentials.StoreFromEditor(emEdit, "LAB", "root", "new", "second"), "");
    const TAltCredentialRecord edited = credentials.CurrentValues();
    EXPECT_EQ(edited.Domain, "LAB");
    EXPECT_EQ(edited.UserName, "root");
    EXPECT_EQ(edited.Password, "new");
    EXPECT_EQ(edited.Description, "second");
    // The edit changes the row's user name, password and description in place, without adding a
    // row.
    EXPECT_EQ(credentials.Count(), 2);

    EXPECT_TRUE(credentials.RowCommandsEnabled());
    credentials.DeleteCurrent();
    EXPECT_EQ(credentials.Count(), 1);
    credentials.ClearAll();
    // With no rows left, the row commands are disabled.
    EXPECT_FALSE(credentials.RowCommandsEnabled());
}

TEST(AltCredentials, AFileThatCouldNotBeReadIsNeverWrittenOver) {
    TempFolder folder;
    const QString path = folder.CopyFixture("TruncatedCredentials.acr", "AlternateCredentials.acr");
    TAltCredentials credentials;
    credentials.SetFolder(folder.Path());
    credentials.Load();
    EXPECT_EQ(credentials.Count(), 0);
    // The truncated fixture yields no rows, and LoadedOk reports the failed read.
    EXPECT_FALSE(credentials.LoadedOk());

    // Adding a row in memory still works after the failed load.
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "LAB", "admin", "pw", ""), "");
    const TCredentialSaveResult saved = credentials.Save();
    // Save refuses because the load failed, even though the table now holds a row, and the file's
    // bytes stay as they were.
    EXPECT_FALSE(saved.Ok);
    EXPECT_TRUE(saved.Error.contains("could not be read")) << saved.Error.toStdString();
    EXPECT_EQ(testsupport::ReadFile(path), deploytest::Fixture("TruncatedCredentials.acr"));
}

TEST(AltCredentials, AFailedSaveIsReported) {
    TempFolder folder;
    TAltCredentials credentials;
    credentials.SetFolder(folder.Path());
    credentials.Load();
    ASSERT_EQ(credentials.StoreFromEditor(emAdd, "LAB", "admin", "pw", ""), "");
    // A folder with the credential file's name makes the write fail, and Save must report this in
    // its Error text.
    QDir(folder.Path()).mkdir("AlternateCredentials.acr"); // a folder where the file belongs
    const TCredentialSaveResult saved = credentials.Save();
    EXPECT_FALSE(saved.Ok);
    EXPECT_TRUE(saved.Error.startsWith("The credentials could not be saved.")) << saved.Error.toStdString();
}

} // namespace
