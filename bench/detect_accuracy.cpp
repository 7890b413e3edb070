// How often the encoding guess is right: random snippets of Russian text written in each
// encoding the program knows that writes Russian (the Latin codes are bench/rival_accuracy's),
// at 20, 40, 100 and 300 bytes. A guess is right when it reads
// the snippet exactly as the snippet's own encoding does; a refusal (an unsure guess) is a
// miss. With enca or uchardet installed, the same snippets in the encodings glibc's iconv
// knows go through them too, for comparison (an answer of theirs is right when iconv reads
// the snippet in it as in the snippet's encoding).
//
//   detect_accuracy [--snippets N] [--external N] [--files N] [--realistic DIR]
//                   [--en FILE]... [--misses ENCODING]
//
// --misses prints the snippets of one encoding that the guess misses, each as its encoding
// and as the first candidate read it, with the status and the first three readings with their costs
// (nats), then the cost of the snippet's own encoding: for work on the tuning set
// (script/train-detector --tuning DIR), never on the held-out realistic texts.
//
// The texts are the realistic ones (tests/data/realistic, or DIR): six kinds of text written
// for measuring only (technical, dialogue, poetry, lists, program messages, prose); every
// cell takes its snippets from each kind alike. The held-out prose of the tests is measured
// too, and --en adds English text, for which any reading but plain ASCII's is wrong. UTF-8
// snippets start and end on whole characters, UTF-16 ones (without a byte order mark) on
// whole code units. Also prints the time of one guess over 64 KiB.
//
// Measured with --snippets 300 --external 300 (enca 1.19 with -L russian, uchardet 0.0.8),
// % right on the realistic texts at 20 / 40 / 100 / 300 bytes, an unsure guess a miss
// (enca and uchardet in the encodings glibc's iconv knows; "-" where one never answers it).
// Each code's snippets are written as iconv writes it, typographic signs, pseudo-graphics,
// Ё and № among them where the code has them:
//
//               vemor                    enca                     uchardet
//   866         100   99.7  100   100    98.7  99.3  100   100    93.3  96.7  98.3  99.3
//   koi8        99.7  100   100   100    99.7  100   100   100    89.3  96.7  98.0  100
//   1251        98.7  99.7  100   100    88.7  89.7  93.0  99.0   84.7  87.0  92.3  96.7
//   iskra       99.7  100   100   100
//   gost        96.7  96.3  97.0  98.7
//   koi7        97.7  99.3  100   100
//   iso-8859-5  99.7  100   100   100    99.0  99.7  100   100    98.0  98.3  99.7  100
//   maccyrillic 97.0  98.7  100   100    77.7  80.0  88.3  96.3   82.7  87.7  94.3  99.0
//   ibm855      98.3  98.7  100   100     8.0   2.3   1.0   0.0   92.3  96.0  96.0  98.0
//   koi8-u      100   100   100   100    99.3  100   100   100    92.7  95.3  99.3  100
//   cp1125      100   100   100   100    99.3  99.3  99.7  100    92.7  96.7  98.0  99.3
//   utf8        100   100   100   100    100   100   100   100    99.7  99.7  100   100
//   utf-16le    100   100   100   100    35.7  29.3  29.7  33.3     -     -     -     -
//   utf-16be    100   100   100   100      -     -     -     -      -     -     -     -
//   all         99.1  99.5  99.8  99.9
//
// (UTF-16 snippets have no byte order mark.) Nowhere behind the better of enca and uchardet.
// The first candidate is right in 99.4 / 99.7 / 100 / 100% of all snippets: what is left is
// mostly GOST, whose «№» (0xFB, as the window's table reads it) ISO-8859-5 reads as «ћ», so
// that a snippet with one reads two ways; KOI-7 taken for plain ASCII (short lines of Russian
// in KOI-7 read as lowercase Latin beside Latin names and options in capitals); and
// MacCyrillic, whose capitals Windows-1251 reads as quotation marks and dashes and whose «я»
// it reads as «Я». On the tuning sets (bench/data/detect-tuning, and script/train-detector
// --tuning DIR; never the texts above; 600 snippets a cell) 98.8 / 99.4 / 99.7 / 99.9; on the
// held-out prose of the tests 99.9 / 100 / 100 / 100; English (GPL-3 text, --en) is plain
// ASCII in 99.7% of snippets at 20 bytes and in all from 40.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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
#include "core/encoding/cp1251.h"
#include "core/encoding/source_tables.h"
#include "core/encoding/utf8.h"

