// The alternate credentials window and its editor, driven as a user does: the commands and their enabled
// states, the editor's refusals (a domain already there, a password too long to store) with the editor
// kept open, the rows it writes, "&OK" writing the file and "&Cancel" not, and a file that could not be
// read never written over.
#include "deploy/altcredentialsadd.h"
#include "deploy/altcredentialswindow.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/exportwriters.h"
#include "tests/deploy/deployfixtures.h"
#include "ui/qvydbgrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

using deploytest::TempFolder;

// "Winter2008!" has 11 characters, so five repeats make 55, plus "abc" for 58.
const QString kLongPassword = QString("Winter2008!").repeated(5) + "abc"; // 58 characters

// Looks up a control by object name; a missing control fails the test at the look-up, naming that
// control.
template <typename T> T* Child(QWidget* window, const char* name) {
    T* control = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(control) << name;
    return control;
}

QLineEdit* Edit(QWidget* editor, const char* name) {
    return Child<QLineEdit>(editor, name);
}

// Clearing the edit and then typing key by key runs the edit's own reactions, such as the domain
// edit's upper-casing checked below.
void Type(QWidget* editor, const char* name, const QString& text) {
    QLineEdit* edit = Edit(editor, name);
    edit->clear();
    QTest::keyClicks(edit, text);
}

class AltCredentialsWindow : public ::testing::Test {
protected:
    // The credential file is looked for in the test's temporary folder, so each test starts from
    // what it puts there.
    void SetUp() override { Credentials.SetFolder(Folder.Path()); }
    // Unanswered must be zero when the test ends. The failure text treats any count as a dialog or
    // question shown with no scripted answer.
    void TearDown() override { EXPECT_EQ(Dialogs.Unanswered, 0) << "a question nobody expected"; }

    /// The next showing of the credentials window runs Steps, then presses Close ("btnOK" or "btnCancel").
    void QueueWindow(std::function<void(QDialog*)> steps, const char* close) {
        // The queued handler takes the place of the modal run: it performs Steps on the shown
        // window, presses the close button and returns the dialog's result.
        Dialogs.QueueDialog([steps, close](QDialog* window) {
            steps(window);
            QTest::mouseClick(Child<QPushButton>(window, close), Qt::LeftButton);
            return window->result();
        });
    }
    /// The next showing of the editor: Fill types into it, then "&OK" is pressed (when enabled).
    void QueueEditor(std::function<void(QDialog*)> fill) {
        Dialogs.QueueDialog([fill](QDialog* editor) {
            fill(editor);
            QTest::mouseClick(Child<QPushButton>(editor, "btnOK"), Qt::LeftButton);
            // An editor still visible after OK either refused the input or had OK disabled, and
            // Esc closes it so that the handler can return.
            if (editor->isVisible())
                QTest::keyClick(editor, Qt::Key_Escape);
            return editor->result();
        });
    }
    static void Press(QWidget* window, const char* toolButton) {
        QTest::mouseClick(Child<QToolButton>(window, toolButton), Qt::LeftButton);
    }
    static bool Enabled(QWidget* window, const char* toolButton) {
        return Child<QToolButton>(window, toolButton)->isEnabled();
    }
    // Column 0 holds the domain, 1 the user name and 2 the stored password text, as the tests
    // below use them.
    QString Cell(int row, int field) { return Credentials.Table().RowValue(row, field).toString(); }

    TempFolder Folder;
    TAltCredentials Credentials;
    TScriptedDialogs Dialogs;
};

