#pragma once
// The day-based date-time value of the original platform: days since 1899-12-30, the fraction is
// the time of day. Table files, the log of scan dates and Unix time conversions use it.
#include <QDateTime>

struct TDateTime {
    double Value = 0.0;

    static constexpr double OneMillisecond = 1.0 / 86400000.0;
    static constexpr double OneSecond = 1.0 / 86400.0;
    static constexpr double OneMinute = 1.0 / 1440.0;
    static constexpr double OneHour = 1.0 / 24.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double value) : Value(value) {}

    static QDate Epoch() { return QDate(1899, 12, 30); }

    /// Local (zone-less) date and time; milliseconds are rounded to the nearest.
    static TDateTime FromQDateTime(const QDateTime& dateTime);
    static TDateTime FromDate(const QDate& date);
    static TDateTime FromTime(const QTime& time);
    QDateTime ToQDateTime() const;
    QDate Date() const;
    QTime Time() const;

    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Value == b.Value; }
};
