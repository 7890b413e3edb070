// The repair of text read in the wrong code: the codes' readings against glibc iconv, each
// kind of damage given back exactly, sound text of every kind left byte for byte, a file
// broken only in parts, characters the damage lost, and the naming of the damage.
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/detect.h"
#include "core/encoding/utf8.h"
#include "core/recode/block_driver.h"
#include "core/repair/codes.h"
#include "core/repair/other_alphabets.h"
#include "core/repair/repair.h"
#include "core/repair/repair_input.h"
#include "memory_files.h"

namespace vemor::repair {
namespace {

// The character iconv reads one byte as, or kNoChar.
char32_t IconvChar(std::string_view code, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", std::string(code).c_str());
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << code;  // NOLINT(performance-no-int-to-ptr)
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || outLeft != 4) return kNoChar;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
}

std::string Utf8(std::u32string_view text) {
  std::string out;
  char buffer[4];
  for (const char32_t c : text) out.append(buffer, EncodeUtf8(c, buffer));
  return out;
}

std::u32string Chars(std::string_view utf8) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(DecodeUtf8(utf8, pos));
  return out;
}

// One wrong reading done as a browser does it, through iconv: UTF-8 text written in
// `written`, its bytes read as `read` (an undefined byte 0x80..0x9F as its C1 control).
std::string Damage(std::string_view utf8, std::string_view written, std::string_view read) {
  std::string bytes;
  if (written == "UTF-8") {
    bytes = utf8;
  } else {
    for (const char32_t c : Chars(utf8)) {
      int found = -1;
      for (int b = 0; b < 256 && found < 0; ++b) {
        if (IconvChar(written, static_cast<unsigned char>(b)) == c) found = b;
      }
      EXPECT_GE(found, 0) << "no place for U+" << std::hex << static_cast<std::uint32_t>(c)
                          << " in " << written;
      bytes.push_back(static_cast<char>(found));
    }
  }
  std::u32string out;
  for (const char b : bytes) {
    char32_t c = IconvChar(read, static_cast<unsigned char>(b));
    if (c == kNoChar) c = static_cast<unsigned char>(b);
    out.push_back(c);
  }
  return Utf8(out);
}

// What the repair makes of a text stored in `stored`, fed in pieces of `piece` bytes.
std::string Repaired(std::string_view text, Encoding stored = encUtf8, RepairStats* stats = nullptr,
                     std::size_t piece = 0) {
  Repairer repairer(stored);
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) repairer.Feed(text.substr(at, piece));
  repairer.Finish();
  std::string out;
  repairer.Take(out);
  if (stats != nullptr) *stats = repairer.Stats();
  return out;
}

TEST(RepairCodes, ReadingsAgreeWithIconvAndUndefinedBytesAreC1Controls) {
  for (const Code code : {CodeOf(encAscii866), CodeOf(encKoi8R), CodeOf(encAnsi1251),
                          CodeOf(encIso88595), CodeOf(encMacCyrillic), CodeOf(encIbm855),
                          CodeOf(encKoi8U), CodeOf(encCp1125), kLatin1, kCp1252}) {
    const CharTable& chars = ReadingOf(code);
    const CodeWriters& writers = CodeWriters::Get();
    for (int b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      char32_t want = IconvChar(CodeIconvName(code), static_cast<unsigned char>(b));
      if (want == kNoChar && b >= 0x80 && b < 0xA0) want = static_cast<char32_t>(b);
      EXPECT_EQ(chars[b], want) << CodeName(code) << " byte " << std::hex << b;
      // The way back gives the byte (or the lower of two bytes that read alike).
      ASSERT_NE(writers.CodesOf(chars[b]) & CodeBit(code), 0) << CodeName(code) << " " << b;
      EXPECT_EQ(chars[writers.ByteOf(code, chars[b])], chars[b]);
    }
  }
  // The bytes browsers read as C1 controls, as they are.
  EXPECT_EQ(ReadingOf(Code::Cp1251)[0x98], char32_t{0x98});
  for (const int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(ReadingOf(kCp1252)[b], static_cast<char32_t>(b));
  }
}

// A long line of one-letter words reads about as well through a rarer chain of two layers
// («У, Р, …» from «и, в, …» broken as UTF-8 read as 866, through IBM855 read as 1251 first):
// of two chains that both give text, the second layer must earn its place.
// A word said over and over adds to the evidence no more than said once: «и» broken as
// windows-1251 read as code page 866 («ш») reads a little better through KOI8-R read as
// IBM855 («У»), which ten times over would make a third text.
TEST(Repair, AWordSaidOverAndOverIsNoMoreEvidence) {
  std::string line;
  for (int i = 0; i < 10; ++i) line += "Windows, и, ";
  line += "Windows\n";
  const std::string broken = Damage(line, "CP1251", "CP866");
  const std::string repaired = Repaired(broken);
  EXPECT_TRUE(repaired == line || repaired == broken) << repaired;
}

