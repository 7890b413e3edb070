// The cleaning and the reading of UTF-8, whose vector kernels take most of a text, against
// plain byte-at-a-time versions written here from what they are to do: on every vector
// target, at every start and length around the vectors, and wherever the blocks end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"
#include "core/encoding/utf8.h"
#include "core/recode/target_mapper.h"
#include "core/text/line_index.h"
#include "core/text/source_cleaner.h"
#include "every_target.h"

namespace vemor::test {
namespace {

// Text whose lines are short and long, its line ends of every kind and in runs, with tabs,
// control codes and bytes of the upper half.
std::string RandomLines(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> kBreaks = {"\n",       "\r\n", "\r",    "\n\n",
                                                   "\r\n\r\n", "\n\r", "\r\r\n"};
  std::string text;
  while (text.size() < size) {
    const std::size_t line = random() % 4 == 0 ? random() % 200 : random() % 40;
    for (std::size_t i = 0; i < line; ++i) {
      const auto roll = random() % 100;
      text += roll < 3    ? '\t'
              : roll < 5  ? static_cast<char>(random() % 0x20)
              : roll < 50 ? static_cast<char>(0xA0 + random() % 0x50)
                          : static_cast<char>(0x20 + random() % 0x5F);
    }
    text += kBreaks[random() % kBreaks.size()];
  }
  text.resize(size);
  return text;
}

struct Cleaned {
  std::string bytes;
  std::vector<std::uint64_t> lineStarts;
  bool operator==(const Cleaned&) const = default;
};

// The cleaning of a whole text with runs of line ends made one: text mapped by the table,
// a tab's blanks where tabs become blanks, the line end of a run written before the text
// that follows it (a text that begins with one has an empty first line), and one at the end.
Cleaned PlainClean(const std::string& text, const ByteTable& table, std::string_view lineEnd,
                   const std::string& blanks) {
  Cleaned cleaned;
  bool pending = false;
  bool started = false;
  for (const char byte : text) {
    if (byte == '\r' || byte == '\n') {
      pending = true;
      continue;
    }
    if (pending) {
      if (!started) cleaned.lineStarts.push_back(0);
      cleaned.bytes += lineEnd;
      cleaned.lineStarts.push_back(cleaned.bytes.size());
      pending = false;
    } else if (!started) {
      cleaned.lineStarts.push_back(0);
    }
    started = true;
    if (byte == '\t' && !blanks.empty()) {
      cleaned.bytes += blanks;
    } else {
      cleaned.bytes += static_cast<char>(table[static_cast<std::uint8_t>(byte)]);
    }
  }
  cleaned.bytes += lineEnd;
  return cleaned;
}

// The same through the cleaner, a block of blockSize at a time.
Cleaned BlockClean(const std::string& text, const Settings& settings, const CleanedBytes& bytes,
                   const TextLayout& layout, std::size_t blockSize, bool index) {
  LineIndex lines;
  SourceCleaner cleaner(settings, bytes, index ? &lines : nullptr, false, layout);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    const std::size_t n = std::min(blockSize, text.size() - at);
    const std::size_t before = out.size();
    out.resize(before + cleaner.MaxOutput(n));
    out.resize(before + cleaner.Clean(text.data() + at, n, out.data() + before, before));
  }
  const std::size_t before = out.size();
  out.resize(before + 2);
  out.resize(before + cleaner.Finish(out.data() + before, before));
  Cleaned cleaned{out, {}};
  if (index) {
    for (std::size_t i = 0; i < lines.Count(); ++i) cleaned.lineStarts.push_back(lines.Start(i));
  }
  return cleaned;
}

TEST(VectorPaths, TheCleaningIsThePlainOneWhateverTheBlocksAndTarget) {
  OnEveryTarget([] {
    std::mt19937 random(11);
    // 866 read as Windows-1251: letters in blocks, the rest scattered.
    CleanedBytes bytes;
    const SourceReading reading = ReadingOf(encAscii866, CodeTables::Whole);
    for (int b = 0x20; b < 256; ++b) {
      bytes.bytes[b] = reading.cleaned[b] == NoEquiv ? '?' : reading.cleaned[b];
    }
    for (const ControlCodes mode : {ControlCodes::OnlyEnter, ControlCodes::Keep}) {
      const Settings settings{.SrcCode = encAscii866, .CtrlMode = mode, .TabWidth = 3};
      ByteTable table = bytes.bytes;
      for (int b = 0; b < 0x20; ++b)
        table[b] = mode == ControlCodes::Keep ? b : settings.ReplChar();
      for (const Tabs tabs : {Tabs::ByControlMode, Tabs::Keep, Tabs::Blanks}) {
        const bool blanks = tabs == Tabs::Blanks ||
                            (tabs == Tabs::ByControlMode && mode == ControlCodes::OnlyEnter);
        ByteTable withTab = table;
        if (!blanks) withTab['\t'] = '\t';
        for (const LineEnd end : {LineEnd::CrLf, LineEnd::Lf}) {
          const TextLayout layout{.lineEnd = end, .tabs = tabs};
          // Texts that start with text and with line ends, and one without a tab.
          for (int round = 0; round < 3; ++round) {
            std::string text = RandomLines(random, 3000);
            if (round == 1) text.insert(0, "\r\n\n");
            if (round == 2) std::erase(text, '\t');
            const Cleaned plain = PlainClean(text, withTab, end == LineEnd::Lf ? "\n" : "\r\n",
                                             blanks ? std::string(4, ' ') : std::string());
            for (const std::size_t block :
                 {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{333}, text.size()}) {
              SCOPED_TRACE("block " + std::to_string(block) + ", round " + std::to_string(round));
              Cleaned fast = BlockClean(text, settings, bytes, layout, block, false);
              ASSERT_EQ(fast.bytes, plain.bytes);
              fast = BlockClean(text, settings, bytes, layout, block, true);
              ASSERT_EQ(fast, plain);
            }
          }
        }
      }
    }
  });
}

// UTF-8 made of the pieces that the kernels take and those they leave to the plain
// decoder: ASCII, the letters of D0 and D1 (ones every target has and ones it lacks),
// other two-byte characters, longer ones, and bytes that are not UTF-8.
std::string RandomUtf8(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> kPieces = {
      "\xD0\xB0",         "\xD1\x8F",     "\xD0\x81", "\xD1\x91", "\xD0\x80", "\xD1\xA2",
      "\xD0\xBF",         "\xD1\x80",     "\xC2\xAB", "\xC2\xBB", "\xC3\xA9", "\xE2\x80\x94",
      "\xF0\x9F\x98\x80", "\xE2\x84\x96", "\x80",     "\xD0",     "\xC0\xAF", "\xFF",
      "\xED\xA0\x80"};
  std::string text;
  while (text.size() < size) {
    const auto roll = random() % 100;
    if (roll < 40) {
      text += static_cast<char>(0x20 + random() % 0x5F);
    } else if (roll < 85) {
      text += random() % 2 == 0 ? '\xD0' : '\xD1';
      text += static_cast<char>(0x80 + random() % 0x40);
    } else {
      text += kPieces[random() % kPieces.size()];
    }
  }
  text.resize(size);
  return text;
}

// UTF-8 into a one-byte target or UTF-8 a character at a time: a byte that starts no
// character (a character cut short among them) becomes the replacement, and so does a
// character the target lacks; each counts as lost.
std::string PlainFromUtf8(std::string_view text, const CharEncoder* encoder, std::uint64_t& lost) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = DecodeUtf8(text, pos);
    if (c == kBadUtf8 || c == kCutUtf8) {
      out += ' ';
      ++lost;
      pos = at + 1;
      continue;
    }
    if (encoder == nullptr) {
      out.append(text.substr(at, pos - at));
      continue;
    }
    const int byte = encoder->ByteOf(c);
    out += byte < 0 ? ' ' : static_cast<char>(byte);
    lost += byte < 0 || (encoder->WritesMarker() && byte == NoEquiv) ? 1 : 0;
  }
  return out;
}

