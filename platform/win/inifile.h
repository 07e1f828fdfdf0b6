#pragma once
// A profile (INI) file read and written a key at a time, as the private profile calls of Windows do it:
// every read looks at the file as it is now, and writing a key changes that key's line (or adds one) and
// leaves every other byte of the file as it was: comments, blank lines, lines before the first section,
// the letter case of names and the line ends the file uses.
//
// A line ends at a CR, an LF or a CR LF pair, so a file whose last byte is a lone CR keeps its last value.
// Section and key names match without regard to letter case; the first section and the first key of a
// name count. Lines whose first character (after blanks) is ";" are comments. A value is the text after
// the first "=", without the blanks around it and without one pair of matching quotes around it. The
// file's text is Windows-1252; a character 1252 cannot hold is written as "?".
#include <QString>
#include <QStringList>

#include <exception>

/// A key that could not be read or written (the file or its folder refused it), with the system's reason.
class EIniFileException : public std::exception {
public:
    explicit EIniFileException(const QString& message);
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
};

class TIniFile {
public:
    /// A Windows path or a native path of this computer; the file need not exist.
    explicit TIniFile(const QString& fileName) : FFileName(fileName) {}

    const QString& FileName() const { return FFileName; }

    /// The key's value; the default when the file, the section or the key is missing. Raises EIniFileException
    /// "Unable to read <file>: <reason>" when the file is there but cannot be read (the reads below too).
    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    /// The key's value as a decimal number; the default when the key is missing or its value is not a
    /// number that fits 32 bits.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    /// The key names of a section, in the file's order (empty when the section is missing).
    void ReadSection(const QString& section, QStringList& idents) const;

    /// Sets the key's value: its line is rewritten, or a line is added at the end of its section, or the
    /// section is added at the end of the file. Raises EIniFileException "Unable to write to <file>: <reason>"
    /// when the file cannot be read or written.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);

private:
    QString FFileName;
};
