// How often the encoding guess is right: random snippets of Russian text written in each
// source code, at 20, 40, 100 and 300 bytes. A guess is right when it reads the snippet
// exactly as the snippet's own code does. With enca or uchardet installed, the same
// snippets in the four codes they know go through them too, for comparison (an answer of
// theirs is right when glibc's iconv reads the snippet in it as in the snippet's code).
//
//   detect_accuracy [--snippets N] [--external N] [--ru-utf8 FILE]... [--en FILE]...
//                   [--realistic DIR]
//
// Two sets of text. The held-out sample (the committed held-out prose and the 866 desktop
// sample; --ru-utf8 adds more held-out Russian in UTF-8, --en adds English text, for which
// any reading other than plain ASCII's is wrong) is the same kind of prose the guess was
// trained on. The realistic texts (tests/data/realistic, or DIR) are six kinds of text
// written for measuring only: technical, dialogue, poetry, lists, program messages and
// prose; every cell takes its snippets from each kind alike. On them the tool reports the
// guess as --from auto takes it (an unsure guess is a miss) and its first candidate, by
// code and by kind. Also prints the time of one guess over 64 KiB.
//
// Measured with --snippets 300 --external 300 (enca 1.19 with -L russian, uchardet 0.0.7),
// % right on the realistic texts, 300 snippets a cell, at 20 / 40 / 100 / 300 bytes:
//
//          vemor, unsure = miss  vemor, 1st candidate  enca                  uchardet
//   866    85.3 86.0 92.3 94.0   97.7 99.0  100  100   99.0 99.3  100  100   93.3 97.3 99.0 99.7
//   koi8   90.0 89.3 92.0 95.7   98.3 98.3  100  100   99.7  100  100  100   90.0 98.3 98.7  100
//   1251   86.7 91.3 93.7 96.0   97.3 99.0 99.7  100   97.7 98.7  100  100   93.0 94.7 98.0 98.3
//   iskra  87.3 89.3 94.7 94.3   98.0 99.7 99.3 99.7
//   gost   91.0 92.0 97.3 97.7   98.0 99.3  100  100   98.0 99.7  100  100   97.0 98.3 99.7  100
//   koi7   78.0 87.7 86.7 88.3   95.3 98.3  100  100
//
// (gost: enca and uchardet asked for ISO-8859-5.) By kind, vemor in all six codes as
// unsure = miss / first candidate, enca and uchardet in their four:
//
//              vemor 20    vemor 40    vemor 300    enca 20 40   uchardet 20 40
//   technical  62.0/91.3   68.3/96.0   76.7/99.7    98.5  99.5   96.0  96.0
//   dialogue   98.3/99.3    100/100     100/100      100   100   96.0  99.5
//   poetry      100/100     100/100     100/100      100   100   97.0  98.5
//   lists      82.3/97.7   86.3/99.0   92.3/100     95.5  98.0   86.5  94.5
//   messages   76.3/96.3   81.0/98.7   97.0/100     98.0  99.0   88.0  96.5
//   prose      99.3/100     100/100     100/100     99.5   100   96.5  98.0
//
// The first candidate is a little behind enca at 20 bytes, level with it from 100 on, and
// ahead of uchardet; what costs the guess is its refusals, on technical text, lists and
// program messages, even at 300 bytes. 4 of the 7200 guesses were taken although wrong. On
// the held-out prose the guess is right 97-100% at 20 bytes and 100% from 40 on; enca
// 98.7-100% and uchardet 95-100% at 20 bytes.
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

#include "core/detect/detect.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/source_tables.h"

