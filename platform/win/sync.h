#pragma once
// Mutexes as Windows has them: owned by a thread, recursive for their owner, and, when named, shared by
// every process that opens the same name. An owner that ends without releasing (its thread ends or its
// process dies) leaves the mutex abandoned: the next waiter gets it with WAIT_ABANDONED instead of being
// blocked for good.
#include "platform/win/handle.h"

#include <QString>

/// Creates the mutex of that name, or opens it when this or another process already made it. An empty
/// name makes a mutex private to the process. When it already existed in this process, the call
/// succeeds with the last error ERROR_ALREADY_EXISTS (otherwise 0). Returns nullptr on failure with the
/// last error set.
HANDLE CreateMutex(bool initialOwner, const QString& name);

/// Releases one level of ownership; false with ERROR_NOT_OWNER when the calling thread does not own it.
bool ReleaseMutex(HANDLE mutex);

/// The file that stands for a named mutex between processes: a name of any characters (Windows names may
/// hold "\" and, for file-based names, "/") mapped to one safe file name in a per-user folder.
QString NamedMutexLockFile(const QString& name);
