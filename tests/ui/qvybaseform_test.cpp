/*
 * Exercises the base form's deferred start-up, its shared preference stores, its saved window
 * placement, the sizing of dialog and sizeable borders, the dialog template's Execute and the
 * embedded main window. TRecordingForm writes show, the first paint, a queued message and each
 * AfterShow call into one ordered list, so the tests can compare positions in it. PlacementTest
 * writes a placement under Forms\\MachineForm and then calls RestorePlacement or SavePlacement on
 * one form. The first form built becomes MainForm and owns the preference stores; forms built
 * later with it as parent use the same stores.
 */
#include "tests/ui/uifixture.h"

#include "core/log.h"
#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui/panelqvy.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

using uitest::LocalNetworkTest;

// Counts what happens around the deferred start-up.
class TRecordingForm : public TQvyBaseForm {
public:
    using TQvyBaseForm::TQvyBaseForm;
    // Events are kept in the order they happen; paint is logged only once, so repeated repaints
    // cannot shift the positions the tests compare.
    QStringList Events;
    int Pending = 0; // a message posted by the show event, to see that it ran before AfterShow

protected:
    // The base handling runs first, then a lambda is queued. It is posted during the show event,
    // so seeing "pending" before "after" shows that AfterShow waits for messages already queued at
    // show time.
    void showEvent(QShowEvent* e) override {
        TQvyBaseForm::showEvent(e);
        Events << "show";
        QMetaObject::invokeMethod(
            this, [this] { Events << "pending"; }, Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent* e) override {
        if (!Events.contains("paint"))
            Events << "paint";
        TQvyBaseForm::paintEvent(e);
    }
    // Called once per showing; the tests count these entries.
    void AfterShow() override { Events << "after"; }
};

using BaseForm = LocalNetworkTest;

// Shows the form and waits for AfterShow, then processes events for 50 ms more so that a second
// call would be caught. Hiding and showing again must add exactly one more entry.
TEST_F(BaseForm, AfterShowRunsOncePerShowingAfterTheMessagesPendingAtShow) {
    TRecordingForm form;
    form.resize(200, 100);
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.Events.contains("after"); }));
    testsupport::ProcessEventsFor(50);
    EXPECT_EQ(form.Events.count("after"), 1);
    // Gives the position of the first occurrence of an event in the log.
    const auto at = [&](const char* e) { return form.Events.indexOf(e); };
    EXPECT_LT(at("show"), at("after"));
    EXPECT_LT(at("pending"), at("after"));

    form.hide();
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.Events.count("after") == 2; }));
    testsupport::ProcessEventsFor(50);
    EXPECT_EQ(form.Events.count("after"), 2);
}

// An exception thrown by AfterShow reaches the dialog seam as a critical message box carrying the
// exception's text.
TEST_F(BaseForm, AnErrorInTheStartUpGoesToTheErrorBox) {
    struct TFailingForm : TQvyBaseForm {
        void AfterShow() override { throw Exception("Cannot read the machine list"); }
    };
    // Records each message box the form asks for in Asked, with its text and icon.
    TScriptedDialogs dialogs;
    TFailingForm form;
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !dialogs.Asked.empty(); }));
    EXPECT_EQ(dialogs.Asked[0].Text, "Cannot read the machine list");
    EXPECT_EQ(dialogs.Asked[0].Icon, QMessageBox::Critical);
}

// The first base form becomes MainForm and owns the user and system preference stores; a form
// built with it as parent returns the same pointers. The store and its key path can also be read
// through the UserPrefs and KeyPath Qt properties.
TEST_F(BaseForm, TheFirstFormOwnsThePreferencesAndLaterFormsBorrowThem) {
    auto main = std::make_unique<TQvyBaseForm>();
    ASSERT_NE(main->UserPrefs(), nullptr);
    EXPECT_EQ(TQvyBaseForm::MainForm(), main.get());
    EXPECT_EQ(main->UserPrefs()->KeyPath(), "Software\\Sorvanto 2.x\\Karvelo");
    EXPECT_EQ(main->property("UserPrefs").value<QObject*>(), main->UserPrefs());
    EXPECT_EQ(main->UserPrefs()->property("KeyPath").toString(), "Software\\Sorvanto 2.x\\Karvelo");
    {
        // The borrower is destroyed at the end of this block; the write after it uses the stores
        // again, so it depends on the borrower having left them alive.
        TQvyBaseForm dialog(main.get());
        EXPECT_EQ(dialog.UserPrefs(), main->UserPrefs());
        EXPECT_EQ(dialog.SystemPrefs(), main->SystemPrefs());
    }
    // The borrower did not free them.
    main->UserPrefs()->WriteString("", "Probe", "1");
    // Destroying the owner resets MainForm to null.
    main.reset();
    EXPECT_EQ(TQvyBaseForm::MainForm(), nullptr);
}

// With RegIni_Path empty the constructor throws this message, and MainForm is still null
// afterwards.
TEST_F(BaseForm, WithoutTheRegistryPathNoFormIsCreated) {
    RegIni_Path.clear();
    try {
        TQvyBaseForm form;
        FAIL() << "the form was created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "You need to Assign the value of RegIni_Path in the project file");
    }
    EXPECT_EQ(TQvyBaseForm::MainForm(), nullptr);
}

