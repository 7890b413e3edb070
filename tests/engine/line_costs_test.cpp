// The memo of what lines cost gives the very numbers the scoring gives, whatever it holds:
// lines that push each other out of a place, masks asked for a bit at a time, lines too
// long to hold, and lines met once its room is full.
#include "core/detect/line_costs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/detect/scoring.h"
#include "in_code.h"

namespace vemor {
namespace {

using guess::LineCosts;

constexpr guess::EncodingMask kAll = (guess::EncodingMask{1} << LineCosts::kReadings) - 1;

// Lines of the realistic dialogue in several codes and UTF-8, with lines of random bytes
// and an empty one among them.
std::vector<std::string> Lines() {
  std::ifstream in(VEMOR_TEST_DATA_DIR "/realistic/dialogue.txt", std::ios::binary);
  const std::string utf8{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (int n = 0; n < 60 && start < utf8.size(); ++n) {
    std::size_t end = utf8.find('\n', start);
    end = end == std::string::npos ? utf8.size() : end + 1;
    const std::string line = utf8.substr(start, end - start);
    lines.push_back(line);
    for (const Encoding enc : {encAscii866, encAnsi1251, encKoi8R, encMacCyrillic}) {
      lines.push_back(InCode(enc, line));
    }
    start = end;
  }
  std::mt19937 random(7);
  for (int n = 0; n < 40; ++n) {
    std::string noise(random() % 90, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    lines.push_back(noise + "\n");
  }
  lines.emplace_back();
  return lines;
}

void ExpectCosts(const LineCosts::Costs& got, std::string_view line, guess::EncodingMask mask) {
  for (int enc = 0; enc < LineCosts::kReadings; ++enc) {
    if (!(mask & guess::Bit(enc))) continue;
    // Bit for bit: the guess compares sums of these.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[enc]),
              std::bit_cast<std::uint64_t>(guess::LineCost(Encoding(enc), line)))
        << "reading " << enc << ", line of " << line.size() << " bytes";
  }
}

TEST(LineCosts, GiveWhatTheScoringGives) {
  const std::vector<std::string> lines = Lines();
  std::mt19937 random(11);
  // Two places only: every line takes the place of another, and comes back to it.
  for (const std::size_t slots : {std::size_t{2}, LineCosts::kSlots}) {
    LineCosts memo(slots);
    for (int round = 0; round < 4000; ++round) {
      const std::string& line = lines[random() % lines.size()];
      // A few readings at a time, so that a line held knows some and not others.
      const auto some = static_cast<guess::EncodingMask>(random());
      const auto others = static_cast<guess::EncodingMask>(random());
      const guess::EncodingMask mask = some & others & kAll;
      ExpectCosts(memo.Of(line, mask), line, mask);
    }
    // A copy starts empty, and scores as the memo does.
    LineCosts copy = memo;
    ExpectCosts(copy.Of(lines[3], kAll), lines[3], kAll);
  }
}

TEST(LineCosts, LongLinesAndAFullMemo) {
  std::mt19937 random(3);
  const auto line = [&](std::size_t size) {
    std::string text(size, ' ');
    for (char& c : text) c = static_cast<char>(0x80 + random() % 0x80);
    return text;
  };
  LineCosts memo;
  const guess::EncodingMask someReadings = guess::Bit(encAscii866) | guess::Bit(encUtf8);
  // Lines at the longest the memo holds, and just beyond it.
  for (const std::size_t size : {LineCosts::kLongestLine, LineCosts::kLongestLine + 1}) {
    const std::string text = line(size);
    for (int again = 0; again < 2; ++again) {
      ExpectCosts(memo.Of(text, someReadings), text, someReadings);
    }
  }
  // Past its room, a new line is scored but not held: the lines held before stay right.
  std::vector<std::string> held;
  for (std::size_t bytes = 0; bytes < LineCosts::kStoredBytes + 4 * LineCosts::kLongestLine;
       bytes += LineCosts::kLongestLine) {
    held.push_back(line(LineCosts::kLongestLine));
    ExpectCosts(memo.Of(held.back(), guess::Bit(encKoi8R)), held.back(), guess::Bit(encKoi8R));
  }
  for (const std::string& text : held) {
    ExpectCosts(memo.Of(text, someReadings), text, someReadings);
  }
}

}  // namespace
}  // namespace vemor
