// The nine code tables: six source tables (source byte 0x20..0xFF to Windows-1251) and
// three target tables (Windows-1251 to the target), NoEquiv marking a missing character.
#pragma once

#include <array>
#include <cstdint>

#include "encodings.h"
#include "window_port.h"

namespace vemor {

using TargetTable = std::array<std::uint8_t, 256>;

// The three target tables as plain data, with no window and no program state: Windows-1251
// byte to target byte, NoEquiv marking a character the target lacks.
const std::array<TargetTable, kTargetEncodingCount>& TargetTables();

// Fills AppState.SrcTable and AppState.DstTable, stepping the progress bar once for each
// byte value 0x20..0xFF (224 steps).
void BuildCodeTables(WindowPort& window);

}  // namespace vemor