TEST(VectorPaths, Utf8ReadsAsThePlainDecoderReadsIt) {
  OnEveryTarget([] {
    std::mt19937 random(12);
    const SourceReading utf8 = ReadingOf(encUtf8, CodeTables::Whole);
    struct Target {
      Encoding code;
      CodeTables tables;
    };
    for (const Target target :
         {Target{encAnsi1251, CodeTables::Whole}, Target{encKoi8R, CodeTables::Whole},
          Target{encAscii866, CodeTables::Window}, Target{encUtf8, {}}}) {
      SCOPED_TRACE(std::string(InfoOf(target.code).name));
      std::optional<CharEncoder> encoder;
      if (target.code != encUtf8) encoder.emplace(target.code, target.tables);
      for (int round = 0; round < 3; ++round) {
        // The first starts with a byte order mark, which is dropped.
        const std::string text = (round == 0 ? "\xEF\xBB\xBF" : "") + RandomUtf8(random, 220);
        for (std::size_t start = 0; start < 66; ++start) {
          for (std::size_t length = 0; start + length <= text.size(); length += 1 + length / 40) {
            const std::string_view piece = std::string_view(text).substr(start, length);
            std::uint64_t plainLost = 0;
            const std::string_view body =
                piece.starts_with("\xEF\xBB\xBF") ? piece.substr(3) : piece;
            const std::string plain = PlainFromUtf8(body, encoder ? &*encoder : nullptr, plainLost);
            TargetMapper mapper(utf8, target.code, target.tables, ' ', true);
            std::string out(TargetMapper::MaxOutput(length), '\0');
            std::size_t taken = 0;
            out.resize(mapper.Convert(piece.data(), length, out.data(), true, taken));
            ASSERT_EQ(out, plain) << "start " << start << " length " << length;
            ASSERT_EQ(taken, length);
            ASSERT_EQ(mapper.Lost(), plainLost) << "start " << start << " length " << length;
          }
        }
        // In two pieces cut anywhere, a character cut short waiting for the rest.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
          TargetMapper mapper(utf8, target.code, target.tables, ' ', true);
          std::string out(TargetMapper::MaxOutput(text.size()), '\0');
          std::size_t taken = 0;
          std::size_t made = mapper.Convert(text.data(), cut, out.data(), false, taken);
          std::string rest = text.substr(taken);
          made += mapper.Convert(rest.data(), rest.size(), out.data() + made, true, taken);
          out.resize(made);
          std::uint64_t plainLost = 0;
          const std::string_view body = std::string_view(text).substr(round == 0 ? 3 : 0);
          ASSERT_EQ(out, PlainFromUtf8(body, encoder ? &*encoder : nullptr, plainLost))
              << "cut " << cut;
          ASSERT_EQ(mapper.Lost(), plainLost);
        }
      }
    }
  });
}