namespace {

using bench::Answers;
using bench::Decode;
using bench::Installed;
using vemor::Encoding;
using vemor::kEncodingCount;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "detect_accuracy: cannot read " << path << "\n";
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string_view Name(int enc) { return vemor::InfoOf(Encoding(enc)).name; }

// The characters of bytes in an encoding (kBadUtf8 and kCutUtf8 stand as they come).
std::u32string Decoded(int enc, std::string_view bytes) {
  std::u32string out;
  const vemor::EncodingForm form = vemor::InfoOf(Encoding(enc)).form;
  if (form == vemor::EncodingForm::Utf8) {
    for (std::size_t pos = 0; pos < bytes.size();) out.push_back(vemor::DecodeUtf8(bytes, pos));
  } else if (form == vemor::EncodingForm::OneByte) {
    for (char c : bytes) out.push_back(vemor::CharsOf(Encoding(enc))[static_cast<std::uint8_t>(c)]);
  } else {
    const bool big = form == vemor::EncodingForm::Utf16Be;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<std::uint8_t>(bytes[i]);
      const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
      out.push_back(big ? (a << 8 | b) : (b << 8 | a));
    }
  }
  return out;
}

// A snippet as an encoding reads it, in UTF-8 on one line (a line end shown as |, a byte
// without a character as ¤).
std::string Shown(int enc, std::string_view bytes) {
  std::string out;
  for (char32_t c : Decoded(enc, bytes)) {
    if (c == '\n') c = '|';
    // (kBadUtf8 is kNoChar.)
    if (c == vemor::kNoChar || c == vemor::kCutUtf8 || c < 0x20) c = U'¤';
    char buf[4];
    out.append(buf, vemor::EncodeUtf8(c, buf));
  }
  return out;
}

bool Right(int guess, int truth, std::string_view snippet) {
  return guess == truth || Decoded(guess, snippet) == Decoded(truth, snippet);
}

// UTF-8 text written by iconv in a code it knows, character by character; characters the
// code lacks are left out.
std::string IconvEach(const std::string& code, const std::string& utf8) {
  iconv_t cd = iconv_open(code.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports a failure so
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t at = pos;
    vemor::DecodeUtf8(utf8, pos);
    std::string one = utf8.substr(at, pos - at);
    std::array<char, 8> buf{};
    char* in = one.data();
    char* o = buf.data();
    std::size_t inLeft = one.size();
    std::size_t outLeft = buf.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    out.append(buf.data(), buf.size() - outLeft);
  }
  iconv_close(cd);
  return out;
}

// UTF-8 text written in an encoding; characters it lacks are left out. The codes iconv knows
// are written as iconv writes them (the window's 866, KOI8-R and Windows-1251 with their
// typographic signs, pseudo-graphics, Ё and №); the window's old codes, which it does not
// know, as the window's tables read them back (EncodeToSource), from the text in
// Windows-1251.
std::string Encode(int enc, const std::string& utf8) {
  const vemor::EncodingInfo& info = vemor::InfoOf(Encoding(enc));
  if (info.form == vemor::EncodingForm::Utf8) return utf8;
  if (info.form == vemor::EncodingForm::OneByte) {
    if (info.iconvName.empty()) return vemor::EncodeToSource(enc, vemor::Utf8ToCp1251(utf8));
    return IconvEach(std::string(info.iconvName), utf8);
  }
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = vemor::DecodeUtf8(utf8, pos);
    if (c < 0x10000) {
      const auto hi = static_cast<char>(c >> 8);
      const auto lo = static_cast<char>(c & 0xFF);
      out += enc == vemor::encUtf16Be ? std::string{hi, lo} : std::string{lo, hi};
    }
  }
  return out;
}

