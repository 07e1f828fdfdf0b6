// The definitions window with its three editors and the definition choice, driven as a user does: the
// commands and their enabled states, the editors' refusals, the rows and files they write, the
// definition handed to a run, and files that could not be read or written.
#include "deploy/adddirectorycopy.h"
#include "deploy/addfilecopy.h"
#include "deploy/addinformation.h"
#include "deploy/addnormal.h"
#include "deploy/availableshortcuts.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "tests/deploy/deployfixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

using deploytest::TempFolder;

// Looks up a control by object name; a missing control fails the test at the look-up, naming that
// control.
template <typename T> T* Child(QWidget* window, const char* name) {
    T* control = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(control) << name;
    return control;
}

void Click(QWidget* window, const char* button) {
    QTest::mouseClick(Child<QPushButton>(window, button), Qt::LeftButton);
}

void SetText(QWidget* window, const char* edit, const QString& text) {
    Child<QLineEdit>(window, edit)->setText(text);
}

// Reads a combo box's current text when the name belongs to one, and a line edit's text otherwise,
// so a test can name either kind of control.
QString Text(QWidget* window, const char* control) {
    if (auto* combo = window->findChild<QComboBox*>(QString::fromLatin1(control)))
        return combo->currentText();
    return Child<QLineEdit>(window, control)->text();
}

QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

class DefinitionWindows : public ::testing::Test {
protected:
    // All three definition files are read from and written to the test's temporary folder.
    void SetUp() override { Defs.SetFolder(Folder.Path()); }
    void TearDown() override { EXPECT_EQ(Dialogs.Unanswered, 0) << "a question nobody expected"; }

    void LoadFixtures() {
        for (const char* name : {"ShortCut_Normal.dat", "ShortCut_FileCopy.dat", "ShortCut_DirectoryCopy.dat"})
            Folder.CopyFixture(name, QString::fromLatin1(name));
        // The load must complete before a test relies on the fixture rows.
        ASSERT_TRUE(Defs.LoadShortcutTables(true).Completed);
    }

    /// The next editor shown: Fill sets its controls, then "&Add / Update" is pressed. When the editor
    /// stays open (a refusal), StayedOpen is set and Esc closes it.
    void QueueEditor(std::function<void(QDialog*)> fill, bool* stayedOpen = nullptr) {
        // The handler presses "&Add / Update" after Fill. An editor still visible afterwards has
        // refused, and Esc closes it so that the handler can return.
        Dialogs.QueueDialog([fill, stayedOpen](QDialog* editor) {
            fill(editor);
            Click(editor, "btnAddUpdate");
            const bool open = editor->isVisible();
            if (stayedOpen)
                *stayedOpen = open;
            if (open)
                QTest::keyClick(editor, Qt::Key_Escape);
            return editor->result();
        });
    }
    /// The next showing of the definitions window runs Steps and closes with Esc.
    void QueueDatabase(std::function<void(QDialog*)> steps) {
        // Esc ends each showing of the definitions window, and returning Rejected stands for that
        // close. The tests below show that the tables are saved when the window closes.
        Dialogs.QueueDialog([steps](QDialog* window) {
            steps(window);
            if (window->isVisible())
                QTest::keyClick(window, Qt::Key_Escape);
            return int(QDialog::Rejected);
        });
    }

    /// What became of a definition added through the definitions window's add button: whether its editor stayed
    /// open (a refusal), and the text of the watched control when the editor was closed.
    struct TAddOutcome {
        bool StayedOpen = false;
        QString WatchedText;
    };
    /// Shows the definitions window, presses AddButton, fills the editor (Fill) and presses "&Add / Update"; a
    /// refusal, when one is expected, is answered with OK.
    TAddOutcome AddThroughEditor(TFrmAddInformation& window, TShortCutKind kind, const char* addButton,
                                 bool refusalExpected, const char* watched, std::function<void(QDialog*)> fill) {
        TAddOutcome outcome;
        // The connection is kept so it can be removed after the run, because its lambda captures
        // outcome and watched, which live only in this call.
        QMetaObject::Connection closed;
        // Queued in the order they are shown: first the definitions window, whose step opens the
        // editor, then the editor itself.
        QueueDatabase([addButton](QDialog* w) { Click(w, addButton); });
        QueueEditor(
            [&](QDialog* e) {
                fill(e);
                // A refusal shows a message box during the click, so its OK is queued beforehand.
                if (refusalExpected)
                    Dialogs.QueueButton(QMessageBox::Ok);
                // The connection is made inside Fill, before "&Add / Update" is pressed. Rejected
                // fires only when Esc closes the editor after a refusal, so WatchedText stays
                // empty when the definition is stored.
                closed = QObject::connect(e, &QDialog::rejected, e,
                                          [&outcome, e, watched] { outcome.WatchedText = Text(e, watched); });
            },
            &outcome.StayedOpen);
        // Execute shows the window on the page for the given kind, and the queued handlers run
        // inside this call.
        window.Execute(kind);
        QObject::disconnect(closed);
        return outcome;
    }

