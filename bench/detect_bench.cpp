// The whole-file guess on text held in memory, fed in 64 KiB blocks as the command line
// reads a file: Russian prose in a one-byte code and in UTF-8, and plain ASCII; and small
// files, a guess each, where the file's start is all there is.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/detect/file_guess.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/source_tables.h"

namespace vemor {
namespace {

constexpr std::size_t kText = std::size_t{16} << 20;
constexpr std::size_t kFeed = std::size_t{64} << 10;

// The held-out prose of the tests (Windows-1251), repeated to kText bytes, in an encoding.
std::string Russian(Encoding encoding) {
  std::ifstream in(VEMOR_SOURCE_DIR "/tests/data/held_out_1251.txt", std::ios::binary);
  const std::string sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string ansi;
  for (char c : sample) {
    const auto read = SourceToAnsi(SourceTables(), encAnsi1251, static_cast<std::uint8_t>(c));
    if (read != NoEquiv) ansi.push_back(static_cast<char>(read));
  }
  std::string text;
  if (encoding == encUtf8) {
    std::string utf8;
    for (char c : ansi) {
      const char32_t u = Cp1251ToUnicode(static_cast<unsigned char>(c));
      if (u < 0x80) {
        utf8.push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        utf8 += {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
      } else {
        utf8 += {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (u & 0x3F))};
      }
    }
    while (text.size() < kText) text += utf8;
  } else {
    const std::string written = EncodeToSource(encoding, ansi);
    while (text.size() < kText) text += written;
  }
  return text;
}

void Guess(benchmark::State& state, const std::string& text, Encoding expected) {
  for (auto _ : state) {
    FileGuess guess;
    for (std::size_t at = 0; at < text.size(); at += kFeed) {
      guess.Feed(std::string_view(text).substr(at, kFeed));
    }
    const FileVerdict verdict = guess.Finish();
    if (verdict.encoding != expected) state.SkipWithError("guessed wrong");
    benchmark::DoNotOptimize(verdict);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void FileGuessRussian(benchmark::State& state) {
  const auto encoding = static_cast<Encoding>(state.range(0));
  Guess(state, Russian(encoding), encoding);
}
BENCHMARK(FileGuessRussian)
    ->Arg(encAnsi1251)
    ->Arg(encAscii866)
    ->Arg(encKoi8R)
    ->Arg(encUtf8)
    ->Unit(benchmark::kMillisecond);

void FileGuessAscii(benchmark::State& state) {
  std::string text;
  const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789.\n";
  while (text.size() < kText) text += line;
  Guess(state, text, encAnsi1251);
}
BENCHMARK(FileGuessAscii)->Unit(benchmark::kMillisecond);

// Files of a few kilobytes in code page 866, each guessed on its own: what a run over a
// library of small files pays a file.
void FileGuessSmall(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = Russian(encAscii866).substr(0, size);
  Guess(state, text, encAscii866);
}
BENCHMARK(FileGuessSmall)
    ->Arg(4 << 10)
    ->Arg(20 << 10)
    ->Arg(100 << 10)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vemor

BENCHMARK_MAIN();
