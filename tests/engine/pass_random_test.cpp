// Both passes against the plain byte-by-byte model on random texts rich in line breaks,
// tabs and control codes, with runs placed across the 16-byte scan groups and across the
// blocks of the file layer.
#include <random>
#include <string>

#include "pass_fixture.h"
#include "random_text.h"
#include "reference_model.h"

namespace vemor::test {
namespace {

class PassRandomTest : public PassFixture {
 protected:
  void Check(const std::string& source, const ImportSettings& s, const std::string& label) {
    SetControl(SettingControl::SourceGroup, s.srcCode);
    SetControl(SettingControl::ControlGroup, s.ctrlMode);
    SetControl(SettingControl::TabSlider, s.tabWidth);
    SetControl(SettingControl::ReplacementGroup, s.replMode);
    window.steps = 0;
    Import(source);
    const PassResult want = ReferenceImport(source, s);
    const std::string work = ReadFile(WorkFile());
    ASSERT_EQ(work, want.bytes) << label;
    ASSERT_EQ(SourcePreview(), want.lines) << label;
    ASSERT_EQ(window.steps, want.steps) << label;

    const int dst = s.srcCode % kWindowTargetCount;
    SetControl(SettingControl::TargetGroup, dst);
    S().TargetName = tmp / "out.lit";
    window.steps = 0;
    controller.Export();
    const PassResult exported = ReferenceExport(work, dst);
    ASSERT_EQ(ReadFile(tmp / "out.lit"), exported.bytes) << label;
    ASSERT_EQ(window.textNew, exported.lines) << label;
    ASSERT_EQ(window.steps, exported.steps) << label;
  }
};

TEST_F(PassRandomTest, ShortTextsMatchTheModel) {
  std::mt19937 random(1);
  for (int round = 0; round < 120; ++round) {
    const ImportSettings s{.srcCode = round % 6,
                           .ctrlMode = round / 6 % 2,
                           .tabWidth = 1 + round % 8,
                           .replMode = round % 4};
    // Long runs of one kind make the scan cross its 16-byte groups inside a run.
    std::string text = RandomText(random, random() % 200);
    text.insert(random() % (text.size() + 1), std::string(random() % 40, "\r\n\tA\xE0"[round % 5]));
    ASSERT_NO_FATAL_FAILURE(Check(text, s, "round " + std::to_string(round)));
  }
}

// A break run or a tab astride the end of a block: the pending line end and the line in
// hand carry over to the next block.
TEST_F(PassRandomTest, RunsAcrossBlockBoundariesMatchTheModel) {
  std::mt19937 random(2);
  const std::string astride[] = {"\r\n\r\n", "\n", "\r", "\t", "\t\r\n\t", "\r\n\x01\t"};
  for (std::size_t i = 0; i < std::size(astride); ++i) {
    for (int shift : {-2, -1, 0, 1}) {
      std::string text(kBlockSize + 1000, 'x');
      for (std::size_t k = 0; k < text.size(); k += 1 + random() % 97) text[k] = '\xE0';
      text.replace(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kBlockSize) + shift),
                   astride[i].size(), astride[i]);
      const ImportSettings s{.srcCode = 0, .ctrlMode = static_cast<int>(i % 2), .tabWidth = 3};
      ASSERT_NO_FATAL_FAILURE(
          Check(text, s, "run " + std::to_string(i) + " shift " + std::to_string(shift)));
    }
  }
}

// One line longer than a preview batch and than a block, then random text over three
// blocks.
TEST_F(PassRandomTest, LongLinesAndManyBlocksMatchTheModel) {
  std::mt19937 random(3);
  std::string text =
      std::string(kBlockSize * 2 + 17, '\xA0') + "\r\n" + RandomText(random, kBlockSize * 3 + 5);
  ASSERT_NO_FATAL_FAILURE(Check(text, ImportSettings{.srcCode = 0}, "866"));
  ASSERT_NO_FATAL_FAILURE(Check(text, ImportSettings{.srcCode = 1, .ctrlMode = 0}, "koi8 keep"));
}

}  // namespace
}  // namespace vemor::test
