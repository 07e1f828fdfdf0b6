/*
 * Keeps the set of live kernel objects behind one mutex so that a handle is checked before use:
 * RegisterHandle adds an object, IsValidHandle and WaitForSingleObject look it up, and CloseHandle
 * removes it before deleting it, so a second close finds nothing and fails.
 */
#include "platform/win/handle.h"

#include <mutex>
#include <unordered_set>

namespace {

struct THandleTable {
    std::mutex Lock;
    std::unordered_set<const TKernelObject*> Open;
};

THandleTable& Table() {
    // Built on first use, so creators running during static initialization still find the table.
    static THandleTable table;
    return table;
}

} // namespace

TKernelObject::TKernelObject() = default;
TKernelObject::~TKernelObject() = default;

DWORD TKernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE RegisterHandle(TKernelObject* object) {
    auto& table = Table();
    std::lock_guard locker(table.Lock);
    table.Open.insert(object);
    return object;
}

bool IsValidHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    auto& table = Table();
    std::lock_guard locker(table.Lock);
    return table.Open.count(handle) != 0;
}

bool CloseHandle(HANDLE handle) {
    {
        auto& table = Table();
        std::lock_guard locker(table.Lock);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || table.Open.erase(handle) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
    }
    // Deleted after the lock is released; the virtual destructor runs the subclass's own teardown.
    delete handle;
    return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!IsValidHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return handle->Wait(milliseconds);
}
