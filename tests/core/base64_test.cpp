/*
 * The tests check the Base64 encoder and decoder against known texts and their padding. They check
 * the line layout of longer output: 76 characters per line, CR LF between lines and none after the
 * last. They also check round trips of seeded pseudo-random bytes, and a decoder that ignores
 * padding and any character outside the alphabet.
 */
#include "core/base64.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// The generator is seeded, so each count gives the same bytes on every run and a failing count can
// be reproduced.
QByteArray Bytes(int count, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray data(count, Qt::Uninitialized);
    for (char& c : data)
        c = char(random.bounded(256));
    return data;
}

TEST(Base64, KnownTextsAndPadding) {
    const struct {
        const char* Data;
        const char* Text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE\xFD", "//79"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(QByteArray(c.Data)), QByteArray(c.Text)) << c.Data;
        EXPECT_EQ(Base64Decode(QByteArray(c.Text)), QByteArray(c.Data)) << c.Text;
    }
}

TEST(Base64, LinesOf76CharactersWithoutATrailingBreak) {
    // A line of 76 characters holds exactly 57 bytes (57 / 3 * 4 = 76), so the counts sit on and
    // beside one, two and three full lines (57, 114, 171), plus 0 and one long input.
    for (int count : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 171, 1000}) {
        const QByteArray text = Base64Encode(Bytes(count, quint32(count)));
        EXPECT_EQ(text.size(), Base64EncodedLength(count)) << count;
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const bool last = i == lines.size() - 1;
            if (!last) {
                EXPECT_EQ(lines[i].size(), 77) << count; // 76 characters and the CR
                EXPECT_TRUE(lines[i].endsWith('\r'));
            } else {
                EXPECT_FALSE(lines[i].endsWith('\r')) << count;
                EXPECT_LE(lines[i].size(), 76);
            }
        }
    }
    EXPECT_EQ(Base64EncodedLength(0), 0);
    EXPECT_EQ(Base64EncodedLength(57), 76);
    // With 58 bytes the output is 76 characters for the first 57, then the CR LF, then one group
    // of 4 for the last byte with its padding, giving 76 + 2 + 4 = 82.
    EXPECT_EQ(Base64EncodedLength(58), 82);
    EXPECT_EQ(Base64Encode(Bytes(57, 1)).indexOf('\r'), -1);
    const QByteArray longer = Base64Encode(Bytes(58, 1));
    EXPECT_EQ(longer.indexOf("\r\n"), 76);
    EXPECT_EQ(longer.size(), 76 + 2 + 4);
}

TEST(Base64, RoundTripsWithLineBreaks) {
    for (int count : {0, 1, 2, 3, 4, 57, 58, 300, 4096}) {
        const QByteArray data = Bytes(count, 77u + quint32(count));
        EXPECT_EQ(Base64Decode(Base64Encode(data)), data) << count;
    }
}

TEST(Base64, DecodingSkipsPaddingAndStrayCharacters) {
    const QByteArray data("secret password");
    const QByteArray text = Base64Encode(data);
    QByteArray unpadded = text;
    unpadded.replace("=", "");
    EXPECT_EQ(Base64Decode(unpadded), data);
    QByteArray noisy;
    for (char c : text)
        noisy.append(c).append(" \t\r\n!*");
    EXPECT_EQ(Base64Decode(noisy), data);
    // A lone character carries only 6 bits, which is too few to make one byte.
    EXPECT_EQ(Base64Decode("Q"), QByteArray()); // a single pending character gives nothing
    EXPECT_EQ(Base64Decode(QByteArray()), QByteArray());
}

} // namespace
