/*
 * Tests of the logging layer in two parts: first the global log functions and error reporting,
 * then the TQvyLog object with its locking across threads and processes through a named mutex. The
 * LogTest fixture empties the command line, starts the log services and points the global log at a
 * file in a per-test folder. TearDown finalizes the services and resets the stored FORCELOG
 * decision, so each test starts with forced logging off unless it sets the switch and calls
 * ResetForceLog. Lines are read back as Windows-1252 text split at CRLF. Two tests start this test
 * binary again as a second process, selected by test name and an environment variable.
 */
#include "core/lists.h"
#include "core/log.h"
#include "core/strings.h"
#include "platform/win/process.h"
#include "platform/win/registryobject.h"
#include "platform/win/sync.h"
#include "tests/common/selfprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// A missing file gives an empty list, so "nothing was written" can be asserted either way. The
// empty piece after the final CRLF is dropped.
QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = FromWindows1252(file.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Env(const char* name) {
    return qEnvironmentVariable(name);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // Empties the command line so that no switch of the real test run turns forced logging on.
        OverrideCommandLine({});
        InitializeLogServices();
        GlobalLog()->SetFileName(LogPath());
    }
    void TearDown() override {
        FinalizeLogServices();
        ClearCommandLineOverride();
        ResetForceLog();
    }

    QString LogPath() const { return Dir.filePath(QStringLiteral("Karvelo.Log")); }
    QStringList Lines() const { return ReadLines(LogPath()); }

    QTemporaryDir Dir;
};

// Starting the services again without SetFileName shows the default name, the program path with
// its extension changed to ".Log"; the log is not active before its first write.
TEST_F(LogTest, LogFileIsTheProgramPathWithTheLogExtension) {
    FinalizeLogServices();
    InitializeLogServices();
    EXPECT_EQ(GlobalLog()->FileName(), ChangeFileExt(QCoreApplication::applicationFilePath(), QStringLiteral(".Log")));
    EXPECT_FALSE(GlobalLog()->Active());
}

// The level name comes first, then the message field, which is kept even when empty (see
// "Info,,1,2,3"); empty detail fields are left out, so "T", "", "", "3" gives "Trace,T,3".
TEST_F(LogTest, EntryLeavesEmptyFieldsOutAndEndsWithCrLf) {
    WriteLogEntry(llError, QStringLiteral("M"), QString(), QStringLiteral("B"));
    WriteLogEntry(llError, QStringLiteral("M"));
    WriteLogEntry(llInfo, QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));
    WriteLogEntry(llTrace, QStringLiteral("T"), QString(), QString(), QStringLiteral("3"));
    WriteLogEntry(llAlert, QStringLiteral("A"));
    QFile file(LogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Error,M,B\r\nError,M\r\nInfo,,1,2,3\r\nTrace,T,3\r\nAlert,A\r\n"));
}

// In Windows-1252 the e with acute becomes byte 0xE9 and the euro sign becomes byte 0x80.
TEST_F(LogTest, LinesAreWrittenInWindows1252) {
    LogErrorEntry(QStringLiteral("caf\u00E9 \u20AC"));
    QFile file(LogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Error,caf\xE9 \x80\r\n"));
}

// Once the services are finalized, entries and a self-logging exception are dropped without the
// file being created.
TEST_F(LogTest, NothingIsWrittenWithoutTheGlobalLog) {
    FinalizeLogServices();
    EXPECT_EQ(GlobalLog(), nullptr);
    WriteLogEntry(llError, QStringLiteral("dropped"));
    EErrorMessageException unraised(QStringLiteral("dropped too"));
    EXPECT_FALSE(QFile::exists(LogPath()));
}

TEST_F(LogTest, ALineBeingWrittenWhenTheServicesEndStillReachesTheLog) {
    // A worker that was given up on is in the middle of its line when the program finalizes the log.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    // Holds the writer inside OnWrite, mid-line, until the test releases it.
    GlobalLog()->OnWrite = [&](TQvyLog*, const char*, int, bool&) {
        entered = true;
        while (!release)
            QThread::msleep(1);
    };
    std::thread writer([] { WriteLogEntry(llInfo, QStringLiteral("abandoned worker")); });
    while (!entered)
        QThread::msleep(1);
    // Finalizing must not wait for the blocked writer, and it must not destroy the log under it
    // either: the abandoned line still reaches the file, and only the entry written after
    // finalizing is dropped.
    FinalizeLogServices();
    EXPECT_EQ(GlobalLog(), nullptr);
    WriteLogEntry(llInfo, QStringLiteral("dropped"));
    release = true;
    writer.join();
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("Info,abandoned worker")});
}

