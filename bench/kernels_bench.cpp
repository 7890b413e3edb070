// The vector kernels of the passes beside the plain loops they replace and beside memcpy,
// on a megabyte of text in memory: the byte map, the cleaning of lines, UTF-8 read into a
// one-byte code and into UTF-8, and a one-byte code widened into UTF-8. The label names
// the processor's target that the kernels run on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"
#include "core/encoding/utf8.h"
#include "core/recode/target_mapper.h"
#include "core/settings.h"
#include "core/simd/byte_kernels.h"
#include "core/text/byte_scan.h"
#include "core/text/source_cleaner.h"

namespace vemor {
namespace {

constexpr std::size_t kText = 1 << 20;

// Russian prose in code page 866 as books are kept: lines of 20 to 80 characters ending in
// LF, a blank line between paragraphs, some punctuation and Latin.
std::string Prose866() {
  std::string text;
  std::uint32_t seed = 2027;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  while (text.size() < kText) {
    for (std::uint32_t words = 3 + next(10); words > 0; --words) {
      for (std::uint32_t n = 1 + next(9); n > 0; --n) {
        const std::uint32_t letter = next(33);
        text += next(20) == 0 ? static_cast<char>('a' + next(26))
                : letter == 32
                    ? '\xF1'  // ё
                    : static_cast<char>(letter < 16 ? 0xA0 + letter : 0xE0 + letter - 16);
      }
      text += next(7) == 0 ? ", " : " ";
    }
    text += next(4) == 0 ? ".\n\n" : "\n";
  }
  text.resize(kText);
  return text;
}

std::string InUtf8(const std::string& cp866) {
  const SourceReading reading = ReadingOf(encAscii866, CodeTables::Whole);
  std::string out;
  for (const char c : cp866) {
    char seq[4];
    out.append(seq, EncodeUtf8(reading.chars[static_cast<std::uint8_t>(c)], seq));
  }
  return out;
}

void Label(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(kernels::TargetName(kernels::TargetInUse()));
}

void Memcpy(benchmark::State& state) {
  const std::string in = Prose866();
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Label(state, in.size());
}
BENCHMARK(Memcpy);

// 866 to 1251 (the letters in blocks) and to KOI8-R (scattered): range(1) 1 is the kernel.
void ByteMapping(benchmark::State& state) {
  const ByteMap map(TargetTableOf(static_cast<Encoding>(state.range(0))));
  const std::string in = Prose866();
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    if (state.range(1) == 1) {
      map.Map(in.data(), out.data(), in.size());
    } else {
      map.MapByTable(in.data(), out.data(), in.size());
    }
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, in.size());
}
BENCHMARK(ByteMapping)->ArgsProduct({{encAnsi1251, encKoi8R}, {0, 1}});

// The command line's cleaning of 866 into 1251 (line ends CR LF, blank lines collapsed);
// the plain loop finds each line's end and maps it a byte at a time, as the cleaning did.
void Cleaning(benchmark::State& state) {
  const Settings settings{.SrcCode = encAscii866, .DstCode = encAnsi1251};
  const SourceReading reading = ReadingOf(encAscii866, CodeTables::Whole);
  CleanedBytes cleaned = CleanedBytesOf(reading, '?');
  const std::string in = Prose866();
  const SourceCleaner cleaner(settings, cleaned, nullptr, false);
  std::unique_ptr<char[]> out(new char[cleaner.MaxOutput(in.size())]);
  ByteTable table = cleaned.bytes;
  for (int b = 0; b < 0x20; ++b) table[b] = '?';
  const ByteMap plainMap(table);
  for (auto _ : state) {
    if (state.range(0) == 1) {
      SourceCleaner copy = cleaner;
      benchmark::DoNotOptimize(copy.Clean(in.data(), in.size(), out.get(), 0));
    } else {
      const char* p = in.data();
      const char* const end = p + in.size();
      char* o = out.get();
      bool pending = false;
      while (p != end) {
        const char* stop = FindAnyOfPlain(p, end, '\r', '\n', '\t');
        if (stop != p) {
          if (pending) {
            *o++ = '\r';
            *o++ = '\n';
            pending = false;
          }
          plainMap.MapByTable(p, o, static_cast<std::size_t>(stop - p));
          o += stop - p;
          p = stop;
          if (p == end) break;
        }
        p = SkipBreaks(p, end);
        pending = true;
      }
      benchmark::DoNotOptimize(o);
    }
  }
  Label(state, in.size());
}
BENCHMARK(Cleaning)->Arg(0)->Arg(1);

// UTF-8 into 1251, and into UTF-8 (validated and copied): range(0) 1 is the pass's mapper
// with its kernels, 0 the plain decoder a character at a time. Bytes are the UTF-8 read.
void Utf8Reading(benchmark::State& state) {
  const std::string in = InUtf8(Prose866());
  const Encoding target = state.range(1) == 1 ? encUtf8 : encAnsi1251;
  const SourceReading utf8 = ReadingOf(encUtf8, CodeTables::Whole);
  const TargetMapper mapper(utf8, target, CodeTables::Whole, '?', false);
  const CharEncoder encoder(encAnsi1251);
  std::unique_ptr<char[]> out(new char[TargetMapper::MaxOutput(in.size())]);
  for (auto _ : state) {
    if (state.range(0) == 1) {
      TargetMapper copy = mapper;
      std::size_t taken = 0;
      benchmark::DoNotOptimize(copy.Convert(in.data(), in.size(), out.get(), true, taken));
    } else {
      char* o = out.get();
      for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t at = pos;
        const char32_t c = DecodeUtf8(in, pos);
        if (c == kBadUtf8 || c == kCutUtf8) {
          *o++ = '?';
          pos = at + 1;
        } else if (target == encUtf8) {
          std::memcpy(o, in.data() + at, pos - at);
          o += pos - at;
        } else {
          const int byte = encoder.ByteOf(c);
          *o++ = byte < 0 ? '?' : static_cast<char>(byte);
        }
      }
      benchmark::DoNotOptimize(o);
    }
  }
  Label(state, in.size());
}
BENCHMARK(Utf8Reading)->ArgsProduct({{0, 1}, {0, 1}});

// Windows-1251 widened into UTF-8 (bytes are the one-byte text read).
void Widening(benchmark::State& state) {
  std::string in = Prose866();
  TargetMapper to1251(ReadingOf(encAscii866, CodeTables::Whole), encAnsi1251, CodeTables::Whole,
                      '?', false);
  std::size_t converted = 0;
  to1251.Convert(in.data(), in.size(), in.data(), true, converted);
  const TargetMapper mapper(ReadingOf(encAnsi1251, CodeTables::Whole), encUtf8, CodeTables::Whole,
                            '?', false);
  std::unique_ptr<char[]> out(new char[TargetMapper::MaxOutput(in.size())]);
  for (auto _ : state) {
    TargetMapper copy = mapper;
    std::size_t taken = 0;
    benchmark::DoNotOptimize(copy.Convert(in.data(), in.size(), out.get(), true, taken));
  }
  Label(state, in.size());
}
BENCHMARK(Widening);

}  // namespace
}  // namespace vemor

BENCHMARK_MAIN();
