#include "platform/win/inifile.h"

#include "platform/codepage/ansicodepage.h"
#include "platform/win/fileio.h"
#include "platform/win/winerror.h"

#include <QList>
#include <new>

EIniFileException::EIniFileException(const QString& message) : FMessage(message), FWhat(message.toUtf8()) {}

namespace {

// One line of the file as byte offsets into its text, so that a write can replace exactly one line.
struct TProfileLine {
    enum TKind { Other, Section, Entry };
    TKind Kind = Other;
    qsizetype Start = 0; // the line's first byte
    qsizetype End = 0;   // after its last byte, before the line end
    qsizetype Next = 0;  // the next line's first byte
    qsizetype NameStart = 0, NameEnd = 0;
    qsizetype ValueStart = 0, ValueEnd = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The range [from, to) without the blanks at either end.
void Trim(const QByteArray& data, qsizetype& from, qsizetype& to) {
    while (from < to && IsBlank(data[from]))
        ++from;
    while (to > from && IsBlank(data[to - 1]))
        --to;
}

class TProfile {
public:
    explicit TProfile(QByteArray data) : Data(std::move(data)) { Parse(); }

    QByteArray Data;
    QList<TProfileLine> Lines;

    QString Name(const TProfileLine& line) const {
        return ansi::ToUnicode(Data.constData() + line.NameStart, line.NameEnd - line.NameStart);
    }
    /// The index of the section's header line, or -1.
    qsizetype FindSection(const QString& section) const {
        for (qsizetype i = 0; i < Lines.size(); ++i) {
            if (Lines[i].Kind == TProfileLine::Section && Name(Lines[i]).compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    /// The index after the last line of the section whose header is at index.
    qsizetype SectionEnd(qsizetype header) const {
        qsizetype i = header + 1;
        while (i < Lines.size() && Lines[i].Kind != TProfileLine::Section)
            ++i;
        return i;
    }
    /// The index of the key's line in the section, or -1.
    qsizetype FindKey(qsizetype header, const QString& ident) const {
        for (qsizetype i = header + 1, end = SectionEnd(header); i < end; ++i) {
            if (Lines[i].Kind == TProfileLine::Entry && Name(Lines[i]).compare(ident, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    /// The key's line, or -1 when the section or the key is missing.
    qsizetype Find(const QString& section, const QString& ident) const {
        const qsizetype header = FindSection(section);
        return header < 0 ? -1 : FindKey(header, ident);
    }
    QString Value(const TProfileLine& line) const {
        qsizetype from = line.ValueStart, to = line.ValueEnd;
        // One pair of matching quotes around the value is not part of it.
        if (to - from >= 2 && (Data[from] == '"' || Data[from] == '\'') && Data[to - 1] == Data[from])
            ++from, --to;
        return ansi::ToUnicode(Data.constData() + from, to - from);
    }
    /// The line end the file already uses; a new file gets the Windows one.
    QByteArray LineEnd() const {
        const qsizetype lf = Data.indexOf('\n');
        return lf > 0 && Data[lf - 1] == '\r' ? QByteArrayLiteral("\r\n")
               : lf >= 0                      ? QByteArrayLiteral("\n")
                                              : QByteArrayLiteral("\r\n");
    }

private:
    void Parse() {
        qsizetype start = 0;
        while (start < Data.size()) {
            TProfileLine line;
            line.Start = start;
            // A CR ends a line as an LF does, and a CR LF pair ends one line.
            qsizetype end = start;
            while (end < Data.size() && Data[end] != '\n' && Data[end] != '\r')
                ++end;
            line.End = end;
            if (end < Data.size())
                end += Data[end] == '\r' && end + 1 < Data.size() && Data[end + 1] == '\n' ? 2 : 1;
            line.Next = end;
            qsizetype from = start, to = line.End;
            Trim(Data, from, to);
            if (from == to || Data[from] == ';') {
                line.Kind = TProfileLine::Other;
            } else if (Data[from] == '[') {
                line.Kind = TProfileLine::Section;
                const qsizetype close = Data.indexOf(']', from + 1);
                line.NameStart = from + 1;
                line.NameEnd = close < 0 || close > to ? to : close;
                Trim(Data, line.NameStart, line.NameEnd);
            } else {
                line.Kind = TProfileLine::Entry;
                qsizetype equals = Data.indexOf('=', from);
                if (equals < 0 || equals >= to)
                    equals = to;
                line.NameStart = from;
                line.NameEnd = equals;
                Trim(Data, line.NameStart, line.NameEnd);
                line.ValueStart = equals < to ? equals + 1 : to;
                line.ValueEnd = to;
                Trim(Data, line.ValueStart, line.ValueEnd);
            }
            Lines.append(line);
            start = line.Next;
        }
    }
};

// The largest settings file read: a program's Settings.ini holds some kilobytes.
constexpr TReadLimit kIniFileLimit{"settings file", qint64(16) << 20};

// "<what> <file>: <reason>".
EIniFileException Failure(const char* what, const QString& fileName, const QString& reason) {
    return EIniFileException(QStringLiteral("%1 %2: %3").arg(QLatin1String(what), fileName, reason));
}

bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The file's text; empty when it does not exist. A file that is there but cannot be read raises: its keys are
// unknown, which is not that they are missing.
TProfile ReadProfile(const QString& fileName) {
    QByteArray data;
    QString reason;
    if (!ReadWholeFile(fileName, data, kIniFileLimit, &reason) && !Missing(GetLastError()))
        throw Failure("Unable to read", fileName, reason);
    try {
        return TProfile(data);
    } catch (const std::bad_alloc&) {
        throw Failure("Unable to read", fileName, RawSystemMessage(ERROR_NOT_ENOUGH_MEMORY).trimmed());
    }
}

} // namespace

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const {
    const TProfile profile = ReadProfile(FFileName);
    const qsizetype line = profile.Find(section, ident);
    return line < 0 ? defaultValue : profile.Value(profile.Lines[line]);
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const {
    bool ok = false;
    const int value = ReadString(section, ident, QString()).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    return ReadProfile(FFileName).Find(section, ident) >= 0;
}

void TIniFile::ReadSection(const QString& section, QStringList& idents) const {
    idents.clear();
    const TProfile profile = ReadProfile(FFileName);
    const qsizetype header = profile.FindSection(section);
    if (header < 0)
        return;
    for (qsizetype i = header + 1, end = profile.SectionEnd(header); i < end; ++i) {
        if (profile.Lines[i].Kind == TProfileLine::Entry)
            idents.append(profile.Name(profile.Lines[i]));
    }
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    QByteArray data;
    QString reason;
    // A file that is there but cannot be read is not replaced by one holding only this key.
    if (!ReadWholeFile(FFileName, data, kIniFileLimit, &reason) && !Missing(GetLastError()))
        throw Failure("Unable to write to", FFileName, reason);
    TProfile profile(data);
    const QByteArray eol = profile.LineEnd();
    const QByteArray encodedValue = ansi::FromUnicode(value);

    const qsizetype header = profile.FindSection(section);
    const qsizetype key = header < 0 ? -1 : profile.FindKey(header, ident);
    if (key >= 0) {
        // The key keeps its name as the file spells it.
        const TProfileLine& line = profile.Lines[key];
        const QByteArray name = profile.Data.mid(line.NameStart, line.NameEnd - line.NameStart);
        data.replace(line.Start, line.End - line.Start, name + '=' + encodedValue);
    } else if (header >= 0) {
        // After the section's last key, so that comments and blank lines before the next section stay there.
        qsizetype after = header;
        for (qsizetype i = header + 1, end = profile.SectionEnd(header); i < end; ++i) {
            if (profile.Lines[i].Kind == TProfileLine::Entry)
                after = i;
        }
        const TProfileLine& line = profile.Lines[after];
        const QByteArray entry = ansi::FromUnicode(ident) + '=' + encodedValue;
        if (line.Next == line.End) // the file's last line, without a line end
            data.insert(line.Next, eol + entry);
        else
            data.insert(line.Next, entry + eol);
    } else {
        if (!data.isEmpty() && !data.endsWith('\n') && !data.endsWith('\r'))
            data += eol;
        data += '[' + ansi::FromUnicode(section) + ']' + eol + ansi::FromUnicode(ident) + '=' + encodedValue + eol;
    }
    if (!WriteWholeFile(FFileName, data, &reason))
        throw Failure("Unable to write to", FFileName, reason);
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}
