#pragma once
// The open of a file of this computer that never waits for a named pipe, and still waits for a regular file that
// another process holds a lease on.
#include <QByteArray>

#include <sys/types.h>

/// ::open(native, flags | O_NONBLOCK, mode): a named pipe with nothing at its other end neither holds the caller
/// nor is opened waiting. A regular file is opened waiting where it must be: while another process holds a lease
/// on it, an open without waiting fails at once (EWOULDBLOCK), where a waiting one succeeds once that process has
/// let go. Such a file is opened again, waiting, through a descriptor of what was looked at, so nothing that takes
/// its place in between is opened waiting; what is not a regular file keeps the failure. The descriptor that is
/// returned may be non-blocking; -1 with errno set on failure.
int OpenWithoutWaitingForPipes(const QByteArray& native, int flags, mode_t mode = 0);
