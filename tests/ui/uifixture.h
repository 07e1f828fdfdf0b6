#pragma once
// A one-machine network for the window tests: the local computer ADMINPC with the logon's own
// current-user hive, so preferences written under HKEY_CURRENT_USER stay in the test's copy.
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "ui/qvybaseform.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace uitest {

inline void WriteLocalNetwork(const QString& root) {
    testsupport::WriteFile(root + "/network.json", R"({
      "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP"]}],
      "domains": [{"name": "CORP", "kind": "domain", "sid": "S-1-5-21-100-200-300",
                   "accounts": [{"name": "admin", "password": "secret", "rid": 1000}],
                   "groups": [{"name": "Domain Admins", "rid": 512, "members": ["admin"]}]}],
      "localMachine": "ADMINPC",
      "logon": {"domain": "CORP", "user": "admin", "password": "secret"}
    })");
    testsupport::WriteFile(root + "/machines/ADMINPC/machine.json", R"({"name": "ADMINPC", "domain": "CORP",
      "address": "10.0.0.5", "os": {"version": "5.1"},
      "groups": [{"name": "Administrators", "rid": 544, "members": ["CORP\\Domain Admins"]}],
      "loggedOn": [{"sid": "S-1-5-21-100-200-300-1000", "profile": "C:\\Documents and Settings\\admin"}]})");
    testsupport::WriteFile(root + "/machines/ADMINPC/drives/C/Documents and Settings/admin/NTUSER.DAT",
                           "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Environment]\n");
}

/// Opens the one-machine network and sets the preference path the program uses.
class LocalNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        WriteLocalNetwork(Dir.path());
        ASSERT_TRUE(testsupport::OpenSharedNetwork(Dir.path()));
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    }
    void TearDown() override { RegIni_Path.clear(); }

    QTemporaryDir Dir;
};

} // namespace uitest
