// Facts of the local machine: its version from its registry, its environment, the logon's name, its Windows
// folders, and the program's own exports.
#include "platform/win/process.h"
#include "platform/win/sysinfo.h"
#include "tests/platform/win/registrynetwork.h"

#include <cstdlib>

using regnet::RegistryNetworkTest;

// GetVersionEx reads the simulated local machine's registry. Here that registry is expected to
// describe an NT system, version 5.1, build 2600, with Service Pack 2.
TEST_F(RegistryNetworkTest, VersionComesFromTheLocalMachinesRegistry) {
    OSVERSIONINFO info;
    ASSERT_TRUE(GetVersionEx(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 2600u);
    EXPECT_EQ(info.szCSDVersion, QStringLiteral("Service Pack 2"));
    // A structure whose dwOSVersionInfoSize is 0 is refused with ERROR_INSUFFICIENT_BUFFER.
    info.dwOSVersionInfoSize = 0;
    EXPECT_FALSE(GetVersionEx(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // A registry without the NT key and with a Windows 98 version number is a Windows 9x system.
    simnet::TSimMachine* local = Net->LocalMachine();
    {
        // The machine's mutex is held while its registry tree is edited, so the edit cannot
        // overlap calls that read the same tree.
        QMutexLocker lock(&local->Mutex());
        const simnet::TRegKeyPtr hklm = local->LocalMachineKey();
        hklm->Find(QStringLiteral("SOFTWARE\\Microsoft"))->DeleteSubKey(QStringLiteral("Windows NT"));
        // "4.10.2222" splits into major version 4, minor version 10 and build 2222.
        hklm->CreatePath(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"))
            ->SetValue(QStringLiteral("VersionNumber"), simnet::regtype::Sz, simnet::RegStringData("4.10.2222"));
    }
    OSVERSIONINFO old;
    ASSERT_TRUE(GetVersionEx(&old));
    EXPECT_EQ(old.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(old.dwMajorVersion, 4u);
    EXPECT_EQ(old.dwMinorVersion, 10u);
    EXPECT_EQ(old.dwBuildNumber, 2222u);

    // An empty machine name targets the local machine, and the count of 1 lets the fault fail
    // exactly one GetVersionEx call with ERROR_ACCESS_DENIED.
    Net->SetFault(QString(), QStringLiteral("GetVersionEx"), simnet::TSimFault{ERROR_ACCESS_DENIED, {}, 1});
    EXPECT_FALSE(GetVersionEx(&old));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryNetworkTest, EnvironmentStringsExpandWithTheLocalMachinesVariables) {
    struct Case {
        const char* Text;
        const char* Expected;
    } const cases[] = {
        {"%SystemRoot%\\system32", "C:\\WINDOWS\\system32"},
        {"%systemdrive%%WINDIR%", "C:C:\\WINDOWS"},
        {"%ComSpec%", "C:\\WINDOWS\\cmd.exe"},                 // an expandable system value
        {"%TEMP%", "C:\\Documents and Settings\\admin\\Temp"}, // the user's value wins
        {"%USERPROFILE%", "C:\\Documents and Settings\\admin"},
        {"%ALLUSERSPROFILE%", "C:\\D&S\\All Users"},
        {"%ProgramFiles%|%COMPUTERNAME%|%USERNAME%|%USERDOMAIN%", "C:\\Program Files|ADMINPC|admin|CORP"},
        {"%NOSUCH%\\x", "%NOSUCH%\\x"},
        {"%NOSUCH%OS%", "%NOSUCHWindows_NT"}, // the closing sign of an unknown name opens the next one
        {"100%", "100%"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.Text);
        QString out;
        // Each case is expanded three times. A null buffer with size 0 gives the needed size,
        // counting the terminator (6 for "plain"). One less than that leaves out empty but still
        // returns the need, and the exact size fills it.
        const DWORD needed = ExpandEnvironmentStrings(text, nullptr, 0);
        ASSERT_GT(needed, 0u);
        EXPECT_EQ(ExpandEnvironmentStrings(text, &out, needed - 1), needed) << c.Text; // too small: untouched
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(ExpandEnvironmentStrings(text, &out, needed), needed);
        EXPECT_EQ(out, QString::fromLatin1(c.Expected)) << c.Text;
        EXPECT_EQ(DWORD(out.size()) + 1, needed);
    }
}

TEST_F(RegistryNetworkTest, UserNameAndWindowsFoldersOfTheLocalMachine) {
    QString name;
    // A size of 2 is too small: the call fails and sets size to 6, the five letters of "admin"
    // plus the terminator.
    DWORD size = 2;
    EXPECT_FALSE(GetUserName(&name, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 6u);
    ASSERT_TRUE(GetUserName(&name, &size));
    EXPECT_EQ(name, QStringLiteral("admin"));

    QString folder;
    // With 5 the call returns 11, the size needed for "C:\WINDOWS" and its terminator. With room
    // enough it returns 10, the length without the terminator.
    EXPECT_EQ(GetWindowsDirectory(folder, 5), 11u);
    EXPECT_EQ(GetWindowsDirectory(folder, 260), 10u);
    EXPECT_EQ(folder, QStringLiteral("C:\\WINDOWS"));
    EXPECT_EQ(LocalSystemRoot(), QStringLiteral("C:\\WINDOWS"));
}

TEST(ProgramExports, FoundByNameInTheRunningProgram) {
    // An unknown name gives nullptr and sets ERROR_PROC_NOT_FOUND.
    EXPECT_NE(GetProgramProcAddress("malloc"), nullptr);
    EXPECT_EQ(GetProgramProcAddress("NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}
