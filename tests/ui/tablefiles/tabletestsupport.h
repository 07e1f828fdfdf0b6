#pragma once
// Tables of the program's shapes and helpers for the table-file tests.
#include "tests/ui/tablefiles/machinetable.h"
#include "ui/tablefiles/binarystreamformat.h"
#include "ui/tablefiles/csvstreamformat.h"

#include <QBuffer>
#include <memory>
#include <ostream>

#include "tests/common/testsupport.h"

/// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tablefiles_test {

inline std::unique_ptr<TkbmMemTable> QueueTable() {
    auto table = std::make_unique<TkbmMemTable>(QStringLiteral("tbServiceInstall"));
    table->AddField(QStringLiteral("ID"), ftAutoInc);
    table->AddField(QStringLiteral("ProviderName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Provider"));
    table->AddField(QStringLiteral("DomainName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Domain"));
    table->AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
    table->Open();
    return table;
}

/// Gives the table a row of its own ("KEEP-ME"), which a load that fails must leave as it is.
inline void AddKeptRow(TkbmMemTable& table) {
    table.Append();
    table.FieldByName("MachineName")->SetAsString("KEEP-ME");
    table.Post();
}

inline std::unique_ptr<TkbmMemTable> CredentialTable() {
    auto table = std::make_unique<TkbmMemTable>(QStringLiteral("tbAltCredentials"));
    table->AddField(QStringLiteral("Domain"), ftString, 150);
    table->AddField(QStringLiteral("UserName"), ftString, 150);
    table->AddField(QStringLiteral("Password"), ftString, 150);
    table->AddField(QStringLiteral("Description"), ftString, 255);
    table->Open();
    return table;
}

/// The main window's binary settings: definitions saved but not loaded, invisible fields saved.
inline void UseProgramSettings(TkbmCustomBinaryStreamFormat& format) {
    format.sfNonVisible = sfSaveNonVisible;
    format.sfDef = sfSaveDef;
    format.sfIndexDef = sfSaveIndexDef;
}

inline QByteArray Fixture(const char* name) {
    return testsupport::ReadFile(testsupport::DataPath(QString::fromLatin1(name)));
}

inline QByteArray SaveToBytes(TkbmMemTable& table, TMemTableFormat& format) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    table.SaveToStreamViaFormat(buffer, &format);
    return buffer.data();
}

inline void LoadFromBytes(TkbmMemTable& table, TMemTableFormat& format, const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    table.LoadFromStreamViaFormat(buffer, &format);
}

/// Every row as text, "|" between fields ("<null>" for null), to compare whole tables.
inline QStringList Rows(TkbmMemTable& table) {
    QStringList rows;
    for (int row = 0; row < table.RecordCount(); ++row) {
        QStringList values;
        for (int field = 0; field < table.FieldCount(); ++field) {
            const QVariant value = table.RowValue(row, field);
            values << (value.isValid() ? value.toString() : QStringLiteral("<null>"));
        }
        rows << values.join(u'|');
    }
    return rows;
}

inline QStringList FieldNames(const TkbmMemTable& table) {
    QStringList names;
    for (const TField* field : table.Fields())
        names << field->FieldName() + u':' + FieldTypeName(field->DataType());
    return names;
}

} // namespace tablefiles_test
