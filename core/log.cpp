/*
 * Implements the program's shared log file, the process-wide last-error slot and the reporting,
 * trace and raising functions built on them. Report functions store a code and text in the slot,
 * then write an Error line when forced or under FORCELOG. Each line goes through WriteLogEntry,
 * which copies the shared_ptr in gGlobalLog and hands the text to TQvyLog::WriteLineOrSkip. That
 * writer opens the file and named mutex lazily in TryOpen, then appends under the mutex in
 * TryWrite. Lines written before InitializeLogServices or after FinalizeLogServices are dropped.
 */
#include "core/log.h"

#include "core/strings.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/win/registryobject.h"
#include "platform/win/sync.h"

#include <QDir>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The slot keeps at most this many characters of a text, while the log line built from the same
// text keeps all of it.
constexpr int kSlotTextLimit = 255;
// Milliseconds a writer waits for the cross-process mutex; on timeout the write fails with
// WAIT_TIMEOUT as its code.
constexpr DWORD kLogMutexWait = 1000;

// Fixed texts of ecNoInteractiveWindowStation..ecServiceDeleteFailed, in code order. The trailing blank
// of the MAC address text belongs to it.
const char* const kCustomErrorTexts[] = {
    "No Interactive WindowStation available",
    "No Shell exists in registry",
    "The Shell is not running on this system",
    "The Filename contains invalid characters",
    "The Registry Key cannot be read or does not exist",
    "The Registry Value does not exist",
    "The File does not contain a version resource",
    "MAC Address entry not found ",
    "Unable to create connect to remote machine",
    "Remote Machine must be of Windows NT/W2K/XP type",
    "Unable to Install the selected Service",
    "Unable to Expand a System Variable",
    "Invalid Variable format, missing token",
    "Unable to Delete Service",
};

// One slot for the whole process, not per thread: the last store from any thread wins, and Lock
// guards both fields together.
struct TLastErrorSlot {
    std::mutex Lock;
    DWORD Code = 0;
    QString Text;
};

// A function-local static is built on first use, so the slot works even before
// InitializeLogServices.
TLastErrorSlot& Slot() {
    static TLastErrorSlot slot;
    return slot;
}

// Stores into the slot without logging: the log's own failures use it, and logging there would
// recurse into the failing log.
void StoreLastError(DWORD code, const QString& text) {
    auto& slot = Slot();
    std::lock_guard locker(slot.Lock);
    slot.Code = code;
    slot.Text = text.left(kSlotTextLimit);
}

// Every writer holds a reference for the length of its line, so finalizing the log services while a thread
// (an abandoned worker) still writes leaves the log alive until that line is written.
std::atomic<std::shared_ptr<TQvyLog>> gGlobalLog;
// Whether the command line has been searched for FORCELOG yet; gForceLog below holds the answer
// only once this is true.
std::atomic<bool> gForceLogEvaluated{false};
std::atomic<bool> gForceLog{false};

// The code is printed signed, so 0xE0020002 appears as "ERROR -536739838: No Interactive
// WindowStation available".
QString ErrorLine(DWORD code, const QString& text) {
    return QStringLiteral("ERROR %1: %2").arg(QString::number(qint32(code)), text);
}

// IsForceLog is called even when force is set, so the first report does the command-line lookup,
// and under FORCELOG its trace line precedes this error line.
void LogReportedError(DWORD code, const QString& text, bool force) {
    const bool forceLog = IsForceLog();
    if (force || forceLog)
        WriteLogEntry(llError, QStringLiteral("Error"), QString(), ErrorLine(code, text));
}

} // namespace

// ---- exceptions --------------------------------------------------------------------------------

Exception::Exception(const QString& message) : FMessage(message), FWhat(message.toUtf8()) {}

EErrorMessageException::EErrorMessageException(const QString& message, const QString& detail1, const QString& detail2)
    : Exception(message), FDetail1(detail1), FDetail2(detail2) {
    // The Error line is written at construction, so an exception object that is made but never
    // thrown is still logged.
    LogErrorEntry(message, detail1, detail2);
}

// ---- codes and levels --------------------------------------------------------------------------