TEST(Repair, ATextBrokenOnceIsNotTakenForOneBrokenTwice) {
  std::string line = "и в и в";
  for (int i = 0; i < 24; ++i) line += ", и, в";
  line += " и в не Windows.";
  const std::string text = line + "\nМосква.\nчеловек.\n";
  EXPECT_EQ(Repaired(Damage(text, "UTF-8", "CP866")), text);
}

// Each kind of damage, on a word and on a sentence, comes back exactly.
TEST(Repair, GivesBackEveryKindOfDamage) {
  const std::string word = "Привет";
  const std::string sentence =
      "Съешь же ещё этих мягких французских булок, да выпей чаю — «сказал» он.";
  const std::string plainSentence = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
  struct Case {
    const char* chain;  // as the repair names it
    std::vector<std::pair<const char*, const char*>> steps;
    const char* brokenWord;  // the word as the damage shows it
  };
  const std::vector<Case> cases = {
      {"utf8 read as 1251", {{"UTF-8", "CP1251"}}, "РџСЂРёРІРµС‚"},
      {"utf8 read as 1252", {{"UTF-8", "CP1252"}}, "ÐŸÑ€Ð¸Ð²ÐµÑ‚"},
      {"utf8 read as latin1", {{"UTF-8", "ISO-8859-1"}}, nullptr},
      {"utf8 read as koi8", {{"UTF-8", "KOI8-R"}}, "п÷я─п╦п╡п╣я┌"},
      {"utf8 read as 866", {{"UTF-8", "CP866"}}, "╨Я╤А╨╕╨▓╨╡╤В"},
      {"1251 read as koi8", {{"CP1251", "KOI8-R"}}, "оПХБЕР"},
      {"koi8 read as 1251", {{"KOI8-R", "CP1251"}}, "рТЙЧЕФ"},
      {"866 read as 1251", {{"CP866", "CP1251"}}, "ЏаЁўҐв"},
      {"1251 read as 1252", {{"CP1251", "CP1252"}}, "Ïðèâåò"},
      {"utf8 read as 1251, then utf8 read as 1251",
       {{"UTF-8", "CP1251"}, {"UTF-8", "CP1251"}},
       nullptr},
      {"utf8 read as 1252, then utf8 read as 1251",
       {{"UTF-8", "CP1252"}, {"UTF-8", "CP1251"}},
       nullptr},
  };
  for (const Case& c : cases) {
    // KOI8-R and code page 866 have no dash or guillemets: a text written in them has none.
    const std::string_view first = c.steps.front().first;
    const std::string& text = first == "KOI8-R" || first == "CP866" ? plainSentence : sentence;
    std::string brokenWord = word;
    std::string brokenSentence = text;
    for (const auto& [written, read] : c.steps) {
      brokenWord = Damage(brokenWord, written, read);
      brokenSentence = Damage(brokenSentence, written, read);
    }
    if (c.brokenWord != nullptr) {
      EXPECT_EQ(brokenWord, c.brokenWord) << c.chain;
    }
    EXPECT_EQ(Repaired(brokenWord), word) << c.chain << ": " << brokenWord;
    EXPECT_EQ(Repaired(brokenSentence + "\n"), text + "\n") << c.chain << ": " << brokenSentence;
    const RepairPlan plan = FindLayers(brokenSentence, encUtf8);
    EXPECT_EQ(ChainText(plan.chain), c.chain);
    EXPECT_GE(plan.confidence, 0.9) << c.chain;
  }
}

// Text broken and then kept in a one-byte code is repaired in that code.
TEST(Repair, RepairsTextKeptInAOneByteCode) {
  // «Ïðèâåò, ìèð» (1251 read as 1252) kept in windows-1252 is windows-1251 as it stands: the
  // guess reads it so, and there is nothing left to repair.
  const std::string kept1252 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\n";
  EXPECT_EQ(StoredCodeOf(kept1252 + kept1252), encAnsi1251);
  EXPECT_EQ(Repaired(kept1252, encAnsi1251), kept1252);
  // Windows-1251 «Привет мир» taken for KOI8-R («оПХБЕР ЛХП»), as --from koi8 takes it,
  // comes back as KOI8-R «Привет мир».
  const std::string swapped = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0\n";
  const std::string want = "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2\n";
  EXPECT_EQ(Repaired(swapped, encKoi8R), want);
}

// UTF-8 text written in a one-byte code, «?» for a character the code lacks, as a converter
// that replaces them writes it.
std::string KeptIn(std::string_view utf8, Encoding code) {
  const CodeWriters& writers = CodeWriters::Get();
  std::string bytes;
  for (const char32_t c : Chars(utf8)) {
    const bool has = c < 0x80 || (writers.CodesOf(c) & CodeBit(CodeOf(code))) != 0;
    bytes.push_back(has ? static_cast<char>(c < 0x80 ? c : writers.ByteOf(CodeOf(code), c)) : '?');
  }
  return bytes;
}

