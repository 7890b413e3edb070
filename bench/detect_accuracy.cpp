// How often the encoding guess is right: random snippets of held-out Russian text written
// in each source code, at 20, 40, 100 and 300 bytes. A guess is right when it reads the
// snippet exactly as the snippet's own code does. With enca or uchardet installed, the
// same snippets in the four codes they know go through them too, for comparison.
//
//   detect_accuracy [--snippets N] [--external N] [--ru-utf8 FILE]... [--en FILE]...
//
// By default the text is the committed held-out sample and the 866 desktop sample;
// --ru-utf8 adds more held-out Russian (UTF-8), --en adds English (ASCII) text, for which
// any reading other than plain ASCII's is wrong. Also prints the time of one guess over
// 64 KiB.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/detect/detect.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/source_tables.h"

namespace {

using vemor::kSourceEncodingCount;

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

// Runs an outside guesser on a snippet and maps its answer to an encoding (-1: none).
int External(const std::string& command, std::string_view snippet) {
  char path[] = "/tmp/detect_accuracy_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  bool written = write(fd, snippet.data(), snippet.size()) == ssize_t(snippet.size());
  close(fd);
  std::string answer;
  if (written) {
    std::string line = command + " < " + path + " 2>/dev/null";
    // NOLINTNEXTLINE(cert-env33-c): the outside guessers are run through the shell on purpose
    if (FILE* pipe = popen(line.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, pipe) != nullptr) answer += buf;
      pclose(pipe);
    }
  }
  unlink(path);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  if (answer.find("866") != std::string::npos) return vemor::encAscii866;
  if (answer.find("KOI8") != std::string::npos) return vemor::encKoi8R;
  if (answer.find("1251") != std::string::npos) return vemor::encAnsi1251;
  if (answer.find("8859-5") != std::string::npos) return vemor::encGostSev;
  if (answer.find("ASCII") != std::string::npos) return vemor::encAnsi1251;
  return -1;
}

bool Installed(const char* tool) {
  std::string line = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;  // NOLINT(cert-env33-c): a fixed command
}

struct Cell {
  int right = 0;
  int total = 0;
  int sure = 0;       // reported Ok
  int sureWrong = 0;  // wrong although reported Ok
};

std::string Percent(const Cell& c) {
  if (c.total == 0) return "     -";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%6.1f", 100.0 * c.right / c.total);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int snippets = 2000;
  int external = 200;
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
    } else {
      std::cerr << "usage: detect_accuracy [--snippets N] [--external N] [--ru-utf8 FILE]... "
                   "[--en FILE]...\n";
      return 2;
    }
  }

  external = std::min(external, snippets);
  const std::string root = VEMOR_SOURCE_DIR;
  std::string russian = Read(vemor::encAnsi1251, ReadFile(root + "/tests/data/held_out_1251.txt"));
  russian += Read(vemor::encAscii866, ReadFile(root + "/desktop/sample/sample.txt"));
  for (const auto& path : ruUtf8) {
    russian += Read(vemor::encAnsi1251, vemor::Utf8ToCp1251(ReadFile(path)));
  }
  std::string latin;
  for (const auto& path : english) latin += ReadFile(path);

  constexpr std::array<std::size_t, 4> kLengths = {20, 40, 100, 300};
  std::mt19937_64 random(20240601);
  std::cout << "Held-out Russian: " << russian.size() << " characters; " << snippets
            << " snippets a cell\n\n";
  std::cout << "vemor      "
            << "    20     40    100    300   (% right; reported ok / of those wrong)\n";
  std::array<std::vector<std::string>, kSourceEncodingCount> samples;
  for (int enc = 0; enc < kSourceEncodingCount; ++enc) {
    std::string text = vemor::EncodeToSource(enc, russian);
    std::cout << std::string(Name(enc)) << std::string(11 - Name(enc).size(), ' ');
    std::string sureWrong;
    for (std::size_t length : kLengths) {
      Cell cell;
      std::uniform_int_distribution<std::size_t> start(0, text.size() - length);
      for (int n = 0; n < snippets; ++n) {
        std::string snippet = text.substr(start(random), length);
        if (n < external) samples[enc].push_back(snippet);
        vemor::Detection d = vemor::DetectEncoding(snippet);
        bool right = Right(d.encoding, enc, snippet);
        cell.right += right;
        cell.sure += d.status == vemor::DetectStatus::Ok;
        cell.sureWrong += !right && d.status == vemor::DetectStatus::Ok;
        ++cell.total;
      }
      std::cout << Percent(cell) << " ";
      sureWrong += " " + std::to_string(cell.sure) + "/" + std::to_string(cell.sureWrong);
    }
    std::cout << "  (" << sureWrong << " )\n";
  }
  if (!latin.empty()) {
    std::cout << "English   ";
    for (std::size_t length : kLengths) {
      Cell cell;
      std::uniform_int_distribution<std::size_t> start(0, latin.size() - length);
      for (int n = 0; n < snippets; ++n) {
        std::string snippet = latin.substr(start(random), length);
        vemor::Detection d = vemor::DetectEncoding(snippet);
        cell.right += Right(d.encoding, vemor::encAnsi1251, snippet);
        ++cell.total;
      }
      std::cout << Percent(cell) << " ";
    }
    std::cout << "\n";
  }

  for (const char* tool : {"enca", "uchardet"}) {
    if (external <= 0 || !Installed(tool)) continue;
    std::string command =
        std::string(tool) + (std::string_view(tool) == "enca" ? " -L russian -i" : "");
    std::cout << "\n" << tool << " (" << external << " snippets a cell)\n";
    for (int enc : {vemor::encAscii866, vemor::encKoi8R, vemor::encAnsi1251, vemor::encGostSev}) {
      std::cout << (enc == vemor::encGostSev ? std::string("iso-8859-5") : std::string(Name(enc)));
      std::cout << std::string(enc == vemor::encGostSev ? 1 : 11 - Name(enc).size(), ' ');
      for (std::size_t li = 0; li < kLengths.size(); ++li) {
        Cell cell;
        for (int n = 0; n < external; ++n) {
          const std::string& snippet = samples[enc][li * external + n];
          cell.right += Right(External(command, snippet), enc, snippet);
          ++cell.total;
        }
        std::cout << Percent(cell) << " ";
      }
      std::cout << "\n";
    }
  }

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
