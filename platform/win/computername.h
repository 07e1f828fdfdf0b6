#pragma once
// The local computer's name as the network knows it.
#include "platform/win/winerror.h"

#include <QString>

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

/// Size in characters, terminator included; on success the name's length. A buffer too small fails with
/// ERROR_BUFFER_OVERFLOW and Size set to what is needed.
bool GetComputerName(QString& buffer, DWORD& size);
