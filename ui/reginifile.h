#pragma once
// The registry ini object: a key of the registry read and written like an INI file. Sections are
// subkeys of the object's key (an empty section is the key itself), idents are value names (an empty
// ident is the key's default value), and every value is stored as text: integers in decimal, Booleans
// as "0" and "1".
#include "platform/win/registryobject.h"

#include <QString>
#include <QStringList>

class TRegIniFile : public TRegistry {
public:
    /// Opens (creating when missing) FileName below HKEY_CURRENT_USER with full access.
    explicit TRegIniFile(const QString& fileName, REGSAM access = KEY_ALL_ACCESS);

    /// The key path below the root that the object was opened on.
    const QString& FileName() const { return FFileName; }
    /// Whether the object holds an open key (false when it could not be opened or created).
    bool IsOpen() const { return CurrentKey() != nullptr; }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue);
    /// The value as a decimal integer; the default when it is missing or not a number.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue);
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue);
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);

    bool SectionExists(const QString& section);
    bool ValueExists(const QString& section, const QString& ident);
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);
    void ReadSection(const QString& section, QStringList& idents);
    void ReadSections(QStringList& sections);

protected:
    /// Reopens the object's key under another root (closing the current key first); creates it when
    /// missing. False when it neither opens nor can be created.
    bool ReopenUnder(HKEY root);

private:
    /// Runs Work with the section's key as the current key and goes back to the object's key after.
    template <typename Work> bool InSection(const QString& section, bool create, Work work);

    QString FFileName;
};
