/*
 * Tests the message box built by CreateQvyMsgDialog and the Show* wrappers around it: button
 * order, default and cancel buttons, keyboard and mouse answers, the countdown caption that ends
 * in mrIgnore, copying to the clipboard, layout, and answers remembered in a preferences store.
 * Most tests build a box through Box and then run its own modal loop, with a timer queued to press
 * a key or click once the loop runs. The saved-response and wrapper tests instead install
 * TScriptedDialogs, whose queued callbacks each receive one dialog and return its result; the
 * dialogs it is asked to show are recorded in Asked.
 */
#include "tests/ui/uifixture.h"

#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"
#include "ui/qvymsgdialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using uitest::LocalNetworkTest;

// Sets the application display name before building, so the empty-title case below can expect that
// name in the title. The unique_ptr takes ownership of the parentless box, and a countdown of -1
// means no countdown.
std::unique_ptr<TQvyMsgDialog> Box(TQvyMsgDlgButtons buttons, int defaultIndex, const QString& title = "Karvelo",
                                   int countdown = -1, const QString& msg = "Stop process?") {
    QGuiApplication::setApplicationDisplayName("Karvelo");
    return std::unique_ptr<TQvyMsgDialog>(
        CreateQvyMsgDialog(nullptr, msg, mtConfirmation, buttons, defaultIndex, title, countdown, false, 0));
}

// Runs the box's own modal loop and presses the key once the box shows.
int RunWithKey(TQvyMsgDialog& box, Qt::Key key) {
    // The timer has the box as its context and fires 30 ms later, inside the loop that RunModal
    // starts, so the key reaches a box that is already running modally.
    QTimer::singleShot(30, &box, [&box, key] { QTest::keyClick(&box, key); });
    return box.RunModal();
}

TEST(MsgDialog, ButtonsComeInTableOrderAndDefaultAndCancelKeysAnswer) {
    const TQvyMsgDlgButtons yesNo = MsgButton(mbYes) | MsgButton(mbNo);
    {
        // The flags are passed as No then Yes, yet the buttons come out Yes then No, so their
        // order is fixed and does not follow the flags. The default index counts from one: 2 picks
        // No here, and No also serves as the cancel button.
        auto box = Box(MsgButton(mbNo) | MsgButton(mbYes), 2);
        ASSERT_EQ(box->Buttons().size(), 2);
        EXPECT_EQ(box->Buttons()[0]->text(), "&Yes");
        EXPECT_EQ(box->Buttons()[1]->text(), "&No");
        EXPECT_EQ(box->DefaultButton()->objectName(), "No");
        EXPECT_EQ(box->CancelButton()->objectName(), "No");
    }
    // Each row gives the button set, the one-based default, the key pressed and the expected modal
    // result. Return answers with the default button. Escape answers with the cancel button, which
    // is No for Yes/No, OK when OK stands alone, and Cancel when Cancel is present.
    struct Case {
        TQvyMsgDlgButtons buttons;
        int defaultIndex;
        Qt::Key key;
        int expected;
    } cases[] = {
        {yesNo, 2, Qt::Key_Return, mrNo},
        {yesNo, 2, Qt::Key_Escape, mrNo},
        {yesNo, 1, Qt::Key_Return, mrYes},
        {MsgButton(mbOK), 1, Qt::Key_Return, mrOk},
        {MsgButton(mbOK), 1, Qt::Key_Escape, mrOk},
        {MsgButton(mbOK) | MsgButton(mbCancel), 2, Qt::Key_Escape, mrCancel},
        {MsgButton(mbAbort) | MsgButton(mbRetry) | MsgButton(mbIgnore), 2, Qt::Key_Return, mrRetry},
    };
    for (const Case& c : cases) {
        auto box = Box(c.buttons, c.defaultIndex);
        // Streaming the flags and the key into the failure message shows which row failed.
        EXPECT_EQ(RunWithKey(*box, c.key), c.expected) << c.buttons << " " << c.key;
        // Every answer must also hide the box again.
        EXPECT_FALSE(box->isVisible());
    }
    auto box = Box(yesNo, 2);
    // A mouse click on the first button answers Yes, even though No is the default.
    QTimer::singleShot(30, box.get(), [&] { QTest::mouseClick(box->Buttons()[0], Qt::LeftButton); });
    EXPECT_EQ(box->RunModal(), mrYes);
}

TEST(MsgDialog, HelpDoesNotCloseAndTheCloseButtonCancels) {
    auto box = Box(MsgButton(mbOK) | MsgButton(mbHelp), 1);
    QTimer::singleShot(30, box.get(), [&] {
        // Clicking Help leaves the box open. Closing the window then ends the loop with mrCancel,
        // although the box has no Cancel button.
        box->findChild<QPushButton*>("Help")->click();
        EXPECT_TRUE(box->isVisible());
        box->close();
    });
    EXPECT_EQ(box->RunModal(), mrCancel);
}

