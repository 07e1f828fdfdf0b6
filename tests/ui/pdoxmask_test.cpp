/*
 * Exercises the picture-mask matcher and the validator built on it. PictureMatch checks text
 * against a picture and may rewrite it: it converts case, completes literals and appends them when
 * filling, and returns a result code. The syntax check rejects bad pictures with a reason, and the
 * validator keeps its old picture when a new one is refused. The MaskEdit fixture hooks a
 * validator to a line edit to check the refused keystrokes, the beeps, the base colour marking
 * validity, the leave checks with their message dialog, and unhooking when the edit or validator
 * goes away.
 */
#include "ui/pdoxmaskvalidator.h"

#include "platform/widgets/dialogseam.h"
#include "ui/controls.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Four groups of one digit and up to two optional ones, joined by literal dots. It checks no
// numeric range, so 999 matches.
const QString kIpMask = "#[#][#].#[#][#].#[#][#].#[#][#]";

// One matcher call, giving the picture, the typed text, the fill flag, the expected result and the
// text as rewritten by the match.
struct MatchCase {
    const char* picture;
    const char* input;
    bool fill;
    TPicResult result;
    const char* output; // the input after the match
};

TEST(PictureMatch, ResultCodesForPicturesAndInputs) {
    // Each case passes a maximum length of 255, so the length bound never cuts these matches
    // short.
    const MatchCase cases[] = {
        // The address picture of the range dialog.
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "192.168.1.10", false, prComplete, "192.168.1.10"},
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "999.999.999.999", false, prComplete, "999.999.999.999"},
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "1.2.3", false, prIncomplete, "1.2.3"},
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "1234", false, prError, "1234"},
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "19a", false, prError, "19a"},
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "1.2.3.4.5", false, prError, "1.2.3.4.5"},
        {"#[#][#].#[#][#].#[#][#].#[#][#]", "", false, prEmpty, ""},
        {"", "anything", false, prComplete, "anything"},
        // Conversions.
        {"&&&", "ab", true, prIncomplete, "AB"},
        {"&&&", "abc", false, prComplete, "ABC"},
        {"~~", "AB", false, prComplete, "ab"},
        {"!!", "a1", false, prComplete, "A1"},
        {"??", "a1", false, prError, "a1"},
        {"@@", "-1", false, prComplete, "-1"},
        // Literals: any case, a space in their place, and filling up to the next placeholder.
        {"(###) ###-####", "(555", true, prIncomplete, "(555) "},
        {"(###) ###-####", "(555", false, prIncomplete, "(555"},
        {"(###) ###-####", "(555) 123-4567", false, prComplete, "(555) 123-4567"},
        {"ab#", "AB1", false, prComplete, "ab1"},
        {"ab#", " b1", false, prComplete, "ab1"},
        {";#;*#", "#*5", false, prComplete, "#*5"},
        // Repetitions and groups.
        {"*#", "12345", false, prComplete, "12345"},
        {"*3#", "12", false, prIncomplete, "12"},
        {"*3#", "123", false, prComplete, "123"},
        {"*3#", "1234", false, prError, "1234"},
        {"{##}-#", "12-3", false, prComplete, "12-3"},
        // Alternatives.
        {"Yes,No", "N", false, prIncomplete, "N"},
        {"Yes,No", "no", false, prComplete, "No"},
        {"Yes,No", "x", false, prError, "x"},
        {"#[#]", "1", false, prComplete, "1"},
    };
    for (const MatchCase& c : cases) {
        QString input = QString::fromUtf8(c.input);
        int taken = 0;
        // input is passed by reference and may come back converted or filled, so it is compared
        // after the call.
        EXPECT_EQ(PictureMatch(c.picture, input, 255, taken, c.fill), c.result) << c.picture << " / " << c.input;
        EXPECT_EQ(input, QString::fromUtf8(c.output)) << c.picture << " / " << c.input;
    }
}

