/*
 * Implements the record block and the date-time key conversions. A layout fixes the size of the
 * two bit arrays (one bit per field, rounded up to whole bytes) and of the 8-byte slots. A builder
 * writes into one growing buffer, and Finish copies that buffer out. A view reads fields back,
 * either from a finished QByteArray or from the builder's buffer.
 */
#include "platform/data/recordbuffer.h"

#include <algorithm>
#include <cmath>

TRecordLayout::TRecordLayout(std::vector<TStorageClass> classes) : m_classes(std::move(classes)) {
    // Rounded up: 9 fields need 2 bytes per bit array, so the fixed part is 2*2 + 9*8 = 76 bytes.
    m_bitBytes = (FieldCount() + 7) / 8;
}

QString TRecordView::Text(int field) const {
    if (IsNull(field))
        return {};
    qsizetype size;
    const char* data = Data(field, &size);
    if (IsWide(field)) {
        // Wide text holds two bytes per UTF-16 unit, which are copied raw into the string's
        // storage.
        QString text(size / 2, Qt::Uninitialized);
        std::memcpy(text.data(), data, size_t(size));
        return text;
    }
    return QString::fromLatin1(data, size);
}

QByteArray TRecordView::Bytes(int field) const {
    if (IsNull(field))
        return {};
    qsizetype size;
    const char* data = Data(field, &size);
    return QByteArray(data, size);
}

void TRecordBuilder::Grow(size_t size) {
    // Doubling keeps the number of reallocations logarithmic over many appends. The requested size
    // wins when it exceeds twice the capacity.
    const size_t capacity = std::max(size, m_capacity * 2);
    std::unique_ptr<char[]> buffer(new char[capacity]);
    if (m_size)
        std::memcpy(buffer.get(), m_buffer.get(), m_size);
    m_buffer = std::move(buffer);
    m_capacity = capacity;
}

void TRecordBuilder::Reset(const TRecordLayout* layout) {
    m_layout = layout;
    m_fixedSize = size_t(layout->FixedSize());
    m_size = 0;
    Reserve(m_fixedSize);
    // A layout without fields has no fixed part: nothing to clear, and no buffer may exist yet.
    if (m_fixedSize) {
        std::memset(m_buffer.get(), 0, m_fixedSize);
        // Null bits start as ones, so each field starts null, while the wide bits and slots stay
        // zero. Filling whole bytes also sets bits past the last field, which no field reads.
        std::memset(m_buffer.get(), 0xFF, size_t(layout->BitBytes()));
    }
    m_size = m_fixedSize;
    m_wasted = false;
}

void TRecordBuilder::SetNull(int field) {
    char& nullBits = m_buffer[size_t(field >> 3)];
    const TStorageClass c = m_layout->Class(field);
    // Only a text or byte field that currently holds a value (null bit clear) leaves dead bytes
    // behind when it is nulled.
    if ((c == TStorageClass::Text || c == TStorageClass::Bytes) && !((nullBits >> (field & 7)) & 1))
        m_wasted = true;
    nullBits |= char(1 << (field & 7));
}

void TRecordBuilder::SetText(int field, QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    // Latin-1 storage is chosen when each UTF-16 unit is at most 0xFF, which halves the size. For
    // example, "café" takes 4 bytes, while text with U+20AC goes wide at 2 bytes per unit.
    bool narrow = true;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] > 0xFF) {
            narrow = false;
            break;
        }
    if (narrow) {
        char* out = AppendVar(field, false, n);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(p[i]);
    } else {
        char* out = AppendVar(field, true, n * 2);
        if (n)
            std::memcpy(out, p, size_t(n) * 2);
    }
}

void TRecordBuilder::CopyField(int field, const TRecordView& from) {
    if (from.IsNull(field)) {
        SetNull(field);
        return;
    }
    switch (m_layout->Class(field)) {
    case TStorageClass::Int:
        SetInt(field, from.Int(field));
        break;
    case TStorageClass::Float:
        SetFloat(field, from.Float(field));
        break;
    case TStorageClass::Text:
    case TStorageClass::Bytes: {
        qsizetype size;
        const char* data = from.Data(field, &size);
        char* out = AppendVar(field, from.IsWide(field), size);
        if (size)
            std::memcpy(out, data, size_t(size));
        break;
    }
    }
}

void TRecordBuilder::Assign(const TRecordLayout* layout, const QByteArray& record) {
    m_layout = layout;
    m_fixedSize = size_t(layout->FixedSize());
    m_size = 0;
    // The stored record is copied whole, variable part included, so later Set calls append after
    // its end. Replacing one of its text values still flags waste, because its null bit is clear.
    Reserve(size_t(record.size()));
    if (!record.isEmpty())
        std::memcpy(m_buffer.get(), record.constData(), size_t(record.size()));
    m_size = size_t(record.size());
    m_wasted = false;
}

QByteArray TRecordBuilder::Finish() const {
    if (m_wasted) {
        // A value set twice left its first bytes behind; such a record is rebuilt without them.
        const TRecordView view = View();
        TRecordBuilder compact;
        compact.Reset(m_layout);
        for (int i = 0; i < m_layout->FieldCount(); ++i)
            compact.CopyField(i, view);
        return compact.Finish();
    }
    return QByteArray(m_buffer.get(), qsizetype(m_size));
}

qint64 daystamp::KeyFromDouble(double value) {
    // Whole days and the time of day apart, as the day-based double means them; the time is rounded to
    // the millisecond.
    if (!InRange(value))
        return 0;
    const double days = std::trunc(value);
    // The fraction's magnitude is the time of day. Rounding can reach a full day, for example
    // 0.9999999999 gives 86,400,000 ms, which is carried into the next whole day away from zero.
    qint64 ms = std::llround(std::fabs(value - days) * double(kMsPerDay));
    qint64 wholeDays = qint64(days);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        wholeDays += value < 0 ? -1 : 1;
    }
    return wholeDays * kMsPerDay + ms;
}

double daystamp::DoubleFromKey(qint64 key) {
    const qint64 days = DaysOfKey(key);
    const double fraction = double(MsOfKey(key)) / double(kMsPerDay);
    // For a negative day the fraction is subtracted. For example, -1.25 gives key -64,800,000;
    // that splits into day -1 and 21,600,000 ms, which returns -1.25.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}
