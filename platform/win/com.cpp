/*
 * Keeps a per-thread count of COM initialisations and the concurrency model of the first one,
 * converts GUIDs between their registry text, their 16-byte stored form and QUuid, and registers
 * the texts of the COM results with the system messages at static initialisation. CoInitializeEx
 * sets the model on a thread's first counted call and only counts later calls of the same model,
 * CoUninitialize lowers the count, and IsComInitialized and CheckComInitialized read it.
 */
#include "platform/win/com.h"

#include <QUuid>

namespace {

// Count is the number of initialisations not yet undone; Model only means something while Count is
// above zero, since the next first call overwrites it.
struct TComThreadState {
    int Count = 0;
    DWORD Model = COINIT_APARTMENTTHREADED;
};

// Each thread starts at zero, so one thread's initialisation never counts for another.
thread_local TComThreadState tCom;

// The texts FormatMessage gives for the COM results the platform produces, so a caller that reports a
// failed creation shows the same words as on Windows.
const TSystemMessageEntry kComMessages[] = {
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80040154u, "Class not registered"},
    {0x800401F0u, "CoInitialize has not been called."},
    {0x80010106u, "Cannot change thread mode after it is set."},
};

// Runs once, while this unit's statics are initialised.
const bool gComMessagesRegistered = [] {
    RegisterSystemMessages(kComMessages, int(std::size(kComMessages)));
    return true;
}();

} // namespace

QString GUID::ToString() const {
    // QUuid takes the same fields in the same order; toUpper gives the upper-case digits of the
    // registry form.
    return QUuid(Data1, Data2, Data3, Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7])
        .toString(QUuid::WithBraces)
        .toUpper();
}

std::array<BYTE, 16> GUID::ToBytes() const {
    std::array<BYTE, 16> bytes{};
    // Data1 goes low byte first: 0x00021401 becomes 01 14 02 00, and Data2 and Data3 follow the
    // same way.
    for (int i = 0; i < 4; ++i)
        bytes[i] = BYTE(Data1 >> (8 * i));
    bytes[4] = BYTE(Data2);
    bytes[5] = BYTE(Data2 >> 8);
    bytes[6] = BYTE(Data3);
    bytes[7] = BYTE(Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = Data4[i];
    return bytes;
}

GUID GUID::FromBytes(const BYTE* bytes) {
    GUID guid;
    // The inverse of ToBytes; bytes must point at 16 readable bytes.
    guid.Data1 = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    guid.Data2 = WORD(bytes[4] | bytes[5] << 8);
    guid.Data3 = WORD(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

std::optional<GUID> GUID::FromString(const QString& text) {
    const QString trimmed = text.trimmed();
    const bool braced = trimmed.startsWith(QLatin1Char('{'));
    // Only 36 characters without braces or 38 with both pass; a single brace fails.
    if (braced != trimmed.endsWith(QLatin1Char('}')) || trimmed.size() != (braced ? 38 : 36))
        return std::nullopt;
    const QUuid uuid(braced ? trimmed : QLatin1Char('{') + trimmed + QLatin1Char('}'));
    // A null QUuid is unreadable text, unless all 32 digits are '0'.
    if (uuid.isNull() && trimmed.count(QLatin1Char('0')) != 32)
        return std::nullopt;
    GUID guid;
    guid.Data1 = uuid.data1;
    guid.Data2 = uuid.data2;
    guid.Data3 = uuid.data3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = uuid.data4[i];
    return guid;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    if (reserved != nullptr)
        return E_INVALIDARG;
    // Any flags holding the apartment bit select the apartment model; every other value selects
    // the multithreaded one.
    const DWORD model = (coInit & COINIT_APARTMENTTHREADED) != 0 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (tCom.Count > 0) {
        // A call in the other model is not counted, so it owes no CoUninitialize.
        if (tCom.Model != model)
            return RPC_E_CHANGED_MODE;
        ++tCom.Count;
        return S_FALSE;
    }
    tCom.Model = model;
    tCom.Count = 1;
    return S_OK;
}

void CoUninitialize() {
    // Stops at zero, so extra calls cannot make the count negative.
    if (tCom.Count > 0)
        --tCom.Count;
}

bool IsComInitialized() {
    return tCom.Count > 0;
}

HRESULT CheckComInitialized() {
    (void)gComMessagesRegistered;
    return IsComInitialized() ? S_OK : CO_E_NOTINITIALIZED;
}