// A snippet of about length bytes at a random place, on whole characters.
std::string Snippet(int enc, const std::string& text, std::size_t length, std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> start(0, text.size() - length);
  std::size_t at = start(random);
  std::size_t size = length;
  const vemor::EncodingForm form = vemor::InfoOf(Encoding(enc)).form;
  if (form == vemor::EncodingForm::Utf8) {
    while (at > 0 && vemor::IsUtf8Continuation(text[at])) --at;
    while (at + size < text.size() && vemor::IsUtf8Continuation(text[at + size])) ++size;
  } else if (form != vemor::EncodingForm::OneByte) {
    at &= ~std::size_t{1};
  }
  return text.substr(at, size);
}

// The encodings that enca and uchardet are asked about: those glibc's iconv knows.
bool External(int enc) {
  return !vemor::InfoOf(Encoding(enc)).iconvName.empty() && !vemor::IsLatin(Encoding(enc));
}

// Whether an outside guesser's answer (a charset name) reads the snippet as its encoding.
bool ExternalRight(const std::string& answer, int truth, std::string_view snippet) {
  if (answer.empty()) return false;
  auto guessed = Decode(answer, snippet);
  return guessed &&
         guessed == Decode(std::string(vemor::InfoOf(Encoding(truth)).iconvName), snippet);
}

constexpr std::array<std::size_t, 4> kLengths = {20, 40, 100, 300};

struct Cell {
  int right = 0;  // the guess taken (not unsure) and right
  int first = 0;  // the first candidate right, whatever the status
  int total = 0;
  int sureWrong = 0;  // taken although wrong

  void Count(const vemor::Detection& d, int truth, std::string_view snippet) {
    const bool taken = d.status != vemor::DetectStatus::Unsure;
    const bool ok = Right(d.encoding, truth, snippet);
    right += taken && ok;
    first += ok;
    sureWrong += taken && !ok;
    ++total;
  }
  double Share() const { return total == 0 ? 0.0 : 100.0 * right / total; }
};

using Row = std::array<Cell, kLengths.size()>;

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

constexpr std::array<std::string_view, 6> kKinds = {"technical", "dialogue", "poetry",
                                                    "lists",     "messages", "prose"};

struct Measured {
  // Misses by the encoding written and the one guessed (an unsure guess under its first),
  // at 20 and 40 bytes and from 100 on.
  std::array<std::array<std::array<int, kEncodingCount>, kEncodingCount>, 2> misses{};
  std::array<Row, kEncodingCount> byCode;
  std::array<Row, kKinds.size()> byKind;
  Row all;
  // Snippets kept for the outside guessers, per encoding and length.
  std::array<std::array<std::vector<std::string>, kLengths.size()>, kEncodingCount> kept;
};

// Snippets of each text (one per kind) in every encoding; snippet n of a cell is of kind
// n % the number of texts.
Measured Measure(const std::vector<std::string>& texts, int snippets, int external,
                 std::uint64_t seed, int showMisses = -1) {
  Measured m;
  std::mt19937_64 random(seed);
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (vemor::IsLatin(Encoding(enc))) continue;  // they write no Russian (bench/rival_accuracy)
    std::vector<std::string> encoded;
    encoded.reserve(texts.size());
    for (const auto& text : texts) encoded.push_back(Encode(enc, text));
    for (std::size_t li = 0; li < kLengths.size(); ++li) {
      for (int n = 0; n < snippets; ++n) {
        const std::size_t k = static_cast<std::size_t>(n) % texts.size();
        std::string snippet = Snippet(enc, encoded[k], kLengths[li], random);
        const vemor::Detection d = vemor::DetectEncoding(snippet);
        m.byCode[enc][li].Count(d, enc, snippet);
        m.byKind[k % kKinds.size()][li].Count(d, enc, snippet);
        m.all[li].Count(d, enc, snippet);
        if (!(d.status != vemor::DetectStatus::Unsure && Right(d.encoding, enc, snippet))) {
          ++m.misses[li <= 1 ? 0 : 1][enc][d.encoding];
          if (enc == showMisses) {
            std::cerr << "[" << Shown(enc, snippet) << "] as [" << Shown(d.ranking[0], snippet)
                      << "] " << vemor::DetectStatusName(d.status);
            for (int r = 0; r < 3; ++r) {
              const Encoding e = d.ranking[r];
              std::cerr << " " << Name(e) << " "
                        << d.score[e] * static_cast<double>(snippet.size());
            }
            std::cerr << " | " << Name(enc) << " "
                      << d.score[enc] * static_cast<double>(snippet.size()) << "\n";
          }
        }
        if (n < external && External(enc)) m.kept[enc][li].push_back(std::move(snippet));
      }
    }
  }
  return m;
}

