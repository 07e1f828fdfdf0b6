#pragma once
// Mutexes as Windows has them: owned by a thread, recursive for their owner, and, when named, shared by
// every process that opens the same name. An owner that ends without releasing (its thread ends or its
// process dies) leaves the mutex abandoned: the next waiter gets it with WAIT_ABANDONED instead of being
// blocked for good. And events, inside the process: what an asynchronous call of the platform sets when it
// has completed.
#include "platform/win/handle.h"

#include <QString>
#include <functional>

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

/// A new event without a name, signalled from the start when InitialState is set. A manual-reset event stays
/// signalled until ResetEvent; an auto-reset one is cleared again by the one wait it releases.
HANDLE CreateEvent(bool manualReset, bool initialState);
/// Signals the event; false with ERROR_INVALID_HANDLE for a handle that is no event.
bool SetEvent(HANDLE event);
/// Clears the event; false with ERROR_INVALID_HANDLE for a handle that is no event.
bool ResetEvent(HANDLE event);
/// For the platform's own asynchronous calls: what signals the event later, even once its handle has been
/// closed (a closed event is signalled for nobody). Empty for a handle that is no event.
std::function<void()> EventSetter(HANDLE event);