// Letters that a wrong reading swapped, kept in a one-byte code: what a converter from KOI8-R
// to windows-1251 makes of a file in windows-1251 already, its mirror, and the same between
// KOI8-R and code page 866. The guess reads such bytes as no code's text, and may take them for
// another code; the code they are kept in is found, the text comes back in it, and the damage
// is named with it. A character that the code kept in lacked («ё», which KOI8-R reads as a
// frame or windows-1251 as «Ј») was lost as «?», and stays so.
TEST(Repair, GivesBackSwappedLettersKeptInAOneByteCode) {
  const std::string text =
      "Дом стоял последним на улице, дальше начинался ельник.\n"
      "По вечерам оттуда тянуло сыростью и смолой, и бабушка запирала ставни.\n"
      "Ещё через год она привыкла и сама ходила туда за грибами.\n";
  std::string lost = text;
  lost.replace(lost.find("Ещё"), std::string_view("Ещё").size(), "Ещ?");
  struct Case {
    const char* written;
    const char* read;
    Encoding kept;
    const char* named;
    bool losesYo;
  };
  const std::vector<Case> cases = {
      {"CP1251", "KOI8-R", encAnsi1251, "1251 read as koi8, saved as 1251", true},
      {"KOI8-R", "CP1251", encKoi8R, "koi8 read as 1251, saved as koi8", true},
      {"KOI8-R", "CP866", encKoi8R, "koi8 read as 866, saved as koi8", false},
      {"CP866", "KOI8-R", encAscii866, "866 read as koi8, saved as 866", false},
  };
  for (const Case& c : cases) {
    const std::string broken = KeptIn(Damage(text, c.written, c.read), c.kept);
    EXPECT_EQ(StoredCodeOf(broken), c.kept) << c.named;
    // Also after a long title page in ASCII, as e-books often have.
    std::string titled;
    while (titled.size() < 4096) titled += "Project: a book of short stories, edition 2\n\n";
    EXPECT_EQ(StoredCodeOf(titled + broken), c.kept) << c.named << ", titled";
    EXPECT_EQ(Repaired(broken, c.kept), KeptIn(c.losesYo ? lost : text, c.kept)) << c.named;
    const RepairPlan plan = FindLayers(broken, c.kept);
    EXPECT_TRUE(PlanText(plan).starts_with(std::string(c.named) + " (")) << PlanText(plan);
    EXPECT_GE(plan.confidence, 0.9) << c.named;
    // Sound, the same text is read in its code, and has no damage.
    const std::string sound = KeptIn(text, c.kept);
    EXPECT_EQ(StoredCodeOf(sound), c.kept) << c.named;
    EXPECT_EQ(FindLayers(sound, c.kept).chain.depth, 0) << c.named;
  }
}

// Sound text never changes: Russian in every code, English, and Western text with accents
// that a Cyrillic reading could take for broken Russian.
TEST(Repair, LeavesSoundTextByteForByte) {
  const std::string russian =
      "Утром мы выехали рано — ещё до рассвета.\n"
      "«Ты взял карту?» — спросила Катя.\n"
      "Да.\n"
      "Итого: 1500 рублей, 3 шт., № 14.\n"
      // Latin words with Cyrillic look-alikes in them, and a name: no code reads them
      // better but as frames among letters.
      "\t\t-- \"Mеthоdist Rесоrdеr\"\n"
      "\t\t-- Гюйо\n"
      // Code page 866 read as KOI8-R reads it better, with frames amid the words.
      " 12,4 ГБ из 256 ГБ\n"
      // Code page 866 read as windows-1251 reads the run of letters better, as frames.
      " \\UНННННННН  симв\n";
  const std::string western =
      "The café serves crème brûlée; naïve tourists order it.\n"
      "Müller's Straße in Köln, Señor Núñez, déjà vu, Århus, façade.\n"
      "© 2021 Société Générale. Price: £12, ±5%, 30°C.\n";
  EXPECT_EQ(Repaired(russian), russian);
  EXPECT_EQ(Repaired(western), western);
  // A Cyrillic look-alike typed into a Latin word, which MacCyrillic read as windows-1251
  // reads as a rarer letter still («IMЌO»).
  const std::string lookAlike = "то IMНO, а IMНO мы не лечим.\nЭто же IBM!";
  EXPECT_EQ(Repaired(lookAlike), lookAlike);
  EXPECT_EQ(Repaired("Plain English, nothing to do.\r\n"), "Plain English, nothing to do.\r\n");
  for (const Code code :
       {CodeOf(encAscii866), CodeOf(encKoi8R), CodeOf(encAnsi1251), CodeOf(encIso88595),
        CodeOf(encMacCyrillic), CodeOf(encIbm855), CodeOf(encKoi8U), CodeOf(encCp1125)}) {
    std::string bytes;
    const CodeWriters& writers = CodeWriters::Get();
    for (const char32_t c : Chars(russian)) {
      const bool has = c < 0x80 || (writers.CodesOf(c) & CodeBit(code)) != 0;
      bytes.push_back(has ? static_cast<char>(c < 0x80 ? c : writers.ByteOf(code, c)) : '-');
    }
    EXPECT_EQ(Repaired(bytes, EncodingOf(code)), bytes) << CodeName(code);
  }
  // The same Western text in windows-1252, read as the windows-1251 the guess would take.
  const std::string latin =
      "caf\xE9 cr\xE8me br\xFBl\xE9"
      "e, na\xEFve, M\xFCller, Stra\xDF"
      "e\n";
  EXPECT_EQ(Repaired(latin, encAnsi1251), latin);
}

