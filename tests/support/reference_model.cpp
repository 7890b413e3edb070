/*
 * Computes what an import, an export and a line index should give, one byte at a time and with no
 * blocks. Import and export both feed Preview, which builds the list lines beside the bytes, and
 * take their progress from Steps. The line rule is the same throughout: a run of CR and LF is one
 * break, and it takes effect only when another byte follows.
 */
#include "reference_model.h"

#include "core/encoding/encodings.h"
#include "core/text/line_index.h"

namespace vemor::test {
namespace {

// The preview line assembly, one byte at a time.
struct Preview {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  void Feed(bool isBreak, const std::string& chars) {
    if (isBreak) {
      pending = true;
      return;
    }
    if (pending) {
      lines.push_back(line);
      line.clear();
      pending = false;
    }
    line += chars;
  }
  // A break still pending at the end adds no empty line.
  void End() {
    if (!line.empty()) lines.push_back(line);
  }
};

int Steps(std::int64_t size) {
  // For 250 bytes a step is 2 bytes, which makes 125 steps, more than 100. Under 100 bytes it is
  // 0, which the count never equals, so there are no steps.
  const std::int64_t stepBytes = size / 100;
  std::int64_t count = 0;
  int steps = 0;
  for (std::int64_t i = 0; i < size; ++i) {
    if (++count == stepBytes) {
      count = 0;
      ++steps;
    }
  }
  return steps;
}

}  // namespace

PassResult ReferenceImport(const std::string& source, const ImportSettings& s) {
  // replMode is used as an index unchecked and must be 0 to 3.
  const std::uint8_t repl = std::array<std::uint8_t, 4>{' ', '*', '#', '+'}[s.replMode];
  PassResult r;
  Preview preview;
  for (char c : source) {
    auto in = static_cast<std::uint8_t>(c);
    std::string out;
    if (in == 0x0D || in == 0x0A) {
      preview.Feed(true, out);
      continue;
    }
    if (in == 0x09 && s.ctrlMode == 1) {
      // Slider position 0 already stands for one blank, hence the added 1.
      out.assign(static_cast<std::size_t>(s.tabWidth) + 1, ' ');
    } else if (in < 0x20) {
      out = std::string(1, static_cast<char>(s.ctrlMode == 1 ? repl : in));
    } else {
      std::uint8_t mapped = SourceTableOf(Encoding(s.srcCode))[in - 0x20];
      out = std::string(1, static_cast<char>(mapped == 0x7F ? repl : mapped));
    }
    // Must come before Feed, which clears pending. "\n\na" becomes CR LF, a, CR LF: the leading
    // run leaves one empty line.
    if (preview.pending) r.bytes += "\r\n";
    preview.Feed(false, out);
    r.bytes += out;
  }
  preview.End();
  r.bytes += "\r\n";
  r.lines = preview.lines;
  r.steps = Steps(static_cast<std::int64_t>(source.size()));
  return r;
}

PassResult ReferenceExport(const std::string& work, int dstCode) {
  PassResult r;
  Preview preview;
  for (char c : work) {
    auto in = static_cast<std::uint8_t>(c);
    char out = static_cast<char>(TargetTableOf(Encoding(dstCode))[in]);
    r.bytes += out;
    // The break is judged by the byte before conversion.
    preview.Feed(in == 0x0D || in == 0x0A, std::string(1, out));
  }
  preview.End();
  r.lines = preview.lines;
  r.steps = Steps(static_cast<std::int64_t>(work.size()));
  return r;
}

std::shared_ptr<LineIndex> ReferenceIndex(const std::string& work) {
  auto index = std::make_shared<LineIndex>(/*chunkBits=*/12);
  bool pending = false;
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (work[i] == '\r' || work[i] == '\n') {
      pending = true;
      continue;
    }
    // The first line starts at 0 even when breaks come first: "\r\nab" gives starts 0 and 2 and a
    // text end of 4.
    if (index->Count() == 0) index->Add(0);
    if (pending && i != 0) index->Add(i);
    pending = false;
    end = i + 1;
  }
  index->SetTextEnd(end);
  return index;
}

}  // namespace vemor::test