    QString Cell(TShortCutKind kind, int row, const char* field) {
        const TkbmMemTable& table = Defs.Table(kind);
        // Finds the field's column index by name, so the tests name fields instead of numbering
        // them.
        return table.RowValue(row, table.FindField(QString::fromLatin1(field))->Index()).toString();
    }

    TempFolder Folder;
    TShortcutDefinitions Defs;
    TScriptedDialogs Dialogs;
};

TEST_F(DefinitionWindows, DefinitionsTypedIntoTheEditorsAreWrittenWhenTheWindowCloses) {
    TFrmAddInformation window(Defs);
    QueueDatabase([&](QDialog* w) {
        // Edit and Delete are disabled while the Normal table is empty.
        EXPECT_FALSE(Child<QPushButton>(w, "btnEditNormal")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(w, "btnDeleteNormal")->isEnabled());
        Click(w, "btnAddNormal");
        // The first editor stored its definition, so the row buttons are now enabled.
        EXPECT_TRUE(Child<QPushButton>(w, "btnEditNormal")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(w, "btnDeleteNormal")->isEnabled());
        Click(w, "btnAddNormal");
        // The third editor is the one that the handler below closes with Esc.
        Click(w, "btnAddNormal"); // left with Esc
    });
    QueueEditor([](QDialog* e) {
        EXPECT_EQ(e->windowTitle(), "Add / Update ShortCut Information [Normal]");
        // A fresh editor: every edit empty, the first folder, no window state.
        EXPECT_EQ(Text(e, "edName"), "");
        // A fresh editor's folder list starts at its first entry, and its window-state list has
        // nothing selected.
        EXPECT_EQ(Text(e, "cbShellSpecialFolder"), "rsfDeskTop");
        EXPECT_EQ(Child<QComboBox>(e, "cbShowWindow")->currentIndex(), -1);
        // btnDemo fills the editor with a demo definition, which "&Add / Update" then stores as
        // the first row.
        Click(e, "btnDemo");
    });
    QueueEditor([](QDialog* e) {
        EXPECT_EQ(Text(e, "edName"), "") << "the editor was not cleared for a new definition";
        QTest::keyClicks(Child<QLineEdit>(e, "edName"), "Calculator");
        SetText(e, "edTargetFileName", "%windir%\\system32\\calc.exe");
        SetText(e, "edLinkName", "Calculator");
        Child<QComboBox>(e, "cbShellSpecialFolder")->setCurrentText("rsfPrograms");
        SetText(e, "edDescription", "Calc");
        Child<QComboBox>(e, "cbShowWindow")->setCurrentText("Maximized");
        // The icon index is typed key by key, as a user would type it.
        QTest::keyClicks(Child<QLineEdit>(e, "edIconIndex"), "0");
        SetText(e, "edArguments", "/x");
    });
    // Queued directly so that Esc, not "&Add / Update", closes this third editor, and the name
    // typed in it must not be stored.
    Dialogs.QueueDialog([](QDialog* e) {
        SetText(e, "edName", "Paint");
        QTest::keyClick(e, Qt::Key_Escape);
        return e->result();
    });
    window.Execute(skNormal);

    // Two rows, the demo and Calculator; the editor closed with Esc stored nothing.
    ASSERT_EQ(Defs.Table(skNormal).RecordCount(), 2) << "Esc in an editor stored its definition";
    EXPECT_TRUE(window.LastSave().Ok);
    // The file holds exactly the two definitions of the fixture, typed in.
    EXPECT_EQ(Folder.Read("ShortCut_Normal.dat"), deploytest::Fixture("ShortCut_Normal.dat"));
    // Closing writes all three files, the two empty kinds as well.
    EXPECT_TRUE(QFileInfo::exists(Folder.File("ShortCut_FileCopy.dat")));
    EXPECT_TRUE(QFileInfo::exists(Folder.File("ShortCut_DirectoryCopy.dat")));
}

