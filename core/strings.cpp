/*
 * Text helpers for the library: locale-aware case changes and comparisons, substring search with
 * 1-based positions (0 meaning not found), splitting and token walks, a wildcard matcher with "*",
 * "?" and "[...]" sets, a printf-like Format over a QVariantList, Windows-1252 conversion and
 * file-extension replacement. PosFrom's 1-based result doubles as the 0-based index just after a
 * hit, which CountCharText and FindNextToken use to continue a search. The matcher's MatchFrom and
 * MatchAfterStar call each other, and MatchPattern starts them at the beginning of both strings.
 * The "...Text" variants get case insensitivity by lowering both sides before calling the
 * case-sensitive version.
 */
#include "core/strings.h"

#include "platform/codepage/ansicodepage.h"

#include <QLocale>

#include <cmath>

namespace {

// Every code unit up to 0x20: the space, NUL and all C0 control characters.
bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

// "  ab\t" gives "ab"; text that is only blanks or controls gives an empty string, since the
// length last - first + 1 is then 0.
QString TrimBlanksAndControls(const QString& s) {
    int first = 0;
    int last = int(s.size()) - 1;
    while (first <= last && IsBlankOrControl(s.at(first)))
        ++first;
    while (last >= first && IsBlankOrControl(s.at(last)))
        --last;
    return s.mid(first, last - first + 1);
}

// ---- wildcard matcher ---------------------------------------------------------------------------

TMatchResult MatchFrom(const QString& pattern, int p, const QString& text, int t);

// Entered with p on a "*": skips the run of stars and the "?"s inside it, then moves the text to
// the first place the next pattern character fits.
TMatchResult MatchAfterStar(const QString& pattern, int p, const QString& text, int t) {
    const int patternLength = int(pattern.size());
    const int textLength = int(text.size());
    // Collapse the run of stars; each "?" within it takes one character, except a final "?".
    while (p < patternLength && (pattern.at(p) == QLatin1Char('*') ||
                                 (pattern.at(p) == QLatin1Char('?') && p != patternLength - 1 && t < textLength))) {
        if (pattern.at(p) == QLatin1Char('?'))
            ++t;
        ++p;
    }
    if (t >= textLength)
        return mrTextEnd;
    // The pattern ended in stars, so whatever text is left matches.
    if (p >= patternLength)
        return mrValid;
    const QChar next = pattern.at(p);
    // A "[" set that follows the stars is tried at the current text position only, without
    // scanning ahead.
    if (next != QLatin1Char('[')) {
        while (t < textLength && text.at(t) != next)
            ++t;
        if (t >= textLength)
            return mrTextEnd;
    }
    // Only the first place where the next pattern character fits is tried.
    return MatchFrom(pattern, p, text, t);
}

// Consumes one pattern element and one text character per step. The result is mrTextEnd when the
// text runs out with pattern left, unless all that is left is a single trailing "*"; mrPatternEnd
// when the pattern runs out with text left; mrValid only when both end together.
TMatchResult MatchFrom(const QString& pattern, int p, const QString& text, int t) {
    const int patternLength = int(pattern.size());
    const int textLength = int(text.size());
    while (p < patternLength) {
        if (t >= textLength)
            return pattern.at(p) == QLatin1Char('*') && p == patternLength - 1 ? mrValid : mrTextEnd;
        const QChar c = pattern.at(p);
        if (c == QLatin1Char('*'))
            return MatchAfterStar(pattern, p, text, t);
        // A set is "[abc]", "[a-z]" or, inverted, "[!x]" or "[^x]"; a set that is not closed by
        // "]" is mrBadPattern.
        if (c == QLatin1Char('[')) {
            ++p;
            bool invert = false;
            if (p < patternLength && (pattern.at(p) == QLatin1Char('!') || pattern.at(p) == QLatin1Char('^'))) {
                invert = true;
                ++p;
            }
            // "[]" and "[!]" are refused, so "]" can never be a member of a set.
            if (p < patternLength && pattern.at(p) == QLatin1Char(']'))
                return mrBadPattern;
            // The text character is read before the set is parsed, and the parse loop stops at the
            // first member it matches.
            const char16_t ch = text.at(t).unicode();
            bool member = false;
            for (;;) {
                if (p >= patternLength)
                    return mrBadPattern;
                if (pattern.at(p) == QLatin1Char(']'))
                    break;
                const char16_t low = pattern.at(p).unicode();
                char16_t high = low;
                ++p;
                // A "-" must be followed by a character other than "]": "[a-]" is mrBadPattern.
                if (p < patternLength && pattern.at(p) == QLatin1Char('-')) {
                    ++p;
                    if (p >= patternLength || pattern.at(p) == QLatin1Char(']'))
                        return mrBadPattern;
                    high = pattern.at(p).unicode();
                    ++p;
                }
                // A range written high to low holds nothing.
                if (ch >= low && ch <= high) {
                    member = true;
                    break;
                }
            }
            // A mismatch when membership equals inversion: a member of an inverted set, or a
            // non-member of a plain one.
            if (member == invert)
                return mrSetMismatch;
            // After a hit the rest of the set is skipped to its "]"; after a miss the loop has
            // already stopped on "]". Either way the ++p below steps past it.
            if (member) {
                while (p < patternLength && pattern.at(p) != QLatin1Char(']'))
                    ++p;
                if (p >= patternLength)
                    return mrBadPattern;
            }
        } else if (c != QLatin1Char('?') && c != text.at(t)) {
            return mrLiteralMismatch;
        }
        ++p;
        ++t;
    }
    return t < textLength ? mrPatternEnd : mrValid;
}

// ---- Format ------------------------------------------------------------------------------------

QString Padded(const QString& value, int width, bool left) {
    // Never truncates. Padded("7", 3, false) gives "  7", and with left true "7  ".
    if (width <= value.size())
        return value;
    return left ? value.leftJustified(width) : value.rightJustified(width);
}

} // namespace

