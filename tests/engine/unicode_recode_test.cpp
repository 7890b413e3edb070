// Recoding through characters: the command line's one-byte codes and UTF-8 against glibc
// iconv on every character they share, what becomes of a character a target lacks, the
// window's tables giving the window's bytes, and UTF-16 sources. Sources are read in small
// random pieces, so that characters fall across the blocks.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/encoding/characters.h"
#include "core/encoding/cp1251.h"
#include "core/recode/block_driver.h"
#include "memory_files.h"
#include "random_text.h"

namespace vemor::test {
namespace {

// text converted by iconv; empty with ok false when some character does not convert.
std::string Iconv(const std::string& text, const std::string& from, const std::string& to,
                  bool& ok) {
  // iconv_open takes the target's name first and the source's second, the reverse of this helper's
  // parameters.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): how iconv_open says it failed
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ok = false;
    return {};
  }
  // Four bytes for each input byte leave room to spare: a Windows-1251 byte gives at most three in
  // UTF-8. Were the room too small, iconv would fail and the text would pass for one that does not
  // convert.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  char* o = out.data();
  std::size_t inLeft = text.size();
  std::size_t outLeft = out.size();
  // iconv moves both pointers on and lowers both counts, so outLeft ends as the unused tail that
  // the resize cuts off. It stops at the first character it cannot convert, and the part done by
  // then is dropped at the return.
  ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return ok ? out : std::string();
}

// For text that has to convert: a failure marks the running test as failed, but the test goes on
// with an empty string.
std::string Iconv(const std::string& text, const std::string& from, const std::string& to) {
  bool ok = false;
  std::string out = Iconv(text, from, to, ok);
  EXPECT_TRUE(ok) << from << " to " << to;
  return out;
}

// The unit's four bytes are handed over as UTF-32LE, which needs a little-endian host. A value
// that iconv refuses gives an empty string, since ok is not looked at.
std::string Utf8Of(char32_t c) {
  bool ok = false;
  const char32_t units[1] = {c};
  return Iconv(std::string(reinterpret_cast<const char*>(units), 4), "UTF-32LE", "UTF-8", ok);
}

struct Recoded {
  std::string bytes;
  PassResult result;
};

// The window's export of clean Windows-1251 text.
std::string Export(const std::string& work, Encoding to) {
  // With the default piece limit of 300000 a short text may arrive in one read, unlike in Recode,
  // which cuts it finely.
  PiecewiseInput in(work, 1);
  MemoryOutput out;
  const PassResult r = RunPass(PassKind::Export, Settings{.DstCode = to}, in, out);
  EXPECT_TRUE(r.ok()) << r.error.message();
  return out.bytes;
}

Recoded Recode(const std::string& source, Encoding from, Encoding to, unsigned seed,
               Replacement repl = Replacement::Space, unsigned maxPiece = 7, bool window = false) {
  const Settings settings{.SrcCode = from, .DstCode = to, .ReplMode = repl};
  PiecewiseInput in(source, seed, maxPiece);
  MemoryOutput out;
  const PassOptions options{.blockSize = 5, .countReplaced = true, .windowTables = window};
  const PassResult r = RunPass(PassKind::Recode, settings, in, out, {}, {}, options);
  EXPECT_TRUE(r.ok()) << r.error.message();
  return {out.bytes, r};
}

// The characters a code has, as UTF-8, blanks and controls left out.
std::vector<std::string> Repertoire(Encoding encoding) {
  std::vector<std::string> chars;
  if (encoding == encUtf8) {
    // UTF-8 has no table of 256 to walk, so samples stand in for it: two bytes long (0x0416),
    // three (0x2260) and four (0x1F600).
    for (char32_t c : {0x0416, 0x0451, 0x2260, 0x4E2D, 0x1F600, 0x00E9}) chars.push_back(Utf8Of(c));
    return chars;
  }
  const CharTable table = StandardCharsOf(encoding);
  for (int b = 0x21; b < 256; ++b) {
    // DEL is left out because the cleaning replaces it, which would spoil the comparison with
    // iconv.
    if (b != 0x7F) chars.push_back(Utf8Of(table[b]));
  }
  return chars;
}

const std::vector<Encoding> kCharacterCodes = {encAscii866, encKoi8R,       encAnsi1251,
                                               encIso88595, encMacCyrillic, encIbm855,
                                               encKoi8U,    encCp1125,      encUtf8};

TEST(UnicodeRecode, TheCommandLinesCodesAgreeWithIconvOnEveryCharacterTheyShare) {
  for (Encoding from : kCharacterCodes) {
    for (Encoding to : kCharacterCodes) {
      const std::string fromName(InfoOf(from).iconvName);
      const std::string toName(InfoOf(to).iconvName);
      // Every character of the source that the target has, in lines of twenty.
      std::string text;
      std::string cleaned;  // as the cleaning leaves it: CR LF ends, one after the last line
      int onLine = 0;
      // From UTF-8 the target's characters are the ones to try, as its own list has just six
      // samples. UTF-8 to itself still uses those six.
      for (const std::string& c : Repertoire(from == encUtf8 ? to : from)) {
        bool ok = false;
        // The conversion serves only as a question, whether the target has the character; its text
        // is thrown away.
        Iconv(c, "UTF-8", toName, ok);
        if (!ok) continue;
        text += c;
        cleaned += c;
        // onLine is never set back, so breaks fall after characters 20, 40, 60 and so on.
        if (++onLine % 20 == 0) {
          text += "\n";
          cleaned += "\r\n";
        }
      }
      cleaned += "\r\n";
      std::string label = fromName;
      label += " to ";
      label += toName;
      // iconv makes both the source and the expected bytes, so the engine's reading of one code
      // and writing of the other are both checked from outside.
      const Recoded r = Recode(Iconv(text, "UTF-8", fromName), from, to, 1);
      EXPECT_EQ(r.bytes, Iconv(cleaned, "UTF-8", toName)) << label;
      EXPECT_EQ(r.result.replaced, 0U) << label;
    }
  }
}

// Long texts in whole blocks, mostly letters (which go sixteen at a time where they can):
// every byte of the source's code whose character the target has, in lines of CR LF, comes
// out as iconv writes it.
TEST(UnicodeRecode, LongTextsAgreeWithIconv) {
  for (Encoding from : kCharacterCodes) {
    if (from == encUtf8) continue;
    const std::string fromName(InfoOf(from).iconvName);
    for (Encoding to : {encUtf8, encAnsi1251, encKoi8R, encAscii866}) {
      const std::string toName(InfoOf(to).iconvName);
      // Each byte's character in the target, by iconv; empty where either lacks it.
      std::array<std::string, 256> written;
      for (int b = 0x20; b < 256; ++b) {
        bool ok = false;
        const std::string utf8 = Iconv(std::string(1, static_cast<char>(b)), fromName, "UTF-8", ok);
        if (ok && b != 0x7F) written[b] = Iconv(utf8, "UTF-8", toName, ok);
        if (!ok) written[b].clear();
      }
      std::mt19937 random(11);
      std::string source;
      std::string want;
      while (source.size() < kBlockSize + 70000) {
        const unsigned kind = random() % 16;
        const int b = kind < 10 ? 0x80 + static_cast<int>(random() % 0x80)
                                : 0x20 + static_cast<int>(random() % 0x5F);
        if (written[b].empty()) continue;
        source += static_cast<char>(b);
        want += written[b];
        if (kind == 15) {
          source += "\r\n";
          want += "\r\n";
        }
      }
      if (!source.ends_with("\r\n")) {
        source += "\r\n";
        want += "\r\n";
      }
      PiecewiseInput in(source, 1, 100000);
      MemoryOutput out;
      const PassResult r =
          RunPass(PassKind::Recode, Settings{.SrcCode = from, .DstCode = to}, in, out);
      EXPECT_TRUE(r.ok()) << fromName << " to " << toName;
      EXPECT_EQ(out.bytes.size(), want.size()) << fromName << " to " << toName;
      EXPECT_TRUE(out.bytes == want) << fromName << " to " << toName;
    }
  }
}

TEST(UnicodeRecode, ACharacterTheTargetLacksBecomesTheReplacement) {
  struct Case {
    const char* what;
    std::string source;
    Encoding from;
    Encoding to;
    std::string want;
    std::uint64_t replaced;
  };
  const std::vector<Case> cases = {
      {"≠ in MacCyrillic to KOI8-U",
       "a\xAD"
       "b",
       encMacCyrillic, encKoi8U, "a*b\r\n", 1},
      {"≠ and ≤ kept from MacCyrillic in UTF-8", "\xAD\xB2", encMacCyrillic, encUtf8,
       "\xE2\x89\xA0\xE2\x89\xA4\r\n", 0},
      {"a character past Windows-1251", "\xF0\x9F\x98\x80!", encUtf8, encAnsi1251, "*!\r\n", 1},
      {"invalid UTF-8, byte by byte", "\xC3(\xE2\x82", encUtf8, encUtf8, "*(**\r\n", 3},
      {"a byte order mark dropped", "\xEF\xBB\xBFz", encUtf8, encUtf8, "z\r\n", 0},
      {"a mark inside the text kept", "z\xEF\xBB\xBF", encUtf8, encUtf8, "z\xEF\xBB\xBF\r\n", 0},
      {"« into 866", "\xC2\xAB\xD0\xB0", encUtf8, encAscii866, "*\xA0\r\n", 1},
      {"ї into KOI8-R", "\xD1\x97\xD1\x8F", encUtf8, encKoi8R, "*\xD1\r\n", 1},
      {"— from 1251 into 866", "a\x97\xB8", encAnsi1251, encAscii866, "a*\xF1\r\n", 1},
      {"a frame from 866 into 1251", "\xC9\xCD\xBB", encAscii866, encAnsi1251, "***\r\n", 3},
      {"0x98, which 1251 leaves undefined", "\x98!", encAnsi1251, encUtf8, "*!\r\n", 1},
      {"≠, in none of them", "\xE2\x89\xA0", encUtf8, encKoi8R, "*\r\n", 1},
      {"DEL and controls cleaned as ever", "a\x7F\x01\tb", encKoi8U, encUtf8, "a**      b\r\n", 2},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 0; seed < 4; ++seed) {
      const Recoded r = Recode(c.source, c.from, c.to, seed, Replacement::Star, 3);
      EXPECT_EQ(r.bytes, c.want) << c.what;
      EXPECT_EQ(r.result.replaced, c.replaced) << c.what;
    }
  }
  // Through the window's tables, a character of Windows-1251 that a target table lacks is
  // the window's 0x7F, and what Windows-1251 lacks is the replacement.
  const std::vector<Case> window = {
      {"«» into the window's 866", "\xC2\xAB\xD0\xB0", encUtf8, encAscii866, "\x7F\xA0\r\n", 1},
      {"ї into the window's KOI8-R", "\xD1\x97\xD1\x8F", encUtf8, encKoi8R, "\x7F\xD1\r\n", 1},
      {"≠ into the window's KOI8-R", "\xE2\x89\xA0", encUtf8, encKoi8R, "*\r\n", 1},
      {"— read as - by the window's 1251", "a\x97\xB8", encAnsi1251, encAscii866, "a-\xF1\r\n", 0},
  };
  for (const Case& c : window) {
    const Recoded r = Recode(c.source, c.from, c.to, 1, Replacement::Star, 3, /*window=*/true);
    EXPECT_EQ(r.bytes, c.want) << c.what;
    EXPECT_EQ(r.result.replaced, c.replaced) << c.what;
  }
}