TEST_F(DefinitionWindows, TheEditorsRefuseEmptyAndDuplicateNamesAndStayOpen) {
    LoadFixtures();
    // Names are compared without letter case within one kind: "notepad LINK", "INTRANET" and
    // "tools" each meet a fixture name. The same name in another kind, and a name of blanks, are
    // stored.
    struct TCase {
        TShortCutKind Kind;
        const char* AddButton;
        QString Name;
        QString Refusal; // empty: stored
    } cases[] = {
        {skNormal, "btnAddNormal", "", "Empty name not allowed"},
        {skNormal, "btnAddNormal", "notepad LINK", "Dublicate name not allowed"},
        {skFileCopy, "btnAddFileCopy", "INTRANET", "Dublicate name not allowed"},
        {skDirectoryCopy, "btnAddDirectoryCopy", "tools", "Dublicate name not allowed"},
        {skDirectoryCopy, "btnAddDirectoryCopy", " ", ""}, // blanks are a name
        {skNormal, "btnAddNormal", "Intranet", ""},        // the same name in another kind
    };
    TFrmAddInformation window(Defs);
    // The same window is reused for every case, and each pass queues and runs its own pair of
    // showings.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString() + " / " + c.AddButton);
        // The counts are taken before each case, so the checks compare against that case alone.
        const int before = Defs.Table(c.Kind).RecordCount();
        const size_t asked = Dialogs.Asked.size();
        const TAddOutcome added =
            AddThroughEditor(window, c.Kind, c.AddButton, !c.Refusal.isEmpty(), "edName", [&](QDialog* e) {
                SetText(e, "edName", c.Name);
                if (c.Kind == skFileCopy)
                    SetText(e, "edSourceFileName", "\\\\server\\links\\Mail.lnk");
            });

        if (c.Refusal.isEmpty()) {
            EXPECT_FALSE(added.StayedOpen);
            EXPECT_EQ(Defs.Table(c.Kind).RecordCount(), before + 1);
            // The definitions window and its editor; a refusal adds a message box as the third
            // entry.
            EXPECT_EQ(Dialogs.Asked.size(), asked + 2); // the two windows
        } else {
            EXPECT_TRUE(added.StayedOpen);
            // The name typed is still in the edit when Esc closes the editor.
            EXPECT_EQ(added.WatchedText, c.Name) << "the refusal emptied the editor";
            EXPECT_EQ(Defs.Table(c.Kind).RecordCount(), before);
            ASSERT_EQ(Dialogs.Asked.size(), asked + 3);
            EXPECT_EQ(Dialogs.Asked[asked + 2].Text, c.Refusal);
            EXPECT_EQ(Dialogs.Asked[asked + 2].Icon, QMessageBox::Critical);
        }
    }
}

TEST_F(DefinitionWindows, TheEditorsRefuseNamesThatLeadOutOfTheSpecialFolderAndStayOpen) {
    // The refusal of a name: what the name is ("link name", "file name", "folder name") and the name itself.
    const auto refused = [](const char* what, const char* name) {
        return QStringLiteral("The %1 \"%2\" leads out of the special folder: it may not start with \"\\\" or \"/\", "
                              "carry a drive such as \"C:\" or hold \"..\".")
            .arg(QLatin1String(what), QLatin1String(name));
    };
    // Link names are checked whole, so "Sub/../../victim" is refused and "Office\Word" is stored.
    // For file and folder sources the message names only the last part of the path:
    // "\\server\links\.." is refused as "..", "C:\" as "C:", while "C:\Tools\" is stored.
    struct TCase {
        TShortCutKind Kind;
        const char* AddButton;
        const char* Field;
        QString Value;
        QString Refusal; // empty: stored
    } cases[] = {
        {skNormal, "btnAddNormal", "edLinkName", "..\\..\\..\\evil", refused("link name", "..\\..\\..\\evil")},
        {skNormal, "btnAddNormal", "edLinkName", "Sub/../../victim", refused("link name", "Sub/../../victim")},
        {skNormal, "btnAddNormal", "edLinkName", "\\evil", refused("link name", "\\evil")},
        {skNormal, "btnAddNormal", "edLinkName", "C:evil", refused("link name", "C:evil")},
        {skFileCopy, "btnAddFileCopy", "edSourceFileName", "\\\\server\\links\\..", refused("file name", "..")},
        {skDirectoryCopy, "btnAddDirectoryCopy", "edDirectoryName", "C:\\", refused("folder name", "C:")},
        {skNormal, "btnAddNormal", "edLinkName", "Office\\Word", ""},
        {skFileCopy, "btnAddFileCopy", "edSourceFileName", "\\\\server\\links\\Mail.lnk", ""},
        {skDirectoryCopy, "btnAddDirectoryCopy", "edDirectoryName", "C:\\Tools\\", ""},
    };
    TFrmAddInformation window(Defs);
    // The counter gives every definition its own name, so only the field under test can cause a
    // refusal.
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        const int before = Defs.Table(c.Kind).RecordCount();
        const size_t asked = Dialogs.Asked.size();
        const TAddOutcome added =
            AddThroughEditor(window, c.Kind, c.AddButton, !c.Refusal.isEmpty(), c.Field, [&](QDialog* e) {
                SetText(e, "edName", QStringLiteral("Definition %1").arg(++number));
                SetText(e, c.Field, c.Value);
            });

        if (c.Refusal.isEmpty()) {
            EXPECT_FALSE(added.StayedOpen);
            EXPECT_EQ(Defs.Table(c.Kind).RecordCount(), before + 1);
            continue;
        }
        EXPECT_TRUE(added.StayedOpen);
        // The refused text stays in its edit unchanged.
        EXPECT_EQ(added.WatchedText, c.Value) << "the refusal changed what was typed";
        EXPECT_EQ(Defs.Table(c.Kind).RecordCount(), before);
        ASSERT_EQ(Dialogs.Asked.size(), asked + 3);
        EXPECT_EQ(Dialogs.Asked[asked + 2].Text, c.Refusal);
        EXPECT_EQ(Dialogs.Asked[asked + 2].Icon, QMessageBox::Critical);
    }
}