// Values of every type are written as text. An empty section name writes into the preference key
// itself, and an empty value name writes the subkey's default value. ReadInteger returns the given
// default when the value is missing or its text is not a number.
TEST_F(BaseForm, PreferencesAreStringsInSubkeysAndReadBack) {
    TQvyBaseForm form;
    TUserPrefs* prefs = form.UserPrefs();
    prefs->WriteInteger("Options", "", 5);
    prefs->WriteInteger("", "Ping Timeout", 750);
    prefs->WriteBool("Flags", "On", true);
    EXPECT_EQ(prefs->ReadInteger("Options", "", 1), 5);
    EXPECT_EQ(prefs->ReadInteger("", "Ping Timeout", 0), 750);
    EXPECT_TRUE(prefs->ReadBool("Flags", "On", false));
    EXPECT_EQ(prefs->ReadInteger("Missing", "Value", 42), 42);

    // Stored as text, in a subkey of the preference key.
    TRegistry registry;
    // false means the key is not created here, so the assertion holds only if WriteInteger created
    // the Options subkey.
    ASSERT_TRUE(registry.OpenKey("\\Software\\Sorvanto 2.x\\Karvelo\\Options", false));
    EXPECT_EQ(registry.GetDataType(""), rdString);
    EXPECT_EQ(registry.ReadString(""), "5");
    // A value that is not a number gives the default.
    prefs->WriteString("Options", "Bad", "x1");
    EXPECT_EQ(prefs->ReadInteger("Options", "Bad", 9), 9);
}

// Each test gets one form named MachineForm at 50,60 with size 300x200, with placement storing
// turned on, so its placement lives under Forms\\MachineForm.
class PlacementTest : public LocalNetworkTest {
protected:
    // Writes all five placement values; WindowState is 0 unless a state is given.
    void Store(const QString& name, int left, int top, int width, int height, int state = 0) {
        TUserPrefs* prefs = Form->UserPrefs();
        const QString key = "Forms\\" + name;
        prefs->WriteInteger(key, "WindowState", state);
        prefs->WriteInteger(key, "Left", left);
        prefs->WriteInteger(key, "Top", top);
        prefs->WriteInteger(key, "Width", width);
        prefs->WriteInteger(key, "Height", height);
    }
    void SetUp() override {
        LocalNetworkTest::SetUp();
        Form = std::make_unique<TQvyBaseForm>();
        Form->setObjectName("MachineForm");
        Form->SetStoreLoadFormPosition(true);
        Form->setGeometry(50, 60, 300, 200);
    }
    std::unique_ptr<TQvyBaseForm> Form;
};

// RestorePlacement clamps the stored rectangle to the desktop. A far-left origin moves to the
// desktop's left edge. An origin past the bottom-right is pulled back so that 100 pixels stay on
// the desktop. A size larger than the desktop shrinks to the desktop's size. For example, with a
// 1920x1080 desktop at 0,0, desk.right() is 1919, the stored left is 2419, and the restored left
// is 0 + 1920 - 100 = 1820.
TEST_F(PlacementTest, RestoredPlacementKeepsTheWindowOnTheDesktop) {
    const QRect desk = TQvyBaseForm::DesktopRect();
    struct Case {
        int left, top, width, height;
        QRect expected;
    } cases[] = {
        {120, 90, 320, 240, QRect(120, 90, 320, 240)},
        {-5000, 90, 320, 240, QRect(desk.left(), 90, 320, 240)},
        {desk.right() + 500, desk.bottom() + 500, 320, 240,
         QRect(desk.left() + desk.width() - 100, desk.top() + desk.height() - 100, 320, 240)},
        {10, 10, desk.width() + 400, desk.height() + 400, QRect(10, 10, desk.width(), desk.height())},
    };
    // Every case overwrites the same section, so each one restores only its own values.
    for (const Case& c : cases) {
        Store("MachineForm", c.left, c.top, c.width, c.height);
        Form->RestorePlacement();
        EXPECT_EQ(Form->pos(), c.expected.topLeft()) << c.left;
        EXPECT_EQ(Form->size(), c.expected.size()) << c.width;
    }
}

// Closing writes the current geometry, and a second form with the same object name and placement
// flag takes that size when shown. qWait processes events before pos() is read.
TEST_F(PlacementTest, ClosingSavesAndTheNextShowingRestores) {
    Form->show();
    Form->setGeometry(70, 80, 333, 222);
    QTest::qWait(10);
    const QPoint pos = Form->pos();
    Form->close();
    TUserPrefs* prefs = Form->UserPrefs();
    EXPECT_EQ(prefs->ReadInteger("Forms\\MachineForm", "Width", 0), 333);
    EXPECT_EQ(prefs->ReadInteger("Forms\\MachineForm", "Left", -1), pos.x());

    // Parented on the first form, so it reads the same preference store.
    TQvyBaseForm again(Form.get());
    again.setObjectName("MachineForm");
    again.SetStoreLoadFormPosition(true);
    again.show();
    EXPECT_EQ(again.size(), QSize(333, 222));
    again.close();
}