// In a file broken in parts, each part is repaired by its own chain and sound lines stay;
// a line of a few letters follows its neighbours.
TEST(Repair, RepairsBrokenLinesAndKeepsSoundOnes) {
  const std::string a = "Дорога шла вдоль реки, и туман лежал над водой так густо.";
  const std::string b = "К обеду солнце разогнало туман, и стало жарко.";
  const std::string shortLine = "Да.";
  const std::string text = a + "\n" + Damage(b, "UTF-8", "CP1251") + "\r\n" +
                           Damage(shortLine, "UTF-8", "CP1251") + "\n" +
                           Damage(a, "UTF-8", "CP1251") + "\n" + b + "\n" +
                           Damage(b, "CP1251", "KOI8-R") + "\n" + "English line.\n" + a;
  const std::string want = a + "\n" + b + "\r\n" + shortLine + "\n" + a + "\n" + b + "\n" + b +
                           "\n" + "English line.\n" + a;
  RepairStats stats;
  EXPECT_EQ(Repaired(text, encUtf8, &stats), want);
  EXPECT_EQ(stats.lines, 8U);
  EXPECT_EQ(stats.repairedLines, 4U);
  EXPECT_EQ(stats.lost, 0U);
  // Fed a few bytes at a time, the same.
  EXPECT_EQ(Repaired(text, encUtf8, nullptr, 7), want);
  // A short sound line next to swapped ones stays, though the swap makes capitals of it.
  const std::string swapped = "переполнение сдвига при чтении файла %s\n";
  const std::string after = "вкл\nпропускается каталог %s\n";
  EXPECT_EQ(Repaired(Damage(swapped, "CP1251", "KOI8-R") + after), swapped + after);
}

// A pass over the repair counts the bytes of the file, not those of the repaired text,
// which is shorter: the bar and the summary tell how much of the file is done.
TEST(Repair, APassCountsTheFilesBytes) {
  const std::string line = "Дорога шла вдоль реки, и туман лежал над водой.\n";
  std::string broken;
  for (int i = 0; i < 2000; ++i) broken += Damage(line, "UTF-8", "CP1251");
  test::PiecewiseInput file(broken, 3, 5000);
  RepairingInput in(file, encUtf8);
  test::MemoryOutput out;
  const PassResult r = RunPass(PassKind::Recode, Settings{.SrcCode = encUtf8, .DstCode = encUtf8},
                               in, out, {}, {}, {.blockSize = 4096});
  ASSERT_TRUE(r.ok()) << r.error.message();
  EXPECT_EQ(r.bytesRead, broken.size());
  EXPECT_LT(out.bytes.size(), broken.size() * 3 / 4);
}

// A line of a letter or two tells nothing on its own: in a file broken one way it follows
// the lines around it, whichever the damage. And a line that by chance reads a little better
// through another code («ГБ» of KOI8-R read as windows-1251 reads better taken for code page
// 866, as frames) takes the chain its neighbours agree on.
TEST(Repair, ShortLinesFollowTheDamageAroundThem) {
  const std::string text =
      " [-F УСТРОЙСТВО] [--file=УСТРОЙСТВО]\n"
      "\n"
      "но 12,4 ГБ из 256 ГБ\n"
      "Взять с собой в дорогу на выходные:\n"
      "10 ГБ.\n"
      "- паспорт\n"
      "Т\n"
      "ещё 2 пары носков\n"
      "- О\n"
      "Сохранить изменения перед выходом? Да, нет, отмена.\n"
      "ьте: ss -tlnp\n"
      "Готово\n"
      "В";
  for (const auto& [written, read] :
       std::vector<std::pair<const char*, const char*>>{{"CP1251", "KOI8-R"},
                                                        {"KOI8-R", "CP1251"},
                                                        {"CP866", "CP1251"},
                                                        {"UTF-8", "CP1251"},
                                                        {"UTF-8", "KOI8-R"}}) {
    EXPECT_EQ(Repaired(Damage(text, written, read)), text) << written << " read as " << read;
  }
}

