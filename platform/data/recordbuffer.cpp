#include "platform/data/recordbuffer.h"

#include <cmath>

TRecordLayout::TRecordLayout(std::vector<TStorageClass> classes) : m_classes(std::move(classes)) {
    m_bitBytes = (FieldCount() + 7) / 8;
}

QString TRecordView::Text(int field) const {
    if (IsNull(field))
        return {};
    qsizetype size;
    const char* data = Data(field, &size);
    if (IsWide(field)) {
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

void TRecordBuilder::Reset(const TRecordLayout* layout) {
    m_layout = layout;
    m_fixed.assign(size_t(layout->FixedSize()), 0);
    std::memset(m_fixed.data(), 0xFF, size_t(layout->BitBytes()));
    m_var.clear();
}

void TRecordBuilder::MarkSet(int field, bool wide) {
    m_fixed[size_t(field >> 3)] &= char(~(1 << (field & 7)));
    char& wideBits = m_fixed[size_t(m_layout->BitBytes() + (field >> 3))];
    if (wide)
        wideBits |= char(1 << (field & 7));
    else
        wideBits &= char(~(1 << (field & 7)));
}

void TRecordBuilder::SetNull(int field) {
    m_fixed[size_t(field >> 3)] |= char(1 << (field & 7));
}

void TRecordBuilder::SetInt(int field, qint64 value) {
    MarkSet(field, false);
    std::memcpy(m_fixed.data() + m_layout->SlotOffset(field), &value, 8);
}

void TRecordBuilder::SetFloat(int field, double value) {
    MarkSet(field, false);
    std::memcpy(m_fixed.data() + m_layout->SlotOffset(field), &value, 8);
}

char* TRecordBuilder::AppendVar(int field, qsizetype size) {
    const quint32 slot[2] = {quint32(m_var.size()), quint32(size)};
    std::memcpy(m_fixed.data() + m_layout->SlotOffset(field), slot, 8);
    m_var.resize(m_var.size() + size_t(size));
    return m_var.data() + slot[0];
}

void TRecordBuilder::SetText(int field, QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    bool narrow = true;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] > 0xFF) {
            narrow = false;
            break;
        }
    if (narrow) {
        MarkSet(field, false);
        char* out = AppendVar(field, n);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(p[i]);
    } else {
        MarkSet(field, true);
        std::memcpy(AppendVar(field, n * 2), p, size_t(n) * 2);
    }
}

void TRecordBuilder::SetLatin1(int field, const char* data, qsizetype size) {
    MarkSet(field, false);
    if (size)
        std::memcpy(AppendVar(field, size), data, size_t(size));
    else
        AppendVar(field, 0);
}

void TRecordBuilder::SetBytes(int field, const char* data, qsizetype size) {
    SetLatin1(field, data, size);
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
        const bool wide = from.IsWide(field);
        MarkSet(field, wide);
        char* out = AppendVar(field, size);
        if (size)
            std::memcpy(out, data, size_t(size));
        break;
    }
    }
}

void TRecordBuilder::Assign(const TRecordLayout* layout, const QByteArray& record) {
    m_layout = layout;
    const size_t fixed = size_t(layout->FixedSize());
    m_fixed.assign(record.constData(), record.constData() + fixed);
    m_var.assign(record.constData() + fixed, record.constData() + record.size());
}

QByteArray TRecordBuilder::Finish() const {
    // A value set twice leaves its first bytes behind; such a record is rebuilt without them.
    size_t used = 0;
    const TRecordView view = View();
    for (int i = 0; i < m_layout->FieldCount(); ++i) {
        const TStorageClass c = m_layout->Class(i);
        if ((c == TStorageClass::Text || c == TStorageClass::Bytes) && !view.IsNull(i)) {
            qsizetype size;
            view.Data(i, &size);
            used += size_t(size);
        }
    }
    if (used != m_var.size()) {
        TRecordBuilder compact;
        compact.Reset(m_layout);
        for (int i = 0; i < m_layout->FieldCount(); ++i)
            compact.CopyField(i, view);
        return compact.Finish();
    }
    QByteArray record(qsizetype(m_fixed.size() + m_var.size()), Qt::Uninitialized);
    std::memcpy(record.data(), m_fixed.data(), m_fixed.size());
    if (!m_var.empty())
        std::memcpy(record.data() + m_fixed.size(), m_var.data(), m_var.size());
    return record;
}

qint64 daystamp::KeyFromDouble(double value) {
    // Whole days and the time of day apart, as the day-based double means them; the time is rounded to
    // the millisecond.
    if (!InRange(value))
        return 0;
    const double days = std::trunc(value);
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
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}
