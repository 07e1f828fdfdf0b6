/*
 * Writes and parses the locale-independent text forms of the table files directly on byte ranges.
 * Writers fill a caller's char buffer through PutDigits, DatePart and TimePart, which both the
 * Append functions and the Put wrappers share. Parsers first trim spaces and tabs, then succeed
 * only when the whole range is consumed. Dates are day counts from 1899-12-30, and date-time keys
 * combine days and milliseconds through daystamp, so ParseDateTime and PutDateTime must agree with
 * its key layout.
 */
#include "ui/tablefiles/neutraltext.h"

#include "platform/data/recordbuffer.h"

#include <QDate>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

/// Digits of a value, at least width of them, into p; answers the end.
char* PutDigits(char* p, int value, int width) {
    // Twelve characters hold every digit of an int.
    char digits[12];
    int n = 0;
    unsigned v = unsigned(value < 0 ? -value : value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *p++ = '-';
    // Zero padding goes after the sign and before the digits.
    for (int pad = n; pad < width; ++pad)
        *p++ = '0';
    while (n)
        *p++ = digits[--n];
    return p;
}

/// "dd/mm/yyyy" of a day number, into p (the proleptic Gregorian calendar, as QDate counts).
char* DatePart(char* p, qint64 days) {
    // Days are shifted to a count with years starting in March, so leap days fall at the end of a
    // year; day 25569 traces to 01/01/1970.
    qint64 z = days - 25569 + 719468; // days since 0000-03-01
    // Floor division, so negative counts fall into the earlier 400-year era of 146097 days.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The year within the era allows for the leap days skipped every 100 years and restored every
    // 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // Months are counted from March, so January and February belong to the next calendar year.
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    p = PutDigits(p, day, 2);
    *p++ = '/';
    p = PutDigits(p, month, 2);
    *p++ = '/';
    return PutDigits(p, year, 4);
}

/// "hh:nn:ss" of milliseconds since midnight, into p.
char* TimePart(char* p, qint64 ms) {
    // Milliseconds are truncated, and hours are not wrapped at 24.
    const int seconds = int(ms / 1000);
    p = PutDigits(p, seconds / 3600, 2);
    *p++ = ':';
    p = PutDigits(p, seconds / 60 % 60, 2);
    *p++ = ':';
    return PutDigits(p, seconds % 60, 2);
}

bool ParseNumber(const char*& p, const char* end, int* value, int* digits) {
    int v = 0, n = 0;
    // At most nine digits, so v stays within an int; a tenth digit is left unread and fails the
    // caller's next check.
    while (p < end && *p >= '0' && *p <= '9' && n < 9) {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    *value = v;
    *digits = n;
    return n > 0;
}

} // namespace

namespace neutraltext {

QByteArray Float(double value) {
    if (value == 0.0)
        return "0";
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Fifteen significant digits; fixed notation unless the exponent is 15 or more, or -5 or less.
    char buffer[64];
    // Fourteen digits after the point give 15 significant digits, rounded by to_chars.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string text(buffer, result.ptr);
    const bool negative = text[0] == '-';
    const size_t ePos = text.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (text[i] != '.')
            digits += text[i];
    const int exponent = std::stoi(text.substr(ePos + 1));
    // Trailing zeros are stripped so that 2.5 gives "2.5"; at least one digit always remains.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    // Digits "1" with exponent 20 give "1E20"; digits "15" with exponent -5 give "1.5E-5".
    if (exponent >= 15 || exponent <= -5) {
        out += digits[0];
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    } else if (exponent >= 0) {
        // Digits "12345" with exponent 2 give "123.45"; digits "1" with exponent 3 are padded to
        // "1000".
        std::string whole = digits.substr(0, std::min<size_t>(digits.size(), size_t(exponent) + 1));
        while (whole.size() < size_t(exponent) + 1)
            whole += '0';
        out += whole;
        if (digits.size() > size_t(exponent) + 1)
            out += '.' + digits.substr(size_t(exponent) + 1);
    } else {
        // Exponent -3 with digits "123" gives "0.00123".
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return QByteArray::fromStdString(out);
}

/// "dd/mm/yyyy" of a day number (days since 1899-12-30).
void AppendDate(QByteArray& out, qint64 days) {
    char buffer[32];
    out.append(buffer, DatePart(buffer, days) - buffer);
}

void AppendTime(QByteArray& out, qint64 ms) {
    char buffer[32];
    out.append(buffer, TimePart(buffer, ms) - buffer);
}

// Neutral forms are ASCII: they are parsed from the file's bytes without making texts.
void Trim(const char*& begin, const char*& end) {
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
}

bool ParseInteger(const char* begin, const char* end, qint64* value) {
    Trim(begin, end);
    if (begin < end && *begin == '+')
        ++begin;
    bool negative = false;
    // A minus is consumed only before "$"; a plain minus is left to from_chars, which accepts it
    // for signed integers.
    if (begin < end && *begin == '-' && end - begin > 1 && begin[1] == '$') {
        negative = true;
        ++begin;
    }
    int base = 10;
    if (begin < end && *begin == '$') {
        base = 16;
        ++begin;
    }
    // from_chars rejects a leading "+" and reports overflow as an error, so out-of-range numbers
    // answer false.
    const auto result = std::from_chars(begin, end, *value, base);
    // Fails on an empty range after the prefixes and on any trailing bytes.
    if (begin == end || result.ec != std::errc() || result.ptr != end)
        return false;
    if (negative)
        *value = -*value;
    return true;
}

bool ParseFloat(const char* begin, const char* end, double* value) {
    Trim(begin, end);
    if (begin < end && *begin == '+')
        ++begin;
    // from_chars also reads "INF", "-INF" and "NAN" without regard to case, so Float's words read
    // back.
    const auto result = std::from_chars(begin, end, *value, std::chars_format::general);
    return begin < end && result.ec == std::errc() && result.ptr == end;
}

// "d/m/y" as days since 1899-12-30; a two-digit year falls in 1950..2049.
bool ParseDate(const char* begin, const char* end, qint64* days) {
    Trim(begin, end);
    int day, month, year, digits;
    if (!ParseNumber(begin, end, &day, &digits) || begin == end || *begin++ != '/' ||
        !ParseNumber(begin, end, &month, &digits) || begin == end || *begin++ != '/' ||
        !ParseNumber(begin, end, &year, &digits) || begin != end)
        return false;
    // digits is the year's count: "1/2/49" gives 2049, "1/2/50" gives 1950, and "1/2/5" gives
    // 2005.
    if (digits <= 2)
        year += year < 50 ? 2000 : 1900;
    if (year < 1 || year > 9999)
        return false;
    // QDate rejects impossible days such as 31/2.
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    *days = QDate(1899, 12, 30).daysTo(date);
    return true;
}

// "h:m[:s[.zzz]]" with an optional AM or PM, as milliseconds since midnight.
bool ParseTime(const char* begin, const char* end, qint64* ms) {
    Trim(begin, end);
    int addHours = -1;
    // AM or PM is matched in either case and may be separated from the time by spaces.
    if (end - begin >= 2 && (end[-1] == 'M' || end[-1] == 'm') &&
        (end[-2] == 'A' || end[-2] == 'a' || end[-2] == 'P' || end[-2] == 'p')) {
        addHours = end[-2] == 'P' || end[-2] == 'p' ? 12 : 0;
        end -= 2;
        Trim(begin, end);
    }
    int hour, minute, second = 0, milli = 0, digits;
    if (!ParseNumber(begin, end, &hour, &digits) || begin == end || *begin++ != ':' ||
        !ParseNumber(begin, end, &minute, &digits))
        return false;
    if (begin < end && *begin == ':') {
        ++begin;
        if (!ParseNumber(begin, end, &second, &digits))
            return false;
        if (begin < end && *begin == '.') {
            ++begin;
            if (!ParseNumber(begin, end, &milli, &digits))
                return false;
            // Scales the fraction to milliseconds: ".5" gives 500, and ".1234" is truncated to
            // 123.
            for (; digits < 3; ++digits)
                milli *= 10;
            for (; digits > 3; --digits)
                milli /= 10;
        }
    }
    if (begin != end)
        return false;
    if (addHours >= 0) {
        if (hour < 1 || hour > 12)
            return false;
        // 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes 13.
        hour = hour % 12 + addHours;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    *ms = ((hour * 60 + minute) * 60 + second) * 1000 + milli;
    return true;
}

char* PutDate(char* out, qint64 days) {
    return DatePart(out, days);
}

char* PutTime(char* out, qint64 ms) {
    return TimePart(out, ms);
}

char* PutDateTime(char* p, qint64 key, bool withMilliseconds) {
    const qint64 ms = daystamp::MsOfKey(key);
    p = DatePart(p, daystamp::DaysOfKey(key));
    // A zero time of day means midnight, and the time part is left out.
    if (ms != 0) {
        *p++ = ' ';
        p = TimePart(p, ms);
        if (withMilliseconds && ms % 1000 != 0) {
            *p++ = '.';
            p = PutDigits(p, int(ms % 1000), 3);
        }
    }
    return p;
}

void AppendDateTime(QByteArray& out, qint64 key, bool withMilliseconds) {
    char buffer[48];
    out.append(buffer, PutDateTime(buffer, key, withMilliseconds) - buffer);
}

void AppendDecimal(QByteArray& out, qint64 tenThousandths) {
    // In unsigned arithmetic, so that the lowest amount has a magnitude too.
    const bool negative = tenThousandths < 0;
    // The lowest qint64 gives magnitude 2^63 without overflow.
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    if (negative)
        out += '-';
    out += QByteArray::number(magnitude / 10000);
    quint64 fraction = magnitude % 10000;
    if (fraction == 0)
        return;
    // The four fraction digits are trimmed of trailing zeros; fraction is not 0, so at least one
    // digit stays, and 125000 gives "12.5".
    char digits[5] = {char('0' + fraction / 1000), char('0' + fraction / 100 % 10), char('0' + fraction / 10 % 10),
                      char('0' + fraction % 10), 0};
    int n = 4;
    while (digits[n - 1] == '0')
        --n;
    out += '.';
    out.append(digits, n);
}

bool ParseDateTime(const char* begin, const char* end, qint64* key) {
    Trim(begin, end);
    // The first space splits date from time; later spaces, such as before AM or PM, stay in the
    // time part.
    const char* space = static_cast<const char*>(std::memchr(begin, ' ', size_t(end - begin)));
    qint64 days = 0, ms = 0;
    if (!ParseDate(begin, space ? space : end, &days) || (space && !ParseTime(space + 1, end, &ms)))
        return false;
    *key = days * daystamp::kMsPerDay + ms;
    return true;
}

bool ParseDecimal(const char* begin, const char* end, qint64* tenThousandths) {
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    Trim(begin, end);
    bool negative = false;
    if (begin < end && (*begin == '-' || *begin == '+'))
        negative = *begin++ == '-';
    quint64 value = 0;
    int decimals = -1; // digits after the point, -1 before it
    int roundDigit = -1;
    bool sticky = false; // a digit after the rounding digit that is not 0
    bool any = false;
    for (; begin < end; ++begin) {
        const char c = *begin;
        // Only the first point counts; a second one fails as a non-digit.
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        any = true;
        // Past four decimals, only the fifth digit and whether any later digit is nonzero are
        // kept.
        if (decimals >= 4) {
            if (roundDigit < 0)
                roundDigit = c - '0';
            else if (c != '0')
                sticky = true;
            continue;
        }
        // Checked before multiplying, so value never exceeds the largest qint64.
        if (value > (kMax - quint64(c - '0')) / 10)
            return false;
        value = value * 10 + quint64(c - '0');
        if (decimals >= 0)
            ++decimals;
    }
    // "", "-" and "." fail.
    if (!any)
        return false;
    // Scales to four decimals: "12.5" has decimals 1, so 125 becomes 125000.
    for (int d = std::max(decimals, 0); d < 4; ++d) {
        if (value > kMax / 10)
            return false;
        value *= 10;
    }
    // Half to even: "0.00005" stays 0, "0.00015" becomes 2, and "0.000051" becomes 1 because of
    // the sticky digit.
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || value % 2 == 1))) {
        if (value == kMax)
            return false;
        ++value;
    }
    *tenThousandths = negative ? -qint64(value) : qint64(value);
    return true;
}

} // namespace neutraltext
