/*
 * Converts doubles, 64-bit integers and integer ratios to the 10-byte extended layout, and
 * extended values back to doubles, using only integer bit arithmetic. Each encoder splits its
 * input into a sign, an unbiased exponent and a significand whose top bit is set, then hands them
 * to Pack. Pack stores the eight significand bytes and then the sign and exponent word.
 * DoubleFromExtended reverses this, normalising the significand and rounding half to even to 53
 * bits, or to fewer bits below the normal range.
 */
#include "ui/tablefiles/extendedfloat.h"

#include <bit>
#include <cstring>

namespace {
constexpr int kBias = 16383;

TExtended Pack(bool negative, int biasedExponent, quint64 significand) {
    TExtended bytes{};
    std::memcpy(bytes.data(), &significand, 8); // the file is little-endian, as are our targets
    // Sign in bit 15 and the exponent masked to 15 bits; bytes 8 and 9 hold this word low byte
    // first.
    const quint16 top = quint16((negative ? 0x8000 : 0) | (biasedExponent & 0x7FFF));
    bytes[8] = quint8(top & 0xFF);
    bytes[9] = quint8(top >> 8);
    return bytes;
}
} // namespace

TExtended ExtendedFromDouble(double value) {
    const quint64 bits = std::bit_cast<quint64>(value);
    const bool negative = bits >> 63;
    const int exponent = int((bits >> 52) & 0x7FF);
    const quint64 fraction = bits & ((quint64(1) << 52) - 1);
    if (exponent == 0 && fraction == 0)
        return Pack(negative, 0, 0);
    if (exponent == 0x7FF)
        return Pack(negative, 0x7FFF, (quint64(1) << 63) | (fraction << 11));
    if (exponent == 0) { // subnormal double: normalise
        // A subnormal equals fraction * 2^-1074, so the highest set bit decides the exponent; for
        // fraction 1, top is 0, giving exponent -1074 and significand 1 << 63.
        const int top = 63 - std::countl_zero(fraction);
        return Pack(negative, top - 1074 + kBias, fraction << (63 - top));
    }
    // The implicit leading 1 becomes the explicit bit 63; for 1.0 the exponent field is 1023,
    // giving biased 16383 and significand 0x8000000000000000.
    return Pack(negative, exponent - 1023 + kBias, (quint64(1) << 63) | (fraction << 11));
}

TExtended ExtendedFromInt64(qint64 value) {
    if (value == 0)
        return Pack(false, 0, 0);
    const bool negative = value < 0;
    // Negated in unsigned arithmetic, so the lowest qint64 gives magnitude 2^63.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    const int shift = std::countl_zero(magnitude);
    // Shifting the leading one to bit 63 fixes the exponent: for value 1, shift is 63, exponent 0,
    // biased 16383.
    return Pack(negative, 63 - shift + kBias, magnitude << shift);
}

TExtended ExtendedFromRatio(qint64 numerator, qint64 denominator) {
    if (numerator == 0 || denominator == 0)
        return ExtendedFromInt64(0);
    const bool negative = (numerator < 0) != (denominator < 0);
    const unsigned __int128 n = numerator < 0 ? quint64(0) - quint64(numerator) : quint64(numerator);
    const unsigned __int128 d = denominator < 0 ? quint64(0) - quint64(denominator) : quint64(denominator);
    // Scale so the quotient has exactly 64 significant bits, then round on the remainder.
    int k = 0;
    // Finds the smallest k whose quotient reaches bit 63; for 1/3, k is 65, giving exponent -2 and
    // 1/3 = 1.333 * 2^-2.
    while (((n << k) / d) >> 63 == 0)
        ++k;
    const unsigned __int128 scaled = n << k;
    unsigned __int128 q = scaled / d;
    const unsigned __int128 r = scaled % d;
    if (2 * r > d || (2 * r == d && (q & 1)))
        ++q;
    // Rounding up can carry to exactly 2^64; halving it drops only a zero bit.
    if (q >> 64) {
        q >>= 1;
        --k;
    }
    return Pack(negative, 63 - k + kBias, quint64(q));
}

double DoubleFromExtended(const quint8* bytes) {
    quint64 significand;
    std::memcpy(&significand, bytes, 8);
    const quint16 top = quint16(bytes[8] | (bytes[9] << 8));
    const bool negative = top & 0x8000;
    const int biased = top & 0x7FFF;
    const quint64 sign = negative ? quint64(1) << 63 : 0;
    if (biased == 0x7FFF) {
        // The integer bit is ignored here: a zero fraction means infinity, and anything else
        // becomes a quiet NaN carrying the top 52 fraction bits.
        if ((significand << 1) == 0)
            return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
        return std::bit_cast<double>(sign | 0x7FF8000000000000ull | ((significand << 1) >> 12));
    }
    if (significand == 0)
        return std::bit_cast<double>(sign);
    // Value = significand * 2^(e - 63); a zero exponent field means the smallest exponent.
    int e = (biased == 0 ? 1 : biased) - kBias;
    const int lead = std::countl_zero(significand);
    significand <<= lead;
    e -= lead;
    if (e > 1023)
        return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
    // Keep 53 bits for a normal result, fewer below the normal range.
    int drop = 11;
    // Below the normal range, more bits go: at e = -1030, drop is 19 and 45 bits are kept.
    if (e < -1022)
        drop += -1022 - e;
    // Beyond 64 dropped bits, the value is below half the smallest subnormal, so it rounds to a
    // signed zero.
    if (drop > 64)
        return std::bit_cast<double>(sign);
    const unsigned __int128 wide = significand;
    unsigned __int128 kept = wide >> drop;
    const unsigned __int128 rest = wide & ((static_cast<unsigned __int128>(1) << drop) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    if (rest > half || (rest == half && (kept & 1)))
        ++kept;
    quint64 bits;
    if (e < -1022) {
        bits = quint64(kept); // subnormal; a carry into bit 52 makes it the smallest normal, as it should
    } else {
        // Rounding reached 2^53: renormalise, which can overflow to infinity.
        if (kept >> 53) {
            kept >>= 1;
            ++e;
            if (e > 1023)
                return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
        }
        bits = (quint64(e + 1023) << 52) | (quint64(kept) & ((quint64(1) << 52) - 1));
    }
    return std::bit_cast<double>(sign | bits);
}