TEST(UnicodeRecode, TheWindowsTablesGiveTheWindowsBytes) {
  std::mt19937 random(7);
  constexpr bool kWindow = true;
  for (int round = 0; round < 20; ++round) {
    const std::string text = RandomText(random, 3000);
    for (int src = 0; src < kWindowSourceCount; ++src) {
      // A window code to UTF-8 is the window's import (Windows-1251) in UTF-8.
      std::string work =
          Recode(text, Encoding(src), encAnsi1251, round, Replacement::Space, 7, kWindow).bytes;
      // The one byte that stands for no character in Windows-1251 is replaced on the way.
      std::replace(work.begin(), work.end(), '\x98', ' ');
      EXPECT_EQ(Recode(text, Encoding(src), encUtf8, round, Replacement::Space, 7, kWindow).bytes,
                Iconv(work, "CP1251", "UTF-8"))
          << src;
      // UTF-8 to a window code is the window's export of that text.
      const std::string utf8 = Iconv(work, "CP1251", "UTF-8");
      for (int dst = 0; dst < kWindowTargetCount; ++dst) {
        EXPECT_TRUE(
            Recode(utf8, encUtf8, Encoding(dst), round, Replacement::Space, 7, kWindow).bytes ==
            Export(work, Encoding(dst)))
            << src << " " << dst;
      }
    }
  }
}

