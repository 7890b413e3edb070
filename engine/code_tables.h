// The nine code tables: six source tables (source byte 0x20..0xFF to Windows-1251) and
// three target tables (Windows-1251 to the target), NoEquiv marking a missing character.
#pragma once

#include "window_port.h"

namespace vemor {

// Fills AppState.SrcTable and AppState.DstTable, stepping the progress bar once for each
// byte value 0x20..0xFF (224 steps).
void BuildCodeTables(WindowPort& window);

}  // namespace vemor
