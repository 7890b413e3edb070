// The window's activation defaults and what it leaves alone, the rule that turns a
// control's value into a setting, and where the work folder and default names are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "controller/controller.h"
#include "core/files/paths.h"
#include "core/settings.h"
#include "fake_window.h"

namespace vemor {
namespace {

using test::FakeWindow;

// The controller is built with the fixture, before SetUp sets the paths, so what the tests see of
// the folders must be looked up during FormActivate.
class Activation : public ::testing::Test {
 protected:
  void SetUp() override { SetPathsForTest("/tmp/vemor-work/", "/home/tester"); }
  // Empty strings drop the override, so later tests in this process get their folders from the
  // environment again.
  void TearDown() override { SetPathsForTest("", ""); }
  Session& S() { return controller.session(); }
  // Declared before the controller because members are built in this order and the controller is
  // handed a reference to the window.
  FakeWindow window;
  Controller controller{window};
};

TEST_F(Activation, SetsTheDefaults) {
  window.progressPosition = 37;
  // Both codes and the tab width start away from their defaults, so the checks below see
  // activation write them.
  S().settings = Settings{.SrcCode = encKoi7, .DstCode = encAscii866, .TabWidth = 1};
  controller.FormActivate();
  EXPECT_EQ(S().settings.SrcCode, encAnsi1251);
  EXPECT_EQ(S().settings.DstCode, encAnsi1251);
  EXPECT_EQ(S().settings.ReplMode, Replacement::Space);
  EXPECT_EQ(S().settings.CtrlMode, ControlCodes::OnlyEnter);
  EXPECT_EQ(S().settings.TabWidth, 5);
  EXPECT_EQ(S().settings.ReplChar(), ' ');
  EXPECT_EQ(S().SourceName, "/home/tester/default.txt");
  EXPECT_EQ(S().WorkDir, "/tmp/vemor-work/");
  EXPECT_EQ(S().WorkFileName(), "/tmp/vemor-work/temp1.tmp");
  EXPECT_TRUE(S().TargetName.empty());
  EXPECT_FALSE(S().SourceReady);
  // The bar takes 224 steps for a maximum of 223, one more than the maximum, and ends at 0
  // although it started at 37.
  EXPECT_EQ(window.steps, 224);
  EXPECT_EQ(window.progressMax, 223);
  EXPECT_EQ(window.progressPosition, 0);
}

TEST_F(Activation, ClearsTextNewAndLeavesTheRestAlone) {
  window.viewText = {"kept"};
  window.textNew = {"gone"};
  S().TargetName = "/books/x.lit";
  S().SourceReady = true;
  controller.FormActivate();
  EXPECT_EQ(window.viewText, std::vector<std::string>{"kept"});
  EXPECT_TRUE(window.textNew.empty());
  EXPECT_EQ(S().TargetName, "/books/x.lit");
  // A source marked ready before activation no longer counts, while the target name set beside it
  // survives.
  EXPECT_FALSE(S().SourceReady);
}

TEST(WorkFolder, FollowsXdgCacheHomeAndElseHome) {
  SetPathsForTest("", "");
  const char* xdg = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  // Copied into strings before the first setenv, which may invalidate the pointers getenv
  // returned.
  const std::string savedXdg = xdg != nullptr ? xdg : "";
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/var/cache-u", 1);
  EXPECT_EQ(WorkFolder(), "/var/cache-u/vemor/");
  // The XDG rules accept only absolute paths here, so a relative one counts as unset and the
  // folder falls back to .cache under HOME.
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  EXPECT_EQ(WorkFolder(), "/home/u/.cache/vemor/");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(WorkFolder(), "/home/u/.cache/vemor/");
  EXPECT_EQ(DefaultSourceName(), "/home/u/default.txt");
  EXPECT_EQ(DefaultTargetName(), "/home/u/default.lit");
  setenv("HOME", savedHome.c_str(), 1);
  if (savedXdg.empty())
    unsetenv("XDG_CACHE_HOME");
  else
    setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
}

// Each control's setting, read back as the control's value, with its upper bound and the
// value a value past it stores.
struct ControlCase {
  const char* name;
  SettingControl control;
  int upperBound;
  int fallback;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ControlCase; a failure then prints the name instead of raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlValues : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlValues, StoreValuesUpToTheBoundAndTheDefaultAbove) {
  const ControlCase& c = GetParam();
  Settings s;
  for (int v = 0; v <= c.upperBound; ++v) {
    ApplyControlValue(s, c.control, v);
    EXPECT_EQ(ControlValue(s, c.control), v);
  }
  // -1 is a group with no item selected: 255 as a byte.
  for (int v : {c.upperBound + 1, 255, -1, 256 + c.upperBound + 1}) {
    // Starting from 0 shows that the fallback is really stored: the loop above leaves the target
    // group at 2, which is also its fallback. The last value tried wraps to just past the bound:
    // for the tab slider 256 + 8 + 1 = 265, whose low byte 9 exceeds 8 and gives 5.
    ApplyControlValue(s, c.control, 0);
    ApplyControlValue(s, c.control, v);
    EXPECT_EQ(ControlValue(s, c.control), c.fallback) << v;
  }
  // Only the low 8 bits count: 256 + 1 stores 1.
  ApplyControlValue(s, c.control, 257);
  EXPECT_EQ(ControlValue(s, c.control), 1);
}

TEST_P(ControlValues, TouchNothingElse) {
  const ControlCase& c = GetParam();
  // No field here reads back as 0, and 0 is in range for every control, so storing it must change
  // exactly one of the five values.
  const Settings ones{.SrcCode = encKoi8R,
                      .DstCode = encKoi8R,
                      .ReplMode = Replacement::Star,
                      .CtrlMode = ControlCodes::OnlyEnter,
                      .TabWidth = 1};
  Settings s = ones;
  ApplyControlValue(s, c.control, 0);
  int changed = 0;
  for (SettingControl other :
       {SettingControl::SourceGroup, SettingControl::TargetGroup, SettingControl::ReplacementGroup,
        SettingControl::ControlGroup, SettingControl::TabSlider}) {
    if (ControlValue(s, other) != ControlValue(ones, other)) ++changed;
  }
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ControlValue(s, c.control), 0);
}

// A plain TEST, run once and not per control. The values expected are the same as the fallbacks in
// the list below, so a default changed in one place must change in both.
TEST(ControlValues, AFreshSettingShowsWhatAFreshWindowShows) {
  const Settings s;
  EXPECT_EQ(ControlValue(s, SettingControl::SourceGroup), 2);       // "ANSI (1251)"
  EXPECT_EQ(ControlValue(s, SettingControl::TargetGroup), 2);       // "ANSI (1251)"
  EXPECT_EQ(ControlValue(s, SettingControl::ReplacementGroup), 0);  // "Пробельчиком"
  EXPECT_EQ(ControlValue(s, SettingControl::ControlGroup), 1);      // "Только Enter"
  EXPECT_EQ(ControlValue(s, SettingControl::TabSlider), 5);
}

// Each case gives the highest value accepted, then the fallback. The names become test name
// suffixes, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(All, ControlValues,
                         ::testing::Values(ControlCase{"Src", SettingControl::SourceGroup, 5, 2},
                                           ControlCase{"Dst", SettingControl::TargetGroup, 2, 2},
                                           ControlCase{"Repl", SettingControl::ReplacementGroup, 3,
                                                       0},
                                           ControlCase{"Ctrl", SettingControl::ControlGroup, 1, 1},
                                           ControlCase{"Tab", SettingControl::TabSlider, 8, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemor
