// The command line's layouts of a recoding: which line ends it writes, whether blank lines
// stay, whether tabs do, and the recoding that changes nothing but the code (--exact), for
// every kind of source (a one-byte code into one, into UTF-8, UTF-8, UTF-16), wherever the
// blocks and pieces end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/encoding/characters.h"
#include "core/encoding/utf8.h"
#include "core/recode/block_driver.h"
#include "core/text/line_index.h"
#include "in_code.h"
#include "memory_files.h"
#include "reference_model.h"

namespace vemor::test {
namespace {

// What --exact asks of a pass.
constexpr PassOptions kExact{
    .layout = {.lineEnd = LineEnd::AsSource, .keepBlankLines = true, .tabs = Tabs::Keep},
    .keepDel = true,
    .keepByteOrderMark = true};

std::string Utf16Le(std::string_view utf8) {
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = DecodeUtf8(utf8, pos);
    const auto unit = static_cast<char16_t>(c);  // the texts here are all in the BMP
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// The text written in a code: UTF-8 as it is, a one-byte code by its characters.
std::string Encoded(std::string_view utf8, Encoding enc) {
  if (enc == encUtf8) return std::string(utf8);
  if (enc == encUtf16Le) return Utf16Le(utf8);
  return InCode(enc, utf8);
}

struct Recoded {
  std::string bytes;
  vemor::PassResult result;
};

Recoded Recode(const std::string& source, Settings settings, PassOptions options, unsigned seed,
           std::size_t blockSize, LineIndex* lines = nullptr) {
  options.blockSize = blockSize;
  PiecewiseInput in(source, seed, 5);
  MemoryOutput out;
  PassSinks sinks;
  sinks.lines = lines;
  const vemor::PassResult r = RunPass(PassKind::Recode, settings, in, out, sinks, {}, options);
  EXPECT_TRUE(r.ok()) << r.error.message();
  return {out.bytes, r};
}

// Where each line of a cleaned text starts, made a byte at a time: at 0 and after each line
// end that more text follows; CR LF is one line end, a lone CR or LF another.
std::vector<std::uint64_t> LineStarts(const std::string& text) {
  std::vector<std::uint64_t> starts;
  if (!text.empty()) starts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool endsLine =
        text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    if (endsLine && i + 1 < text.size()) starts.push_back(i + 1);
  }
  return starts;
}

std::vector<std::uint64_t> StartsIn(const LineIndex& index) {
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < index.Count(); ++i) starts.push_back(index.Start(i));
  return starts;
}

struct Case {
  const char* what;
  std::string text;  // in UTF-8
  PassOptions options;
  std::string want;  // in UTF-8
  ControlCodes controls = ControlCodes::OnlyEnter;
  std::uint8_t tabWidth = 5;
};

const TextLayout kLf{.lineEnd = LineEnd::Lf};
const TextLayout kAsSource{.lineEnd = LineEnd::AsSource};
const TextLayout kKeepCrLf{.keepBlankLines = true};
const TextLayout kKeepLf{.lineEnd = LineEnd::Lf, .keepBlankLines = true};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"the window's cleaning", "Один.\n\nДва.\n", {}, "Один.\r\nДва.\r\n"},
      {"exact", "Один.\n\nДва.\n", kExact, "Один.\n\nДва.\n"},
      {"LF, runs collapsed", "Один.\n\nДва.\n", {.layout = kLf}, "Один.\nДва.\n"},
      {"blank lines kept in CR LF",
       "Один.\n\nДва.\n",
       {.layout = kKeepCrLf},
       "Один.\r\n\r\nДва.\r\n"},
      // Mixed line ends: CR LF CR LF, a lone CR, LF then a lone CR, and no line end at the end.
      {"mixed ends, the window's", "а\r\n\r\nб\rв\n\rг", {}, "а\r\nб\r\nв\r\nг\r\n"},
      {"mixed ends, each run as its first, the last one closing",
       "а\r\n\r\nб\rв\n\rг",
       {.layout = kAsSource},
       "а\r\nб\rв\nг\n"},
      {"mixed ends each kept as LF", "а\r\n\r\nб\rв\n\rг", {.layout = kKeepLf}, "а\n\nб\nв\n\nг"},
      {"mixed ends each kept as CR LF",
       "а\r\n\r\nб\rв\n\rг",
       {.layout = kKeepCrLf},
       "а\r\n\r\nб\r\nв\r\n\r\nг"},
      {"mixed ends, exact", "а\r\n\r\nб\rв\n\rг", kExact, "а\r\n\r\nб\rв\n\rг"},
      {"line ends at the start and end, the window's", "\n\nа\n\n\n", {}, "\r\nа\r\n"},
      {"line ends at the start and end, kept", "\n\nа\n\n\n", {.layout = kKeepLf}, "\n\nа\n\n\n"},
      {"line ends at the start and end, each run as its first",
       "\r\n\nа\n\r\n",
       {.layout = kAsSource},
       "\r\nа\n"},
      {"no line end: CR LF closes", "а", {.layout = kAsSource}, "а\r\n"},
      {"no line end: LF closes", "а", {.layout = kLf}, "а\n"},
      {"no line end, kept", "а", {.layout = kKeepCrLf}, "а"},
      {"an empty text, the window's", "", {}, "\r\n"},
      {"an empty text, exact", "", kExact, ""},
      {"a tab and controls, the window's", "а\tб\x01\x7Fв", {}, "а      б  в\r\n"},
      {"a tab kept, the other controls replaced",
       "а\tб\x01\x7Fв",
       {.layout = {.tabs = Tabs::Keep}},
       "а\tб  в\r\n"},
      {"controls kept, DEL replaced", "а\tб\x01\x7Fв", {}, "а\tб\x01 в\r\n", ControlCodes::Keep},
      {"exact", "а\tб\x01\x7Fв\x1A", kExact, "а\tб\x01\x7Fв\x1A", ControlCodes::Keep},
      {"exact, but a tab of four blanks",
       "а\tб\x01\x7Fв",
       {.layout = {.lineEnd = LineEnd::AsSource, .keepBlankLines = true, .tabs = Tabs::Blanks},
        .keepDel = true},
       "а    б\x01\x7Fв",
       ControlCodes::Keep,
       3},
  };
  return cases;
}

