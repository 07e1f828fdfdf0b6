#pragma once
// The regedit text format: what "Export" writes on a real machine and what a double-click imports.
//
// Both dialects are read and written:
//   "Windows Registry Editor Version 5.00"  UTF-16LE with a BOM and CR LF (as regedit writes it), or
//                                            UTF-8 with LF (hand-written files, the generator's output);
//   "REGEDIT4"                               8-bit text (Windows-1252), or UTF-8 with a BOM; UTF-8 without one
//                                            only where it decodes to text Windows-1252 lacks (as earlier
//                                            versions wrote such text); its hex(2)/hex(7) data are 8-bit
//                                            characters, not UTF-16.
// Value data are kept as the raw bytes the registry stores (REG_SZ as UTF-16LE with its terminating NUL),
// so a value survives a read and a write unchanged whatever its type.
//
// A file may end with an end line that a comment after the header announces (every hive the program saves
// does): such a file read without its end line was cut short, even where the cut fell on the end of a line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace simnet {

// Registry value types (the Windows numbers; any other number is kept as it is).
namespace regtype {
constexpr std::uint32_t None = 0;
constexpr std::uint32_t Sz = 1;
constexpr std::uint32_t ExpandSz = 2;
constexpr std::uint32_t Binary = 3;
constexpr std::uint32_t Dword = 4;
constexpr std::uint32_t DwordBigEndian = 5;
constexpr std::uint32_t Link = 6;
constexpr std::uint32_t MultiSz = 7;
constexpr std::uint32_t ResourceList = 8;
constexpr std::uint32_t FullResourceDescriptor = 9;
constexpr std::uint32_t ResourceRequirementsList = 10;
constexpr std::uint32_t Qword = 11;
} // namespace regtype

/// A registry tree is at most this many keys deep, as on Windows; a file or a call that would go deeper is
/// refused (the tree's operations then never recurse further than this).
constexpr int kMaxKeyDepth = 512;

enum class TRegFileDialect { Version5, Regedit4 };
enum class TRegFileEncoding { Utf16Le, Utf8, Ansi };

/// One value line of a section. An empty Name is the default value ("@").
struct TRegFileValue {
    QString Name;
    bool Delete = false; // "name"=-
    std::uint32_t Type = regtype::Sz;
    QByteArray Data;
};

/// One "[key]" section; Delete marks "[-key]" (the key and everything below it).
struct TRegFileSection {
    QString KeyPath; // as written, root name included ("HKEY_LOCAL_MACHINE\SOFTWARE\...")
    bool Delete = false;
    std::vector<TRegFileValue> Values;
};

struct TRegFile {
    TRegFileDialect Dialect = TRegFileDialect::Version5;
    TRegFileEncoding Encoding = TRegFileEncoding::Utf16Le;
    bool CrLf = true;
    /// Announces its end line and ends with it (see the top). A file that announces it and lacks it does not parse.
    bool Sealed = false;
    std::vector<TRegFileSection> Sections;
};

/// Parses a whole file. On failure returns false and describes the first bad line in Error.
bool ParseRegFile(const QByteArray& bytes, TRegFile& file, QString* error = nullptr);

/// Writes the file in its Dialect, Encoding and line ends (regedit's layout: hex lists wrapped with "\"). The text
/// reads back as written: 8-bit text that holds a character the code page lacks, or whose bytes would be taken
/// for UTF-8, is written in UTF-8 instead, with a BOM where REGEDIT4 would take it for the code page.
QByteArray WriteRegFile(const TRegFile& file);

/// Root names: full or short form ("HKEY_LOCAL_MACHINE" / "HKLM") to the full form; empty when unknown.
QString CanonicalRootName(const QString& root);

/// Splits a key path at "\" into its names (empty names dropped).
QStringList SplitKeyPath(const QString& path);

// Raw data helpers for the common types.
QByteArray RegStringData(const QString& text);           // UTF-16LE + NUL
QByteArray RegMultiStringData(const QStringList& items); // each + NUL, then a final NUL
QByteArray RegDwordData(std::uint32_t value);
QByteArray RegQwordData(std::uint64_t value);
/// Text of REG_SZ / REG_EXPAND_SZ data up to the first NUL.
QString RegDataToString(const QByteArray& data);
QStringList RegDataToMultiString(const QByteArray& data);

} // namespace simnet
