#pragma once
// The 10-byte float of the binary table files: 80-bit extended precision, little-endian, a 64-bit
// significand with an explicit integer bit, then the sign and a 15-bit exponent biased by 16383.
// Done in integers so the bytes are the same on every processor.
#include <QtGlobal>
#include <array>

using TExtended = std::array<quint8, 10>;

/// Exact: every double is an extended.
TExtended ExtendedFromDouble(double value);
/// Exact: every 64-bit integer fits the 64-bit significand.
TExtended ExtendedFromInt64(qint64 value);
/// numerator / denominator rounded to the nearest extended (ties to even), as an x87 division rounds;
/// the file's fixed-point values (currency: four decimals) are written this way.
TExtended ExtendedFromRatio(qint64 numerator, qint64 denominator);
/// Narrowed to double, rounding to nearest with ties to even; too large values become infinities.
double DoubleFromExtended(const quint8* bytes);
