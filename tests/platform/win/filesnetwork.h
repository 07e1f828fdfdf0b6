#pragma once
// A small simulated network for the tests of files over administrative shares, written into a temporary folder
// and opened as the shared network.
//
//   ADMINPC  the local machine (XP); drive C: holds Tools\tool.txt
//   PC1      XP, Remote Registry running; CORP\Domain Admins are administrators; the hive file
//            C:\Documents and Settings\jsmith\NTUSER.DAT is held open; drive D: exists too
//   LOCKED   XP; only its own Administrator is an administrator (the logon is not)
//   VISTA64  Vista, 64-bit registry (Software\Wow6432Node), Remote Registry running
//   NT4BOX   NT 4
//   OFFPC    offline
// Domain CORP: admin/secret (Domain Admins, the program's logon), clerk/clerkpw (no administrator).
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace filesnet {

using testsupport::WriteFile;

constexpr const char* kHeldHive = "C:\\Documents and Settings\\jsmith\\NTUSER.DAT";

inline QByteArray VersionKey(const QByteArray& version, bool wow64 = false) {
    QByteArray reg = "Windows Registry Editor Version 5.00\n\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                     "\"CurrentVersion\"=\"" +
                     version + "\"\n\n";
    if (wow64)
        reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node]\n\n";
    return reg;
}

inline QByteArray Machine(const char* name, const char* version, const char* extra = "",
                          const char* admins = R"(["Administrator", "CORP\\Domain Admins"])") {
    return QByteArray(R"({"name": ")") + name + R"(", "domain": "CORP", "os": {"version": ")" + version +
           R"("}, "services": [{"name": "RemoteRegistry", "state": "running", "startType": "auto"}],
           "accounts": [{"name": "Administrator", "password": "local", "rid": 500}],
           "groups": [{"name": "Administrators", "rid": 544, "members": )" +
           admins + "}]" + extra + "}";
}

/// The machine's drive folder in the network folder (drives/X of machines/NAME).
inline QString Drive(const QString& root, const char* machine, const char* drive = "C") {
    return root + "/machines/" + machine + "/drives/" + drive;
}

inline void Write(const QString& root) {
    WriteFile(root + "/network.json", R"({
      "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP"]}],
      "domains": [
        {"name": "CORP", "kind": "domain", "sid": "S-1-5-21-100-200-300", "dnsName": "corp.example",
         "controllers": ["ADMINPC"],
         "accounts": [{"name": "admin", "password": "secret", "rid": 1000},
                      {"name": "clerk", "password": "clerkpw", "rid": 1001}],
         "groups": [{"name": "Domain Admins", "rid": 512, "members": ["admin"]}]}],
      "localMachine": "ADMINPC",
      "logon": {"domain": "CORP", "user": "admin", "password": "secret"}})");
    WriteFile(root + "/machines/ADMINPC/machine.json", Machine("ADMINPC", "5.1"));
    WriteFile(root + "/machines/ADMINPC/HKLM.reg", VersionKey("5.1"));
    WriteFile(Drive(root, "ADMINPC") + "/Tools/tool.txt", "tool");

    WriteFile(root + "/machines/PC1/machine.json",
              Machine("PC1", "5.1", R"(, "openFiles": ["C:\\Documents and Settings\\jsmith\\NTUSER.DAT"])"));
    WriteFile(root + "/machines/PC1/HKLM.reg", VersionKey("5.1"));
    WriteFile(Drive(root, "PC1") + "/Documents and Settings/jsmith/NTUSER.DAT", "hive");
    QDir().mkpath(Drive(root, "PC1", "D"));

    WriteFile(root + "/machines/LOCKED/machine.json", Machine("LOCKED", "5.1", "", R"(["Administrator"])"));
    WriteFile(root + "/machines/LOCKED/HKLM.reg", VersionKey("5.1"));
    WriteFile(Drive(root, "LOCKED") + "/secret.txt", "secret");

    WriteFile(root + "/machines/VISTA64/machine.json", Machine("VISTA64", "6.0"));
    WriteFile(root + "/machines/VISTA64/HKLM.reg", VersionKey("6.0", true));
    QDir().mkpath(Drive(root, "VISTA64"));

    WriteFile(root + "/machines/NT4BOX/machine.json", Machine("NT4BOX", "4.0"));
    WriteFile(root + "/machines/NT4BOX/HKLM.reg", VersionKey("4.0"));
    QDir().mkpath(Drive(root, "NT4BOX"));

    WriteFile(root + "/machines/OFFPC/machine.json", Machine("OFFPC", "5.1", R"(, "online": false)"));
    QDir().mkpath(Drive(root, "OFFPC"));
}

/// Writes and opens the network as the shared one.
inline simnet::TSimNetwork* Open(const QTemporaryDir& dir) {
    Write(dir.path());
    return testsupport::OpenSharedNetwork(dir.path());
}

/// A test fixture with its own copy of the network, opened as the shared one.
class FilesNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Net = Open(Dir));
    }

    /// Writes a file straight into a machine's drive folder.
    static void Put(const QString& native, const QByteArray& data = "data") { WriteFile(native, data); }

    /// The bytes of a file of a machine's drive folder; "<missing>" when it cannot be read.
    static QByteArray Contents(const QString& native) {
        QFile file(native);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir Dir;
    simnet::TSimNetwork* Net = nullptr;
};

} // namespace filesnet
