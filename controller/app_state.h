// The one program-wide record: settings, names, the readiness flag, the code tables and
// the scratch members of the two passes. The window holds no state of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/encoding/encodings.h"
#include "core/files/file_io.h"
#include "core/text/line_index.h"
#include "controller/window_port.h"
#include "core/files/work_folder.h"

namespace vemor {

struct AppStateRecord {
  std::int64_t StepBytes = 0;
  std::int64_t StepCount = 0;
  std::unique_ptr<InputFile> InHandle;
  std::unique_ptr<OutputFile> OutHandle;
  std::int64_t InSize = 0;
  std::int64_t ReadPos = 0;
  std::int64_t WritePos = 0;
  std::uint8_t LastChar = 0;
  std::string PreviewLine;
  std::string TargetName;  // native path
  std::string SourceName;  // native path
  std::string WorkDir;     // native path, ends with '/'
  // This window's own work file in WorkDir, taken at the first import and held from then
  // on, and what the last good import left in it: the export reads that file or none.
  WorkSlot Slot;
  FileId WorkFileId;
  bool SourceReady = false;
  bool BreakPending = false;
  std::uint8_t InByte = 0;
  std::uint8_t OutByte = 0;
  std::uint8_t LfByte = 0;
  std::uint8_t CrByte = 0;
  std::uint8_t SrcCode = 0;
  std::uint8_t DstCode = 0;
  std::uint8_t ReplMode = 0;
  std::uint8_t CtrlMode = 0;
  std::uint8_t TabWidth = 0;
  std::array<std::uint8_t, 4> ReplChars{};
  std::array<std::array<std::uint8_t, 224>, kSourceEncodingCount> SrcTable{};
  std::array<std::array<std::uint8_t, 256>, kTargetEncodingCount> DstTable{};
  // Where the lines of the work file start, recorded by the import that wrote it: the
  // export shows the target through it, as the target's lines start at the same places.
  std::shared_ptr<const LineIndex> Lines;
};

extern AppStateRecord AppState;

// The settings handlers' logic: each stores the low 8 bits of its control's value and
// replaces a value above the upper bound by the default.
void StoreSrcCode(int itemIndex);
void StoreDstCode(int itemIndex);
void StoreReplMode(int itemIndex);
void StoreCtrlMode(int itemIndex);
void StoreTabWidth(int position);

// The window's first activation: defaults, code tables, lists and bar.
void FormActivate(WindowPort& window);

// The work file's full path: WorkDir followed by this window's "temp<N>.tmp" (temp1.tmp
// until the first import has taken one).
std::string WorkFileName();

// Fills AppState.SrcTable and AppState.DstTable, stepping the progress bar once for each
// byte value 0x20..0xFF (224 steps).
void BuildCodeTables(WindowPort& window);

struct CleanSettings;
CleanSettings CleanSettingsFromAppState();

}  // namespace vemor
