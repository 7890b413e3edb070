// What the guess makes of text that no Cyrillic code reads: Western and Central European
// text in its own code, and Russian whose letters an earlier wrong reading swapped and that
// was saved so. Beside enca and uchardet when installed.
//
//   rival_accuracy [--latin DIR] [--swapped DIR] [--snippets N] [--external N] [--misses]
//
// --latin DIR reads DIR/LANG.txt (UTF-8 text of one language each) and writes each text in
// every Latin code that holds its letters (windows-1252, ISO-8859-1, windows-1250,
// ISO-8859-2). A guess is right when it is sure of a code that reads the bytes as the text's
// own code does ("not Cyrillic" and its code, or plain ASCII, or a Cyrillic code where the
// bytes are signs it reads alike); it harms when it is sure of a Cyrillic code that reads
// them otherwise; an unsure guess is a miss, but no harm. enca (-L russian,
// which names only Cyrillic codes or none) and uchardet answer for the same snippets: right
// when iconv reads the snippet in their answer as in its code, harm when they name a
// Cyrillic code.
//
// --swapped DIR reads DIR/KIND.txt (UTF-8 Russian, tests/data/realistic by default) and
// breaks each text two ways, as old archives have it: written in windows-1251, read as
// KOI8-R and saved in windows-1251 («оПХБЕР» for «Привет»), and the mirror, written in
// KOI8-R, read as windows-1251 and saved in KOI8-R («рТЙЧЕФ»). No reading gives the text
// back; the guess is right when it refuses (so that --repair may be tried) or names the
// code the text was saved in, which keeps the broken letters as they are, and harms when it
// takes another code, which loses them or makes a third text of them. For enca and
// uchardet, right is naming the code the text was saved in.
//
// Cells are 20, 40, 100 and 300 bytes at random places, and files ("file", through the guess
// over a whole file): each text cut at line ends into files of about 16 KiB.
//
// Measured with --snippets 100 --external 100 on GNOME's help pages (Debian package
// gnome-user-docs 43.0-2, the running text of each language's pages from «n» on, held out:
// the pages before them were the tuning half; cs da de es fi fr hr hu pl pt sv in the codes
// that hold them), and on the swapped forms of tests/data/realistic and of Russian manual
// pages (manpages-ru 4.18.1-1):
//
//   right | taken for Cyrillic          20    40   100   300  file |   20   40   100  300 file
//   vemor    windows-1252              94.0  93.9  94.1  95.7 100.0 |  4.0  2.3  1.6  0.9  0
//   enca     windows-1252              64.6  49.0  27.9  11.7   0.0 | 26.0 39.7 50.1 49.6 18.5
//   uchardet windows-1252              96.3  94.9  95.1  97.4 100.0 |  0    0    0    0    0
//   vemor    windows-1250              80.7  83.7  90.8  94.7 100.0 | 13.2  7.8  1.7  1.2  0
//   enca     windows-1250              41.2  27.8  17.3   4.5   0.0 | 29.7 36.3 35.2 33.7 49.4
//   uchardet windows-1250              92.7  92.5  96.8  98.7 100.0 |  0    0.2  0    0    0
//   refused or kept | read otherwise
//   vemor    1251 as koi8, in 1251 (a) 97.7  98.7 100.0 100.0 100.0 |  2.3  1.3  0    0    0
//   uchardet 1251 as koi8, in 1251 (a)  7.7   3.3   0.7   0.0   0.0 | 71.8 78.2 81.8 68.0 33.3
//   vemor    koi8 as 1251, in koi8 (a) 97.2  99.2 100.0 100.0 100.0 |  2.8  0.8  0    0    0
//   uchardet koi8 as 1251, in koi8 (a)  7.7   2.8   0.7   0.0   0.0 | 68.2 69.0 70.2 80.5 83.3
//
// ((a) the realistic texts, where a snippet counts as --from auto takes a short file: one
// that the repair finds swapped is refused; on the manual pages, before that check, the
// mirror form was refused in 59 / 52 / 52 / 87 / 100%. ISO-8859-1 and ISO-8859-2 as their windows
// kin, within three points. Of the 92 and 77 help files in each code, every one is passed
// over, none recoded as Cyrillic; into UTF-8, 89 to 90 and 77 are recoded from their own
// code, none from another.) What snippets are taken for Cyrillic is mostly plain ASCII of
// other languages read as KOI-7, as before, and a lone «à» or «è», which windows-1251 reads as
// the Russian words «а» and «и»; on the tuning half, 7 of 101 files in windows-1252, English
// help with a few Italian words, are so read as windows-1251.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>
#include <unistd.h>

