/*
 * Checks the ansi conversions in both directions. Every byte value maps to a character and back
 * without loss. Some high bytes map to fixed characters each way. A character the code page lacks
 * becomes a question mark and clears the lossless flag. IsAscii finds a byte above 127 at any
 * position of the length it is given and ignores bytes past that length.
 */
#include "platform/codepage/ansicodepage.h"

#include <gtest/gtest.h>

TEST(AnsiCodePage, EveryByteSurvivesARoundTrip) {
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    bool lossless = false;
    // All 256 values must come back byte for byte, and the flag must report no substitution.
    EXPECT_EQ(ansi::FromUnicode(ansi::ToUnicode(all), &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(AnsiCodePage, KnowsTheCharactersOfTheHighRange) {
    EXPECT_EQ(ansi::ToUnicode(QByteArray("\x80\x9f\xe9")), QString::fromUtf8("\xe2\x82\xac\xc5\xb8\xc3\xa9"));
    EXPECT_EQ(ansi::FromUnicode(QString::fromUtf8("\xe2\x80\x9cq\xe2\x80\x9d")), QByteArray("\x93q\x94"));
    bool lossless = true;
    // The flag starts true so the test shows FromUnicode sets it to false, not just leaves it.
    EXPECT_EQ(ansi::FromUnicode(QString::fromUtf8("a\xe4\xb8\xad"), &lossless), QByteArray("a?"));
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(ansi::CanEncode(QString::fromUtf8("\xe4\xb8\xad")));
    EXPECT_TRUE(ansi::IsAscii("plain text, long enough for a word", 34));
    EXPECT_FALSE(ansi::IsAscii("plain text, long enough\xe9", 24));
    // One byte above 127 anywhere in a long value, in the steps of many bytes and in the tail alike.
    QByteArray text(75, 'a');
    EXPECT_TRUE(ansi::IsAscii(text.constData(), text.size()));
    for (qsizetype at = 0; at < text.size(); ++at) {
        QByteArray marked = text;
        marked[at] = char(0x80);
        EXPECT_FALSE(ansi::IsAscii(marked.constData(), marked.size())) << at;
        // Passing at as the length stops just before the marked byte, so the same buffer must
        // still count as ASCII.
        EXPECT_TRUE(ansi::IsAscii(marked.constData(), at)) << at;
    }
}
