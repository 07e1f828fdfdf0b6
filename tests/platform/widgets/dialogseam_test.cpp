/*
 * Checks that a live TScriptedDialogs takes over the Dialogs() seam and AskYesNo. Queued answers
 * are handed out in queue order and each question is recorded in Asked. When the queue is empty, a
 * non-blocking default is returned and Unanswered is incremented.
 */
#include "platform/widgets/dialogseam.h"

#include <QDialog>
#include <gtest/gtest.h>

TEST(DialogSeam, ScriptedAnswersAreGivenInOrderAndRecorded) {
    TScriptedDialogs dialogs;
    dialogs.QueueButton(QMessageBox::No);
    dialogs.QueueFileName("/tmp/list.nml");
    // The queued No answers this question, so AskYesNo returns false; the queued file name is then
    // left for the open call.
    EXPECT_FALSE(AskYesNo(nullptr, "Karvelo", "Stop process?"));
    EXPECT_EQ(Dialogs().OpenFileName(nullptr, "Open", {}, {}), "/tmp/list.nml");
    ASSERT_EQ(dialogs.Asked.size(), 2u);
    EXPECT_EQ(dialogs.Asked[0].Text, "Stop process?");
    EXPECT_EQ(dialogs.Asked[1].Kind, "open");
    EXPECT_EQ(dialogs.Unanswered, 0);
}

TEST(DialogSeam, UnansweredQuestionsNeverBlockAndAreCounted) {
    TScriptedDialogs dialogs;
    QDialog dialog;
    // With nothing queued, each call returns at once with its default: Rejected, an empty name, or
    // the default button passed in.
    EXPECT_EQ(Dialogs().ExecDialog(&dialog), QDialog::Rejected);
    EXPECT_TRUE(Dialogs().SaveFileName(nullptr, "Save", {}, {}).isEmpty());
    EXPECT_EQ(Dialogs().MessageBox(nullptr, QMessageBox::Question, "c", "t", QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(dialogs.Unanswered, 3);
}

TEST(DialogSeam, ADialogHandlerDrivesTheShownDialog) {
    TScriptedDialogs dialogs;
    dialogs.QueueDialog([](QDialog* d) {
        EXPECT_TRUE(d->isVisible());
        return int(QDialog::Accepted);
    });
    QDialog dialog;
    EXPECT_EQ(Dialogs().ExecDialog(&dialog), QDialog::Accepted);
    // The handler sees the dialog visible, so ExecDialog shows it before calling the handler and
    // hides it again afterwards.
    EXPECT_FALSE(dialog.isVisible());
}