#include "bench/outside_guessers.h"
#include "core/detect/detect.h"
#include "core/detect/file_guess.h"
#include "core/encoding/characters.h"
#include "core/encoding/utf8.h"
#include "core/repair/repair.h"

namespace {

using bench::Answers;
using bench::Decode;
using bench::Installed;
using vemor::Encoding;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "rival_accuracy: cannot read " << path << "\n";
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes from one code into another by iconv; a byte or character the other lacks is left out.
std::string Iconv(std::string_view bytes, const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports a failure so
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(bytes);
  std::string out(bytes.size() * 4 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
    // Past what cannot go: one byte of a one-byte code, a whole character of UTF-8.
    std::size_t skip = 1;
    if (from == "UTF-8") {
      while (skip < inLeft && (static_cast<unsigned char>(inPtr[skip]) & 0xC0) == 0x80) ++skip;
    }
    inPtr += skip;
    inLeft -= skip;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::string IconvName(Encoding enc) { return std::string(vemor::InfoOf(enc).iconvName); }

// Whether a guess reads bytes as a code does.
bool ReadsAs(Encoding guess, Encoding truth, std::string_view bytes) {
  if (guess == truth) return true;
  if (!vemor::IsOneByte(guess) || !vemor::IsOneByte(truth)) return false;
  const vemor::CharTable& a = vemor::CharsOf(guess);
  const vemor::CharTable& b = vemor::CharsOf(truth);
  return std::all_of(bytes.begin(), bytes.end(), [&](char c) {
    return a[static_cast<unsigned char>(c)] == b[static_cast<unsigned char>(c)];
  });
}

// Whether an outside answer names one of the Cyrillic codes iconv knows.
bool NamesCyrillic(const std::string& answer) {
  if (answer.empty()) return false;
  const std::optional<Encoding> named = vemor::EncodingNamed(answer);
  if (named) return !vemor::IsLatin(*named) && *named != vemor::encUtf8;
  std::string upper(answer);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const vemor::EncodingInfo& info : vemor::Encodings()) {
    if (!vemor::IsLatin(info.id) && info.id != vemor::encUtf8 && !info.iconvName.empty() &&
        upper == info.iconvName) {
      return true;
    }
  }
  return upper.find("KOI8") != std::string::npos || upper.find("1251") != std::string::npos ||
         upper.find("866") != std::string::npos;
}

constexpr std::array<std::size_t, 4> kLengths = {20, 40, 100, 300};
bool gShowMisses = false;  // --misses: the snippets read otherwise, and whole texts missed
constexpr std::size_t kCells = kLengths.size() + 1;  // and whole texts

struct Cell {
  int right = 0;
  int harm = 0;
  int other = 0;  // the Latin texts: sure of another Latin code
  int total = 0;
};
using Row = std::array<Cell, kCells>;

std::string Percent(int part, int total) {
  if (total == 0) return "     -";
  std::array<char, 16> buf{};
  std::snprintf(buf.data(), buf.size(), "%6.1f", 100.0 * part / total);
  return buf.data();
}

std::string Padded(std::string_view label, std::size_t width) {
  std::string out(label);
  out.resize(std::max(width, out.size()), ' ');
  return out;
}

void PrintRow(std::string_view label, const Row& row, bool others) {
  std::cout << Padded(label, 34);
  for (const Cell& c : row) std::cout << Percent(c.right, c.total);
  std::cout << "   |";
  for (const Cell& c : row) std::cout << Percent(c.harm, c.total);
  if (others) {
    std::cout << "   |";
    for (const Cell& c : row) std::cout << Percent(c.other, c.total);
  }
  std::cout << "\n";
}

// A snippet of about length bytes at a random place.
std::string Snippet(const std::string& text, std::size_t length, std::mt19937_64& random) {
  if (text.size() <= length) return text;
  std::uniform_int_distribution<std::size_t> start(0, text.size() - length);
  return text.substr(start(random), length);
}

// A text cut into files of about kFileBytes at line ends, as a library holds it.
constexpr std::size_t kFileBytes = 16384;
std::vector<std::string> Files(const std::string& text) {
  std::vector<std::string> files;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', std::min(text.size(), at + kFileBytes));
    end = end == std::string::npos ? text.size() : end + 1;
    files.push_back(text.substr(at, end - at));
    at = end;
  }
  return files;
}

vemor::FileVerdict GuessWhole(std::string_view bytes) {
  vemor::FileGuess guess;
  guess.Feed(bytes);
  return guess.Finish();
}

// One set of texts written one way: the bytes, and how to judge an answer.
struct Written {
  std::string label;
  std::string bytes;
  Encoding truth;  // the code the bytes are in
};

struct Tables {
  Row vemor{};
  Row enca{};
  Row uchardet{};
};

// Measures the guess (and the outside guessers) over texts of one label; `judge` tells,
// for the guess's status, code and the bytes, whether it is right and whether it harms.
template <typename Judge, typename JudgeOutside>
void Measure(const std::vector<Written>& texts, int snippets, int external, std::uint64_t seed,
             Judge judge, JudgeOutside outside, Tables& tables) {
  std::mt19937_64 random(seed);
  for (std::size_t li = 0; li < kCells; ++li) {
    std::vector<std::string> kept;
    std::vector<Encoding> truths;
    for (const Written& text : texts) {
      const std::vector<std::string> files = Files(text.bytes);
      const int count = li < kLengths.size() ? snippets : static_cast<int>(files.size());
      for (int n = 0; n < count; ++n) {
        std::string snippet =
            li < kLengths.size() ? Snippet(text.bytes, kLengths[li], random) : files[n];
        vemor::DetectStatus status{};
        Encoding guessed{};
        if (li < kLengths.size()) {
          const vemor::Detection d = vemor::DetectEncoding(snippet);
          status = d.status;
          guessed = d.encoding;
        } else {
          const vemor::FileVerdict v = GuessWhole(snippet);
          // A file in parts is recoded so only where each part is sure; else it is refused,
          // as an unsure one is.
          status = v.status == vemor::DetectStatus::Mixed && !v.partsSure
                       ? vemor::DetectStatus::Unsure
                       : v.status;
          guessed = v.encoding;
        }
        const auto [right, harm] = judge(status, guessed, text.truth, snippet);
        tables.vemor[li].other += status == vemor::DetectStatus::Ok && vemor::IsLatin(guessed) &&
                                  vemor::IsLatin(text.truth) &&
                                  !ReadsAs(guessed, text.truth, snippet);
        if (gShowMisses && (harm != 0 || (right == 0 && li + 1 == kCells))) {
          std::string shown = Iconv(snippet, IconvName(text.truth), "UTF-8");
          std::replace(shown.begin(), shown.end(), '\n', '|');
          std::cerr << text.label << " " << vemor::InfoOf(text.truth).name << " as "
                    << vemor::InfoOf(guessed).name << " " << vemor::DetectStatusName(status)
                    << ": [" << shown.substr(0, 400) << "]\n";
        }
        tables.vemor[li].right += right;
        tables.vemor[li].harm += harm;
        ++tables.vemor[li].total;
        if (n < external || li == kLengths.size()) {
          kept.push_back(std::move(snippet));
          truths.push_back(text.truth);
        }
      }
    }
    if (external <= 0) continue;
    for (int t = 0; t < 2; ++t) {
      const char* tool = t == 0 ? "enca" : "uchardet";
      if (!Installed(tool)) continue;
      const std::vector<std::string> answers =
          Answers(t == 0 ? "enca -L russian -i" : "uchardet", kept);
      Row& row = t == 0 ? tables.enca : tables.uchardet;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto [right, harm] = outside(answers[i], truths[i], kept[i]);
        row[li].right += right;
        row[li].harm += harm;
        ++row[li].total;
      }
    }
  }
}