// windows-1251 read as KOI8-R turns small letters into capitals of others, which the model
// reads about as well as any words in capitals: such a line is still searched, one broken
// word of eight letters is evidence enough, and a word cut short at the start of a text
// takes the chain of the line after it though its repair reads unlike text. Sound, each
// stays as it is.
TEST(Repair, GivesBackLettersSwappedIntoCapitals) {
  for (const std::string text :
       {"с обратной косой чертой\n", "подумала\n",
        "рд Шоу\nЗаблуждение не перестаёт быть заблуждением оттого, что его разделяют многие.\n",
        "вне диапазона\nпереполнение после ослабления\nпереполнение оверлейной заглушки\n"}) {
    EXPECT_EQ(Repaired(Damage(text, "CP1251", "KOI8-R")), text) << text;
    EXPECT_EQ(Repaired(Damage(text, "KOI8-R", "CP1251")), text) << text;
    EXPECT_EQ(Repaired(text), text);
  }
}

// The two directions of the swap of windows-1251 and KOI8-R read a line back about as well by
// pairs of letters («кныпро трфудме» for «ильном порядке»), and a heading in capitals that
// the swap made small letters of reads better by pairs than in capitals: triples of letters
// tell them.
TEST(Repair, TellsTheDirectionOfTheSwapByTriplesOfLetters) {
  const struct {
    const char* text;
    const char* written;
    const char* read;
  } cases[] = {
      {"ильном порядке.\n", "KOI8-R", "CP1251"},
      {"Compaq Internet (13 клавиш)\n", "CP1251", "KOI8-R"},
      {"СМ. ТАКЖЕ\n", "KOI8-R", "CP1251"},
      {"ФАЙЛЫ\n", "KOI8-R", "CP1251"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Repaired(Damage(c.text, c.written, c.read)), c.text) << c.written << " " << c.text;
  }
}

// A text in capitals is sound, though a few of its lines read better swapped as windows-1251
// and KOI8-R («.ЯНЯ», «НЬЮ-ГЭМПШИР»), and the short lines around must not follow them; the
// same text swapped is given back.
TEST(Repair, LeavesATextInCapitals) {
  const std::string text =
      "АППЕТИТ ПРИХОДИТ... И УХОДИТ, А КУШАТЬ ХОЧЕТСЯ ВСЕГДА.\n"
      "\t\t-- ЕВГЕНИЙ КАЩЕЕВ\n"
      ".COM .BAT .BAT .ЯНЯ .BAT .ЯНЯ .COM .BAT.\n"
      "ТСОНГА\n"
      "НЬЮ-ГЭМПШИР\n"
      "\t\t-- ГЮГО\n"
      "ВНИМАНИЕ! НЕ ВЫКЛЮЧАЙТЕ КОМПЬЮТЕР.\n"
      "БЕЗОПАСНЫМ БЫВАЕТ СЕКС, НО НЕ ЛЮБОВЬ.\n";
  EXPECT_EQ(Repaired(text), text);
  EXPECT_EQ(Repaired(Damage(text, "CP1251", "KOI8-R")), text);
}

// Sound text in the other Cyrillic alphabets, which the letter model reads as Russian with
// rare signs in it, stays as it is; the wrong readings of Russian are told from it.
TEST(Repair, LeavesTextInOtherCyrillicAlphabets) {
  const std::string text =
      "\\\"EEEE\\\" не підтримується при введенні\n"
      "Помилка SSL: %s\n"
      "Цільовий файл є каталогом\n"
      "тохарійська A\n"
      "%13lu %s резервної пам’яті загалом\n"
      "сапотецька (Гуїлья)\n"
      "Аква-Ібам\n"
      "\\t-W\\tСтатистичні дані щодо резервної пам'яті на диску [A_SWAP]\n"
      "те ж, що і --format=posix\n"
      "%s: немагчыма выдаліць\n"
      "Паўднёвы Ланаа\n"
      "Сен-Сен-Дэні\n"
      "Добављам категорије\n"
      "Төменгі контейнер\n"
      "Қалыпты өлшемі\n";
  EXPECT_EQ(Repaired(text), text);
  // Names in them read as rare words by triples of letters; what a wrong code makes of them
  // («Гванев», windows-1251 read as ISO-8859-5) reads as rarer ones, or as frames.
  const std::string names =
      "Верхні заходні\nУры\nУрузган\nУсулутан\nЮта\nУтай Тані\nУтрэхт\nУтар-Прадэш\nУўс\n"
      "пътят е прекалено дълъг за външен филтър\n";
  EXPECT_EQ(Repaired(names), names);

  const struct {
    const char* line;
    OtherAlphabet judged;
  } cases[] = {
      {"Цільовий файл є каталогом", OtherAlphabet::Evident},
      {"Паўднёвы Ланаа", OtherAlphabet::Evident},
      {"Добављам категорије", OtherAlphabet::Evident},
      {"ІМ'Я", OtherAlphabet::Possible},
      {"Привет, мир", OtherAlphabet::None},
      {"РџСЂРёРІРµС‚", OtherAlphabet::None},    // UTF-8 read as windows-1251
      {"Ђўбва «Ёп)", OtherAlphabet::None},      // code page 866 read as windows-1251
      {"ЮЈФОПУФЙ", OtherAlphabet::None},        // KOI8-R read as windows-1251
      {"п÷я─п╦", OtherAlphabet::None},          // UTF-8 read as KOI8-R
      {"Заяўка і щасце", OtherAlphabet::None},  // Belarusian has no «щ»
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeOtherAlphabet(Chars(c.line)), c.judged) << c.line;
}

