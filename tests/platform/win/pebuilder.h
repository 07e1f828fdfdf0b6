#pragma once
// Builds small Windows executables for the tests: a PE image (32 or 64 bit) with a code section and a
// resource section, and the VS_VERSIONINFO block that goes into its version resource.
#include "platform/win/version.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace pebuilder {

/// One StringFileInfo table: its "llllcccc" key and its name/value pairs in order.
struct TStringTable {
    QString LangCodePage;
    QList<QPair<QString, QString>> Strings;
};

class TVersionInfoBuilder {
public:
    TVersionInfoBuilder();

    void SetFileVersion(WORD major, WORD minor, WORD release, WORD build);
    void SetProductVersion(WORD major, WORD minor, WORD release, WORD build);

    VS_FIXEDFILEINFO Fixed{};
    /// When set, the root value is these bytes instead of Fixed (a short or odd fixed-info value).
    QByteArray FixedOverride;
    bool HasFixedOverride = false;
    QList<TStringTable> StringTables;
    QList<LANGANDCODEPAGE> Translations;
    /// Some resource compilers store a string's value length in bytes rather than in characters.
    bool StringLengthsInBytes = false;
    QString RootKey = QStringLiteral("VS_VERSION_INFO");

    QByteArray Build() const;
};

/// A typical version block: 2.0.10.25, US English / Windows-1252, the usual string names.
TVersionInfoBuilder StandardVersionInfo();

class TPeBuilder {
public:
    bool Pe32Plus = false;
    /// Without it the resource section is still written but no data directory points at it.
    bool ResourceDirectoryEntry = true;

    void AddResource(WORD type, WORD name, WORD language, const QByteArray& data);
    /// A resource whose type is a string (such as "TYPELIB") rather than a number.
    void AddNamedTypeResource(const QString& type, WORD name, WORD language, const QByteArray& data);

    struct TImage {
        QByteArray Bytes;
        qsizetype ResourceOffset = 0; // file offset of the resource section
        qsizetype ResourceSize = 0;   // bytes of resource data in it (before the file alignment padding)
    };
    TImage Build() const;

private:
    struct TResource {
        QString TypeName; // empty for a numeric type
        WORD Type;
        WORD Name;
        WORD Language;
        QByteArray Data;
    };
    QList<TResource> Resources;
};

/// An executable holding just the given version block as its version resource.
QByteArray ExecutableWithVersion(const QByteArray& versionBlock, bool pe32Plus = false);

} // namespace pebuilder