void PrintTables(std::string_view title, const std::vector<std::pair<std::string, Tables>>& rows,
                 bool others) {
  const char* const cells = "    20    40   100   300  file";
  std::cout << "\n" << Padded(title, 34) << cells << "   |" << cells;
  std::cout << (others ? std::string("   |") + cells + "\n" : std::string("\n"));
  for (const auto& [label, t] : rows) {
    PrintRow("vemor    " + label, t.vemor, others);
    if (t.enca[0].total > 0) PrintRow("enca     " + label, t.enca, false);
    if (t.uchardet[0].total > 0) PrintRow("uchardet " + label, t.uchardet, false);
  }
}

// The Latin codes that hold the letters of a text: at most one in a thousand of its
// characters beyond ASCII is missing.
std::vector<Encoding> CodesHolding(const std::string& utf8) {
  std::vector<Encoding> codes;
  for (int enc = vemor::kFirstLatin; enc < vemor::kFirstLatin + vemor::kLatinCount; ++enc) {
    const vemor::CharEncoder encoder{Encoding(enc)};
    std::size_t beyond = 0;
    std::size_t missing = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
      const char32_t c = vemor::DecodeUtf8(utf8, pos);
      if (c < 0x80) continue;
      ++beyond;
      const bool letter = (c >= 0xC0 && c < 0x250 && c != 0xD7 && c != 0xF7);
      missing += letter && encoder.ByteOf(c) < 0;
    }
    if (missing * 1000 <= beyond) codes.push_back(Encoding(enc));
  }
  return codes;
}

