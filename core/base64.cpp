/*
 * Converts bytes to MIME-style Base64 text and back through a shared 64-character alphabet and a
 * 256-entry reverse table built from it at compile time. Encoding works in groups of 3 bytes and
 * breaks lines every 57 input bytes; decoding collects 6-bit values and skips anything the table
 * marks as -1.
 */
#include "core/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 input bytes make 76 output characters, so a CR LF goes before each later group of 57.
constexpr int kBytesPerLine = 57;

// Every byte starts at -1, so only the 64 alphabet characters decode; "=", CR, LF and blanks stay
// -1 and are skipped.
constexpr std::array<signed char, 256> MakeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto kDecode = MakeDecodeTable();

} // namespace

int Base64EncodedLength(int count) {
    if (count <= 0)
        return 0;
    // For 58 bytes: 60 / 3 * 4 = 80 characters, plus 57 / 57 * 2 = 2 for one line break, giving
    // 82.
    return (count + 2) / 3 * 4 + (count - 1) / kBytesPerLine * 2;
}

QByteArray Base64Encode(const QByteArray& data) {
    const int count = int(data.size());
    QByteArray text;
    text.reserve(Base64EncodedLength(count));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (int i = 0; i < count; i += 3) {
        // i steps by 3, and 57 is a multiple of 3, so i reaches each line boundary exactly.
        if (i > 0 && i % kBytesPerLine == 0)
            text.append("\r\n");
        const int left = count - i;
        const unsigned b0 = bytes[i];
        const unsigned b1 = left > 1 ? bytes[i + 1] : 0;
        const unsigned b2 = left > 2 ? bytes[i + 2] : 0;
        text.append(kAlphabet[b0 >> 2]);
        text.append(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        // A group with one byte left gets two "=" and a group with two bytes left gets one.
        text.append(left > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=');
        text.append(left > 2 ? kAlphabet[b2 & 0x3F] : '=');
    }
    return text;
}

QByteArray Base64Decode(const QByteArray& text) {
    QByteArray data;
    data.reserve(text.size() / 4 * 3 + 2);
    quint32 bits = 0;
    int pending = 0;
    for (const char c : text) {
        const int value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        bits = (bits << 6) | quint32(value);
        if (++pending == 4) {
            data.append(char(bits >> 16));
            data.append(char(bits >> 8));
            data.append(char(bits));
            bits = 0;
            pending = 0;
        }
    }
    // Three leftover characters hold 18 bits: the top 16 make two bytes and the low 2 are dropped.
    // Two characters hold 12 bits: the top 8 make one byte.
    if (pending == 3) {
        data.append(char(bits >> 10));
        data.append(char(bits >> 2));
    } else if (pending == 2) {
        data.append(char(bits >> 4));
    }
    return data;
}