QString CustomErrorText(DWORD code) {
    // The text table is indexed by offset from the first code: 0xE0020009 gives index 7, the MAC
    // address text. ecCallerText lies below the range and yields empty, so StoreErrorCode falls
    // back to the system text.
    if (code < ecNoInteractiveWindowStation || code > ecServiceDeleteFailed)
        return {};
    return QString::fromLatin1(kCustomErrorTexts[code - ecNoInteractiveWindowStation]);
}

// A level outside the four cases yields an empty name, and its line then starts with the comma.
QString LogLevelName(TLogLevel level) {
    switch (level) {
    case llError:
        return QStringLiteral("Error");
    case llInfo:
        return QStringLiteral("Info");
    case llTrace:
        return QStringLiteral("Trace");
    case llAlert:
        return QStringLiteral("Alert");
    }
    return {};
}

// ---- TQvyLog -----------------------------------------------------------------------------------

TQvyLog::TQvyLog(const QString& fileName) : FFileName(fileName) {}

// Close leaves the mutex handle open, so only the destructor releases it.
TQvyLog::~TQvyLog() {
    Close();
    if (FMutex)
        CloseHandle(FMutex);
}

QString TQvyLog::FileName() const {
    std::shared_lock locker(FLock);
    return FFileName;
}

// The equality test under the shared lock spares writers an exclusive lock when the name is
// unchanged.
void TQvyLog::SetFileName(const QString& name) {
    {
        std::shared_lock locker(FLock);
        if (name == FFileName)
            return;
    }
    std::unique_lock locker(FLock);
    FFileName = name;
    if (FActive) {
        FActive = false;
        // The exclusive lock guarantees no writer is still using FFile when it is closed here.
        CloseHandle(FFile);
        FFile = nullptr;
    }
    // FLock is still held when FFailureLock is taken; WriteLineOrSkip never takes them the other
    // way round. The stderr note is re-armed for the new name.
    std::lock_guard failureLocker(FFailureLock);
    FFailureShown = false;
}

bool TQvyLog::Active() const {
    std::shared_lock locker(FLock);
    return FActive;
}

// A backslash has a special meaning in kernel object names, hence the dots. Lower-casing lets
// paths that differ only in case share one mutex.
QString TQvyLog::MutexNameFor(const QString& fileName) {
    return LowerCaseStr(ReplaceAllStr(fileName, QStringLiteral("\\"), QStringLiteral(".")));
}

// With a call name the text becomes, for example, "LogQvy WriteFile, Error: " followed by the
// system message of the code.
QString TQvyLog::FailureText(const TFailure& failure) {
    if (!failure.Call)
        return failure.Text;
    return QStringLiteral("LogQvy %1, Error: %2").arg(QString::fromLatin1(failure.Call), SystemErrorText(failure.Code));
}

void TQvyLog::Raise(const TFailure& failure) {
    // The reason is this call's own error, recorded before the text is made: the slot may hold an
    // unrelated, older reason.
    if (failure.Call)
        StoreLastError(failure.Code, SystemErrorText(failure.Code));
    throw Exception(FailureText(failure));
}

// Runs under the exclusive lock, so concurrent first writers open, and possibly empty, the file
// only once.
bool TQvyLog::TryOpen(TFailure& failure) {
    std::unique_lock locker(FLock);
    // Another thread may have opened it while this one waited for the lock.
    if (FActive)
        return true;
    if (FFileName.isEmpty()) {
        failure = {nullptr, 0, QStringLiteral("No log file name specified.")};
        return false;
    }
    // The mutex kept by an earlier Close may belong to a former file name, so it is replaced by
    // one named after the current file.
    if (FMutex) {
        CloseHandle(FMutex);
        FMutex = nullptr;
    }
    // Every open, including a reopen after Close or SetFileName, empties the file while
    // CreationMode is 0.
    const DWORD disposition = CreationMode == 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
    // Shared read and write access lets other processes hold the same file open. Write-through
    // makes each line reach the disk before WriteFile returns.
    HANDLE file = CreateFile(FFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure = {"CreateFile", GetLastError(), {}};
        return false;
    }
    HANDLE mutex = CreateMutex(false, MutexNameFor(FFileName));
    // The file handle is closed on this failure, so the log is never left active without its
    // mutex.
    if (!mutex) {
        failure = {"CreateMutex", GetLastError(), {}};
        CloseHandle(file);
        return false;
    }
    // State is committed only after both handles exist.
    FFile = file;
    FMutex = mutex;
    FActive = true;
    return true;
}

