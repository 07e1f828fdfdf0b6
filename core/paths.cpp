/*
 * Splits and joins Windows-style paths with "\" and "/" both counted as separators: LastDelimiter
 * finds the last one, the extract helpers cut around it, and StaysInsideFolder checks each
 * component of a relative name.
 */
#include "core/paths.h"

namespace {

// Returns -1 when there is no separator, so ExtractFileName's +1 starts at 0 and gives the whole
// path.
qsizetype LastDelimiter(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsPathDelimiter(path[i]))
            return i;
    }
    return -1;
}

} // namespace

bool IsPathDelimiter(QChar c) {
    return c == u'\\' || c == u'/';
}

QString ExcludeTrailingBackslash(const QString& path) {
    qsizetype size = path.size();
    // Drops every trailing separator, not just one: "\\" alone gives an empty text.
    while (size > 0 && IsPathDelimiter(path[size - 1]))
        --size;
    return path.left(size);
}

QString JoinPath(const QString& folder, const QString& name) {
    // "C:\Tools\" and "a.exe" give "C:\Tools\a.exe"; an empty folder gives "\a.exe".
    return ExcludeTrailingBackslash(folder) + u'\\' + name;
}

QString ExtractFileDir(const QString& path) {
    const qsizetype delimiter = LastDelimiter(path);
    return delimiter < 0 ? QString() : path.left(delimiter);
}

QString ExtractFilePath(const QString& path) {
    const qsizetype delimiter = LastDelimiter(path);
    return delimiter < 0 ? QString() : path.left(delimiter + 1);
}

QString ExtractFileName(const QString& path) {
    return path.mid(LastDelimiter(path) + 1);
}

QString LastPathName(const QString& path) {
    return ExtractFileName(ExcludeTrailingBackslash(path));
}

bool StaysInsideFolder(const QString& name) {
    if (name.isEmpty())
        return true;
    if (IsPathDelimiter(name[0]))
        return false;
    if (name.size() >= 2 && name[0].isLetter() && name[1] == u':')
        return false;
    qsizetype start = 0;
    // The loop runs one index past the end, so the last component is checked too: in "a/..", i
    // reaches 4 and the part ".." is refused.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsPathDelimiter(name[i]))
            continue;
        const QStringView part = QStringView(name).mid(start, i - start);
        start = i + 1;
        bool dotsAndBlanks = true;
        for (QChar c : part)
            dotsAndBlanks = dotsAndBlanks && (c == u'.' || c == u' ');
        // A part with a single dot, such as "." or ". ", names the folder itself and passes.
        if (dotsAndBlanks && part.count(u'.') >= 2)
            return false;
    }
    return true;
}
