// --detect --repair words the damage found through the catalogue; in English it must say
// what the repair itself says of its plan, for every shape a plan takes.
#include <gtest/gtest.h>

#include "cli/verdicts.h"
#include "core/repair/repair.h"

namespace vemor::cli {
namespace {

using repair::Code;

TEST(RepairWordsTest, EnglishWordsAreTheRepairsOwn) {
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
    plan.chain.depth = static_cast<int>(c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) plan.chain.layers.at(i) = c.layers[i];
    plan.stored = c.stored;
    plan.otherLines = c.otherLines;
    plan.confidence = c.confidence;
    EXPECT_EQ(RepairPlanText(plan), repair::PlanText(plan));
  }
}

}  // namespace
}  // namespace vemor::cli
