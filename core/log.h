#pragma once
// The program's log file and its failure reporting: the log object shared between threads and
// processes, the process-wide last-error slot in which library functions leave the reason of their
// last failure, the system error texts, the always-logged error lines, the trace lines written only under
// FORCELOG (and the command-line switch test that finds it), and the program's exception classes.
#include "platform/win/handle.h"

#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>

// ---- exceptions --------------------------------------------------------------------------------

/// The general exception of the program: a message. Failures of the log itself are of this class.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message);
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
};

/// A condition the caller cannot continue from. Creating one writes it to the log (an Error line with
/// the message and the non-empty details), whether or not it is ever raised.
class EErrorMessageException : public Exception {
public:
    explicit EErrorMessageException(const QString& message, const QString& detail1 = {}, const QString& detail2 = {});
    const QString& Detail1() const { return FDetail1; }
    const QString& Detail2() const { return FDetail2; }

private:
    QString FDetail1;
    QString FDetail2;
};

// ---- codes and levels --------------------------------------------------------------------------

/// The library's own error codes: ecCallerText marks a text given by the caller; the others carry the
/// fixed texts of CustomErrorText.
enum TCustomErrorCode : DWORD {
    ecCallerText = 0xE0020001u,
    ecNoInteractiveWindowStation = 0xE0020002u,
    ecNoShellInRegistry = 0xE0020003u,
    ecShellNotRunning = 0xE0020004u,
    ecInvalidFileName = 0xE0020005u,
    ecRegistryKeyUnreadable = 0xE0020006u,
    ecRegistryValueMissing = 0xE0020007u,
    ecNoVersionResource = 0xE0020008u,
    ecMacAddressNotFound = 0xE0020009u,
    ecRemoteConnectFailed = 0xE002000Au,
    ecRemoteNotNT = 0xE002000Bu,
    ecServiceInstallFailed = 0xE002000Cu,
    ecVariableExpandFailed = 0xE002000Du,
    ecVariableFormatInvalid = 0xE002000Eu,
    ecServiceDeleteFailed = 0xE002000Fu,
};

/// The fixed text of 0xE0020002..0xE002000F; empty for any other code.
QString CustomErrorText(DWORD code);

/// Level of a log line; its name starts the line.
enum TLogLevel { llError = 0, llInfo = 1, llTrace = 2, llAlert = 3 };
QString LogLevelName(TLogLevel level);

// ---- system error texts and switches ----------------------------------------------------------

/// Sets the calling thread's last OS error.
void SetLastOSError(DWORD code);
/// The system message text of code without its trailing blanks, line breaks and full stops; empty for
/// a code without text.
QString SystemErrorText(DWORD code);

/// Whether an argument of the command line is the switch, introduced by one of chars ("-" or "/"),
/// compared without regard to case unless ignoreCase is false.
bool FindCmdLineSwitch(const QString& name, const QString& chars = QStringLiteral("-/"), bool ignoreCase = true);

// ---- the log object ----------------------------------------------------------------------------

/// Appends to one log file, serialised between the threads and the processes that use the same path
/// by a named mutex; every line is on disk when Write returns. Failures of Open and the writers raise
/// Exception with a text naming the failing call ("LogQvy WriteFile, Error: ...") and its reason, and
/// leave the reason in the last-error slot. WriteLineOrSkip, which the log lines use, never raises.
class TQvyLog {
public:
    using TWriteEvent = std::function<void(TQvyLog* sender, const char* buffer, int count, bool& allow)>;

    explicit TQvyLog(const QString& fileName = {});
    ~TQvyLog();
    TQvyLog(const TQvyLog&) = delete;
    TQvyLog& operator=(const TQvyLog&) = delete;

    QString FileName() const;
    /// A different name (exact comparison) closes the log; the next write opens the new file.
    void SetFileName(const QString& name);
    bool Active() const;

    /// 0: the first open empties the file (CREATE_ALWAYS); 1: it keeps it (OPEN_ALWAYS).
    int CreationMode = 0;
    /// Optional veto before every write: setting allow to false drops the write.
    TWriteEvent OnWrite;

    /// Opens the file and the named mutex unless the log is active. Done by Write when needed; threads
    /// writing their first line at once open (and empty) the file only once.
    void Open();
    /// Closes the file; the mutex stays until destruction.
    void Close();

    void Write(const char* buffer, int count);
    /// The characters of s in Windows-1252.
    void WriteString(const QString& s);
    /// s followed by CR LF, written at once.
    void WriteLine(const QString& s);
    /// WriteLine for whoever must not fail because the log does (a catch-all, a close, an error report):
    /// a line the log cannot take (a file that cannot be created, a full disk) is dropped, its reason
    /// kept in LastFailure and not in the last-error slot, whose reason belongs to the caller. The first
    /// line dropped under a file name says so on stderr; the others are dropped without a word. False
    /// when the line was dropped.
    bool WriteLineOrSkip(const QString& s) noexcept;
    /// The text of the last failure of WriteLineOrSkip ("LogQvy CreateFile, Error: ..."); empty while
    /// none failed.
    QString LastFailure() const;

    /// The name of the mutex serialising the writers of fileName: "\" replaced by ".", lower-cased
    /// (C:\Tools\App.Log gives c:.tools.app.log).
    static QString MutexNameFor(const QString& fileName);

private:
    /// What went wrong: the failing call and its code, or a text of its own (Call null).
    struct TFailure {
        const char* Call = nullptr;
        DWORD Code = 0;
        QString Text;
    };
    bool TryOpen(TFailure& failure);
    bool TryWrite(const char* buffer, int count, TFailure& failure);
    static QString FailureText(const TFailure& failure);
    /// Records the code of a failed call in the last-error slot, then raises its text.
    [[noreturn]] static void Raise(const TFailure& failure);