// Russian in the spelling before 1918, which the model reads as rare («срокъ.» reads better
// as what the swap of windows-1251 and KOI8-R makes of it), stays as it is.
TEST(Repair, LeavesRussianInTheSpellingBefore1918) {
  std::string text = "срокъ.\n";
  for (int i = 0; i < 70; ++i) {
    text += "Всё смѣшалось въ домѣ Облонскихъ, и жена узнала, что мужъ былъ въ связи.\n";
  }
  text += "старъ.\nмигъ...\nсапогъ.\nПоложеніе это продолжалось уже третій день.\n";
  EXPECT_EQ(Repaired(text), text);
}

// A short line follows only a broken line near it: one broken line far above leaves «Я»
// and «Он» as they are, though the swap reads them about as well («с», «пО»).
TEST(Repair, ShortLinesFollowOnlyANearBrokenLine) {
  const std::string broken = "Привет, мир! Как дела у тебя сегодня?\n";
  std::string sound;
  for (int i = 0; i < 70; ++i) {
    sound += "Всё смешалось в доме Облонских, и жена узнала, что муж был в связи.\n";
  }
  sound += "Да.\nНет!\nЯ\nОн\n";
  EXPECT_EQ(Repaired(Damage(broken, "CP1251", "KOI8-R") + sound), broken + sound);
  // Blank lines put no distance between lines of text.
  const std::string spaced = "Да.\n" + std::string(12, '\n') + broken;
  EXPECT_EQ(Repaired(Damage(spaced, "CP1251", "KOI8-R")), spaced);
}

// A table drawn in frames stays as it is, and one that code page 866 read as windows-1251
// made letters of («ЙНННН»») comes back, frames and all.
TEST(Repair, LeavesFramesAndGivesThemBack) {
  const std::string table =
      "╔══════════════╤═══════════╗\n"
      "║ Наименование │ Количество║\n"
      "╟──────────────┼───────────╢\n"
      "║ Стол         │         2 ║\n"
      "╚══════════════╧═══════════╝\n"
      "┌───────────────────────┐\n"
      "│Главное меню           │\n"
      "│  1. Ввод данных       │\n"
      "└───────────────────────┘\n";
  EXPECT_EQ(Repaired(table), table);
  EXPECT_EQ(Repaired(Damage(table, "CP866", "CP1251")), table);
}

// A line whose Russian words stand beside a pattern of signs, which reads unlike text in
// any code, is still repaired on its words.
TEST(Repair, RepairsWordsBesideAPatternOfSigns) {
  const std::string text =
      "Каждый РЕЖИМ задаётся в форме «[ugoa]*([-+=]([rwxXst]*|[ugo]))+|[-+=][0-7]+».\n";
  for (const auto& [written, read] : {std::pair{"CP1251", "KOI8-R"}, {"UTF-8", "CP1251"}}) {
    EXPECT_EQ(Repaired(Damage(text, written, read)), text) << written << " read as " << read;
  }
  EXPECT_EQ(Repaired(text), text);
}

// A character the damage lost is never made up: it stays lost, counted with its line.
TEST(Repair, ReportsCharactersTheDamageLost) {
  const std::string line = "Итак, мы снова здесь, и снова идёт дождь.";
  const std::string broken = Damage(line, "UTF-8", "CP1251");
  // «И» is D0 98 in UTF-8; windows-1251 has no 0x98, and an editor wrote '?' for it.
  const std::string withQuestion = "Р?" + broken.substr(std::string("Р\xC2\x98").size());
  // And a dropped byte: «к» (D0 BA) lost its D0, read as «Р».
  std::string dropped = broken;
  const std::size_t k = dropped.find("Рє");
  ASSERT_NE(k, std::string::npos);
  dropped.erase(k, std::string("Р").size());
  const std::string text = "Хорошая строка.\n" + withQuestion + "\n" + dropped + "\n";
  RepairStats stats;
  const std::string out = Repaired(text, encUtf8, &stats);
  EXPECT_EQ(out,
            "Хорошая строка.\n\uFFFDтак, мы снова здесь, и снова идёт дождь.\n"
            "Ита\uFFFD, мы снова здесь, и снова идёт дождь.\n");
  EXPECT_EQ(stats.lost, 2U);
  EXPECT_EQ(stats.firstLostLine, 2U);
}

