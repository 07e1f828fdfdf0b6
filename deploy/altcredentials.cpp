/*
 * Keeps the alternate credentials in a four-field in-memory table written as a binary table file,
 * and checks and stores what the credential editor sends. Load reads the file once and sets
 * m_loadedOk, which Save then uses to decide whether the file may be written over. Passwords go in
 * through EncodePassword as Base64 of their 8-bit code-page bytes and come back through
 * DecodePassword. Look-ups by domain scan a copy of the stored rows, so they leave the cursor
 * where it is.
 */
#include "deploy/altcredentials.h"

#include "core/base64.h"
#include "platform/codepage/ansicodepage.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>

const TAltCredentialRecord* FindCredentialFor(const std::vector<TAltCredentialRecord>& rows, const QString& domain) {
    for (const TAltCredentialRecord& row : rows) {
        // The first row whose domain matches without letter case wins; rows differing only in case
        // after it are never returned.
        if (row.Domain.compare(domain, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// The order of these fields fixes the indices 0 to 3 that RowValues and CopyCredentialRows read by
// number.
TAltCredentials::TAltCredentials() : m_table(QStringLiteral("tbAltCredentials")), m_format(MakeMainBinaryFormat()) {
    m_table.AddField(QStringLiteral("Domain"), ftString, kDomainFieldSize);
    m_table.AddField(QStringLiteral("UserName"), ftString, kUserNameFieldSize);
    m_table.AddField(QStringLiteral("Password"), ftString, kPasswordFieldSize);
    m_table.AddField(QStringLiteral("Description"), ftString, kDescriptionFieldSize);
    // The table holds only a raw pointer to the format this object owns. m_format is destroyed
    // before m_table, so the destructor clears the pointer first.
    m_table.DefaultFormat = m_format.get();
    m_table.Open();
}

TAltCredentials::~TAltCredentials() {
    m_table.DefaultFormat = nullptr;
}

QString TAltCredentials::FilePath() const {
    // An empty folder falls back to the program's own files folder.
    return QDir(m_folder.isEmpty() ? OwnFilesFolder() : m_folder).filePath(FileName());
}

void TAltCredentials::Load() {
    const QString path = FilePath();
    try {
        LoadTableFile(m_table, path, true);
        m_loadedOk = true;
    } catch (const std::exception&) {
        m_table.EmptyTable();
        // A missing file loses nothing, so saving stays allowed; an existing file that failed to
        // read blocks every later save.
        m_loadedOk = !QFileInfo::exists(path);
    }
    m_table.First();
}

TCredentialSaveResult TAltCredentials::Save() {
    TCredentialSaveResult result;
    // Existence is checked again here: if the unreadable file has gone since start, the table may
    // be written.
    if (!m_loadedOk && QFileInfo::exists(FilePath())) {
        result.Error = QStringLiteral("\"%1\" could not be read at start and has been left as it is; the credentials "
                                      "are not saved.")
                           .arg(QDir::toNativeSeparators(FilePath()));
        return result;
    }
    try {
        // Owner-only: the file holds passwords, and Base64 hides none of them.
        m_table.SaveToFile(FilePath(), true);
    } catch (const EMemTableError& e) {
        result.Error = QStringLiteral("The credentials could not be saved.\r%1").arg(e.Message());
        return result;
    } catch (const std::exception& e) {
        result.Error = QStringLiteral("The credentials could not be saved.\r%1").arg(QString::fromLocal8Bit(e.what()));
        return result;
    }
    // Once written, the file holds this table, so later saves are no longer blocked.
    m_loadedOk = true;
    result.Ok = true;
    return result;
}

std::optional<QByteArray> TAltCredentials::EncodePassword(const QString& password, QString* refusal) {
    bool lossless = true;
    // lossless turns false when a character has no byte in the 8-bit code page.
    const QByteArray bytes = ansi::FromUnicode(password, &lossless);
    if (!lossless) {
        if (refusal)
            *refusal = QStringLiteral("The password holds characters that cannot be stored.");
        return std::nullopt;
    }
    // Base64 takes 4 characters per 3 bytes, rounded up: 111 bytes give 148 characters, which fit
    // in 150, while 112 bytes give 152, which do not.
    if (Base64EncodedLength(int(bytes.size())) > kPasswordFieldSize) {
        if (refusal)
            *refusal = QStringLiteral("The password is too long: at most 111 characters can be stored.");
        return std::nullopt;
    }
    return Base64Encode(bytes);
}

QString TAltCredentials::DecodePassword(const QString& stored) {
    // The stored Base64 text is plain ASCII, so Latin-1 gives its bytes unchanged.
    return ansi::ToUnicode(Base64Decode(stored.toLatin1()));
}

bool TAltCredentials::EditorOkEnabled(const QString& domain, const QString& userName, const QString& password) {
    return !domain.isEmpty() && !userName.isEmpty() && !password.isEmpty();
}

QString TAltCredentials::StoreFromEditor(TEditorMode mode, const QString& domain, const QString& userName,
                                         const QString& password, const QString& description, TCredentialField* field) {
    auto refuse = [field](TCredentialField about, const QString& text) {
        if (field)
            *field = about;
        return text;
    };
    // Field starts at None, and the empty-field refusal leaves it there.
    if (field)
        *field = TCredentialField::None;
    if (!EditorOkEnabled(domain, userName, password))
        return QStringLiteral("Please fill required fields!");
    // The length check and the duplicate test both use the upper-case text, since that is what
    // gets stored and upper-casing can change a text's length.
    const QString upperDomain = domain.toUpper();
    // The table would keep only the start of a longer text: it is refused as a password too long is.
    const struct {
        // References to the strings above, valid only within this call.
        const QString& Text;
        int Size;
        TCredentialField Field;
        const char* Name;
    } texts[] = {{upperDomain, kDomainFieldSize, TCredentialField::Domain, "domain or workgroup name"},
                 {userName, kUserNameFieldSize, TCredentialField::UserName, "user name"},
                 {description, kDescriptionFieldSize, TCredentialField::Description, "description"}};
    for (const auto& text : texts) {
        // Size counts UTF-16 code units: a user name of 151 characters is refused, one of 150 is
        // stored.
        if (text.Text.size() > text.Size)
            return refuse(text.Field, QStringLiteral("The %1 is too long: at most %2 characters can be stored.")
                                          .arg(QLatin1String(text.Name))
                                          .arg(text.Size));
    }
    QString refusal;
    const std::optional<QByteArray> encoded = EncodePassword(password, &refusal);
    if (!encoded)
        return refuse(TCredentialField::Password, refusal);
    try {
        if (mode == emEdit) {
            // An edit needs a current row to change.
            if (m_table.CurrentRow() < 0)
                return QStringLiteral("Failed save alt-credential data");
            m_table.Edit();
        } else if (mode == emAdd) {
            const std::vector<TAltCredentialRecord> rows = CopyCredentialRows();
            // Every stored row counts, filtered or not, compared exactly against the upper-case
            // domain.
            if (std::any_of(rows.begin(), rows.end(),
                            [&](const TAltCredentialRecord& row) { return row.Domain == upperDomain; }))
                return refuse(TCredentialField::Domain, QStringLiteral("Domain/Workgroup already exist!"));
            m_table.Append();
            m_table.FieldByName(QStringLiteral("Domain"))->SetAsString(upperDomain);
        } else {
            // Any other mode stores nothing and returns the empty text of success.
            return {};
        }
        // In emEdit only these three fields change; the current row's domain is left untouched.
        m_table.FieldByName(QStringLiteral("UserName"))->SetAsString(userName);
        m_table.FieldByName(QStringLiteral("Password"))->SetAsString(QString::fromLatin1(*encoded));
        m_table.FieldByName(QStringLiteral("Description"))->SetAsString(description);
        m_table.Post();
    } catch (const std::exception&) {
        // Cancel runs only when an edit or insert had begun, dropping the half-set values so the
        // table is not left mid-edit.
        if (m_table.State() == dsEdit || m_table.State() == dsInsert)
            m_table.Cancel();
        return QStringLiteral("Failed save alt-credential data");
    }
    return {};
}

TAltCredentialRecord TAltCredentials::RowValues(int row) const {
    TAltCredentialRecord record;
    record.Domain = m_table.RowValue(row, 0).toString();
    record.UserName = m_table.RowValue(row, 1).toString();
    record.Password = DecodePassword(m_table.RowValue(row, 2).toString());
    record.Description = m_table.RowValue(row, 3).toString();
    return record;
}

TAltCredentialRecord TAltCredentials::CurrentValues() const {
    const int row = m_table.CurrentRow();
    // With no current row the editor gets an empty record.
    return row < 0 ? TAltCredentialRecord{} : RowValues(row);
}

void TAltCredentials::DeleteCurrent() {
    try {
        if (m_table.CurrentRow() >= 0)
            m_table.Delete();
    } catch (const std::exception&) {
        // A failed delete leaves the row; the window refreshes its buttons either way.
    }
}

void TAltCredentials::ClearAll() {
    EmptyTableRows(m_table);
}

std::optional<TAltCredentialRecord> TAltCredentials::FindCredential(const QString& domain) const {
    const std::vector<TAltCredentialRecord> rows = CopyCredentialRows();
    const TAltCredentialRecord* row = FindCredentialFor(rows, domain);
    if (!row)
        return std::nullopt;
    return *row;
}

std::vector<TAltCredentialRecord> TAltCredentials::CopyCredentialRows() const {
    // Every stored row: a filter of the credentials window hides rows from the window only, never from a run
    // or from the test for a domain already there.
    std::vector<TAltCredentialRecord> rows;
    // The stored count includes rows marked deleted, so this can reserve more than is used.
    rows.reserve(size_t(m_table.StoredRecordCount()));
    auto text = [](const TRecordView& record, int field) {
        return record.IsNull(field) ? QString() : record.Text(field);
    };
    for (int i = 0; i < m_table.StoredRecordCount(); ++i) {
        const TStoredRecord& stored = m_table.StoredRecord(i);
        // A deleted row stays among the stored records with this status, and is skipped.
        if (stored.Status == usDeleted)
            continue;
        const TRecordView record = TRecordView::Of(m_table.Layout(), stored.Data);
        rows.push_back({text(record, 0), text(record, 1), DecodePassword(text(record, 2)), text(record, 3)});
    }
    return rows;
}