QString LowerCaseStr(const QString& s) {
    // Uses the default QLocale, so the result follows the locale the program has set.
    return QLocale().toLower(s);
}

QString UpperCaseStr(const QString& s) {
    return QLocale().toUpper(s);
}

bool IsSameText(const QString& a, const QString& b) {
    return CompareLocaleText(a, b) == 0;
}

int CompareLocaleStr(const QString& a, const QString& b) {
    return QString::localeAwareCompare(a, b);
}

int CompareLocaleText(const QString& a, const QString& b) {
    // Case-insensitive by lowering both strings with the default locale before comparing.
    return QString::localeAwareCompare(LowerCaseStr(a), LowerCaseStr(b));
}

bool ContainsStr(const QString& subText, const QString& text) {
    return text.contains(subText, Qt::CaseSensitive);
}

bool ContainsText(const QString& subText, const QString& text) {
    return LowerCaseStr(text).contains(LowerCaseStr(subText));
}

bool IsInDelimitedList(const QString& item, const QString& list, const QString& delimiter) {
    // Wrapping both in the delimiter matches whole items only: "b" is found in "a,bc,b" (",b," in
    // ",a,bc,b,") but not in "a,bc". The comparison ignores case.
    return ContainsText(delimiter + item + delimiter, delimiter + list + delimiter);
}

int PosFrom(const QString& subStr, const QString& s, int offset) {
    // Offset is a 0-based start index and the result is 1-based: PosFrom("b", "abc", 0) gives 2.
    // An empty SubStr or an offset outside 0..size gives 0.
    if (subStr.isEmpty() || offset < 0 || offset > s.size())
        return 0;
    return int(s.indexOf(subStr, offset, Qt::CaseSensitive)) + 1;
}

int PosFromText(const QString& subStr, const QString& s, int offset) {
    return PosFrom(LowerCaseStr(subStr), LowerCaseStr(s), offset);
}

int CountCharText(const QString& s, QChar ch, int offset) {
    const QString needle(ch);
    int count = 0;
    // The 1-based hit is the 0-based index just past it, so each search resumes after the previous
    // hit. For "a,b,c" and ',' the hits are 2 and 4, and the count is 2.
    for (int p = PosFromText(needle, s, offset); p > 0; p = PosFromText(needle, s, p))
        ++count;
    return count;
}

QString ReplaceAllStr(const QString& s, const QString& oldText, const QString& newText) {
    // An empty OldText would otherwise be inserted between characters, so the text is returned as
    // it is.
    if (oldText.isEmpty())
        return s;
    return QString(s).replace(oldText, newText, Qt::CaseSensitive);
}