// A line longer than the repairer takes at once is repaired in pieces, cut at spaces,
// whatever the pieces it is fed in.
TEST(Repair, RepairsALineLongerThanAPiece) {
  std::string line;
  while (line.size() < Repairer::kMaxLine * 2 + 1000) line += "Над рекой поднимался пар. ";
  const std::string broken = Damage(line, "UTF-8", "CP1251");
  RepairStats stats;
  // Compared as a whole: a difference would print megabytes.
  EXPECT_TRUE(Repaired(broken + "\n", encUtf8, &stats, 4093) == line + "\n");
  EXPECT_EQ(stats.lines, 1U);
  EXPECT_GT(stats.repairedLines, 3U);  // the pieces
}

TEST(Repair, NamesTheDamage) {
  RepairPlan plan;
  EXPECT_EQ(PlanText(plan), "no damage found");
  plan.chain.depth = 2;
  plan.chain.layers[0] = {kUtf8, kCp1252};
  plan.chain.layers[1] = {kUtf8, Code::Cp1251};
  plan.confidence = 0.987;
  plan.otherLines = 2;
  EXPECT_EQ(PlanText(plan),
            "utf8 read as 1252, then utf8 read as 1251 (98%), and 2 lines otherwise");
  // A text with no damage, and one whose lines are broken alike.
  EXPECT_EQ(FindLayers("Всё в порядке, ничего не сломано.\n", encUtf8).chain.depth, 0);
  const RepairPlan found =
      FindLayers(Damage("Всё в порядке, ничего не сломано.\n", "UTF-8", "CP1251"), encUtf8);
  // Named, and sure of it, whatever figure the tuning gives.
  EXPECT_EQ(ChainText(found.chain), "utf8 read as 1251");
  EXPECT_GE(found.confidence, 0.9);
  EXPECT_EQ(found.otherLines, 0U);
}

// Reading lines ahead on threads. A text of many groups of batches: sound lines of every kind
// (some read unlike sound text, and are searched), then the same broken as UTF-8 read as
// windows-1251, then as windows-1251 read as KOI8-R, so that the chain the lines are expected
// to meet changes amid a group; short lines that follow their neighbours, characters the
// damage lost, a line longer than the repairer takes at once, CR LF ends and a last line
// without one.
std::string TextToReadAhead() {
  std::string sound;
  for (const char* name : {"prose", "technical", "messages", "lists", "dialogue", "poetry"}) {
    std::ifstream in(std::string(VEMOR_TEST_DATA_DIR "/realistic/") + name + ".txt",
                     std::ios::binary);
    sound.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_GT(sound.size(), 30000U);
  // Broken through the tables, as iconv would be too slow for so much text.
  const auto damage = [](std::string_view utf8, Code written, Code read) {
    std::string bytes;
    if (written == kUtf8) {
      bytes = utf8;
    } else {
      for (const char32_t c : Chars(utf8)) {
        const bool has = c < 0x80 || (CodeWriters::Get().CodesOf(c) & CodeBit(written)) != 0;
        bytes.push_back(
            has ? static_cast<char>(c < 0x80 ? c : CodeWriters::Get().ByteOf(written, c)) : '?');
      }
    }
    std::u32string out;
    for (const char b : bytes) out.push_back(ReadingOf(read)[static_cast<unsigned char>(b)]);
    return Utf8(out);
  };
  // A lost character: «И» is D0 98 in UTF-8, and a program wrote '?' for the 0x98.
  const std::string broken =
      damage("Итак, мы снова здесь, и снова идёт дождь.", kUtf8, Code::Cp1251);
  const std::string lost = "Р?" + broken.substr(std::string("Р\xC2\x98").size());
  std::string text;
  for (int round = 0; round < 3; ++round) {
    text += sound;
    text += damage(sound, kUtf8, Code::Cp1251);
    text += lost + "\r\n";
    text += "В\nи\r\n";
    text += damage(sound, Code::Cp1251, Code::Koi8R);
  }
  std::string line;
  while (line.size() < Repairer::kMaxLine + 5000) line += "Над рекой поднимался пар. ";
  text += damage(line, kUtf8, Code::Cp1251) + "\n" + sound + "Последняя строка";
  return text;
}

bool SameStats(const RepairStats& a, const RepairStats& b) {
  return a.lines == b.lines && a.repairedLines == b.repairedLines && a.lost == b.lost &&
         a.firstLostLine == b.firstLostLine && a.mainChain == b.mainChain &&
         a.mainChars == b.mainChars && a.mainLines == b.mainLines &&
         a.nonAsciiChars == b.nonAsciiChars && a.evidence == b.evidence &&
         a.repairedChars == b.repairedChars;
}

struct Decided {
  std::string bytes;
  RepairStats stats;
};

// What each call of Feed (and the Finish) decided, fed in pieces of `piece` bytes.
std::vector<Decided> DecidedByEachCall(std::string_view text, unsigned workers, std::size_t piece) {
  Repairer repairer(encUtf8, workers);
  std::vector<Decided> calls;
  const auto take = [&](bool wait) {
    Decided d;
    while (repairer.TakeFed(d.bytes, d.stats, wait)) {
      calls.push_back(std::move(d));
      d = {};
    }
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    repairer.Feed(text.substr(at, piece));
    take(false);
  }
  repairer.Finish();
  take(true);
  return calls;
}

// Read ahead or not, each call of Feed decides the same bytes, with the same stats.
TEST(RepairAhead, DecidesWhatEachCallDecidedWithoutThreads) {
  const std::string text = TextToReadAhead();
  ASSERT_GT(text.size(), 2 * Repairer::kAheadBytes);
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}}) {
    const std::vector<Decided> alone = DecidedByEachCall(text, 0, piece);
    ASSERT_EQ(alone.size(), (text.size() + piece - 1) / piece + 1);
    std::string repaired;
    for (const Decided& d : alone) repaired += d.bytes;
    // The text is broken enough, and sound enough, to tell.
    EXPECT_GT(alone.back().stats.repairedLines, 500U);
    EXPECT_GT(alone.back().stats.lost, 0U);
    EXPECT_NE(alone.back().stats.mainChain.depth, 0);
    EXPECT_TRUE(repaired.size() < text.size() * 9 / 10);
    for (const unsigned workers : {1U, 3U}) {
      const std::vector<Decided> ahead = DecidedByEachCall(text, workers, piece);
      ASSERT_EQ(ahead.size(), alone.size()) << workers << " workers, pieces of " << piece;
      for (std::size_t i = 0; i < alone.size(); ++i) {
        // Compared as wholes: a difference would print a megabyte.
        EXPECT_TRUE(ahead[i].bytes == alone[i].bytes) << workers << " workers, call " << i;
        EXPECT_TRUE(SameStats(ahead[i].stats, alone[i].stats)) << workers << " workers, call " << i;
      }
    }
  }
}

