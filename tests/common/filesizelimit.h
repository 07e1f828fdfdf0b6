#pragma once
// Runs a piece of a test in a child process whose files cannot grow past a limit, as on a disk that is full
// or nearly so: every write past the limit fails (EFBIG) instead of stopping the process. The child only
// reports how its piece ended; what it left on disk is checked by the parent.
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

/// Body's result (0..125) in a forked child whose files stay within Limit bytes; -1 when the child did not
/// end by itself (it is given 30 seconds).
template <typename Body> int RunWithFileSizeLimit(rlim_t limit, Body body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0)
            ::_exit(126);
        ::alarm(30);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
