#pragma once
// The mode a definition editor or the credential editor gets from its caller before it is shown.
#include <cstdint>

enum TEditorMode : std::uint8_t { emEdit = 0, emAdd = 1 };
