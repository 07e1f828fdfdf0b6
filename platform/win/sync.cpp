#include "platform/win/sync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Between processes a named mutex is an exclusive flock on its lock file, which the kernel drops when the
// holder dies. The first byte of the file says "owned": it is set on acquiring and cleared on releasing,
// so a holder that died leaves it set and the next owner learns that the mutex was abandoned.
// Inside the process, one shared state per name decides which thread owns it (flock knows only open
// files, not threads), and the thread's exit hands back whatever it still owns as abandoned.

namespace {

using Clock = std::chrono::steady_clock;

struct TMutexState {
    QString Name;
    int Fd = -1; // lock file; -1 for a process-private mutex
    std::mutex Lock;
    std::condition_variable Released;
    std::thread::id Owner;
    int Recursion = 0;
    bool AbandonedPrivate = false; // the "owned" marker of a private mutex

    ~TMutexState() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

using TStatePtr = std::shared_ptr<TMutexState>;

struct TRegistry {
    std::mutex Lock;
    std::map<QString, std::weak_ptr<TMutexState>> Named;
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// The mutexes the current thread owns; at thread exit each is released as abandoned.
struct TOwnedByThread {
    std::vector<TStatePtr> States;
    ~TOwnedByThread();
};
thread_local TOwnedByThread tOwned;

void ForgetOwned(const TStatePtr& state) {
    auto& list = tOwned.States;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == state) {
            list.erase(it);
            return;
        }
    }
}

bool ReadMarker(TMutexState& state) {
    if (state.Fd < 0)
        return state.AbandonedPrivate;
    char marker = 0;
    return ::pread(state.Fd, &marker, 1, 0) == 1 && marker != 0;
}

void WriteMarker(TMutexState& state, bool owned) {
    if (state.Fd < 0) {
        state.AbandonedPrivate = owned;
        return;
    }
    const char marker = owned ? 1 : 0;
    // Best effort: a lost marker only hides that a dead owner abandoned the mutex.
    [[maybe_unused]] auto written = ::pwrite(state.Fd, &marker, 1, 0);
}

// Gives up the last level of ownership. Called with state.Lock held.
void ReleaseLocked(TMutexState& state, bool abandoned) {
    WriteMarker(state, abandoned);
    if (state.Fd >= 0)
        ::flock(state.Fd, LOCK_UN);
    state.Owner = std::thread::id();
    state.Recursion = 0;
    state.Released.notify_one();
}

TOwnedByThread::~TOwnedByThread() {
    for (const TStatePtr& state : States) {
        std::lock_guard locker(state->Lock);
        if (state->Owner == std::this_thread::get_id())
            ReleaseLocked(*state, true);
    }
}

class TMutexObject final : public TKernelObject {
public:
    explicit TMutexObject(TStatePtr state) : State(std::move(state)) {}

    DWORD Wait(DWORD milliseconds) override;
    bool Release();

private:
    TStatePtr State;
};

DWORD TMutexObject::Wait(DWORD milliseconds) {
    TMutexState& state = *State;
    const auto self = std::this_thread::get_id();
    const bool waitsForever = milliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitsForever ? 0 : milliseconds);

    std::unique_lock locker(state.Lock);
    if (state.Owner == self) {
        ++state.Recursion;
        return WAIT_OBJECT_0;
    }
    // First the other threads of this process.
    auto free = [&] { return state.Owner == std::thread::id(); };
    if (waitsForever)
        state.Released.wait(locker, free);
    else if (!state.Released.wait_until(locker, deadline, free))
        return WAIT_TIMEOUT;
    state.Owner = self;

