#pragma once
// Value helpers the data grid's sources share for sorting, filtering and summaries: which field types hold
// numbers or times, and a value as a number. For the grid's own sources, not for its users.
#include "platform/data/memtable.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>

namespace gridvalues {

inline bool IsNumericType(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

inline bool IsTimeType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

// A value as a number for sorting and summaries: numbers, date-times in milliseconds since the epoch,
// times in milliseconds of the day, Booleans 0 or 1.
inline double NumericKey(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate:
        return double(v.toDate().toJulianDay()) * 86400000.0;
    case QMetaType::QTime:
        return double(v.toTime().msecsSinceStartOfDay());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return double(dt.date().toJulianDay()) * 86400000.0 + dt.time().msecsSinceStartOfDay();
    }
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return v.toDouble();
    }
}

} // namespace gridvalues
