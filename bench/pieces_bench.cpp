// The pieces of the two passes, each on text held in memory: the table mapping, the
// import's cleaning loop, the preview assembly and the list storage's append.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_state.h"
#include "byte_scan.h"
#include "line_store.h"
#include "preview.h"
#include "source_cleaner.h"

namespace vemor {
namespace {

// A window stand-in that keeps the lines as the window's list model does.
class StoreWindow final : public WindowPort {
 public:
  LineStore lines;
  void ClearList(ListId) override { lines.Clear(); }
  void AddLine(ListId, std::string_view line) override { lines.Append(line); }
  void AddLines(ListId, std::string_view bytes, std::span<const std::size_t> ends) override {
    lines.AppendBatch(bytes, ends);
  }
  void SetProgressPosition(int) override {}
  void SetProgressMax(int) override {}
  void StepProgress() override {}
  bool RunOpenDialog(std::string&) override { return false; }
  bool RunSaveDialog(std::string&) override { return false; }
};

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

void SetUpState() {
  static StoreWindow window;
  static bool done = false;
  if (!done) {
    FormActivate(window);
    done = true;
  }
}

void TableMapping(benchmark::State& state) {
  SetUpState();
  // 1251 to 866: the Cyrillic blocks move by a constant; KOI8-R scrambles them.
  const int dst = static_cast<int>(state.range(0));
  const ByteMap map(AppState.DstTable[dst]);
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
  SetUpState();
  StoreSrcCode(encAscii866);
  StoreCtrlMode(kCtrlOnlyEnter);
  const SourceCleaner cleaner;
  const std::string in = Text(kText, true);
  std::unique_ptr<char[]> out(new char[cleaner.MaxOutput(in.size())]);
  StoreWindow window;
  for (auto _ : state) {
    PreviewBuilder preview(window, ListId::ViewText);
    benchmark::DoNotOptimize(cleaner.Clean(in.data(), in.size(), out.get(), preview));
    preview.Finish();
    state.PauseTiming();
    window.lines.Clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(ImportCleaning);

// The preview assembly as the export feeds it: runs between line breaks.
void PreviewAssembly(benchmark::State& state) {
  const std::string in = Text(kText, false);
  const char* const end = in.data() + in.size();
  StoreWindow window;
  for (auto _ : state) {
    PreviewBuilder preview(window, ListId::TextNew);
    for (const char* p = in.data(); p != end;) {
      const char* stop = FindBreak(p, end);
      if (stop != p) preview.Append(std::string_view(p, static_cast<std::size_t>(stop - p)));
      if (stop == end) break;
      p = SkipBreaks(stop, end);
      preview.Break();
    }
    preview.Finish();
    state.PauseTiming();
    window.lines.Clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(PreviewAssembly);

// Batches of about 1 MiB of 64-byte lines, as the preview hands them to the list, into a
// list of range(0) MiB.
void LineStoreAppend(benchmark::State& state) {
  const std::size_t lineBytes = 64;
  const std::size_t perBatch = kText / lineBytes;
  const std::string bytes(perBatch * lineBytes, '\xE0');
  std::vector<std::size_t> ends(perBatch);
  for (std::size_t i = 0; i < perBatch; ++i) ends[i] = (i + 1) * lineBytes;
  const auto batches = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    LineStore store;
    for (std::size_t b = 0; b < batches; ++b) store.AppendBatch(bytes, ends);
    benchmark::DoNotOptimize(store.LineCount());
    state.PauseTiming();
    store.Clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batches * bytes.size()));
}
BENCHMARK(LineStoreAppend)->Arg(16);

}  // namespace
}  // namespace vemor

BENCHMARK_MAIN();