// When maximised, SavePlacement writes WindowState 2 and leaves the stored Left, Top, Width and
// Height as they were.
TEST_F(PlacementTest, AMaximisedFormWritesOnlyItsState) {
    Store("MachineForm", 11, 12, 313, 214);
    Form->show();
    Form->SetWindowState(wsMaximized);
    Form->SavePlacement();
    TUserPrefs* prefs = Form->UserPrefs();
    EXPECT_EQ(prefs->ReadInteger("Forms\\MachineForm", "WindowState", -1), 2);
    EXPECT_EQ(prefs->ReadInteger("Forms\\MachineForm", "Left", -1), 11);
    EXPECT_EQ(prefs->ReadInteger("Forms\\MachineForm", "Width", -1), 313);
    Form->hide();
}

// With a dialog border both directions are off: RestorePlacement keeps the geometry set in SetUp,
// and SavePlacement does not recreate the erased section.
TEST_F(PlacementTest, ADialogBorderNeverRestoresOrSaves) {
    Form->SetBorderStyle(bsDialog);
    Store("MachineForm", 11, 12, 313, 214);
    Form->RestorePlacement();
    EXPECT_EQ(Form->geometry(), QRect(50, 60, 300, 200));
    Form->UserPrefs()->EraseSection("Forms\\MachineForm");
    Form->SavePlacement();
    EXPECT_FALSE(Form->UserPrefs()->SectionExists("Forms\\MachineForm"));
}

// On show, a dialog-bordered form gets a fixed size (minimum equals maximum) that is at least its
// layout's minimum size hint and at least the width its title needs. A sizeable form keeps
// distinct limits.
TEST_F(BaseForm, ADialogBorderKeepsTheSizeItIsShownAtASizeableBorderDoesNot) {
    const auto shown = [](TFormBorderStyle style, const QString& title) {
        auto form = std::make_unique<TQvyBaseForm>();
        form->setWindowTitle(title);
        form->SetBorderStyle(style);
        auto* layout = new QVBoxLayout(form.get());
        layout->addWidget(new QPushButton("A button with a caption of some length"));
        // 60x40 is smaller than the button and the long title need, so the passing checks show
        // that the form grew.
        form->resize(60, 40);
        form->show();
        return form;
    };
    const auto dialog = shown(bsDialog, "A dialog whose title is rather long for its few controls");
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    // Grown to its controls and to its title, so that nothing of either is cut.
    EXPECT_GE(dialog->width(), dialog->minimumSizeHint().width());
    EXPECT_GE(dialog->width(), TitleFitWidth(dialog.get()));
    EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height());

    const auto sizeable = shown(bsSizeable, "Sizeable");
    EXPECT_NE(sizeable->minimumSize(), sizeable->maximumSize());
}

// A derived dialog of the template: OK enabled by its own control.
class TNameDialog : public TQvyBaseDialogForm {
public:
    // Enables OK so that the click in the test can close the dialog through it.
    explicit TNameDialog(QWidget* owner) : TQvyBaseDialogForm(owner) { btOK->setEnabled(true); }
};

// Execute<T> is given the owner form and returns true only when OK closed the dialog; Escape and
// close() both return false. The first script also checks the template's 410x274 size and its
// "Dialog" heading.
TEST_F(BaseForm, DialogTemplateExecuteAnswersWhetherOkClosedIt) {
    TQvyBaseForm main;
    TScriptedDialogs dialogs;
    dialogs.QueueDialog([](QDialog* d) {
        auto* form = static_cast<TQvyBaseDialogForm*>(d);
        EXPECT_EQ(form->size(), QSize(410, 274));
        EXPECT_EQ(form->TopIconText->Caption(), "Dialog");
        QTest::mouseClick(form->btOK, Qt::LeftButton);
        return d->result();
    });
    EXPECT_TRUE(TQvyBaseDialogForm::Execute<TNameDialog>(&main));
    dialogs.QueueDialog([](QDialog* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        return d->result();
    });
    EXPECT_FALSE(TQvyBaseDialogForm::Execute<TNameDialog>(&main));
    dialogs.QueueDialog([](QDialog* d) {
        d->close();
        return d->result();
    });
    EXPECT_FALSE(TQvyBaseDialogForm::Execute<TNameDialog>(&main));
}

// UseAsMainWindow gives the form a QMainWindow child and a maximise button, and returns the same
// window on later calls. In that mode, Escape does not close the form and Return does not click an
// auto-default button.
TEST_F(BaseForm, AMainWindowEmbedsAQMainWindow) {
    TQvyBaseForm form;
    QMainWindow* window = form.UseAsMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &form);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.UseAsMainWindow(), window);

    // Escape does not close a main window, nor does Enter press its buttons.
    auto* button = new QPushButton("&Execute Action", window);
    // Auto-default is the setting that lets Return press a button, so pressed staying 0 is the
    // real check.
    button->setAutoDefault(true);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(pressed, 0);
    form.hide();
}

} // namespace
