/*
 * Builds a simulated Windows network as files under one folder and opens it as the shared network
 * for each test. Write puts network.json at the root, with the providers, the CORP domain and HOME
 * workgroup, the local machine and the logon. It then gives each machine a machine.json, and some
 * an HKLM.reg and NTUSER.DAT hives under a drives tree. Small JSON fragments are spliced into
 * several machine files. The fixture makes a temporary folder, calls Write into it and opens that
 * copy before any test body runs.
 */
#pragma once
// A small simulated network for the registry, account and system-fact tests, written into a temporary folder
// and opened as the shared network.
//
//   ADMINPC   the local machine (XP), logon CORP\admin, with its own hive (HKEY_CURRENT_USER)
//   PC1       XP, Remote Registry running, CORP\Domain Admins administrators, jsmith's hive file not loaded
//   STOPPED   XP, Remote Registry stopped
//   NT4BOX    NT 4 (its registry always answers)
//   OFFPC     offline
//   HOMEPC    workgroup HOME, Remote Registry running, knows none of the CORP accounts
//   DC1       CORP's domain controller
// Domain CORP (S-1-5-21-100-200-300): admin/secret (Domain Admins, the logon), clerk/clerkpw (no admin).
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace regnet {

using testsupport::WriteFile;

// The CORP domain SID plus admin's rid 1000; ADMINPC's loggedOn entry and its ProfileList subkey
// carry this same string.
constexpr const char* kAdminSid = "S-1-5-21-100-200-300-1000";
// Rid 1002 is jsmith; PC1 holds a hive file under jsmith's profile folder but lists nobody in
// loggedOn.
constexpr const char* kJsmithSid = "S-1-5-21-100-200-300-1002";

// Adds the header line and blank line a .reg file starts with; the NTUSER.DAT writes below spell
// out the same header themselves.
inline QByteArray RegFile(const QByteArray& body) {
    return "Windows Registry Editor Version 5.00\n\n" + body;
}

// The key every machine's version, root and environment is read from.
inline QByteArray WindowsKeys(const QByteArray& version, const QByteArray& systemRoot) {
    // Only the version and root vary; build 2600 and Service Pack 2 are fixed, so NT4BOX reports
    // them too. systemRoot must arrive already .reg-escaped: the C++ literal "C:\\\\WINDOWS"
    // writes C:\\WINDOWS to the file.
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
           "\"CurrentVersion\"=\"" +
           version +
           "\"\n"
           "\"CurrentBuildNumber\"=\"2600\"\n"
           "\"CSDVersion\"=\"Service Pack 2\"\n"
           "\"SystemRoot\"=\"" +
           systemRoot + "\"\n\n";
}

// Takes an existing folder and writes every file under it, creating or overwriting files at fixed
// relative paths.
inline void Write(const QString& root) {
    WriteFile(root + "/network.json", R"({
      "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]}],
      "domains": [
        {"name": "CORP", "kind": "domain", "sid": "S-1-5-21-100-200-300", "dnsName": "corp.example",
         "controllers": ["DC1"],
         "accounts": [{"name": "admin", "password": "secret", "rid": 1000},
                      {"name": "clerk", "password": "clerkpw", "rid": 1001},
                      {"name": "jsmith", "password": "js", "rid": 1002}],
         "groups": [{"name": "Domain Admins", "rid": 512, "members": ["admin"]},
                    {"name": "Domain Users", "rid": 513, "members": ["admin", "clerk", "jsmith"]}]},
        {"name": "HOME", "kind": "workgroup"}],
      "localMachine": "ADMINPC",
      "logon": {"domain": "CORP", "user": "admin", "password": "secret"}
    })");
    // A bare JSON member list without braces, so each caller adds the separating comma. Because
    // CORP\Domain Admins is in Administrators, the admin logon is an administrator wherever this
    // is used, and clerk is only in Users.
    const QByteArray admins =
        R"("groups": [{"name": "Administrators", "rid": 544, "members": ["Administrator", "CORP\\Domain Admins"]},
                      {"name": "Users", "rid": 545, "members": ["CORP\\Domain Users"]}],
           "accounts": [{"name": "Administrator", "password": "local", "rid": 500}])";
    // Also a bare member; ADMINPC, STOPPED and NT4BOX never take it.
    const QByteArray running = R"("services": [{"name": "RemoteRegistry", "state": "running"}])";

    // ADMINPC is the only machine with a loggedOn entry; its profile path matches the NTUSER.DAT
    // location below.
    WriteFile(root + "/machines/ADMINPC/machine.json", R"({"name": "ADMINPC", "domain": "CORP",
      "address": "10.0.0.5", "os": {"version": "5.1"}, "sid": "S-1-5-21-5-5-5", )" +
                                                           admins + R"(,
      "loggedOn": [{"sid": "S-1-5-21-100-200-300-1000", "profile": "C:\\Documents and Settings\\admin"}]})");
    // Two values are written as hex(2), the expandable string type, beside plain string values
    // such as TEMP and OS.
    WriteFile(root + "/machines/ADMINPC/HKLM.reg",
              RegFile(WindowsKeys("5.1", "C:\\\\WINDOWS") +
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
                      "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList]\n"
                      "\"ProfilesDirectory\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,44,00,72,00,69,00,"
                      "76,00,65,00,25,00,5c,00,44,00,26,00,53,00,00,00\n"
                      "\"AllUsersProfile\"=\"All Users\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"
                      "S-1-5-21-100-200-300-1000]\n"
                      "\"ProfileImagePath\"=\"C:\\\\Documents and Settings\\\\admin\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\n"
                      "\"ComSpec\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,"
                      "5c,00,63,00,6d,00,64,00,2e,00,65,00,78,00,65,00,00,00\n"
                      "\"TEMP\"=\"C:\\\\WINDOWS\\\\TEMP\"\n"
                      "\"OS\"=\"Windows_NT\"\n"));
    // The path under drives/C mirrors ProfileImagePath, so the hive file sits inside admin's
    // profile folder.
    WriteFile(root + "/machines/ADMINPC/drives/C/Documents and Settings/admin/NTUSER.DAT",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Environment]\n"
              "\"TEMP\"=\"C:\\\\Documents and Settings\\\\admin\\\\Temp\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Karvelo]\n"
              "\"Greeting\"=\"hello\"\n");

    // PC1 gets the running fragment and the admins fragment, and no loggedOn list.
    WriteFile(root + "/machines/PC1/machine.json", R"({"name": "PC1", "domain": "CORP", "address": "10.0.0.11",
      "os": {"version": "5.1"}, "sid": "S-1-5-21-7-7-7", )" +
                                                       running + ", " + admins + "}");
    // Vendor holds one value of each kind (string, dword, binary), and its three subkeys differ in
    // letter case and one holds a space.
    WriteFile(root + "/machines/PC1/HKLM.reg",
              RegFile(WindowsKeys("5.1", "C:\\\\WINDOWS") + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n"
                                                            "\"Name\"=\"Example\"\n"
                                                            "\"Count\"=dword:00000007\n"
                                                            "\"Blob\"=hex:01,02,03,04,05\n\n"
                                                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Beta]\n\n"
                                                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\alpha]\n\n"
                                                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Gamma Delta]\n"));
    WriteFile(root + "/machines/PC1/drives/C/Documents and Settings/jsmith/NTUSER.DAT",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\n"
              "\"Desktop\"=\"C:\\\\Documents and Settings\\\\jsmith\\\\Desktop\"\n");

    // STOPPED has no sid and no HKLM.reg, and it lists RemoteRegistry as stopped.
    WriteFile(root + "/machines/STOPPED/machine.json", R"({"name": "STOPPED", "domain": "CORP",
      "address": "10.0.0.12", "os": {"version": "5.1"},
      "services": [{"name": "RemoteRegistry", "state": "stopped"}], )" +
                                                           admins + "}");
    // NT4BOX has no services list at all, unlike every XP machine.
    WriteFile(root + "/machines/NT4BOX/machine.json", R"({"name": "NT4BOX", "domain": "CORP",
      "address": "10.0.0.40", "os": {"version": "4.0"}, )" +
                                                          admins + "}");
    // The NT 4 root is WINNT, so code reading SystemRoot can tell this machine from the XP ones.
    WriteFile(root + "/machines/NT4BOX/HKLM.reg", RegFile(WindowsKeys("4.0", "C:\\\\WINNT")));
    // OFFPC is marked offline and has no os entry, yet it still lists a running service and the
    // admin groups.
    WriteFile(root + "/machines/OFFPC/machine.json", R"({"name": "OFFPC", "domain": "CORP",
      "address": "10.0.0.99", "online": false, )" + running +
                                                         ", " + admins + "}");
    // HOMEPC names a workgroup instead of a domain, and its own Administrators group holds only
    // Owner, so no CORP account is an administrator there.
    WriteFile(root + "/machines/HOMEPC/machine.json", R"({"name": "HOMEPC", "workgroup": "HOME",
      "address": "192.168.1.20", "os": {"version": "6.0"}, "sid": "S-1-5-21-9-9-9", )" +
                                                          running + R"(,
      "accounts": [{"name": "Owner", "password": "pw", "rid": 1000}],
      "groups": [{"name": "Administrators", "rid": 544, "members": ["Owner"]}]})");
    // DC1 is flagged as a controller and has no local accounts or groups.
    WriteFile(root + "/machines/DC1/machine.json", R"({"name": "DC1", "domain": "CORP", "domainController": true,
      "address": "10.0.0.2", "os": {"version": "5.2"}, )" +
                                                       running + "}");
}

/// A test fixture that opens its own copy of the network as the shared one.
class RegistryNetworkTest : public ::testing::Test {
protected:
    // Each ASSERT returns from SetUp on failure, so Write never runs on an invalid folder and Net
    // stays null when opening fails.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Write(Dir.path());
        // The assignment sits inside the assertion, so a null result fails the test while Net
        // still records it.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Dir.path()));
    }

    // Relies on Net being set, so it is usable only after SetUp has succeeded.
    simnet::TSimMachine* Machine(const char* name) const { return Net->FindMachine(QString::fromLatin1(name)); }

    // A new folder for each test, removed with its files when the fixture is destroyed, so tests
    // never see each other's edits.
    QTemporaryDir Dir;
    simnet::TSimNetwork* Net = nullptr;
};

} // namespace regnet
