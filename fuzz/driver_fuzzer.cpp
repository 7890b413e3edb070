// Fuzzes the block driver in memory, with no file at all: the import, the export and the
// recoding of a source read in pieces of random sizes, checked against the byte-at-a-time
// model. The input starts with a header:
//   0..4  the values of the five settings controls, stored by the window's rule (but for a
//         recoding between any codes, byte 3's low bit is the control-code mode and the
//         rest chooses the command line's layout: LayoutOf)
//   5     the pass kind (% 3), the size the source reports (/ 3 % 3: none, its own, one
//         byte more than it gives), keeping the partial output after a stop (/ 9 % 2),
//         and (/ 18 % 2) a recoding between any of the command line's codes, chosen by
//         bytes 0 and 1 (and strict by byte 2's top bit, the window's tables by / 36 % 2);
//         it is checked against the same recoding of the whole text in one block, on the
//         portable vector target (and a recoding of valid UTF-8 into UTF-8 that changes
//         nothing, against the text); else a recoding goes through the window's tables, and
//         is checked against the model
//   6     the seed of the piece sizes; from 0xF0 on a piece may be as long as the text
//   7     below 0x80 no stop, else a stop asked for after (byte - 0x80) reads
//   8     the driver's block size, byte + 1: short texts cross many block boundaries
// and the rest is the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string>

#include "check.h"
#include "core/encoding/utf8.h"
#include "core/files/file_io.h"
#include "core/recode/block_driver.h"
#include "core/settings.h"
#include "core/simd/byte_kernels.h"
#include "core/text/line_index.h"
#include "memory_files.h"
#include "reference_model.h"

namespace {

using namespace vemor;

constexpr std::size_t kHeader = 9;

// The same line starts and the same text end.
bool SameIndex(const LineIndex& got, const LineIndex& want) {
  if (got.Count() != want.Count()) return false;
  for (std::size_t i = 0; i < got.Count(); ++i) {
    if (got.Start(i) != want.Start(i)) return false;
  }
  return got.Count() == 0 || got.Limit(got.Count() - 1) == want.Limit(want.Count() - 1);
}

// The command line's layout of a recoding, from the upper bits of a header byte.
void LayoutOf(std::uint8_t bits, PassOptions& options) {
  unsigned v = bits >> 1;
  options.layout.lineEnd = static_cast<LineEnd>(v % 3);
  v /= 3;
  options.layout.keepBlankLines = v % 2 != 0;
  v /= 2;
  options.layout.tabs = static_cast<Tabs>(v % 3);
  v /= 3;
  options.keepDel = v % 2 != 0;
  options.keepByteOrderMark = v / 2 % 2 != 0;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    if (c == kBadUtf8 || c == kCutUtf8) return false;
  }
  return true;
}

// What the whole pass makes of the text by the model, and the work file the import
// makes of it (whose lines the cleaning passes record).
struct Expected {
  std::string bytes;
  std::string work;
};

