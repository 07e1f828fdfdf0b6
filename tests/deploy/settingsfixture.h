/*
 * Each test gets its own copy of a network that is generated once for the suite, so registry
 * writes made in one test never reach the next. SetUpTestSuite builds the network into Generated.
 * SetUp then copies it, opens the copy as Net and initializes the registry services, and it must
 * finish before any helper runs. PutString, PutDword and Stored address a section below
 * ProgramRegistryKey through SectionKey. FailNext arms an access-denied fault on one named call of
 * Net, and TearDown clears every armed fault.
 */
#pragma once
// A one-machine network whose current-user registry starts empty in every test, for the windows that keep
// their settings under the program's key; values are planted and read back through the registry object.
#include "core/registry.h"
#include "deploy/machinesetting.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/simnetfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace settingsnet {

class SettingsRegistryTest : public ::testing::Test {
protected:
    // Runs once before the first test; the JSON describes a single domain CORP whose only machine,
    // ADMINPC, is also the local machine, with netadmin logged on as an administrator.
    static void SetUpTestSuite() {
        Generated = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(R"({
          "seed": 7, "localMachine": "ADMINPC",
          "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
          "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP"]}],
          "domains": [{"name": "CORP", "kind": "domain",
                       "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true}]}],
          "machines": [{"name": "ADMINPC", "domain": "CORP", "os": "xp", "address": "10.9.0.5",
                        "profiles": ["netadmin"], "loggedOn": "netadmin"}]})",
                                                 Generated->path()));
    }
    // Resetting the pointer destroys the QTemporaryDir, which by default deletes the generated
    // files with it.
    static void TearDownTestSuite() { Generated.reset(); }

    void SetUp() override {
        // A fresh directory for each test, so the generated original is never written to.
        Copy = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::CopyNetwork(Generated->path(), Copy->path()));
        // If opening fails, the assertion ends SetUp here and the registry services are never
        // initialized.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
        InitializeRegistryServices();
    }
    void TearDown() override { Net->ClearFaults(); }

    // For section "Columns" this gives a backslash, then ProgramRegistryKey, a backslash and
    // "Columns".
    static QString SectionKey(const QString& section) { return u'\\' + ProgramRegistryKey + u'\\' + section; }

    void PutString(const QString& section, const QString& name, const QString& value) {
        TRegistry registry;
        // Passing true creates the key if it is missing; a failed open ends the helper through the
        // assertion without writing.
        ASSERT_TRUE(registry.OpenKey(SectionKey(section), true));
        registry.WriteString(name, value);
    }
    void PutDword(const QString& section, const QString& name, qint32 value) {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(SectionKey(section), true));
        registry.WriteInteger(name, value);
    }
    /// The stored text, or "<missing>".
    QString Stored(const QString& section, const QString& name) {
        TRegistry registry(KEY_READ);
        // A missing key and a missing value both give "<missing>", so a test cannot tell the two
        // apart.
        if (!registry.OpenKey(SectionKey(section), false) || !registry.ValueExists(name))
            return QStringLiteral("<missing>");
        return registry.ReadString(name);
    }
    void FailNext(const char* call, int times = -1) {
        // The fault reports ERROR_ACCESS_DENIED for calls with the given name; times is passed on
        // unchanged in the fault record.
        Net->SetFault(QString(), QString::fromLatin1(call), simnet::TSimFault{ERROR_ACCESS_DENIED, {}, times});
    }

    // Static, so it is shared by every test in the suite and lives from SetUpTestSuite until
    // TearDownTestSuite.
    static inline std::unique_ptr<QTemporaryDir> Generated;
    std::unique_ptr<QTemporaryDir> Copy;
    simnet::TSimNetwork* Net = nullptr;
    TScriptedDialogs Dialogs;
};

} // namespace settingsnet