// Codes above 0x7FFFFFFF are printed as negative decimals, 0xFFFFFFFF as -1 with an empty text.
// The stored code keeps its unsigned value, and true forces the line even without the switch.
TEST_F(LogTest, ForcedReportsWriteCodesAsSignedDecimals) {
    struct {
        DWORD Code;
        const char* Line;
    } cases[] = {
        {ecMacAddressNotFound, "Error,Error,ERROR -536739831: MAC Address entry not found "},
        {ERROR_ACCESS_DENIED, "Error,Error,ERROR 5: Access is denied"},
        {ecNoShellInRegistry, "Error,Error,ERROR -536739837: No Shell exists in registry"},
        {0xFFFFFFFFu, "Error,Error,ERROR -1: "},
    };
    QStringList expected;
    for (const auto& c : cases) {
        ReportErrorCode(c.Code, true);
        expected.append(QString::fromLatin1(c.Line));
        EXPECT_EQ(GetLastErrorCode(), c.Code);
    }
    EXPECT_EQ(Lines(), expected);
}

// ecCallerText logs the given text under that code and stores it as the last text; ReportErrorFmt
// fills %s and %d from the list before storing.
TEST_F(LogTest, CallerTextIsRecordedAndLoggedWithTheCallerCode) {
    ReportErrorText(QStringLiteral("T"), true, ecCallerText);
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("Error,Error,ERROR -536739839: T")});
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("T"));
    ReportErrorFmt(QStringLiteral("Machine %s failed (%d)"), {QStringLiteral("PC1"), 53});
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("Machine PC1 failed (53)"));
}

// A zero code, an empty text, or a text with code 0 neither records nor logs. The slot keeps the
// earlier text and its code, which shows that ReportErrorText defaults to ecCallerText.
TEST_F(LogTest, ZeroCodeOrEmptyTextRecordsNothing) {
    ReportErrorText(QStringLiteral("earlier"), false);
    ReportErrorCode(0, true);
    ReportErrorText(QString(), true, ERROR_ACCESS_DENIED);
    ReportErrorText(QStringLiteral("x"), true, 0);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("earlier"));
    EXPECT_EQ(GetLastErrorCode(), ecCallerText);
    EXPECT_FALSE(QFile::exists(LogPath()));
}

// An unknown code still replaces the stored code, and the text becomes empty instead of keeping
// "earlier".
TEST_F(LogTest, CodeWithoutSystemTextIsStillRecorded) {
    ReportErrorText(QStringLiteral("earlier"), false);
    ReportErrorCode(0xDEADu);
    EXPECT_EQ(GetLastErrorCode(), 0xDEADu);
    EXPECT_EQ(GetLastErrorText(), QString());
}

// The stored text is cut to 255 characters, while the log line keeps all 300.
TEST_F(LogTest, SlotKeepsTheFirst255CharactersAndTheLogTheWholeText) {
    const QString text = QString(200, QLatin1Char('a')) + QString(100, QLatin1Char('b'));
    ReportErrorText(text, true);
    EXPECT_EQ(GetLastErrorText(), text.left(255));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("Error,Error,ERROR -536739839: ") + text});
}