void PrintRows(const Measured& m, bool byKind) {
  std::cout << "vemor          20     40    100    300   (% right, an unsure guess a miss;"
               " first candidate right; taken but wrong)\n";
  auto row = [](std::string_view label, const Row& cells) {
    std::cout << Padded(label, 11);
    for (const Cell& c : cells) std::cout << Percent(c.right, c.total) << " ";
    std::cout << "  |";
    for (const Cell& c : cells) std::cout << Percent(c.first, c.total) << " ";
    std::cout << "  |";
    for (const Cell& c : cells) std::cout << " " << c.sureWrong;
    std::cout << "\n";
  };
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (!vemor::IsLatin(Encoding(enc))) row(Name(enc), m.byCode[enc]);
  }
  row("all", m.all);
  if (byKind) {
    for (std::size_t k = 0; k < kKinds.size(); ++k) row(kKinds[k], m.byKind[k]);
  }
  for (int group = 0; group < 2; ++group) {
    std::cout << (group == 0 ? "misses at 20 and 40 bytes" : "misses from 100 bytes on")
              << ", written -> guessed (an unsure guess under its first candidate):";
    for (int a = 0; a < kEncodingCount; ++a) {
      for (int b = 0; b < kEncodingCount; ++b) {
        const int n = m.misses[group][a][b];
        if (n > 0) std::cout << " " << Name(a) << "->" << Name(b) << " " << n;
      }
    }
    std::cout << "\n";
  }
}

// Tables of enca and uchardet in the encodings iconv knows, and how far vemor stands
// behind the better of the two in each cell.
void ExternalTables(const Measured& m, int external) {
  std::array<std::array<Row, kEncodingCount>, 2> tools{};
  std::array<bool, 2> ran{};
  const std::array<const char*, 2> names = {"enca", "uchardet"};
  for (int t = 0; t < 2; ++t) {
    if (external <= 0 || !Installed(names[t])) continue;
    ran[t] = true;
    const std::string command = t == 0 ? "enca -L russian -i" : "uchardet";
    for (int enc = 0; enc < kEncodingCount; ++enc) {
      for (std::size_t li = 0; li < kLengths.size(); ++li) {
        const auto& some = m.kept[enc][li];
        std::vector<std::string> answers = Answers(command, some);
        for (std::size_t n = 0; n < some.size(); ++n) {
          tools[t][enc][li].right += ExternalRight(answers[n], enc, some[n]);
          ++tools[t][enc][li].total;
        }
      }
    }
    std::cout << "\n"
              << Padded(names[t], 11) << "    20     40    100    300   (% right, " << external
              << " snippets a cell)\n";
    for (int enc = 0; enc < kEncodingCount; ++enc) {
      if (!External(enc)) continue;
      std::cout << Padded(Name(enc), 11);
      for (const Cell& c : tools[t][enc]) std::cout << Percent(c.right, c.total) << " ";
      std::cout << "\n";
    }
  }
  if (!ran[0] && !ran[1]) return;
  std::cout << "\nvemor - best  20     40    100    300   (points ahead of the better of them)\n";
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (!External(enc)) continue;
    std::cout << Padded(Name(enc), 11);
    for (std::size_t li = 0; li < kLengths.size(); ++li) {
      double best = 0.0;
      for (int t = 0; t < 2; ++t) {
        if (ran[t]) best = std::max(best, tools[t][enc][li].Share());
      }
      std::array<char, 16> buf{};
      std::snprintf(buf.data(), buf.size(), "%+6.1f ", m.byCode[enc][li].Share() - best);
      std::cout << buf.data();
    }
    std::cout << "\n";
  }
}