TEST_F(DefinitionWindows, EditChangesTheFocusedRowAndRefusesTheNameOfAnother) {
    LoadFixtures();
    TFrmAddInformation window(Defs);
    QueueDatabase([&](QDialog*) {
        // In the fixture, row 1 is Calculator.
        window.Grid(skNormal)->GotoRow(1);
        // btnEditNormal opens the first queued editor, and Return on the grid opens the second,
        // both on row 1.
        Click(&window, "btnEditNormal");
        QTest::keyClick(window.Grid(skNormal)->View(), Qt::Key_Return); // Enter edits as well
    });
    QueueEditor([](QDialog* e) {
        EXPECT_EQ(Text(e, "edName"), "Calculator");
        EXPECT_EQ(Text(e, "edTargetFileName"), "%windir%\\system32\\calc.exe");
        EXPECT_EQ(Text(e, "cbShellSpecialFolder"), "rsfPrograms");
        EXPECT_EQ(Text(e, "cbShowWindow"), "Maximized");
        EXPECT_EQ(Text(e, "edArguments"), "/x");
        // Only the description is changed in this editor.
        SetText(e, "edDescription", "Calculator, scientific");
        // The icon index is kept as typed, whatever the text.
        auto* iconIndex = Child<QLineEdit>(e, "edIconIndex");
        iconIndex->clear();
        // Typed key by key, which shows that the edit takes text that is not a number.
        QTest::keyClicks(iconIndex, "-3 (shell)");
    });
    bool stayedOpen = false;
    // The second editor tries to rename row 1 to row 0's name in other letter case.
    QueueEditor(
        [this](QDialog* e) {
            SetText(e, "edName", "NOTEPAD link");
            // Answers the refusal message box.
            Dialogs.QueueButton(QMessageBox::Ok);
        },
        &stayedOpen);
    window.Execute(skNormal);

    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Dialogs.Asked.back().Text, "Dublicate name not allowed");
    // Row 1 keeps its name after the refused rename, and it keeps the first editor's description.
    EXPECT_EQ(Cell(skNormal, 1, "ShortCutName"), "Calculator");
    EXPECT_EQ(Cell(skNormal, 1, "Description"), "Calculator, scientific");
    EXPECT_EQ(Cell(skNormal, 0, "Description"), "Notepad Link Demo");
    TShortcutDefinitions reread;
    reread.SetFolder(Folder.Path());
    // Reading from disk again shows that closing the window saved the edits, with the icon index
    // text kept as typed.
    ASSERT_TRUE(reread.LoadShortcutTables(true).Completed);
    EXPECT_EQ(reread.CopyDefinitionRow(skNormal, 1).Description, "Calculator, scientific");
    EXPECT_EQ(reread.CopyDefinitionRow(skNormal, 1).IconIndex, "-3 (shell)");
}

TEST_F(DefinitionWindows, AStoredFolderOrWindowStateTheListsDoNotHoldIsEditedAsTheirDefaults) {
    // The demo definition is given a folder and a window state that the editor's lists do not
    // hold.
    TShortcutDefinitionRecord odd = DemoNormalDefinition();
    odd.ShellSpecialFolder = "rsfNowhere";
    odd.ShowCmd = "Hidden";
    // AddDefinition returns an empty string when it stores the row.
    ASSERT_EQ(Defs.AddDefinition(odd), "");
    TFrmAddInformation window(Defs);
    QueueDatabase([](QDialog* w) { Click(w, "btnEditNormal"); });
    QueueEditor([](QDialog* e) {
        // The unknown folder shows as the list's first entry, and the unknown window state shows
        // as no text.
        EXPECT_EQ(Text(e, "cbShellSpecialFolder"), "rsfDeskTop");
        EXPECT_EQ(Text(e, "cbShowWindow"), "");
    });
    window.Execute(skNormal);
    // Pressing "&Add / Update" writes those defaults back into the row.
    EXPECT_EQ(Cell(skNormal, 0, "ShellSpecialFolder"), "rsfDeskTop");
    EXPECT_EQ(Cell(skNormal, 0, "ShowCmd"), "");
}