// Without the window's tables, its old codes still read through them: the characters of the
// window's import, each written by what it is.
TEST(UnicodeRecode, TheWindowsOldCodesReadAsTheWindowReadsThem) {
  std::mt19937 random(8);
  for (int round = 0; round < 5; ++round) {
    const std::string text = RandomText(random, 3000);
    for (Encoding src : {encIskra1030, encGostSev, encKoi7}) {
      std::string work =
          Recode(text, src, encAnsi1251, round, Replacement::Space, 7, /*window=*/true).bytes;
      std::replace(work.begin(), work.end(), '\x98', ' ');
      EXPECT_EQ(Recode(text, src, encUtf8, round).bytes, Iconv(work, "CP1251", "UTF-8")) << src;
    }
  }
}

TEST(UnicodeRecode, StrictStopsAtTheFirstLossWhereverTheBlocksEnd) {
  struct Case {
    const char* what;
    std::string source;
    Encoding from;
    Encoding to;
    std::uint64_t line;
    char32_t character;
    std::string bytes;
    bool window = false;
  };
  const std::vector<Case> cases = {
      {"a character the target lacks", "a\r\nb\n\nЖ≠", encUtf8, encKoi8R, 4, 0x2260,
       "\xE2\x89\xA0"},
      {"a byte order mark is no loss",
       "\xEF\xBB\xBF"
       "a\n≤",
       encUtf8, encAnsi1251, 2, 0x2264, "\xE2\x89\xA4"},
      {"invalid UTF-8", "x\n\x80y", encUtf8, encUtf8, 2, kNoChar, "\x80"},
      {"UTF-8 cut short at the end", "x\n\xE2\x82", encUtf8, encUtf8, 2, kNoChar, "\xE2\x82"},
      {"a frame that 1251 lacks, after lone CRs", "\r\r\xB0", encAscii866, encAnsi1251, 3, 0x2591,
       "\xB0"},
      {"a byte the window's table lacks", "\r\r\xB0", encAscii866, encKoi8R, 3, kNoChar, "\xB0",
       true},
      {"the target lacks it", "\n\xC2\xAB", encUtf8, encKoi8R, 2, 0x00AB, "\xC2\xAB"},
      {"the window's target table lacks it", "\n\xD1\x97", encUtf8, encKoi8R, 2, 0x0457, "\xD1\x97",
       true},
      {"1251's undefined byte", "\x98", encAnsi1251, encKoi8R, 1, kNoChar, "\x98"},
      {"≠ in MacCyrillic", "\n\xAD", encMacCyrillic, encKoi8U, 2, 0x2260, "\xAD"},
  };
  for (const Case& c : cases) {
    for (unsigned piece = 1; piece <= 6; ++piece) {
      PiecewiseInput in(c.source, piece, piece);
      MemoryOutput out;
      const PassResult r =
          RunPass(PassKind::Recode, Settings{.SrcCode = c.from, .DstCode = c.to}, in, out, {}, {},
                  {.blockSize = piece, .strict = true, .windowTables = c.window});
      EXPECT_EQ(r.step, PassStep::Lost) << c.what;
      EXPECT_EQ(r.loss.line, c.line) << c.what << " in pieces of " << piece;
      EXPECT_EQ(r.loss.character, c.character) << c.what;
      if (c.character == kNoChar) {
        EXPECT_EQ(r.loss.bytes, c.bytes) << c.what;
      }
      EXPECT_FALSE(out.committed) << c.what;
    }
  }
  // What loses nothing comes through as without --strict.
  const std::string clean = "\xEF\xBB\xBFЁж\t\x01\r\n≠";
  PiecewiseInput in(clean, 3, 2);
  MemoryOutput out;
  EXPECT_TRUE(RunPass(PassKind::Recode, Settings{.SrcCode = encUtf8, .DstCode = encUtf8}, in, out,
                      {}, {}, {.blockSize = 2, .strict = true})
                  .ok());
  EXPECT_EQ(out.bytes, Recode(clean, encUtf8, encUtf8, 3).bytes);
}

