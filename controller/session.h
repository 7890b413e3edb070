// What the window knows between two commands: its settings, the names it works with, and
// what the last good import left behind. It lives on the window's thread; a pass works on
// copies of what it needs and hands back a result, which the window's thread applies.
#pragma once

#include <memory>
#include <string>

#include "core/files/file_io.h"
#include "core/files/work_folder.h"
#include "core/settings.h"
#include "core/text/line_index.h"

namespace vemor {

struct Session {
  Settings settings;       // as the window's controls show them
  std::string SourceName;  // native path
  std::string TargetName;  // native path; empty until the naming command first runs
  std::string WorkDir;     // native path, ends with '/'
  // An import has put a text into the work file: the export refuses while this is clear.
  bool SourceReady = false;
  // This window's own work file in WorkDir, taken at the first import and held from then
  // on, and what the last good import left in it: the export reads that file or none.
  WorkSlot Slot;
  FileId WorkFileId;
  // Where the lines of the work file start, recorded by the import that wrote it: the
  // export shows the target through it, as the target's lines start at the same places.
  std::shared_ptr<const LineIndex> Lines;

  // The work file's full path: WorkDir and this window's "temp<N>.tmp" (temp1.tmp until the
  // first import has taken one).
  std::string WorkFileName() const { return WorkDir + Slot.FileName(); }
};

}  // namespace vemor
