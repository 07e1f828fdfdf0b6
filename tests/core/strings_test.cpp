/*
 * Exercises the string helpers of core/strings.h, mostly through tables of cases. The helpers
 * covered are wildcard matching with its result codes, delimited splitting and token walking,
 * one-based position search, cutting, replacing (including a length-bounded replace), marker
 * extraction, case-insensitive comparison, zero-separated string buffers, Unix time conversion, a
 * printf-like Format, Windows-1252 conversion and file-extension change. Each parameterised suite
 * feeds a const table into one TEST_P body, so a new edge case is one more row. The other tests
 * hold several EXPECTs, each pinning down one boundary.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

namespace {

// One row of the match table: the pattern, the text it is tried against, and the exact result code
// MatchPattern must give.
struct TMatchCase {
    const char* Pattern;
    const char* Text;
    TMatchResult Expected;
};

// The codes tell which side ran out first: text used up with pattern left is mrTextEnd, pattern
// used up with text left is mrPatternEnd. Literals are case-sensitive; "!" and "^" both negate a
// set; a "]" right after the opening bracket, a trailing "-" or a missing "]" is mrBadPattern,
// while a reversed range such as z-a just matches nothing. A star gets no second try: "*.txt"
// fails on "a.b.txt", and "*[0-9]" fails on "ab7" although the text ends in a digit.
const TMatchCase kMatchCases[] = {
    {"*", "", mrValid},
    {"", "abc", mrPatternEnd},
    {"", "", mrValid},
    {"?", "", mrTextEnd},
    {"**", "", mrTextEnd},
    {"abc", "abc", mrValid},
    {"abc", "ab", mrTextEnd},
    {"ab", "abc", mrPatternEnd},
    {"a?c", "abc", mrValid},
    {"a?c", "abd", mrLiteralMismatch},
    {"ABC", "abc", mrLiteralMismatch},
    {"[]x", "x", mrBadPattern},
    {"[!]x", "x", mrBadPattern},
    {"[a-c]x", "bx", mrValid},
    {"[a-c]x", "dx", mrSetMismatch},
    {"[!a-c]x", "bx", mrSetMismatch},
    {"[^a-c]x", "dx", mrValid},
    {"[abc]", "c", mrValid},
    {"[a-]", "a", mrBadPattern},
    {"[a-c", "b", mrBadPattern},
    {"[ab", "z", mrBadPattern},
    {"[z-a]", "m", mrSetMismatch},
    {"*.txt", "a.txt", mrValid},
    {"*.txt", "a.b.txt", mrLiteralMismatch},
    {"*.lnk", "a.lnk", mrValid},
    {"*.lnk", "a.b.lnk", mrLiteralMismatch},
    {"*.*", "report.doc", mrValid},
    {"*.*", "a.", mrValid},
    {"*.*", "readme", mrTextEnd},
    {"*", "anything", mrValid},
    {"a*", "a", mrValid},
    {"*?", "ab?", mrValid},
    {"*?", "a?b", mrPatternEnd},
    {"*?", "ab", mrTextEnd},
    {"*?c", "abc", mrValid},
    {"*[0-9]", "ab7", mrSetMismatch},
    {"*[0-9]", "7ab", mrPatternEnd},
    {"x*", "", mrTextEnd},
};

// Empty fixture that only binds TMatchCase as the parameter, so each table row runs as its own
// test instance.
class MatchPatternTable : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(MatchPatternTable, GivesTheResult) {
    const TMatchCase& c = GetParam();
    // Both strings go through fromLatin1, so rows must stay Latin-1; the streamed pattern and text
    // identify the failing row, since instances are only numbered.
    EXPECT_EQ(MatchPattern(QString::fromLatin1(c.Pattern), QString::fromLatin1(c.Text)), c.Expected)
        << "pattern " << c.Pattern << " text " << c.Text;
}

// ValuesIn takes the array itself, so the number of instances follows the table with no separate
// count to keep in step.
INSTANTIATE_TEST_SUITE_P(Cases, MatchPatternTable, ::testing::ValuesIn(kMatchCases));

TEST(PatternMatch, TextVariantLowersBothAndTakesTheTextFirst) {
    // IsPatternMatchText takes the text first and ignores case by lowering both; IsPatternMatch
    // takes the pattern first and is case-sensitive, so "*.txt" rejects "REPORT.TXT" while "*.TXT"
    // accepts it.
    EXPECT_TRUE(IsPatternMatchText(QStringLiteral("REPORT.TXT"), QStringLiteral("*.txt")));
    EXPECT_FALSE(IsPatternMatch(QStringLiteral("*.txt"), QStringLiteral("REPORT.TXT")));
    EXPECT_TRUE(IsPatternMatch(QStringLiteral("*.TXT"), QStringLiteral("REPORT.TXT")));
}

// MaxCount 0 means no limit, as the "a,b,c" rows show; Expected is checked both as the list
// contents and as the returned count.
struct TSplitCase {
    const char* Text;
    int MaxCount;
    bool SkipEmpty;
    QStringList Expected;
};

class SplitDelimitedTable : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitDelimitedTable, GivesTheEntries) {
    const TSplitCase& c = GetParam();
    // The list starts with a stale entry, so matching Expected proves SplitDelimited clears the
    // list before filling it.
    QStringList list{QStringLiteral("left over")};
    const int count = SplitDelimited(QString::fromLatin1(c.Text), QLatin1Char(','), list, c.MaxCount, c.SkipEmpty);
    EXPECT_EQ(list, c.Expected) << c.Text;
    EXPECT_EQ(count, c.Expected.size());
}

// An empty text gives no entries, and a single trailing delimiter adds no empty entry ("a,b,"
// gives two), but a leading one does. A lone "," gives one empty entry. SkipEmpty drops empty
// entries, and the limit then counts only kept ones (",,a,b" with limit 1 gives "a"). Blanks
// around entries are kept.
INSTANTIATE_TEST_SUITE_P(Cases, SplitDelimitedTable,
                         ::testing::Values(TSplitCase{"", 0, false, {}}, TSplitCase{"a,b,c", 0, false, {"a", "b", "c"}},
                                           TSplitCase{"a,b,c", 2, false, {"a", "b"}},
                                           TSplitCase{"a,,b", 0, false, {"a", "", "b"}},
                                           TSplitCase{"a,,b", 0, true, {"a", "b"}},
                                           TSplitCase{"a,b,", 0, false, {"a", "b"}},
                                           TSplitCase{",a", 0, false, {"", "a"}}, TSplitCase{",", 0, false, {""}},
                                           TSplitCase{",", 0, true, {}}, TSplitCase{",,a,b", 1, true, {"a"}},
                                           TSplitCase{"a b, c", 0, false, {"a b", " c"}}));

TEST(SplitParts, KeepTheCallersValueForMissingEntries) {
    QString a = QStringLiteral("x"), b = QStringLiteral("y");
    // With no delimiter the whole text goes to the first part and the second keeps its old "y";
    // with two delimiters the text after the second is dropped, not appended.
    SplitInTwo(QStringLiteral("user"), QLatin1Char('\\'), a, b);
    EXPECT_EQ(a, QStringLiteral("user"));
    EXPECT_EQ(b, QStringLiteral("y"));
    SplitInTwo(QStringLiteral("DOMAIN\\user\\extra"), QLatin1Char('\\'), a, b);
    EXPECT_EQ(a, QStringLiteral("DOMAIN"));
    EXPECT_EQ(b, QStringLiteral("user"));

    QString p1 = QStringLiteral("1"), p2 = QStringLiteral("2"), p3 = QStringLiteral("3"), p4 = QStringLiteral("4");
    // An empty middle entry overwrites p2 with an empty string, while the missing fourth entry
    // leaves p4 as "4".
    SplitInFour(QStringLiteral("a,,c"), QLatin1Char(','), p1, p2, p3, p4);
    EXPECT_EQ((QStringList{p1, p2, p3, p4}), (QStringList{"a", "", "c", "4"}));
}

// Tokens lists what the FindFirstToken/FindNextToken walk yields, in order.
struct TTokenCase {
    const char* Text;
    const char* Delimiter;
    QStringList Tokens; // empty: FindFirstToken gives false
};

class TokenIteratorTable : public ::testing::TestWithParam<TTokenCase> {};

TEST_P(TokenIteratorTable, YieldsTheTokensThenFalse) {
    const TTokenCase& c = GetParam();
    TFindTokenRec rec;
    QString token;
    QStringList tokens;
    // FindFirstToken starts the walk and keeps its progress in rec; FindNextToken continues from
    // rec alone, without the text.
    for (bool found = FindFirstToken(QString::fromLatin1(c.Text), QString::fromLatin1(c.Delimiter), token, rec); found;
         found = FindNextToken(token, rec)) {
        tokens.append(token);
        // Caps the walk at 20 tokens, so an iterator that never returns false fails the test
        // instead of hanging it.
        ASSERT_LT(tokens.size(), 20) << "the iteration does not end";
    }
    EXPECT_EQ(tokens, c.Tokens) << c.Text;
    // Once the walk ends the record's remaining text is empty, so the whole input was consumed.
    EXPECT_TRUE(rec.Text.isEmpty());
}

// A text with no delimiter ("5") yields no token at all. Tokens are trimmed of blanks and tabs,
// and an empty token between two delimiters is kept. A trailing delimiter, or a trailing part of
// one ("a::b:"), adds nothing. A multi-character delimiter matches only as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenIteratorTable,
    ::testing::Values(TTokenCase{"5", ".", {}}, TTokenCase{"", ".", {}},
                      TTokenCase{"5.1.2600", ".", {"5", "1", "2600"}}, TTokenCase{"5.1.", ".", {"5", "1"}},
                      TTokenCase{" 6 . 0\t. 6001 ", ".", {"6", "0", "6001"}}, TTokenCase{"a..b", ".", {"a", "", "b"}},
                      TTokenCase{"a::b::c", "::", {"a", "b", "c"}}, TTokenCase{"a::b:", "::", {"a", "b"}}));

TEST(PositionSearch, IsOneBasedFromAZeroBasedOffset) {
    // The start offset is zero-based and the result one-based, 0 meaning not found: from offset 2
    // in "abab" the second "b" sits at index 3 and is reported as 4; an offset at or past the
    // length, or an empty needle, gives 0.
    EXPECT_EQ(PosFrom(QStringLiteral("b"), QStringLiteral("abab"), 2), 4);
    EXPECT_EQ(PosFrom(QStringLiteral("b"), QStringLiteral("abab"), 0), 2);
    EXPECT_EQ(PosFrom(QStringLiteral("b"), QStringLiteral("abab"), 4), 0);
    EXPECT_EQ(PosFrom(QStringLiteral("b"), QStringLiteral("abab"), 9), 0);
    EXPECT_EQ(PosFrom(QString(), QStringLiteral("abab"), 0), 0);
    // PosFromText ignores case: from offset 3 only the last "B" remains, reported as position 4.
    EXPECT_EQ(PosFromText(QStringLiteral("B"), QStringLiteral("aAbB"), 3), 4);
    // CountCharText counts case-insensitively from a zero-based offset: "aAbAa" holds four a's in
    // all, and two from offset 2 ("bAa").
    EXPECT_EQ(CountCharText(QStringLiteral("aAbAa"), QLatin1Char('a'), 0), 4);
    EXPECT_EQ(CountCharText(QStringLiteral("aAbAa"), QLatin1Char('A'), 2), 2);
}

TEST(Cutting, LeftRightAndAfterLastChar) {
    // Asked for more characters than the text has, RightStr gives an empty string, while LeftStr
    // gives the whole text.
    EXPECT_EQ(RightStr(QStringLiteral("abc"), 5), QString());
    EXPECT_EQ(RightStr(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(RightStr(QStringLiteral("abc"), 2), QStringLiteral("bc"));
    EXPECT_EQ(LeftStr(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(LeftStr(QStringLiteral("abc"), 2), QStringLiteral("ab"));
    // AfterLastChar returns what follows the last delimiter, and an empty string both when the
    // delimiter is absent and when it ends the text.
    EXPECT_EQ(AfterLastChar(QStringLiteral("a\\b\\c.lnk"), QLatin1Char('\\')), QStringLiteral("c.lnk"));
    EXPECT_EQ(AfterLastChar(QStringLiteral("abc"), QLatin1Char('\\')), QString());
    EXPECT_EQ(AfterLastChar(QStringLiteral("abc\\"), QLatin1Char('\\')), QString());
}

TEST(Replacing, AllFirstAndIgnoringCase) {
    // ReplaceAllStr is case-sensitive and ReplaceAllText ignores case. ReplaceFirst changes only
    // the first occurrence and leaves a text without the pattern alone. An empty pattern changes
    // nothing.
    EXPECT_EQ(ReplaceAllStr(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-")),
              QStringLiteral("aXb-c"));
    EXPECT_EQ(ReplaceAllText(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-")),
              QStringLiteral("a-b-c"));
    EXPECT_EQ(ReplaceFirst(QStringLiteral("%a%a"), QStringLiteral("%a"), QStringLiteral("1")), QStringLiteral("1%a"));
    EXPECT_EQ(ReplaceFirst(QStringLiteral("abc"), QStringLiteral("x"), QStringLiteral("1")), QStringLiteral("abc"));
    EXPECT_EQ(ReplaceAllStr(QStringLiteral("abc"), QString(), QStringLiteral("1")), QStringLiteral("abc"));
}

TEST(Replacing, WithinALengthTheResultIsBuiltOnlyWhenItFits) {
    struct {
        const char* Text;
        const char* Old;
        const char* New;
        qsizetype Max;
        bool Fits;
        const char* Result;
    } const cases[] = {
        {"%a%-%A%", "%a%", "xyz", 7, true, "xyz-xyz"}, // exactly the maximum, either letter case
        {"%a%-%A%", "%a%", "wxyz", 8, false, "%a%-%A%"},
        {"%a%a%a%", "%a%", "0123", 9, true, "0123a0123"}, // occurrences do not overlap
        {"long text", "t", "", 4, false, "long text"},    // still too long after shrinking
        {"long text", "x", "yy", 8, false, "long text"},  // nothing to replace, already too long
    };
    // ReplaceAllTextWithin replaces case-insensitively and writes the result back only if it is at
    // most Max characters, returning whether it did. For example, "%a%-%A%" with "xyz" gives 7
    // characters, equal to Max 7 and accepted; with "wxyz" it would be 9, over 8, so the text is
    // left as it was.
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.Text);
        // The occurrences are taken left to right without overlap: in "%a%a%a%" the match at 0
        // ends at index 2, the next starts at 4, so the result is "0123" + "a" + "0123".
        EXPECT_EQ(ReplaceAllTextWithin(text, QString::fromLatin1(c.Old), QString::fromLatin1(c.New), c.Max), c.Fits)
            << c.Text << " " << c.New;
        EXPECT_EQ(text, QString::fromLatin1(c.Result)) << c.Text << " " << c.New;
    }
}

// ExtractBetween replaces s with the text between the start marker and the following end marker,
// dropping everything outside; an empty span ("%%", "<RED></RED>") or a missing end marker counts
// as not found and leaves s unchanged.
TEST(ExtractBetweenMarkers, TakesTheTextBetweenOrLeavesItUnchanged) {
    struct {
        const char* Text;
        const char* Start;
        const char* End;
        bool Found;
        const char* Result;
    } cases[] = {
        {"x%TEMP%y", "%", "%", true, "TEMP"},
        {"%%", "%", "%", false, "%%"},
        {"a<RED></RED>b", "<RED>", "</RED>", false, "a<RED></RED>b"},
        {"Processing: <RED>\\\\PC</RED> ok", "<RED>", "</RED>", true, "\\\\PC"},
        {"no markers", "<RED>", "</RED>", false, "no markers"},
        {"%A%", "%", "%", true, "A"},
        {"%open", "%", "%", false, "%open"},
    };
    for (const auto& c : cases) {
        QString s = QString::fromLatin1(c.Text);
        EXPECT_EQ(ExtractBetween(s, QString::fromLatin1(c.Start), QString::fromLatin1(c.End)), c.Found) << c.Text;
        EXPECT_EQ(s, QString::fromLatin1(c.Result)) << c.Text;
    }
}

TEST(CaseAndLists, ContainsAndDelimitedListIgnoreCaseWhereAsked) {
    // ContainsStr and ContainsText take the needle first and the text searched second; only
    // ContainsText ignores case.
    EXPECT_TRUE(ContainsStr(QStringLiteral("ell"), QStringLiteral("Hello")));
    EXPECT_FALSE(ContainsStr(QStringLiteral("ELL"), QStringLiteral("Hello")));
    EXPECT_TRUE(ContainsText(QStringLiteral("ELL"), QStringLiteral("Hello")));
    // IsInDelimitedList compares whole entries ignoring case, so neither a partial entry ("b"
    // against "bc") nor a value spanning a delimiter ("a,b") matches.
    EXPECT_TRUE(IsInDelimitedList(QStringLiteral("B"), QStringLiteral("a,b,c"), QStringLiteral(",")));
    EXPECT_FALSE(IsInDelimitedList(QStringLiteral("a,b"), QStringLiteral("a,bc"), QStringLiteral(",")));
    EXPECT_FALSE(IsInDelimitedList(QStringLiteral("b"), QStringLiteral("a,bc"), QStringLiteral(",")));
    EXPECT_TRUE(IsSameText(QStringLiteral("Machine"), QStringLiteral("MACHINE")));
    EXPECT_FALSE(IsSameText(QStringLiteral("Machine"), QStringLiteral("Machines")));
    // A plain code-unit comparison would put "BANANA" first, since uppercase letters come before
    // lowercase; CompareLocaleText must put "apple" first.
    EXPECT_LT(CompareLocaleText(QStringLiteral("apple"), QStringLiteral("BANANA")), 0);
    EXPECT_EQ(UpperCaseStr(QStringLiteral("pc-1")), QStringLiteral("PC-1"));
}

TEST(MultiSz, EachStringZeroEndedThenOneMoreZero) {
    QByteArray buffer("stale");
    // An empty list yields an empty buffer, not a lone terminator, and the stale bytes are gone,
    // so the buffer is replaced rather than appended to.
    EXPECT_EQ(StringsToMultiSz({}, buffer), 0);
    EXPECT_TRUE(buffer.isEmpty());
    // "a" and "bc" give a, 0, b, c, 0 and a final 0: six bytes, which is also the returned length.
    EXPECT_EQ(StringsToMultiSz({QStringLiteral("a"), QStringLiteral("bc")}, buffer), 6);
    EXPECT_EQ(buffer, QByteArray("a\0bc\0\0", 6));
}

TEST(UnixTime, CountsSecondsFrom1970) {
    // 86400 seconds is exactly one day later; the largest 32-bit unsigned input checks that the
    // value is not read as signed.
    EXPECT_EQ(UnixToDateTime(0).ToQDateTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    EXPECT_EQ(UnixToDateTime(86400).ToQDateTime(), QDateTime(QDate(1970, 1, 2), QTime(0, 0)));
    EXPECT_EQ(UnixToDateTime(0xFFFFFFFFu).ToQDateTime(), QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15)));
    // The format must hold no 's' format letter at all, not just end without seconds.
    EXPECT_FALSE(TimeFormatWithoutSeconds().contains(QLatin1Char('s')));
}

TEST(Formatting, DirectivesWidthsAndMissingArguments) {
    EXPECT_EQ(Format(QStringLiteral("FORCELOG=%s"), {QStringLiteral("True")}), QStringLiteral("FORCELOG=True"));
    // A width pads on the left with blanks ("%2d" gives " 7"); the rows below show "-" padding on
    // the right and a precision truncating a string.
    EXPECT_EQ(Format(QStringLiteral("Machines: %2d"), {7}), QStringLiteral("Machines:  7"));
    EXPECT_EQ(Format(QStringLiteral("%-4s|%3s|%.2s"), {"ab", "c", "xyz"}), QStringLiteral("ab  |  c|xy"));
    // %u shows -1 as its 32-bit unsigned value, and %x and %X differ only in letter case.
    EXPECT_EQ(Format(QStringLiteral("%d %u %x %X"), {-1, -1, 255, 255}), QStringLiteral("-1 4294967295 ff FF"));
    // A precision on %d pads with zeros to that many digits, and "%%" gives one percent sign.
    EXPECT_EQ(Format(QStringLiteral("%.3d%%"), {7}), QStringLiteral("007%"));
    // "%1:s" picks argument 1 by index regardless of where it appears.
    EXPECT_EQ(Format(QStringLiteral("%1:s %0:s"), {"a", "b"}), QStringLiteral("b a"));
    EXPECT_EQ(Format(QStringLiteral("%.1f"), {3.14159}), QStringLiteral("3.1"));
    // A directive with no argument left stays in the output as written, and a lone trailing "%" is
    // kept.
    EXPECT_EQ(Format(QStringLiteral("%s and %s"), {"one"}), QStringLiteral("one and %s"));
    EXPECT_EQ(Format(QStringLiteral("100%"), {}), QStringLiteral("100%"));
}

TEST(CodePage, Windows1252RoundTripsAndMarksWhatItCannotHold) {
    const QString text = QStringLiteral("caf\u00E9 \u20AC\u2019\u0178");
    // The euro sign, right single quote and Y with diaeresis are not Latin-1 but exist in the code
    // page, so each becomes one byte in its 0x80–0x9F range and converts back.
    const QByteArray bytes = ToWindows1252(text);
    EXPECT_EQ(bytes, QByteArray("caf\xE9 \x80\x92\x9F"));
    EXPECT_EQ(FromWindows1252(bytes), text);
    // A character the code page lacks becomes a single '?'.
    EXPECT_EQ(ToWindows1252(QStringLiteral("\u4E2D")), QByteArray("?"));
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Every byte value, the code page's unassigned slots included, must survive FromWindows1252
    // followed by ToWindows1252.
    EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);
}

TEST(FileExtension, ReplacedInTheLastComponentOnly) {
    // A path whose last component has no dot gets the extension appended; a dot in a directory
    // name is ignored, and both '/' and '\\' count as separators.
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/opt/karvelo/karvelo"), QStringLiteral(".Log")),
              QStringLiteral("/opt/karvelo/karvelo.Log"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("C:\\Tools\\App.exe"), QStringLiteral(".Log")),
              QStringLiteral("C:\\Tools\\App.Log"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/a.b/prog"), QStringLiteral(".Log")), QStringLiteral("/a.b/prog.Log"));
}

} // namespace
