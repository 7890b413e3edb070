// A pass stopped midway, as the window stops it (Escape, "Открыть файл", closing): every
// file stays as it was before the pass, nothing temporary is left, and the list says so.
#include <stop_token>
#include <string>
#include <vector>

#include "pass_fixture.h"

namespace vemor::test {
namespace {

using Lines = std::vector<std::string>;

class StopTest : public PassFixture {
 protected:
  // Asks for the stop once the next pass has gone some way (the progress bar's tenth step).
  void StopMidway() {
    window.steps = 0;
    window.onStep = [this] {
      if (window.steps == 10) stop.request_stop();
    };
  }

  // A text of several blocks, so that the stop comes between two of them.
  static std::string BigText() {
    std::string text;
    for (int i = 0; text.size() < 5 * kBlockSize; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
  }
  std::stop_source stop;
};

TEST_F(StopTest, StoppedImportKeepsTheWorkFileAndRefusesExport) {
  Import("old text");
  const std::string oldWork = ReadFile(WorkFile());
  WriteFile(tmp / "big.txt", BigText());

  window.openAnswer = tmp / "big.txt";
  StopMidway();
  controller.KeyOpenFClick(stop.get_token());

  EXPECT_FALSE(S().SourceReady);
  EXPECT_EQ(ReadFile(WorkFile()), oldWork);
  EXPECT_EQ(ListFolder(tmp / "work"), "temp1.tmp ");
  ASSERT_GT(window.viewText.size(), 3u + 3u);
  EXPECT_EQ(Lines(window.viewText.end() - 3, window.viewText.end()),
            (Lines{"", W(" !!! Остановлено !!!"), W(" Рабочий файл остался прежним.")}));
  // The lines read before the stop stay in view.
  EXPECT_EQ(window.viewText[3], "line 0");
  EXPECT_LT(window.steps, 100);
  EXPECT_EQ(window.progressPosition, 0);

  controller.Export();
  EXPECT_EQ(window.textNew[1], W(" Я не понял??? Вам что, всё равно что корректировать?"));
}

TEST_F(StopTest, StoppedExportLeavesTheTargetAndNoTemporaryFile) {
  Import(BigText());
  WriteFile(tmp / "out.lit", "precious");
  S().TargetName = tmp / "out.lit";
  StopMidway();
  controller.Export(stop.get_token());

  EXPECT_EQ(ReadFile(tmp / "out.lit"), "precious");
  EXPECT_EQ(ListFolder(tmp.path()), "home out.lit source.txt work ");
  EXPECT_TRUE(S().SourceReady);  // the import stays in force
  ASSERT_GT(window.viewText.size(), 4u);
  EXPECT_EQ(window.viewText[3], "line 0");  // the source preview stays above
  EXPECT_EQ(Lines(window.viewText.end() - 4, window.viewText.end()),
            (Lines{"", W(" !!! Остановлено !!!"), W(" Файл не изменён:"), tmp / "out.lit"}));
  EXPECT_EQ(window.progressPosition, 0);

  // Without a stop the same import exports in full.
  controller.Export();
  EXPECT_EQ(ReadFile(tmp / "out.lit"), BigText());
}

TEST_F(StopTest, StopAskedBeforeTheFirstBlock) {
  Import("old");
  stop.request_stop();
  window.openAnswer = tmp / "source.txt";
  controller.KeyOpenFClick(stop.get_token());
  EXPECT_EQ(ReadFile(WorkFile()), "old\r\n");
  EXPECT_EQ(window.viewText.size(), 3u + 3u);  // the header, then the stop lines
}

}  // namespace
}  // namespace vemor::test
