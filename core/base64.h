#pragma once
// Base64 as MIME writes it: the standard alphabet with "=" padding, lines of 76 characters separated by
// CR LF. Keeps stored passwords out of plain sight; it is an encoding, not a protection.
#include <QByteArray>

/// Encodes all bytes of data; exactly Base64EncodedLength(data.size()) characters, no CR LF after the
/// last line. Empty data gives an empty text.
QByteArray Base64Encode(const QByteArray& data);
/// Decodes text, skipping every character outside the alphabet ("=", CR, LF and blanks included)
/// wherever it stands; a final group of 3 characters gives 2 bytes, of 2 characters 1 byte, of 1 nothing.
QByteArray Base64Decode(const QByteArray& text);
/// (count + 2) / 3 * 4 + (count - 1) / 57 * 2: the encoded length with its line breaks; 0 for 0.
int Base64EncodedLength(int count);