TEST(MsgDialog, ShowingAVisibleBoxIsRefused) {
    auto box = Box(MsgButton(mbOK), 1);
    box->show();
    // RunModal throws std::logic_error for a box that is already visible, so a box must not be
    // shown before it is run.
    EXPECT_THROW(box->RunModal(), std::logic_error);
}

TEST(MsgDialog, CountdownShowsWholeSecondsAndClosesWithIgnore) {
    // The countdown is given in milliseconds and shown as whole seconds, so 10000 shows 10. Both 0
    // and -1 leave the title without a countdown.
    EXPECT_EQ(Box(MsgButton(mbOK), 1, "Karvelo", 10000)->windowTitle(), "Karvelo, time remaining: 10");
    EXPECT_EQ(Box(MsgButton(mbOK), 1, "Karvelo", 0)->windowTitle(), "Karvelo");
    EXPECT_EQ(Box(MsgButton(mbOK), 1, "Karvelo", -1)->windowTitle(), "Karvelo");
    EXPECT_EQ(Box(MsgButton(mbOK), 1, "")->windowTitle(), "Karvelo");

    // With 1600 ms the title shows 2 and then 1, so a partial second counts as a whole one. When
    // time runs out the box closes itself with mrIgnore, even though Yes/No has no Ignore button.
    auto box = Box(MsgButton(mbYes) | MsgButton(mbNo), 2, "Karvelo", 1600);
    QStringList captions;
    QTimer watch;
    // Polling the title every 20 ms and keeping only changes records each distinct caption once,
    // in order.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (captions.isEmpty() || captions.last() != box->windowTitle())
            captions << box->windowTitle();
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(box->RunModal(), mrIgnore);
    // The bounds allow for timer slack on either side of the 1.6 s countdown.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 2600);
    EXPECT_EQ(captions, QStringList({"Karvelo, time remaining: 2", "Karvelo, time remaining: 1"}));
}

// The 50 ms timer has no context object and still fires while the box waits, so RunModal must
// process ordinary queued events.
TEST(MsgDialog, WaitsInTheEventLoopAndHandlesPostedWork) {
    auto box = Box(MsgButton(mbOK), 1, "Karvelo", 500);
    int delivered = 0;
    QTimer::singleShot(50, [&] { ++delivered; });
    EXPECT_EQ(box->RunModal(), mrIgnore);
    EXPECT_EQ(delivered, 1);
}

TEST(MsgDialog, CtrlCCopiesTheBoxAsText) {
    auto box = Box(MsgButton(mbYes) | MsgButton(mbNo), 2, "");
    // The text frames the title, the message and the button captions with dashed rules and CRLF
    // line ends. Each caption keeps its ampersand and is followed by two spaces.
    const QString expected = "-------------------------\r\nKarvelo\r\n-------------------------\r\nStop process?\r\n"
                             "-------------------------\r\n&Yes  &No  \r\n-------------------------\r\n";
    EXPECT_EQ(box->ClipboardText(), expected);
    QGuiApplication::clipboard()->clear();
    // Ctrl+C puts the same text on the clipboard. The box was never shown, and the key press does
    // not show it.
    QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_FALSE(box->isVisible());
}

TEST(MsgDialog, LayoutCentresAShortLineBesideTheIconAndWidensForALongTitle) {
    // A one-line message gets the icon block's height of 32 and is centred vertically. The icon
    // must end before the text begins.
    auto box = Box(MsgButton(mbOK), 1, "T", -1, "Short");
    EXPECT_EQ(box->BlockHeight(), 32);
    EXPECT_EQ(box->MessageLabel()->height(), 32);
    EXPECT_TRUE(box->MessageLabel()->alignment() & Qt::AlignVCenter);
    const QLabel* image = box->findChild<QLabel*>("Image");
    ASSERT_NE(image, nullptr);
    EXPECT_LT(image->geometry().right(), box->MessageLabel()->x());

    const QString longTitle(120, u'W');
    auto wide = Box(MsgButton(mbOK), 1, longTitle, -1, "Short");
    // A title of 120 wide characters makes the box wider than the title text itself and wider than
    // the box with the short title.
    EXPECT_GT(wide->width(), QFontMetrics(wide->font()).horizontalAdvance(longTitle));
    EXPECT_GT(wide->width(), box->width());

    // A short title is shown with the program's name after it; the box leaves room for both.
    for (const QString& title : {QStringLiteral("Delete itmes"), QStringLiteral("Clearing Data")}) {
        auto titled = Box(MsgButton(mbOK) | MsgButton(mbCancel), 1, title, -1, "Delete selected items?");
        SCOPED_TRACE(title.toStdString());
        // ShownWindowTitle adds an em dash and the display name after a short title. The box must
        // be wider than that text in bold plus 90 pixels.
        EXPECT_EQ(ShownWindowTitle(titled.get()), title + QStringLiteral(" \u2014 Karvelo"));
        QFont bold = titled->font();
        bold.setBold(true);
        EXPECT_GT(titled->width(), QFontMetrics(bold).horizontalAdvance(ShownWindowTitle(titled.get())) + 90);
    }

    // Buttons share one width and sit centred on one line below the block.
    auto three = Box(MsgButton(mbAbort) | MsgButton(mbRetry) | MsgButton(mbIgnore), 1);
    const auto& b = three->Buttons();
    // The first and last buttons have equal widths and share one row. The left margin equals the
    // right margin within one pixel; right() is inclusive, hence the -1.
    EXPECT_EQ(b[0]->width(), b[2]->width());
    EXPECT_EQ(b[0]->y(), b[2]->y());
    EXPECT_NEAR(b[0]->x(), three->width() - b[2]->geometry().right() - 1, 1);
}