TEST(UnicodeRecode, ASourceInPartsReadsEachPartInItsOwnCode) {
  // Code page 866 up to line 3, KOI8-R from line 4 (it opens with a tab, after a blank line
  // of the part before), UTF-8 from line 8 (after blank lines of its own part before). Each
  // part is cleaned as the whole text would be: the same bytes as the text recoded from
  // UTF-8 at once, wherever the pieces and blocks end.
  const std::string first = "Привет, мир!\nВторая строка\n\n";
  const std::string second = "\tТретья часть, в KOI8-R\nещё строка\n\n\n";
  const std::string third = "И конец, в UTF-8: ≠\nпоследняя";
  std::string text = first;
  text += second;
  text += third;
  std::string source = Iconv(first, "UTF-8", "CP866");
  source += Iconv(second, "UTF-8", "KOI8-R");
  source += third;
  // The plans of the three parts into a target, and the parts.
  const auto plansInto = [](Encoding to, const PassOptions& options) {
    std::vector<PassPlan> plans;
    for (const Encoding from : {encAscii866, encKoi8R, encUtf8}) {
      plans.emplace_back(PassKind::Recode, Settings{.SrcCode = from, .DstCode = to}, options);
    }
    return plans;
  };
  const auto partsOf = [](const std::vector<PassPlan>& plans) {
    return std::vector<PassPart>{{1, plans.data()}, {4, plans.data() + 1}, {8, plans.data() + 2}};
  };
  for (const Encoding to : {encUtf8, encKoi8U}) {
    const std::vector<PassPlan> plans = plansInto(to, {.countReplaced = true});
    const std::vector<PassPart> parts = partsOf(plans);
    const Recoded whole = Recode(text, encUtf8, to, 1);
    for (unsigned piece = 1; piece <= 9; piece += 2) {
      PiecewiseInput in(source, piece, piece);
      MemoryOutput out;
      const PassResult r = RunPass(parts, in, out, {}, {}, piece);
      ASSERT_TRUE(r.ok()) << r.error.message();
      EXPECT_EQ(out.bytes, whole.bytes) << "in pieces of " << piece;
      EXPECT_EQ(r.replaced, whole.result.replaced);  // ≠ into KOI8-U
      EXPECT_EQ(r.bytesRead, source.size());
    }
  }
  // Strict: a loss in a later part is told at its line in the whole source.
  const std::vector<PassPlan> strict = plansInto(encKoi8U, {.strict = true});
  const std::vector<PassPart> parts = partsOf(strict);
  PiecewiseInput in(source, 3, 3);
  MemoryOutput out;
  const PassResult r = RunPass(parts, in, out, {}, {}, 4);
  EXPECT_EQ(r.step, PassStep::Lost);
  EXPECT_EQ(r.loss.line, 8U);
  EXPECT_EQ(r.loss.character, U'≠');
  EXPECT_FALSE(out.committed);
}