QString ReplaceAllText(const QString& s, const QString& oldText, const QString& newText) {
    if (oldText.isEmpty())
        return s;
    return QString(s).replace(oldText, newText, Qt::CaseInsensitive);
}

bool ReplaceAllTextWithin(QString& s, const QString& oldText, const QString& newText, qsizetype maxLength) {
    // With nothing to replace, the only question is whether the text already fits.
    if (oldText.isEmpty())
        return s.size() <= maxLength;
    // The occurrences the replacement will take, left to right without overlapping, each changing the
    // length by the same amount.
    const qsizetype growth = newText.size() - oldText.size();
    qsizetype length = s.size();
    for (qsizetype at = s.indexOf(oldText, 0, Qt::CaseInsensitive); at >= 0;
         at = s.indexOf(oldText, at + oldText.size(), Qt::CaseInsensitive)) {
        length += growth;
        // A growing text can stop at the first occurrence that exceeds the limit. S is changed
        // only on success: "aXa" with "x" to "yyy" and a limit of 4 reaches length 5 and returns
        // false, leaving "aXa".
        if (growth > 0 && length > maxLength)
            return false;
    }
    if (length > maxLength)
        return false;
    s.replace(oldText, newText, Qt::CaseInsensitive);
    return true;
}

QString ReplaceFirst(const QString& s, const QString& oldText, const QString& newText) {
    // Case-sensitive; PosFrom's 1-based result is why p - 1 is the index. An empty OldText gives
    // 0, so the text comes back unchanged.
    const int p = PosFrom(oldText, s, 0);
    if (p == 0)
        return s;
    return QString(s).replace(p - 1, oldText.size(), newText);
}

QString LeftStr(const QString& s, int count) {
    // A count beyond the length gives the whole string.
    return count <= 0 ? QString() : s.left(count);
}

QString RightStr(const QString& s, int count) {
    // Unlike LeftStr, a count beyond the length gives an empty string.
    if (count <= 0 || s.size() < count)
        return {};
    return s.right(count);
}

QString AfterLastChar(const QString& s, QChar ch) {
    const qsizetype p = s.lastIndexOf(ch);
    // Empty when Ch does not occur or is the last character.
    return p < 0 ? QString() : s.mid(p + 1);
}

bool ExtractBetween(QString& s, const QString& startMarker, const QString& endMarker) {
    if (startMarker.isEmpty() || endMarker.isEmpty())
        return false;
    const qsizetype start = s.indexOf(startMarker);
    if (start < 0)
        return false;
    const qsizetype from = start + startMarker.size();
    // The end marker is searched from one character past the start marker's end, so at least one
    // character lies between them. On any false result S is unchanged.
    const qsizetype end = s.indexOf(endMarker, from + 1);
    if (end < 0)
        return false;
    s = s.mid(from, end - from);
    return true;
}

int SplitDelimited(const QString& s, QChar delimiter, QStringList& list, int maxCount, bool skipEmpty) {
    list.clear();
    if (s.isEmpty())
        return 0;
    // A trailing delimiter is added so that the last piece is found; a text that already ends with
    // one gets no trailing empty piece: "a,b," gives ["a", "b"], and "a,,b" gives ["a", "", "b"].
    const QString text = s.endsWith(delimiter) ? s : s + delimiter;
    qsizetype start = 0;
    for (qsizetype p = text.indexOf(delimiter); p >= 0; p = text.indexOf(delimiter, start)) {
        const QString piece = text.mid(start, p - start);
        if (!(piece.isEmpty() && skipEmpty))
            list.append(piece);
        start = p + 1;
        // MaxCount pieces end the split and the rest of the text is dropped: "a,b,c" with 2 gives
        // ["a", "b"].
        if (maxCount > 0 && list.size() >= maxCount)
            break;
    }
    return int(list.size());
}

void SplitInTwo(const QString& s, QChar delimiter, QString& part1, QString& part2) {
    QStringList list;
    const int count = SplitDelimited(s, delimiter, list, 2, false);
    // Parts for which there is no piece keep their previous values.
    if (count > 0)
        part1 = list.at(0);
    if (count > 1)
        part2 = list.at(1);
}