// LogApiError reads the thread's last error itself; LogStoredError logs the stored slot text after
// its own field.
TEST_F(LogTest, SystemTextsLoseTheirFullStopAndLineBreak) {
    ReportErrorCode(ERROR_BAD_NETPATH);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found"));
    SetLastError(ERROR_ACCESS_DENIED);
    LogApiError();
    SetLastError(ERROR_FILE_NOT_FOUND);
    LogApiError(QStringLiteral("F1"), QStringLiteral("F2"));
    LogStoredError(QStringLiteral("PC1"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("Error,API Error,Access is denied"),
                                    QStringLiteral("Error,API Error,F1,F2,The system cannot find the file specified"),
                                    QStringLiteral("Error,Error,PC1,The network path was not found")}));
}

// Without the switch, traces and unforced reports write nothing, yet the report still sets the
// last text.
TEST_F(LogTest, TracesAndUnforcedReportsStayOutWithoutTheSwitch) {
    LogTrace(QStringLiteral("M"));
    LogTraceFmt(QStringLiteral("%s"), {QStringLiteral("x")});
    ReportErrorText(QStringLiteral("T"), false);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("T"));
    EXPECT_FALSE(IsForceLog());
    EXPECT_FALSE(QFile::exists(LogPath()));
}

// A command-line argument and whether it should turn forced logging on.
struct TSwitchCase {
    const char* Argument;
    bool On;
};

class ForceLogSwitch : public LogTest, public ::testing::WithParamInterface<TSwitchCase> {};

// The first line written after the switch is found is the FORCELOG=True trace, placed before the
// report that caused it. LogTraceFmtIf with false writes nothing, and an extra field goes after
// the formatted text.
TEST_P(ForceLogSwitch, FirstReportWritesTheTraceLineFirst) {
    OverrideCommandLine({QStringLiteral("other"), QString::fromLatin1(GetParam().Argument)});
    ResetForceLog();
    ReportErrorText(QStringLiteral("T"), false);
    LogTrace(QStringLiteral("M"));
    LogTraceFmtIf(false, QStringLiteral("skipped %s"), {QStringLiteral("x")});
    LogTraceFmtIf(true, QStringLiteral("kept %s"), {QStringLiteral("x")}, QStringLiteral("F"));
    if (GetParam().On) {
        EXPECT_EQ(Lines(),
                  (QStringList{QStringLiteral("Trace,FORCELOG=True"), QStringLiteral("Error,Error,ERROR -536739839: T"),
                               QStringLiteral("Trace,M"), QStringLiteral("Trace,kept x,F")}));
    } else {
        EXPECT_EQ(Lines(), QStringList());
    }
}

// Only one dash or slash directly before the whole word, in any case, counts. No prefix, a double
// dash, an appended value, a backslash or a shorter word does not.
INSTANTIATE_TEST_SUITE_P(Spellings, ForceLogSwitch,
                         ::testing::Values(TSwitchCase{"-FORCELOG", true}, TSwitchCase{"/forcelog", true},
                                           TSwitchCase{"-ForceLog", true}, TSwitchCase{"/FORCELOG", true},
                                           TSwitchCase{"FORCELOG", false}, TSwitchCase{"--FORCELOG", false},
                                           TSwitchCase{"-FORCELOG=1", false}, TSwitchCase{"\\FORCELOG", false},
                                           TSwitchCase{"-FORCE", false}));

// The decision is made once and kept; emptying the command line afterwards does not turn logging
// off until ResetForceLog.
TEST_F(LogTest, SwitchIsLookedAtOnceOnly) {
    OverrideCommandLine({QStringLiteral("-forcelog")});
    ResetForceLog();
    EXPECT_TRUE(IsForceLog());
    OverrideCommandLine({});
    EXPECT_TRUE(IsForceLog());
    LogTrace(QStringLiteral("still on"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("Trace,FORCELOG=True"), QStringLiteral("Trace,still on")}));
}

