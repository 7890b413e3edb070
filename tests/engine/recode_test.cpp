// The command line's one-pass recoding through the window's tables (--window) against the
// window's import and export: the same target bytes for every source and target code, both
// control-code modes, several tab widths and replacement characters, on random texts whose
// line breaks and tabs fall across the blocks of both, read in blocks of every size. And
// what it leaves on failure, and what it counts.
#include "core/recode/block_driver.h"

#include <algorithm>
#include <random>
#include <string>

#include "faulty_files.h"
#include "memory_files.h"
#include "pass_fixture.h"
#include "random_text.h"

namespace vemor::test {
namespace {

constexpr PassOptions kWindow{.windowTables = true};

Settings Make(int src, int dst, int ctrl, int tab, int repl) {
  return Settings{.SrcCode = Encoding(src),
                  .DstCode = Encoding(dst),
                  .ReplMode = Replacement(repl),
                  .CtrlMode = ControlCodes(ctrl),
                  .TabWidth = static_cast<std::uint8_t>(tab)};
}

class RecodeTest : public PassFixture {
 protected:
  // The window's target for the source under these settings: open, then correct.
  std::string WindowTarget(const std::string& source, int src, int dst, int ctrl, int tab,
                           int repl) {
    SetControl(SettingControl::SourceGroup, src);
    SetControl(SettingControl::TargetGroup, dst);
    SetControl(SettingControl::ControlGroup, ctrl);
    SetControl(SettingControl::TabSlider, tab);
    SetControl(SettingControl::ReplacementGroup, repl);
    Import(source);
    EXPECT_TRUE(S().SourceReady);
    S().TargetName = tmp / "window.lit";
    controller.Export();
    return ReadFile(tmp / "window.lit");
  }

