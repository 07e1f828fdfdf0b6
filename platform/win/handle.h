#pragma once
// Kernel object handles: one opaque handle type for mutexes, files and threads, closed by CloseHandle and
// waited for by WaitForSingleObject, as the program's code expects of Windows.
#include "platform/win/winerror.h"

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Results of WaitForSingleObject (WAIT_TIMEOUT is in winerror.h).
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

/// Base of every object a HANDLE stands for. Subclasses live in the platform areas that create them.
class TKernelObject {
public:
    TKernelObject();
    virtual ~TKernelObject();
    TKernelObject(const TKernelObject&) = delete;
    TKernelObject& operator=(const TKernelObject&) = delete;

    /// WaitForSingleObject on this object. Objects that cannot be waited for fail with
    /// ERROR_INVALID_HANDLE.
    virtual DWORD Wait(DWORD milliseconds);
};

using HANDLE = TKernelObject*;

/// The "no handle" value of CreateFile; the other creators return nullptr on failure.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));

/// Registers a new object and returns its handle (done by the platform's creator functions).
HANDLE RegisterHandle(TKernelObject* object);

/// Whether handle stands for a live object (not nullptr, not INVALID_HANDLE_VALUE, not yet closed).
bool IsValidHandle(HANDLE handle);

/// Closes the handle and frees its object. A handle that is not open fails with ERROR_INVALID_HANDLE
/// instead of touching freed memory.
bool CloseHandle(HANDLE handle);

/// Waits for the object; WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner ended without releasing it),
/// WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

/// The object behind a handle when it is of type T, else nullptr (the last error is not touched).
template <typename T> T* HandleObject(HANDLE handle) {
    return IsValidHandle(handle) ? dynamic_cast<T*>(handle) : nullptr;
}