TEST(PictureMatch, PositionsOfTypingErrorsAndInvalidTexts) {
    QString typed = "1234";
    // "1234" fails at its fourth character because a group has at most three digits, and the
    // position counts from 1.
    EXPECT_EQ(TypingErrorPosition(kIpMask, typed, 255, false), 4);
    typed = "19a";
    EXPECT_EQ(TypingErrorPosition(kIpMask, typed, 255, false), 3);
    typed = "1.2.3";
    // Text that is merely incomplete has no typing error, which the 0 shows.
    EXPECT_EQ(TypingErrorPosition(kIpMask, typed, 255, false), 0);
    // InvalidPosition reports incomplete text, while complete and empty texts give 0.
    EXPECT_GT(InvalidPosition(kIpMask, "1.2.3"), 0);
    EXPECT_EQ(InvalidPosition(kIpMask, "10.0.0.1"), 0);
    EXPECT_EQ(InvalidPosition(kIpMask, ""), 0);
    // Filling is bounded by the maximum length.
    QString area = "(555";
    int taken = 0;
    // With a maximum of 5 the appended literals stop after ')', before the space.
    PictureMatch("(###) ###-####", area, 5, taken, true);
    EXPECT_EQ(area, "(555)");
}

TEST(PictureMatch, LargeAndNestedCountsAnswerAsSmallOnesAtOnce) {
    // A round that takes nothing is not repeated, and a count beyond what the input can feed answers as any
    // such count does: nested counts no longer multiply each other's rounds (hours for three levels of 9999),
    // and a count of twenty digits reads without overflowing.
    const struct {
        QString picture;
        QString small; // the same picture with counts just beyond the inputs below
    } cases[] = {
        {"*9999{*9999[#]}", "*8{*8[#]}"},     {"*9999{*9999{*9999[#]}}", "*8{*8{*8[#]}}"},
        {"*9999{*9999[#],x}", "*8{*8[#],x}"}, {"*99999999999999999999[#]", "*8[#]"},
        {"*99999999999999999999#", "*8#"},
    };
    QElapsedTimer timer;
    timer.start();
    for (const auto& c : cases) {
        for (const char* text : {"x", "1", "12x", "123456", "1x1x"}) {
            QString input = text;
            QString expectedInput = text;
            int taken = 0;
            const TPicResult expected = PictureMatch(c.small, expectedInput, 255, taken, false);
            EXPECT_EQ(PictureMatch(c.picture, input, 255, taken, false), expected)
                << c.picture.toStdString() << " / " << text;
            EXPECT_EQ(input, expectedInput) << c.picture.toStdString() << " / " << text;
        }
    }
    // The bound is loose, but a matcher that multiplies nested rounds would run far past it.
    EXPECT_LT(timer.elapsed(), 5000); // a few milliseconds
}

TEST(PictureMatch, PicturesThatFailTheSyntaxCheckAreNeverReadPastTheirEnd) {
    // Only the validator checks its picture; the matcher takes any. Each picture sits in a buffer of exactly
    // its own length, so that a read past its end is caught when the tests run under AddressSanitizer.
    for (const char* text : {"[", "{", "#[", "*[", "[#", "{#,", "[[#", "#{;", "*", "*9", "{#}]", "]#", "#[#,"}) {
        const QString source = QString::fromLatin1(text);
        const std::vector<QChar> buffer(source.begin(), source.end());
        const QString picture = QString::fromRawData(buffer.data(), qsizetype(buffer.size()));
        for (const char* typed : {"1", "a1", "11a", "1,"}) {
            for (const bool fill : {false, true}) {
                QString input = typed;
                int taken = 0;
                const TPicResult r = PictureMatch(picture, input, 255, taken, fill);
                // Any result must still be one of the defined codes from prComplete to
                // prIncompNoFill.
                EXPECT_TRUE(r >= prComplete && r <= prIncompNoFill) << text << " / " << typed;
            }
        }
    }
}