TEST_F(DefinitionWindows, DeleteAsksFirstAndTheCommandsFollowTheRows) {
    LoadFixtures();
    TFrmAddInformation window(Defs);
    // ContextMenu(kind) gives the menu for that kind's page. menuItem finds an action by its text
    // and fails the test when no action has it.
    QMenu* menu = window.ContextMenu(skDirectoryCopy);
    auto menuItem = [menu](const char* text) {
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String(text))
                return action;
        ADD_FAILURE() << text;
        return menu->actions().first();
    };
    QueueDatabase([&](QDialog* w) {
        // aboutToShow lets the window update the enabled states, as it does before a real popup.
        emit menu->aboutToShow();
        EXPECT_TRUE(menuItem("&Edit Item")->isEnabled());
        EXPECT_TRUE(menuItem("&Delete Item")->isEnabled());

        Dialogs.QueueButton(QMessageBox::No);
        // Answering No keeps both directory copy rows.
        Click(w, "btnDeleteDirectoryCopy");
        EXPECT_EQ(Defs.Table(skDirectoryCopy).RecordCount(), 2);

        // With row 1 focused, the menu's delete must remove that row and leave row 0.
        window.Grid(skDirectoryCopy)->GotoRow(1);
        Dialogs.QueueButton(QMessageBox::Yes);
        menuItem("&Delete Item")->trigger();
        ASSERT_EQ(Defs.Table(skDirectoryCopy).RecordCount(), 1);
        EXPECT_EQ(Cell(skDirectoryCopy, 0, "ShortCutName"), "Tools") << "the focused row was not the one deleted";

        Dialogs.QueueButton(QMessageBox::Yes);
        // The Delete key deletes the one remaining row.
        QTest::keyClick(window.Grid(skDirectoryCopy)->View(), Qt::Key_Delete);
        EXPECT_EQ(Defs.Table(skDirectoryCopy).RecordCount(), 0);
        EXPECT_FALSE(Child<QPushButton>(w, "btnEditDirectoryCopy")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(w, "btnDeleteDirectoryCopy")->isEnabled());
        emit menu->aboutToShow();
        EXPECT_TRUE(menuItem("&Add Item")->isEnabled());
        EXPECT_FALSE(menuItem("&Edit Item")->isEnabled());
        EXPECT_FALSE(menuItem("&Delete Item")->isEnabled());

        // Del on the empty table asks nothing.
        const size_t asked = Dialogs.Asked.size();
        // Delete on an empty table shows no question.
        QTest::keyClick(window.Grid(skDirectoryCopy)->View(), Qt::Key_Delete);
        EXPECT_EQ(Dialogs.Asked.size(), asked);
    });
    window.Execute(skDirectoryCopy);

    ASSERT_GE(Dialogs.Asked.size(), 2u);
    // Asked[1] is the first delete question, shown with the Information icon.
    EXPECT_EQ(Dialogs.Asked[1].Text, "Are you sure you want to delete selected item?\r");
    EXPECT_EQ(Dialogs.Asked[1].Icon, QMessageBox::Information);
    // Esc closed the window, and closing saved the empty table.
    TShortcutDefinitions reread;
    reread.SetFolder(Folder.Path());
    // The directory copy file was saved empty, and the Normal file kept its two rows.
    ASSERT_TRUE(reread.LoadShortcutTables(true).Completed);
    EXPECT_EQ(reread.Table(skDirectoryCopy).RecordCount(), 0);
    EXPECT_EQ(reread.Table(skNormal).RecordCount(), 2);
}

TEST_F(DefinitionWindows, AFileThatCouldNotBeReadIsNeverWrittenOverAndEditsSurviveAReload) {
    // A Normal file whose content stops partway, so the load does not complete.
    const QByteArray damaged = "\"@@FILE VERSION@@\",\"251\"\r\n\"@@TABLEDEF START@@\"\r\n\"ShortCutName=Str";
    testsupport::WriteFile(Folder.File("ShortCut_Normal.dat"), damaged);
    ASSERT_FALSE(Defs.LoadShortcutTables(true).Completed);
    TFrmAddInformation window(Defs);

    // Looked at and closed: nothing to tell, nothing written over.
    QueueDatabase([](QDialog*) {});
    window.Execute(skNormal);
    // Without changes the window closes with no message: the window is the only showing.
    EXPECT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Folder.Read("ShortCut_Normal.dat"), damaged);

    // With a definition added, closing says that it is not saved, and the file stays as it was.
    QueueDatabase([](QDialog* w) { Click(w, "btnAddNormal"); });
    QueueEditor([](QDialog* e) { Click(e, "btnDemo"); });
    // Answers the error shown when closing cannot save.
    Dialogs.QueueButton(QMessageBox::Ok);
    window.Execute(skNormal);
    // The window, the editor, and the error message at index 3.
    ASSERT_EQ(Dialogs.Asked.size(), 4u);
    EXPECT_EQ(Dialogs.Asked[3].Icon, QMessageBox::Critical);
    // The message names the file that was not written.
    EXPECT_TRUE(Dialogs.Asked[3].Text.contains("ShortCut_Normal.dat")) << Dialogs.Asked[3].Text.toStdString();
    EXPECT_EQ(Folder.Read("ShortCut_Normal.dat"), damaged);

    // The choice's reload keeps the unsaved definition instead of the file's nothing.
    TDefinitionChoice choice(Defs);
    // SetAction reloads the names for a kind. For a table whose file could not be read, the
    // unsaved row in memory is kept, so the demo name is listed.
    EXPECT_EQ(choice.SetAction(skNormal).Names[skNormal], QStringList{"Notepad Link"});
}

