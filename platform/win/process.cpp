/*
 * Answers the Windows questions about the running program (its path, command line, arguments and
 * system directory) from Qt's application object, or from the kernel's /proc records before that
 * object exists. One process-wide state behind a mutex lets tests replace the arguments after the
 * program name and the system directory. Each reader copies what it needs under the lock and
 * releases it before any slower work. GetCommandLine and ParamStr both join the module path with
 * the current argument list.
 */
#include "platform/win/process.h"

#include "platform/win/sysinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Overridden decides whether Arguments replaces the real command line. SystemDirectorySet decides
// whether SystemDirectory replaces the directory derived from the machine's system root, even when
// that text is empty.
struct TProcessState {
    QMutex Lock;
    bool Overridden = false;
    QStringList Arguments;
    bool SystemDirectorySet = false; // else the local machine's
    QString SystemDirectory;
};

// A function-local static is built on first use, with thread-safe initialisation, so any call
// order works.
TProcessState& State() {
    static TProcessState state;
    return state;
}

QStringList RealArguments() {
    if (QCoreApplication::instance())
        return QCoreApplication::arguments().mid(1);
    // Before the application object exists, the kernel's record of the command line is the source.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList all;
    // The record ends every argument with a zero byte, so splitting leaves one empty trailing
    // piece, which the next step removes. For example, "prog\0-x\0" splits into "prog", "-x" and
    // "", and then mid(1) gives ["-x"].
    for (const QByteArray& part : file.readAll().split('\0'))
        all.append(QString::fromLocal8Bit(part));
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all.mid(1);
}

QStringList Arguments() {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    if (state.Overridden)
        return state.Arguments;
    // The lock is released before the real arguments are read, because that read may open a file.
    locker.unlock();
    return RealArguments();
}

QString Quoted(const QString& argument) {
    // Only empty arguments and arguments with a blank or tab are wrapped in quotes, so an empty
    // argument still shows as "" in the joined command line.
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')))
        return argument;
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

} // namespace

QString GetModuleFileName() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString GetCommandLine() {
    QStringList parts{Quoted(GetModuleFileName())};
    for (const QString& argument : Arguments())
        parts.append(Quoted(argument));
    return parts.join(QLatin1Char(' '));
}

int ParamCount() {
    return int(Arguments().size());
}

QString ParamStr(int index) {
    if (index == 0)
        return GetModuleFileName();
    const QStringList arguments = Arguments();
    // Indexes 1 to ParamCount map to arguments[index - 1]. With arguments ["-a", "-b"],
    // ParamStr(2) gives "-b", while ParamStr(3) and ParamStr(-1) give an empty text.
    if (index < 0 || index > arguments.size())
        return {};
    return arguments.at(index - 1);
}

void OverrideCommandLine(const QStringList& arguments) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    state.Overridden = true;
    state.Arguments = arguments;
}

void ClearCommandLineOverride() {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    state.Overridden = false;
    state.Arguments.clear();
}

UINT GetSystemDirectory(QString& buffer, UINT bufferSize) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    // The state is copied and the lock released before LocalSystemRoot is asked.
    const bool set = state.SystemDirectorySet;
    QString directory = state.SystemDirectory;
    locker.unlock();
    if (!set) {
        const QString root = LocalSystemRoot();
        directory = root.isEmpty() ? QString() : root + QStringLiteral("\\system32");
    }
    if (directory.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const UINT length = UINT(directory.size());
    // The buffer must also hold the terminator. For "C:\WINDOWS\system32" (19 characters), a
    // bufferSize of 19 returns 20 and leaves the buffer unchanged, while 20 copies it and returns
    // 19.
    if (bufferSize < length + 1)
        return length + 1;
    buffer = directory;
    return length;
}

void SetSystemDirectory(const QString& directory) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    state.SystemDirectorySet = true;
    state.SystemDirectory = directory;
}
