/*
 * Checks the neutral text forms of dates, date-times and fixed-point decimals. Each value is
 * written with an Append function, compared to the expected bytes, and parsed back with the
 * matching Parse function to the same key. Dates are checked against Qt's own calendar over the
 * whole day range, and decimals are held as ten-thousandths in a 64-bit integer.
 */
#include "ui/tablefiles/neutraltext.h"

#include "platform/data/recordbuffer.h"

#include <QDate>
#include <gtest/gtest.h>

TEST(NeutralText, DatesAgreeWithTheCalendarFromYear1To9999) {
    // Day 0 is this date, so a day number is an offset from it and QDate::addDays gives the
    // calendar's answer for it.
    const QDate epoch(1899, 12, 30);
    // Every day around the epoch and the calendar reform, and a day every 37 days elsewhere.
    for (qint64 days = daystamp::kFirstDay; days <= daystamp::kLastDay;
         days += (std::abs(days) < 800 || std::abs(days + 115800) < 800) ? 1 : 37) {
        const QDate date = epoch.addDays(days);
        QByteArray text;
        neutraltext::AppendDate(text, days);
        // The text must match QDate's dd/MM/yyyy rendering byte for byte; streaming days names the
        // failing day.
        ASSERT_EQ(text, date.toString(QStringLiteral("dd/MM/yyyy")).toLatin1()) << days;
        qint64 back = 0;
        ASSERT_TRUE(neutraltext::ParseDate(text.constData(), text.constData() + text.size(), &back)) << days;
        ASSERT_EQ(back, days);
    }
    QByteArray last;
    neutraltext::AppendDate(last, daystamp::kLastDay);
    EXPECT_EQ(last, "31/12/9999");
}

TEST(NeutralText, DateTimesAndDecimals) {
    struct DateTimeCase {
        qint64 key;
        bool withMilliseconds;
        const char* text;
    };
    // Date-time keys are milliseconds from the epoch. 45000 * day is midnight of day 45000, and
    // 45245250 ms is 12 h + 34 min + 5 s + 250 ms, which gives 12:34:05.250.
    const qint64 day = daystamp::kMsPerDay;
    const DateTimeCase dateTimes[] = {
        {45000 * day, true, "15/03/2023"},                         // midnight: the date alone
        {45000 * day + 45245250, true, "15/03/2023 12:34:05.250"}, // milliseconds when asked for
        {45000 * day + 45245250, false, "15/03/2023 12:34:05"},
        {-1 * day + 1000, true, "29/12/1899 00:00:01"}, // before the epoch the time still counts forward
    };
    for (const DateTimeCase& c : dateTimes) {
        QByteArray text;
        neutraltext::AppendDateTime(text, c.key, c.withMilliseconds);
        EXPECT_EQ(text, c.text);
        qint64 back = 0;
        EXPECT_TRUE(neutraltext::ParseDateTime(text.constData(), text.constData() + text.size(), &back)) << c.text;
        // Without milliseconds the .250 is not written, so the parsed key cannot equal the
        // original and is not compared.
        if (c.withMilliseconds) {
            EXPECT_EQ(back, c.key) << c.text;
        }
    }

    struct DecimalCase {
        const char* text;
        bool ok;
        qint64 tenThousandths;
        const char* written; // nullptr: as read
    };
    // The key is in ten-thousandths: 12.5 is 125000. Beyond four places, 1.00005 lies exactly
    // halfway and goes to the even 10000, 1.00015 goes to 10002, and 1.000051 is past halfway and
    // goes up to 10001.
    const DecimalCase decimals[] = {
        {"12.5", true, 125000, nullptr},
        {"-0.0001", true, -1, nullptr},
        {"0", true, 0, nullptr},
        {"922337203685477.5807", true, 9223372036854775807LL, nullptr},
        {"1.00005", true, 10000, "1"}, // half to even
        {"1.00015", true, 10002, "1.0002"},
        {"1.000051", true, 10001, "1.0001"},
        {" +7 ", true, 70000, "7"},
        {"922337203685478", false, 0, nullptr}, // beyond 64 bits
        {"1E5", false, 0, nullptr},
        {"", false, 0, nullptr},
        {"1.2.3", false, 0, nullptr},
    };
    for (const DecimalCase& c : decimals) {
        const QByteArray text(c.text);
        qint64 value = 0;
        EXPECT_EQ(neutraltext::ParseDecimal(text.constData(), text.constData() + text.size(), &value), c.ok) << c.text;
        // A rejected text has no value to check or write back.
        if (!c.ok)
            continue;
        EXPECT_EQ(value, c.tenThousandths) << c.text;
        QByteArray written;
        neutraltext::AppendDecimal(written, value);
        // The written form drops surrounding spaces, a leading plus and a fraction that rounds to
        // zero. A null written field means the input is already in that form.
        EXPECT_EQ(written, c.written ? QByteArray(c.written) : text) << c.text;
    }
}