namespace {

using vemor::kWindowSourceCount;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "detect_accuracy: cannot read " << path << "\n";
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text as the program reads it in code enc, without the bytes it has no equivalent for.
std::string Read(int enc, std::string_view bytes) {
  std::string out;
  const auto& tables = vemor::SourceTables();
  for (char c : bytes) {
    auto ansi = vemor::SourceToAnsi(tables, enc, static_cast<std::uint8_t>(c));
    if (ansi != vemor::NoEquiv) out.push_back(static_cast<char>(ansi));
  }
  return out;
}

std::string Reading(int enc, std::string_view bytes) {
  std::string out;
  const auto& tables = vemor::SourceTables();
  for (char c : bytes) {
    out.push_back(
        static_cast<char>(vemor::SourceToAnsi(tables, enc, static_cast<std::uint8_t>(c))));
  }
  return out;
}

std::string_view Name(int enc) { return vemor::InfoOf(static_cast<vemor::Encoding>(enc)).name; }

bool Right(int guess, int truth, std::string_view snippet) {
  return guess == truth || (guess >= 0 && Reading(guess, snippet) == Reading(truth, snippet));
}

// The codes that enca and uchardet are asked about, and glibc iconv's name of each (from
// the registry); GOST is taken for ISO-8859-5, which it matches in the letters.
constexpr std::array<int, 4> kExternalCodes = {vemor::encAscii866, vemor::encKoi8R,
                                               vemor::encAnsi1251, vemor::encGostSev};
std::string_view IconvName(int enc) {
  if (enc == vemor::encGostSev) return "ISO-8859-5";
  return vemor::InfoOf(static_cast<vemor::Encoding>(enc)).iconvName;
}

// The bytes read in a code by iconv, as UTF-8; nothing when the code is unknown to iconv
// or has no character for one of the bytes.
std::optional<std::string> Decode(const std::string& code, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", code.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports a failure so
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  std::string out(bytes.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Whether an outside guesser's answer (a charset name) reads the snippet as its own code.
bool ExternalRight(const std::string& answer, int truth, std::string_view snippet) {
  if (answer.empty()) return false;
  auto guessed = Decode(answer, snippet);
  return guessed && guessed == Decode(std::string(IconvName(truth)), snippet);
}

// Runs an outside guesser once over all the snippets, each in a file of its own, and
// returns its answer for each (empty: none).
std::vector<std::string> Answers(const std::string& command,
                                 const std::vector<std::string>& snippets) {
  std::vector<std::string> answers(snippets.size());
  char dirTemplate[] = "/tmp/detect_accuracy_XXXXXX";
  if (snippets.empty() || mkdtemp(dirTemplate) == nullptr) return answers;
  const std::string dir = dirTemplate;
  std::string names;
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    std::ofstream(dir + "/s" + std::to_string(i), std::ios::binary) << snippets[i];
    names += " s" + std::to_string(i);
  }
  std::string output;
  std::string line = "cd " + dir + " && " + command + names + " 2>/dev/null";
  // NOLINTNEXTLINE(cert-env33-c): the outside guessers are run through the shell on purpose
  if (FILE* pipe = popen(line.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
    pclose(pipe);
  }
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    std::remove((dir + "/s" + std::to_string(i)).c_str());
  }
  rmdir(dir.c_str());
  // One line a file, "sN: NAME"; with a single file, the name alone.
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    if (snippets.size() == 1) {
      answers[0] = text;
      break;
    }
    std::size_t colon = text.find(": ");
    if (text.empty() || text[0] != 's' || colon == std::string::npos) continue;
    std::size_t index = std::strtoul(text.c_str() + 1, nullptr, 10);
    if (index < answers.size()) answers[index] = text.substr(colon + 2);
  }
  for (auto& answer : answers) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
      answer.pop_back();
    }
  }
  return answers;
}

bool Installed(const char* tool) {
  std::string line = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;  // NOLINT(cert-env33-c): a fixed command
}

constexpr std::array<std::size_t, 4> kLengths = {20, 40, 100, 300};

// Snippets of each code at each length.
using Snippets =
    std::array<std::array<std::vector<std::string>, kLengths.size()>, kWindowSourceCount>;

struct Cell {
  int right = 0;  // the guess taken (reported ok, or no letters) and right
  int first = 0;  // the first candidate right, whatever the status
  int total = 0;
  int sure = 0;       // reported ok
  int sureWrong = 0;  // taken although wrong
};

void Count(Cell& cell, const vemor::Detection& d, int truth, std::string_view snippet) {
  bool taken = d.status == vemor::DetectStatus::Ok || d.status == vemor::DetectStatus::Empty;
  bool first = Right(d.encoding, truth, snippet);
  cell.right += taken && first;
  cell.first += first;
  cell.sure += d.status == vemor::DetectStatus::Ok;
  cell.sureWrong += taken && !first;
  ++cell.total;
}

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

// An encoding's name in a table; GOST, as enca and uchardet are asked about it, ISO-8859-5.
std::string CodeLabel(int enc, bool external = false) {
  return Padded(external && enc == vemor::encGostSev ? "iso-8859-5" : Name(enc), 11);
}

// The kinds of realistic text, one file each (KIND.txt, UTF-8).
constexpr std::array<std::string_view, 6> kKinds = {"technical", "dialogue", "poetry",
                                                    "lists",     "messages", "prose"};

