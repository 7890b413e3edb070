// A pass stopped midway, as the window stops it (Escape, "Открыть файл", closing): every
// file stays as it was before the pass, nothing temporary is left, and the list says so.
#include <stop_token>
#include <string>
#include <vector>

#include "pass_fixture.h"
#include "controller/passes.h"

namespace vemor::test {
namespace {

using Lines = std::vector<std::string>;

// Asks for the stop once the pass has gone some way (the progress bar's tenth step).
class StoppingWindow : public FakeWindow {
 public:
  std::stop_source stop;
  int stopAtStep = 10;
  void StepProgress() override {
    FakeWindow::StepProgress();
    if (steps == stopAtStep) stop.request_stop();
  }
};

class StopTest : public PassFixture {
 protected:
  // A text of several blocks, so that the stop comes between two of them.
  static std::string BigText() {
    std::string text;
    for (int i = 0; text.size() < 5 * kBlockSize; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
  }
  StoppingWindow stopping;
};

TEST_F(StopTest, StoppedImportKeepsTheWorkFileAndRefusesExport) {
  Import("old text");
  const std::string oldWork = ReadFile(WorkFile());
  WriteFile(tmp / "big.txt", BigText());

  stopping.openAnswer = tmp / "big.txt";
  ASSERT_TRUE(ChooseSource(stopping));
  ImportPass(stopping, stopping.stop.get_token());

  EXPECT_FALSE(AppState.SourceReady);
  EXPECT_EQ(ReadFile(WorkFile()), oldWork);
  EXPECT_EQ(ListFolder(tmp / "work"), "temp1.tmp ");
  ASSERT_GT(stopping.viewText.size(), 3u + 3u);
  EXPECT_EQ(Lines(stopping.viewText.end() - 3, stopping.viewText.end()),
            (Lines{"", W(" !!! Остановлено !!!"), W(" Рабочий файл остался прежним.")}));
  // The lines read before the stop stay in view.
  EXPECT_EQ(stopping.viewText[3], "line 0");
  EXPECT_LT(stopping.steps, 100);
  EXPECT_EQ(stopping.progressPosition, 0);

  KeyCorrClick(stopping);
  EXPECT_EQ(stopping.textNew[1], W(" Я не понял??? Вам что, всё равно что корректировать?"));
}

TEST_F(StopTest, StoppedExportLeavesTheTargetAndNoTemporaryFile) {
  Import(BigText());
  WriteFile(tmp / "out.lit", "precious");
  AppState.TargetName = tmp / "out.lit";
  stopping.viewText = window.viewText;

  ExportPass(stopping, stopping.stop.get_token());

  EXPECT_EQ(ReadFile(tmp / "out.lit"), "precious");
  EXPECT_EQ(ListFolder(tmp.path()), "home out.lit source.txt work ");
  EXPECT_TRUE(AppState.SourceReady);  // the import stays in force
  ASSERT_GT(stopping.viewText.size(), 4u);
  EXPECT_EQ(stopping.viewText[3], "line 0");  // the source preview stays above
  EXPECT_EQ(Lines(stopping.viewText.end() - 4, stopping.viewText.end()),
            (Lines{"", W(" !!! Остановлено !!!"), W(" Файл не изменён:"), tmp / "out.lit"}));
  EXPECT_EQ(stopping.progressPosition, 0);

  // Without a stop the same import exports in full.
  KeyCorrClick(window);
  EXPECT_EQ(ReadFile(tmp / "out.lit"), BigText());
}

TEST_F(StopTest, StopAskedBeforeTheFirstBlock) {
  Import("old");
  stopping.stop.request_stop();
  stopping.openAnswer = tmp / "source.txt";
  ASSERT_TRUE(ChooseSource(stopping));
  ImportPass(stopping, stopping.stop.get_token());
  EXPECT_EQ(ReadFile(WorkFile()), "old\r\n");
  EXPECT_EQ(stopping.viewText.size(), 3u + 3u);  // the header, then the stop lines
}

}  // namespace
}  // namespace vemor::test
