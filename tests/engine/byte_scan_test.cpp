// The vector paths of the scan and the table mapping against their plain byte loops, at
// every start and length around the vectors of every target (16 to 64 bytes), on random
// bytes with the sought ones planted often enough to fall at every place in a vector.
#include "core/text/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/encoding/encodings.h"
#include "every_target.h"

namespace vemor {
namespace {

using test::OnEveryTarget;

constexpr std::size_t kMaxStart = 70;
constexpr std::size_t kMaxLength = 140;

std::string RandomBytes(std::mt19937& random, std::size_t size, std::string_view planted) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = random() % 8 == 0 ? planted[random() % planted.size()] : static_cast<char>(random());
  }
  return bytes;
}

TEST(ByteScan, FindsWhatThePlainLoopFinds) {
  OnEveryTarget([] {
    std::mt19937 random(7);
    struct Sought {
      char a, b, c;
    };
    for (const Sought s :
         {Sought{'\r', '\n', '\n'}, Sought{'\r', '\n', '\t'}, Sought{'\x80', '\xFF', '\0'}}) {
      for (int round = 0; round < 20; ++round) {
        // Sparse rounds leave long stretches without a hit, so whole groups are skipped.
        const std::string bytes =
            round % 2 == 0 ? RandomBytes(random, kMaxStart + kMaxLength, std::string{s.a, s.b, s.c})
                           : std::string(kMaxStart + kMaxLength, 'x');
        for (std::size_t start = 0; start < kMaxStart; ++start) {
          for (std::size_t length = 0; length <= kMaxLength; ++length) {
            std::string copy = bytes;
            if (round % 2 == 1 && length > 0) copy[start + random() % length] = s.b;
            const char* p = copy.data() + start;
            ASSERT_EQ(FindAnyOf(p, p + length, s.a, s.b, s.c) - p,
                      FindAnyOfPlain(p, p + length, s.a, s.b, s.c) - p)
                << "start " << start << " length " << length;
          }
        }
      }
    }
  });
}

TEST(ByteScan, MapsAsTheTableDoes) {
  OnEveryTarget([] {
    std::mt19937 random(8);
    std::vector<ByteTable> tables;
    for (const EncodingInfo& info : Encodings()) {
      if (IsWindowTarget(info.id)) tables.push_back(TargetTableOf(info.id));
    }
    // Tables whose blocks wrap around 0xFF and meet each other, and one without any.
    ByteTable shifted{};
    ByteTable scrambled{};
    for (int b = 0; b < 256; ++b) {
      shifted[b] = static_cast<std::uint8_t>(b < 0x60 ? b + 0xC0 : b - 0x20 * (b / 0x80));
      scrambled[b] = static_cast<std::uint8_t>(random());
    }
    tables.push_back(shifted);
    tables.push_back(scrambled);
    ByteTable identity{};
    for (int b = 0; b < 256; ++b) identity[b] = static_cast<std::uint8_t>(b);
    tables.push_back(identity);
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const ByteTable& table = tables[t];
      // Some values counted, as the cleaning counts the bytes it replaces; of the identity,
      // one value among the bulk of the bytes (so few runs that it could have been taken
      // for a block), then every value.
      const bool last = t + 1 == tables.size();
      ByteSet counted{};
      for (int b = 0; b < 256; ++b) counted[b] = !last && random() % 8 == 0;
      counted[0xE5] = counted[0xE5] || last;
      for (int variant = 0; variant < (last ? 2 : 1); ++variant) {
        if (variant == 1) counted.fill(true);
        const ByteMap map(table, counted);
        const ByteMap uncounted(table);  // maps the tail of a vector apart as a whole vector
        for (int round = 0; round < 2; ++round) {
          // Mostly bytes of one block, so that whole groups take the fast path.
          std::string bytes(kMaxStart + kMaxLength, '\0');
          for (char& c : bytes) {
            const auto roll = random() % 64;
            c = static_cast<char>(roll < 4 ? random() : roll == 4 ? '\n' : 0xE0 + random() % 16);
          }
          for (std::size_t start = 0; start < kMaxStart; ++start) {
            for (std::size_t length = 0; length <= kMaxLength; ++length) {
              std::string fast(length, '?');
              std::string plain(length, '!');
              const std::size_t fastCount = map.Map(bytes.data() + start, fast.data(), length);
              const std::size_t plainCount =
                  map.MapByTable(bytes.data() + start, plain.data(), length);
              ASSERT_EQ(fast, plain) << "start " << start << " length " << length;
              const auto b = bytes.begin() + static_cast<std::ptrdiff_t>(start);
              const auto counts = static_cast<std::size_t>(
                  std::count_if(b, b + static_cast<std::ptrdiff_t>(length),
                                [&](char c) { return counted[static_cast<std::uint8_t>(c)]; }));
              ASSERT_EQ(fastCount, counts) << "start " << start << " length " << length;
              ASSERT_EQ(plainCount, counts);
              // Mapped where they stand, the bytes are counted as they were.
              std::string inPlace(b, b + static_cast<std::ptrdiff_t>(length));
              ASSERT_EQ(map.Map(inPlace.data(), inPlace.data(), length), counts);
              ASSERT_EQ(inPlace, plain);
              std::string apart(length, '?');
              uncounted.Map(bytes.data() + start, apart.data(), length);
              ASSERT_EQ(apart, plain) << "start " << start << " length " << length;
              inPlace.assign(b, b + static_cast<std::ptrdiff_t>(length));
              uncounted.Map(inPlace.data(), inPlace.data(), length);
              ASSERT_EQ(inPlace, plain) << "start " << start << " length " << length;
              // Up to the first line break or tab, as the cleaning maps a line; the bytes past
              // it are left to the caller, which writes over them.
              const char* p = bytes.data() + start;
              const auto stop =
                  static_cast<std::size_t>(FindAnyOfPlain(p, p + length, '\r', '\n', '\t') - p);
              for (const ByteMap* m : {&map, &uncounted}) {
                std::string until(length, '?');
                std::size_t untilCount = 0;
                ASSERT_EQ(m->MapUntilAnyOf(p, until.data(), length, '\r', '\n', '\t', untilCount),
                          stop)
                    << "start " << start << " length " << length;
                ASSERT_EQ(until.substr(0, stop), plain.substr(0, stop))
                    << "start " << start << " length " << length;
                ASSERT_EQ(untilCount,
                          m == &map
                              ? static_cast<std::size_t>(std::count_if(
                                    b, b + static_cast<std::ptrdiff_t>(stop),
                                    [&](char c) { return counted[static_cast<std::uint8_t>(c)]; }))
                              : 0);
              }
            }
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace vemor