void SplitInFour(const QString& s, QChar delimiter, QString& part1, QString& part2, QString& part3, QString& part4) {
    QStringList list;
    const int count = SplitDelimited(s, delimiter, list, 4, false);
    QString* parts[] = {&part1, &part2, &part3, &part4};
    // As for SplitInTwo, parts without a piece are left untouched.
    for (int i = 0; i < count; ++i)
        *parts[i] = list.at(i);
}

// Each string is converted to Windows-1252 and ended with a NUL, then one more NUL ends the list:
// ["a", "bc"] gives "a\0bc\0\0", 6 bytes. An empty list gives an empty buffer and 0.
int StringsToMultiSz(const QStringList& strings, QByteArray& buffer) {
    buffer.clear();
    if (strings.isEmpty())
        return 0;
    for (const QString& s : strings)
        buffer.append(ToWindows1252(s)).append('\0');
    buffer.append('\0');
    return int(buffer.size());
}

bool FindFirstToken(const QString& s, const QString& delimiter, QString& token, TFindTokenRec& rec) {
    token.clear();
    bool holdsDelimiter = false;
    // Only asks whether any single character of the delimiter occurs, not the whole delimiter;
    // when none does, the result is false and Rec is left as it was.
    for (const QChar c : delimiter)
        holdsDelimiter = holdsDelimiter || s.contains(c);
    if (!holdsDelimiter)
        return false;
    // The text must end with the whole delimiter, or its last token would never be found.
    rec.Text = s.endsWith(delimiter) ? s : s + delimiter;
    rec.Delimiter = delimiter;
    rec.Position = 0;
    return FindNextToken(token, rec);
}

bool FindNextToken(QString& token, TFindTokenRec& rec) {
    token.clear();
    // Case-sensitive search from Position. When nothing is left, Rec is cleared, so every later
    // call also returns false.
    const int p = PosFrom(rec.Delimiter, rec.Text, rec.Position);
    if (p == 0) {
        rec.Text.clear();
        rec.Delimiter.clear();
        return false;
    }
    // For "a; b;" with ";" the tokens are "a" and then "b" (from " b", trimmed), with Position
    // moving to 2 and then 5.
    token = TrimBlanksAndControls(rec.Text.mid(rec.Position, p - 1 - rec.Position));
    // Continue after the whole delimiter, so a delimiter of several characters is not cut into tokens.
    rec.Position = p - 1 + int(rec.Delimiter.size());
    return true;
}

TMatchResult MatchPattern(const QString& pattern, const QString& text) {
    return MatchFrom(pattern, 0, text, 0);
}

bool IsPatternMatch(const QString& pattern, const QString& text) {
    return MatchPattern(pattern, text) == mrValid;
}

bool IsPatternMatchText(const QString& text, const QString& pattern) {
    // The text comes first here, the pattern second, unlike IsPatternMatch; both are lowered to
    // ignore case.
    return IsPatternMatch(LowerCaseStr(pattern), LowerCaseStr(text));
}

TDateTime UnixToDateTime(std::uint32_t seconds) {
    constexpr double kUnixEpochDay = 25569.0; // 1970-01-01 in days since 1899-12-30
    // 86400 seconds a day, so 86400 gives 25570.0, 1970-01-02.
    return TDateTime(kUnixEpochDay + double(seconds) / 86400.0);
}

QString TimeFormatWithoutSeconds() {
    return QLocale().timeFormat(QLocale::ShortFormat).remove(QLatin1Char('s')).trimmed();
}