// Whole files, through the guess over a file: the realistic texts joined and cut at line
// ends into files of about 1, 4 and 16 KiB at random places, in each code but UTF-16. A
// sound file is right when the guess is sure of a reading that reads it as its own code
// does. The same files with one line of another text put between two of their lines, in
// another code that writes the Russian letters apart from the file's (neither a 7-bit
// code), of 50 to 80 bytes beyond ASCII: too short to be recoded in a code of its own, so
// right when the guess is not sure of the file, and found when it names that line as a
// part, in a code that reads it as its own does.
constexpr std::array<std::size_t, 3> kFileSizes = {1024, 4096, 16384};

struct FileCell {
  int right = 0;
  int found = 0;      // the line in another code named as a part, in its code
  int sureWrong = 0;  // sound: sure of a wrong reading, or in parts; with a line: sure
  int total = 0;
};

// Whole lines of text from a random line start, about size bytes.
std::string LinesAt(const std::string& text, std::size_t size, std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> start(0, text.size() - size - 1);
  std::size_t at = text.rfind('\n', start(random));
  at = at == std::string::npos ? 0 : at + 1;
  std::size_t end = at + size;
  end = text.find('\n', end);
  return text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// A line of words from a random place of the text, written in enc, with 50 to 80 bytes
// beyond ASCII.
std::string ForeignLine(int enc, const std::string& text, std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> start(0, text.size() - 1000);
  std::size_t at = text.find(' ', start(random)) + 1;
  std::string line;
  std::size_t high = 0;
  while (high < 50 && at < text.size()) {
    std::size_t end = text.find_first_of(" \n", at);
    if (end == std::string::npos) end = text.size();
    const std::string word = Encode(enc, text.substr(at, end - at) + " ");
    const auto more = static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0x80) != 0;
    }));
    if (high + more <= 80) {
      line += word;
      high += more;
    }
    at = end + 1;
  }
  if (!line.empty()) line.back() = '\n';
  return line;
}

// The codes a line amid the file may be in: one-byte codes of eight bits, and UTF-8.
bool LineCode(int enc) {
  const Encoding e = Encoding(enc);
  return (vemor::IsOneByte(e) || e == vemor::encUtf8) && !vemor::IsLatin(e) &&
         e != vemor::encKoi7 && e != vemor::encIskra1030;
}