// Tables of enca and uchardet over the first `external` snippets of each cell, in the
// codes they know; with byKind, snippet n of a cell is of kind n % 6 and a table by kind
// follows.
void ExternalTables(const Snippets& snippets, int external, bool byKind = false) {
  for (const char* tool : {"enca", "uchardet"}) {
    if (external <= 0 || !Installed(tool)) continue;
    std::string command =
        std::string(tool) + (std::string_view(tool) == "enca" ? " -L russian -i" : "");
    std::array<std::array<Cell, kLengths.size()>, kWindowSourceCount> byCode;
    std::array<std::array<Cell, kLengths.size()>, kKinds.size()> kindCells;
    for (int enc : kExternalCodes) {
      for (std::size_t li = 0; li < kLengths.size(); ++li) {
        const auto& cell = snippets[enc][li];
        std::vector<std::string> some(
            cell.begin(), cell.begin() + std::min<std::ptrdiff_t>(external, std::ssize(cell)));
        std::vector<std::string> answers = Answers(command, some);
        for (std::size_t n = 0; n < some.size(); ++n) {
          bool right = ExternalRight(answers[n], enc, some[n]);
          for (Cell* c : {&byCode[enc][li], &kindCells[n % kKinds.size()][li]}) {
            c->right += right;
            ++c->total;
          }
        }
      }
    }
    std::cout << "\n"
              << Padded(tool, 11) << "    20     40    100    300   (% right, " << external
              << " snippets a cell)\n";
    for (int enc : kExternalCodes) {
      std::cout << CodeLabel(enc, true);
      for (const Cell& c : byCode[enc]) std::cout << Percent(c.right, c.total) << " ";
      std::cout << "\n";
    }
    if (!byKind) continue;
    std::cout << Padded(std::string(tool) + " by kind", 17) << "    20     40    100    300"
              << "   (% right, these four codes)\n";
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      std::cout << Padded(kKinds[k], 17);
      for (const Cell& c : kindCells[k]) std::cout << Percent(c.right, c.total) << " ";
      std::cout << "\n";
    }
  }
}

// The guess on the realistic texts: each cell takes its snippets from every kind alike.
void Realistic(const std::string& dir, int snippets, int external) {
  std::array<std::string, kKinds.size()> texts;
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    std::string path = dir + "/" + std::string(kKinds[k]) + ".txt";
    texts[k] = Read(vemor::encAnsi1251, vemor::Utf8ToCp1251(ReadFile(path)));
    if (texts[k].size() < 2 * kLengths.back()) {
      std::cerr << "detect_accuracy: " << path << " is too short\n";
      std::exit(2);
    }
  }
  std::mt19937_64 random(20240915);
  Snippets kept;
  std::array<std::array<Cell, kLengths.size()>, kWindowSourceCount> byCode;
  std::array<std::array<Cell, kLengths.size()>, kKinds.size()> byKind;
  std::array<std::array<Cell, kLengths.size()>, kKinds.size()> byKindFour;  // as enca's
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    std::array<std::string, kKinds.size()> encoded;
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      encoded[k] = vemor::EncodeToSource(enc, texts[k]);
    }
    for (std::size_t li = 0; li < kLengths.size(); ++li) {
      const std::size_t length = kLengths[li];
      for (int n = 0; n < snippets; ++n) {
        const std::size_t k = static_cast<std::size_t>(n) % kKinds.size();
        std::uniform_int_distribution<std::size_t> start(0, encoded[k].size() - length);
        std::string snippet = encoded[k].substr(start(random), length);
        vemor::Detection d = vemor::DetectEncoding(snippet);
        Count(byCode[enc][li], d, enc, snippet);
        Count(byKind[k][li], d, enc, snippet);
        if (std::ranges::find(kExternalCodes, enc) != kExternalCodes.end()) {
          Count(byKindFour[k][li], d, enc, snippet);
        }
        if (n < external) kept[enc][li].push_back(std::move(snippet));
      }
    }
  }

  std::cout << "\nRealistic texts (" << dir << "): " << snippets
            << " snippets a cell, every kind alike\n";
  std::cout << "vemor          20     40    100    300   (% right, an unsure guess a miss;"
               " taken but wrong)\n";
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    std::cout << CodeLabel(enc);
    std::string wrong;
    for (const Cell& cell : byCode[enc]) {
      std::cout << Percent(cell.right, cell.total) << " ";
      wrong += " " + std::to_string(cell.sureWrong);
    }
    std::cout << "  (" << wrong << " )\n";
  }
  std::cout << "vemor          20     40    100    300   (% whose first candidate is right)\n";
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    std::cout << CodeLabel(enc);
    for (const Cell& cell : byCode[enc]) std::cout << Percent(cell.first, cell.total) << " ";
    std::cout << "\n";
  }
  auto kindTable = [](std::string_view title, const auto& cells) {
    std::cout << Padded(title, 20) << "  20          40         100         300"
              << "   (% right / first candidate)\n";
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      std::cout << Padded(kKinds[k], 20);
      for (const Cell& cell : cells[k]) {
        std::array<char, 32> buf{};
        std::snprintf(buf.data(), buf.size(), "  %5.1f/%5.1f", 100.0 * cell.right / cell.total,
                      100.0 * cell.first / cell.total);
        std::cout << buf.data();
      }
      std::cout << "\n";
    }
  };
  kindTable("vemor by kind, all", byKind);
  kindTable("vemor by kind, 4 (*)", byKindFour);
  std::cout << "(*) 866, koi8, 1251 and gost, the codes enca and uchardet are asked about\n";
  ExternalTables(kept, external, true);
}

}  // namespace

