/*
 * Checks that the last-error value is kept per thread, and that system message texts, including
 * one registered at run time, come back raw and vanish once the network table is switched off.
 */
#include "platform/win/winerror.h"

#include <QThread>
#include <gtest/gtest.h>

TEST(LastOSError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOther = 12345;
    QThread* other = QThread::create([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_BAD_NETPATH);
    });
    other->start();
    other->wait();
    delete other;
    // The new thread starts with 0, not the value set here, and its own SetLastError does not
    // reach this thread.
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(SystemMessages, NetworkTableCanGoMissing) {
    const TSystemMessageEntry entry{2221, "The user name could not be found."};
    RegisterSystemMessages(&entry, 1, true);
    EXPECT_EQ(RawSystemMessage(ERROR_ACCESS_DENIED), QStringLiteral("Access is denied.\r\n"));
    EXPECT_EQ(RawSystemMessage(2221), QStringLiteral("The user name could not be found.\r\n"));
    SetNetworkMessageTableAvailable(false);
    EXPECT_TRUE(RawSystemMessage(2221).isEmpty());
    SetNetworkMessageTableAvailable(true);
    EXPECT_TRUE(RawSystemMessage(0xDEADu).isEmpty());
}
