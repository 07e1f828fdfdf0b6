/*
 * Reads and writes registry export files in both dialects. ParseRegFile decodes the bytes, noting
 * the encoding and line ends, and requires the header. It then joins continued hex lines and sorts
 * each logical line into a comment, a key section or a value, handing values to TLineParser.
 * WriteRegFile rebuilds the text with the same header, line ends, end note and end line, then
 * encodes it in the recorded encoding. Value data is held in the registry's byte form (UTF-16 for
 * strings), so REGEDIT4 string hex lists go through the 8-bit code page on the way in and out.
 */
#include "platform/simnet/regfile.h"

#include "platform/codepage/ansicodepage.h"

#include <QStringDecoder>

namespace simnet {

namespace {

const QLatin1StringView kHeader5("Windows Registry Editor Version 5.00");
const QLatin1StringView kHeader4("REGEDIT4");
// The comment after the header that announces the end line, and the end line.
const QLatin1StringView kEndNote("; A complete file ends with the line \"; End of file\".");
const QLatin1StringView kEndLine("; End of file");

struct TRootName {
    const char* Full;
    const char* Short;
};
// A root may be written in full or by its short name. CanonicalRootName accepts either, ignoring
// case, and returns the full name.
const TRootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM"}, {"HKEY_USERS", "HKU"},           {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_CLASSES_ROOT", "HKCR"},  {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKEY_PERFORMANCE_DATA", "HKPD"},
    {"HKEY_DYN_DATA", "HKDD"},
};

bool IsStringType(std::uint32_t type) {
    return type == regtype::Sz || type == regtype::ExpandSz || type == regtype::MultiSz;
}

// UTF-16LE bytes <-> the 8-bit form REGEDIT4 files hold for string types.
QByteArray Utf16ToAnsiBytes(const QByteArray& data) {
    // An odd last byte is dropped by the halving.
    QString text(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    return ansi::FromUnicode(text);
}

QByteArray AnsiToUtf16Bytes(const QByteArray& data) {
    const QString text = ansi::ToUnicode(data);
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class TLineParser {
public:
    TLineParser(const QString& line, TRegFileDialect dialect) : Line(line), Dialect(dialect) {}

    bool ParseValue(TRegFileValue& value, QString& error) {
        // "@" stands for the unnamed value and leaves value.Name empty; WriteRegFile writes an
        // empty name back as "@".
        if (Peek() == u'@') {
            ++Pos;
        } else if (!ParseQuoted(value.Name)) {
            error = QStringLiteral("bad value name");
            return false;
        }
        SkipBlanks();
        if (Peek() != u'=') {
            error = QStringLiteral("\"=\" expected");
            return false;
        }
        ++Pos;
        SkipBlanks();
        const QStringView rest = QStringView(Line).mid(Pos);
        // Everything after "=" and the blanks must be exactly "-" to mark the value for deletion.
        if (rest.trimmed() == u"-") {
            value.Delete = true;
            return true;
        }
        if (Peek() == u'"') {
            QString text;
            if (!ParseQuoted(text)) {
                error = QStringLiteral("unterminated string");
                return false;
            }
            // Only blanks may follow the closing quote, so "a"="b" x is refused.
            if (!QStringView(Line).mid(Pos).trimmed().isEmpty()) {
                error = QStringLiteral("text after the string");
                return false;
            }
            // A quoted value becomes REG_SZ, with the terminating null unit added by
            // RegStringData.
            value.Type = regtype::Sz;
            value.Data = RegStringData(text);
            return true;
        }
        if (rest.startsWith(u"dword:", Qt::CaseInsensitive)) {
            const QString digits = rest.mid(6).trimmed().toString();
            bool ok = false;
            const uint number = digits.toUInt(&ok, 16);
            // More than 8 digits is refused even when the number fits, so dword:000000001 fails.
            if (!ok || digits.isEmpty() || digits.size() > 8) {
                error = QStringLiteral("bad dword");
                return false;
            }
            value.Type = regtype::Dword;
            value.Data = RegDwordData(number);
            return true;
        }
        if (rest.startsWith(u"hex", Qt::CaseInsensitive)) {
            // Plain "hex:" is binary; "hex(N):" carries the type N in hexadecimal, so hex(b):
            // gives type 11.
            qsizetype at = 3;
            std::uint32_t type = regtype::Binary;
            if (at < rest.size() && rest[at] == u'(') {
                const qsizetype close = rest.indexOf(u')', at);
                if (close < 0) {
                    error = QStringLiteral("bad hex type");
                    return false;
                }
                bool ok = false;
                type = rest.mid(at + 1, close - at - 1).trimmed().toString().toUInt(&ok, 16);
                if (!ok) {
                    error = QStringLiteral("bad hex type");
                    return false;
                }
                at = close + 1;
            }
            if (at >= rest.size() || rest[at] != u':') {
                error = QStringLiteral("\":\" expected after hex");
                return false;
            }
            QByteArray bytes;
            if (!ParseHexList(rest.mid(at + 1), bytes)) {
                error = QStringLiteral("bad hex list");
                return false;
            }
            // REGEDIT4 holds string-type lists as code-page bytes. Widening them here keeps Data
            // in UTF-16 form whatever the dialect.
            if (Dialect == TRegFileDialect::Regedit4 && (IsStringType(type) || type == regtype::Link))
                bytes = AnsiToUtf16Bytes(bytes);
            value.Type = type;
            value.Data = bytes;
            return true;
        }
        error = QStringLiteral("unknown value data");
        return false;
    }

private:
    QChar Peek() const { return Pos < Line.size() ? Line[Pos] : QChar(); }
    void SkipBlanks() {
        while (Pos < Line.size() && (Line[Pos] == u' ' || Line[Pos] == u'\t'))
            ++Pos;
    }

    bool ParseQuoted(QString& out) {
        if (Peek() != u'"')
            return false;
        ++Pos;
        out.clear();
        while (Pos < Line.size()) {
            const QChar c = Line[Pos++];
            if (c == u'"')
                return true;
            if (c == u'\\' && Pos < Line.size()) {
                out.append(Line[Pos++]);
                continue;
            }
            out.append(c);
        }
        return false;
    }

    static bool ParseHexList(QStringView list, QByteArray& bytes) {
        qsizetype i = 0;
        const qsizetype n = list.size();
        // Each byte takes about three characters, "xx,", hence the estimate.
        bytes.reserve(n / 3 + 1);
        while (i < n) {
            while (i < n && (list[i] == u' ' || list[i] == u'\t' || list[i] == u','))
                ++i;
            if (i >= n)
                break;
            int digits = 0;
            int byte = 0;
            // Up to three digits are read so that a run of three is caught and refused: "0a1"
            // fails, while "a" alone gives byte 0x0a.
            while (i < n && digits < 3) {
                int v = -1;
                const char16_t ch = list[i].unicode();
                if (ch >= u'0' && ch <= u'9')
                    v = ch - u'0';
                else if (ch >= u'a' && ch <= u'f')
                    v = ch - u'a' + 10;
                else if (ch >= u'A' && ch <= u'F')
                    v = ch - u'A' + 10;
                if (v < 0)
                    break;
                byte = byte * 16 + v;
                ++digits;
                ++i;
            }
            if (digits == 0 || digits > 2)
                return false;
            bytes.append(char(byte));
            while (i < n && (list[i] == u' ' || list[i] == u'\t'))
                ++i;
            // After a byte only blanks may come before the comma or the end, so "0a 1b" fails.
            if (i < n && list[i] != u',')
                return false;
        }
        return true;
    }

    const QString& Line;
    TRegFileDialect Dialect;
    qsizetype Pos = 0;
};

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// How the reader takes non-ASCII text without a byte order mark. A version-5 file is UTF-8 when it decodes as
// such, else in the 8-bit code page. A REGEDIT4 file is in the code page, whose bytes may well form valid UTF-8
// ("Stra\xDF\x96Ost" does); it is UTF-8 only where the code page cannot be meant: where it decodes as UTF-8 to
// text the code page lacks, as the files earlier versions wrote for such text without a mark.
bool ReadsAsUtf8(const QByteArray& bytes, bool regedit4, QString* decoded = nullptr) {
    // The whole buffer is decoded in one call, and any invalid sequence sets hasError.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // In REGEDIT4, bytes that are valid UTF-8 but decode to text the code page could also hold are
    // taken as code page, not UTF-8.
    if (utf8.hasError() || (regedit4 && ansi::CanEncode(text)))
        return false;
    if (decoded)
        *decoded = std::move(text);
    return true;
}

bool IsAscii(const QByteArray& bytes) {
    return ansi::IsAscii(bytes.constData(), bytes.size());
}

QString DecodeText(const QByteArray& bytes, TRegFileEncoding& encoding) {
    // Bytes after the FF FE mark are taken as UTF-16 units; an odd last byte is dropped.
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        encoding = TRegFileEncoding::Utf16Le;
        return QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith(kUtf8Bom)) {
        encoding = TRegFileEncoding::Utf8;
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    }
    // Trimmed, so blank lines or spaces before the header still let the dialect be recognised.
    const bool regedit4 = bytes.trimmed().startsWith(QByteArrayLiteral("REGEDIT4"));
    // Plain ASCII keeps the dialect's native form so a rewrite does not change the file's encoding.
    if (IsAscii(bytes)) {
        encoding = regedit4 ? TRegFileEncoding::Ansi : TRegFileEncoding::Utf8;
        return QString::fromLatin1(bytes);
    }
    QString text;
    if (ReadsAsUtf8(bytes, regedit4, &text)) {
        encoding = TRegFileEncoding::Utf8;
        return text;
    }
    encoding = TRegFileEncoding::Ansi;
    return ansi::ToUnicode(bytes);
}

// 8-bit or UTF-8 text as bytes that read back as the same text. The code page serves when it holds every
// character and its bytes are not taken for UTF-8; else the text goes in UTF-8, with a byte order mark where the
// bytes alone would be taken for the code page (REGEDIT4 text that the code page could hold).
QByteArray EncodeText(const QString& text, bool regedit4, TRegFileEncoding encoding) {
    if (encoding == TRegFileEncoding::Ansi) {
        bool lossless = true;
        const QByteArray bytes = ansi::FromUnicode(text, &lossless);
        // Code-page bytes are kept only when nothing was lost and DecodeText would read them back
        // as code page: either plain ASCII, or not taken for UTF-8.
        if (lossless && (IsAscii(bytes) || !ReadsAsUtf8(bytes, regedit4)))
            return bytes;
    }
    const QByteArray bytes = text.toUtf8();
    // UTF-8 needs no mark when DecodeText would read it as UTF-8 anyway. For REGEDIT4 text the
    // code page could hold, it would not, so the mark is added.
    if (IsAscii(bytes) || ReadsAsUtf8(bytes, regedit4))
        return bytes;
    return kUtf8Bom + bytes;
}

void AppendQuoted(QString& out, const QString& text) {
    out.append(u'"');
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out.append(u'\\');
        out.append(c);
    }
    out.append(u'"');
}

// A REG_SZ can be written in quotes only when it reads back to the same bytes: also text of 8-bit or UTF-8 files
// cannot hold half of a UTF-16 pair.
bool IsPlainStringData(const QByteArray& data, TRegFileEncoding encoding) {
    // The data needs whole units and at least the terminating null unit.
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    const auto* chars = reinterpret_cast<const char16_t*>(data.constData());
    const qsizetype count = data.size() / 2;
    if (chars[count - 1] != 0)
        return false;
    for (qsizetype i = 0; i + 1 < count; ++i) {
        // An embedded null or line break cannot survive inside a quoted line.
        if (chars[i] == 0 || chars[i] == u'\r' || chars[i] == u'\n')
            return false;
    }
    // A UTF-16 file carries units raw. Code page or UTF-8 output cannot encode a lone surrogate,
    // so the units must form valid UTF-16.
    return encoding == TRegFileEncoding::Utf16Le || QStringView(chars, count - 1).isValidUtf16();
}

void AppendHexList(QString& out, qsizetype lineStart, const QByteArray& bytes, const QString& eol) {
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const bool last = i + 1 == bytes.size();
        // regedit keeps each line within 80 columns, the "\" included.
        if (out.size() - lineStart + (last ? 2 : 3) > 79) {
            out.append(u'\\');
            out.append(eol);
            lineStart = out.size();
            // Continuation lines are indented by two spaces; the parser trims them when it joins
            // the lines.
            out.append(QLatin1StringView("  "));
        }
        const uchar b = uchar(bytes[i]);
        out.append(QChar(char16_t(digits[b >> 4])));
        out.append(QChar(char16_t(digits[b & 15])));
        if (!last)
            out.append(u',');
    }
}

} // namespace

