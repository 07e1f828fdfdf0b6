#pragma once
// The stored form of a table row: one immutable block per row, so that a table of 100,000 rows loads
// without an allocation per value.
//
//   [null bits][wide bits][one 8-byte slot per field][variable part]
//
// An integer-class slot holds a qint64, a float slot a double; a text or byte slot holds the offset
// (into the variable part) and the byte length of the value. Text is kept as Latin-1 bytes when every
// character fits, else as UTF-16 (the wide bit).
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstring>
#include <memory>
#include <vector>

enum class TStorageClass : quint8 { Int, Float, Text, Bytes };

class TRecordLayout {
public:
    TRecordLayout() = default;
    explicit TRecordLayout(std::vector<TStorageClass> classes);

    int FieldCount() const { return int(m_classes.size()); }
    TStorageClass Class(int field) const { return m_classes[size_t(field)]; }
    int BitBytes() const { return m_bitBytes; }
    int FixedSize() const { return 2 * m_bitBytes + 8 * FieldCount(); }
    int SlotOffset(int field) const { return 2 * m_bitBytes + 8 * field; }

private:
    std::vector<TStorageClass> m_classes;
    int m_bitBytes = 0;
};

/// Read access to one stored record (or to a record being built).
class TRecordView {
public:
    TRecordView() = default;
    TRecordView(const TRecordLayout* layout, const char* fixed, const char* var)
        : m_layout(layout), m_fixed(fixed), m_var(var) {}
    static TRecordView Of(const TRecordLayout& layout, const QByteArray& record) {
        return TRecordView(&layout, record.constData(), record.constData() + layout.FixedSize());
    }

    bool IsValid() const { return m_fixed != nullptr; }
    bool IsNull(int field) const { return !m_fixed || (m_fixed[field >> 3] >> (field & 7)) & 1; }
    bool IsWide(int field) const { return (m_fixed[m_layout->BitBytes() + (field >> 3)] >> (field & 7)) & 1; }
    qint64 Int(int field) const {
        qint64 v;
        std::memcpy(&v, m_fixed + m_layout->SlotOffset(field), 8);
        return v;
    }
    double Float(int field) const {
        double v;
        std::memcpy(&v, m_fixed + m_layout->SlotOffset(field), 8);
        return v;
    }
    /// Raw bytes of a text or byte value (Latin-1, or UTF-16 when wide).
    const char* Data(int field, qsizetype* size) const {
        quint32 slot[2];
        std::memcpy(slot, m_fixed + m_layout->SlotOffset(field), 8);
        *size = slot[1];
        return m_var + slot[0];
    }
    QString Text(int field) const;
    QByteArray Bytes(int field) const;

private:
    const TRecordLayout* m_layout = nullptr;
    const char* m_fixed = nullptr;
    const char* m_var = nullptr;
};

/// Builds one record field by field; every field starts null. The record is built in one block,
/// [fixed part][variable part], that grows without clearing and is kept from record to record.
class TRecordBuilder {
public:
    void Reset(const TRecordLayout* layout);
    const TRecordLayout* Layout() const { return m_layout; }

    void SetNull(int field);
    void SetInt(int field, qint64 value) {
        MarkSet(field, false);
        std::memcpy(m_buffer.get() + m_layout->SlotOffset(field), &value, 8);
    }
    void SetFloat(int field, double value) {
        MarkSet(field, false);
        std::memcpy(m_buffer.get() + m_layout->SlotOffset(field), &value, 8);
    }
    void SetText(int field, QStringView text);
    /// Latin-1 bytes (ASCII bytes are Latin-1).
    void SetLatin1(int field, const char* data, qsizetype size) {
        char* out = AppendVar(field, false, size);
        if (size)
            std::memcpy(out, data, size_t(size));
    }
    void SetBytes(int field, const char* data, qsizetype size) { SetLatin1(field, data, size); }
    /// Copies one field of another record of the same layout.
    void CopyField(int field, const TRecordView& from);
    /// Starts from a stored record.
    void Assign(const TRecordLayout* layout, const QByteArray& record);

    TRecordView View() const { return TRecordView(m_layout, m_buffer.get(), m_buffer.get() + m_fixedSize); }
    /// The record in one block; bytes of values that were set again are left out.
    QByteArray Finish() const;

private:
    // The loads call these once for every value: they are kept inline.
    void MarkSet(int field, bool wide) {
        char* fixed = m_buffer.get();
        const char bit = char(1 << (field & 7));
        fixed[field >> 3] &= char(~bit);
        char& wideBits = fixed[m_layout->BitBytes() + (field >> 3)];
        wideBits = wide ? char(wideBits | bit) : char(wideBits & ~bit);
    }
    /// Room for a value of size bytes in the variable part, noted in the field's slot.
    char* AppendVar(int field, bool wide, qsizetype size) {
        if (!((m_buffer[size_t(field >> 3)] >> (field & 7)) & 1))
            m_wasted = true; // the field's earlier value stays behind
        MarkSet(field, wide);
        const quint32 slot[2] = {quint32(m_size - m_fixedSize), quint32(size)};
        std::memcpy(m_buffer.get() + m_layout->SlotOffset(field), slot, 8);
        Reserve(m_size + size_t(size));
        char* out = m_buffer.get() + m_size;
        m_size += size_t(size);
        return out;
    }
    void Reserve(size_t size) {
        if (size > m_capacity)
            Grow(size);
    }
    void Grow(size_t size);

    const TRecordLayout* m_layout = nullptr;
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_size = 0;
    size_t m_fixedSize = 0;
    /// A text or byte value was replaced or cleared: its old bytes are still in the variable part.
    bool m_wasted = false;
};

// Date and time values are stored as whole days (date), milliseconds of the day (time), or a key of
// both (date-time: days * 86,400,000 + milliseconds, the milliseconds always counted forward from the
// day's midnight). Conversions to the day-based double of the table files: days since 1899-12-30, the
// fraction the time of day (for days before the epoch the fraction still counts forward).
//
// A table holds the years 1 to 9999; values outside them are refused where they enter a table.
namespace daystamp {
constexpr qint64 kMsPerDay = 86400000;
/// 0001-01-01 and 9999-12-31 as days since 1899-12-30.
constexpr qint64 kFirstDay = -693593;
constexpr qint64 kLastDay = 2958465;
inline bool DayInRange(qint64 days) {
    return days >= kFirstDay && days <= kLastDay;
}
/// Whether a day-based double falls within the years 1 to 9999 (NaN and infinities do not).
inline bool InRange(double value) {
    return value > double(kFirstDay - 1) && value < double(kLastDay + 1);
}
/// 0 for a value that is not InRange.
qint64 KeyFromDouble(double value);
double DoubleFromKey(qint64 key);
inline qint64 DaysOfKey(qint64 key) {
    return key >= 0 ? key / kMsPerDay : -((-key + kMsPerDay - 1) / kMsPerDay);
}
inline qint64 MsOfKey(qint64 key) {
    return key - DaysOfKey(key) * kMsPerDay;
}
} // namespace daystamp