TEST_F(DefinitionWindows, ASaveThatFailsSaysSoAndKeepsTheDefinitions) {
    // The folder does not exist yet, so the first save fails.
    const QString folder = Folder.File("not yet there");
    Defs.SetFolder(folder);
    TFrmAddInformation window(Defs);
    QueueDatabase([](QDialog* w) { Click(w, "btnAddNormal"); });
    QueueEditor([](QDialog* e) { Click(e, "btnDemo"); });
    Dialogs.QueueButton(QMessageBox::Ok);
    window.Execute(skNormal);
    // LastSave holds the outcome of the save made when the window closed.
    EXPECT_FALSE(window.LastSave().Ok);
    // The window, the editor and the error message.
    ASSERT_EQ(Dialogs.Asked.size(), 3u);
    EXPECT_TRUE(Dialogs.Asked[2].Text.startsWith("The shortcut definitions could not be saved"))
        << Dialogs.Asked[2].Text.toStdString();
    // The definition stays in the table after the failed save.
    EXPECT_EQ(Defs.Table(skNormal).RecordCount(), 1);

    // Once the folder is there, the next closing saves the kept definition.
    ASSERT_TRUE(QDir().mkpath(folder));
    QueueDatabase([](QDialog*) {});
    window.Execute(skNormal);
    EXPECT_TRUE(window.LastSave().Ok);
    // This close added only the window's showing, with no message.
    EXPECT_EQ(Dialogs.Asked.size(), 4u);
    TShortcutDefinitions reread;
    reread.SetFolder(folder);
    ASSERT_TRUE(reread.LoadShortcutTables(true).Completed);
    EXPECT_EQ(reread.CopyDefinitionRow(skNormal, 0).ShortCutName, "Notepad Link");
}

// A definitions file that cannot be written (here read-only, which no user may write over) keeps the edits of its
// table, unsaved; the message names that file alone with the reason, and the other files are saved.
TEST_F(DefinitionWindows, AFileThatCannotBeWrittenKeepsItsEditsAndTheOtherFilesAreSaved) {
    LoadFixtures();
    const QString normal = Folder.File("ShortCut_Normal.dat");
    // Read-only for everyone, so the save of this one file fails while the others are written.
    ASSERT_TRUE(QFile::setPermissions(normal, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    TFrmAddInformation window(Defs);
    QueueDatabase([&window](QDialog*) {
        // The click handlers are called directly. Each opens the next queued editor in turn,
        // Normal first, then File Copy.
        window.btnAddNormalClick();
        window.btnAddFileCopyClick();
    });
    QueueEditor([](QDialog* e) {
        Click(e, "btnDemo");
        // The demo definition is renamed so it does not repeat the fixture's "Notepad Link".
        SetText(e, "edName", "Editor");
    });
    QueueEditor([](QDialog* e) {
        SetText(e, "edName", "Mail");
        SetText(e, "edSourceFileName", "\\\\server\\links\\Mail.lnk");
    });
    Dialogs.QueueButton(QMessageBox::Ok);
    window.Execute(skFileCopy);

    // The window, the two editors, and the save message.
    ASSERT_EQ(Dialogs.Asked.size(), 4u);
    const QString told = Dialogs.Asked[3].Text;
    EXPECT_EQ(Dialogs.Asked[3].Icon, QMessageBox::Critical);
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(normal))) << told.toStdString();
    EXPECT_TRUE(told.contains("The file is read-only")) << told.toStdString();
    EXPECT_TRUE(told.contains("kept, unsaved")) << told.toStdString();
    EXPECT_FALSE(told.contains("ShortCut_FileCopy.dat")) << told.toStdString();
    // Failed lists only the file that could not be written.
    EXPECT_EQ(window.LastSave().Failed, QStringList{"ShortCut_Normal.dat"});
    // The File Copy file holds the new row as quoted, comma-separated fields.
    EXPECT_TRUE(Folder.Read("ShortCut_FileCopy.dat").contains("\"Mail\",\"\\\\server\\links\\Mail.lnk\""));
    EXPECT_EQ(Folder.Read("ShortCut_Normal.dat"), deploytest::Fixture("ShortCut_Normal.dat"));
    // The Normal table keeps its change marked unsaved, and the File Copy table has none left.
    EXPECT_TRUE(Defs.HasUnsavedChanges(skNormal));
    EXPECT_FALSE(Defs.HasUnsavedChanges(skFileCopy));
    // The kept row is the third one, after the fixture's two.
    EXPECT_EQ(Cell(skNormal, 2, "ShortCutName"), "Editor");

    // Once the file may be written, the next closing saves the kept definition.
    ASSERT_TRUE(QFile::setPermissions(normal, QFile::ReadOwner | QFile::WriteOwner));
    QueueDatabase([](QDialog*) {});
    window.Execute(skNormal);
    EXPECT_TRUE(window.LastSave().Ok) << window.LastSave().Error.toStdString();
    EXPECT_EQ(Dialogs.Asked.size(), 5u);
    TShortcutDefinitions reread;
    reread.SetFolder(Folder.Path());
    // Reading back gives all three names: the fixture's two and the kept one.
    EXPECT_EQ(reread.LoadShortcutTables(true).Names[skNormal], (QStringList{"Notepad Link", "Calculator", "Editor"}));
}