void TQvyLog::Open() {
    TFailure failure;
    if (!TryOpen(failure))
        Raise(failure);
}

// The exclusive lock waits until writers holding the shared lock have finished their lines.
void TQvyLog::Close() {
    std::unique_lock locker(FLock);
    if (!FActive)
        return;
    FActive = false;
    CloseHandle(FFile);
    FFile = nullptr;
}

// A veto by OnWrite counts as success, so a vetoed line is neither raised nor reported as dropped.
bool TQvyLog::TryWrite(const char* buffer, int count, TFailure& failure) {
    if (OnWrite) {
        bool allow = true;
        OnWrite(this, buffer, count, allow);
        if (!allow)
            return true;
    }
    std::shared_lock locker(FLock);
    // The loop is needed because a Close between TryOpen and relocking can leave the log inactive
    // again.
    while (!FActive) {
        locker.unlock();
        if (!TryOpen(failure))
            return false;
        locker.lock();
    }
    // The threads of this process share FLock, so they too are serialised only by this named
    // mutex.
    const DWORD waited = WaitForSingleObject(FMutex, kLogMutexWait);
    if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) {
        // A timeout sets no thread error, so WAIT_TIMEOUT itself is kept as the code.
        failure = {"WaitForSingleObject", waited == WAIT_TIMEOUT ? DWORD(WAIT_TIMEOUT) : GetLastError(), {}};
        return false;
    }
    // Acquired, possibly from an owner that died: either way this writer goes on. A failed seek or
    // write gives the mutex back before it fails, or every later write of every process would time out.
    if (SetFilePointer(FFile, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        // INVALID_SET_FILE_POINTER can also be a valid low offset, which is why GetLastError must
        // be checked as well. Seeking to the end under the mutex keeps other processes' lines from
        // being overwritten.
        failure = {"SetFilePointer", GetLastError(), {}};
        ReleaseMutex(FMutex);
        return false;
    }
    DWORD written = 0;
    // A negative count is written as zero bytes.
    if (!WriteFile(FFile, buffer, DWORD(qMax(count, 0)), &written, nullptr)) {
        failure = {"WriteFile", GetLastError(), {}};
        ReleaseMutex(FMutex);
        return false;
    }
    // By this point the line has already been written, yet a failed release is still reported as a
    // failure.
    if (!ReleaseMutex(FMutex)) {
        failure = {"ReleaseMutex", GetLastError(), {}};
        return false;
    }
    return true;
}

void TQvyLog::Write(const char* buffer, int count) {
    TFailure failure;
    if (!TryWrite(buffer, count, failure))
        Raise(failure);
}

void TQvyLog::WriteString(const QString& s) {
    const QByteArray bytes = ToWindows1252(s);
    Write(bytes.constData(), int(bytes.size()));
}

// Text and CR LF go out in one write, so no other writer's bytes can fall between them.
void TQvyLog::WriteLine(const QString& s) {
    WriteString(s + QStringLiteral("\r\n"));
}