// The exception writes its line when it is constructed, even if never thrown, and leaves the empty
// Detail1 out of that line. RaiseErrorMessage throws one that can be caught as the base Exception,
// whose what() gives the message.
TEST_F(LogTest, ErrorMessageExceptionLogsItselfWhenCreated) {
    {
        EErrorMessageException unraised(QStringLiteral("Unable to TerminateThread"), QString(), QStringLiteral("D2"));
        EXPECT_EQ(unraised.Message(), QStringLiteral("Unable to TerminateThread"));
        EXPECT_EQ(unraised.Detail2(), QStringLiteral("D2"));
    }
    try {
        RaiseErrorMessage(QStringLiteral("Raised"), QStringLiteral("D1"), QStringLiteral("D2"));
        FAIL() << "no exception";
    } catch (const Exception& e) { // every program exception is an Exception
        EXPECT_EQ(e.Message(), QStringLiteral("Raised"));
        EXPECT_STREQ(e.what(), "Raised");
    }
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("Error,Unable to TerminateThread,D2"),
                                    QStringLiteral("Error,Raised,D1,D2")}));
}

// The thread's error replaces the older stored reason, becomes the message through its system
// text, and the argument becomes Detail1. With the last error at 0, the exception takes the stored
// text and the slot is left as it was.
TEST_F(LogTest, RaiseLastOSErrorRecordsTheThreadsErrorFirst) {
    ReportErrorText(QStringLiteral("older reason"));
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        RaiseLastOSErrorMessage(QStringLiteral("PC1"));
        FAIL() << "no exception";
    } catch (const EErrorMessageException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Access is denied"));
        EXPECT_EQ(e.Detail1(), QStringLiteral("PC1"));
    }
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_ACCESS_DENIED));
    SetLastError(0);
    try {
        RaiseLastOSErrorMessage();
        FAIL() << "no exception";
    } catch (const EErrorMessageException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Access is denied")); // the slot is left as it was
    }
}

// These builders need no log services, so the test runs outside the fixture; ecCallerText has no
// resource text.
TEST(MessageBuilders, FillTheResourceTexts) {
    EXPECT_EQ(KeyNotFoundText(QStringLiteral("HKLM\\Software"), QStringLiteral("Karvelo")),
              QStringLiteral("The registry key \"HKLM\\Software\\Karvelo\" cannot be opened or does not exist."));
    EXPECT_EQ(ValueNotFoundText(QStringLiteral("Software\\X"), QStringLiteral("Path")),
              QStringLiteral("The Registry Value \"Software\\X\\Path\" does not exist"));
    EXPECT_EQ(InvalidShellVariableText(QStringLiteral("%Foo%")),
              QStringLiteral("The string \"%Foo%\" does not contain a valid Shell Folder Variable"));
    EXPECT_EQ(CustomErrorText(ecServiceDeleteFailed), QStringLiteral("Unable to Delete Service"));
    EXPECT_EQ(CustomErrorText(ecCallerText), QString());
}

// ---- the log object ----------------------------------------------------------------------------

