/*
 * Tests the mutex, event and handle calls of sync.h against the behaviour the program expects from
 * them: recursive ownership, sharing by name, timeouts, abandonment when an owning thread or
 * process ends, mutual exclusion across threads, lock-file naming, and manual versus auto-reset
 * events. Threads are run with QThread and joined before their captured locals go out of scope.
 * The tests across processes start this same test program again through StartSelfTest, choosing
 * one MutexSecondProcess test and passing it a name or folder in an environment variable. The two
 * processes then take turns through files "held" and "release" in a temporary folder.
 */
#include "platform/win/sync.h"
#include "tests/common/selfprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>

namespace {

// A new random UUID on each call keeps the named mutexes of different tests, and of repeated runs,
// from meeting each other.
QString UniqueName() {
    return QStringLiteral("Karvelo\\test\\") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs body in another thread and waits for it.
template <typename Body> void InOtherThread(Body body) {
    // The thread is waited for before it is deleted, so locals that body captures by reference
    // stay alive while it runs, and the values it wrote can be read afterwards.
    QThread* thread = QThread::create(body);
    thread->start();
    thread->wait();
    delete thread;
}

TEST(NamedMutex, IsRecursiveForItsOwnerAndRefusesOthers) {
    HANDLE mutex = CreateMutex(false, UniqueName());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    // A second wait by the owning thread succeeds at once, which leaves the mutex held twice.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    DWORD otherWait = 0;
    BOOL otherRelease = true;
    DWORD otherError = 0;
    // From another thread the wait times out after 50 ms, and a release by a thread that is not
    // the owner fails with ERROR_NOT_OWNER and leaves the count unchanged.
    InOtherThread([&] {
        otherWait = WaitForSingleObject(mutex, 50);
        otherRelease = ReleaseMutex(mutex);
        otherError = GetLastError();
    });
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, DWORD(ERROR_NOT_OWNER));
    // This first release lowers the count from 2 to 1, so the mutex stays owned, as the next wait
    // from another thread shows.
    EXPECT_TRUE(ReleaseMutex(mutex));
    InOtherThread([&] { otherWait = WaitForSingleObject(mutex, 0); }); // still held once
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Both acquisitions are now released, so one more release fails just as it would for a
    // stranger.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(NamedMutex, SameNameIsOneMutexAndAnEmptyNameAPrivateOne) {
    const QString name = UniqueName();
    HANDLE first = CreateMutex(false, name);
    // A create that makes a new mutex sets ERROR_SUCCESS itself, so the ERROR_ALREADY_EXISTS check
    // below is not an error left over from an earlier call.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateMutex(false, name);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    HANDLE privateOne = CreateMutex(false, QString());
    HANDLE privateTwo = CreateMutex(false, QString());
    DWORD viaSecond = 0, viaPrivate = 0, viaOtherPrivate = 0;
    ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(privateOne, 0), WAIT_OBJECT_0);
    InOtherThread([&] {
        viaSecond = WaitForSingleObject(second, 0);
        viaPrivate = WaitForSingleObject(privateOne, 0);
        viaOtherPrivate = WaitForSingleObject(privateTwo, 0);
        // The other thread owns privateTwo here, so it must release it itself; a release from the
        // test thread would fail as not the owner.
        ReleaseMutex(privateTwo);
    });
    EXPECT_EQ(viaSecond, WAIT_TIMEOUT);
    EXPECT_EQ(viaPrivate, WAIT_TIMEOUT);
    EXPECT_EQ(viaOtherPrivate, WAIT_OBJECT_0);
    ReleaseMutex(first);
    ReleaseMutex(privateOne);
    for (HANDLE h : {first, second, privateOne, privateTwo})
        EXPECT_TRUE(CloseHandle(h));
}

