#pragma once
// A small simulated network for the tests of names, pings, WMI and processor data: written into a temporary
// folder and opened as the shared network.
//
//   ADMINPC 10.0.0.5    the local machine, with WMI
//   PC1     10.0.0.11   online, ping 7 ms, every WMI class the program reads, two processors
//   PC2     10.0.1.0    online, ping 0 ms, in a workgroup; a BIOS and a product with a blank vendor only
//   OFFPC   10.0.0.99   offline
//   NT4BOX  10.0.0.40   no WMI at all
//   SLOWPC  10.0.0.50   ping 3000 ms
// Domain CORP (corp.example): admin/secret (Domain Admins, the program's logon), clerk/clerkpw (no admin).
#include "platform/win/com.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace smallnet {

using testsupport::WriteFile;

constexpr const char* kAdmins =
    R"("groups": [{"name": "Administrators", "rid": 544, "members": ["Administrator", "CORP\\Domain Admins"]}],
       "accounts": [{"name": "Administrator", "password": "local", "rid": 500}])";

/// Writes the network into Folder; Passthrough sets network.json's switch.
inline void
Write(const QString& root, bool passthrough = false,
      const QByteArray& adminPcWmi = R"({"Win32_OperatingSystem": [{"Caption": "Microsoft Windows XP"}]})") {
    WriteFile(root + "/network.json", QByteArray(R"({
      "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]}],
      "domains": [
        {"name": "CORP", "kind": "domain", "sid": "S-1-5-21-100-200-300", "dnsName": "corp.example",
         "controllers": ["ADMINPC"],
         "accounts": [{"name": "admin", "password": "secret", "rid": 1000},
                      {"name": "clerk", "password": "clerkpw", "rid": 1001}],
         "groups": [{"name": "Domain Admins", "rid": 512, "members": ["admin"]}]},
        {"name": "HOME", "kind": "workgroup"}],
      "localMachine": "ADMINPC",
      "logon": {"domain": "CORP", "user": "admin", "password": "secret"},
      "passthrough": )") + (passthrough ? "true" : "false") +
                                          "}");
    WriteFile(root + "/machines/ADMINPC/machine.json", R"({"name": "ADMINPC", "domain": "CORP",
      "address": "10.0.0.5", "os": {"version": "5.1"}, "wmi": )" +
                                                           adminPcWmi + "}");
    WriteFile(root + "/machines/PC1/machine.json", QByteArray(R"({"name": "PC1", "domain": "CORP",
      "address": "10.0.0.11", "pingMs": 7, "os": {"version": "5.1"}, "sid": "S-1-5-21-7-7-7",
      "services": [{"name": "RemoteRegistry", "state": "running", "startType": "auto"}], )") +
                                                       kAdmins + R"(,
      "wmi": {
        "Win32_BIOS": [{"SerialNumber": "SN-PC1-0001", "PrimaryBIOS": true, "Name": "Phoenix ROM BIOS",
                        "Manufacturer": "Dell Inc.", "Version": "DELL - 7", "SMBIOSBIOSVersion": "A07",
                        "SMBIOSMajorVersion": 2, "SMBIOSMinorVersion": 3}],
        "Win32_DesktopMonitor": [{"MonitorType": "Plug and Play Monitor", "Name": "Default Monitor"}],
        "Win32_ComputerSystem": [{"TotalPhysicalMemory": "536281088", "Name": "PC1"}],
        "Win32_ComputerSystemProduct": [{"Vendor": "  Dell Inc.  ", "Name": "OptiPlex GX620"}],
        "Win32_NetworkAdapter": [{"AdapterType": "Wide Area Network", "MACAddress": "50:50:54:50:30:30"},
                                 {"AdapterType": "Ethernet 802.3", "MACAddress": "00:0C:29:4C:3A:85"}]
      }})");
    WriteFile(root + "/machines/PC1/HKLM.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0]\r\n"
              "\"~MHz\"=dword:0000095a\r\n"
              "\"Identifier\"=\"x86 Family 6 Model 15 Stepping 6 \"\r\n"
              "\"ProcessorNameString\"=\"   Intel(R) Core(TM)2 CPU 6600 @ 2.40GHz\"\r\n"
              "\"VendorIdentifier\"=\"GenuineIntel\"\r\n"
              "\"FeatureSet\"=dword:a0000001\r\n"
              "\"Update Status\"=dword:00000002\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1]\r\n"
              "\"~MHz\"=dword:00000729\r\n"
              "\"Identifier\"=\"x86 Family 6 Model 15 Stepping 6\"\r\n"
              "\"VendorIdentifier\"=\"GenuineIntel\"\r\n"
              "\"FeatureSet\"=\"not a number\"\r\n");
    WriteFile(root + "/machines/PC2/machine.json", QByteArray(R"({"name": "PC2", "workgroup": "HOME",
      "address": "10.0.1.0", "pingMs": 0, "os": {"version": "6.0"}, )") +
                                                       kAdmins + R"(,
      "wmi": {"Win32_BIOS": [{"SerialNumber": "SN-PC2", "PrimaryBIOS": false},
                             {"SerialNumber": "SN-PC2-PRIMARY", "PrimaryBIOS": true}],
              "Win32_ComputerSystemProduct": [{"Vendor": "   ", "Name": "Virtual Machine"}],
              "Win32_ComputerSystem": [{"TotalPhysicalMemory": "536870912"}]}})");
    WriteFile(root + "/machines/OFFPC/machine.json", QByteArray(R"({"name": "OFFPC", "domain": "CORP",
      "address": "10.0.0.99", "online": false, )") + kAdmins +
                                                         R"(, "wmi": {"Win32_BIOS": [{"SerialNumber": "X"}]}})");
    WriteFile(root + "/machines/NT4BOX/machine.json", QByteArray(R"({"name": "NT4BOX", "domain": "CORP",
      "address": "10.0.0.40", "os": {"version": "4.0"}, )") +
                                                          kAdmins + "}");
    WriteFile(root + "/machines/SLOWPC/machine.json", QByteArray(R"({"name": "SLOWPC", "domain": "CORP",
      "address": "10.0.0.50", "pingMs": 3000, )") + kAdmins +
                                                          "}");
}

/// Writes and opens the network as the shared one.
inline simnet::TSimNetwork* Open(const QTemporaryDir& dir, bool passthrough = false) {
    Write(dir.path(), passthrough);
    return testsupport::OpenSharedNetwork(dir.path());
}

/// A test fixture with its own copy of the network, opened as the shared one.
class SmallNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Net = Open(Dir));
    }

    QTemporaryDir Dir;
    simnet::TSimNetwork* Net = nullptr;
};

/// The same with COM initialised on the test's thread, as WMI needs.
class ComNetworkTest : public SmallNetworkTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SmallNetworkTest::SetUp());
        ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    }
    void TearDown() override { CoUninitialize(); }
};

} // namespace smallnet