TEST(Layout, EachLayoutForEveryKindOfSource) {
  struct Route {
    Encoding from;
    Encoding to;
  };
  const Route routes[] = {
      {encAscii866, encAscii866}, {encAscii866, encAnsi1251}, {encKoi8R, encUtf8},
      {encUtf8, encUtf8},         {encUtf8, encAnsi1251},     {encUtf16Le, encUtf8},
  };
  for (const Case& c : Cases()) {
    for (const Route& route : routes) {
      const Settings settings{.SrcCode = route.from,
                              .DstCode = route.to,
                              .CtrlMode = c.controls,
                              .TabWidth = c.tabWidth};
      const std::string source = Encoded(c.text, route.from);
      const std::string want = Encoded(c.want, route.to);
      for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, kBlockSize}) {
        const std::string label =
            std::string(c.what) + ", " + std::string(InfoOf(route.from).name) + " into " +
            std::string(InfoOf(route.to).name) + ", blocks of " + std::to_string(block);
        // A one-byte code into itself: the cleaned text is the target, and its lines are the
        // target's.
        LineIndex lines(/*chunkBits=*/4);
        const bool indexed = route.from == route.to && route.from == encAscii866;
        const Recoded run = Recode(source, settings, c.options, static_cast<unsigned>(block), block,
                               indexed ? &lines : nullptr);
        EXPECT_EQ(run.bytes, want) << label;
        if (!indexed) continue;
        if (c.options.layout.keepBlankLines) {
          EXPECT_EQ(StartsIn(lines), LineStarts(want)) << label;
        } else {
          EXPECT_EQ(StartsIn(lines), StartsIn(*ReferenceIndex(want))) << label;
        }
      }
    }
  }
}

TEST(Layout, ExactKeepsAByteOrderMarkOnlyFromUtf8IntoUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  const Settings intoUtf8{.SrcCode = encUtf8, .DstCode = encUtf8};
  EXPECT_EQ(Recode(bom + "а\n", intoUtf8, kExact, 1, 2).bytes, bom + "а\n");
  EXPECT_EQ(Recode(bom + "а\n", intoUtf8, {}, 1, 2).bytes, "а\r\n");
  // A one-byte target has no such character; a UTF-16 mark tells the byte order.
  EXPECT_EQ(Recode(bom + "а\n", {.SrcCode = encUtf8, .DstCode = encAnsi1251}, kExact, 1, 2).bytes,
            "\xE0\n");
  EXPECT_EQ(
      Recode("\xFF\xFE" + Utf16Le("а\n"), {.SrcCode = encUtf16Le, .DstCode = encUtf8}, kExact, 1, 3)
          .bytes,
      "а\n");
}

