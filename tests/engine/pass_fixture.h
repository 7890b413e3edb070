// A fresh program state with its work folder and home in a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/app_state.h"
#include "controller/commands.h"
#include "fake_window.h"
#include "core/files/paths.h"
#include "temp_dir.h"

namespace vemor::test {

class PassFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    AppState = AppStateRecord{};
    std::filesystem::create_directory(tmp / "home");
    SetPathsForTest(tmp / "work/", tmp / "home");
    FormActivate(window);
    window.steps = 0;
  }
  void TearDown() override { SetPathsForTest("", ""); }

  std::string WorkFile() const { return tmp / "work/temp1.tmp"; }

  // Writes the source and runs the open command on it.
  void Import(const std::string& bytes, const std::string& name = "source.txt") {
    WriteFile(tmp / name, bytes);
    window.openAnswer = tmp / name;
    KeyOpenFClick(window);
  }

  // ViewText without the three header lines.
  std::vector<std::string> SourcePreview() const {
    EXPECT_GE(window.viewText.size(), 3u);
    return {window.viewText.begin() + 3, window.viewText.end()};
  }

  TempDir tmp;
  FakeWindow window;
};

}  // namespace vemor::test