// A source that gives its bytes in pieces, then fails.
class FailingInput final : public InputFile {
 public:
  FailingInput(std::string bytes, std::size_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
  std::int64_t Size() const override { return 0; }
  FileId Id() const override { return {}; }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override {
    if (pos_ >= failAt_) {
      ec = std::make_error_code(std::errc::io_error);
      return 0;
    }
    const std::size_t n = std::min({buffer.size(), bytes_.size() - pos_, failAt_ - pos_});
    std::copy_n(bytes_.data() + pos_, n, buffer.data());
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t failAt_;
};

// Through RepairingInput each read gives the same bytes, the same count of the source's
// bytes and the same stats, read ahead or not, to the end or to a failure of the source.
TEST(RepairAhead, ARepairingInputReadsTheSame) {
  const std::string text = TextToReadAhead();
  struct Step {
    std::string bytes;
    std::uint64_t sourceBytes = 0;
    RepairStats stats;
    std::error_code ec;
  };
  const auto steps = [&](unsigned workers, std::size_t failAt) {
    FailingInput source(text, failAt);
    RepairingInput in(source, encUtf8, workers);
    std::vector<Step> out;
    std::vector<char> buffer(300000);
    for (;;) {
      Step step;
      const std::size_t n = in.Read(buffer, step.ec);
      step.bytes.assign(buffer.data(), n);
      step.sourceBytes = in.SourceBytes().value_or(0);
      step.stats = in.Stats();
      const bool end = n == 0;
      out.push_back(std::move(step));
      if (end) return out;
    }
  };
  for (const std::size_t failAt : {text.size() + 1, text.size() * 2 / 3}) {
    const std::vector<Step> alone = steps(0, failAt);
    EXPECT_EQ(alone.back().ec.value() != 0, failAt < text.size());
    const std::vector<Step> ahead = steps(3, failAt);
    ASSERT_EQ(ahead.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_TRUE(ahead[i].bytes == alone[i].bytes) << "read " << i;
      EXPECT_EQ(ahead[i].sourceBytes, alone[i].sourceBytes) << "read " << i;
      EXPECT_TRUE(SameStats(ahead[i].stats, alone[i].stats)) << "read " << i;
      EXPECT_EQ(ahead[i].ec, alone[i].ec) << "read " << i;
    }
  }
}

}  // namespace
}  // namespace vemor::repair