QString CanonicalRootName(const QString& root) {
    for (const auto& r : kRoots) {
        if (root.compare(QLatin1StringView(r.Full), Qt::CaseInsensitive) == 0 ||
            root.compare(QLatin1StringView(r.Short), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(r.Full);
    }
    return {};
}

QStringList SplitKeyPath(const QString& path) {
    return path.split(u'\\', Qt::SkipEmptyParts);
}

QByteArray RegStringData(const QString& text) {
    QByteArray data(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // Adds the terminating null UTF-16 unit.
    data.append(2, '\0');
    return data;
}

QByteArray RegMultiStringData(const QStringList& items) {
    QByteArray data;
    for (const QString& item : items)
        data.append(RegStringData(item));
    // An empty string ends the list, so "a","b" gives a\0b\0\0 in units.
    data.append(2, '\0');
    return data;
}

QByteArray RegDwordData(std::uint32_t value) {
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char((value >> (8 * i)) & 0xFF);
    return data;
}

QByteArray RegQwordData(std::uint64_t value) {
    QByteArray data(8, '\0');
    for (int i = 0; i < 8; ++i)
        data[i] = char((value >> (8 * i)) & 0xFF);
    return data;
}

QString RegDataToString(const QByteArray& data) {
    const auto* chars = reinterpret_cast<const QChar*>(data.constData());
    const qsizetype count = data.size() / 2;
    qsizetype end = 0;
    // Stops at the first null unit; data without one is taken whole, and an odd last byte is
    // ignored.
    while (end < count && chars[end] != QChar(0))
        ++end;
    return QString(chars, end);
}

QStringList RegDataToMultiString(const QByteArray& data) {
    QStringList items;
    const auto* chars = reinterpret_cast<const QChar*>(data.constData());
    const qsizetype count = data.size() / 2;
    qsizetype start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (chars[i] == QChar(0)) {
            // This break also stops at an empty item in the middle of the list: with units a\0\0b
            // only "a" comes back.
            if (i == start)
                break; // the empty string that ends the list
            items.append(QString(chars + start, i - start));
            start = i + 1;
        }
    }
    // A last item without a terminating null is still kept: a\0b gives "a" and "b".
    if (start < count && chars[count - 1] != QChar(0))
        items.append(QString(chars + start, count - start));
    return items;
}

bool ParseRegFile(const QByteArray& bytes, TRegFile& file, QString* error) {
    file = TRegFile();
    const QString text = DecodeText(bytes, file.Encoding);
    // One CRLF anywhere is enough; the writer then ends each line with CRLF.
    file.CrLf = text.contains(QLatin1StringView("\r\n"));

    auto fail = [&](int lineNo, const QString& why) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        return false;
    };

    qsizetype pos = 0;
    int lineNo = 0;
    auto nextLine = [&](QString& line) {
        if (pos >= text.size())
            return false;
        qsizetype end = pos;
        // A lone CR, a lone LF or CRLF each end a line; CRLF is consumed as one break.
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        line = text.mid(pos, end - pos);
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            end += 2;
        else if (end < text.size())
            end += 1;
        pos = end;
        ++lineNo;
        return true;
    };

    QString line;
    bool haveHeader = false;
    // Blank lines before the header are skipped; the first line that is not blank must be one of
    // the two headers.
    while (nextLine(line)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed == kHeader5) {
            file.Dialect = TRegFileDialect::Version5;
        } else if (trimmed == kHeader4) {
            file.Dialect = TRegFileDialect::Regedit4;
        } else {
            return fail(lineNo, QStringLiteral("not a registry file"));
        }
        haveHeader = true;
        break;
    }
    if (!haveHeader)
        return fail(lineNo, QStringLiteral("empty file"));

    TRegFileSection* section = nullptr;
    QString lastLine;     // the last line that is not empty
    int endLineAt = 0;    // the line the end line first stands in
    int textAfterEnd = 0; // the first line after it that is not empty
    while (nextLine(line)) {
        const int firstLine = lineNo;
        QString logical = line;
        // A line ending in "\" goes on in the next line (regedit wraps long hex lists that way).
        while (true) {
            qsizetype end = logical.size();
            // Blanks after a trailing backslash are ignored when looking for it.
            while (end > 0 && (logical[end - 1] == u' ' || logical[end - 1] == u'\t'))
                --end;
            if (end == 0 || logical[end - 1] != u'\\')
                break;
            const QString head = logical.left(end).trimmed();
            // Only value lines may continue, so a key or comment line ending in "\" stays as it
            // is.
            if (!(head.startsWith(u'"') || head.startsWith(u'@')) || !head.contains(u'='))
                break;
            // A quoted string cannot end in a lone "\"; only hex lists continue.
            const qsizetype eq = head.indexOf(QLatin1StringView("=hex"), 0, Qt::CaseInsensitive);
            if (eq < 0)
                break;
            QString more;
            // The backslash is dropped and the next line is appended trimmed, which removes the
            // continuation indent.
            logical.truncate(end - 1);
            if (!nextLine(more))
                return fail(firstLine, QStringLiteral("cut short (the value goes on past the end of the file)"));
            logical.append(more.trimmed());
        }
        const QString trimmed = logical.trimmed();
        if (trimmed.isEmpty())
            continue;
        lastLine = trimmed;
        // Records the first line that is not blank after the end line, used for the error at the
        // end.
        if (endLineAt && !textAfterEnd)
            textAfterEnd = firstLine;
        if (trimmed.startsWith(u';')) {
            // The end note only seals the file when it stands before the first key.
            if (!section && trimmed == kEndNote)
                file.Sealed = true;
            if (!endLineAt && trimmed == kEndLine)
                endLineAt = firstLine;
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            // lastIndexOf keeps a "]" that sits inside a key name: [HKCU\a]b] gives the path
            // HKCU\a]b.
            const qsizetype close = trimmed.lastIndexOf(u']');
            if (close < 0)
                return fail(firstLine, QStringLiteral("\"]\" missing"));
            TRegFileSection next;
            QString path = trimmed.mid(1, close - 1);
            if (path.startsWith(u'-')) {
                next.Delete = true;
                path.remove(0, 1);
            }
            // A key name may end in blanks: only those before the root name are not part of the path.
            qsizetype start = 0;
            while (start < path.size() && path[start].isSpace())
                ++start;
            next.KeyPath = path.mid(start);
            if (next.KeyPath.isEmpty())
                return fail(firstLine, QStringLiteral("empty key name"));
            // SplitKeyPath skips empty parts, so doubled backslashes add no depth.
            if (SplitKeyPath(next.KeyPath).size() > kMaxKeyDepth)
                return fail(firstLine, QStringLiteral("key path deeper than %1 levels").arg(kMaxKeyDepth));
            file.Sections.push_back(std::move(next));
            // section points into Sections, and a later push_back may move the elements, which is
            // why it is reassigned after each push.
            section = &file.Sections.back();
            continue;
        }
        if (trimmed.startsWith(u'"') || trimmed.startsWith(u'@')) {
            if (!section)
                return fail(firstLine, QStringLiteral("value outside a key"));
            TRegFileValue value;
            QString why;
            TLineParser parser(trimmed, file.Dialect);
            if (!parser.ParseValue(value, why))
                return fail(firstLine, why);
            section->Values.push_back(std::move(value));
            continue;
        }
        return fail(firstLine, QStringLiteral("unrecognised line"));
    }
    // A sealed file must end with the end line. It fails either because text follows that line, or
    // because the line never came, the sign of a file cut short.
    if (file.Sealed && lastLine != kEndLine) {
        // Keys added by hand below the end line are not taken for a cut: the end line is there, text follows it.
        if (endLineAt)
            return fail(textAfterEnd,
                        QStringLiteral("text follows the end line \"%1\" of line %2").arg(kEndLine).arg(endLineAt));
        return fail(lineNo, QStringLiteral("cut short (the line \"%1\" that ends the file is missing)").arg(kEndLine));
    }
    return true;
}

