#pragma once
// Small Windows value types that several areas of the platform layer share.
#include "platform/win/winerror.h"

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using BOOL = int;

/// 100-nanosecond intervals since 1601-01-01 UTC, in two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

inline std::uint64_t FileTimeToUInt64(const FILETIME& time) {
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline FILETIME UInt64ToFileTime(std::uint64_t value) {
    return FILETIME{DWORD(value & 0xFFFFFFFFu), DWORD(value >> 32)};
}
