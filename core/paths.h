#pragma once
// Windows path helpers shared by the file, shortcut and service code. "\" and "/" both separate: the
// first in every Windows path, the second in the native paths of this computer.
#include <QString>

bool IsPathDelimiter(QChar c);
/// The path without its trailing separators ("C:\Tools\" gives "C:\Tools").
QString ExcludeTrailingBackslash(const QString& path);
/// Folder + "\" + name, without doubling a separator the folder already ends with.
QString JoinPath(const QString& folder, const QString& name);
/// The folder part of a path without its trailing separator; empty when the path has none.
QString ExtractFileDir(const QString& path);
/// The folder part with its trailing separator ("C:\Tools\" of "C:\Tools\app.exe"); empty without one.
QString ExtractFilePath(const QString& path);
/// The text after the last separator (the whole path when it has none).
QString ExtractFileName(const QString& path);
/// The last name of a path, trailing separators ignored ("Tools" of "C:\Tools\").
QString LastPathName(const QString& path);
/// Whether a name taken below a folder (a shortcut's link name, the name a copy writes) stays inside it: it
/// does not start with a separator (rooted, or a "\\server\share"), carries no drive ("C:") and has no ".."
/// component, with either separator. A component of only dots and blanks that holds two dots counts as "..".
/// An empty name names nothing outside the folder.
bool StaysInsideFolder(const QString& name);
