// Fuzzes the repair and the guess of the stored code together. The first input byte
// chooses what is checked:
//   - any bytes: the guess, the naming of the damage and the repair never fail, the repair
//     gives the same fed in pieces of any size as fed whole, and valid UTF-8 stays valid;
//   - Russian text made of words the input picks, sound: the repair leaves it byte for byte
//     in UTF-8 and in the one-byte codes;
//   - the same text broken by one or two wrong readings the input picks: each line comes
//     back as it was written, or stays as it was broken; never anything else. So does a text
//     broken once from a one-byte code and kept in that code again (windows-1251 read as
//     KOI8-R and saved in windows-1251). Sound and broken by turns, the repair read ahead on
//     threads gives the same bytes as without.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "core/encoding/utf8.h"
#include "core/repair/codes.h"
#include "core/repair/repair.h"

namespace {

using namespace vemor;
using namespace vemor::repair;

constexpr std::array<std::u32string_view, 64> kWords = {
    U"и",      U"в",       U"не",        U"на",     U"он",      U"что",    U"как",     U"это",
    U"мы",     U"она",     U"был",       U"когда",  U"уже",     U"дом",    U"человек", U"время",
    U"рука",   U"день",    U"жизнь",     U"город",  U"слово",   U"вода",   U"земля",   U"дорога",
    U"письмо", U"ночью",   U"утром",     U"сказал", U"пошёл",   U"видела", U"большой", U"новый",
    U"старый", U"хороший", U"последний", U"первый", U"Москва",  U"Россия", U"Иван",    U"Мария",
    U"январь", U"работа",  U"книга",     U"школа",  U"ребёнок", U"вопрос", U"ответ",   U"друг",
    U"улица",  U"окно",    U"дверь",     U"стол",   U"ещё",     U"всегда", U"никогда", U"здесь",
    U"там",    U"потому",  U"только",    U"очень",  U"сегодня", U"завтра", U"file",    U"Windows"};

std::string Utf8(std::u32string_view text) {
  std::string out;
  char buffer[4];
  for (const char32_t c : text) out.append(buffer, EncodeUtf8(c, buffer));
  return out;
}

// Russian text from the input: each byte a word and what follows it. A word is not said
// twice in a row: a line of one word over and over is no text the model knows.
std::u32string Text(std::string_view data) {
  std::u32string text;
  unsigned last = 64;
  for (const char b : data) {
    const auto v = static_cast<unsigned char>(b);
    unsigned word = v & 63;
    if (word == last) word = (word + 1) & 63;
    last = word;
    text += kWords[word];
    switch (v >> 6) {
      case 0:
      case 1:
        text += U' ';
        break;
      case 2:
        text += U", ";
        break;
      default:
        text += U".\n";
        break;
    }
  }
  return text;
}

// Characters written in `written`, read as `read`; nothing when a character has no place
// in `written` or a byte stands for none in `read`.
std::optional<std::u32string> Damage(std::u32string_view text, Code written, Code read) {
  std::string bytes;
  if (written == kUtf8) {
    bytes = Utf8(text);
  } else {
    const CodeWriters& writers = CodeWriters::Get();
    for (const char32_t c : text) {
      if ((writers.CodesOf(c) & CodeBit(written)) == 0 && c >= 0x80) return std::nullopt;
      bytes.push_back(static_cast<char>(c < 0x80 ? c : writers.ByteOf(written, c)));
    }
  }
  std::u32string out;
  for (const char b : bytes) {
    const char32_t c = ReadingOf(read)[static_cast<unsigned char>(b)];
    if (c == kNoChar) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// Characters in a one-byte code; nothing when one has no place in it.
std::optional<std::string> KeptIn(std::u32string_view text, Code code) {
  const CodeWriters& writers = CodeWriters::Get();
  std::string bytes;
  for (const char32_t c : text) {
    if (c >= 0x80 && (writers.CodesOf(c) & CodeBit(code)) == 0) return std::nullopt;
    bytes.push_back(static_cast<char>(c < 0x80 ? c : writers.ByteOf(code, c)));
  }
  return bytes;
}

std::string Repair(std::string_view bytes, Encoding stored, std::size_t piece,
                   unsigned workers = 0) {
  Repairer repairer(stored, workers);
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    repairer.Feed(bytes.substr(at, piece));
    repairer.Take(out);
  }
  repairer.Finish();
  repairer.Take(out);
  return out;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    lines.push_back(text.substr(0, eol));
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return lines;
}

void AnyBytes(std::string_view data, std::size_t piece) {
  const Encoding stored = StoredCodeOf(data);
  if (!IsOneByte(stored) && stored != encUtf8) return;
  const std::string whole = Repair(data, stored, data.size() + 1);
  CHECK(Repair(data, stored, piece) == whole);
  if (stored == encUtf8 && IsUtf8(data)) CHECK(IsUtf8(whole));
  const RepairPlan plan = FindLayers(data, stored);
  CHECK(plan.confidence >= 0.0 && plan.confidence <= 1.0);
  CHECK(!PlanText(plan).empty());
}

void SoundText(std::string_view data, std::size_t piece) {
  const std::u32string text = Text(data);
  const std::string utf8 = Utf8(text);
  CHECK(Repair(utf8, encUtf8, piece) == utf8);
  for (const Encoding code : {encAnsi1251, encKoi8R, encAscii866}) {
    std::string bytes;
    const CodeWriters& writers = CodeWriters::Get();
    for (const char32_t c : text) {
      bytes.push_back(static_cast<char>(c < 0x80 ? c : writers.ByteOf(CodeOf(code), c)));
    }
    CHECK(Repair(bytes, code, piece) == bytes);
  }
}

// Read ahead on threads, the repair gives the same bytes as without: over a text long enough
// for several groups of batches, sound and broken by turns, so that the chain the lines are
// expected to meet changes amid a group.
void ReadAhead(std::string_view sound, std::string_view broken, std::size_t piece) {
  std::string text;
  while (text.size() < 3 * Repairer::kGroupBytes) {
    text += sound;
    text += broken;
  }
  CHECK(Repair(text, encUtf8, piece, 2) == Repair(text, encUtf8, piece));
}

void BrokenText(std::string_view data, std::size_t piece, unsigned char choice) {
  constexpr std::array<Code, 4> kWritten = {kUtf8, Code::Cp1251, Code::Koi8R, Code::Cp866};
  constexpr std::array<Code, 5> kRead = {Code::Cp1251, kCp1252, kLatin1, Code::Koi8R, Code::Cp866};
  const std::u32string text = Text(data);
  const Code written = kWritten[choice & 3];
  const Code read = kRead[(choice >> 2) % kRead.size()];
  if (written == read) return;
  std::optional<std::u32string> broken = Damage(text, written, read);
  if (broken && (choice & 0x80) != 0) broken = Damage(*broken, kUtf8, Code::Cp1251);
  if (!broken) return;
  const std::string want = Utf8(text);
  const std::string damaged = Utf8(*broken);
  const std::string got = Repair(damaged, encUtf8, piece);
  // One run in eight: the text is a hundred kilobytes.
  if (!want.empty() && piece % 8 == 1) ReadAhead(want, damaged, piece * 64);
  const std::vector<std::string_view> wantLines = Lines(want);
  const std::vector<std::string_view> damagedLines = Lines(damaged);
  const std::vector<std::string_view> gotLines = Lines(got);
  CHECK(gotLines.size() == wantLines.size());
  CHECK(damagedLines.size() == wantLines.size());
  for (std::size_t i = 0; i < gotLines.size(); ++i) {
    CHECK(gotLines[i] == wantLines[i] || gotLines[i] == damagedLines[i]);
  }
  if (written == kUtf8 || (choice & 0x80) != 0) return;
  const std::optional<std::string> kept = KeptIn(*broken, written);
  const std::optional<std::string> wantKept = KeptIn(text, written);
  if (!kept || !wantKept) return;
  const std::string gotKept = Repair(*kept, Encoding(written), piece);
  const std::vector<std::string_view> wantKeptLines = Lines(*wantKept);
  const std::vector<std::string_view> keptLines = Lines(*kept);
  const std::vector<std::string_view> gotKeptLines = Lines(gotKept);
  CHECK(gotKeptLines.size() == wantKeptLines.size());
  for (std::size_t i = 0; i < gotKeptLines.size(); ++i) {
    CHECK(gotKeptLines[i] == wantKeptLines[i] || gotKeptLines[i] == keptLines[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 3, size - 3);
  const std::size_t piece = 1 + bytes[1] % 64;
  switch (bytes[0] % 3) {
    case 0:
      AnyBytes(data, piece);
      break;
    case 1:
      SoundText(data.substr(0, 512), piece);
      break;
    default:
      BrokenText(data.substr(0, 512), piece, bytes[2]);
      break;
  }
  return 0;
}
