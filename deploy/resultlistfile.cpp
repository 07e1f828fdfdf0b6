/*
 * Writes and reads the result list file layout. Saving builds the whole file in memory first and
 * checks every count and text length against the 16-bit limit. Only then does it write through a
 * replacing file that is committed at the end, so a refused or failed save leaves any existing
 * file as it was. Loading checks that the file exists, opens it and compares the three-byte magic.
 * It then reads the items through TReader, whose methods return false on a short read. A short
 * read is reported as Broken unless the device reports an error, which is reported as Unreadable.
 */
#include "deploy/resultlistfile.h"

#include "platform/codepage/ansicodepage.h"
#include "platform/base/readingfile.h"
#include "platform/base/replacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// The largest value a u16 count or length field can hold; lists and texts beyond it are refused
// rather than truncated.
constexpr int kMaxCount = 0xFFFF;

void PutU16(QByteArray& out, int value) {
    char bytes[2];
    // The cast keeps only the low 16 bits; callers check value against kMaxCount first, so nothing
    // is lost.
    qToLittleEndian<quint16>(quint16(value), bytes);
    out.append(bytes, 2);
}

void PutI32(QByteArray& out, int value) {
    char bytes[4];
    // Used for the image index, a signed 32-bit field, so a negative index also round-trips.
    qToLittleEndian<qint32>(qint32(value), bytes);
    out.append(bytes, 4);
}

/// Appends a text with its 16-bit length; false when it is too long for that length.
bool PutText(QByteArray& out, const QString& text) {
    // The limit is checked on the encoded bytes, which is what the length field counts, not on the
    // QString's character count.
    const QByteArray bytes = ansi::FromUnicode(text);
    if (bytes.size() > kMaxCount)
        return false;
    PutU16(out, int(bytes.size()));
    out.append(bytes);
    return true;
}

// Reads fields in the same little-endian layout the Put functions write. Each method returns false
// on a short read and then leaves its output unchanged.
class TReader {
public:
    explicit TReader(QFile& file) : m_file(file) {}
    bool U16(int& value) {
        char bytes[2];
        if (m_file.read(bytes, 2) != 2)
            return false;
        value = qFromLittleEndian<quint16>(bytes);
        return true;
    }
    bool I32(int& value) {
        char bytes[4];
        if (m_file.read(bytes, 4) != 4)
            return false;
        value = qFromLittleEndian<qint32>(bytes);
        return true;
    }
    bool Text(QString& text) {
        int length = 0;
        if (!U16(length))
            return false;
        // A length of 0 reads nothing and yields an empty text; fewer bytes than the length means
        // the file ended inside the text.
        QByteArray bytes = m_file.read(length);
        if (bytes.size() != length)
            return false;
        // The text ends at the first zero byte. The bytes after it were still consumed, because
        // the length counted them, so the next field is read from the right place.
        const qsizetype zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        text = ansi::ToUnicode(bytes);
        return true;
    }

private:
    QFile& m_file;
};

} // namespace

QString ResultListErrorCaption() {
    return QStringLiteral("I/O Error");
}

TResultListSaveResult SaveResultListFile(const std::vector<TResultListItem>& items, const QString& fileName) {
    TResultListSaveResult result;
    // The line count is checked before anything is built, because it must fit the u16 count
    // written next.
    if (items.size() > size_t(kMaxCount)) {
        result.Error = QStringLiteral("The list has %1 lines; a result list file holds at most %2.")
                           .arg(items.size())
                           .arg(kMaxCount);
        return result;
    }
    QByteArray data("LVF");
    PutU16(data, int(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const TResultListItem& item = items[i];
        // Sub-items of each line are checked before that line is written; a failure discards the
        // whole buffer, and no file is opened.
        if (item.SubItems.size() > kMaxCount) {
            result.Error = QStringLiteral("Line %1 has %2 columns; a result list file holds at most %3.")
                               .arg(i + 1)
                               .arg(item.SubItems.size())
                               .arg(kMaxCount);
            return result;
        }
        PutU16(data, int(item.SubItems.size()));
        PutI32(data, item.ImageIndex);
        // Once a text fails, && stops the later PutText calls, and the line is reported by its
        // 1-based number.
        bool fits = PutText(data, item.Caption);
        for (const QString& sub : item.SubItems)
            fits = fits && PutText(data, sub);
        if (!fits) {
            result.Error = QStringLiteral("Line %1 holds a text longer than %2 characters, which a result list "
                                          "file cannot hold.")
                               .arg(i + 1)
                               .arg(kMaxCount);
            return result;
        }
    }
    TReplacingFile file(fileName, TReplacingFile::ForcedWrite);
    // Open, Write and Commit are chained, so the first failure stops the rest and ErrorString
    // gives its reason; the data was fully built before Open.
    if (!file.Open() || !file.Write(data) || !file.Commit()) {
        result.Error = QStringLiteral("Unable to write \"%1\": %2").arg(fileName, file.ErrorString());
        return result;
    }
    result.Ok = true;
    return result;
}

TResultListLoadResult LoadResultListFile(const QString& fileName) {
    TResultListLoadResult result;
    // Messages name the file without its directory.
    const QString bareName = QFileInfo(fileName).fileName();
    QFile file;
    // A missing file is caught before opening, so it gets its own status and message instead of a
    // general open error.
    if (!QFileInfo::exists(fileName)) {
        result.Status = TResultListLoadStatus::Missing;
        result.Error = QStringLiteral("File \"%1\" does not exist!").arg(bareName);
        return result;
    }
    // Sets Unreadable and returns a copy of result, which each caller returns at once.
    auto unreadable = [&](const QString& reason) {
        result.Status = TResultListLoadStatus::Unreadable;
        result.Error = QStringLiteral("\"%1\" could not be read: %2").arg(bareName, reason);
        return result;
    };
    QString reason;
    if (!OpenForReading(file, fileName, &reason))
        return unreadable(reason);
    const QByteArray magic = file.read(3);
    // A file shorter than three bytes reads short without a device error, so it reaches the magic
    // comparison and is reported as NotListFile.
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());
    if (magic != QByteArrayLiteral("LVF")) {
        result.Status = TResultListLoadStatus::NotListFile;
        result.Error = QStringLiteral("\"%1\" is not a ListView file!").arg(bareName);
        return result;
    }
    // Tells a device error (Unreadable) apart from data that simply ran out (Broken).
    auto broken = [&] {
        if (file.error() != QFileDevice::NoError)
            return unreadable(file.errorString());
        result.Status = TResultListLoadStatus::Broken;
        result.Error = QStringLiteral("\"%1\" is damaged: it ends before all of its lines were read.").arg(bareName);
        return result;
    };
    TReader reader(file);
    int count = 0;
    // A file holding only "LVF" has no count and is Broken; a count of 0 loads an empty list with
    // status Loaded.
    if (!reader.U16(count))
        return broken();
    for (int i = 0; i < count; ++i) {
        TResultListItem item;
        int subCount = 0;
        // The || chain reads the fields in file order and stops at the first one that is missing.
        if (!reader.U16(subCount) || !reader.I32(item.ImageIndex) || !reader.Text(item.Caption))
            return broken();
        for (int s = 0; s < subCount; ++s) {
            QString sub;
            if (!reader.Text(sub))
                return broken();
            item.SubItems << sub;
        }
        // An item is kept only once all its sub-items were read, so a Broken result holds whole
        // items only.
        result.Items.push_back(std::move(item));
    }
    return result;
}