TEST_F(AltCredentialsWindow, CredentialsTypedInAreWrittenByOkAsTheCredentialFile) {
    // Execute shows the window, and each showing takes the next queued handler: first the window,
    // then one editor for each tbAdd press.
    TMachineAlternateCredentials window(Credentials);
    QueueWindow(
        [](QDialog* w) {
            EXPECT_TRUE(Enabled(w, "tbAdd"));
            // With no rows, only tbAdd is enabled.
            for (const char* command : {"tbEdit", "tbDelete", "tbClearAll"})
                EXPECT_FALSE(Enabled(w, command)) << command;
            Press(w, "tbAdd");
            // Each press opens the next queued editor. Once the first row exists, the row commands
            // become enabled.
            Press(w, "tbAdd");
            for (const char* command : {"tbEdit", "tbDelete", "tbClearAll"})
                EXPECT_TRUE(Enabled(w, command)) << command;
        },
        "btnOK");
    QueueEditor([](QDialog* e) {
        auto* ok = Child<QPushButton>(e, "btnOK");
        // In add mode the OK button reads "&Add".
        EXPECT_EQ(ok->text(), "&Add");
        EXPECT_TRUE(Edit(e, "edDomainWorkgroup")->isEnabled());
        Type(e, "edDomainWorkgroup", "lab");
        EXPECT_EQ(Edit(e, "edDomainWorkgroup")->text(), "LAB");
        Type(e, "edUserName", "Administrator");
        // The password is required, so OK stays disabled until it is typed.
        EXPECT_FALSE(ok->isEnabled()) << "OK without a password";
        Type(e, "edPassword", "Secret1");
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_EQ(Edit(e, "edPassword")->echoMode(), QLineEdit::Password);
        Type(e, "edDescription", "Lab machines");
    });
    QueueEditor([](QDialog* e) {
        EXPECT_EQ(Edit(e, "edDomainWorkgroup")->text(), "") << "the editor was not emptied for a new credential";
        Type(e, "edDomainWorkgroup", "OFFICE");
        Type(e, "edUserName", "netadmin");
        // setText puts all 58 characters in at once, and the stored text must still decode back to
        // them.
        Edit(e, "edPassword")->setText(kLongPassword);
    });
    window.Execute();

    // OK wrote the file, and its bytes equal the fixture that the credential tests also expect.
    EXPECT_EQ(Folder.Read("AlternateCredentials.acr"), deploytest::Fixture("AlternateCredentials.acr"));
    const std::optional<TAltCredentialRecord> office = Credentials.FindCredential("Office");
    ASSERT_TRUE(office);
    EXPECT_EQ(office->Password, kLongPassword);
    // There are three showings, the window and the two editors; any message box would have made a
    // fourth.
    EXPECT_EQ(Dialogs.Asked.size(), 3u) << "a message box was shown";
}