void MeasureLatin(const std::string& dir, int snippets, int external) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".txt") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::array<std::vector<Written>, vemor::kLatinCount> byCode;
  std::cout << "Latin texts (" << dir << "):";
  for (const std::string& path : paths) {
    const std::string utf8 = ReadFile(path);
    const std::string language = std::filesystem::path(path).stem().string();
    std::cout << " " << language;
    for (const Encoding enc : CodesHolding(utf8)) {
      byCode[enc - vemor::kFirstLatin].push_back(
          {language, Iconv(utf8, "UTF-8", IconvName(enc)), enc});
      std::cout << (enc == vemor::encCp1252   ? " 1252"
                    : enc == vemor::encLatin1 ? " latin1"
                    : enc == vemor::encCp1250 ? " 1250"
                                              : " latin2");
    }
    std::cout << ";";
  }
  std::cout << "\n"
            << snippets << " snippets a cell and text, " << external
            << " of them for enca and uchardet\n";
  const auto judge = [](vemor::DetectStatus status, Encoding guessed, Encoding truth,
                        std::string_view bytes) {
    // Plain ASCII, or signs that a Cyrillic code reads alike, are read right by any code.
    const bool taken = status == vemor::DetectStatus::Ok || status == vemor::DetectStatus::Empty;
    const bool alike = ReadsAs(guessed, truth, bytes);
    return std::pair<int, int>{taken && alike, taken && !alike && !vemor::IsLatin(guessed)};
  };
  const auto outside = [](const std::string& answer, Encoding truth, std::string_view bytes) {
    const std::optional<std::string> got = Decode(answer, bytes);
    const bool right = !answer.empty() && got && got == Decode(IconvName(truth), bytes);
    return std::pair<int, int>{right, NamesCyrillic(answer)};
  };
  std::vector<std::pair<std::string, Tables>> rows;
  std::string alone;
  for (int code = 0; code < vemor::kLatinCount; ++code) {
    if (byCode[code].empty()) continue;
    Tables t;
    Measure(byCode[code], snippets, external, 20250101 + code, judge, outside, t);
    const std::string name(vemor::InfoOf(Encoding(vemor::kFirstLatin + code)).name);
    rows.emplace_back(name, t);
    // What --from auto does with each whole text: passes it over as no Cyrillic text (the
    // Latin readings twice as likely as the rest), refuses it, or recodes it as Cyrillic.
    int passed = 0;
    int recoded = 0;
    int fromOwn = 0;
    int fromOther = 0;
    std::size_t files = 0;
    for (const Written& text : byCode[code]) {
      for (const std::string& file : Files(text.bytes)) {
        ++files;
        const vemor::FileVerdict v = GuessWhole(file);
        const bool read =
            v.status == vemor::DetectStatus::Ok || v.status == vemor::DetectStatus::Unsure;
        const bool latin = read && vemor::IsLatin(v.encoding) && v.detail.latin >= 2.0 / 3.0;
        passed += latin;
        // (Where the bytes above 0x7F are signs that a Cyrillic code reads alike, it reads the
        // file right.)
        const bool taken =
            v.status == vemor::DetectStatus::Ok || v.status == vemor::DetectStatus::Empty;
        recoded += !latin && taken && !ReadsAs(v.encoding, text.truth, file);
        // Into UTF-8, a file whose code is sure at 99% is recoded from it.
        const bool own = latin && v.status == vemor::DetectStatus::Ok && v.confidence >= 0.99;
        fromOwn += own;
        fromOther += own && !ReadsAs(v.encoding, text.truth, file);
      }
    }
    alone += "  " + name + ": " + std::to_string(passed) + " of " + std::to_string(files) +
             " passed over, " + std::to_string(recoded) +
             " recoded as Cyrillic otherwise than its code reads, the rest refused or read "
             "alike; into UTF-8, " +
             std::to_string(fromOwn) + " recoded from a Latin code, " + std::to_string(fromOther) +
             " of them another\n";
  }
  PrintTables("right | taken for Cyrillic | sure of another Latin code (%)", rows, true);
  std::cout << "Files with --from auto:\n" << alone;
}