// A catch-all logs the text of whatever it caught: the program's messages, the registry's, any standard
// exception's, and a placeholder for something that is no exception class at all.
TEST(ExceptionTextOfACatchAll, NamesTheCaughtException) {
    // Called without an argument, ExceptionText reads the exception in flight, and it agrees with
    // the explicit form; a thrown value that is not an exception class gives "Unknown error".
    const struct {
        const char* Name;
        std::function<void()> Raise;
        QString Expected;
    } cases[] = {
        {"program", [] { throw Exception(QStringLiteral("Table is locked")); }, QStringLiteral("Table is locked")},
        {"registry", [] { throw ERegistryException(QStringLiteral("Invalid data type for 'Shell'")); },
         QStringLiteral("Invalid data type for 'Shell'")},
        {"standard", [] { throw std::runtime_error("list index out of bounds"); },
         QStringLiteral("list index out of bounds")},
        {"other", [] { throw 42; }, QStringLiteral("Unknown error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Raise();
            FAIL() << "nothing raised";
        } catch (...) {
            EXPECT_EQ(ExceptionText(), c.Expected);
            EXPECT_EQ(ExceptionText(std::current_exception()), c.Expected);
        }
    }
}

// Each instance empties the file on its own first write and afterwards appends at the current end
// of the file. The second log's first write therefore wipes "one" and "two", and "four" lands
// after "three". With CreationMode 1 the file keeps its content, giving three lines.
TEST_F(LogTest, EachInstanceEmptiesTheFileAtItsFirstWriteAndThenAppends) {
    TQvyLog first(LogPath());
    TQvyLog second(LogPath());
    first.WriteLine(QStringLiteral("one"));
    first.WriteLine(QStringLiteral("two"));
    second.WriteLine(QStringLiteral("three")); // its first write empties the file
    first.WriteLine(QStringLiteral("four"));   // appends at the end, not at its own old position
    EXPECT_EQ(ReadLines(LogPath()), (QStringList{QStringLiteral("three"), QStringLiteral("four")}));

    TQvyLog keeping(LogPath());
    keeping.CreationMode = 1;
    keeping.WriteLine(QStringLiteral("five"));
    EXPECT_EQ(ReadLines(LogPath()).size(), 3);
}

// Setting the same name keeps the file open, a different name closes it, and the next write opens
// the new file, emptying it by default. After Close, CreationMode 1 makes the reopening write
// append to it.
TEST_F(LogTest, NewFileNameClosesAndTheNextWriteOpensIt) {
    TQvyLog log(LogPath());
    log.WriteLine(QStringLiteral("a"));
    EXPECT_TRUE(log.Active());
    log.SetFileName(LogPath());
    EXPECT_TRUE(log.Active());
    const QString other = Dir.filePath(QStringLiteral("Other.Log"));
    log.SetFileName(other);
    EXPECT_FALSE(log.Active());
    log.WriteLine(QStringLiteral("b"));
    EXPECT_EQ(ReadLines(other), QStringList{QStringLiteral("b")});
    log.Close();
    EXPECT_FALSE(log.Active());
    log.CreationMode = 1;
    log.WriteLine(QStringLiteral("c"));
    EXPECT_EQ(ReadLines(other), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(LogTest, WriteHandlerCanVetoAWrite) {
    TQvyLog log(LogPath());
    // The handler sees the encoded bytes of the line; setting allow to false drops that line.
    log.OnWrite = [](TQvyLog*, const char* buffer, int count, bool& allow) {
        allow = !QByteArray(buffer, count).startsWith("secret");
    };
    log.WriteLine(QStringLiteral("secret"));
    log.WriteLine(QStringLiteral("plain"));
    EXPECT_EQ(ReadLines(LogPath()), QStringList{QStringLiteral("plain")});
}

TEST_F(LogTest, MutexNameIsTheLowerCasedPathWithDotsForBackslashes) {
    // The name is the path in lower case with each backslash turned into a dot; forward slashes
    // are kept.
    EXPECT_EQ(TQvyLog::MutexNameFor(QStringLiteral("C:\\Tools\\App.Log")), QStringLiteral("c:.tools.app.log"));
    EXPECT_EQ(TQvyLog::MutexNameFor(QStringLiteral("/opt/Karvelo/karvelo.Log")),
              QStringLiteral("/opt/karvelo/karvelo.log"));
}

TEST_F(LogTest, WithoutFileNameTheWriteRaises) {
    TQvyLog log;
    try {
        log.WriteLine(QStringLiteral("x"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No log file name specified."));
    }
}

// The message names the failing call with its own OS reason rather than the stale slot text, the
// slot takes that reason, and the log stays inactive.
TEST_F(LogTest, FailedOpenNamesItsOwnReasonNotTheSlotText) {
    ReportErrorText(QStringLiteral("a stale reason"));
    TQvyLog log(Dir.filePath(QStringLiteral("missing/folder/x.Log")));
    try {
        log.WriteLine(QStringLiteral("x"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("LogQvy CreateFile, Error: The system cannot find the path specified"));
    }
    EXPECT_FALSE(log.Active());
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The system cannot find the path specified"));
}

// What a process writes to its stderr while it lives.
class TStderrCapture {
public:
    // Flushes first so output already buffered goes to the real stderr, then saves descriptor 2
    // and points it at a temporary file.
    TStderrCapture() {
        std::fflush(stderr);
        FSaved = ::dup(2);
        FFile = std::tmpfile();
        ::dup2(::fileno(FFile), 2);
    }
    ~TStderrCapture() { Restore(); }
    // Restores before reading, so that buffered text is flushed into the file and later output
    // goes back to the real stderr.
    QString Text() {
        Restore();
        std::rewind(FFile);
        QByteArray text;
        char chunk[512];
        while (const size_t n = std::fread(chunk, 1, sizeof chunk, FFile))
            text.append(chunk, qsizetype(n));
        return QString::fromLocal8Bit(text);
    }

private:
    // Does nothing once FSaved is -1, so calling Text and then the destructor restores only once.
    void Restore() {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(FSaved, 2);
        ::close(FSaved);
        FSaved = -1;
    }
    int FSaved = -1;
    std::FILE* FFile = nullptr;
};

// A catch-all, a close or an error report logs what it met and goes on: a log file that cannot be created drops
// the lines, says so once on stderr, and leaves the caller's own reason in the slot.
TEST_F(LogTest, EveryLogLineGoesOnPastALogThatCannotBeCreatedAndSaysSoOnce) {
    // Forced logging is on so that traces and unforced lines also reach the failing open.
    OverrideCommandLine({QStringLiteral("/FORCELOG")});
    ResetForceLog();
    const QString unreachable = Dir.filePath(QStringLiteral("missing/folder/Karvelo.Log"));
    GlobalLog()->SetFileName(unreachable);
    const QString reason = QStringLiteral("LogQvy CreateFile, Error: The system cannot find the path specified");
    TStderrCapture captured;
    const std::pair<const char*, std::function<void()>> entries[] = {
        {"LogErrorEntry",
         [] { LogErrorEntry(QStringLiteral("Unknown error"), QStringLiteral("TMainForm.FormClose")); }},
        {"LogErrorEntryFmt", [] { LogErrorEntryFmt(QStringLiteral("Error in %s"), {QStringLiteral("x")}); }},
        {"WriteLogEntry", [] { WriteLogEntry(llInfo, QStringLiteral("info")); }},
        {"LogApiError", [] { LogApiError(QStringLiteral("WNetGetProviderName")); }},
        {"LogStoredError", [] { LogStoredError(QStringLiteral("field")); }},
        {"LogTrace", [] { LogTrace(QStringLiteral("trace")); }},
        {"ReportErrorCode", [] { ReportErrorCode(ERROR_ACCESS_DENIED, true); }},
        {"an error message exception", [] { EErrorMessageException made(QStringLiteral("made")); }},
    };
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(entry());
        // Every entry point swallows the failure and records the same reason as the log's last
        // failure.
        EXPECT_EQ(GlobalLog()->LastFailure(), reason);
    }
    // The reason a report recorded is the caller's, not the log's.
    ReportErrorText(QStringLiteral("the caller's reason"), true);
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("the caller's reason"));
    EXPECT_EQ(GetLastErrorCode(), DWORD(ecCallerText));
    EXPECT_FALSE(GlobalLog()->Active());

    // Eight failing writes still produce a single stderr line, naming both the path and the
    // reason.
    const QStringList said = captured.Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said[0].contains(unreachable)) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(reason)) << said[0].toStdString();

    // Once the log can be created, the lines are written again.
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("missing/folder")));
    LogErrorEntry(QStringLiteral("after"));
    EXPECT_EQ(ReadLines(unreachable), QStringList{QStringLiteral("Error,after")});
}