TEST_F(AltCredentialsWindow, ADomainAlreadyThereAndATooLongPasswordAreRefusedInTheOpenEditor) {
    Folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    TMachineAlternateCredentials window(Credentials);
    ASSERT_EQ(Credentials.Count(), 2);
    const QString tooLong = QString("p").repeated(112);
    const QString longest = QString("q").repeated(111);
    QueueWindow([](QDialog* w) { Press(w, "tbAdd"); }, "btnCancel");
    // Queued directly rather than through QueueEditor, because this editor is pressed three times
    // in one showing and must stay open after the first two.
    Dialogs.QueueDialog([&](QDialog* e) {
        auto* ok = Child<QPushButton>(e, "btnOK");
        // The second row's domain, typed in lower case.
        Type(e, "edDomainWorkgroup", "office");
        Type(e, "edUserName", "someone");
        Type(e, "edPassword", "pw");
        // The refusal is a message box, so its answer is queued before the click that shows it.
        Dialogs.QueueButton(QMessageBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(e->isVisible());
        // After the refusal, the focus is on the field at fault, here the domain.
        EXPECT_EQ(e->focusWidget(), Edit(e, "edDomainWorkgroup"));

        Type(e, "edDomainWorkgroup", "home");
        // 112 characters is one more than can be stored.
        Edit(e, "edPassword")->setText(tooLong);
        Dialogs.QueueButton(QMessageBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(e->isVisible());
        EXPECT_EQ(e->focusWidget(), Edit(e, "edPassword"));
        // The refused password stays whole in its edit and is not shortened to fit.
        EXPECT_EQ(Edit(e, "edPassword")->text(), tooLong) << "the password was cut";
        EXPECT_EQ(Credentials.Count(), 2);

        Edit(e, "edPassword")->setText(longest);
        // No answer is queued here: 111 characters is accepted, no message is shown, and the
        // editor closes.
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(e->isVisible());
        return e->result();
    });
    window.Execute();

    // The window, the editor and the two refusals, at indexes 2 and 3.
    ASSERT_EQ(Dialogs.Asked.size(), 4u);
    EXPECT_EQ(Dialogs.Asked[2].Text, "Domain/Workgroup already exist!");
    EXPECT_EQ(Dialogs.Asked[2].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Dialogs.Asked[3].Text.contains("too long")) << Dialogs.Asked[3].Text.toStdString();
    // The third row is in the table although the window was closed with Cancel.
    ASSERT_EQ(Credentials.Count(), 3);
    const std::optional<TAltCredentialRecord> home = Credentials.FindCredential("HOME");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->Password, longest);
    // "&Cancel": the row is in force but not in the file.
    EXPECT_EQ(Folder.Read("AlternateCredentials.acr"), deploytest::Fixture("AlternateCredentials.acr"));
}

TEST_F(AltCredentialsWindow, TextsLongerThanTheirFieldsAreRefusedInTheOpenEditor) {
    TMachineAlternateCredentials window(Credentials);
    const struct {
        const char* Edit;
        QString Text;
    } cases[] = {{"edUserName", QString(160, QLatin1Char('u'))},
                 {"edDescription", QString(256, QLatin1Char('x'))},
                 {"edDomainWorkgroup", QString(151, QLatin1Char('D'))}};
    QueueWindow([](QDialog* w) { Press(w, "tbAdd"); }, "btnCancel");
    Dialogs.QueueDialog([&](QDialog* e) {
        auto* ok = Child<QPushButton>(e, "btnOK");
        // Each pass first fills valid values and then puts the one long text into its edit, so
        // only that field can be refused.
        for (const auto& c : cases) {
            Type(e, "edDomainWorkgroup", "LAB");
            Type(e, "edUserName", "admin");
            Type(e, "edPassword", "pw");
            // The description is optional and is cleared here. Otherwise the 256 characters of the
            // second pass would still be there when the domain case runs.
            Edit(e, "edDescription")->clear();
            Edit(e, c.Edit)->setText(c.Text);
            Dialogs.QueueButton(QMessageBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_TRUE(e->isVisible()) << c.Edit;
            EXPECT_EQ(e->focusWidget(), Edit(e, c.Edit)) << c.Edit;
            // The refused text stays whole in its edit.
            EXPECT_EQ(Edit(e, c.Edit)->text(), c.Text) << c.Edit << " was cut";
            // No case adds a row.
            EXPECT_EQ(Credentials.Count(), 0) << c.Edit;
        }
        // Esc leaves the editor with nothing stored.
        QTest::keyClick(e, Qt::Key_Escape);
        return e->result();
    });
    window.Execute();

    // The window, the editor and one refusal per case, at indexes 2 to 4.
    ASSERT_EQ(Dialogs.Asked.size(), 5u);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(Dialogs.Asked[i].Icon, QMessageBox::Critical);
        EXPECT_TRUE(Dialogs.Asked[i].Text.contains("too long")) << Dialogs.Asked[i].Text.toStdString();
    }
}

TEST_F(AltCredentialsWindow, EditKeepsTheDomainAndShowsThePasswordDecoded) {
    Folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    TMachineAlternateCredentials window(Credentials);
    QueueWindow(
        [&](QDialog*) {
            // In the fixture, row 1 is OFFICE.
            window.Grid()->GotoRow(1);
            const QModelIndex index = window.Grid()->View()->currentIndex();
            // The grid shows the password column masked.
            EXPECT_EQ(window.Grid()->CellText(1, window.Grid()->ColumnByFieldName("Password")), "********");
            // Emitting doubleClicked for the current index opens the editor on row 1, as a user's
            // double-click does.
            emit window.Grid()->View()->doubleClicked(index);
        },
        "btnOK");
    QueueEditor([](QDialog* e) {
        // In edit mode OK reads "&Edit", and the domain edit and its label are disabled, so the
        // domain of the row stays as it is.
        EXPECT_EQ(Child<QPushButton>(e, "btnOK")->text(), "&Edit");
        EXPECT_FALSE(Edit(e, "edDomainWorkgroup")->isEnabled());
        EXPECT_FALSE(Child<QLabel>(e, "lblDomainWorkgroup")->isEnabled());
        EXPECT_EQ(Edit(e, "edDomainWorkgroup")->text(), "OFFICE");
        // The editor shows the decoded password, the 58 typed characters.
        EXPECT_EQ(Edit(e, "edPassword")->text(), kLongPassword);
        Type(e, "edUserName", "deployer");
    });
    window.Execute();

    ASSERT_EQ(Credentials.Count(), 2);
    // Only row 1's user name changes, and row 0 keeps its own.
    EXPECT_EQ(Cell(1, 0), "OFFICE");
    EXPECT_EQ(Cell(1, 1), "deployer");
    EXPECT_EQ(Cell(0, 1), "Administrator");
    EXPECT_EQ(Credentials.FindCredential("office")->Password, kLongPassword);
    TAltCredentials reread;
    reread.SetFolder(Folder.Path());
    reread.Load();
    // Reading the file again shows that OK saved the edit.
    EXPECT_EQ(reread.FindCredential("Office")->UserName, "deployer");
}

TEST_F(AltCredentialsWindow, DeleteAndClearAllAskFirstAndTheCommandsFollowTheRows) {
    Folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    TMachineAlternateCredentials window(Credentials);
    QMenu* menu = window.PopupMenuAltCredentials();
    // Emitting aboutToShow lets the window set the actions' enabled states as it does before a
    // real popup. The lambda then collects the texts of the enabled actions, leaving out
    // separators.
    auto menuEnabled = [menu] {
        emit menu->aboutToShow();
        QStringList enabled;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled << action->text();
        return enabled;
    };
    QueueWindow(
        [&](QDialog* w) {
            EXPECT_EQ(menuEnabled(), (QStringList{"&Add", "&Edit", "&Delete", "&Clear All"}));
            // Answering No keeps both rows.
            Dialogs.QueueButton(QMessageBox::No);
            Press(w, "tbDelete");
            EXPECT_EQ(Credentials.Count(), 2);

            window.Grid()->GotoRow(0);
            Dialogs.QueueButton(QMessageBox::Yes);
            // After a Yes, the Delete key on the grid deletes the focused row, row 0 (LAB).
            QTest::keyClick(window.Grid()->View(), Qt::Key_Delete);
            ASSERT_EQ(Credentials.Count(), 1);
            EXPECT_EQ(Cell(0, 0), "OFFICE");

            Dialogs.QueueButton(QMessageBox::No);
            Press(w, "tbClearAll");
            EXPECT_EQ(Credentials.Count(), 1);
            Dialogs.QueueButton(QMessageBox::Yes);
            // Clear All, like Delete, acts only after a Yes.
            Press(w, "tbClearAll");
            EXPECT_EQ(Credentials.Count(), 0);
            for (const char* command : {"tbEdit", "tbDelete", "tbClearAll"})
                EXPECT_FALSE(Enabled(w, command)) << command;
            EXPECT_TRUE(Enabled(w, "tbAdd"));
            EXPECT_EQ(menuEnabled(), QStringList{"&Add"});
        },
        "btnOK");
    window.Execute();

    // The window, then four questions: two for Delete and two for Clear All, at indexes 1 to 4.
    ASSERT_EQ(Dialogs.Asked.size(), 5u);
    // The question texts end in a carriage return.
    EXPECT_EQ(Dialogs.Asked[1].Text, "Do you want to delete selected item?\r");
    EXPECT_EQ(Dialogs.Asked[1].Icon, QMessageBox::Question);
    EXPECT_EQ(Dialogs.Asked[3].Text, "Do you want to clear all items?\r");
    TAltCredentials reread;
    reread.SetFolder(Folder.Path());
    reread.Load();
    // OK wrote an empty table, and reading it back is a successful load with no rows.
    EXPECT_TRUE(reread.LoadedOk());
    EXPECT_EQ(reread.Count(), 0);
}

TEST_F(AltCredentialsWindow, AFileThatCouldNotBeReadIsNeverWrittenOverAndOkSaysSo) {
    const QString path = Folder.CopyFixture("TruncatedCredentials.acr", "AlternateCredentials.acr");
    TMachineAlternateCredentials window(Credentials);
    // The truncated fixture gives no rows.
    EXPECT_EQ(Credentials.Count(), 0);
    // Building the window does not report the failed load.
    EXPECT_TRUE(Dialogs.Asked.empty()) << "the unreadable file was reported at start";
    QueueWindow([](QDialog* w) { Press(w, "tbAdd"); }, "btnOK");
    QueueEditor([](QDialog* e) {
        Type(e, "edDomainWorkgroup", "LAB");
        Type(e, "edUserName", "admin");
        Type(e, "edPassword", "pw");
    });
    // Answers the error message shown when OK tries to save.
    Dialogs.QueueButton(QMessageBox::Ok);
    window.Execute();

    ASSERT_EQ(Dialogs.Asked.size(), 3u);
    EXPECT_EQ(Dialogs.Asked[2].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Dialogs.Asked[2].Text.contains("could not be read")) << Dialogs.Asked[2].Text.toStdString();
    EXPECT_EQ(testsupport::ReadFile(path), deploytest::Fixture("TruncatedCredentials.acr"));
    // The added row stays in memory, where FindCredential finds it, although it was not saved.
    EXPECT_TRUE(Credentials.FindCredential("lab")) << "the added row is in force until the program ends";
}

TEST_F(AltCredentialsWindow, TheGridsFilterActsOnTheTableAndRunsStillSeeEveryCredential) {
    Folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    TMachineAlternateCredentials window(Credentials);
    window.show();
    TQvyDbGrid* grid = window.Grid();
    // Opens the list of values for the Domain column. The test checks that item 4 is LAB before
    // choosing it.
    TGridFilterDropDown* dropDown = grid->ShowFilterDropDown(grid->ColumnByFieldName("Domain"));
    ASSERT_EQ(dropDown->List()->item(4)->text(), "LAB");
    dropDown->Choose(4);
    EXPECT_TRUE(Credentials.Table().Filtered());
    // Choosing a value sets a filter on the table itself that compares without letter case, so
    // Count sees only the LAB row.
    EXPECT_EQ(Credentials.Table().Filter(), "(UPPER(Domain) = UPPER('LAB'))");
    EXPECT_EQ(Credentials.Count(), 1);

    // The hidden row is still in force for a run, and still holds its domain.
    const std::vector<TAltCredentialRecord> rows = Credentials.CopyCredentialRows();
    // CopyCredentialRows ignores the filter and copies both rows.
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_NE(FindCredentialFor(rows, "office"), nullptr);
    EXPECT_EQ(FindCredentialFor(rows, "office")->Password, kLongPassword);
    ASSERT_TRUE(Credentials.FindCredential("Office"));
    // The duplicate check looks at every row, hidden or not, and ignores letter case.
    EXPECT_EQ(Credentials.StoreFromEditor(emAdd, "office", "someone", "pw", ""), "Domain/Workgroup already exist!");
    EXPECT_EQ(Credentials.StoreFromEditor(emAdd, "lab", "someone", "pw", ""), "Domain/Workgroup already exist!");
    // "&OK" writes every row.
    ASSERT_TRUE(Credentials.Save().Ok);
    // Save writes the row hidden by the filter too, so the file still equals the fixture.
    EXPECT_EQ(Folder.Read("AlternateCredentials.acr"), deploytest::Fixture("AlternateCredentials.acr"));
}

TEST_F(AltCredentialsWindow, NoPasswordShowsInTheGridItsFilterListsOrItsExports) {
    Folder.CopyFixture("AlternateCredentials.acr", "AlternateCredentials.acr");
    TMachineAlternateCredentials window(Credentials);
    window.show();
    TQvyDbGrid* grid = window.Grid();
    // The passwords as typed and every line of their stored Base64 texts.
    QStringList secrets{"Secret1", kLongPassword};
    for (int row = 0; row < Credentials.Count(); ++row)
        secrets << Cell(row, 2).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(secrets.size(), 5);
    // Returns the first secret found in a text, or an empty string when there is none.
    auto leaked = [&](const QString& text) {
        for (const QString& secret : secrets)
            if (text.contains(secret))
                return secret.toStdString();
        return std::string();
    };

    for (int column = 0; column < grid->ColumnCount(); ++column) {
        TGridFilterDropDown* dropDown = grid->ShowFilterDropDown(column);
        for (int i = 0; i < dropDown->List()->count(); ++i) {
            const QListWidgetItem* item = dropDown->List()->item(i);
            // Only the items shown in the list are checked; hidden items are skipped.
            if (!item->isHidden()) {
                EXPECT_EQ(leaked(item->text()), "")
                    << "in the filter list of " << grid->Column(column).Caption.toStdString();
            }
        }
        dropDown->close();
    }
    // Each password cell must show none of the secrets.
    for (int row = 0; row < Credentials.Count(); ++row)
        EXPECT_EQ(leaked(grid->CellText(row, grid->ColumnByFieldName("Password"))), "");

    const TGridExportSource source(*grid);
    for (const TExportFormat format : {efText, efCsv, efHtml, efXml}) {
        // Each export goes to its own file, named with the format's extension.
        const QString file = Folder.File("credentials." + ExportFormatExtension(format));
        ASSERT_TRUE(ExportRows(format, source, file));
        const QString written = QString::fromUtf8(testsupport::ReadFile(file));
        // Each export is expected to hold a user name, so an empty export cannot pass the leak
        // check by holding nothing.
        EXPECT_TRUE(written.contains("netadmin")) << "the export is empty";
        EXPECT_EQ(leaked(written), "") << "in the " << ExportFormatName(format).toStdString() << " export";
    }
}

} // namespace
