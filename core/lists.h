#pragma once
// Small lists that carry data between windows, a runner that starts a procedure on a thread of its own,
// and the general helpers used everywhere: machine-name and path prefixes, the system directory, a
// percentage, small numeric helpers and access to an object's properties by name. System error texts
// and command-line switches are in core/log.h, which the log needs without depending on this unit.
#include "platform/win/registry.h"
#include "platform/win/winerror.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

// ---- lists -------------------------------------------------------------------------------------

/// A list of 32-bit integers (machine IDs, for example).
class TIntegerList {
public:
    /// Appends and returns the index.
    int Add(qint32 value);
    qint32 Get(int index) const { return FItems.at(index); }
    void Put(int index, qint32 value) { FItems[index] = value; }
    qint32 operator[](int index) const { return FItems.at(index); }
    /// Index of the first equal entry, -1 when absent.
    int IndexOf(qint32 value) const { return int(FItems.indexOf(value)); }
    int Count() const { return int(FItems.size()); }
    void Delete(int index) { FItems.removeAt(index); }
    void Clear() { FItems.clear(); }
    const QList<qint32>& Items() const { return FItems; }

private:
    QList<qint32> FItems;
};

/// A list of heap items that, when it owns them, frees every item deleted from it (by Delete, Remove,
/// Clear or its own destruction); Extract hands an item back without freeing it. Freeing runs the
/// item's destructor, so the texts a record holds are released with it.
template <typename T> class TQvyOwnedList {
public:
    explicit TQvyOwnedList(bool ownsItems) : FOwnsItems(ownsItems) {}
    ~TQvyOwnedList() { Clear(); }
    TQvyOwnedList(const TQvyOwnedList&) = delete;
    TQvyOwnedList& operator=(const TQvyOwnedList&) = delete;

    bool OwnsItems() const { return FOwnsItems; }
    int Count() const { return int(FItems.size()); }
    T* Get(int index) const { return FItems.at(index); }
    T* operator[](int index) const { return FItems.at(index); }
    int IndexOf(const T* item) const { return int(FItems.indexOf(const_cast<T*>(item))); }

    int Add(T* item) {
        FItems.append(item);
        return int(FItems.size()) - 1;
    }
    void Insert(int index, T* item) { FItems.insert(index, item); }
    void Delete(int index) { Deleted(FItems.takeAt(index)); }
    /// Deletes the item; returns its former index, -1 when absent.
    int Remove(T* item) {
        const int index = IndexOf(item);
        if (index >= 0)
            Delete(index);
        return index;
    }
    /// Takes the item out without freeing it; nullptr when absent.
    T* Extract(T* item) {
        const int index = IndexOf(item);
        return index >= 0 ? FItems.takeAt(index) : nullptr;
    }
    void Clear() {
        while (!FItems.isEmpty())
            Deleted(FItems.takeLast());
    }

private:
    void Deleted(T* item) {
        if (FOwnsItems)
            delete item;
    }

    const bool FOwnsItems;
    QList<T*> FItems;
};

// ---- thread runner -----------------------------------------------------------------------------

using TThreadProc = std::function<int(void* param)>;

/// Starts a thread at once that calls proc(param); its result is the thread's exit code. False (nothing
/// started) when no thread could be made. With wait, returns only after the thread has ended. The
/// thread owns its own bookkeeping and frees it when it ends. proc must not touch windows.
bool RunInThread(TThreadProc proc, void* param, bool wait);

// ---- names and paths ---------------------------------------------------------------------------

/// Backslashes in front until the name begins with "\\" (PC and \PC give \\PC); empty stays empty.
QString IncludeUncPrefix(const QString& name);
/// The name without a leading "\\".
QString ExcludeUncPrefix(const QString& name);
/// One "\" in front unless s starts with one; empty stays empty.
QString IncludeLeadingBackslash(const QString& s);
/// A trailing "\" (never two); empty stays empty.
QString AddTrailingBackslash(const QString& s);
/// The Windows system directory; a failure raises EErrorMessageException with the OS error's text.
QString GetSystemDir();
QString GetSystemDirWithSlash();
/// The machine's registry root for the scan threads: ConnectMachineRegistryP (core/registry.h), the machine
/// as a text or nullptr for this computer. Returns the Windows result code; the caller closes Key.
LONG RegConnectMachine(const QString* machine, HKEY rootKey, HKEY& key);

// ---- numbers and values ------------------------------------------------------------------------

/// part of total in percent, truncated, in integers (29 of 100 is 29); 0 when part is below 1 or
/// total is not above 0.
qint16 Percent(qint32 total, qint32 part);
inline qint32 Min(qint32 a, qint32 b) {
    return a < b ? a : b;
}
inline qint32 Max(qint32 a, qint32 b) {
    return a > b ? a : b;
}
inline qint64 Min64(qint64 a, qint64 b) {
    return a < b ? a : b;
}
inline qint32 IfThen(bool condition, qint32 a, qint32 b) {
    return condition ? a : b;
}
/// A plain (not interlocked) addition; returns the new value.
inline qint32 IncCounter(qint32& counter, qint32 delta) {
    return counter += delta;
}
inline bool IsZero(qint64 v) {
    return v == 0;
}
inline bool IsNonZero(qint64 v) {
    return v != 0;
}
inline bool IsNilPtr(const void* p) {
    return p == nullptr;
}
inline bool IsAssignedPtr(const void* p) {
    return p != nullptr;
}
inline bool IsAllBitsSet(quint32 value, quint32 mask) {
    return (value & mask) == mask;
}

/// The 64-bit value of s; raises Exception "'s' is not a valid integer value" when s is no integer.
qint64 StrToInt64Checked(const QString& s);
/// v := value as an integer, or a null variant when value is 0.
void IntToVarOrNull(qint32 value, QVariant& v);
/// v := w as text, or a null variant when w is empty.
void WideToVarOrNull(const QString& w, QVariant& v);
/// nullptr for an empty text, else its characters (valid while the caller's text lives).
const char* PCharOrNil(const QByteArray& s);
const QChar* PWideCharOrNil(const QString& w);
/// Releases a block from malloc and sets p to nullptr.
void FreeMemAndNil(void*& p);

// ---- properties by name ------------------------------------------------------------------------

/// Whether the object's class has a property of that name (its meta-object's, not a dynamic one);
/// value is the property's value when it has, else a null variant.
bool TryGetOrdPropByName(const QObject* instance, const char* propName, QVariant& value);
/// The property's value, or 0 when there is no such property.
QVariant GetOrdPropByName(const QObject* instance, const char* propName);
/// Whether the object's class or one of its ancestors has that class name, ignoring case.
bool InheritsFromClassName(const QObject* instance, const QString& className);