    // Then the other processes. flock cannot time out, so poll without blocking.
    if (state.Fd >= 0) {
        auto pause = std::chrono::microseconds(50);
        while (::flock(state.Fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const int error = errno;
                state.Owner = std::thread::id();
                state.Released.notify_one();
                SetLastError(error == ENOLCK ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (!waitsForever && Clock::now() >= deadline) {
                state.Owner = std::thread::id();
                state.Released.notify_one();
                return WAIT_TIMEOUT;
            }
            // Other threads of this process wait on Released, not on this lock, so it can be dropped.
            locker.unlock();
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1000));
            locker.lock();
        }
    }
    const bool abandoned = ReadMarker(state);
    WriteMarker(state, true);
    state.Recursion = 1;
    tOwned.States.push_back(State);
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool TMutexObject::Release() {
    TMutexState& state = *State;
    std::lock_guard locker(state.Lock);
    if (state.Owner != std::this_thread::get_id()) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--state.Recursion == 0) {
        ReleaseLocked(state, false);
        ForgetOwned(State);
    }
    return true;
}

int OpenLockFile(const QString& name) {
    const QString path = NamedMutexLockFile(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    return ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

DWORD ErrnoToError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_INVALID_HANDLE;
    }
}

} // namespace

QString NamedMutexLockFile(const QString& name) {
    // Keep letters, digits, "." "_" "-" of the name readable and escape the rest, so different names
    // never share a file; very long names end in a hash to stay within the file-name limit.
    const QByteArray utf8 = name.toUtf8();
    QByteArray safe = "m_";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
            u == '-')
            safe.append(c);
        else
            safe.append('%').append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
    }
    if (safe.size() > 200)
        safe = safe.left(150) + '~' + QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("karvelo-mutexes-%1").arg(::getuid()));
    return QDir(folder).filePath(QString::fromLatin1(safe));
}

HANDLE CreateMutex(bool initialOwner, const QString& name) {
    TStatePtr state;
    bool existed = false;
    if (name.isEmpty()) {
        state = std::make_shared<TMutexState>();
    } else {
        auto& registry = Registry();
        std::lock_guard locker(registry.Lock);
        state = registry.Named[name].lock();
        existed = state != nullptr;
        if (!state) {
            const int fd = OpenLockFile(name);
            if (fd < 0) {
                SetLastError(ErrnoToError(errno));
                return nullptr;
            }
            state = std::make_shared<TMutexState>();
            state->Name = name;
            state->Fd = fd;
            registry.Named[name] = state;
        }
    }
    auto* object = new TMutexObject(state);
    HANDLE handle = RegisterHandle(object);
    // As on Windows, only the creator of the mutex gets the initial ownership.
    if (initialOwner && !existed)
        object->Wait(INFINITE);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

bool ReleaseMutex(HANDLE mutex) {
    auto* object = HandleObject<TMutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return object->Release();
}

namespace {

struct TEventState {
    std::mutex Lock;
    std::condition_variable Changed;
    bool ManualReset = true;
    bool Signalled = false;

    void Set() {
        std::lock_guard locker(Lock);
        Signalled = true;
        Changed.notify_all();
    }
};

class TEventObject final : public TKernelObject {
public:
    explicit TEventObject(std::shared_ptr<TEventState> state) : State(std::move(state)) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock locker(State->Lock);
        const auto signalled = [this] { return State->Signalled; };
        if (milliseconds == INFINITE)
            State->Changed.wait(locker, signalled);
        else if (!State->Changed.wait_for(locker, std::chrono::milliseconds(milliseconds), signalled))
            return WAIT_TIMEOUT;
        if (!State->ManualReset)
            State->Signalled = false;
        return WAIT_OBJECT_0;
    }

    const std::shared_ptr<TEventState> State;
};

TEventObject* EventOf(HANDLE event) {
    auto* object = HandleObject<TEventObject>(event);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
    auto state = std::make_shared<TEventState>();
    state->ManualReset = manualReset;
    state->Signalled = initialState;
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(new TEventObject(std::move(state)));
}

bool SetEvent(HANDLE event) {
    TEventObject* object = EventOf(event);
    if (!object)
        return false;
    object->State->Set();
    return true;
}

bool ResetEvent(HANDLE event) {
    TEventObject* object = EventOf(event);
    if (!object)
        return false;
    std::lock_guard locker(object->State->Lock);
    object->State->Signalled = false;
    return true;
}

std::function<void()> EventSetter(HANDLE event) {
    TEventObject* object = EventOf(event);
    if (!object)
        return {};
    return [state = object->State] { state->Set(); };
}
