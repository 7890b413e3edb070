// The command line words what the engine reports through its catalogue; in English it must
// say what the engine itself says.
#include <gtest/gtest.h>

#include "cli/reporter.h"
#include "cli/verdicts.h"
#include "core/files/file_io.h"
#include "core/repair/repair.h"

namespace vemor::cli {
namespace {

using repair::Code;

// Renders one value twice and compares the strings: hand-built repair plans through RepairPlanText
// and repair::PlanText, error codes through Reason and their own message(). No expected wording is
// spelled out, so rewording one side alone fails here. Nothing selects a language, so the tests
// rely on English being in effect.
TEST(EnglishWordsTest, RepairPlansAreTheRepairsOwn) {
  struct Case {
    std::vector<repair::Layer> layers;
    Encoding stored;
    std::uint64_t otherLines;
    double confidence;
  };
  const Case cases[] = {
      {{{Code::Utf8, Code::Cp1251}}, encUtf8, 0, 0.99},
      {{{Code::Utf8, Code::Cp1251}, {Code::Utf8, Code::Cp1251}}, encUtf8, 0, 0.5},
      {{{Code::Cp1251, Code::Koi8R}}, encAnsi1251, 1, 0.991},
      {{{Code::Cp1251, Code::Koi8R}}, encUtf8, 3, 0.0},
      {{{Code::Utf8, Code::Cp866}, {Code::Utf8, Code::Cp1252}}, encKoi8R, 12, 0.75},
  };
  for (const Case& c : cases) {
    repair::RepairPlan plan;
    // Depth is stored apart from the layers, so both come from the same list: a two-layer case
    // sets depth 2 and fills entries 0 and 1.
    plan.chain.depth = static_cast<int>(c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) plan.chain.layers.at(i) = c.layers[i];
    plan.stored = c.stored;
    plan.otherLines = c.otherLines;
    plan.confidence = c.confidence;
    EXPECT_EQ(RepairPlanText(plan), repair::PlanText(plan));
  }
}

// Every error of the file layer's own.
TEST(EnglishWordsTest, FileErrorsAreTheFileLayersOwn) {
  // Walks the numeric values with both ends included, so an error numbered outside these two
  // enumerators goes unchecked.
  for (int code = static_cast<int>(FileError::NotRegularFile);
       code <= static_cast<int>(FileError::ChangedMeanwhile); ++code) {
    const std::error_code ec = make_error_code(static_cast<FileError>(code));
    EXPECT_EQ(Reason(ec), ec.message()) << code;
  }
  // This code belongs to the generic category, not to FileError, and its message must come through
  // unchanged too.
  EXPECT_EQ(Reason(std::make_error_code(std::errc::permission_denied)),
            std::make_error_code(std::errc::permission_denied).message());
}

}  // namespace
}  // namespace vemor::cli
