/*
 * Turns plain passwords into the run's stored credential form, reads them back through
 * TAltCredentials::DecodePassword, and finds a run's credential row by domain.
 */
#include "deploy/runsnapshot.h"

#include "core/base64.h"
#include "deploy/altcredentials.h"
#include "platform/codepage/ansicodepage.h"

TAltCredentialRow TAltCredentialRow::FromPlain(const QString& domain, const QString& userName,
                                               const QString& password) {
    // The password goes to ANSI bytes, then Base64; Base64 is ASCII, so Latin-1 reads it back as
    // text unchanged.
    return {domain, userName, QString::fromLatin1(Base64Encode(ansi::FromUnicode(password)))};
}

QString TAltCredentialRow::DecodedPassword() const {
    return TAltCredentials::DecodePassword(Password);
}

const TAltCredentialRow* TRunSnapshot::FindAltCredential(const QString& domain) const {
    for (const TAltCredentialRow& row : AltCredentials) {
        // The first row in table order wins, so a later duplicate domain is never returned.
        if (row.Domain.compare(domain, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}