// Each spec is %[index:][-][width][.precision]type, and "%%" is a literal "%". An index picks the
// argument, and specs without one continue from the argument after it. A spec with an unknown type
// or no argument is copied as written, and one cut off by the end of the format is copied with the
// rest of the format.
QString Format(const QString& format, const QVariantList& args) {
    QString out;
    out.reserve(format.size() + 16);
    int nextArg = 0;
    const int n = int(format.size());
    int i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            ++i;
            continue;
        }
        const int start = i++;
        if (i < n && format.at(i) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        auto readNumber = [&](int& value) {
            bool any = false;
            value = 0;
            while (i < n && format.at(i).isDigit()) {
                value = value * 10 + format.at(i).digitValue();
                any = true;
                ++i;
            }
            return any;
        };
        int index = -1;
        const int beforeIndex = i;
        int number = 0;
        // Digits count as an index only when a ":" follows them; otherwise the position is reset
        // and they are read again as the width.
        if (readNumber(number) && i < n && format.at(i) == QLatin1Char(':')) {
            index = number;
            ++i;
        } else {
            i = beforeIndex;
        }
        bool left = false;
        if (i < n && format.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        int precision = -1;
        if (i < n && format.at(i) == QLatin1Char('.')) {
            ++i;
            readNumber(precision);
        }
        if (i >= n) {
            out.append(format.mid(start));
            break;
        }
        // The type letter matches in either case; only "X" gives upper-case hex digits.
        const QChar type = format.at(i++).toLower();
        const bool upperHex = format.at(i - 1) == QLatin1Char('X');
        const int argIndex = index >= 0 ? index : nextArg;
        // Nothing is consumed, so the following spec still starts from the same argument.
        if (argIndex >= args.size()) {
            out.append(format.mid(start, i - start));
            continue;
        }
        nextArg = argIndex + 1;
        const QVariant& arg = args.at(argIndex);
        QString value;
        bool known = true;
        switch (type.unicode()) {
        case 's':
            value = arg.toString();
            if (precision >= 0)
                value.truncate(precision);
            break;
        case 'd':
        case 'u': {
            const qlonglong v = arg.toLongLong();
            // An Int given to "u" is read as a 32-bit unsigned value: -1 prints as 4294967295.
            if (type == QLatin1Char('u') && arg.metaType().id() == QMetaType::Int)
                value = QString::number(quint32(qint32(v)));
            else
                value = QString::number(v);
            // The precision is the minimum number of digits, zero-filled after the sign: "%.3d"
            // with -5 gives "-005".
            if (precision > 0) {
                const bool negative = value.startsWith(QLatin1Char('-'));
                QString digits = negative ? value.mid(1) : value;
                value =
                    (negative ? QStringLiteral("-") : QString()) + digits.rightJustified(precision, QLatin1Char('0'));
            }
            break;
        }
        case 'x': {
            const qlonglong v = arg.toLongLong();
            // An Int is shown in 32 bits (-1 as "ffffffff"), any other type in 64 bits.
            value = arg.metaType().id() == QMetaType::Int ? QString::number(quint32(qint32(v)), 16)
                                                          : QString::number(quint64(v), 16);
            if (upperHex)
                value = value.toUpper();
            if (precision > 0)
                value = value.rightJustified(precision, QLatin1Char('0'));
            break;
        }
        case 'f':
        case 'n':
            // "n" prints the same as "f" here, without thousands separators, with 2 decimals
            // unless a precision is given.
            value = QString::number(arg.toDouble(), 'f', precision >= 0 ? precision : 2);
            break;
        case 'e':
            value = QString::number(arg.toDouble(), 'e', precision >= 0 ? precision : 15);
            break;
        case 'g':
            value = QString::number(arg.toDouble(), 'g', precision >= 0 ? precision : 15);
            break;
        case 'p':
            // Always 16 upper-case hex digits.
            value = QString::number(arg.toULongLong(), 16).toUpper().rightJustified(16, QLatin1Char('0'));
            break;
        default:
            known = false;
            break;
        }
        if (!known) {
            out.append(format.mid(start, i - start));
            continue;
        }
        // The width pads with spaces, to the right when "-" was given and to the left otherwise.
        out.append(Padded(value, width, left));
    }
    return out;
}

QByteArray ToWindows1252(const QString& text) {
    return ansi::FromUnicode(text);
}

QString FromWindows1252(const QByteArray& bytes) {
    return ansi::ToUnicode(bytes);
}

QString ChangeFileExt(const QString& fileName, const QString& extension) {
    // Scans back from the end but stops at "/", "\" or ":", so a dot in a folder name or drive is
    // not taken: ChangeFileExt("dir.x\file", ".bak") gives "dir.x\file.bak", and "a.txt" gives
    // "a.bak".
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        const QChar c = fileName.at(i);
        if (c == QLatin1Char('.'))
            return fileName.left(i) + extension;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            break;
    }
    return fileName + extension;
}
