// A fresh window controller with its work folder and home in a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "core/files/paths.h"
#include "fake_window.h"
#include "temp_dir.h"

namespace vemor::test {

class PassFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(tmp / "home");
    SetPathsForTest(tmp / "work/", tmp / "home");
    controller.FormActivate();
    window.steps = 0;
  }
  void TearDown() override { SetPathsForTest("", ""); }

  std::string WorkFile() const { return tmp / "work/temp1.tmp"; }
  Session& S() { return controller.session(); }
  // A settings control moved to value.
  void SetControl(SettingControl control, int value) { controller.SetControlValue(control, value); }

  // Writes the source and runs the open command on it.
  void Import(const std::string& bytes, const std::string& name = "source.txt") {
    WriteFile(tmp / name, bytes);
    window.openAnswer = tmp / name;
    controller.KeyOpenFClick();
  }

  // ViewText without the three header lines.
  std::vector<std::string> SourcePreview() const {
    EXPECT_GE(window.viewText.size(), 3u);
    return {window.viewText.begin() + 3, window.viewText.end()};
  }

  TempDir tmp;
  FakeWindow window;
  Controller controller{window};
};

}  // namespace vemor::test
