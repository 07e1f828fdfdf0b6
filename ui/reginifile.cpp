/*
 * Gives INI-style section and ident access over one registry key. The constructor opens the key
 * named by the file name, creating it if it is missing. Each section read, write or delete goes
 * through InSection, which makes the section's subkey current, runs the work and then returns to
 * the object's own key. Reads fall back to the caller's default when the object, the section or
 * the value is missing. WriteString throws when the section cannot be opened or created, and
 * integers and Booleans are stored as decimal text through ReadString and WriteString.
 */
#include "ui/reginifile.h"

TRegIniFile::TRegIniFile(const QString& fileName, REGSAM access) : TRegistry(access), FFileName(fileName) {
    // The result is not checked here; each section method tests IsOpen before touching a key.
    OpenKey(FFileName, true);
}

bool TRegIniFile::ReopenUnder(HKEY root) {
    // The current key is closed before the root changes, so the OpenKey below resolves FFileName
    // under the new root.
    CloseKey();
    SetRootKey(root);
    return OpenKey(FFileName, true);
}

template <typename Work> bool TRegIniFile::InSection(const QString& section, bool create, Work work) {
    if (!IsOpen())
        return false;
    // An empty section means the object's own key, which is already current, so no key switching
    // happens.
    if (section.isEmpty()) {
        work();
        return true;
    }
    // Sections are opened from the object's own key; afterwards the object is back on that key.
    const QString path = QStringLiteral("\\") + FFileName + QStringLiteral("\\") + section;
    // Reads pass create as false, so a missing section is reported as false and is never created.
    if (!create && !KeyExists(path))
        return false;
    if (!OpenKey(path, create)) {
        // The object's key is reopened even on failure, so the next call starts from the object's
        // key whatever the failed open left current.
        OpenKey(QStringLiteral("\\") + FFileName, false);
        return false;
    }
    // If work throws, the object's key is restored before the exception continues, so between
    // calls the current key is always the object's key.
    try {
        work();
    } catch (...) {
        OpenKey(QStringLiteral("\\") + FFileName, false);
        throw;
    }
    OpenKey(QStringLiteral("\\") + FFileName, false);
    return true;
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) {
    // Starts as the default, so a closed object, a missing section and a missing value all return
    // it.
    QString result = defaultValue;
    InSection(section, false, [&] {
        if (TRegistry::ValueExists(ident))
            result = TRegistry::ReadString(ident);
    });
    return result;
}

int TRegIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) {
    bool ok = false;
    // Reading with an empty default makes a missing value fail toInt and yield defaultValue;
    // trimmed lets " 42 " parse as 42.
    const int value = ReadString(section, ident, QString()).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool TRegIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) {
    // Any nonzero number is true; a missing or non-numeric value becomes the default, passed in as
    // 1 or 0.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    // create is true, so a missing section key is made; a false result (closed object or
    // unopenable section) becomes an exception.
    if (!InSection(section, true, [&] { TRegistry::WriteString(ident, value); }))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(ident));
}

void TRegIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void TRegIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegIniFile::SectionExists(const QString& section) {
    return IsOpen() && KeyExists(QStringLiteral("\\") + FFileName + QStringLiteral("\\") + section);
}

bool TRegIniFile::ValueExists(const QString& section, const QString& ident) {
    bool exists = false;
    InSection(section, false, [&] { exists = TRegistry::ValueExists(ident); });
    return exists;
}

// Deletes the value ident inside the section, not a key; a missing section does nothing.
void TRegIniFile::DeleteKey(const QString& section, const QString& ident) {
    InSection(section, false, [&] { DeleteValue(ident); });
}

void TRegIniFile::EraseSection(const QString& section) {
    // An empty section is skipped, so this call can never delete the object's own key.
    if (IsOpen() && !section.isEmpty())
        TRegistry::DeleteKey(QStringLiteral("\\") + FFileName + QStringLiteral("\\") + section);
}

void TRegIniFile::ReadSection(const QString& section, QStringList& idents) {
    idents.clear();
    InSection(section, false, [&] { GetValueNames(idents); });
}

void TRegIniFile::ReadSections(QStringList& sections) {
    sections.clear();
    // Between calls the current key is the object's key, so its subkey names are the sections.
    if (IsOpen())
        GetKeyNames(sections);
}