TEST(VectorPaths, OneByteTextsWidenIntoUtf8AsTheirTablesSay) {
  OnEveryTarget([] {
    std::mt19937 random(13);
    // Readings as the passes give them: 1251 itself, and 866 and KOI8-R with their letters
    // moved to 1251's places (Ё and ё land elsewhere than in 1251).
    std::vector<SourceReading> readings = {ReadingOf(encAnsi1251, CodeTables::Whole),
                                           ReadingOf(encAscii866, CodeTables::Whole),
                                           ReadingOf(encKoi8R, CodeTables::Whole)};
    for (SourceReading& reading : readings) PutLettersInWindows1251Places(reading);
    for (const SourceReading& reading : readings) {
      // Mostly ASCII and letters, with Ё, ё and other bytes planted among them.
      std::string text(300, '\0');
      for (char& c : text) {
        const auto roll = random() % 100;
        c = static_cast<char>(roll < 30   ? 0x20 + random() % 0x5F
                              : roll < 92 ? 0xC0 + random() % 0x40
                                          : random());
      }
      for (int b = 0x80; b < 0xC0; ++b) {
        if (reading.chars[b] == 0x401 || reading.chars[b] == 0x451) {
          for (int k = 0; k < 6; ++k) text[random() % text.size()] = static_cast<char>(b);
        }
      }
      const TargetMapper mapper(reading, encUtf8, CodeTables::Whole, ' ', true);
      for (std::size_t start = 0; start < 66; ++start) {
        for (std::size_t length = 0; start + length <= text.size(); length += 1 + length / 30) {
          std::string plain;
          std::uint64_t plainLost = 0;
          for (std::size_t i = start; i < start + length; ++i) {
            const char32_t c = reading.chars[static_cast<std::uint8_t>(text[i])];
            char seq[4];
            plain.append(seq, EncodeUtf8(c == kNoChar ? U' ' : c, seq));
            plainLost += c == kNoChar ? 1 : 0;
          }
          TargetMapper copy = mapper;
          std::string out(TargetMapper::MaxOutput(length), '\0');
          std::size_t taken = 0;
          out.resize(copy.Convert(text.data() + start, length, out.data(), true, taken));
          ASSERT_EQ(out, plain) << "start " << start << " length " << length;
          ASSERT_EQ(copy.Lost(), plainLost);
        }
      }
    }
  });
}

}  // namespace
}  // namespace vemor::test
