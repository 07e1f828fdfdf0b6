#pragma once
// The neutral text forms of numbers, dates and times that the table files write and read whatever
// the user's locale: decimal point ".", dates "dd/mm/yyyy", times "hh:nn:ss". Everything here works
// on the ASCII bytes of a file, without making texts.
#include <QByteArray>

namespace neutraltext {

/// Fifteen significant digits; "1E20" and "1E-5" style beyond the fixed range.
QByteArray Float(double value);
/// "dd/mm/yyyy" of a day number (days since 1899-12-30).
void AppendDate(QByteArray& out, qint64 days);
/// "hh:nn:ss" of milliseconds since midnight.
void AppendTime(QByteArray& out, qint64 ms);
/// A date-time key: the date, then " hh:nn:ss" unless the time is midnight, and ".zzz" when
/// withMilliseconds and the milliseconds are not 0.
void AppendDateTime(QByteArray& out, qint64 key, bool withMilliseconds);
/// An amount in ten-thousandths exactly: "12.5", "-0.0001", "0".
void AppendDecimal(QByteArray& out, qint64 tenThousandths);

/// The same forms written into a buffer of at least 48 bytes; each answers the end of what it wrote.
char* PutDate(char* out, qint64 days);
char* PutTime(char* out, qint64 ms);
char* PutDateTime(char* out, qint64 key, bool withMilliseconds);

/// Spaces and tabs around a value do not count.
void Trim(const char*& begin, const char*& end);
/// Decimal, or hexadecimal after "$" (or "-$").
bool ParseInteger(const char* begin, const char* end, qint64* value);
bool ParseFloat(const char* begin, const char* end, double* value);
/// "d/m/y" as days since 1899-12-30; a two-digit year falls in 1950..2049; only the years 1 to 9999.
bool ParseDate(const char* begin, const char* end, qint64* days);
/// "h:m[:s[.zzz]]" with an optional AM or PM, as milliseconds since midnight.
bool ParseTime(const char* begin, const char* end, qint64* ms);
/// "d/m/y[ h:m[:s[.zzz]]]" as a date-time key.
bool ParseDateTime(const char* begin, const char* end, qint64* key);
/// A decimal number with at most four decimals that count (the fifth rounds half to even) as
/// ten-thousandths; false beyond 64 bits.
bool ParseDecimal(const char* begin, const char* end, qint64* tenThousandths);

} // namespace neutraltext
