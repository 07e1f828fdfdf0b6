#pragma once
// Windows-1252, the code page of every 8-bit text the program reads or writes (table files, CSV, the
// log, REGEDIT4 files, shell links). Qt's converters know it only through ICU; this table is small,
// exact and fast.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace ansi {

/// Decodes 1252 bytes. The five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the
/// control characters of the same value, as Windows converts them, so binary data survives a round trip.
QString ToUnicode(const char* data, qsizetype size);
inline QString ToUnicode(const QByteArray& bytes) {
    return ToUnicode(bytes.constData(), bytes.size());
}

/// The 1252 byte of a character, or -1 when 1252 cannot hold it.
int ByteOf(char16_t ch);

/// Encodes text; a character 1252 cannot hold becomes the replacement and clears *lossless.
QByteArray FromUnicode(QStringView text, bool* lossless = nullptr, char replacement = '?');

/// True when every character fits 1252.
bool CanEncode(QStringView text);

/// True when every byte is below 0x80 (the bytes read the same in 1252, Latin-1 and UTF-8).
bool IsAscii(const char* data, qsizetype size);

} // namespace ansi
