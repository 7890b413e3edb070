/*
 * Translates between window control values and the fields of Settings, one switch for each
 * direction. Storing replaces a value it rejects with the default, so reading back may give
 * another number than was stored: 9 on the tab slider comes back as 5.
 */
#include "core/settings.h"

namespace vemor {

void ApplyControlValue(Settings& settings, SettingControl control, int value) {
  const Settings defaults;
  // The cut to 8 bits comes before the bounds: -1 becomes 255 and fails them, while 256 becomes 0
  // and passes.
  const auto stored = static_cast<std::uint8_t>(value & 0xFF);
  switch (control) {
    case SettingControl::SourceGroup:
      settings.SrcCode = SourceOfItem(stored).value_or(defaults.SrcCode);
      break;
    case SettingControl::TargetGroup:
      settings.DstCode = TargetOfItem(stored).value_or(defaults.DstCode);
      break;
    case SettingControl::ReplacementGroup:
      // This bound also keeps the index that ReplChar uses inside kReplChars.
      settings.ReplMode =
          stored < kReplChars.size() ? Replacement{stored} : defaults.ReplMode;
      break;
    case SettingControl::ControlGroup:
      settings.CtrlMode = stored <= static_cast<std::uint8_t>(ControlCodes::OnlyEnter)
                              ? ControlCodes{stored}
                              : defaults.CtrlMode;
      break;
    case SettingControl::TabSlider:
      // No lower bound: the slider starts at 1.
      settings.TabWidth = stored <= 8 ? stored : defaults.TabWidth;
      break;
  }
}

int ControlValue(const Settings& settings, SettingControl control) {
  switch (control) {
    case SettingControl::SourceGroup:
      return InfoOf(settings.SrcCode).sourceItem;
    case SettingControl::TargetGroup:
      return InfoOf(settings.DstCode).targetItem;
    case SettingControl::ReplacementGroup:
      return static_cast<int>(settings.ReplMode);
    case SettingControl::ControlGroup:
      return static_cast<int>(settings.CtrlMode);
    case SettingControl::TabSlider:
      return settings.TabWidth;
  }
  // Reached only when control is none of the enumerators.
  return -1;
}

}  // namespace vemor
