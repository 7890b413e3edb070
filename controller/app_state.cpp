/*
 * Fills and reads the one global record, AppState. FormActivate sets the defaults, the code tables
 * and the work folder, and has to run before the functions that read them. The Store functions
 * then change single settings, and CleanSettingsFromAppState combines the current choices with the
 * tables. Nothing here takes a lock.
 */
#include "controller/app_state.h"

#include "core/encoding/target_tables.h"
#include "core/encoding/source_tables.h"
#include "core/files/paths.h"
#include "core/text/source_cleaner.h"

namespace vemor {

AppStateRecord AppState;

namespace {

// The cut to 8 bits comes before the check: with bound 5 and fallback 2, -1 becomes 255 and is
// stored as 2, while 256 becomes 0 and is kept.
void Store(std::uint8_t& member, int value, std::uint8_t upperBound, std::uint8_t fallback) {
  member = static_cast<std::uint8_t>(value & 0xFF);
  if (member > upperBound) member = fallback;
}

}  // namespace

void StoreSrcCode(int itemIndex) { Store(AppState.SrcCode, itemIndex, 5, 2); }
void StoreDstCode(int itemIndex) { Store(AppState.DstCode, itemIndex, 2, 2); }
void StoreReplMode(int itemIndex) { Store(AppState.ReplMode, itemIndex, 3, 0); }
void StoreCtrlMode(int itemIndex) { Store(AppState.CtrlMode, itemIndex, 1, 1); }
void StoreTabWidth(int position) { Store(AppState.TabWidth, position, 8, 5); }

void FormActivate(WindowPort& window) {
  AppState.SrcCode = encAnsi1251;
  AppState.DstCode = encAnsi1251;
  AppState.ReplMode = 0;
  AppState.CtrlMode = kCtrlOnlyEnter;
  AppState.TabWidth = 5;

  window.SetProgressPosition(0);
  window.SetProgressMax(223);

  AppState.ReplChars = kReplChars;
  AppState.SourceName = DefaultSourceName();

  BuildCodeTables(window);

  AppState.LfByte = 10;
  AppState.CrByte = 13;
  AppState.SourceReady = false;
  window.ClearList(ListId::TextNew);
  window.SetProgressPosition(0);
  AppState.WorkDir = WorkFolder();
}

CleanSettings CleanSettingsFromAppState() {
  // The stored codes are used as indexes without a check, so they must keep the bounds set by the
  // Store functions: ReplMode up to 3 fits the four ReplChars.
  return CleanSettings{.srcTable = AppState.SrcTable[AppState.SrcCode],
                       .ctrlMode = AppState.CtrlMode,
                       .tabWidth = AppState.TabWidth,
                       .replChar = AppState.ReplChars[AppState.ReplMode]};
}

void BuildCodeTables(WindowPort& window) {
  auto& src = AppState.SrcTable;
  auto& dst = AppState.DstTable;
  const SourceTableSet& sources = SourceTables();
  const auto& targets = TargetTables();
  // Bytes below 0x20 exist only in the target tables, and copying them does not move the bar.
  for (int b = 0x00; b < 0x20; ++b) {
    for (int enc = 0; enc < kTargetEncodingCount; ++enc) dst[enc][b] = targets[enc][b];
  }
  for (int value = 0x20; value <= 0xFF; ++value) {
    window.StepProgress();
    for (int enc = 0; enc < kTargetEncodingCount; ++enc) dst[enc][value] = targets[enc][value];
    // Source tables start at byte 0x20, so 0x41 is found at index 33 and 0xFF at 223, the last. A
    // lookup in SrcTable must subtract 0x20 first; DstTable is indexed by the byte itself.
    const int i = value - 0x20;
    for (int enc = 0; enc < kSourceEncodingCount; ++enc) src[enc][i] = sources[enc][i];
  }
}

std::string WorkFileName() { return AppState.WorkDir + AppState.Slot.FileName(); }

}  // namespace vemor
