// The encoding guess: accuracy on held-out Russian text written in each source code,
// readings that come out alike, 7-bit texts, and the inputs it must not guess on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/detect.h"
#include "core/detect/file_guess.h"
#include "core/encoding/characters.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/encodings.h"
#include "core/encoding/source_tables.h"
#include "core/encoding/utf8.h"
#include "core/repair/repair.h"
#include "in_code.h"

namespace vemor {
namespace {

// The text as code enc reads it, byte for byte (NoEquiv where it has no equivalent).
std::string Reading(int enc, std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    out.push_back(
        static_cast<char>(SourceToAnsi(SourceTables(), enc, static_cast<std::uint8_t>(c))));
  }
  return out;
}

std::string Ansi(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// Held-out Russian (Windows-1251) that the model was not counted on, as the program reads it.
const std::string& HeldOut() {
  static const std::string text = [] {
    std::ifstream in(VEMOR_TEST_DATA_DIR "/held_out_1251.txt", std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string read;
    for (char c : Reading(encAnsi1251, raw)) {
      if (static_cast<std::uint8_t>(c) != NoEquiv) read.push_back(c);
    }
    return read;
  }();
  return text;
}

// The characters of bytes in any encoding but UTF-16.
std::u32string Decoded(int enc, std::string_view bytes) {
  std::u32string out;
  if (enc == encUtf8) {
    for (std::size_t pos = 0; pos < bytes.size();) out.push_back(DecodeUtf8(bytes, pos));
    return out;
  }
  for (char c : bytes) out.push_back(CharsOf(Encoding(enc))[static_cast<std::uint8_t>(c)]);
  return out;
}

const char* Name(int enc) { return InfoOf(Encoding(enc)).name.data(); }

// A guess is right when it reads the bytes exactly as their own code does.
bool ReadsAlike(int guess, int truth, std::string_view bytes) {
  return Decoded(guess, bytes) == Decoded(truth, bytes);
}

// A guess names a code as it should: the bytes' own, or a commoner one that reads them alike
// (ISO-8859-5 for Russian text in GOST-SEV).
bool NamedAsShould(int guess, int truth, std::string_view bytes) {
  return guess == truth || (ReadsAlike(guess, truth, bytes) &&
                            InfoOf(Encoding(guess)).guessRank < InfoOf(Encoding(truth)).guessRank);
}

TEST(EncodeToSource, WritesWhatEachCodeCarries) {
  struct Case {
    int enc;
    const char* text;
    const char* reading;  // of the written bytes, back through the code's table
  };
  const Case cases[] = {
      {encAscii866, "Ёж: «тень» №5", "Ёж: тень №5"},  // no quotation marks in 866
      {encKoi8R, "Ёлка и ёж", "Ёлка и ёж"},
      {encAnsi1251, "Съешь же ещё, №2", "Съешь же ещё, №2"},
      // Capitals Iskra-1030 lacks: Latin look-alikes, else small letters; no Ш Щ Ъ at all.
      {encIskra1030, "Мама, Ёлка, Цех, Шуба, щи, съел", "Mама, Eлка, цех, уба, и, сел"},
      {encIskra1030, "Рыба, Кот, Лис, Жук", "Рыба, Кот, Лис, Жук"},
      // GOST has no colon, solidus, equals sign or reverse solidus: they read as % ъ щ ш.
      {encGostSev, "Итог: 1/2=3\\4, щи и ёж", "Итог 1234, щи и ёж"},
      // KOI-7: capitals only, no Ё; Latin letters stay Latin.
      {encKoi7, "Ёлка и Tree", "ЕЛКА И TREE"},
  };
  for (const auto& c : cases) {
    std::string bytes = EncodeToSource(c.enc, Ansi(c.text));
    EXPECT_EQ(Reading(c.enc, bytes), Ansi(c.reading)) << Name(c.enc) << ": " << c.text;
  }
  // Nothing above 0x7F in KOI-7.
  for (char c : EncodeToSource(encKoi7, HeldOut())) ASSERT_LT(static_cast<std::uint8_t>(c), 0x80);
}

// Snippets of the held-out text at every stride-th byte, in every code: the share of
// right guesses at each length.
TEST(DetectEncoding, GuessesHeldOutRussianInEveryCode) {
  struct Goal {
    // cppcheck-suppress unusedStructMember ; read through a structured binding
    std::size_t length;
    // cppcheck-suppress unusedStructMember
    double share;
  };
  const Goal goals[] = {{20, 0.85}, {40, 0.98}, {100, 0.99}, {300, 1.0}};
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    const std::string text = EncodeToSource(enc, HeldOut());
    for (auto [length, share] : goals) {
      int right = 0;
      int total = 0;
      std::string firstMiss;
      for (std::size_t at = 0; at + length <= text.size(); at += 7) {
        std::string_view snippet = std::string_view(text).substr(at, length);
        Detection d = DetectEncoding(snippet);
        bool ok = ReadsAlike(d.encoding, enc, snippet);
        if (!ok && firstMiss.empty())
          firstMiss = Name(d.encoding) + std::string(" at ") + std::to_string(at);
        right += ok;
        ++total;
      }
      ASSERT_GT(total, 500);
      EXPECT_GE(right, share * total) << Name(enc) << " at " << length << " bytes: " << right
                                      << " of " << total << " right; first miss: " << firstMiss;
    }
  }
}

TEST(DetectEncoding, FirstSixtyFourKilobytesAreSureInEveryCode) {
  std::string ansi;
  while (ansi.size() < kDetectSampleSize) ansi += HeldOut();
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    std::string text = EncodeToSource(enc, ansi).substr(0, kDetectSampleSize);
    Detection d = DetectEncoding(text);
    EXPECT_TRUE(NamedAsShould(d.encoding, enc, text)) << Name(enc) << " " << Name(d.encoding);
    EXPECT_EQ(d.status, DetectStatus::Ok) << Name(enc);
    EXPECT_GT(d.confidence, 0.999) << Name(enc);
    EXPECT_EQ(d.ranking[0], d.encoding);
    EXPECT_GT(d.letters, text.size() / 2);
  }
}

TEST(DetectEncoding, SevenBitTexts) {
  // English must read as plain ASCII (1251 leads the codes that read it alike), never
  // as KOI-7 capitals, at any 40-byte window of a paragraph and as a whole.
  const std::string english =
      "The program reads old plain-text books in one of six Cyrillic codes, cleans them "
      "on the way and writes them in a code that today's editors and readers know. When "
      "nobody remembers which code a file was written in, it can look at the letters and "
      "make a guess, and say how sure it is. Short files give it little to go on, so it "
      "would rather admit a close call than pretend to know the answer.";
  for (std::size_t at = 0; at + 40 <= english.size(); at += 3) {
    std::string_view snippet = std::string_view(english).substr(at, 40);
    EXPECT_TRUE(ReadsAlike(DetectEncoding(snippet).encoding, encAnsi1251, snippet)) << snippet;
  }
  // Plain ASCII reads alike in every encoding but KOI-7 (and UTF-16): no letters to tell.
  // (The Latin codes are read only where bytes above 0x7F may be their letters.)
  Detection whole = DetectEncoding(english);
  EXPECT_EQ(whole.encoding, encAnsi1251);
  EXPECT_EQ(whole.status, DetectStatus::Empty);
  const EncodingMask cyrillicAndUtf8 = ((1U << kFirstLatin) - 1) | 1U << encUtf8;
  const EncodingMask asciiCodes = cyrillicAndUtf8 & ~(1U << encKoi7);
  EXPECT_EQ(whole.sameReading, asciiCodes);

  // Russian in KOI-7 capitals, mixed with Latin capitals.
  const std::string koi7 = EncodeToSource(
      encKoi7, Ansi("Привет! Как дела? Всё хорошо, спасибо. Файл README лежит в папке DOC."));
  Detection d = DetectEncoding(koi7);
  EXPECT_EQ(d.encoding, encKoi7);
  EXPECT_EQ(d.status, DetectStatus::Ok);
  // Short lines, where a capital opens a sentence: KOI-7 has one case, which stands for both.
  // And Russian words that pairs of letters take for Latin ones beside Latin names: the
  // words read as Russian, not English, by triples of letters.
  for (std::string_view line : {"- Кто изобрел рентген?", "Маркиз де SADE.",
                                "Ноутбук DELL LATITUDE D620", "Адрес сервера: WWW.EXAMPLE.ORG"}) {
    const Detection shortLine = DetectEncoding(EncodeToSource(encKoi7, Ansi(line)));
    EXPECT_EQ(shortLine.encoding, encKoi7) << line;
    EXPECT_EQ(shortLine.status, DetectStatus::Ok) << line;
  }

  // A manual page's source, full of backslashes that GOST-SEV also reads as «ш».
  const std::string roff =
      ".ds q \\N'34'\n.TH mytool 1 \"mytool 2.0\" \"Tools\"\n.SH NAME\n"
      "mytool \\- checks the files it is given\n.SH SYNOPSIS\n"
      ".B mytool [\\-v|\\-\\-verbose] [\\-o|\\-\\-output file] \\\n"
      "[\\-l|\\-\\-list name1,name2,...] [\\-\\-quiet]\n.SH OPTIONS\n.TP\n"
      ".BI \\-v|\\-\\-verbose\nTells what is done, file by file.\n.TP\n"
      ".BI \\-o|\\-\\-output\\ file\nWrites the report to a file instead of standard output.\n";
  EXPECT_EQ(DetectEncoding(roff).status, DetectStatus::Empty)
      << Name(DetectEncoding(roff).encoding);

  // A rule of tildes among a manual page's comments, which KOI-7 reads as «ЧЧЧЧ»: a sign
  // repeated along a line draws a line, whatever it costs in text.
  const std::string rule =
      ".\\\" ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
      ".ie \\n(.g .ds Aq \\(aq\n";
  EXPECT_EQ(DetectEncoding(rule).status, DetectStatus::Empty)
      << Name(DetectEncoding(rule).encoding);

  // Capitals and signs only: every one-byte code and UTF-8 read it alike, so it is 1251.
  Detection caps = DetectEncoding("README FIRST. VERSION 2.1 (C) 1991\r\n");
  EXPECT_EQ(caps.encoding, encAnsi1251);
  EXPECT_EQ(caps.sameReading, cyrillicAndUtf8);
  EXPECT_DOUBLE_EQ(caps.confidence, 1.0);
  EXPECT_EQ(caps.status, DetectStatus::Empty);
}

TEST(DetectEncoding, CodesThatReadTheBytesAlikeAreOneAnswer) {
  // Only the letters р..я: code page 866 and GOST have them at the same bytes.
  const std::string bytes = EncodeToSource(encGostSev, Ansi("ты сыт? ты сыт. тут шуршу, ты уст"));
  ASSERT_EQ(Reading(encAscii866, bytes), Reading(encGostSev, bytes));
  Detection d = DetectEncoding(bytes);
  EXPECT_EQ(d.encoding, encAscii866);  // preferred over GOST
  EXPECT_TRUE(d.sameReading & (1 << encGostSev));
  EXPECT_DOUBLE_EQ(d.probability[encAscii866], d.probability[encGostSev]);

  // The probabilities of the distinct readings add up to 1, whatever the input.
  for (std::string_view input : {std::string_view(bytes), std::string_view("abc"),
                                 std::string_view(HeldOut()).substr(0, 50)}) {
    Detection r = DetectEncoding(input);
    double sum = 0;
    EncodingMask counted = 0;
    for (int enc : r.ranking) {
      if (r.probability[enc] == 0.0) continue;  // not valid in the bytes
      EncodingMask alike = 0;
      for (int other = 0; other < kEncodingCount; ++other) {
        if (r.probability[other] > 0.0 && Decoded(other, input) == Decoded(enc, input)) {
          alike |= 1U << other;
        }
      }
      if (!(counted & alike)) sum += r.probability[enc];
      counted |= alike;
    }
    EXPECT_NEAR(sum, 1.0, 1e-9) << input;
  }
}

TEST(DetectEncoding, PseudoGraphicsDoNotTurnCodePage866Away) {
  // A DOS text in a frame: the box-drawing bytes have no equivalent in 866.
  std::string text;
  const std::string line = std::string("\xC9") + std::string(40, '\xCD') + "\xBB\r\n";
  text += line;
  for (const char* row : {"Глава первая. Старый текст", "Жил-был на диске файл"}) {
    std::string cells = EncodeToSource(encAscii866, Ansi(row));
    text += "\xBA " + cells + std::string(39 - cells.size(), ' ') + "\xBA\r\n";
  }
  text += line;
  Detection d = DetectEncoding(text);
  EXPECT_EQ(d.encoding, encAscii866);
  EXPECT_EQ(d.status, DetectStatus::Ok) << d.confidence << " " << d.score[encAscii866];
}

// An English text with a table in frames: the frames are its only bytes beyond ASCII, and
// no reading that takes them for letters or signs is the guess, however few they are.
TEST(DetectEncoding, FramesAroundEnglishStayFrames) {
  struct Frames {
    Encoding code;
    char corner, rule, side;  // ┌, ─ and │ in the code
  };
  for (const Frames f :
       {Frames{encAscii866, '\xDA', '\xC4', '\xB3'}, Frames{encKoi8R, '\x82', '\x80', '\x81'}}) {
    std::string rule(1, f.corner);
    rule.append(20, f.rule) += '\n';
    std::string text = "The table below shows the results:\n";
    text += rule;
    for (const char* row : {" name    value     ", " alpha   12        "}) {
      ((text += f.side) += row) += f.side;
      text += '\n';
    }
    text += rule;
    text += "All tests passed.\n";
    const Detection d = DetectEncoding(text);
    EXPECT_EQ(d.encoding, f.code) << InfoOf(f.code).name;
    EXPECT_EQ(d.status, DetectStatus::Ok) << InfoOf(f.code).name;
    // A rule alone is a rule.
    EXPECT_EQ(DetectEncoding(std::string(30, f.rule)).encoding, f.code) << InfoOf(f.code).name;
  }
}

TEST(DetectEncoding, Utf16WithAndWithoutByteOrderMark) {
  auto bytes = [&](std::u16string_view text, bool big, bool mark) {
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t c : text) {
      const auto hi = static_cast<char>(c >> 8);
      const auto lo = static_cast<char>(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  // Also dialogue full of dashes, quotation marks and ellipses, and a table in frames,
  // beyond the first 0x500.
  for (std::u16string_view text :
       {u"Привет, мир! Hello (1991).", u"— Да… — Нет, «нет»! — Что?",
        u"┌──────┬─────┐\n│ Флаг │ Бит │\n├──────┼─────┤\n│ ATF  │  4  │\n└──────┴─────┘\n"}) {
    for (bool big : {false, true}) {
      for (bool mark : {false, true}) {
        const Detection d = DetectEncoding(bytes(text, big, mark));
        EXPECT_EQ(d.encoding, big ? encUtf16Be : encUtf16Le) << big << mark;
        EXPECT_EQ(d.status, DetectStatus::Ok) << big << mark;
      }
    }
  }
  // "яю" opens a Windows-1251 text with the bytes of a byte order mark.
  const Detection ansi = DetectEncoding(Ansi("яю, сказал он. Вот и всё, что было."));
  EXPECT_EQ(ansi.encoding, encAnsi1251);
  EXPECT_EQ(ansi.status, DetectStatus::Ok);
}

// UTF-8 text written in a one-byte code that has every character of it.
std::string OneByte(int enc, std::string_view utf8) {
  const CharEncoder encoder{Encoding(enc)};
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = encoder.ByteOf(DecodeUtf8(utf8, pos));
    EXPECT_GE(byte, 0) << utf8;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

TEST(DetectEncoding, ShortTextsWhereAnotherCodeReadsSigns) {
  // Windows-1251 reads MacCyrillic's ellipsis as a capital Й and its capitals as quotation
  // marks and dashes; GOST-SEV reads the number sign of ISO-8859-5 as a
  // capital Yo, its colon as a per cent sign and its slash as «ъ» (GOST-SEV, rare in
  // files, needs the more evidence); KOI8-R reads the degree sign where KOI8-U has it, and is
  // the commoner of the two, but has no Ukrainian letters; code page 866 has the degree sign
  // where CP1125 has «Ї»; Iskra-1030 reads English words as
  // they are, though its Cyrillic capitals are Latin ones. MacCyrillic reads the «Э» of
  // Windows-1251 as «Ё», which texts seldom write; Windows-1251 reads MacCyrillic's «я» as
  // «Я» and its dash as «С», a capital alone in mid-sentence, where the neighbours of
  // each letter look as likely as an initial's; in verse in small letters the two differ in
  // little else, a dash also at a line's end. Pairs of letters price «ГБ» or «ОЗУ» as the
  // rare pairs they are, no likelier than what another code makes of the bytes; read as
  // words, they are common. The first word is not one to count on: the start may cut it, in
  // whatever place a reading splits it.
  const struct {
    Encoding enc;
    std::string_view text;
  } cases[] = {
      {encMacCyrillic, "в полном молчании?\n— Да"},
      {encMacCyrillic, "<файл>…\n  --verbose"},
      {encMacCyrillic, "сказала она… и ушла"},
      {encMacCyrillic, "[<пакет>…]  показать"},
      {encMacCyrillic, "говорит, или он, или я."},
      {encMacCyrillic, "что-то было, — сказал он"},
      {encMacCyrillic, "и я думаю о тебе"},
      {encMacCyrillic,
       "я не был здесь, наверно, годы —\nа может, больше, чем года,\nи эти тихие проходы\n"
       "мне снились часто, иногда.\n"},
      {encMacCyrillic,
       "\nя был там летом — помню поле,\nжару, кузнечиков и пыль,\nи речку, где купались вволю,\n"},
      {encIso88595, "Приказ № 15 от 3 марта"},
      {encIso88595, "дом № 7, кв. 12"},
      {encIso88595, "часы (напр., 23:13:48) локали"},
      {encIso88595, "время 10:15:20, дата"},
      {encIso88595,
       " Наименование                    Кол-во   Ед.\n 1    Рукавицы х/б с ПВХ"
       "                     240    пар\n 2    Скотч малярный 48 мм"},
      {encIskra1030, "Logitech Cordless Desktop (мышь)"},
      {encIskra1030, "ALL RIGHTS RESERVED, все права"},
      {encKoi8R, "Сегодня +20° в тени"},
      {encKoi8R, "вода: 36,6°, воздух: 25°"},
      {encAscii866, "Нагреть духовку до 180° и выпекать"},  // CP1125 reads «180Ї»
      {encAnsi1251, "Эй, ты!"},
      {encAnsi1251, "Эдик: ok"},
      {encAnsi1251, "Ты где? Я дома."},
      {encAscii866, "ОЗУ 8 ГБ, ЦП 2,4 ГГц"},
      {encIbm855, "ОЗУ 8 ГБ, ЦП 2,4 ГГц"},
      {encKoi7, "ОЗУ 8 ГБ, ЦП 2,4 ГГц"},
      {encAnsi1251, "Итого 12 шт. на 3 400 руб."},
  };
  for (const auto& c : cases) {
    // Iskra-1030 and KOI-7 are written as the window writes them: capitals Iskra-1030 lacks
    // as Latin look-alikes, KOI-7 in capitals.
    const bool window = c.enc == encIskra1030 || c.enc == encKoi7;
    const std::string bytes = window ? EncodeToSource(c.enc, Ansi(c.text)) : OneByte(c.enc, c.text);
    const Detection d = DetectEncoding(bytes);
    EXPECT_EQ(d.encoding, c.enc) << c.text << " " << Name(d.encoding);
    EXPECT_EQ(d.status, DetectStatus::Ok) << c.text;
  }
  // Ukrainian in KOI8-U, however long: the model reads its letters as far rarer than the
  // frames KOI8-R has in their place, which the window's KOI8-R lacks (and frames among
  // Russian text are what the window's tables leave out).
  std::string ukrainian;
  for (int i = 0; i < 200; ++i) {
    ukrainian += OneByte(encKoi8U, "Цільовий файл є каталогом, і його не можна відкрити.\n");
  }
  EXPECT_EQ(DetectEncoding(ukrainian).encoding, encKoi8U);
  // Bytes may start anywhere in a text: MacCyrillic's «я» that ends a cut word reads in
  // Windows-1251 as a line that starts with «Я». The two stand close, the small letter first.
  for (std::string_view text : {"я не существует на этом диске", "я будет записан в журнал"}) {
    const Detection d = DetectEncoding(OneByte(encMacCyrillic, text));
    EXPECT_EQ(d.ranking[0], encMacCyrillic) << text;
    EXPECT_EQ(d.status, DetectStatus::Unsure) << text;
  }
}

TEST(DetectEncoding, DoesNotPretendOnWhatIsNoRussianText) {
  EXPECT_EQ(DetectEncoding("").status, DetectStatus::Empty);
  EXPECT_EQ(DetectEncoding("12.05.1991 - 3 + 4, 7 !!!\r\n").status, DetectStatus::Empty);
  EXPECT_EQ(DetectEncoding(std::string_view("text\0with NUL", 13)).status, DetectStatus::Binary);
  EXPECT_EQ(DetectEncoding("\x01\x02\x03\x04 ab").status, DetectStatus::Binary);

  // UTF-8 with Cyrillic, also cut inside a letter at either end (a block of a file).
  const std::string utf8 = "Привет, мир! Это UTF-8.";
  for (std::string_view cut : {std::string_view(utf8), std::string_view(utf8).substr(0, 13),
                               std::string_view(utf8).substr(3)}) {
    Detection d = DetectEncoding(cut);
    EXPECT_EQ(d.encoding, encUtf8) << cut;
    EXPECT_EQ(d.status, DetectStatus::Ok) << cut;
  }
  // A byte order mark opens UTF-8, also of plain ASCII.
  EXPECT_EQ(DetectEncoding("\xEF\xBB\xBFHello world\n").encoding, encUtf8);
  // UTF-8 of other scripts is a reading too.
  EXPECT_EQ(DetectEncoding("caf\xC3\xA9 au lait, s'il vous pla\xC3\xAEt").encoding, encUtf8);
  Detection ansi = DetectEncoding(Ansi("Привет, мир! Это не UTF-8."));
  EXPECT_EQ(ansi.encoding, encAnsi1251);
  EXPECT_EQ(ansi.status, DetectStatus::Ok);
}

// Held-out text of about size bytes in whole lines, written in a one-byte code or UTF-8.
// Lines of held-out text written in an encoding, about size bytes of Windows-1251, from
// the first line that starts at `from` or after.
std::string Written(int enc, std::size_t size, std::size_t from = 0) {
  std::string ansi;
  while (ansi.size() < from + size) ansi += HeldOut();
  ansi = from == 0 ? ansi : ansi.substr(ansi.find('\n', from) + 1);
  ansi.resize(ansi.rfind('\n', size) + 1);
  if (enc != encUtf8) return EncodeToSource(enc, ansi);
  std::string utf8;
  for (char c : ansi) {
    const char32_t u = Cp1251ToUnicode(static_cast<unsigned char>(c));
    if (u < 0x80) {
      utf8.push_back(static_cast<char>(u));
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return utf8;
}

FileVerdict GuessFile(std::string_view bytes, std::size_t blockSize = 1 << 16) {
  FileGuess guess;
  for (std::size_t at = 0; at < bytes.size(); at += blockSize)
    guess.Feed(bytes.substr(at, blockSize));
  return guess.Finish();
}

std::uint64_t LinesIn(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(DetectEncoding, CodesThatWriteTheRussianLettersAlikeAreToldByTheOtherLetters) {
  // Of two codes that read a text alike, the commoner is named; where they read it otherwise
  // only in letters of another Cyrillic alphabet, those letters choose: GOST-SEV has no
  // character for the Ukrainian, Belarusian, Serbian and Macedonian letters of ISO-8859-5,
  // code page 866 reads CP1125's «і» as «ў» and its «ї» as a sign, KOI8-R has frames where
  // KOI8-U has Ukrainian letters. The snippet's guess, the file's and the repair's agree.
  const struct {
    Encoding enc;
    std::string_view text;
  } cases[] = {
      {encIso88595, "Сегодня мы поговорим о том, как настроить сервер и прочитать журнал.\n"},
      {encIso88595,
       "Файл не знайдено. Перевірте, чи правильно вказано шлях, і спробуйте ще раз; її можна "
       "відкрити пізніше, бо вона є в архіві.\n"},
      {encIso88595,
       "Файл не знойдзены. Праверце, ці правільна ўказаны шлях, і паспрабуйце яшчэ раз: ён "
       "пайшоў у горад і вярнуўся.\n"},
      {encIso88595,
       "Датотека није пронађена. Проверите да ли је путања исправна и покушајте поново, њива и "
       "љубав.\n"},
      {encIso88595,
       "Датотеката не е пронајдена. Проверете дали патеката е точна и обидете се повторно, ќе "
       "одам таму.\n"},
      {encCp1125,
       "Файл не знайдено. Перевірте, чи правильно вказано шлях, і спробуйте ще раз; її можна "
       "відкрити пізніше, бо вона є в архіві. Ґанок.\n"},
      {encKoi8U,
       "Файл не знайдено. Перевірте, чи правильно вказано шлях, і спробуйте ще раз; її можна "
       "відкрити пізніше, бо вона є в архіві. Ґанок.\n"},
      // Russian with a degree sign, which CP1125 reads as «Ї», and a no-break space.
      {encAscii866, "Развернуть противень на 180°, печь при 200°С ещё\u00A0полчаса.\n"},
      {encKoi8R, "Сегодня +20° в тени, а\u00A0ночью до -5°С, ветер слабый.\n"},
      // Belarusian «ў» and Ukrainian «ї» and «є» in 866, which CP1125 reads as «і», «є»
      // and «ґ».
      {encAscii866, "Не ўдалося адкрыць файл: ён пайшоў у горад, а потым вярнуўся.\n"},
      {encAscii866, "Її немає вдома, бо вона є далеко, а її брат удома.\n"},
  };
  for (const auto& c : cases) {
    const std::string bytes = OneByte(c.enc, c.text);
    const Detection d = DetectEncoding(bytes);
    EXPECT_TRUE(NamedAsShould(d.encoding, c.enc, bytes)) << c.text << " " << Name(d.encoding);
    EXPECT_EQ(d.status, DetectStatus::Ok) << c.text;
    std::string file;
    while (file.size() < 200000) file += bytes;
    const FileVerdict v = GuessFile(file);
    EXPECT_EQ(v.encoding, d.encoding) << c.text << " " << Name(v.encoding);
    EXPECT_EQ(v.status, DetectStatus::Ok) << c.text;
    // The repair keeps the text in the code the guess names.
    EXPECT_EQ(repair::StoredCodeOf(file.substr(0, kDetectSampleSize)), d.encoding) << c.text;
  }
}

TEST(FileGuess, RussianAfterLongEnglishDecides) {
  std::string english;
  const std::string line = "The quick brown fox jumps over the lazy dog, and then it sleeps.\n";
  while (english.size() < 70 * std::size_t{1024}) english += line;
  const std::string file = english + "\n" + Written(encAscii866, 400);
  // The first 64 KiB alone have no letter beyond ASCII.
  ASSERT_EQ(DetectEncoding(std::string_view(file).substr(0, kDetectSampleSize)).status,
            DetectStatus::Empty);
  const FileVerdict v = GuessFile(file);
  EXPECT_EQ(v.status, DetectStatus::Ok);
  EXPECT_EQ(v.encoding, encAscii866);
  EXPECT_EQ(v.lines, LinesIn(file));
  EXPECT_EQ(v.bytes, file.size());
}

TEST(FileGuess, PartsInTwoEncodingsNameTheLine) {
  struct Case {
    int first;
    int second;
    std::size_t firstSize;
    std::size_t secondSize;
  };
  const Case cases[] = {
      {encAscii866, encKoi8R, 20000, 20000},     // within the first blocks
      {encAnsi1251, encAscii866, 300000, 3000},  // far on, a paragraph or two
      {encKoi8R, encAnsi1251, 150000, 150000},
      {encUtf8, encAnsi1251, 100000, 5000},  // UTF-8 with a one-byte part
      {encAnsi1251, encUtf8, 5000, 100000},
      {encAscii866, encUtf8, 1200, 8000},  // (a block of UTF-8 read otherwise starts no part)
      // Both within the first block, before the file's reading has settled.
      {encAnsi1251, encKoi8R, 2000, 9000},
      {encAscii866, encAnsi1251, 1200, 9000},
      {encAscii866, encKoi8R, 1500, 3000},
  };
  for (const Case& c : cases) {
    const std::string first = Written(c.first, c.firstSize);
    const std::string file = first + Written(c.second, c.secondSize);
    const FileVerdict v = GuessFile(file);
    EXPECT_EQ(v.status, DetectStatus::Mixed) << Name(c.first) << " then " << Name(c.second);
    EXPECT_EQ(v.encoding, c.first) << Name(c.first);
    EXPECT_EQ(v.other, c.second) << Name(c.second);
    EXPECT_EQ(v.changeLine, LinesIn(first) + 1) << Name(c.first) << " then " << Name(c.second);
    // Each part is sure, and their codes write Russian letters apart: each can be read so.
    ASSERT_EQ(v.parts.size(), 2U) << Name(c.first) << " then " << Name(c.second);
    EXPECT_EQ(v.parts[0].firstLine, 1U);
    EXPECT_EQ(v.parts[1].firstLine, LinesIn(first) + 1);
    EXPECT_EQ(v.parts[1].encoding, c.second);
    EXPECT_TRUE(v.partsSure) << Name(c.first) << " then " << Name(c.second);
  }
  // Codes that write many letters alike: a seam between them is no sure one to read the
  // parts by (the Ukrainian letters of a text in ISO-8859-5 read in GOST-SEV as signs).
  const struct {
    Encoding a;
    Encoding b;
    bool apart;
  } seams[] = {
      {encAscii866, encKoi8R, true},
      {encAnsi1251, encUtf8, true},
      {encKoi7, encKoi8R, true},
      {encIso88595, encGostSev, false},
      {encKoi8R, encKoi8U, false},
      {encAscii866, encCp1125, false},
      {encAnsi1251, encMacCyrillic, false},
  };
  for (const auto& seam : seams) {
    EXPECT_EQ(ReadingsToldApart(seam.a, seam.b), seam.apart) << Name(seam.a) << " " << Name(seam.b);
    EXPECT_EQ(ReadingsToldApart(seam.b, seam.a), seam.apart) << Name(seam.b) << " " << Name(seam.a);
  }
}

TEST(FileGuess, ParagraphInAnotherEncodingWithinABlock) {
  // A paragraph a few kilobytes long in the middle of a file: it starts and ends inside
  // blocks that the file's own encoding reads best.
  const std::string before = Written(encAnsi1251, 200000);
  const std::string paragraph = Written(encAscii866, 2500);
  const std::string file = before + paragraph + Written(encAnsi1251, 100000);
  const FileVerdict v = GuessFile(file);
  EXPECT_EQ(v.status, DetectStatus::Mixed);
  EXPECT_EQ(v.encoding, encAnsi1251);
  EXPECT_EQ(v.other, encAscii866);
  EXPECT_EQ(v.changeLine, LinesIn(before) + 1);
  ASSERT_EQ(v.parts.size(), 3U);
  EXPECT_EQ(v.parts[2].encoding, encAnsi1251);
  EXPECT_EQ(v.parts[2].firstLine, LinesIn(before + paragraph) + 1);
  EXPECT_TRUE(v.partsSure);
}

TEST(FileGuess, AShortParagraphInAnotherEncodingIsAPartOfItsOwn) {
  // Too short to change the byte counts of its blocks, or to be recoded in its own code,
  // but not too short to garble: the file is refused, the paragraph's lines named, whether
  // the file goes on after it or ends with it.
  const struct {
    Encoding outer;
    Encoding inner;
    std::size_t size;
  } cases[] = {
      {encKoi8R, encAscii866, 300},    {encAnsi1251, encKoi8R, 300},
      {encAscii866, encAnsi1251, 250}, {encUtf8, encAnsi1251, 300},
      {encAnsi1251, encUtf8, 300},     {encKoi8R, encUtf8, 300},
      {encAnsi1251, encAscii866, 200}, {encKoi8R, encAscii866, 150},
      {encAnsi1251, encUtf8, 150},     {encAscii866, encKoi8R, 150},
  };
  for (const auto& c : cases) {
    for (const bool last : {false, true}) {
      const std::string before = Written(c.outer, 30000);
      const std::string paragraph = Written(c.inner, c.size, 50000);
      const std::string after = last ? "" : Written(c.outer, 20000, 80000);
      std::string file = before;
      file.append(paragraph).append(after);
      const FileVerdict v = GuessFile(file);
      std::string name = Name(c.inner);
      name.append(" in ").append(Name(c.outer)).append(last ? " at the end" : "");
      EXPECT_EQ(v.status, DetectStatus::Mixed) << name;
      ASSERT_EQ(v.parts.size(), last ? 2U : 3U) << name;
      EXPECT_EQ(v.parts[1].firstLine, LinesIn(before) + 1) << name;
      EXPECT_EQ(v.parts[1].encoding, c.inner) << name;
      if (!last) {
        EXPECT_EQ(v.parts[2].firstLine, LinesIn(before + paragraph) + 1) << name;
        EXPECT_EQ(v.parts[2].encoding, c.outer) << name;
      }
      EXPECT_FALSE(v.partsSure) << name;
    }
  }
}

TEST(FileGuess, ALineNotValidInUtf8AmidUtf8IsAPartOfItsOwn) {
  // However few its letters: UTF-8 cannot read it, and the lines are named.
  const std::string before = Written(encUtf8, 20000);
  const std::string line = EncodeToSource(encAscii866, Ansi("Итог: 5 шт.\n"));
  std::string file = before;
  file.append(line).append(Written(encUtf8, 10000, 30000));
  const FileVerdict v = GuessFile(file);
  EXPECT_EQ(v.status, DetectStatus::Mixed);
  ASSERT_EQ(v.parts.size(), 3U);
  EXPECT_EQ(v.parts[0].encoding, encUtf8);
  EXPECT_EQ(v.parts[1].firstLine, LinesIn(before) + 1);
  EXPECT_EQ(v.parts[2].firstLine, LinesIn(before) + 2);
  EXPECT_EQ(v.parts[2].encoding, encUtf8);
}

TEST(FileGuess, OneEncodingThroughout) {
  for (int enc : {int(encAscii866), int(encKoi8R), int(encAnsi1251), int(encUtf8), int(encKoi7),
                  int(encIskra1030), int(encGostSev)}) {
    const std::string file = Written(enc, 400000);
    const FileVerdict v = GuessFile(file);
    EXPECT_EQ(v.status, DetectStatus::Ok) << Name(enc);
    EXPECT_TRUE(NamedAsShould(v.encoding, enc, file)) << Name(enc) << " " << Name(v.encoding);
    EXPECT_GT(v.confidence, 0.99) << Name(enc);
  }
  // A DOS text with framed tables between its paragraphs: the frames are pseudo-graphics
  // that the window's code page 866 has no equivalent for.
  std::string framed;
  const std::string rule = "\xC7" + std::string(40, '\xC4') + "\xB6\r\n";
  while (framed.size() < 300000) {
    framed += Written(encAscii866, 3000);
    for (int row = 0; row < 30; ++row) {
      framed += row % 3 == 0 ? rule
                             : "\xBA " + EncodeToSource(encAscii866, Ansi("Итого: 12,5")) +
                                   std::string(28, ' ') + "\xBA\r\n";
    }
  }
  const FileVerdict dos = GuessFile(framed);
  EXPECT_EQ(dos.status, DetectStatus::Ok);
  EXPECT_EQ(dos.encoding, encAscii866);

  // A few letters in another code are too little to call the file mixed.
  const std::string file = Written(encAnsi1251, 200000) +
                           EncodeToSource(encAscii866, Ansi("Да.\n")) +
                           Written(encAnsi1251, 200000);
  const FileVerdict v = GuessFile(file);
  EXPECT_EQ(v.status, DetectStatus::Ok);
  EXPECT_EQ(v.encoding, encAnsi1251);
}

TEST(FileGuess, ByteOrderMarksShortFilesAndNoText) {
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string_view("Hi")) utf16 += std::string{c, '\0'};
  utf16 += "\x1F\x04\x40\x04\x38\x04";  // При
  const FileVerdict wide = GuessFile(utf16);
  EXPECT_EQ(wide.status, DetectStatus::Ok);
  EXPECT_EQ(wide.encoding, encUtf16Le);

  // A short file is judged as a snippet is.
  const std::string shortFile = EncodeToSource(encKoi8R, Ansi("Короткая строка текста.\n"));
  const Detection snippet = DetectEncoding(shortFile);
  const FileVerdict small = GuessFile(shortFile);
  EXPECT_EQ(small.status, snippet.status);
  EXPECT_EQ(small.encoding, snippet.encoding);
  EXPECT_EQ(small.encoding, encKoi8R);

  EXPECT_EQ(GuessFile("").status, DetectStatus::Empty);
  EXPECT_EQ(GuessFile("plain ASCII\n").status, DetectStatus::Empty);
  std::string binary = Written(encAnsi1251, 50000);
  binary[30000] = '\0';
  EXPECT_EQ(GuessFile(binary).status, DetectStatus::Binary);
}

// English files in UTF-8 with a few characters beyond ASCII, as manual pages and copyright
// notes have them. Each read as a one-byte code once: a sign cut in two by the guess's
// blocks, no-break spaces, or roff's one-letter macros, which Iskra-1030 read as Russian
// prepositions («.B» as «.В»).
TEST(FileGuess, EnglishInUtf8WithAFewSigns) {
  std::string english;
  while (english.size() < FileGuess::kBlockSize) {
    english += "Permission is hereby granted, free of charge, to any person obtaining a copy\n";
  }
  std::string cut = english;
  cut.resize(FileGuess::kBlockSize - 11);
  cut += "Copyright \xC2\xA9 1992 by Example Group\n" + english;  // © over the block's end

  std::string spaces = ".TH PERL 1\n.SH SYNOPSIS\n";
  for (const char* option : {"sTtuUWX", "hv", "V", "cw", "d", "D", "pna", "F", "l", "0", "I"}) {
    spaces += "\t[\xC2\xA0\\fB\\-" + std::string(option) + "\\fR\xC2\xA0]\n";
  }

  std::string roff;
  for (int i = 0; i < 40; ++i) {
    roff +=
        ".TP\n.B \\-\\-armor\nCreate ASCII armored output.\n.PP\nSee the "
        "\xE2\x80\x9CKey Block\xE2\x80\x9D section; it won\xE2\x80\x99t be read.\n";
  }
  for (const std::string& file : {cut, spaces, roff}) {
    const FileVerdict v = GuessFile(file);
    EXPECT_EQ(v.encoding, encUtf8) << file.substr(0, 60);
    EXPECT_EQ(v.status, DetectStatus::Ok) << file.substr(0, 60);
  }
}

TEST(FileGuess, BlockSizesDoNotMatter) {
  const std::string files[] = {
      Written(encAscii866, 30000) + Written(encKoi8R, 30000),
      Written(encUtf8, 70000),
      Written(encAnsi1251, 9000),
  };
  for (const std::string& file : files) {
    const FileVerdict whole = GuessFile(file, file.size());
    for (std::size_t blockSize :
         {std::size_t{1}, std::size_t{7}, std::size_t{4095}, std::size_t{65537}}) {
      const FileVerdict v = GuessFile(file, blockSize);
      EXPECT_EQ(v.status, whole.status) << blockSize;
      EXPECT_EQ(v.encoding, whole.encoding) << blockSize;
      EXPECT_EQ(v.other, whole.other) << blockSize;
      EXPECT_EQ(v.changeLine, whole.changeLine) << blockSize;
      EXPECT_DOUBLE_EQ(v.confidence, whole.confidence) << blockSize;
      EXPECT_EQ(v.lines, whole.lines) << blockSize;
    }
  }
}

// Western and Central European text in its code reads as that code, for sure, from a line on;
// and the Latin readings never take Russian from it, nor Russian with English words.
TEST(DetectEncoding, TextInALatinCodeIsNoCyrillic) {
  struct Case {
    Encoding enc;
    const char* text;
  };
  const Case cases[] = {
      {encCp1252, "Les élèves étudient très sérieusement à l’école, même le samedi."},
      {encLatin1, "Die Größe der Straße müssen wir später noch prüfen."},
      {encCp1250, "Zażółć gęślą jaźń, bo jest już późno i ciemno za oknem."},
      {encLatin2, "Příliš žluťoučký kůň úpěl ďábelské ódy; všechno je v pořádku."},
      {encCp1250, "Az árvíztűrő tükörfúrógép működik, és senki sem félt tőle."},
  };
  for (const Case& c : cases) {
    const std::string bytes = InCode(c.enc, c.text);
    const Detection d = DetectEncoding(bytes);
    EXPECT_TRUE(IsLatin(d.encoding)) << c.text << ": " << Name(d.encoding);
    EXPECT_EQ(d.status, DetectStatus::Ok) << c.text;
    EXPECT_EQ(Decoded(d.encoding, bytes), Decoded(c.enc, bytes)) << c.text;
    std::string file;
    while (file.size() < 300000) file += bytes + "\n";
    const FileVerdict v = GuessFile(file, 4096);
    EXPECT_EQ(v.status, DetectStatus::Ok) << c.text;
    EXPECT_EQ(Decoded(v.encoding, bytes), Decoded(c.enc, bytes)) << c.text;
  }
  // Where the bytes above 0x7F are signs that windows-1251 reads alike, the text is what it
  // always was: 1251 leads.
  const Detection quotes = DetectEncoding(InCode(encCp1252, "It’s “quoted” — and that’s all."));
  EXPECT_EQ(quotes.encoding, encAnsi1251);

  for (int enc = 0; enc < kWindowTargetCount; ++enc) {
    for (const char* text : {"Файл README лежит в папке docs, а не в src/main.",
                             "Нажмите Enter, чтобы open the file, или Esc для выхода."}) {
      const std::string bytes = EncodeToSource(enc, Ansi(text));
      EXPECT_FALSE(IsLatin(DetectEncoding(bytes).encoding)) << text;
      EXPECT_FALSE(IsLatin(GuessFile(bytes).encoding)) << text;
    }
  }
}

// Russian whose letters an earlier wrong reading swapped and that was saved so: no reading
// reads like text, and none is sure, neither of a snippet nor of a whole file. Where the
// best reading reads bytes as nothing that another takes for letters, none is either.
TEST(DetectEncoding, NoReadingReadsLikeTextOfSwappedLetters) {
  const std::string text = HeldOut().substr(0, 3000);
  // Windows-1251 read as KOI8-R and saved in windows-1251, and the mirror.
  const CharTable& koi8 = CharsOf(encKoi8U);
  const CharTable ansi = Cp1251Chars();
  std::string saved1251;
  std::string savedKoi8;
  const CharEncoder to1251(encAnsi1251);
  const CharEncoder toKoi8(encKoi8U);
  const std::string asKoi8 = EncodeToSource(encKoi8R, text);
  for (char c : text) {
    const int b = to1251.ByteOf(koi8[static_cast<std::uint8_t>(c)]);
    if (b >= 0) saved1251.push_back(static_cast<char>(b));
  }
  for (char c : asKoi8) {
    const int b = toKoi8.ByteOf(ansi[static_cast<std::uint8_t>(c)]);
    if (b >= 0) savedKoi8.push_back(static_cast<char>(b));
  }
  for (const std::string& swapped : {saved1251, savedKoi8}) {
    const Detection d = DetectEncoding(swapped);
    EXPECT_EQ(d.status, DetectStatus::Unsure) << Name(d.encoding);
    EXPECT_TRUE(d.noTextReading) << Name(d.encoding);
    const FileVerdict v = GuessFile(swapped);
    EXPECT_EQ(v.status, DetectStatus::Unsure) << Name(v.encoding);
    EXPECT_TRUE(v.detail.noTextReading) << Name(v.encoding);
  }
  // The text itself, and Ukrainian, read like text.
  const Detection sound = DetectEncoding(text);
  EXPECT_EQ(sound.status, DetectStatus::Ok);
  EXPECT_FALSE(sound.noTextReading);
  std::string ukrainian;
  while (ukrainian.size() < 2000) {
    ukrainian += InCode(encKoi8U,
                        "Україна має багату історію. Її мова звучить лагідно, а пісні "
                        "співають у кожному селі; ґанок і подвір’я прибрані.\n");
  }
  EXPECT_FALSE(DetectEncoding(ukrainian).noTextReading);
  EXPECT_EQ(GuessFile(ukrainian).status, DetectStatus::Ok);

  // KOI-7 reads every byte above 0x7F as nothing, and Windows-1251 reads them as letters: a
  // stray one loses a letter, and KOI-7 is not sure; yet other readings do not read it like
  // text either, so it is no text that --repair may mend.
  std::string koi7 = EncodeToSource(encKoi7, HeldOut().substr(0, 2000));
  koi7[100] = '\xC1';
  const Detection holes = DetectEncoding(koi7);
  ASSERT_EQ(holes.encoding, encKoi7);
  EXPECT_TRUE(holes.losesLetters);
  EXPECT_EQ(holes.status, DetectStatus::Unsure);
  EXPECT_FALSE(holes.noTextReading);
}

TEST(EncodingRegistry, NamesAndWindowItems) {
  // No name goes to two encodings, and no item shows two.
  for (const EncodingInfo& info : Encodings()) {
    EXPECT_EQ(EncodingNamed(info.name), info.id);
    for (std::string_view alias : info.aliases) {
      if (!alias.empty()) {
        EXPECT_EQ(EncodingNamed(alias), info.id) << alias;
      }
    }
    if (info.sourceItem >= 0) {
      EXPECT_EQ(SourceOfItem(info.sourceItem), info.id);
    }
    if (info.targetItem >= 0) {
      EXPECT_EQ(TargetOfItem(info.targetItem), info.id);
    }
  }
  EXPECT_EQ(EncodingNamed("Windows-1251"), encAnsi1251);
  EXPECT_EQ(EncodingNamed("IBM866"), encAscii866);
  EXPECT_EQ(EncodingNamed("UTF-8"), encUtf8);
  EXPECT_EQ(EncodingNamed("CP1252"), encCp1252);
  EXPECT_EQ(EncodingNamed("latin2"), encLatin2);
  EXPECT_FALSE(IsTarget(encCp1250));
  EXPECT_FALSE(EncodingNamed("utf-32").has_value());
  EXPECT_FALSE(EncodingNamed("").has_value());
  EXPECT_FALSE(TargetOfItem(3).has_value());
  EXPECT_EQ(DetectStatusName(DetectStatus::Mixed), "mixed");
}

}  // namespace
}  // namespace vemor
