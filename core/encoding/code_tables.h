// The nine code tables: six source tables (source byte 0x20..0xFF to Windows-1251) and
// three target tables (Windows-1251 to the target), NoEquiv marking a missing character.
#pragma once

#include <array>
#include <cstdint>

#include "core/encoding/encodings.h"

namespace vemor {

using TargetTable = std::array<std::uint8_t, 256>;

// The three target tables as plain data, with no window and no program state: Windows-1251
// byte to target byte, NoEquiv marking a character the target lacks.
const std::array<TargetTable, kTargetEncodingCount>& TargetTables();

}  // namespace vemor
