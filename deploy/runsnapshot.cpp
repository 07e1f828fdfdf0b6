#include "deploy/runsnapshot.h"

const TAltCredentialRow* TRunSnapshot::FindAltCredential(const QString& domain) const {
    for (const TAltCredentialRow& row : AltCredentials) {
        if (row.Domain.compare(domain, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}
