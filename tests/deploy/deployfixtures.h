#pragma once
// Fixtures of the deployment's own files (tests/data/deploy, written by tests/data/make_deploy_fixtures.py)
// and a temporary folder to write them to.
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace deploytest {

inline QString FixturePath(const char* name) {
    return testsupport::DataPath(QStringLiteral("deploy/") + QString::fromLatin1(name));
}

inline QByteArray Fixture(const char* name) {
    return testsupport::ReadFile(FixturePath(name));
}

/// A temporary folder with helpers to place fixtures in it.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()); }
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QString CopyFixture(const char* fixture, const QString& as) const {
        const QString target = File(as);
        testsupport::WriteFile(target, Fixture(fixture));
        return target;
    }
    QByteArray Read(const QString& name) const { return testsupport::ReadFile(File(name)); }

private:
    QTemporaryDir m_dir;
};

} // namespace deploytest
