#pragma once
// The binary table file: machine lists (.nml), queue (.mdf), results (.sti), failed computers (.fcl)
// and the alternate credentials. "TPF0", the version 251, the field definitions, the index
// definitions and the records, every value behind a one-byte tag:
//
//   0x00 end of list   0x01 list    0x02/0x03/0x04 8/16/32-bit integer   0x05 10-byte float
//   0x06 short string  0x08 false   0x09 true   0x0C long string   0x12 UTF-16 string   0x14 UTF-8 string
//
// Text is written as plain bytes when it is ASCII and as UTF-8 (0x14) otherwise, so no character is
// lost; 8-bit strings that other writers put in a file are read as Windows-1252. SQL time stamps and
// FMTBcd values are strings of their text ("15/03/2023 12:30:45.250", "12.5"), whatever the user's
// locale. A date outside the years 1 to 9999, or an amount beyond 64 bits, is refused like a value of
// the wrong kind ("Invalid property value").
//
// Without sfLoadDef a load reads the records by position into the table's own fields; a file whose
// field definitions do not match those fields (count, names, kinds of value) is refused instead of
// being read as garbage. Loaded auto-increment values raise the table's counter, which never goes
// below the highest value already in the table, so rows appended after a merge get new numbers.
//
// Nothing follows the record list: a file with bytes after its end marker (also the zeros a crash can leave
// where the rest of the records should be) is damaged and refused ("Stream read error"), never read as a
// shorter table.
#include "ui/tablefiles/streamformat.h"

class TBinaryTableWriter;
class TBinaryTableReader;
struct TBinaryFieldPlan;

class TkbmCustomBinaryStreamFormat : public TkbmCustomStreamFormat {
public:
    TkbmCustomBinaryStreamFormat();
    ~TkbmCustomBinaryStreamFormat() override;

    /// A machine list of 5,000 machines holds some megabytes, one of 100,000 machines some tens of megabytes.
    TReadLimit FileLimit() const override { return {"binary table file", qint64(1) << 30}; }

    /// sfSaveUsingIndex: records in the current index's order (the table keeps one order).
    TkbmStreamFlags sfUsingIndex = sfSaveUsingIndex;

    int BufferSize() const { return m_bufferSize; }
    /// Values below 16384 are stored as 16384.
    void SetBufferSize(int size) { m_bufferSize = std::max(size, 16384); }

    TkbmStreamFlags Options() const override;

    /// The version of the file being loaded (100 for a file without a version number).
    int FileVersion() const { return m_fileVersion; }

    static constexpr int kWrittenVersion = 251;

protected:
    QString GetVersion() const override { return QStringLiteral("3.00"); }
    void BeginSave(TkbmMemTable& table) override;
    void WriteDefinitions(TkbmMemTable& table) override;
    void WriteRecords(TkbmMemTable& table) override;
    void EndSave(TkbmMemTable& table) override;
    void BeginLoad(TkbmMemTable& table) override;
    void ReadDefinitions(TkbmMemTable& table) override;
    void ReadRecords(TkbmMemTable& table) override;
    void EndLoad(TkbmMemTable& table) override;

private:
    void WriteRecordVersion(TkbmMemTable& table, int status, const QByteArray& data, bool fireEvents);
    void ReadRecordFields(TkbmMemTable& table, TRecordBuilder& builder, bool fireEvents);

    int m_bufferSize = 16384;
    std::unique_ptr<TBinaryTableWriter> m_writer;
    std::unique_ptr<TBinaryTableReader> m_reader;
    qint64 m_fileSize = 0;
    int m_fileVersion = 0;
    int m_recordCount = 0;
    bool m_indexDefsTaken = false;
    QByteArray m_text;                    // the text of a value written or read as a string
    std::vector<TBinaryFieldPlan> m_plan; // per field the save writes, or per field a load reads
};

/// The component the windows place; it only publishes the properties.
class TkbmBinaryStreamFormat : public TkbmCustomBinaryStreamFormat {};
