#pragma once
// The CSV table file: the shortcut-definition files beside the program. An optional definition block
// (file version, field and index definitions), a header line of display labels, one line per record;
// every line ends with CR LF, text is Windows-1252.
//
//   "@@FILE VERSION@@","251"
//   "@@TABLEDEF START@@"
//   "ShortCutName=String,200,""ShortCutName"","""",200,Data,"""""
//   "@@INDEXDEF START@@"
//   "@@INDEXDEF END@@"
//   "@@TABLEDEF END@@"
//   "ShortCutName",
//   "Desktop link",
//
// Text values escape NUL, LF, CR and "%" as %0, %n, %c and %%; a character 1252 cannot hold is written
// %uXXXX (its UTF-16 code unit in hex) instead of being lost. Byte values use a 6-bit text encoding.
// Numbers and dates use fixed neutral forms (decimal point ".", "dd/mm/yyyy", "hh:nn:ss") that the
// format produces and parses itself: nothing process-wide is changed, so other threads are not
// disturbed.
#include "ui/tablefiles/streamformat.h"

#include <QByteArray>

struct TCsvColumn {
    int index;       // the table field the column feeds, -1 for none
    TFieldType type; // of that field
    int width;       // the most characters a text keeps, 0 for no limit
    TField* field;
};

/// What the last load met that no save of the format writes. The load itself reads on regardless (a stray
/// quote shifts the values after it), so a caller that cares whether it got the file whole asks here.
struct TCsvLoadFindings {
    /// The line after the definitions was read as the header (false for a source without one).
    bool HeaderRead = false;
    /// The first line (counted from 1, empty lines left out) holding a quoted value that no closing quote
    /// ends, or whose closing quote is followed by something other than a delimiter; 0 for none.
    qint64 FirstBrokenQuoteLine = 0;
    /// The last line ends inside a quoted value, or as a record holds fewer values than the header has
    /// columns: the source was cut short.
    bool LastLineCut = false;
    /// Lines read, empty lines left out.
    qint64 Lines = 0;
    /// Where the first NUL byte stands (bytes from the start of the load), -1 for none. The load reads it as the end
    /// of a line, as it always did. A text value is written with its NUL characters escaped (%0), but between its
    /// quotes a value may hold any byte but the quote, and one of another type that OnFormatSaveField changed is
    /// written as it is: so the load does not fail on it. To the owner of a file whose values are all texts it is
    /// damage, such as the zeros a crash can leave in place of the lines written last.
    qint64 FirstNulByte = -1;
};

class TkbmCustomCSVStreamFormat : public TkbmCustomStreamFormat {
public:
    TkbmCustomCSVStreamFormat();
    ~TkbmCustomCSVStreamFormat() override;

    /// A definitions file holds some kilobytes, a machine list of 100,000 machines some tens of megabytes.
    TReadLimit FileLimit() const override { return {"CSV table file", qint64(512) << 20}; }

    /// Quote character; '\0' means no quoting.
    char CSVQuote = '"';
    char CSVFieldDelimiter() const { return m_fieldDelimiter; }
    /// Setting '\0' is ignored.
    void SetCSVFieldDelimiter(char delimiter) {
        if (delimiter)
            m_fieldDelimiter = delimiter;
    }
    /// Written at the end of the header line and of every record line; '\0' means none.
    char CSVRecordDelimiter = ',';
    QString CSVTrueString = QStringLiteral("True");
    QString CSVFalseString = QStringLiteral("False");

    TkbmStreamFlags sfLocalFormat;
    TkbmStreamFlags sfQuoteOnlyStrings;
    TkbmStreamFlags sfNoHeader;
    TkbmStreamFlags sfPlaceHolders;

    /// Change a value's text and null flag after it is formatted for writing, or before it is stored.
    std::function<void(TkbmCustomCSVStreamFormat&, TField*, QString& text, bool& isNull)> OnFormatSaveField;
    std::function<void(TkbmCustomCSVStreamFormat&, TField*, QString& text, bool& isNull)> OnFormatLoadField;

    /// From another CSV format: quote, delimiters, Boolean texts, sfLocalFormat and sfPlaceHolders
    /// (not sfQuoteOnlyStrings or sfNoHeader); then the base options.
    void Assign(const TkbmCustomStreamFormat& source) override;
    TkbmStreamFlags Options() const override;

    /// Of the last load (also one that failed), until the next load starts.
    const TCsvLoadFindings& LastLoadFindings() const { return m_findings; }

    /// The 6-bit text encoding of byte values; n bytes give (4n + 2) div 3 characters " " to "_".
    static QByteArray EncodeBytes(const QByteArray& bytes);
    static QByteArray DecodeBytes(const QByteArray& text);

protected:
    QString GetVersion() const override { return QStringLiteral("3.00"); }
    void BeginSave(TkbmMemTable& table) override;
    void WriteDefinitions(TkbmMemTable& table) override;
    void WriteRecords(TkbmMemTable& table) override;
    void EndSave(TkbmMemTable& table) override;
    QStringList ListFileFields(TkbmMemTable& table) override;
    int MatchFileField(TkbmMemTable& table, const QString& column, int columnIndex) override;
    void BeginLoad(TkbmMemTable& table) override;
    void ReadDefinitions(TkbmMemTable& table) override;
    void ReadRecords(TkbmMemTable& table) override;
    void EndLoad(TkbmMemTable& table) override;

    /// Reads up to 8192 bytes; false at the end of the source.
    bool RefillBuffer();
    /// The next line (line breaks and NUL characters end it; empty lines vanish); false at the end.
    bool ReadLine();
    /// The next value of the current line, bytes as they are in the file; valid until the next call.
    const QByteArray& ReadToken(char quote, bool* isNull);
    /// ReadToken without a copy: the value's bytes, valid until the next line is read.
    void ReadValue(char quote, bool* isNull, const char** data, qsizetype* size);

private:
    /// Ends a line; lines are written in blocks of about 64 KiB.
    void WriteLine(QByteArray& line);
    void FlushLines(QByteArray& line);
    void AppendValue(QByteArray& line, TkbmMemTable& table, int field, const TRecordView& record, bool* isNull);
    /// The text of a value that is neither text nor bytes, unquoted: the neutral form of numbers and
    /// dates unless sfSaveLocalFormat, with or without OnFormatSaveField.
    void AppendFormatted(QByteArray& out, TField* field, const TRecordView& record, int i) const;
    void ReadDefinitionLine(TkbmMemTable& table, const QString& text, bool inIndex);
    void StoreValue(TField* field, const QByteArray& raw);
    /// A quoted value of the current line that no quote closes (Unclosed) or that a stray quote ends early.
    void NoteBrokenQuote(bool unclosed);
    /// Notes the place of the first NUL byte when the line break at this position of the buffer is one.
    void NoteNulByte(qsizetype bufferPos);
    /// A neutral value set in its stored form; false when it needs the field's conversion.
    bool StoreStored(TRecordBuilder& record, const TCsvColumn& column, const char* data, qsizetype size);
    void WorkStreamProgress();

    char m_fieldDelimiter = ',';
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_bufferPos = 0;
    qsizetype m_bufferLength = 0;
    qint64 m_bufferStart = 0; // where the buffer's first byte stands in the source, from the start of the load
    int m_fills = 0;
    qint64 m_sourceSize = 0;
    QByteArray m_line;
    QByteArray m_token;
    QByteArray m_unescaped;
    QByteArray m_trueText;
    QByteArray m_falseText;
    TkbmStreamFlags m_saveOptions; // of the save under way
    bool m_trueTextExact = false;
    qsizetype m_linePos = 0;
    bool m_haveLine = false;
    qint64 m_lineNumber = 0;        // of the current line, empty lines left out
    qint64 m_unclosedQuoteLine = 0; // the last line seen ending inside a quoted value
    qint64 m_shortRecordLine = 0;   // the last record line with fewer values than columns
    TCsvLoadFindings m_findings;
    TkbmMemTable* m_table = nullptr;
};

/// The component the windows place; it only publishes the properties.
class TkbmCSVStreamFormat : public TkbmCustomCSVStreamFormat {};