// The writer that failed must give the mutex back: another thread (a same-thread wait would succeed
// anyway, the mutex being recursive) gets it at once.
bool MutexIsFree(const QString& logPath) {
    bool free = false;
    // Waits with a zero timeout, so a mutex still held elsewhere gives an immediate failure
    // instead of blocking; a mutex that was taken is released, so the check can run again.
    QThread* other = QThread::create([&] {
        HANDLE mutex = CreateMutex(false, TQvyLog::MutexNameFor(logPath));
        const DWORD waited = WaitForSingleObject(mutex, 0);
        free = waited == WAIT_OBJECT_0;
        if (free)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    other->start();
    other->wait();
    delete other;
    return free;
}

TEST_F(LogTest, FailedWriteReleasesTheMutexAndNamesItsReason) {
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ReportErrorText(QStringLiteral("a stale reason"));
    // /dev/full opens, but every write to it fails with no space left; CreationMode 1 opens it
    // without emptying it.
    TQvyLog log(QStringLiteral("/dev/full"));
    log.CreationMode = 1;
    // Two attempts show the mutex is given back on every failure, not only the first one; the
    // stored code is the disk-full one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            log.WriteLine(QStringLiteral("x"));
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("LogQvy WriteFile, Error: There is not enough space on the disk"));
        }
        EXPECT_TRUE(MutexIsFree(QStringLiteral("/dev/full")));
    }
    EXPECT_EQ(GetLastErrorCode(), DWORD(ERROR_DISK_FULL));
}

