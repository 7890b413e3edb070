// Activation defaults, what activation leaves alone, and the settings handlers' bounds.
#include <gtest/gtest.h>

#include "controller/app_state.h"
#include "fake_window.h"
#include "core/files/paths.h"

namespace vemor {
namespace {

using test::FakeWindow;

// Runs FormActivate on a fake window, and the settings handlers by themselves, and compares the
// global AppState and the window with stated values. AppState outlives a single test, so the
// fixture and both handler tests first replace it with a fresh record. The fixture also fixes the
// work folder and the home folder, while the work folder test clears both and steers the result
// through the environment. The handler tests are written once and run for each handler's row of
// bound and fallback.
class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    AppState = AppStateRecord{};
    SetPathsForTest("/tmp/vemor-work/", "/home/tester");
  }
  void TearDown() override { SetPathsForTest("", ""); }
  FakeWindow window;
};

TEST_F(Activation, SetsTheDefaults) {
  // Starts away from 0, so the 0 expected below has to come from activation.
  window.progressPosition = 37;
  FormActivate(window);
  EXPECT_EQ(AppState.SrcCode, 2);
  EXPECT_EQ(AppState.DstCode, 2);
  EXPECT_EQ(AppState.ReplMode, 0);
  EXPECT_EQ(AppState.CtrlMode, 1);
  EXPECT_EQ(AppState.TabWidth, 5);
  EXPECT_EQ(AppState.ReplChars, (std::array<std::uint8_t, 4>{' ', '*', '#', '+'}));
  EXPECT_EQ(AppState.LfByte, 10);
  EXPECT_EQ(AppState.CrByte, 13);
  EXPECT_EQ(AppState.SourceName, "/home/tester/default.txt");
  EXPECT_EQ(AppState.WorkDir, "/tmp/vemor-work/");
  EXPECT_EQ(WorkFileName(), "/tmp/vemor-work/temp1.tmp");
  EXPECT_TRUE(AppState.TargetName.empty());
  EXPECT_FALSE(AppState.SourceReady);
  EXPECT_EQ(window.steps, 224);
  EXPECT_EQ(window.progressMax, 223);
  EXPECT_EQ(window.progressPosition, 0);
  // The source table begins at byte 0x20, so byte 0xC0 is entry 0xA0.
  EXPECT_EQ(AppState.SrcTable[encAnsi1251][0xC0 - 0x20], 0xC0);
}

TEST_F(Activation, ClearsTextNewAndLeavesTheRestAlone) {
  window.viewText = {"kept"};
  window.textNew = {"gone"};
  AppState.TargetName = "/books/x.lit";
  AppState.PreviewLine = "line";
  AppState.SourceReady = true;
  AppState.InSize = 12345;
  FormActivate(window);
  EXPECT_EQ(window.viewText, std::vector<std::string>{"kept"});
  EXPECT_TRUE(window.textNew.empty());
  EXPECT_EQ(AppState.TargetName, "/books/x.lit");
  EXPECT_EQ(AppState.PreviewLine, "line");
  EXPECT_EQ(AppState.InSize, 12345);
  EXPECT_FALSE(AppState.SourceReady);
}

TEST(WorkFolder, FollowsXdgCacheHomeAndElseHome) {
  SetPathsForTest("", "");
  const char* xdg = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  // Copied before the setenv calls below, which may invalidate the pointers getenv returned.
  const std::string savedXdg = xdg != nullptr ? xdg : "";
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/var/cache-u", 1);
  EXPECT_EQ(WorkFolder(), "/var/cache-u/vemor/");
  // A path that is not absolute counts as no setting, so the folder falls back to .cache under
  // HOME.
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

struct HandlerCase {
  const char* name;
  void (*store)(int);
  // The field the handler writes, as a member pointer, so that one test body can read it for every
  // handler.
  std::uint8_t AppStateRecord::*member;
  // The highest value that is stored as given; anything above it stores fallback.
  int upperBound;
  int fallback;
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class SettingsHandler : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(SettingsHandler, StoresValuesUpToTheBoundAndTheDefaultAbove) {
  const HandlerCase& c = GetParam();
  AppState = AppStateRecord{};
  for (int v = 0; v <= c.upperBound; ++v) {
    c.store(v);
    EXPECT_EQ(AppState.*c.member, v);
  }
  // With a bound of 5 these are 6, 255, -1 and 262. Cut to 8 bits, -1 is 255 and 262 is 6, so all
  // four lie above the bound.
  for (int v : {c.upperBound + 1, 255, -1, 256 + c.upperBound + 1}) {
    AppState.*c.member = 0;
    c.store(v);
    EXPECT_EQ(AppState.*c.member, c.fallback) << v;
  }
  // Only the low 8 bits count: 256 + 1 stores 1.
  c.store(257);
  EXPECT_EQ(AppState.*c.member, 1);
}

TEST_P(SettingsHandler, TouchesNothingElse) {
  const HandlerCase& c = GetParam();
  AppState = AppStateRecord{};
  AppState.SourceReady = true;
  // All five start at 1 and the handler is given 0, which is within every bound, so a field it
  // writes no longer equals 1.
  AppState.SrcCode = AppState.DstCode = AppState.ReplMode = AppState.CtrlMode = AppState.TabWidth =
      1;
  AppStateRecord& s = AppState;
  c.store(0);
  int changed = 0;
  for (auto m : {&AppStateRecord::SrcCode, &AppStateRecord::DstCode, &AppStateRecord::ReplMode,
                 &AppStateRecord::CtrlMode, &AppStateRecord::TabWidth}) {
    if (s.*m != 1) ++changed;
  }
  // The count alone would also pass if the handler wrote one wrong field; the next check ties the
  // change to its own.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(AppState.*c.member, 0);
  EXPECT_TRUE(AppState.SourceReady);
}

INSTANTIATE_TEST_SUITE_P(
    All, SettingsHandler,
    ::testing::Values(HandlerCase{"Src", StoreSrcCode, &AppStateRecord::SrcCode, 5, 2},
                      HandlerCase{"Dst", StoreDstCode, &AppStateRecord::DstCode, 2, 2},
                      HandlerCase{"Repl", StoreReplMode, &AppStateRecord::ReplMode, 3, 0},
                      HandlerCase{"Ctrl", StoreCtrlMode, &AppStateRecord::CtrlMode, 1, 1},
                      HandlerCase{"Tab", StoreTabWidth, &AppStateRecord::TabWidth, 8, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemor
