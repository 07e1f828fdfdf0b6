#pragma once
// Threads as the program's code knows them: an object created suspended, whose Execute runs on a thread
// of its own once started, with a Terminate request flag, WaitFor, and an OnTerminate handler that runs
// in the user-interface thread after Execute has returned.
#include "platform/win/winerror.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TThread {
public:
    TThread();
    /// A thread still running is asked to terminate and waited for first. C++ destroys the derived
    /// part before this runs, so a subclass whose Execute may still be running when it is destroyed
    /// calls Terminate and WaitFor in its own destructor.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    /// Starts the thread (once). False with the last error set when no thread could be made.
    bool Start();

    /// Sets the request flag that Execute is expected to poll; nothing stops the thread by force.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }

    /// Waits until the thread has ended, its OnTerminate handler included, and returns ReturnValue.
    /// Called in the user-interface thread, it runs the thread's Synchronize calls meanwhile (so a
    /// thread that reports to the user-interface thread on its way out cannot deadlock the wait).
    /// Not for a thread with FreeOnTerminate, which may be gone by then.
    int WaitFor();

    bool Started() const { return FStarted; }
    /// Execute has returned (the OnTerminate handler may still be pending).
    bool Finished() const { return FFinished.load(); }
    /// The system's ID of the running thread; 0 before Start.
    DWORD ThreadID() const { return FThreadID; }

    int ReturnValue() const { return FReturnValue.load(); }
    void SetReturnValue(int value) { FReturnValue.store(value); }

    /// The exception that escaped Execute, if any (none crosses the thread's top).
    std::exception_ptr FatalException() const;

    /// The object deletes itself after OnTerminate. Set before Start.
    bool FreeOnTerminate = false;

    /// Runs in the user-interface thread after Execute, before the thread ends. Set before Start.
    std::function<void(TThread* sender)> OnTerminate;

    /// Runs method in the user-interface thread and waits for it; an exception it throws is raised again
    /// in the caller. Called in the user-interface thread (or with no application object) it runs at once.
    static void Synchronize(const std::function<void()>& method);

    /// Whether the calling thread is the user-interface thread (the application object's thread).
    static bool IsMainThread();

    /// The system's ID of the calling thread.
    static DWORD CurrentThreadID();

protected:
    virtual void Execute() = 0;

private:
    void Run();

    std::thread FThread;
    DWORD FThreadID = 0;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<int> FReturnValue{0};
    std::exception_ptr FFatalException;
    bool FDone = false; // guarded by the synchronization lock: Run has completed
};

/// Runs the pending Synchronize calls now; the user-interface thread does this from its event loop
/// and while it waits in TThread::WaitFor. Returns whether anything ran.
bool CheckSynchronize();