TEST_F(LogTest, FailedSeekReleasesTheMutexAndNamesItsReason) {
    const QString fifo = Dir.filePath(QStringLiteral("pipe.Log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TQvyLog log(fifo);
    log.CreationMode = 1;
    try {
        log.WriteLine(QStringLiteral("x"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("LogQvy SetFilePointer, Error: The file pointer cannot be set on the specified device "
                                 "or file"));
    }
    EXPECT_TRUE(MutexIsFree(fifo));
}

// Another thread holds the log's named mutex; the write gives up after about a second and raises a
// timeout.
TEST_F(LogTest, MutexHeldLongerThanASecondMakesTheWriteRaise) {
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    QThread* holder = QThread::create([&] {
        HANDLE mutex = CreateMutex(false, TQvyLog::MutexNameFor(LogPath()));
        WaitForSingleObject(mutex, INFINITE);
        held = true;
        while (!done)
            QThread::msleep(5);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    holder->start();
    while (!held)
        QThread::msleep(1);
    TQvyLog log(LogPath());
    try {
        log.WriteLine(QStringLiteral("late"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("LogQvy WaitForSingleObject, Error: The wait operation timed out"));
    }
    done = true;
    holder->wait();
    delete holder;
    // The file holds only "after": the timed-out line was never written, and this first successful
    // write opens and empties the file.
    log.WriteLine(QStringLiteral("after"));
    EXPECT_EQ(ReadLines(LogPath()), QStringList{QStringLiteral("after")});
}

// Eight threads released together by a barrier, over twenty rounds, to make concurrent first opens
// likely; every line must survive.
TEST_F(LogTest, ConcurrentFirstWritesOpenTheFileOnce) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        const QString path = Dir.filePath(QStringLiteral("round%1.Log").arg(round));
        TQvyLog log(path);
        std::barrier start(kThreads);
        QList<QThread*> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.append(QThread::create([&, i] {
                start.arrive_and_wait();
                log.WriteLine(QStringLiteral("thread %1").arg(i));
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        // A second open would have emptied the file and lost the lines written before it.
        ASSERT_EQ(ReadLines(path).size(), kThreads) << "round " << round;
    }
}

// ---- two processes -----------------------------------------------------------------------------

constexpr int kLinesPerWriter = 300;

// One writer's lines, each "Info,<who>,<n>,<40 fill characters>". The log waits a bounded time for its
// mutex; a writer that took it back the instant it gave it up would leave the other process, polling on a
// loaded machine, no moment to take it. Real writers do other work between two lines: so does this one.
void WriteLines(TQvyLog& log, const QString& who, QChar fill) {
    for (int i = 0; i < kLinesPerWriter; ++i) {
        log.WriteLine(QStringLiteral("Info,%1,%2,%3").arg(who).arg(i).arg(QString(40, fill)));
        // The short pause between lines gives the other process a chance to take the mutex.
        QThread::usleep(200);
    }
}

// Runs only as the second process of the test below.
TEST(LogSecondProcess, WritesItsLines) {
    // The parent passes the log path in this variable; without it the test skips.
    const QString path = Env("KARVELO_TEST_LOG_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs as the second process of a log test";
    TQvyLog log(path);
    log.CreationMode = 1;
    WriteLines(log, QStringLiteral("child"), QLatin1Char('c'));
}

TEST_F(LogTest, TwoProcessesShareOneLogFileWithoutLosingOrMixingLines) {
    TQvyLog log(LogPath());
    // Both processes use CreationMode 1, so neither one's first write empties the file and wipes
    // the other's lines.
    log.CreationMode = 1;
    log.WriteLine(QStringLiteral("Info,parent,start"));
    const std::unique_ptr<QProcess> child = StartSelfTest(QStringLiteral("LogSecondProcess.WritesItsLines"),
                                                          QStringLiteral("KARVELO_TEST_LOG_FILE"), LogPath());
    ASSERT_TRUE(child->waitForStarted(10000));
    WriteLines(log, QStringLiteral("parent"), QLatin1Char('p'));
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitCode(), 0) << child->readAll().toStdString();

    const QStringList lines = ReadLines(LogPath());
    // Expects the start line plus 300 per writer; each line must be whole, carrying its own
    // writer's 40 fill characters, and each writer's line numbers must all be distinct.
    ASSERT_EQ(lines.size(), 2 * kLinesPerWriter + 1);
    QSet<QString> parent, second;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.value(2) == QStringLiteral("start"))
            continue;
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        const QChar fill = fields[1] == QStringLiteral("child") ? QLatin1Char('c') : QLatin1Char('p');
        EXPECT_EQ(fields[3], QString(40, fill)) << line.toStdString();
        (fill == QLatin1Char('c') ? second : parent).insert(fields[2]);
    }
    EXPECT_EQ(parent.size(), kLinesPerWriter);
    EXPECT_EQ(second.size(), kLinesPerWriter);
}

// Runs only as the second process: takes the log's mutex and dies holding it.
TEST(LogSecondProcess, DiesHoldingTheMutex) {
    const QString name = Env("KARVELO_TEST_MUTEX");
    if (name.isEmpty())
        GTEST_SKIP() << "runs as the second process of a log test";
    HANDLE mutex = CreateMutex(false, name);
    ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    // Exits without releasing the mutex or running destructors, so the mutex is left owned by a
    // dead process.
    std::_Exit(0);
}

TEST_F(LogTest, OwnerThatDiedDoesNotBlockTheNextWriter) {
    const std::unique_ptr<QProcess> child =
        StartSelfTest(QStringLiteral("LogSecondProcess.DiesHoldingTheMutex"), QStringLiteral("KARVELO_TEST_MUTEX"),
                      TQvyLog::MutexNameFor(LogPath()));
    ASSERT_TRUE(child->waitForFinished(30000));
    ASSERT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    // A mutex left behind by a dead owner must not block the next writer: both lines are written.
    TQvyLog log(LogPath());
    log.WriteLine(QStringLiteral("after the crash"));
    log.WriteLine(QStringLiteral("and again"));
    EXPECT_EQ(ReadLines(LogPath()), (QStringList{QStringLiteral("after the crash"), QStringLiteral("and again")}));
}

} // namespace