// Random valid UTF-8: every kind of character, control codes, DEL, line ends and a byte
// order mark among them.
// cppcheck-suppress constParameter ; drawing from the engine changes it
std::string RandomUtf8(std::mt19937& random, std::size_t characters) {
  static constexpr char32_t kSome[] = {U'\r', U'\n', U'\t', 0x00, 0x1A, 0x7F,   0xFEFF,
                                       U'а',  U'Ё',  U'№',  U'—', U'≠', 0x1F600};
  std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < characters; ++i) {
    char32_t c = 0;
    switch (random() % 4) {
      case 0:
        c = kSome[random() % std::size(kSome)];
        break;
      case 1:
        c = random() % 0x80;
        break;
      case 2:
        c = 0x400 + random() % 0x60;
        break;
      default:
        do {
          c = random() % 0x110000;
        } while (c >= 0xD800 && c < 0xE000);
    }
    char bytes[4];
    text.append(bytes, EncodeUtf8(c, bytes));
  }
  return text;
}

TEST(Layout, ExactGivesUtf8IntoUtf8ByteForByte) {
  std::mt19937 random(11);
  const Settings settings{.SrcCode = encUtf8, .DstCode = encUtf8, .CtrlMode = ControlCodes::Keep};
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomUtf8(random, random() % 200);
    const std::size_t block = 1 + random() % 16;
    const Recoded run = Recode(text, settings, kExact, static_cast<unsigned>(round), block);
    ASSERT_EQ(run.bytes, text) << "round " << round << ", blocks of " << block;
    EXPECT_EQ(run.result.replaced, 0U);
  }
}

TEST(Layout, ExactRecodesEachOneByteCodeIntoUtf8AndBack) {
  // Every byte that stands for a character comes back, for every code that is written: the
  // window's three by their whole character sets, and the others.
  std::mt19937 random(5);
  for (const EncodingInfo& info : Encodings()) {
    if (info.form != EncodingForm::OneByte || !info.target) continue;
    const CharTable chars = StandardCharsOf(info.id);
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
      if (chars[b] != kNoChar) bytes.push_back(static_cast<char>(b));
    }
    for (int round = 0; round < 20; ++round) {
      std::string text;
      for (int i = 0; i < 300; ++i) text.push_back(bytes[random() % bytes.size()]);
      if (round == 0) text = bytes;
      const Settings there{.SrcCode = info.id, .DstCode = encUtf8, .CtrlMode = ControlCodes::Keep};
      const Settings back{.SrcCode = encUtf8, .DstCode = info.id, .CtrlMode = ControlCodes::Keep};
      const std::size_t block = 1 + random() % 8;
      const Recoded utf8 = Recode(text, there, kExact, static_cast<unsigned>(round), block);
      EXPECT_EQ(Recode(utf8.bytes, back, kExact, static_cast<unsigned>(round), block).bytes, text)
          << info.name << ", round " << round;
    }
  }
}

TEST(Layout, ASourceInPartsIsLaidOutAsOneText) {
  // 866 up to line 3, KOI8-R from line 3: the run of line ends pending at the seam, and a CR
  // LF cut by the blocks on either side of it, go on as through one text.
  const std::string first = "Первая\r\n";
  const std::string second = "\r\n\r\nвторая\r\rтретья\r\n";
  const std::string source = InCode(encAscii866, first + "\n") + InCode(encKoi8R, second);
  const std::string text = first + "\n" + second;
  for (const PassOptions& options :
       {PassOptions{.layout = kAsSource}, kExact, PassOptions{.layout = kKeepLf}}) {
    std::vector<PassPlan> plans;
    for (const Encoding from : {encAscii866, encKoi8R}) {
      plans.emplace_back(
          PassKind::Recode,
          Settings{.SrcCode = from, .DstCode = encUtf8, .CtrlMode = ControlCodes::Keep}, options);
    }
    const std::vector<PassPart> parts = {{1, plans.data()}, {3, plans.data() + 1}};
    const std::string whole =
        Recode(text, {.SrcCode = encUtf8, .DstCode = encUtf8, .CtrlMode = ControlCodes::Keep},
               options, 1, kBlockSize)
            .bytes;
    for (unsigned piece = 1; piece <= 5; ++piece) {
      PiecewiseInput in(source, piece, piece);
      MemoryOutput out;
      ASSERT_TRUE(RunPass(parts, in, out, {}, {}, piece).ok());
      EXPECT_EQ(out.bytes, whole) << "in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace vemor::test
