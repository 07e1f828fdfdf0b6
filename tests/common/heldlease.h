#pragma once
// A lease another process holds on a file, as a program that keeps the file open with a lease does: a forked
// child takes it (F_SETLEASE: the file must belong to the test's user, or the test run as root) and lets go a
// short while after an open elsewhere asks it to (the kernel's SIGIO). Meanwhile that open waits, or fails at
// once when it asked not to wait. The child runs only plain system calls.
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class THeldLease {
public:
    /// Kind: F_RDLCK (an open for writing asks it back) or F_WRLCK (any open asks it back). Returns once the child
    /// holds the lease, or has failed to take it (Held() is false).
    THeldLease(const QString& fileName, int kind) {
        const QByteArray native = QFile::encodeName(fileName);
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        FChild = ::fork();
        if (FChild == 0) {
            ::close(ready[0]);
            sigset_t asked;
            sigemptyset(&asked);
            sigaddset(&asked, SIGIO);
            ::sigprocmask(SIG_BLOCK, &asked, nullptr);
            const int fd = ::open(native.constData(), O_RDONLY);
            const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, kind) == 0 ? 1 : 0;
            [[maybe_unused]] const auto told = ::write(ready[1], &held, 1);
            if (!held)
                ::_exit(1);
            // Asked to let go: wait a little more before doing it, as a holder writing back its changes does.
            const timespec patience{60, 0};
            if (::sigtimedwait(&asked, nullptr, &patience) != SIGIO)
                ::_exit(2);
            const timespec pause{0, 20'000'000};
            ::nanosleep(&pause, nullptr);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::close(fd);
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        FHeld = FChild > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~THeldLease() { Released(); }
    THeldLease(const THeldLease&) = delete;
    THeldLease& operator=(const THeldLease&) = delete;

    bool Held() const { return FHeld; }

    /// Waits for the child: true when it was asked to give the lease back and did.
    bool Released() {
        if (FChild > 0) {
            int status = 0;
            pid_t ended = -1;
            do
                ended = ::waitpid(FChild, &status, 0);
            while (ended < 0 && errno == EINTR);
            FReleased = ended == FChild && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            FChild = -1;
        }
        return FReleased;
    }

private:
    pid_t FChild = -1;
    bool FHeld = false;
    bool FReleased = false;
};

} // namespace testsupport