TEST(PictureSyntax, MalformedPicturesAreRefusedWithTheirReason) {
    const struct {
        QString picture;
        QString detail;
    } cases[] = {
        {"#[#", "Unexpected end : ']' expected"},
        {"##]", "Bracket CLOSE without bracket OPEN : ']'"},
        {"#[]", "Brackets may not be empty"},
        {"{#]", "Bracket error : expecting '}'"},
        {"[*]", "Expecting char to iterat"},
        {"#*", "Expecting char to iterat"},
        {"##;", "Unexpected end after ';' : expecting literal char"},
        {QString(33, u'[') + "#" + QString(33, u']'), "Too many brackets"},
    };
    // Each bad picture must throw EPdoxMaskError, whose message is the fixed heading followed by
    // the case's reason.
    for (const auto& c : cases) {
        try {
            CheckPictureSyntax(c.picture);
            ADD_FAILURE() << "accepted " << c.picture.toStdString();
        } catch (const EPdoxMaskError& e) {
            EXPECT_EQ(e.Message(), "Syntax error in paradox mask:\r\n" + c.detail) << c.picture.toStdString();
        }
    }
    // An escaped ';', an escaped bracket inside brackets and 32 levels of nesting all pass, while
    // 33 levels fail above.
    for (const QString& good : {QString(), kIpMask, QString(";;"), QString("[;]]"), QString("[;[]"),
                                QString(32, u'[') + "#" + QString(32, u']')})
        EXPECT_NO_THROW(CheckPictureSyntax(good)) << good.toStdString();

    TQvyPdoxMaskValidator validator;
    validator.SetPictureMask(kIpMask);
    // A refused picture leaves the previous mask in place.
    EXPECT_THROW(validator.SetPictureMask("#[#"), EPdoxMaskError);
    EXPECT_EQ(validator.PictureMask(), kIpMask);
}

class MaskEdit : public ::testing::Test {
protected:
    void SetUp() override {
        // The beep hook counts sounds. It captures this, so TearDown swaps in an empty one before
        // the fixture is gone.
        SetSoundPlayer([this](const QString&, bool) { ++Beeps; });
        Form.resize(200, 60);
        Edit = new QLineEdit(&Form);
        Other = new QLineEdit(&Form);
        Other->move(0, 30);
        Validator.SetPictureMask(kIpMask);
        Validator.SetAutoFill(false);
        Validator.SetActive(true);
        // The edit is hooked last, after the mask and flags are set.
        Validator.SetEditControl(Edit);
    }
    void TearDown() override {
        SetSoundPlayer([](const QString&, bool) {});
    }
    QColor Base() const { return Edit->palette().color(QPalette::Base); }

    QWidget Form;
    QLineEdit* Edit = nullptr;
    QLineEdit* Other = nullptr;
    TQvyPdoxMaskValidator Validator;
    int Beeps = 0;
};

TEST_F(MaskEdit, TypingRefusesWhatCannotMatchAndColoursByValidity) {
    int changes = 0;
    Validator.OnEditChange = [&] { ++changes; };
    QTest::keyClicks(Edit, "192.168.1.10");
    EXPECT_EQ(Edit->text(), "192.168.1.10");
    EXPECT_EQ(Base(), Validator.ValidColor());
    EXPECT_EQ(Beeps, 0);
    // One change notice comes for each of the 12 accepted keystrokes.
    EXPECT_EQ(changes, 12);

    Edit->clear();
    QTest::keyClicks(Edit, "1234");
    // The fourth digit cannot fit a group of three, so it is dropped with one beep.
    EXPECT_EQ(Edit->text(), "123");
    EXPECT_EQ(Beeps, 1);
    Edit->clear();
    QTest::keyClicks(Edit, "19a");
    // The letter is refused and beeps, and the digits before it stay.
    EXPECT_EQ(Edit->text(), "19");
    EXPECT_EQ(Beeps, 2);

    // Text set from code is coloured too, here with the incomplete colour.
    Edit->setText("1.2.3");
    EXPECT_EQ(Base(), QColor(251, 252, 224));
    EXPECT_FALSE(Validator.LastValid());
    // Deactivating puts the valid colour back.
    Validator.SetActive(false);
    EXPECT_EQ(Base(), Validator.ValidColor());
}

