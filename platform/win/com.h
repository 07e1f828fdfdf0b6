#pragma once
// The small part of COM the program relies on: result codes, class and interface identifiers, and the
// per-thread initialisation that every object creation checks. There is no marshalling and no registry of
// classes: each object kind offers its own CoCreateInstance overload (the shell link in shelllink.h).
#include "platform/win/winerror.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

using HRESULT = LONG;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;

constexpr HRESULT HResult(DWORD bits) {
    return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = HResult(0x80004002);
constexpr HRESULT E_POINTER = HResult(0x80004003);
constexpr HRESULT E_FAIL = HResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = HResult(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = HResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = HResult(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = HResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = HResult(0x800401F0);
constexpr HRESULT RPC_E_CHANGED_MODE = HResult(0x80010106);

/// A call succeeded when the high bit of its result is clear (S_FALSE succeeds too).
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr WORD FACILITY_WIN32 = 7;

/// A Windows error code as a failure result (0x8007xxxx); 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    return static_cast<LONG>(code) <= 0 ? static_cast<HRESULT>(code)
                                        : HResult((code & 0xFFFFu) | (DWORD(FACILITY_WIN32) << 16) | 0x80000000u);
}

constexpr WORD HRESULT_FACILITY(HRESULT hr) {
    return WORD((static_cast<DWORD>(hr) >> 16) & 0x1FFFu);
}

constexpr WORD HRESULT_CODE(HRESULT hr) {
    return WORD(static_cast<DWORD>(hr) & 0xFFFFu);
}

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    std::array<BYTE, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;

    /// The registry form "{00021401-0000-0000-C000-000000000046}" (upper-case digits).
    QString ToString() const;
    /// The 16 bytes as files and the registry store them (the first three fields little-endian).
    std::array<BYTE, 16> ToBytes() const;
    static GUID FromBytes(const BYTE* bytes);
    /// Reads the registry form, braces optional, any letter case.
    static std::optional<GUID> FromString(const QString& text);
};
using CLSID = GUID;
using IID = GUID;

namespace comdetail {
constexpr int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
constexpr DWORD Hex(const char* text, int first, int count) {
    DWORD value = 0;
    for (int i = first; i < first + count; ++i) {
        if (HexDigit(text[i]) < 0)
            throw "not a GUID"; // only ever evaluated at compile time: a typo fails the build
        value = value * 16 + DWORD(HexDigit(text[i]));
    }
    return value;
}
} // namespace comdetail

/// A GUID written in its registry form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", read at compile time.
consteval GUID GuidFromText(const char (&text)[39]) {
    using comdetail::Hex;
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
        throw "not a GUID";
    GUID guid;
    guid.Data1 = Hex(text, 1, 8);
    guid.Data2 = WORD(Hex(text, 10, 4));
    guid.Data3 = WORD(Hex(text, 15, 4));
    guid.Data4[0] = BYTE(Hex(text, 20, 2));
    guid.Data4[1] = BYTE(Hex(text, 22, 2));
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = BYTE(Hex(text, 25 + 2 * i, 2));
    return guid;
}

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_IUnknown = GuidFromText("{00000000-0000-0000-C000-000000000046}");
inline constexpr CLSID CLSID_ShellLink = GuidFromText("{00021401-0000-0000-C000-000000000046}");
inline constexpr IID IID_IShellLinkA = GuidFromText("{000214EE-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersistFile = GuidFromText("{0000010B-0000-0000-C000-000000000046}");
/// The "My Computer" folder, the root of an item list that leads to a drive.
inline constexpr CLSID CLSID_MyComputer = GuidFromText("{20D04FE0-3AEA-1069-A2D8-08002B30309D}");

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

/// CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
HRESULT CoInitialize(void* reserved = nullptr);
/// Counts the calling thread's initialisations: S_OK for the first, S_FALSE for each further one in the same
/// concurrency model, RPC_E_CHANGED_MODE (not counted) for a different model, E_INVALIDARG for a reserved
/// pointer that is not null.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
/// Undoes one counted initialisation of the calling thread; without one it does nothing.
void CoUninitialize();

/// Whether the calling thread has initialised COM (and not undone it).
bool IsComInitialized();
/// S_OK when the calling thread has initialised COM, else CO_E_NOTINITIALIZED: what every object creation
/// checks first.
HRESULT CheckComInitialized();
