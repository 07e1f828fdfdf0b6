/*
 * Implements the helpers declared in core/lists.h: a private thread subclass that runs a
 * procedure, the integer list's append, backslash-prefix helpers, the system directory with a
 * length check, a percentage, a checked 64-bit parse, null-or-value conversions and property
 * lookups through the Qt meta-object. TRunnerThread is made only by RunInThread, and who deletes
 * it depends on whether the caller waits. No function keeps state between calls.
 */
#include "core/lists.h"

#include "core/log.h"
#include "core/registry.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"

#include <QMetaObject>
#include <QMetaProperty>

#include <cstdlib>

namespace {

class TRunnerThread final : public TThread {
public:
    TRunnerThread(TThreadProc proc, void* param) : FProc(std::move(proc)), FParam(param) {}

protected:
    // Runs on the new thread; the procedure's int result becomes the thread's return value, which
    // is its exit code.
    void Execute() override { SetReturnValue(FProc(FParam)); }

private:
    TThreadProc FProc;
    void* FParam;
};

} // namespace

// ---- lists -------------------------------------------------------------------------------------

int TIntegerList::Add(qint32 value) {
    FItems.append(value);
    return int(FItems.size()) - 1;
}

// ---- thread runner -----------------------------------------------------------------------------

bool RunInThread(TThreadProc proc, void* param, bool wait) {
    auto* thread = new TRunnerThread(std::move(proc), param);
    // Without wait the thread frees itself when it ends, so nothing here may touch it after Start;
    // with wait this function keeps ownership and deletes it after WaitFor.
    thread->FreeOnTerminate = !wait;
    if (!thread->Start()) {
        // A thread that failed to start is deleted here, whatever FreeOnTerminate says.
        delete thread;
        return false;
    }
    if (wait) {
        thread->WaitFor();
        delete thread;
    }
    return true;
}

// ---- names and paths ---------------------------------------------------------------------------

QString IncludeUncPrefix(const QString& name) {
    if (name.isEmpty())
        return name;
    QString result = name;
    // Adds one backslash per pass until two lead: "PC" takes two passes to "\\PC", "\PC" one,
    // "\\PC" none.
    while (!result.startsWith(QStringLiteral("\\\\")))
        result.prepend(QLatin1Char('\\'));
    return result;
}

QString ExcludeUncPrefix(const QString& name) {
    return name.startsWith(QStringLiteral("\\\\")) ? name.mid(2) : name;
}

QString IncludeLeadingBackslash(const QString& s) {
    if (s.isEmpty() || s.startsWith(QLatin1Char('\\')))
        return s;
    return QLatin1Char('\\') + s;
}

QString AddTrailingBackslash(const QString& s) {
    if (s.isEmpty() || s.endsWith(QLatin1Char('\\')))
        return s;
    return s + QLatin1Char('\\');
}

QString GetSystemDir() {
    constexpr UINT kBufferSize = 260;
    QString buffer;
    const UINT length = GetSystemDirectory(buffer, kBufferSize);
    if (length == 0)
        RaiseLastOSErrorMessage();
    // A result at or above the buffer size means the directory did not fit; it is raised rather
    // than returned cut short.
    if (length >= kBufferSize) {
        // A directory longer than the buffer is not cut silently.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        RaiseLastOSErrorMessage();
    }
    // The length excludes the terminating character, so this keeps exactly the directory's
    // characters.
    return buffer.left(int(length));
}

QString GetSystemDirWithSlash() {
    return AddTrailingBackslash(GetSystemDir());
}

LONG RegConnectMachine(const QString* machine, HKEY rootKey, HKEY& key) {
    return ConnectMachineRegistryP(machine, rootKey, key);
}

// ---- numbers and values ------------------------------------------------------------------------

qint16 Percent(qint32 total, qint32 part) {
    // Total at or below 0 is rejected first so the division below never divides by zero.
    if (part < 1 || total <= 0)
        return 0;
    // Widened to 64 bits: part 30,000,000 times 100 would overflow 32 bits. Total 1 and part 500
    // give 50000, which is capped to 32767.
    const qint64 percent = qint64(part) * 100 / total;
    return qint16(qMin<qint64>(percent, 32767));
}

qint64 StrToInt64Checked(const QString& s) {
    bool ok = false;
    const QString trimmed = s.trimmed();
    qint64 value = 0;
    // Decimal, or hexadecimal written with "$" or "0x", as integer texts of the original platform.
    if (trimmed.startsWith(QLatin1Char('$')))
        value = trimmed.mid(1).toLongLong(&ok, 16);
    else if (trimmed.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value = trimmed.mid(2).toLongLong(&ok, 16);
    else
        value = trimmed.toLongLong(&ok, 10);
    // Trimmed text that differs in length from s rejects surrounding spaces: " 12" raises, "0x1F"
    // gives 31, and a bare "$" fails the parse.
    if (!ok || trimmed.size() != s.size())
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return value;
}

void IntToVarOrNull(qint32 value, QVariant& v) {
    // Zero becomes a null variant, so 0 can never be stored as a value.
    v = value == 0 ? QVariant() : QVariant(value);
}

void WideToVarOrNull(const QString& w, QVariant& v) {
    v = w.isEmpty() ? QVariant() : QVariant(w);
}

const char* PCharOrNil(const QByteArray& s) {
    return s.isEmpty() ? nullptr : s.constData();
}

const QChar* PWideCharOrNil(const QString& w) {
    return w.isEmpty() ? nullptr : w.constData();
}

void FreeMemAndNil(void*& p) {
    std::free(p);
    p = nullptr;
}

// ---- properties by name ------------------------------------------------------------------------

bool TryGetOrdPropByName(const QObject* instance, const char* propName, QVariant& value) {
    // Cleared first, so every false return leaves a null variant.
    value = QVariant();
    if (!instance || !propName)
        return false;
    const QMetaObject* meta = instance->metaObject();
    const int index = meta->indexOfProperty(propName);
    if (index < 0)
        return false;
    value = meta->property(index).read(instance);
    return true;
}

QVariant GetOrdPropByName(const QObject* instance, const char* propName) {
    QVariant value;
    if (!TryGetOrdPropByName(instance, propName, value))
        return QVariant(0);
    return value;
}

bool InheritsFromClassName(const QObject* instance, const QString& className) {
    if (!instance)
        return false;
    // Walks from the object's own class up through every superclass until the chain ends.
    for (const QMetaObject* meta = instance->metaObject(); meta; meta = meta->superClass()) {
        if (QString::fromLatin1(meta->className()).compare(className, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