TEST(UnicodeRecode, Utf16SourcesInEitherOrder) {
  const std::string text = "Ёж \xF0\x9F\x98\x80 z\nend";
  const std::string want = "Ёж \xF0\x9F\x98\x80 z\r\nend\r\n";
  // iconv writes no byte order mark when the byte order is part of the name, so the cases that
  // need one put it in front.
  const std::string le = Iconv(text, "UTF-8", "UTF-16LE");
  const std::string be = Iconv(text, "UTF-8", "UTF-16BE");
  struct Case {
    const char* what;
    std::string source;
    Encoding named;
    std::string want;
  };
  // The mark outranks the named order: the second case is named little-endian but read as
  // big-endian. In the last, 00 D8 is half a pair, 41 00 is A and 42 has no partner, which gives
  // "*A*"; the length 5 is passed because the literal holds zero bytes.
  const std::vector<Case> cases = {
      {"little-endian with its mark", "\xFF\xFE" + le, encUtf16Le, want},
      {"big-endian with its mark", "\xFE\xFF" + be, encUtf16Le, want},
      {"big-endian named, no mark", be, encUtf16Be, want},
      {"a lone surrogate and an odd byte", std::string("\x00\xD8\x41\x00\x42", 5), encUtf16Le,
       "*A*\r\n"},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 0; seed < 4; ++seed) {
      const Recoded r = Recode(c.source, c.named, encUtf8, seed, Replacement::Star, 3);
      EXPECT_EQ(r.bytes, c.want) << c.what;
      // The count covers the whole source, the mark and the odd last byte included.
      EXPECT_EQ(r.result.bytesRead, c.source.size()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vemor::test
