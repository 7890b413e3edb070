// A plain byte-at-a-time model of the two passes, written straight from the program's
// description of them, to check the block-wise engine against.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"

namespace vemor {
class LineIndex;
}

namespace vemor::test {

// The import's settings as the window's controls give them (item indexes and the slider's
// position), a fresh window's by default.
struct ImportSettings {
  int srcCode = ControlValue(Settings{}, SettingControl::SourceGroup);
  int ctrlMode = ControlValue(Settings{}, SettingControl::ControlGroup);
  int tabWidth = ControlValue(Settings{}, SettingControl::TabSlider);
  int replMode = ControlValue(Settings{}, SettingControl::ReplacementGroup);
};

struct PassResult {
  std::string bytes;               // the file written
  std::vector<std::string> lines;  // the preview lines
  int steps = 0;                   // progress steps
};

// Reads the code tables of the registry.
PassResult ReferenceImport(const std::string& source, const ImportSettings& settings);
PassResult ReferenceExport(const std::string& work, int dstCode);

// The line index an import records for a work file holding these bytes, made one byte at
// a time: a line starts at the first byte after each run of CR/LF, and at 0.
std::shared_ptr<LineIndex> ReferenceIndex(const std::string& work);

}  // namespace vemor::test
