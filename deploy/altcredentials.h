#pragma once
// Alternate credentials per domain or workgroup: the table tbAltCredentials, the file
// "AlternateCredentials.acr" beside the program (a binary table file, passwords as Base64 text), what the
// credential editor checks and stores, and the look-up by domain that a run makes.
//
// The file is read once at start. When it exists but cannot be read, the table starts empty and the file
// is never written over, so a damaged or locked file does not lose its credentials to an empty table.
#include "deploy/editormode.h"
#include "deploy/tablefilesettings.h"
#include "platform/data/memtable.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

/// One credential as plain values, its password decoded.
struct TAltCredentialRecord {
    QString Domain;
    QString UserName;
    QString Password;
    QString Description;
};

/// The row of a domain among copied rows, without letter case; nullptr when none.
const TAltCredentialRecord* FindCredentialFor(const std::vector<TAltCredentialRecord>& rows, const QString& domain);

/// The editor's fields, to tell which one a refusal is about.
enum class TCredentialField { None, Domain, UserName, Password, Description };

struct TCredentialSaveResult {
    bool Ok = false;
    QString Error;
};

class TAltCredentials {
public:
    /// Characters the fields hold (the password's as its stored Base64 text).
    static constexpr int kDomainFieldSize = 150;
    static constexpr int kUserNameFieldSize = 150;
    static constexpr int kPasswordFieldSize = 150;
    static constexpr int kDescriptionFieldSize = 255;

    TAltCredentials();
    ~TAltCredentials();
    TAltCredentials(const TAltCredentials&) = delete;
    TAltCredentials& operator=(const TAltCredentials&) = delete;

    TkbmMemTable& Table() { return m_table; }
    int Count() const { return m_table.RecordCount(); }

    static QString FileName() { return QStringLiteral("AlternateCredentials.acr"); }
    QString FilePath() const;
    void SetFolder(const QString& folder) { m_folder = folder; }

    /// At start: reads the file; every error leaves the table empty and is not reported.
    void Load();
    /// Whether the table may be written to the file: it was read whole, or there was no file to lose.
    bool LoadedOk() const { return m_loadedOk; }
    /// "&OK" of the credentials window. A file that could not be read is left alone.
    TCredentialSaveResult Save();

    /// The Base64 text a password is stored as, or the refusal: a password with characters the stored
    /// 8-bit text cannot hold, or whose Base64 text exceeds the field (more than 111 characters).
    static std::optional<QByteArray> EncodePassword(const QString& password, QString* refusal = nullptr);
    static QString DecodePassword(const QString& stored);

    /// The editor's "&OK": "Please fill required fields!", "Domain/Workgroup already exist!" (emAdd, exact
    /// comparison of the upper-case domain), a password that cannot be stored, a text longer than its field
    /// (refused, never cut short), or a failure while storing ("Failed save alt-credential data"); empty when
    /// stored. Field tells which field a refusal is about. The domain is stored in upper case; in emEdit the
    /// current row's domain stays as it is.
    QString StoreFromEditor(TEditorMode mode, const QString& domain, const QString& userName, const QString& password,
                            const QString& description, TCredentialField* field = nullptr);
    /// The editor's OK button is enabled when domain, user name and password are all given.
    static bool EditorOkEnabled(const QString& domain, const QString& userName, const QString& password);

    /// The values "&Edit" shows: the current row, its password decoded.
    TAltCredentialRecord CurrentValues() const;
    void DeleteCurrent();
    void ClearAll();
    /// "&Edit", "&Delete", "&Clear All" are enabled with rows.
    bool RowCommandsEnabled() const { return Count() > 0; }

    /// The row of a domain, found without letter case and without moving the cursor, also while a filter
    /// hides it.
    std::optional<TAltCredentialRecord> FindCredential(const QString& domain) const;
    /// Every row as plain values, for a run's own copy; rows a filter hides included.
    std::vector<TAltCredentialRecord> CopyCredentialRows() const;

private:
    TAltCredentialRecord RowValues(int row) const;

    TkbmMemTable m_table;
    std::unique_ptr<TkbmBinaryStreamFormat> m_format;
    QString m_folder;
    bool m_loadedOk = false;
};