TEST_F(DefinitionWindows, TheCopyEditorsTakeTheirSourcesFromThePickersWithoutQuotes) {
    TFrmAddInformation window(Defs);
    QueueDatabase([](QDialog* w) { Click(w, "btnAddFileCopy"); });
    QueueEditor([this](QDialog* e) {
        SetText(e, "edName", "Mail");
        // Typed with surrounding quotes, the edit keeps the path without them.
        QTest::keyClicks(Child<QLineEdit>(e, "edSourceFileName"), "\"C:\\Links\\Mail.lnk\"");
        EXPECT_EQ(Text(e, "edSourceFileName"), "C:\\Links\\Mail.lnk");
        // The queued file name answers the open-file picker that the browse button shows.
        Dialogs.QueueFileName("/srv/links/Outlook.lnk");
        QTest::mouseClick(Child<QToolButton>(e, "btnSourceFileNameBrowse"), Qt::LeftButton);
        // Set after browsing, so the stored row takes this folder.
        Child<QComboBox>(e, "cbShellSpecialFolder")->setCurrentText("rsfQuickLaunch");
    });
    window.Execute(skFileCopy);
    QueueDatabase([](QDialog* w) { Click(w, "btnAddDirectoryCopy"); });
    QueueEditor([this](QDialog* e) {
        SetText(e, "edName", "Tools");
        // The queued name answers the directory picker of the folder browse button.
        Dialogs.QueueFileName("/srv/links/Tools");
        QTest::mouseClick(Child<QToolButton>(e, "btnDirectoryNameBrowse"), Qt::LeftButton);
    });
    window.Execute(skDirectoryCopy);

    // Entries whose Kind is not "dialog" are pickers, so the two browse buttons must have used the
    // open-file picker and then the directory picker.
    std::vector<QString> pickers;
    for (const auto& asked : Dialogs.Asked)
        if (asked.Kind != "dialog")
            pickers.push_back(asked.Kind);
    EXPECT_EQ(pickers, (std::vector<QString>{"open", "directory"}));
    // The picked paths are stored with native separators.
    EXPECT_EQ(Cell(skFileCopy, 0, "SourceLinkFileName"), QDir::toNativeSeparators("/srv/links/Outlook.lnk"));
    EXPECT_EQ(Cell(skFileCopy, 0, "ShellSpecialFolder"), "rsfQuickLaunch");
    EXPECT_EQ(Cell(skDirectoryCopy, 0, "SourceDirectory"), QDir::toNativeSeparators("/srv/links/Tools"));
    // Without a choice of its own, the directory copy keeps the default folder.
    EXPECT_EQ(Cell(skDirectoryCopy, 0, "ShellSpecialFolder"), "rsfDeskTop");
}

// ---- The definition choice

class ChoiceDialog : public DefinitionWindows {
protected:
    void SetUp() override {
        DefinitionWindows::SetUp();
        // Every choice test starts from the three fixtures, loaded.
        LoadFixtures();
    }
    /// What run control does before a create run.
    void Prepare(TMachineAvailableShortCuts& dialog) {
        // Sets the texts of the two labels and of the execute button.
        dialog.PrepareForRun("Available ShortCuts in Database", "Select the shortcut you want to be created.",
                             "&Create");
    }
    TDefinitionChoice Choice{Defs};
};