bool TQvyLog::WriteLineOrSkip(const QString& s) noexcept {
    QString reason;
    try {
        const QByteArray bytes = ToWindows1252(s + QStringLiteral("\r\n"));
        TFailure failure;
        if (TryWrite(bytes.constData(), int(bytes.size()), failure))
            return true;
        reason = FailureText(failure);
    } catch (...) {
        // A write handler that raised, or no memory left for the line.
        reason = ExceptionText();
    }
    bool tell = false;
    {
        std::lock_guard locker(FFailureLock);
        FLastFailure = reason;
        // exchange returns the old flag, so only the first dropped line since the name was set
        // prints the note.
        tell = !std::exchange(FFailureShown, true);
    }
    if (tell) {
        // FileName is read after FFailureLock is released, which keeps the lock order FLock before
        // FFailureLock.
        const QString note = QStringLiteral("The log file %1 cannot be written; its lines are dropped. %2\n")
                                 .arg(QDir::toNativeSeparators(FileName()), reason);
        std::fputs(note.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    return false;
}

QString TQvyLog::LastFailure() const {
    std::lock_guard locker(FFailureLock);
    return FLastFailure;
}

// The raw pointer holds no reference, unlike the copy WriteLogEntry takes.
TQvyLog* GlobalLog() {
    return gGlobalLog.load().get();
}

void InitializeLogServices() {
    // Clearing the FORCELOG flags makes a re-initialised program search its command line again.
    StoreLastError(0, QString());
    gForceLogEvaluated.store(false);
    gForceLog.store(false);
    // A previous log is released here, but it lives on until its last writer drops its reference.
    gGlobalLog.store(std::make_shared<TQvyLog>(ChangeFileExt(GetModuleFileName(), QStringLiteral(".Log"))));
}

void FinalizeLogServices() {
    // The log's destructor, which closes its handles, runs wherever the last reference goes,
    // possibly in a writer thread.
    gGlobalLog.store(nullptr);
}

// ---- log lines ---------------------------------------------------------------------------------

void WriteLogEntry(TLogLevel level, const QString& message, const QString& field1, const QString& field2,
                   const QString& field3) {
    // The copy is what keeps the log alive for the whole line.
    const std::shared_ptr<TQvyLog> log = gGlobalLog.load();
    if (!log)
        return;
    // Empty fields are skipped, not left as empty columns: level llError, message "Error" and
    // fields "", "ERROR 5: x" give "Error,Error,ERROR 5: x".
    QString line = LogLevelName(level) + QLatin1Char(',') + message;
    for (const QString* field : {&field1, &field2, &field3}) {
        if (!field->isEmpty())
            line += QLatin1Char(',') + *field;
    }
    log->WriteLineOrSkip(line);
}

// ---- reporting ---------------------------------------------------------------------------------

namespace {

// The program's own text of Code, else the system's; kept as the last error.
QString StoreErrorCode(DWORD code) {
    // Fixed texts win over system texts for the library's own codes.
    QString text = CustomErrorText(code);
    if (text.isEmpty())
        text = SystemErrorText(code);
    StoreLastError(code, text);
    return text;
}

} // namespace

void ReportErrorCode(DWORD code, bool force) {
    if (code != 0)
        LogReportedError(code, StoreErrorCode(code), force);
}

void RecordErrorCode(DWORD code) {
    if (code != 0)
        StoreErrorCode(code);
}

// The thread's error is read before any other call can overwrite it.
void ReportLastOSError(bool force) {
    ReportErrorCode(GetLastError(), force);
}

void ReportErrorText(const QString& text, bool force, DWORD code) {
    if (code == 0 || text.isEmpty())
        return;
    // Code and text are stored only after both have passed the zero and empty checks.
    StoreLastError(code, text);
    LogReportedError(code, text, force);
}

void RecordErrorText(const QString& text, DWORD code) {
    if (code == 0 || text.isEmpty())
        return;
    StoreLastError(code, text);
}

void ReportErrorFmt(const QString& format, const QVariantList& args, bool force, DWORD code) {
    ReportErrorText(Format(format, args), force, code);
}

QString GetLastErrorText() {
    auto& slot = Slot();
    std::lock_guard locker(slot.Lock);
    return slot.Text;
}

DWORD GetLastErrorCode() {
    auto& slot = Slot();
    std::lock_guard locker(slot.Lock);
    return slot.Code;
}

void LogErrorEntry(const QString& message, const QString& field1, const QString& field2) {
    WriteLogEntry(llError, message, field1, field2);
}

void LogErrorEntryFmt(const QString& format, const QVariantList& args, const QString& field1, const QString& field2) {
    LogErrorEntry(Format(format, args), field1, field2);
}

// Exception is caught before std::exception so its QString message is used instead of the what()
// bytes.
QString ExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const ERegistryException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void LogApiError(const QString& field1, const QString& field2) {
    // Must run right after the failing API call, before anything else changes the thread's last
    // error.
    WriteLogEntry(llError, QStringLiteral("API Error"), field1, field2, SystemErrorText(GetLastError()));
}

void LogStoredError(const QString& field1, const QString& field2) {
    WriteLogEntry(llError, QStringLiteral("Error"), field1, field2, GetLastErrorText());
}

void SetLastOSError(DWORD code) {
    SetLastError(code);
}

// Trailing characters up to blank, such as CR and LF, and full stops are cut: "Access is
// denied.\r\n" becomes "Access is denied". A text made only of these becomes empty.
QString SystemErrorText(DWORD code) {
    QString text = RawSystemMessage(code);
    qsizetype length = text.size();
    while (length > 0 && (text.at(length - 1).unicode() <= 0x20 || text.at(length - 1) == QLatin1Char('.')))
        --length;
    text.truncate(length);
    return text;
}

bool FindCmdLineSwitch(const QString& name, const QString& chars, bool ignoreCase) {
    const int count = ParamCount();
    // Argument 0, the program itself, is skipped.
    for (int i = 1; i <= count; ++i) {
        const QString argument = ParamStr(i);
        if (argument.isEmpty() || !chars.contains(argument.at(0)))
            continue;
        // Only one leading switch character is removed, so "/forcelog" matches FORCELOG but
        // "--FORCELOG" does not.
        const QString rest = argument.mid(1);
        if (ignoreCase ? rest.compare(name, Qt::CaseInsensitive) == 0 : rest == name)
            return true;
    }
    return false;
}

bool IsForceLog() {
    if (gForceLogEvaluated.load())
        return gForceLog.load();
    const bool on = FindCmdLineSwitch(QStringLiteral("FORCELOG"));
    gForceLog.store(on);
    // The flag is set before the trace line, whose own IsForceLog call must find it evaluated; a
    // second thread racing here finds the same command line and writes no second line.
    if (!gForceLogEvaluated.exchange(true))
        LogTraceFmt(QStringLiteral("FORCELOG=%s"), {on ? QStringLiteral("True") : QStringLiteral("False")});
    return on;
}

// Clearing the result before the evaluated flag leaves no moment when a stale true looks
// evaluated.
void ResetForceLog() {
    gForceLog.store(false);
    gForceLogEvaluated.store(false);
}

void LogTrace(const QString& message, const QString& field1, const QString& field2) {
    if (IsForceLog())
        WriteLogEntry(llTrace, message, field1, field2);
}

void LogTraceFmt(const QString& format, const QVariantList& args, const QString& field1, const QString& field2) {
    // Without FORCELOG a trace costs the flag test only, not the formatting.
    if (IsForceLog())
        LogTrace(Format(format, args), field1, field2);
}

void LogTraceFmtIf(bool condition, const QString& format, const QVariantList& args, const QString& field1,
                   const QString& field2) {
    if (condition)
        LogTraceFmt(format, args, field1, field2);
}

void RaiseErrorMessage(const QString& message, const QString& detail1, const QString& detail2) {
    throw EErrorMessageException(message, detail1, detail2);
}

void RaiseStoredErrorMessage(const QString& detail1, const QString& detail2) {
    RaiseErrorMessage(GetLastErrorText(), detail1, detail2);
}

// With no thread error the slot is raised unchanged, so its text may come from an earlier failure.
void RaiseLastOSErrorMessage(const QString& detail1, const QString& detail2) {
    if (GetLastError() != 0)
        ReportLastOSError(false);
    RaiseStoredErrorMessage(detail1, detail2);
}

// ---- message builders --------------------------------------------------------------------------

QString LoadResString(int id) {
    // These are format strings; callers fill in the %s places through Format.
    switch (id) {
    case SKeyNotFound:
        return QStringLiteral("The registry key \"%s\\%s\" cannot be opened or does not exist.");
    case SValueNotFound:
        return QStringLiteral("The Registry Value \"%s\\%s\" does not exist");
    case SInvalidShellVariable:
        return QStringLiteral("The string \"%s\" does not contain a valid Shell Folder Variable");
    default:
        return {};
    }
}

QString KeyNotFoundText(const QString& path, const QString& key) {
    return Format(LoadResString(SKeyNotFound), {path, key});
}

QString ValueNotFoundText(const QString& path, const QString& valueName) {
    return Format(LoadResString(SValueNotFound), {path, valueName});
}

QString InvalidShellVariableText(const QString& text) {
    return Format(LoadResString(SInvalidShellVariable), {text});
}