QByteArray WriteRegFile(const TRegFile& file) {
    const QString eol = file.CrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const bool regedit4 = file.Dialect == TRegFileDialect::Regedit4;
    QString out;
    out.reserve(4096);
    out.append(regedit4 ? QString(kHeader4) : QString(kHeader5));
    out.append(eol);
    // The end note goes right after the header, followed by a blank line, so the parser sees it
    // before any key.
    if (file.Sealed) {
        out.append(kEndNote);
        out.append(eol);
    }
    out.append(eol);
    for (const TRegFileSection& section : file.Sections) {
        out.append(section.Delete ? QLatin1StringView("[-") : QLatin1StringView("["));
        out.append(section.KeyPath);
        out.append(u']');
        out.append(eol);
        for (const TRegFileValue& value : section.Values) {
            const qsizetype lineStart = out.size();
            if (value.Name.isEmpty())
                out.append(u'@');
            else
                AppendQuoted(out, value.Name);
            out.append(u'=');
            if (value.Delete) {
                out.append(u'-');
            } else if (value.Type == regtype::Sz && IsPlainStringData(value.Data, file.Encoding)) {
                // Also in REGEDIT4: its hex(1) would be 8-bit, and text the code page lacks makes the file UTF-8.
                AppendQuoted(out, RegDataToString(value.Data));
            } else if (value.Type == regtype::Dword && value.Data.size() == 4) {
                // The four bytes are read little-endian and written as eight lowercase hex digits,
                // so bytes 01 00 00 00 give dword:00000001.
                const std::uint32_t n = std::uint32_t(uchar(value.Data[0])) | std::uint32_t(uchar(value.Data[1])) << 8 |
                                        std::uint32_t(uchar(value.Data[2])) << 16 |
                                        std::uint32_t(uchar(value.Data[3])) << 24;
                out.append(QStringLiteral("dword:%1").arg(n, 8, 16, QLatin1Char('0')));
            } else {
                if (value.Type == regtype::Binary)
                    out.append(QLatin1StringView("hex:"));
                else
                    out.append(QStringLiteral("hex(%1):").arg(value.Type, 0, 16));
                QByteArray data = value.Data;
                // String-type data goes back to code-page bytes for REGEDIT4, the reverse of the
                // widening done when parsing.
                if (regedit4 && (IsStringType(value.Type) || value.Type == regtype::Link))
                    data = Utf16ToAnsiBytes(data);
                AppendHexList(out, lineStart, data, eol);
            }
            out.append(eol);
        }
        out.append(eol);
    }
    if (file.Sealed) {
        out.append(kEndLine);
        out.append(eol);
    }

    switch (file.Encoding) {
    case TRegFileEncoding::Utf16Le: {
        // The FF FE mark followed by the raw UTF-16 units mirrors what DecodeText reads.
        QByteArray bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(out.utf16()), out.size() * 2);
        return bytes;
    }
    case TRegFileEncoding::Utf8:
    case TRegFileEncoding::Ansi:
        return EncodeText(out, regedit4, file.Encoding);
    }
    // Reached only for an encoding value outside the three listed ones.
    return {};
}

} // namespace simnet
