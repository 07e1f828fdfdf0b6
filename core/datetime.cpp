/*
 * Converts between the day-count TDateTime and Qt dates and times, with the whole days counted
 * from Epoch and the fraction counted in milliseconds of a day.
 */
#include "core/datetime.h"

#include <cmath>

namespace {
constexpr qint64 kMsPerDay = 86400000;

} // namespace

TDateTime TDateTime::FromDate(const QDate& date) {
    return TDateTime(double(Epoch().daysTo(date)));
}

TDateTime TDateTime::FromTime(const QTime& time) {
    return TDateTime(double(QTime(0, 0).msecsTo(time)) / kMsPerDay);
}

TDateTime TDateTime::FromQDateTime(const QDateTime& dateTime) {
    const double days = double(Epoch().daysTo(dateTime.date()));
    const double fraction = double(QTime(0, 0).msecsTo(dateTime.time())) / kMsPerDay;
    // Before the epoch, the time is subtracted: 1899-12-29 06:00 has days -1 and fraction 0.25,
    // giving -1.25.
    return TDateTime(days >= 0 ? days + fraction : days - fraction);
}

QDate TDateTime::Date() const {
    return ToQDateTime().date();
}

QTime TDateTime::Time() const {
    return ToQDateTime().time();
}

QDateTime TDateTime::ToQDateTime() const {
    const double days = std::trunc(Value);
    qint64 ms = std::llround(std::fabs(Value - days) * kMsPerDay);
    qint64 wholeDays = qint64(days);
    // Rounding can reach a full day, for example 0.99999999999. The carry then moves one day away
    // from zero and leaves 0 ms.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        wholeDays += Value < 0 ? -1 : 1;
    }
    return QDateTime(Epoch().addDays(wholeDays), QTime(0, 0).addMSecs(int(ms)));
}
