#include "platform/codepage/ansicodepage.h"

#include <cstring>

namespace {
// Characters of the bytes 0x80..0x9F; the rest of 1252 equals Latin-1.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

bool ansi::IsAscii(const char* data, qsizetype size) {
    // The loads call this for every text value, most of them short: whole words, the last one overlapping
    // the word before it, so no value is looked at byte by byte past its first eight bytes.
    constexpr quint64 kHighBits = 0x8080808080808080ull;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto word = [p](qsizetype at) {
        quint64 w;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    if (size >= 8) {
        quint64 gathered = word(size - 8);
        for (qsizetype i = 0; i + 8 < size; i += 8)
            gathered |= word(i);
        return !(gathered & kHighBits);
    }
    unsigned char gathered = 0;
    for (qsizetype i = 0; i < size; ++i)
        gathered |= p[i];
    return !(gathered & 0x80);
}

QString ansi::ToUnicode(const char* data, qsizetype size) {
    if (IsAscii(data, size))
        return QString::fromLatin1(data, size);
    QString text(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return text;
}

int ansi::ByteOf(char16_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch)
            return 0x80 + i;
    return -1;
}

QByteArray ansi::FromUnicode(QStringView text, bool* lossless, char replacement) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = ByteOf(text[i].unicode());
        if (b < 0)
            all = false;
        out[i] = char(b < 0 ? replacement : b);
    }
    if (lossless)
        *lossless = all;
    return bytes;
}

bool ansi::CanEncode(QStringView text) {
    for (QChar ch : text)
        if (ByteOf(ch.unicode()) < 0)
            return false;
    return true;
}