void MeasureFiles(const std::vector<std::string>& texts, int files, std::uint64_t seed,
                  int showMisses) {
  std::string joined;
  for (const std::string& text : texts) joined += text + "\n";
  std::mt19937_64 random(seed);
  std::array<std::array<FileCell, kFileSizes.size()>, kEncodingCount> sound{};
  std::array<std::array<FileCell, kFileSizes.size()>, kEncodingCount> withLine{};
  std::vector<int> lineCodes;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (LineCode(enc)) lineCodes.push_back(enc);
  }
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    const vemor::EncodingForm form = vemor::InfoOf(Encoding(enc)).form;
    if (vemor::IsLatin(Encoding(enc)) || form == vemor::EncodingForm::Utf16Le ||
        form == vemor::EncodingForm::Utf16Be) {
      continue;
    }
    std::vector<int> others;
    for (int other : lineCodes) {
      if (LineCode(enc) && vemor::ReadingsToldApart(Encoding(enc), Encoding(other))) {
        others.push_back(other);
      }
    }
    for (std::size_t si = 0; si < kFileSizes.size(); ++si) {
      for (int n = 0; n < files; ++n) {
        const std::string utf8 = LinesAt(joined, kFileSizes[si], random);
        const std::string file = Encode(enc, utf8);
        vemor::FileGuess guess;
        guess.Feed(file);
        const vemor::FileVerdict v = guess.Finish();
        FileCell& cell = sound[enc][si];
        const bool sure = v.status == vemor::DetectStatus::Ok;
        cell.right += sure && Right(v.encoding, enc, file);
        cell.sureWrong += (sure && !Right(v.encoding, enc, file)) || v.partsSure;
        ++cell.total;
        const auto lines = static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n'));
        if (others.empty() || lines < 2) continue;

        // One line in another code, after a random line of the file but its last.
        const int other =
            others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(random)];
        const std::string line = ForeignLine(other, joined, random);
        const std::size_t after = std::uniform_int_distribution<std::size_t>(1, lines - 1)(random);
        std::size_t cut = 0;
        for (std::size_t i = 0; i < after; ++i) cut = file.find('\n', cut) + 1;
        const std::string mixed = file.substr(0, cut) + line + file.substr(cut);
        vemor::FileGuess mixedGuess;
        mixedGuess.Feed(mixed);
        const vemor::FileVerdict m = mixedGuess.Finish();
        FileCell& lineCell = withLine[enc][si];
        lineCell.right += m.status != vemor::DetectStatus::Ok;
        lineCell.sureWrong += m.status == vemor::DetectStatus::Ok;
        lineCell.found +=
            std::any_of(m.parts.begin(), m.parts.end(), [&](const vemor::FilePart& p) {
              return p.firstLine == after + 1 && Right(p.encoding, other, line);
            });
        ++lineCell.total;
        if (enc == showMisses && m.status == vemor::DetectStatus::Ok) {
          std::cerr << kFileSizes[si] << " bytes, " << Name(other) << " line after byte " << cut
                    << " (line " << after + 1 << "): [" << Shown(other, line) << "] read as "
                    << Name(m.encoding) << "\n";
        }
      }
    }
  }
  std::cout << "\nWhole files (" << files
            << " a cell)   sound: % right          | with a line in another code: % not sure"
               " | % the line found\n";
  std::cout << "                 1 KiB  4 KiB 16 KiB        1 KiB  4 KiB 16 KiB       1 KiB  4 KiB "
               "16 KiB\n";
  FileCell allSound[kFileSizes.size()];
  FileCell allLine[kFileSizes.size()];
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (sound[enc][0].total == 0) continue;
    std::cout << Padded(Name(enc), 14);
    for (std::size_t si = 0; si < kFileSizes.size(); ++si) {
      std::cout << Percent(sound[enc][si].right, sound[enc][si].total) << " ";
      allSound[si].right += sound[enc][si].right;
      allSound[si].sureWrong += sound[enc][si].sureWrong;
      allSound[si].total += sound[enc][si].total;
    }
    std::cout << "     ";
    for (std::size_t si = 0; si < kFileSizes.size(); ++si) {
      std::cout << Percent(withLine[enc][si].right, withLine[enc][si].total) << " ";
      allLine[si].right += withLine[enc][si].right;
      allLine[si].found += withLine[enc][si].found;
      allLine[si].total += withLine[enc][si].total;
    }
    std::cout << "    ";
    for (std::size_t si = 0; si < kFileSizes.size(); ++si) {
      std::cout << Percent(withLine[enc][si].found, withLine[enc][si].total) << " ";
    }
    std::cout << "\n";
  }
  std::cout << Padded("all", 14);
  for (const FileCell& c : allSound) std::cout << Percent(c.right, c.total) << " ";
  std::cout << "     ";
  for (const FileCell& c : allLine) std::cout << Percent(c.right, c.total) << " ";
  std::cout << "    ";
  for (const FileCell& c : allLine) std::cout << Percent(c.found, c.total) << " ";
  std::cout << "\nsound files taken in a wrong reading or in parts:";
  for (const FileCell& c : allSound) std::cout << " " << c.sureWrong;
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int snippets = 300;
  int external = 300;
  int files = 100;
  const std::string root = VEMOR_SOURCE_DIR;
  std::string realistic = root + "/tests/data/realistic";
  std::vector<std::string> english;
  int showMisses = -1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--snippets" && i + 1 < argc) {
      snippets = std::atoi(argv[++i]);
    } else if (arg == "--external" && i + 1 < argc) {
      external = std::atoi(argv[++i]);
    } else if (arg == "--files" && i + 1 < argc) {
      files = std::atoi(argv[++i]);
    } else if (arg == "--en" && i + 1 < argc) {
      english.emplace_back(argv[++i]);
    } else if (arg == "--realistic" && i + 1 < argc) {
      realistic = argv[++i];
    } else if (arg == "--misses" && i + 1 < argc && vemor::EncodingNamed(argv[i + 1])) {
      showMisses = *vemor::EncodingNamed(argv[++i]);
    } else {
      std::cerr << "usage: detect_accuracy [--snippets N] [--external N] [--files N] "
                   "[--realistic DIR] [--en FILE]... [--misses ENCODING]\n";
      return 2;
    }
  }
  external = std::min(external, snippets);

  std::vector<std::string> texts;
  for (std::string_view kind : kKinds) {
    const std::string path = realistic + "/" + std::string(kind) + ".txt";
    texts.push_back(ReadFile(path));
    if (texts.back().size() < 4 * kLengths.back()) {
      std::cerr << "detect_accuracy: " << path << " is too short\n";
      return 2;
    }
  }
  std::cout << "Realistic texts (" << realistic << "): " << snippets
            << " snippets a cell, every kind alike\n";
  const Measured m = Measure(texts, snippets, external, 20240915, showMisses);
  PrintRows(m, /*byKind=*/true);
  ExternalTables(m, external);
  if (files > 0) MeasureFiles(texts, files, 20240916, showMisses);

  // The held-out prose of the tests, written in 1251.
  std::string prose;
  for (char c : ReadFile(root + "/tests/data/held_out_1251.txt")) {
    const char32_t u = vemor::Cp1251ToUnicode(static_cast<unsigned char>(c));
    std::string one;
    if (u < 0x80) {
      one.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      one = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    } else {
      one = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
             static_cast<char>(0x80 | (u & 0x3F))};
    }
    prose += one;
  }
  std::cout << "\nHeld-out prose of the tests\n";
  PrintRows(Measure({prose}, snippets, 0, 20240601), /*byKind=*/false);

  if (!english.empty()) {
    std::string latin;
    for (const auto& path : english) latin += ReadFile(path);
    std::mt19937_64 random(20240602);
    std::cout << "English    ";
    for (std::size_t length : kLengths) {
      int right = 0;
      for (int n = 0; n < snippets; ++n) {
        std::string snippet = Snippet(vemor::encAnsi1251, latin, length, random);
        const vemor::Detection d = vemor::DetectEncoding(snippet);
        const bool ok = Right(d.encoding, vemor::encAnsi1251, snippet);
        right += ok;
        if (!ok && showMisses >= 0) {
          std::cerr << "English [" << Shown(vemor::encAnsi1251, snippet) << "] as ["
                    << Shown(d.encoding, snippet) << "] " << vemor::DetectStatusName(d.status)
                    << "\n";
        }
      }
      std::cout << Percent(right, snippets) << " ";
    }
    std::cout << "\n";
  }

  // One guess over 64 KiB of 1251 text.
  std::string big = Encode(vemor::encAnsi1251, prose);
  while (big.size() < vemor::kDetectSampleSize) big += big;
  big.resize(vemor::kDetectSampleSize);
  constexpr int kRounds = 100;
  auto begin = std::chrono::steady_clock::now();
  int found = 0;
  for (int i = 0; i < kRounds; ++i) found += vemor::DetectEncoding(big).encoding;
  auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin);
  std::cout << "\nOne guess over 64 KiB: " << took.count() / kRounds << " us"
            << (found == kRounds * vemor::encAnsi1251 ? "" : " (guessed wrong)") << "\n";
  return 0;
}