    mutable std::shared_mutex FLock; // writers share it; Open, Close and renaming take it alone
    HANDLE FMutex = nullptr;
    HANDLE FFile = nullptr;
    bool FActive = false;
    QString FFileName;
    mutable std::mutex FFailureLock; // guards the two below
    QString FLastFailure;
    bool FFailureShown = false; // the stderr note of this file name is out
};

/// The program's log; nullptr before InitializeLogServices and after FinalizeLogServices, when every
/// log line is dropped. A line being written when the services are finalized still reaches the log: the
/// log lives until its last writer is done. The pointer is for setting the log up on the main thread.
TQvyLog* GlobalLog();

/// Prepares the log (file name: the program's path with the extension ".Log"; nothing is written
/// until the first line) and the last-error slot. Call once the application object exists.
void InitializeLogServices();
void FinalizeLogServices();

/// InitializeLogServices for the lifetime of the object.
class TLogServicesScope {
public:
    TLogServicesScope() { InitializeLogServices(); }
    ~TLogServicesScope() { FinalizeLogServices(); }
    TLogServicesScope(const TLogServicesScope&) = delete;
    TLogServicesScope& operator=(const TLogServicesScope&) = delete;
};

// ---- log lines ---------------------------------------------------------------------------------

/// One line: the level name, ",", the message, then "," and each non-empty field, then CR LF. Never raises: a
/// line the log cannot take is dropped (TQvyLog::WriteLineOrSkip), as are all the log lines below, so that a
/// catch-all, a close or an error report goes on whatever became of its line.
void WriteLogEntry(TLogLevel level, const QString& message, const QString& field1 = {}, const QString& field2 = {},
                   const QString& field3 = {});

// ---- the last-error slot and reporting ---------------------------------------------------------

/// Records the code and its text (fixed text, else the system message); code 0 records nothing.
/// Logs "ERROR %d: %s" (the code as a signed decimal) when force is set or FORCELOG is on.
void ReportErrorCode(DWORD code, bool force = false);
/// Records the code and its text as ReportErrorCode does, but never logs it, not even under FORCELOG: for an
/// outcome the caller expects and handles (a folder the machine does not have), which is no failure.
void RecordErrorCode(DWORD code);
/// ReportErrorCode of the calling thread's last OS error.
void ReportLastOSError(bool force = false);
/// Records the text with the code; an empty text or code 0 records nothing. The slot keeps the first
/// 255 characters, the log line the whole text.
void ReportErrorText(const QString& text, bool force = false, DWORD code = ecCallerText);
void ReportErrorFmt(const QString& format, const QVariantList& args, bool force = false, DWORD code = ecCallerText);
/// Records the text with the code as ReportErrorText does, but never logs it: the RecordErrorCode of a text.
void RecordErrorText(const QString& text, DWORD code = ecCallerText);
/// The text in the slot (the last writer of any thread wins).
QString GetLastErrorText();
/// The code in the slot.
DWORD GetLastErrorCode();

/// Always logged: an Error line with the message and fields.
void LogErrorEntry(const QString& message, const QString& field1 = {}, const QString& field2 = {});
void LogErrorEntryFmt(const QString& format, const QVariantList& args, const QString& field1 = {},
                      const QString& field2 = {});
/// The text of a caught exception, for the log line of a catch-all: the message of the program's and the
/// registry's exceptions, what() of any other standard exception, "Unknown error" for anything else.
QString ExceptionText(std::exception_ptr error = std::current_exception());

/// Always logged: "API Error" with the fields and the system text of the thread's last OS error.
void LogApiError(const QString& field1 = {}, const QString& field2 = {});
/// Always logged: "Error" with the fields and the slot's text.
void LogStoredError(const QString& field1 = {}, const QString& field2 = {});

/// On its first call looks for the switch FORCELOG ("-" or "/", any case) on the command line and then
/// writes the trace line "FORCELOG=True" when it is there; returns whether it is on.
bool IsForceLog();
/// Forgets the result of IsForceLog, so the next call looks again (for tests of start-up behaviour).
void ResetForceLog();

/// Trace lines, written only when FORCELOG is on.
void LogTrace(const QString& message, const QString& field1 = {}, const QString& field2 = {});
void LogTraceFmt(const QString& format, const QVariantList& args, const QString& field1 = {},
                 const QString& field2 = {});
void LogTraceFmtIf(bool condition, const QString& format, const QVariantList& args, const QString& field1 = {},
                   const QString& field2 = {});

[[noreturn]] void RaiseErrorMessage(const QString& message, const QString& detail1 = {}, const QString& detail2 = {});
/// Raises with the slot's text.
[[noreturn]] void RaiseStoredErrorMessage(const QString& detail1 = {}, const QString& detail2 = {});
/// Records the thread's last OS error (when not 0), then raises with the slot's text.
[[noreturn]] void RaiseLastOSErrorMessage(const QString& detail1 = {}, const QString& detail2 = {});

// ---- message builders --------------------------------------------------------------------------

constexpr int SKeyNotFound = 65039;
constexpr int SValueNotFound = 65008;
constexpr int SInvalidShellVariable = 65009;
/// The text of a string resource of the library; empty for an unknown id.
QString LoadResString(int id);

QString KeyNotFoundText(const QString& path, const QString& key);
QString ValueNotFoundText(const QString& path, const QString& valueName);
QString InvalidShellVariableText(const QString& text);