  // The one-pass recoding of text, read in pieces of up to maxPiece bytes, gives the
  // window's target.
  void Check(const std::string& text, int src, int dst, int ctrl, int tab, int repl,
             unsigned maxPiece, int round) {
    const std::string label = "src " + std::to_string(src) + " dst " + std::to_string(dst) +
                              " ctrl " + std::to_string(ctrl) + " tab " + std::to_string(tab) +
                              " repl " + std::to_string(repl);
    const std::string want = WindowTarget(text, src, dst, ctrl, tab, repl);
    PiecewiseInput in(text, static_cast<unsigned>(round), maxPiece);
    MemoryOutput out;
    const PassResult r =
        RunPass(PassKind::Recode, Make(src, dst, ctrl, tab, repl), in, out, {}, {}, kWindow);
    ASSERT_TRUE(r.ok()) << label << ": " << r.error.message();
    ASSERT_TRUE(out.committed) << label;
    ASSERT_EQ(out.bytes.size(), want.size()) << label;
    ASSERT_TRUE(out.bytes == want) << label;
    EXPECT_EQ(r.bytesRead, text.size()) << label;
    EXPECT_EQ(r.bytesWritten, want.size()) << label;
  }
};

TEST_F(RecodeTest, GivesTheWindowsBytesForEverySetting) {
  std::mt19937 random(13);
  int round = 0;
  for (int src = 0; src < kWindowSourceCount; ++src) {
    for (int dst = 0; dst < kWindowTargetCount; ++dst) {
      for (int ctrl : {0, 1}) {
        const int tab = 1 + round % 8;
        const int repl = round % 4;
        std::string text = RandomText(random, 20000 + random() % 60000);
        if (round % 5 == 0) text.insert(0, "\r\n\r\n");  // a text that starts with breaks
        ASSERT_NO_FATAL_FAILURE(Check(text, src, dst, ctrl, tab, repl, 2000, round));
        ++round;
      }
    }
  }
}

// Texts over several blocks of both, with a run of breaks or tabs astride a block's end:
// the one-pass recoding writes a block of its own when its output has filled one.
TEST_F(RecodeTest, TextsOverSeveralBlocksGiveTheWindowsBytes) {
  std::mt19937 random(14);
  const std::string astride[] = {"\r\n\r\n", "\r", "\t", "\n\t\x01", "\xF0\xB8", "\t\t\t"};
  for (int round = 0; round < 6; ++round) {
    std::string text = RandomText(random, 2 * kBlockSize + random() % 5000);
    const std::string& run = astride[round];
    text.replace(kBlockSize - 1 - round % 3, run.size(), run);
    text.replace(2 * kBlockSize - round % 2, run.size(), run);
    ASSERT_NO_FATAL_FAILURE(
        Check(text, round, round % 3, round % 2, 8 - round, round % 4, 400000, round));
  }
}

// Short and empty texts, where the closing line end and a leading break matter most.
TEST_F(RecodeTest, ShortTextsGiveTheWindowsBytes) {
  const std::string texts[] = {"", "\r\n", "\n\n\n", "\t", "a", "\x80\xE0\r\n\r\n", "x\r"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    for (int ctrl : {0, 1}) {
      const std::string want = WindowTarget(texts[i], 0, 1, ctrl, 2, 1);
      PiecewiseInput in(texts[i], 1);
      MemoryOutput out;
      ASSERT_TRUE(RunPass(PassKind::Recode, Make(0, 1, ctrl, 2, 1), in, out, {}, {}, kWindow).ok());
      EXPECT_EQ(out.bytes, want) << "text " << i << " ctrl " << ctrl;
    }
  }
}

// Through the real file layer, as the command line writes: the target appears only when
// committed, and a failure or a stop leaves a target that stood there as it was.
TEST_F(RecodeTest, RealFilesAndFailuresLeaveNoPartialTarget) {
  std::mt19937 random(5);
  const std::string text = RandomText(random, kBlockSize * 3 + 77);
  WriteFile(tmp / "src.txt", text);
  const std::string want = WindowTarget(text, 0, 2, 1, 5, 0);
  const Settings settings = Make(0, 2, 1, 5, 0);

  auto run = [&](const std::string& target, const std::stop_token& stop = {}) {
    std::error_code ec;
    auto in = Files().OpenRead(tmp / "src.txt", ec);
    auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
    EXPECT_TRUE(in && out) << ec.message();
    if (!in || !out) {
      PassResult failed;
      failed.step = PassStep::Read;
      failed.error = ec;
      return failed;
    }
    return RunPass(PassKind::Recode, settings, *in, *out, {}, stop, kWindow);
  };

  const PassResult done = run(tmp / "good.lit");
  ASSERT_TRUE(done.ok()) << done.error.message();
  EXPECT_TRUE(ReadFile(tmp / "good.lit") == want);

  WriteFile(tmp / "old.lit", "old text");
  struct Case {
    const char* name;
    PassStep step;
    std::errc error;
  };
  const Case cases[] = {{"read", PassStep::Read, std::errc::io_error},
                        {"write", PassStep::Write, std::errc::no_space_on_device},
                        {"commit", PassStep::Commit, std::errc::io_error}};
  for (const Case& c : cases) {
    FaultyFiles faults;
    if (c.step == PassStep::Read) faults.readFailsAfter = kBlockSize + 5;
    if (c.step == PassStep::Write) faults.writeFailsAfter = kBlockSize * 2;
    if (c.step == PassStep::Commit) faults.commitFails = true;
    const PassResult r = run(tmp / "old.lit");
    EXPECT_EQ(r.step, c.step) << c.name;
    EXPECT_EQ(r.error, std::make_error_code(c.error)) << c.name;
    EXPECT_EQ(ReadFile(tmp / "old.lit"), "old text") << c.name;
  }

  std::stop_source stop;
  stop.request_stop();
  const PassResult stopped = run(tmp / "old.lit", stop.get_token());
  EXPECT_EQ(stopped.step, PassStep::Stopped);
  EXPECT_EQ(stopped.bytesRead, 0u);
  EXPECT_EQ(ReadFile(tmp / "old.lit"), "old text");
  EXPECT_EQ(ListFolder(tmp.path()), "good.lit home old.lit source.txt src.txt window.lit work ");
}

// The pass counts the characters without an equivalent: source bytes replaced (control
// codes too, in "Только Enter" mode; line ends and tabs are no such characters), and
// bytes the target has none for. In 866: DEL has no equivalent, and ░ (0xB0) none in the
// window's tables or in Windows-1251, though KOI8-R has it; Ё (0xF0) is in every target.
// GOST's 0x86 reads as the dash, which KOI8-R lacks.
TEST_F(RecodeTest, CountsTheCharactersWithoutAnEquivalent) {
  const std::string text866 = "\x01\xE0\x7F\xB0\xF0\t\r\nx";
  const std::string textGost = "\x01\xB0\x7F\x86\t\r\nx";
  struct Case {
    Encoding source;
    Encoding target;
    ControlCodes controls;
    bool window;
    std::uint64_t replaced;
  };
  for (const Case c : {Case{encAscii866, encKoi8R, ControlCodes::OnlyEnter, false, 2},
                       Case{encAscii866, encKoi8R, ControlCodes::Keep, false, 1},
                       Case{encAscii866, encAnsi1251, ControlCodes::OnlyEnter, false, 3},
                       Case{encAscii866, encUtf8, ControlCodes::OnlyEnter, false, 2},
                       Case{encAscii866, encKoi8R, ControlCodes::OnlyEnter, true, 3},
                       Case{encAscii866, encKoi8R, ControlCodes::Keep, true, 2},
                       Case{encAscii866, encUtf8, ControlCodes::OnlyEnter, true, 3},
                       Case{encGostSev, encKoi8R, ControlCodes::OnlyEnter, false, 3},
                       Case{encGostSev, encAnsi1251, ControlCodes::OnlyEnter, false, 2},
                       Case{encGostSev, encKoi8R, ControlCodes::OnlyEnter, true, 3}}) {
    PiecewiseInput in(c.source == encGostSev ? textGost : text866, 1, 2);
    MemoryOutput out;
    const Settings settings{.SrcCode = c.source, .DstCode = c.target, .CtrlMode = c.controls};
    const PassResult result = RunPass(PassKind::Recode, settings, in, out, {}, {},
                                      {.countReplaced = true, .windowTables = c.window});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.replaced, c.replaced)
        << int(c.source) << " " << int(c.target) << " " << int(c.controls) << " " << c.window;
  }
}

// The progress is told the bytes read so far, rising to the whole source.
TEST_F(RecodeTest, ProgressCountsTheBytesRead) {
  const std::string text(kBlockSize * 2 + 10, 'a');
  PiecewiseInput in(text, 3);
  MemoryOutput out;
  std::vector<std::uint64_t> seen;
  ASSERT_TRUE(RunPass(PassKind::Recode, Settings{}, in, out,
                      PassSinks{.read = [&](std::uint64_t n) { seen.push_back(n); }, .written = {}})
                  .ok());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), text.size());
}

