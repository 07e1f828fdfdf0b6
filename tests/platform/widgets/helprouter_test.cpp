// The help router: the help file opened at its default topic or at a keyword's topic through the URL seam,
// the error box when the file is missing, and F1 on a window taking the focused control's keyword.
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/helprouter.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder, so the help file exists only after MakeHelpFile. Every
// URL the router opens is recorded instead of launched.
class HelpRouter : public ::testing::Test {
protected:
    void SetUp() override {
        // Swaps in a recording opener that reports success, and keeps the opener it replaced so
        // TearDown can restore it for later tests.
        Previous = SetUrlOpener([this](const QUrl& url) {
            Opened.push_back(url);
            return true;
        });
        Router.HelpFile = Folder.filePath(QStringLiteral("Help.chm"));
    }
    void TearDown() override { SetUrlOpener(Previous); }
    void MakeHelpFile() { testsupport::WriteFile(Router.HelpFile, "ITSF"); }

    QTemporaryDir Folder;
    THelpRouter Router;
    // Collects the message boxes the router asks for in Asked, so the error path is checked
    // without a real dialog.
    TScriptedDialogs Dialogs;
    std::vector<QUrl> Opened;
    TUrlOpener Previous;
};

} // namespace

TEST_F(HelpRouter, AMissingHelpFileShowsTheErrorAndOpensNothing) {
    EXPECT_FALSE(Router.ShowHelp(nullptr));
    EXPECT_FALSE(Router.ShowKeyword(nullptr, QStringLiteral("Settings")));
    // Both calls fail on the missing file, and each raises its own box, so two boxes are recorded.
    ASSERT_EQ(Dialogs.Asked.size(), 2u);
    EXPECT_EQ(Dialogs.Asked[0].Text, QStringLiteral("Help file not found in QUARNEL Sorvanto directory (Help.chm)"));
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Opened.empty());
}

TEST_F(HelpRouter, TheFileOpensAtItsDefaultTopicOrAtAKeyword) {
    MakeHelpFile();
    EXPECT_TRUE(Router.ShowHelp(nullptr));
    EXPECT_TRUE(Router.ShowKeyword(nullptr, QStringLiteral("MachineQueue")));
    // A 300-character keyword is cut to MaxKeywordLength in the fragment rather than refused.
    EXPECT_TRUE(Router.ShowKeyword(nullptr, QString(300, u'k')));
    ASSERT_EQ(Opened.size(), 3u);
    // The default topic is the bare file URL, with no fragment.
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(Router.HelpFile));
    EXPECT_EQ(Opened[1].toLocalFile(), Router.HelpFile);
    EXPECT_EQ(Opened[1].fragment(), QStringLiteral("MachineQueue"));
    EXPECT_EQ(Opened[2].fragment().size(), THelpRouter::MaxKeywordLength);
    EXPECT_TRUE(Dialogs.Asked.empty());
}

TEST_F(HelpRouter, F1ShowsTheFocusedControlsTopic) {
    MakeHelpFile();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* withKeyword = new QLineEdit;
    withKeyword->setProperty(THelpRouter::KeywordProperty, QStringLiteral("Queue"));
    auto* without = new QLineEdit;
    layout->addWidget(withKeyword);
    layout->addWidget(without);
    Router.InstallF1(&window);
    window.show();
    QWidget other; // a window the router does not serve
    auto* otherEdit = new QLineEdit(&other);
    other.show();

    // Four presses: F1 with a keyword, F1 without one, F1 in a window never passed to InstallF1,
    // and an ordinary key. Only the first two open anything.
    QTest::keyClick(withKeyword, Qt::Key_F1);
    QTest::keyClick(without, Qt::Key_F1);
    QTest::keyClick(otherEdit, Qt::Key_F1);
    QTest::keyClick(withKeyword, Qt::Key_A);
    ASSERT_EQ(Opened.size(), 2u);
    EXPECT_EQ(Opened[0].fragment(), QStringLiteral("Queue"));
    // A control without a keyword still opens the help, at the default topic.
    EXPECT_TRUE(Opened[1].fragment().isEmpty());
    EXPECT_EQ(withKeyword->text(), QStringLiteral("a")); // other keys pass on
}
