// The pieces of the two passes, each on text held in memory: the table mapping and the
// import's cleaning loop with its record of line starts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding/encodings.h"
#include "core/settings.h"
#include "core/text/byte_scan.h"
#include "core/text/line_index.h"
#include "core/text/source_cleaner.h"

namespace vemor {
namespace {

// Russian prose in code page 866 or Windows-1251: lines of about 64 characters ending in
// CR LF, a tab at some paragraph starts, blank lines between paragraphs.
std::string Text(std::size_t size, bool cp866) {
  std::string text;
  text.reserve(size + 128);
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  while (text.size() < size) {
    if (next(4) == 0) text += '\t';
    for (std::uint32_t words = 5 + next(8); words > 0; --words) {
      for (std::uint32_t n = 1 + next(9); n > 0; --n) {
        const std::uint32_t kind = next(10);
        if (kind == 0) {
          text += static_cast<char>('a' + next(26));
        } else {
          const std::uint32_t letter = next(32);
          text += static_cast<char>(cp866 ? (letter < 16 ? 0xA0 + letter : 0xE0 + letter - 16)
                                          : 0xE0 + letter);
        }
      }
      text += next(8) == 0 ? ", " : " ";
    }
    text += next(5) == 0 ? "\r\n\r\n" : "\r\n";
  }
  text.resize(size);
  return text;
}

constexpr std::size_t kText = 1 << 20;

void TableMapping(benchmark::State& state) {
  // 1251 to 866: the Cyrillic blocks move by a constant; KOI8-R scrambles them.
  const ByteMap map(TargetTableOf(static_cast<Encoding>(state.range(0))));
  const std::string in = Text(kText, false);
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    map.Map(in.data(), out.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(TableMapping)->Arg(encAscii866)->Arg(encKoi8R);

void ImportCleaning(benchmark::State& state) {
  const Settings settings{.SrcCode = encAscii866, .CtrlMode = ControlCodes::OnlyEnter};
  const std::string in = Text(kText, true);
  std::unique_ptr<char[]> out;
  for (auto _ : state) {
    LineIndex lines;
    SourceCleaner cleaner(settings, &lines);
    if (!out) out.reset(new char[cleaner.MaxOutput(in.size())]);
    benchmark::DoNotOptimize(cleaner.Clean(in.data(), in.size(), out.get(), 0));
    benchmark::DoNotOptimize(lines.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(ImportCleaning);

}  // namespace
}  // namespace vemor

BENCHMARK_MAIN();