int main(int argc, char** argv) {
  int snippets = 2000;
  int external = 200;
  const std::string root = VEMOR_SOURCE_DIR;
  std::string realistic = root + "/tests/data/realistic";
  std::vector<std::string> ruUtf8;
  std::vector<std::string> english;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--snippets" && i + 1 < argc) {
      snippets = std::atoi(argv[++i]);
    } else if (arg == "--external" && i + 1 < argc) {
      external = std::atoi(argv[++i]);
    } else if (arg == "--ru-utf8" && i + 1 < argc) {
      ruUtf8.emplace_back(argv[++i]);
    } else if (arg == "--en" && i + 1 < argc) {
      english.emplace_back(argv[++i]);
    } else if (arg == "--realistic" && i + 1 < argc) {
      realistic = argv[++i];
    } else {
      std::cerr << "usage: detect_accuracy [--snippets N] [--external N] [--ru-utf8 FILE]... "
                   "[--en FILE]... [--realistic DIR]\n";
      return 2;
    }
  }

  external = std::min(external, snippets);
  std::string russian = Read(vemor::encAnsi1251, ReadFile(root + "/tests/data/held_out_1251.txt"));
  russian += Read(vemor::encAscii866, ReadFile(root + "/desktop/sample/sample.txt"));
  for (const auto& path : ruUtf8) {
    russian += Read(vemor::encAnsi1251, vemor::Utf8ToCp1251(ReadFile(path)));
  }
  std::string latin;
  for (const auto& path : english) latin += ReadFile(path);

  std::mt19937_64 random(20240601);
  std::cout << "Held-out Russian: " << russian.size() << " characters; " << snippets
            << " snippets a cell\n\n";
  std::cout << "vemor          20     40    100    300   (% whose first candidate is right;"
               " reported ok / taken but wrong)\n";
  Snippets samples;
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    std::string text = vemor::EncodeToSource(enc, russian);
    std::cout << CodeLabel(enc);
    std::string sureWrong;
    for (std::size_t li = 0; li < kLengths.size(); ++li) {
      Cell cell;
      std::uniform_int_distribution<std::size_t> start(0, text.size() - kLengths[li]);
      for (int n = 0; n < snippets; ++n) {
        std::string snippet = text.substr(start(random), kLengths[li]);
        Count(cell, vemor::DetectEncoding(snippet), enc, snippet);
        if (n < external) samples[enc][li].push_back(std::move(snippet));
      }
      std::cout << Percent(cell.first, cell.total) << " ";
      sureWrong += " " + std::to_string(cell.sure) + "/" + std::to_string(cell.sureWrong);
    }
    std::cout << "  (" << sureWrong << " )\n";
  }
  if (!latin.empty()) {
    std::cout << "English    ";
    for (std::size_t length : kLengths) {
      int right = 0;
      std::uniform_int_distribution<std::size_t> start(0, latin.size() - length);
      for (int n = 0; n < snippets; ++n) {
        std::string snippet = latin.substr(start(random), length);
        right += Right(vemor::DetectEncoding(snippet).encoding, vemor::encAnsi1251, snippet);
      }
      std::cout << Percent(right, snippets) << " ";
    }
    std::cout << "\n";
  }
  ExternalTables(samples, external);

  Realistic(realistic, snippets, external);

  // One guess over 64 KiB of 1251 text.
  std::string big = vemor::EncodeToSource(vemor::encAnsi1251, russian);
  while (big.size() < vemor::kDetectSampleSize) big += big;
  big.resize(vemor::kDetectSampleSize);
  constexpr int kRounds = 200;
  auto begin = std::chrono::steady_clock::now();
  int found = 0;
  for (int i = 0; i < kRounds; ++i) found += vemor::DetectEncoding(big).encoding;
  auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin);
  std::cout << "\nOne guess over 64 KiB: " << took.count() / kRounds << " us"
            << (found == kRounds * vemor::encAnsi1251 ? "" : " (guessed wrong)") << "\n";
  return 0;
}