void MeasureSwapped(const std::string& dir, int snippets, int external) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".txt") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  struct Form {
    std::string label;
    const char* written;
    const char* read;
    Encoding kept;
  };
  const std::array<Form, 2> forms = {{
      {"1251 read as koi8, kept in 1251", "CP1251", "KOI8-R", vemor::encAnsi1251},
      {"koi8 read as 1251, kept in koi8", "KOI8-R", "CP1251", vemor::encKoi8R},
  }};
  std::cout << "\nSwapped Russian (" << dir << "), " << snippets << " snippets a cell and text\n";
  const auto judge = [](vemor::DetectStatus status, Encoding guessed, Encoding truth,
                        std::string_view bytes) {
    // As --from auto takes a short file: one that the repair finds swapped is refused.
    const bool taken =
        (status == vemor::DetectStatus::Ok || status == vemor::DetectStatus::Mixed) &&
        !vemor::repair::LooksSwapped(bytes, guessed);
    const bool kept = ReadsAs(guessed, truth, bytes);
    return std::pair<int, int>{!taken || kept, taken && !kept};
  };
  const auto outside = [](const std::string& answer, Encoding truth, std::string_view bytes) {
    const std::optional<std::string> got = Decode(answer, bytes);
    const bool right = !answer.empty() && got && got == Decode(IconvName(truth), bytes);
    return std::pair<int, int>{right, !right && got.has_value() && !answer.empty()};
  };
  std::vector<std::pair<std::string, Tables>> rows;
  for (const Form& form : forms) {
    std::vector<Written> texts;
    for (const std::string& path : paths) {
      const std::string written = Iconv(ReadFile(path), "UTF-8", form.written);
      texts.push_back({form.label, Iconv(written, form.read, IconvName(form.kept)), form.kept});
    }
    Tables t;
    Measure(texts, snippets, external, 20250201, judge, outside, t);
    rows.emplace_back(form.label, t);
  }
  PrintTables("refused or kept | read otherwise (%)", rows, false);
}

}  // namespace

int main(int argc, char** argv) {
  int snippets = 100;
  int external = 100;
  std::string latin;
  std::string swapped;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--snippets" && i + 1 < argc) {
      snippets = std::atoi(argv[++i]);
    } else if (arg == "--external" && i + 1 < argc) {
      external = std::atoi(argv[++i]);
    } else if (arg == "--latin" && i + 1 < argc) {
      latin = argv[++i];
    } else if (arg == "--misses") {
      gShowMisses = true;
    } else if (arg == "--swapped" && i + 1 < argc) {
      swapped = argv[++i];
    } else {
      std::cerr << "usage: rival_accuracy [--latin DIR] [--swapped DIR] [--snippets N] "
                   "[--external N] [--misses]\n";
      return 2;
    }
  }
  external = std::min(external, snippets);
  if (latin.empty() && swapped.empty()) swapped = VEMOR_SOURCE_DIR "/tests/data/realistic";
  if (!latin.empty()) MeasureLatin(latin, snippets, external);
  if (!swapped.empty()) MeasureSwapped(swapped, snippets, external);
  return 0;
}