TEST(NamedMutex, InitialOwnerHoldsItFromCreation) {
    // Passing true makes the creating thread the owner from the start, without any wait.
    HANDLE mutex = CreateMutex(true, UniqueName());
    DWORD other = 0;
    InOtherThread([&] { other = WaitForSingleObject(mutex, 20); });
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(NamedMutex, WaitTimesOutAfterItsLimitAndThenGetsTheReleasedMutex) {
    HANDLE mutex = CreateMutex(false, UniqueName());
    std::atomic<bool> held{false}, release{false};
    QThread* holder = QThread::create([&] {
        WaitForSingleObject(mutex, INFINITE);
        held = true;
        while (!release)
            QThread::msleep(1);
        ReleaseMutex(mutex);
    });
    holder->start();
    // Spin until the holder really owns the mutex, so the timed wait below meets a held mutex and
    // not a free one.
    while (!held)
        QThread::msleep(1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(WaitForSingleObject(mutex, 150), WAIT_TIMEOUT);
    // Only 140 ms is required for the 150 ms limit, which leaves some slack for timer granularity.
    EXPECT_GE(timer.elapsed(), 140);
    release = true;
    // Once release is set the holder gives the mutex up and this wait takes it; the 5000 ms limit
    // only ends a hung holder.
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    holder->wait();
    delete holder;
    CloseHandle(mutex);
}

TEST(NamedMutex, ThreadEndingAsOwnerAbandonsIt) {
    // Both a named and an unnamed mutex are tried. The other thread takes the mutex and ends
    // without releasing it.
    for (const QString& name : {UniqueName(), QString()}) {
        HANDLE mutex = CreateMutex(false, name);
        InOtherThread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
        // The next wait gets ownership but reports WAIT_ABANDONED rather than WAIT_OBJECT_0.
        EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
        // An abandoned wait still grants ownership, so it must be released like any other
        // acquisition.
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // a proper release is no abandonment
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
    }
}

// Six threads each add 1 to a plain int 2000 times; the total reaches 12000 only if no two
// increments overlap.
TEST(NamedMutex, ThreadsTakeTurns) {
    HANDLE mutex = CreateMutex(false, UniqueName());
    int counter = 0; // guarded by the mutex alone
    QList<QThread*> threads;
    for (int t = 0; t < 6; ++t) {
        threads.append(QThread::create([&] {
            for (int i = 0; i < 2000; ++i) {
                // A failing ASSERT here returns only from the thread body, so the count check
                // below fails as well.
                ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
                counter = counter + 1;
                ReleaseMutex(mutex);
            }
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(counter, 6 * 2000);
    CloseHandle(mutex);
}

TEST(NamedMutex, LockFileNamesAreSafeAndDistinct) {
    // NamedMutexLockFile turns a mutex name into the path of a lock file. Every result must be a
    // single file name of at most 255 characters, never "..", and all must lie in the same folder.
    const QString plain = NamedMutexLockFile(QStringLiteral("c:.tools.app.log"));
    const QString slashed = NamedMutexLockFile(QStringLiteral("/tmp/a/b.log"));
    const QString escaped = NamedMutexLockFile(QStringLiteral("%2Ftmp%2Fa%2Fb.log"));
    const QString dots = NamedMutexLockFile(QStringLiteral(".."));
    const QString longName = NamedMutexLockFile(QString(400, QLatin1Char('x')));
    const QString longOther = NamedMutexLockFile(QString(399, QLatin1Char('x')) + QLatin1Char('y'));
    // The colon comes out as %3A, while the dots stay as they are.
    EXPECT_TRUE(plain.endsWith(QStringLiteral("c%3A.tools.app.log")));
    for (const QString& path : {plain, slashed, escaped, dots, longName, longOther}) {
        EXPECT_FALSE(QFileInfo(path).fileName().contains(QLatin1Char('/')));
        EXPECT_LE(QFileInfo(path).fileName().size(), 255);
        EXPECT_NE(QFileInfo(path).fileName(), QStringLiteral(".."));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(plain).absolutePath());
    }
    // A name that already holds "%2F" must not reach the same file as one with a real "/".
    EXPECT_NE(slashed, escaped);
    // Two 400-character names that differ only in their last character must stay distinct even
    // though the file name is capped at 255.
    EXPECT_NE(longName, longOther);
}

TEST(Handles, ClosedOrInvalidHandlesFailCleanly) {
    HANDLE mutex = CreateMutex(false, QString());
    EXPECT_TRUE(CloseHandle(mutex));
    // Once closed, the handle is dead: a second close fails with ERROR_INVALID_HANDLE, and so does
    // a later release.
    EXPECT_FALSE(CloseHandle(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    // A null handle makes a wait return WAIT_FAILED rather than time out.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReleaseMutex(mutex));
}

// A manual-reset event stays signalled for every wait until it is reset; an auto-reset one releases one wait and
// is clear again. A waiting thread is released by SetEvent from another; a handle that is no event is refused.
TEST(Event, ManualAndAutoResetAndAWaitReleasedFromAnotherThread) {
    // The first argument chooses manual reset and the second the starting state, as the waits
    // below show.
    HANDLE manual = CreateEvent(true, false);
    HANDLE automatic = CreateEvent(false, true);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0) << "signalled from the start";
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "cleared by the wait it released";
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    QElapsedTimer timer;
    timer.start();
    DWORD waited = 0;
    QThread* waiter = QThread::create([&] { waited = WaitForSingleObject(automatic, 5000); });
    waiter->start();
    // The pause lets the waiter block before the event is set; an auto-reset event would keep the
    // signal for it even if it came late.
    QThread::msleep(50);
    // EventSetter gives a callable that sets the event, or an empty function for a handle that is
    // no event.
    const std::function<void()> setter = EventSetter(automatic);
    ASSERT_TRUE(setter);
    setter();
    waiter->wait();
    delete waiter;
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    // The 2000 ms limit, well below the waiter's 5000 ms, shows that the signal ended the wait and
    // not its timeout.
    EXPECT_LT(timer.elapsed(), 2000);

    HANDLE mutex = CreateMutex(false, QString());
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(EventSetter(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    // The setter outlives the handle it was made from, and calling it then must still just return.
    setter(); // a closed event is signalled for nobody
    EXPECT_FALSE(SetEvent(manual));
}

// ---- between processes -------------------------------------------------------------------------

// Second process: takes the mutex named in the variable and dies holding it.
TEST(MutexSecondProcess, DiesHoldingIt) {
    // The mutex name comes from the variable; when it is unset this is an ordinary run of the test
    // program, and the test does nothing.
    const QString name = qEnvironmentVariable("KARVELO_TEST_DIE_HOLDING");
    if (name.isEmpty())
        GTEST_SKIP() << "runs as the second process of a mutex test";
    HANDLE mutex = CreateMutex(false, name);
    ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    // std::_Exit ends the process at once without running any cleanup, so the mutex is never
    // released. Exit code 0 tells the parent that the acquire succeeded.
    std::_Exit(0);
}

// Second process: takes the mutex, says so with a file "held" in the folder, and releases it when
// the file "release" appears.
TEST(MutexSecondProcess, HoldsItUntilAsked) {
    const QString folder = qEnvironmentVariable("KARVELO_TEST_HOLD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the second process of a mutex test";
    const QDir dir(folder);
    HANDLE mutex = CreateMutex(false, dir.filePath(QStringLiteral("mutex")));
    ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    // Opening for writing creates the empty file "held", the signal that the parent looks for.
    QFile(dir.filePath(QStringLiteral("held"))).open(QIODevice::WriteOnly);
    // Poll every millisecond, for at most about 30000 rounds, then release in any case so the
    // child always ends.
    for (int i = 0; i < 30000 && !QFile::exists(dir.filePath(QStringLiteral("release"))); ++i)
        QThread::msleep(1);
    ASSERT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(NamedMutex, ExcludesAnotherProcessUntilItReleases) {
    QTemporaryDir dir;
    // The mutex is named by a path in the shared folder; the child builds the same name from the
    // folder it receives.
    const QString name = QDir(dir.path()).filePath(QStringLiteral("mutex"));
    HANDLE mutex = CreateMutex(false, name);
    auto child = StartSelfTest(QStringLiteral("MutexSecondProcess.HoldsItUntilAsked"),
                               QStringLiteral("KARVELO_TEST_HOLD_FOLDER"), dir.path());
    ASSERT_TRUE(child->waitForStarted(10000));
    for (int i = 0; i < 20000 && !QFile::exists(QDir(dir.path()).filePath(QStringLiteral("held"))); ++i)
        QThread::msleep(1);
    ASSERT_TRUE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("held"))));
    // While the child holds the mutex, a wait in this process must time out.
    EXPECT_EQ(WaitForSingleObject(mutex, 200), WAIT_TIMEOUT);
    QFile(QDir(dir.path()).filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
    // Writing "release" makes the child release the mutex, after which this wait gets it.
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    ASSERT_TRUE(child->waitForFinished(10000));
    // If the exit code is not 0, the text read from the child is printed to help find the cause.
    EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    CloseHandle(mutex);
}

// The child has already exited before this process even creates the mutex, yet the wait must still
// report WAIT_ABANDONED. The abandonment therefore has to be kept after the owning process has
// ended.
TEST(NamedMutex, ProcessDyingAsOwnerAbandonsIt) {
    const QString name = UniqueName();
    auto child = StartSelfTest(QStringLiteral("MutexSecondProcess.DiesHoldingIt"),
                               QStringLiteral("KARVELO_TEST_DIE_HOLDING"), name);
    ASSERT_TRUE(child->waitForFinished(30000));
    ASSERT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    HANDLE mutex = CreateMutex(false, name);
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

} // namespace