// A source that ends before its size when opened, or before what was already read from
// it, was cut while it was read: every kind of pass fails alike and commits nothing.
TEST(BlockDriver, ASourceCutWhileReadIsAReadErrorInEveryPass) {
  struct Case {
    const char* name;
    std::int64_t sizeAtOpen;  // what the source reports (Id() too: its size now)
  };
  const std::string text = "abc\r\ndef\r\n";
  for (const Case& c :
       {Case{"shorter than at open", 300'000'000}, Case{"shorter now than what was read", 5}}) {
    for (PassKind kind : {PassKind::Import, PassKind::Export, PassKind::Recode}) {
      PiecewiseInput in(text, 1, 3, c.sizeAtOpen);
      MemoryOutput out;
      const PassResult r = RunPass(kind, Settings{}, in, out);
      EXPECT_EQ(r.step, PassStep::Read) << c.name;
      EXPECT_EQ(r.error, make_error_code(FileError::ShrankWhileRead)) << c.name;
      EXPECT_FALSE(out.committed) << c.name;
    }
  }
  // A source that reports no size (a pipe) is read to its end.
  PiecewiseInput pipe(text, 1, 3, 0);
  MemoryOutput out;
  EXPECT_TRUE(RunPass(PassKind::Recode, Settings{}, pipe, out).ok());
  EXPECT_TRUE(out.committed);
}

}  // namespace
}  // namespace vemor::test
