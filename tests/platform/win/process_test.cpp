/*
 * Checks the process helpers against the Qt application: the module path and argument 0 agree with
 * it, an overriding argument list replaces the real arguments (the rebuilt command line quotes an
 * argument with a space) until it is cleared, and the system directory query reports the room it
 * needs before it copies anything.
 */
#include "platform/win/process.h"
#include "platform/win/sysinfo.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(Process, PathAndOverriddenCommandLine) {
    EXPECT_EQ(GetModuleFileName(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(ParamStr(0), GetModuleFileName());
    OverrideCommandLine({QStringLiteral("-FORCELOG"), QStringLiteral("two words")});
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(1), QStringLiteral("-FORCELOG"));
    // Asking past the count gives an empty string, not a failure.
    EXPECT_EQ(ParamStr(3), QString());
    EXPECT_TRUE(GetCommandLine().endsWith(QStringLiteral(" -FORCELOG \"two words\"")));
    ClearCommandLineOverride();
    EXPECT_EQ(ParamCount(), QCoreApplication::arguments().size() - 1);
}

TEST(Process, SystemDirectoryNeedsRoomForItsTerminatingZero) {
    QString buffer;
    const QString expected = LocalSystemRoot() + QStringLiteral("\\system32");
    // A 5-character buffer is too small, so the answer is the length plus its terminating zero,
    // and nothing is copied.
    EXPECT_EQ(GetSystemDirectory(buffer, 5), UINT(expected.size() + 1));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(GetSystemDirectory(buffer, 260), UINT(expected.size()));
    EXPECT_EQ(buffer, expected);
    SetSystemDirectory(QString());
    EXPECT_EQ(GetSystemDirectory(buffer, 260), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    SetSystemDirectory(expected);
}

} // namespace
