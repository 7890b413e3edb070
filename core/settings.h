// The user's settings as one value: the window keeps one, the command line builds one from
// its options, and a pass gets a copy. The defaults are those of a fresh window.
#pragma once

#include <array>
#include <cstdint>

#include "core/encoding/encodings.h"

namespace vemor {

// What stands in for a character without an equivalent (the replacement group's items).
enum class Replacement : std::uint8_t { Space, Star, Hash, Plus };
// What becomes of the control codes 0x00..0x1F (the control-code group's items).
enum class ControlCodes : std::uint8_t {
  Keep,       // "Не менять": kept, tabs included
  OnlyEnter,  // "Только Enter": line ends kept, tabs expanded, the rest replaced
};

// The replacement characters, in the order of Replacement.
inline constexpr std::array<std::uint8_t, 4> kReplChars = {0x20, 0x2A, 0x23, 0x2B};

struct Settings {
  Encoding SrcCode = encAnsi1251;                   // the source encoding
  Encoding DstCode = encAnsi1251;                   // the target encoding
  Replacement ReplMode = Replacement::Space;        // for a character without an equivalent
  ControlCodes CtrlMode = ControlCodes::OnlyEnter;  // for the control codes
  std::uint8_t TabWidth = 5;                        // a tab becomes TabWidth + 1 blanks (1..8)

  std::uint8_t ReplChar() const { return kReplChars[static_cast<std::size_t>(ReplMode)]; }
  bool operator==(const Settings&) const = default;
};

// The controls of the window that set a setting each.
enum class SettingControl : std::uint8_t {
  SourceGroup,       // RadioGroup0: SrcCode
  TargetGroup,       // RadioGroup1: DstCode
  ReplacementGroup,  // RadioGroup2: ReplMode
  ControlGroup,      // RadioGroup3: CtrlMode
  TabSlider,         // TrackBar1: TabWidth
};

// Stores a control's value (an item index, -1 for none, or the slider's position) into its
// setting as the window always has: the low 8 bits of the value are kept, and a value past
// the setting's upper bound is replaced by the setting's default.
void ApplyControlValue(Settings& settings, SettingControl control, int value);

// The value a control shows for a setting: the inverse of ApplyControlValue.
int ControlValue(const Settings& settings, SettingControl control);

}  // namespace vemor
