#pragma once
// Text helpers used everywhere: case-aware search and replace, splitting, marker extraction, a token
// iterator, the wildcard matcher of file masks, Unix time, printf-like formatting and the Windows-1252
// conversion at 8-bit boundaries. Positions are 1-based unless an offset is said to be 0-based.
#include "core/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

// Case, comparison and search. "Locale" functions follow the user's locale (QLocale).
QString LowerCaseStr(const QString& s);
QString UpperCaseStr(const QString& s);
bool IsSameText(const QString& a, const QString& b);
int CompareLocaleStr(const QString& a, const QString& b);
int CompareLocaleText(const QString& a, const QString& b);
/// Whether text contains subText (the part comes first), with / without regard to case.
bool ContainsStr(const QString& subText, const QString& text);
bool ContainsText(const QString& subText, const QString& text);
/// Whether item is one of the entries of the delimited list, ignoring case (b is in "a,b,c", "a,b" is not).
bool IsInDelimitedList(const QString& item, const QString& list, const QString& delimiter);
/// 1-based position of the first subStr at or after the 0-based offset; 0 when none (or subStr empty).
int PosFrom(const QString& subStr, const QString& s, int offset);
/// PosFrom on the lower-cased texts.
int PosFromText(const QString& subStr, const QString& s, int offset);
/// Occurrences of ch at or after the 0-based offset, ignoring case.
int CountCharText(const QString& s, QChar ch, int offset);

// Replace and cut.
QString ReplaceAllStr(const QString& s, const QString& oldText, const QString& newText);
QString ReplaceAllText(const QString& s, const QString& oldText, const QString& newText);
/// ReplaceAllText in place, unless the result would be longer than maxLength: then s stays as it was, the
/// longer text is never built, and the answer is false.
bool ReplaceAllTextWithin(QString& s, const QString& oldText, const QString& newText, qsizetype maxLength);
/// Only the first occurrence (case-sensitive); s unchanged when there is none.
QString ReplaceFirst(const QString& s, const QString& oldText, const QString& newText);
/// The first count characters (all of s when shorter).
QString LeftStr(const QString& s, int count);
/// The last count characters; empty when s is shorter than count.
QString RightStr(const QString& s, int count);
/// The text after the last ch; empty when there is no ch.
QString AfterLastChar(const QString& s, QChar ch);
/// Replaces s by the text between the first startMarker and the following endMarker (never beginning at
/// the first character after the start marker) and returns true; false with s unchanged otherwise.
/// "x%TEMP%y" with "%" and "%" gives TEMP; "%%" gives false.
bool ExtractBetween(QString& s, const QString& startMarker, const QString& endMarker);

// Lists.
/// Cuts s at each delimiter into list (emptied first); returns the number of entries. A trailing
/// delimiter makes no empty last entry. With maxCount above 0, stops after maxCount entries and drops
/// the rest of the text. skipEmpty leaves empty entries out.
int SplitDelimited(const QString& s, QChar delimiter, QStringList& list, int maxCount, bool skipEmpty);
/// The first two / four entries of s (empty ones kept); a part without an entry keeps its value.
void SplitInTwo(const QString& s, QChar delimiter, QString& part1, QString& part2);
void SplitInFour(const QString& s, QChar delimiter, QString& part1, QString& part2, QString& part3, QString& part4);
/// Every string in Windows-1252 followed by a zero byte, then one more zero byte; returns the size in
/// bytes ("a", "bc" give 6). An empty list gives 0 and an empty buffer.
int StringsToMultiSz(const QStringList& strings, QByteArray& buffer);

/// The state of one token iteration, owned by the caller.
struct TFindTokenRec {
    QString Text;      // the text being cut, ending with the delimiter
    QString Delimiter; // the delimiter text
    int Position = 0;  // 0-based offset where the next search starts
};
/// False (no token at all) when s holds none of the delimiter's characters; otherwise the first token.
/// Tokens are trimmed of blanks and control characters. "5.1.2600" with "." yields 5, 1, 2600.
bool FindFirstToken(const QString& s, const QString& delimiter, QString& token, TFindTokenRec& rec);
/// The next token; false at the end (the record is emptied).
bool FindNextToken(QString& token, TFindTokenRec& rec);

// Patterns.
enum TMatchResult {
    mrValid = 1,           // the text matches
    mrPatternEnd = 2,      // the pattern ended while text remained
    mrTextEnd = 3,         // the text ended while pattern remained
    mrSetMismatch = 4,     // a set did not accept the character
    mrLiteralMismatch = 5, // a literal character differed
    mrBadPattern = 6,      // a malformed set
};
/// Compares character by character (no case folding): "*" any run, "?" any one character, "[set]",
/// "[!set]" or "[^set]" with ranges like a-z; no escape character. A star matches up to the first
/// occurrence of the character that follows it only ("*.txt" does not match "a.b.txt").
TMatchResult MatchPattern(const QString& pattern, const QString& text);
bool IsPatternMatch(const QString& pattern, const QString& text);
/// IsPatternMatch of the lower-cased pattern and text; note the order: text first.
bool IsPatternMatchText(const QString& text, const QString& pattern);

// Dates.
/// 1970-01-01 00:00 plus seconds, as a day-based date-time.
TDateTime UnixToDateTime(std::uint32_t seconds);
/// The locale's short time format with every "s" removed and blanks trimmed.
QString TimeFormatWithoutSeconds();

// Formatting and code page.
/// printf-like formatting with the directives %s %d %u %x %X %f %e %g %n %p %%, each optionally with
/// an argument index ("%1:s", 0-based), "-" for left alignment, a width and a precision ("%2d",
/// "%.3s", "%8.2f"). A directive without a fitting argument is copied as it stands.
QString Format(const QString& format, const QVariantList& args);

/// Text to / from the system's ANSI code page (Windows-1252). Characters it cannot hold become "?".
QByteArray ToWindows1252(const QString& text);
QString FromWindows1252(const QByteArray& bytes);

/// fileName with its extension (from the last "." of the last path component) replaced by extension,
/// which includes its dot; a name without extension gets it appended.
QString ChangeFileExt(const QString& fileName, const QString& extension);