using SavedResponses = LocalNetworkTest;

TEST_F(SavedResponses, ARememberedAnswerIsReturnedWithoutAsking) {
    // An answer already stored under the caption's key makes ShowConfirmation return true without
    // showing any dialog.
    TRegIniFile prefs("Software\\Sorvanto 2.x\\Karvelo");
    TScriptedDialogs dialogs;
    prefs.WriteInteger(SavedDialogResponsesSection, "Clear", 6);
    EXPECT_TRUE(ShowConfirmation("Clear the list?", "Clear", -1, &prefs));
    EXPECT_TRUE(dialogs.Asked.empty());

    // -1 (or nothing) asks.
    prefs.WriteInteger(SavedDialogResponsesSection, "Clear", -1);
    // Return presses the default button, and that answer makes ShowConfirmation return false.
    dialogs.QueueDialog([](QDialog* d) {
        QTest::keyClick(d, Qt::Key_Return);
        return d->result();
    });
    EXPECT_FALSE(ShowConfirmation("Clear the list?", "Clear", -1, &prefs));
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    // The caption passed in is the one recorded in Asked.
    EXPECT_EQ(dialogs.Asked[0].Caption, "Clear");
}

TEST_F(SavedResponses, ACheckedSaveBoxKeepsTheAnswerUnderTheTitleAsPassed) {
    TRegIniFile prefs("Software\\Sorvanto 2.x\\Karvelo");
    TScriptedDialogs dialogs;
    dialogs.QueueDialog([](QDialog* d) {
        auto* box = static_cast<TQvyMsgDialog*>(d);
        // The empty caption is used as the storage key exactly as passed. The answer is read back
        // under "", and the second call is answered from the store, so Asked still holds one
        // entry.
        EXPECT_EQ(box->windowTitle(), "Karvelo");
        box->SaveCheckBox()->setChecked(true);
        QTest::mouseClick(box->Buttons()[0], Qt::LeftButton);
        return d->result();
    });
    EXPECT_TRUE(ShowConfirmation("Delete?", "", -1, &prefs));
    EXPECT_EQ(prefs.ReadInteger(SavedDialogResponsesSection, "", -1), mrYes);
    EXPECT_TRUE(ShowConfirmation("Delete?", "", -1, &prefs));
    EXPECT_EQ(dialogs.Asked.size(), 1u);

    // Unchecked: nothing is kept.
    dialogs.QueueDialog([](QDialog*) { return int(mrOk); });
    ShowInformation("Done", "Info", -1, &prefs);
    EXPECT_EQ(prefs.ReadInteger(SavedDialogResponsesSection, "Info", -1), -1);
}

TEST(MsgDialogWrappers, AnswerFromTheModalResult) {
    TScriptedDialogs dialogs;
    dialogs.QueueDialog([](QDialog* d) {
        auto* box = static_cast<TQvyMsgDialog*>(d);
        // ShowOkCancelConfirmation makes Cancel the default button. An mrOk result means true and
        // mrCancel means false.
        EXPECT_EQ(box->DefaultButton()->objectName(), "Cancel");
        return int(mrOk);
    });
    EXPECT_TRUE(ShowOkCancelConfirmation("Proceed?"));
    dialogs.QueueDialog([](QDialog*) { return int(mrCancel); });
    EXPECT_FALSE(ShowOkCancelConfirmation("Proceed?"));
    dialogs.QueueDialog([](QDialog*) { return int(mrIgnore); });
    // ShowConfirmation treats mrIgnore, the result a countdown gives, as no.
    EXPECT_FALSE(ShowConfirmation("Proceed?"));
    dialogs.QueueDialog([](QDialog* d) {
        EXPECT_EQ(static_cast<TQvyMsgDialog*>(d)->DialogType(), mtError);
        return int(mrOk);
    });
    ShowError("Entry does not match mask");
    EXPECT_EQ(dialogs.Asked.back().Text, "TQvyMsgDialog");
    EXPECT_EQ(dialogs.Unanswered, 0);
}

} // namespace