TEST_F(MaskEdit, AutoFillConvertsAndAppendsLiterals) {
    Validator.SetPictureMask("&&&");
    Validator.SetAutoFill(true);
    QTest::keyClicks(Edit, "ab");
    EXPECT_EQ(Edit->text(), "AB");
    Validator.SetPictureMask("(###) ###-####");
    Edit->clear();
    QTest::keyClicks(Edit, "(555");
    EXPECT_EQ(Edit->text(), "(555) ");
    // The cursor ends after the appended literals, at 6.
    EXPECT_EQ(Edit->cursorPosition(), 6);
}

TEST_F(MaskEdit, LeavingWithAnInvalidTextShowsTheErrorAndKeepsTheFocus) {
    TScriptedDialogs dialogs;
    // The callback stands for the user closing the error message.
    dialogs.QueueDialog([](QDialog*) { return 1; });
    int exits = 0;
    Validator.OnEditExit = [&] { ++exits; };
    Edit->setText("1.2.3");
    EXPECT_FALSE(Validator.EditExit());
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    // Without a custom message, the error goes out through a dialog recorded with this text.
    EXPECT_EQ(dialogs.Asked[0].Text, "TQvyMsgDialog");
    EXPECT_EQ(exits, 0);

    Validator.SetCustomInvalidExitMessage("Type an IP address");
    dialogs.QueueDialog([](QDialog* d) {
        // A custom message is shown in a child widget named "Message".
        EXPECT_NE(d->findChild<QWidget*>("Message"), nullptr);
        return 1;
    });
    EXPECT_FALSE(Validator.EditExit());

    // Empty or valid texts may be left; so may any text with AllowInvalidExit.
    for (const QString& text : {QString(), QString("10.0.0.1")}) {
        Edit->setText(text);
        EXPECT_TRUE(Validator.EditExit());
    }
    Edit->setText("1.2");
    Validator.SetAllowInvalidExit(true);
    EXPECT_TRUE(Validator.EditExit());
    EXPECT_EQ(Base(), Validator.ValidColor());
    // Three successful leaves, the two texts and the AllowInvalidExit case, each raise OnEditExit.
    // The refused ones raise none.
    EXPECT_EQ(exits, 3);
    // Only the two refused leaves showed a dialog.
    EXPECT_EQ(dialogs.Asked.size(), 2u);
}

TEST_F(MaskEdit, ReplacingTheEditUnhooksTheOldOne) {
    Edit->setText("1.2");
    EXPECT_EQ(Base(), QColor(251, 252, 224));
    Validator.SetEditControl(Other);
    // Unhooking resets the old edit's base colour.
    EXPECT_EQ(Base(), Validator.ValidColor());
    Edit->setText("1234");
    // The old edit now takes any text, while the new one refuses the fourth digit.
    EXPECT_EQ(Edit->text(), "1234");
    QTest::keyClicks(Other, "1234");
    EXPECT_EQ(Other->text(), "123");
}

} // namespace

namespace {

TEST(MaskValidatorLifetime, EitherSideMayGoFirst) {
    auto* edit = new QLineEdit;
    // Built with the edit as its parent, the validator is destroyed along with the edit.
    auto* owned = new TQvyPdoxMaskValidator(edit); // goes with its edit
    owned->SetPictureMask("###");
    owned->SetActive(true);
    owned->SetEditControl(edit);
    // Deleting the edit while it is still hooked must leave nothing behind that uses it later.
    delete edit;

    QLineEdit other;
    {
        TQvyPdoxMaskValidator validator;
        validator.SetPictureMask("###");
        validator.SetActive(true);
        validator.SetEditControl(&other);
        other.setText("12a");
        // setText runs through the validator too, which drops the letter.
        EXPECT_EQ(other.text(), "12");
    }
    // The validator went first at the block's end and unhooked itself, so the text stays as set.
    other.setText("12a"); // unhooked
    EXPECT_EQ(other.text(), "12a");
}

} // namespace