TEST_F(ChoiceDialog, ExecuteHandsTheSelectedDefinitionToTheRun) {
    TMachineAvailableShortCuts dialog(Choice);
    Prepare(dialog);
    EXPECT_EQ(Child<QLabel>(&dialog, "lblTopMsg")->text(), "Available ShortCuts in Database");
    EXPECT_EQ(Child<QLabel>(&dialog, "lblBottomMsg")->text(), "Select the shortcut you want to be created.");
    EXPECT_EQ(Child<QPushButton>(&dialog, "btnExecute")->text(), "&Create");
    // The actions list has one entry per kind in this order, and the tests use a kind as its
    // index.
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cbActions")),
              (QStringList{"ShortCut via Normal", "ShortCut via File Copy", "ShortCut via Directory Copy"}));
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cbNormalNames")), (QStringList{"Notepad Link", "Calculator"}));

    Dialogs.QueueDialog([](QDialog* d) {
        // Index 1 is Calculator.
        Child<QComboBox>(d, "cbNormalNames")->setCurrentIndex(1);
        Click(d, "btnExecute");
        return d->result();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(Choice.SelectedShortcutName, "Calculator");
    // The special folder comes from the chosen row.
    EXPECT_EQ(Choice.SelectedSpecialFolder, "rsfPrograms");
    EXPECT_EQ(Choice.ChosenDefinition().Arguments, "/x");

    Prepare(dialog);
    // Preparing again clears ShortcutChosen from the last choice.
    EXPECT_FALSE(Choice.ShortcutChosen);
    Dialogs.QueueDialog([](QDialog* d) {
        // Choosing the action switches the stacked pages to the directory copy page.
        Child<QComboBox>(d, "cbActions")->setCurrentIndex(skDirectoryCopy);
        EXPECT_EQ(Child<QStackedWidget>(d, "Notebook")->currentWidget()->objectName(), "ShortCutDirectoryCopy");
        Child<QComboBox>(d, "cbDirectoryCopyNames")->setCurrentText("Reports");
        Click(d, "btnExecute");
        return d->result();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(Choice.Action(), skDirectoryCopy);
    EXPECT_EQ(Choice.SelectedShortcutName, "Reports");
    EXPECT_EQ(Choice.SelectedSpecialFolder, "rsfFavorites");
    // ChosenDefinition gives the whole row for the chosen name.
    EXPECT_EQ(Choice.ChosenDefinition().SourceDirectory, "\\\\server\\links\\Reports");

    // "&Close" and Esc choose nothing; the last choice stays for whoever reads it.
    for (const bool escape : {false, true}) {
        Prepare(dialog);
        Dialogs.QueueDialog([escape](QDialog* d) {
            if (escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                Click(d, "btnClose");
            return d->result();
        });
        // Closing either way makes Execute return false.
        EXPECT_FALSE(dialog.Execute());
        EXPECT_FALSE(Choice.ShortcutChosen);
        // The name chosen last time stays as it was.
        EXPECT_EQ(Choice.SelectedShortcutName, "Reports");
    }
}

TEST_F(ChoiceDialog, SwitchingTheActionTypeRefillsTheListsWithoutDuplicates) {
    TMachineAvailableShortCuts dialog(Choice);
    Prepare(dialog);
    auto* actions = Child<QComboBox>(&dialog, "cbActions");
    // The actions are switched back and forth. Each switch shows the page of the same index, and
    // the lists must never gain a repeated name.
    for (const int action : {1, 0, 2, 0, 2}) {
        actions->setCurrentIndex(action);
        EXPECT_EQ(Child<QStackedWidget>(&dialog, "Notebook")->currentIndex(), action);
        EXPECT_EQ(Items(dialog.NameList(skNormal)), (QStringList{"Notepad Link", "Calculator"}));
        EXPECT_EQ(Items(dialog.NameList(skFileCopy)), QStringList{"Intranet"});
        EXPECT_EQ(Items(dialog.NameList(skDirectoryCopy)), (QStringList{"Tools", "Reports"}));
    }
}

TEST_F(ChoiceDialog, TheShortcutDatabaseMenuOpensTheDefinitionsAndTheListsShowTheEdits) {
    TFrmAddInformation database(Defs);
    TMachineAvailableShortCuts dialog(Choice);
    // Gives the choice dialog the definitions window that its menu opens.
    dialog.SetDefinitionsWindow(&database);
    Prepare(dialog);
    const QList<QAction*> items = dialog.PopupMenuAddShortCut()->actions();
    // One menu item per kind; item 1 is File Copy.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1]->text(), "&Add/Edit ShortCut Information [File Copy]");
    // The choice dialog is queued first because dialog.Execute shows it first. The menu item
    // triggered inside it shows the definitions window and then the editor, which take the next
    // two queued handlers.
    Dialogs.QueueDialog([&](QDialog* d) {
        items[1]->trigger();
        // Once the definitions window has closed, the File Copy list already holds the new name.
        EXPECT_EQ(Items(dialog.NameList(skFileCopy)), (QStringList{"Intranet", "Mail"}));
        Click(d, "btnClose");
        return d->result();
    });
    QueueDatabase([](QDialog* w) {
        EXPECT_EQ(Child<QStackedWidget>(w, "Notebook")->currentWidget()->objectName(), "FileCopy");
        Click(w, "btnAddFileCopy");
    });
    QueueEditor([](QDialog* e) {
        SetText(e, "edName", "Mail");
        SetText(e, "edSourceFileName", "\\\\server\\links\\Mail.lnk");
    });
    dialog.Execute();
    // The new definition was written when the definitions window closed.
    EXPECT_TRUE(Folder.Read("ShortCut_FileCopy.dat").contains("\"Mail\",\"\\\\server\\links\\Mail.lnk\""));
}

} // namespace
