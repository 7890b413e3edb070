// Filling the numbered places of a message, as a translation may reorder them.
#include <gtest/gtest.h>

#include "cli/translation.h"

namespace vemor::cli {
namespace {

TEST(FillTest, PlacesTakeTheirValuesInAnyOrderAndOddBracesStay) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"{1}: the same file as {2}", "a.txt: the same file as b.txt"},
      {"{2} — тот же файл, что {1}", "b.txt — тот же файл, что a.txt"},
      {"{1}{1}", "a.txta.txt"},
      {"{{1}} {3} {0} {x} {", "{1}} {3} {0} {x} {"},
      {"{12345}", "{12345}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fill(c.pattern, {"a.txt", "b.txt"}), c.expected) << c.pattern;
  }
  // A value holding a brace is not filled again.
  EXPECT_EQ(Fill("{1} {2}", {"{2}", "x"}), "{2} x");
}

}  // namespace
}  // namespace vemor::cli