Expected Model(PassKind kind, const Settings& s, const std::string& text) {
  const test::ImportSettings model{.srcCode = static_cast<int>(s.SrcCode),
                                   .ctrlMode = static_cast<int>(s.CtrlMode),
                                   .tabWidth = static_cast<int>(s.TabWidth),
                                   .replMode = static_cast<int>(s.ReplMode)};
  const auto dst = static_cast<int>(s.DstCode);
  if (kind == PassKind::Export) return {test::ReferenceExport(text, dst).bytes, {}};
  std::string work = test::ReferenceImport(text, model).bytes;
  std::string bytes = kind == PassKind::Import ? work : test::ReferenceExport(work, dst).bytes;
  return {std::move(bytes), std::move(work)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[kHeader] = {};
  for (std::size_t i = 0; i < kHeader && i < size; ++i) head[i] = data[i];
  std::string text =
      size > kHeader ? std::string(reinterpret_cast<const char*>(data) + kHeader, size - kHeader)
                     : std::string();

  Settings settings;
  ApplyControlValue(settings, SettingControl::SourceGroup, head[0]);
  ApplyControlValue(settings, SettingControl::TargetGroup, head[1]);
  ApplyControlValue(settings, SettingControl::ReplacementGroup, head[2] & 0x7F);
  ApplyControlValue(settings, SettingControl::ControlGroup, head[3]);
  ApplyControlValue(settings, SettingControl::TabSlider, head[4]);
  const bool anyCode = head[5] / 18 % 2 != 0;
  const bool strict = anyCode && head[2] >= 0x80;
  const bool windowTables = !anyCode || head[5] / 36 % 2 != 0;
  if (anyCode) {
    settings.SrcCode = static_cast<Encoding>(head[0] % kEncodingCount);
    settings.DstCode = static_cast<Encoding>(head[1] % kEncodingCount);
    if (!IsTarget(settings.DstCode)) settings.DstCode = encUtf8;
  }
  const auto kind = anyCode ? PassKind::Recode : static_cast<PassKind>(head[5] % 3);
  const int sizeMode = head[5] / 3 % 3;
  const bool keepPartial = head[5] / 9 % 2 != 0;
  const unsigned pieceSeed = head[6];
  const unsigned maxPiece = head[6] >= 0xF0 ? kBlockSize : 1 + head[6] % 61;
  const bool stopping = head[7] >= 0x80;
  const std::uint64_t stopAfter = head[7] - 0x80u;
  PassOptions options{.keepPartial = keepPartial,
                      .blockSize = head[8] + 1u,
                      .strict = strict,
                      .windowTables = windowTables};
  if (anyCode) {
    settings.CtrlMode = static_cast<ControlCodes>(head[3] & 1);
    LayoutOf(head[3], options);
  }
  const auto textSize = static_cast<std::int64_t>(text.size());
  const std::int64_t reported = sizeMode == 0 ? 0 : textSize + (sizeMode == 2 ? 1 : 0);
  const bool shrank = sizeMode == 2;

  test::PiecewiseInput in(text, pieceSeed, maxPiece, reported);
  test::MemoryOutput out;
  // Only the passes that clean the text record its lines.
  std::optional<LineIndex> lines;
  std::stop_source stopper;
  std::uint64_t reads = 0;
  std::uint64_t lastRead = 0;
  std::uint64_t lastWritten = 0;
  bool ended = false;
  PassSinks sinks;
  if (kind != PassKind::Export && !anyCode)
    sinks.lines = &lines.emplace(/*chunkBits=*/7);  // chunks of 128 lines: many seams
  sinks.read = [&](std::uint64_t bytesRead) {
    // A UTF-16 source is read ahead of the text made of it.
    CHECK(anyCode ? bytesRead >= lastRead : bytesRead > lastRead);
    CHECK(bytesRead <= text.size());
    lastRead = bytesRead;
    if (stopping && ++reads >= stopAfter) stopper.request_stop();
  };
  sinks.written = [&](std::uint64_t bytesWritten, bool end) {
    CHECK(!ended);
    CHECK(bytesWritten >= lastWritten);
    CHECK(bytesWritten == out.bytes.size());
    lastWritten = bytesWritten;
    ended = end;
  };
  if (stopping && stopAfter == 0) stopper.request_stop();

  const PassResult result = RunPass(kind, settings, in, out, sinks, stopper.get_token(), options);
  const bool stopped = stopper.stop_requested();
  Expected want;
  if (anyCode) {
    test::PiecewiseInput whole(text, 0, kBlockSize);
    test::MemoryOutput wholeOut;
    PassOptions inOneBlock = options;
    inOneBlock.keepPartial = false;
    inOneBlock.blockSize = std::max<std::size_t>(text.size(), 1);
    // (On the portable copy of the vector kernels, whose paths are the plain ones: the
    // run in pieces is on the processor's best.)
    vemor::kernels::UseOnlyForTest(vemor::kernels::CompiledTargets().back());
    const PassResult once = RunPass(kind, settings, whole, wholeOut, {}, {}, inOneBlock);
    vemor::kernels::UseOnlyForTest(0);
    if (once.step == PassStep::Lost) {
      // Wherever the blocks end, the same loss is found, unless the run ended before it.
      if (!stopped && !shrank) {
        CHECK(result.step == PassStep::Lost);
        CHECK(result.loss.line == once.loss.line);
        CHECK(result.loss.character == once.loss.character);
        CHECK(result.loss.bytes == once.loss.bytes);
        CHECK(!out.committed);
      }
      return 0;
    }
    CHECK(once.ok());
    want.bytes = wholeOut.bytes;
    const bool changesNothing = options.layout == TextLayout{LineEnd::AsSource, true, Tabs::Keep} &&
                                settings.CtrlMode == ControlCodes::Keep && options.keepDel &&
                                options.keepByteOrderMark;
    if (changesNothing && settings.SrcCode == encUtf8 && settings.DstCode == encUtf8 &&
        ValidUtf8(text)) {
      CHECK(want.bytes == text);
    }
  } else {
    want = Model(kind, settings, text);
  }

  CHECK(out.bytes.size() == result.bytesWritten);
  CHECK(out.committed == (result.step == PassStep::Done));
  if (stopped) {
    CHECK(result.step == PassStep::Stopped);
  } else if (shrank) {
    CHECK(result.step == PassStep::Read);
    CHECK(result.error == FileError::ShrankWhileRead);
    CHECK(result.bytesRead == text.size());
  } else {
    CHECK(result.step == PassStep::Done);
  }

  if (result.step == PassStep::Done) {
    CHECK(result.bytesRead == text.size());
    CHECK(anyCode ? lastRead <= text.size() : lastRead == text.size());
    CHECK(out.bytes == want.bytes);
    CHECK(result.bytesMade == want.bytes.size());
    CHECK(ended);
    CHECK(lastWritten == want.bytes.size());
    if (sinks.lines != nullptr) {
      CHECK(SameIndex(*lines, *test::ReferenceIndex(want.work)));
    }
    return 0;
  }

  // Cut short: what reached the output, and what was made, are the start of the whole text.
  CHECK(!ended);
  CHECK(anyCode ? result.bytesRead >= lastRead : result.bytesRead == lastRead);
  CHECK(result.bytesMade >= result.bytesWritten);
  // What was made counts cleaned bytes that had not reached the target's code yet.
  if (!anyCode) CHECK(result.bytesMade <= want.bytes.size());
  CHECK(out.bytes == want.bytes.substr(0, out.bytes.size()));
  if (keepPartial && !anyCode) CHECK(result.bytesMade == result.bytesWritten);
  if (sinks.lines != nullptr) {
    CHECK(SameIndex(*lines, *test::ReferenceIndex(want.work.substr(0, result.bytesMade))));
  }
  return 0;
}
