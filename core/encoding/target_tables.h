// The three target tables (Windows-1251 to the target), NoEquiv marking a missing
// character. The six source tables are in source_tables.h.
#pragma once

#include <array>
#include <cstdint>

#include "core/encoding/encodings.h"

namespace vemor {


// The three target tables as plain data, with no window and no program state: Windows-1251
// byte to target byte, NoEquiv marking a character the target lacks.
const std::array<TargetTable, kWindowTargetCount>& TargetTables();

}  // namespace vemor
