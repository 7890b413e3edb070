// How often the guess reads and names a text right where two codes read the Russian letters
// alike: ISO-8859-5 and GOST-SEV, code page 866 and CP1125, KOI8-R and KOI8-U. Texts in
// Russian, Ukrainian, Belarusian, Serbian and Macedonian (UTF-8, given on the command line)
// are written by glibc iconv in each of those codes that holds their letters (a character a
// code lacks is written as iconv transliterates it, «і» in 866 and KOI8-R as the Latin «i»
// a writer would type), and snippets of them are guessed: as a snippet (DetectEncoding) at
// 100, 300 and 1000 bytes, and as a file of 20000 bytes (FileGuess; of half the text, if
// shorter). A guess is right when it
// reads the bytes as their own code does and is the commonest code that does (866 for
// Russian text in CP1125 that holds none of CP1125's own letters); a refusal is a miss.
// With enca and uchardet installed, the same snippets go through them, judged alike (enca
// with -L for the language, russian where it has none); --external 0 leaves them out.
// --misses prints each piece the guess misses: its code, size, the guess and its status, and
// the text around the first character the guess reads otherwise.
//
//   alphabet_accuracy [--snippets N] [--external 0] [--misses] LANG=FILE...
//                     (LANG: ru uk be sr mk)
//
// The texts must be kept apart from the guess's training (script/train-*): never tune on them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/outside_guessers.h"
#include "core/detect/detect.h"
#include "core/detect/file_guess.h"
#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"
#include "core/encoding/utf8.h"

namespace {

using vemor::Encoding;

constexpr std::array<std::size_t, 4> kSizes = {100, 300, 1000, 20000};
constexpr std::size_t kFileSize = 20000;  // judged as a file, the smaller as snippets

// The codes each language is written in here.
const std::map<std::string, std::vector<Encoding>>& CodesOf() {
  static const std::map<std::string, std::vector<Encoding>> codes = {
      {"ru",
       {vemor::encIso88595, vemor::encAscii866, vemor::encKoi8R, vemor::encCp1125,
        vemor::encKoi8U}},
      {"uk", {vemor::encIso88595, vemor::encCp1125, vemor::encKoi8U, vemor::encAscii866}},
      {"be", {vemor::encIso88595, vemor::encAscii866}},
      {"sr", {vemor::encIso88595}},
      {"mk", {vemor::encIso88595}},
  };
  return codes;
}

std::string EncaLanguage(const std::string& lang) {
  return lang == "uk" ? "ukrainian" : lang == "be" ? "belarusian" : "russian";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "alphabet_accuracy: cannot read " << path << "\n";
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// UTF-8 text written in a code by iconv; «і» and «І» as Latin letters where it lacks them.
std::string Written(Encoding code, const std::string& utf8) {
  std::string text = utf8;
  if (code == vemor::encAscii866 || code == vemor::encKoi8R) {
    std::string latin;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t at = pos;
      const char32_t c = vemor::DecodeUtf8(text, pos);
      if (c == U'і' || c == U'І') {
        latin.push_back(c == U'і' ? 'i' : 'I');
      } else {
        latin.append(text, at, pos - at);
      }
    }
    text = latin;
  }
  std::string out;
  iconv_t cd =
      iconv_open((std::string(vemor::InfoOf(code).iconvName) + "//TRANSLIT").c_str(), "UTF-8");
  std::string buffer(text.size() * 2 + 16, '\0');
  char* in = text.data();
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (done == static_cast<std::size_t>(-1) && inLeft > 0 && outLeft == buffer.size()) {
      ++in;  // a byte iconv cannot take at all
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

// Bytes as a one-byte code reads them, as the program reads them.
std::u32string Read(Encoding code, std::string_view bytes) {
  std::u32string out;
  for (char c : bytes) out.push_back(vemor::CharsOf(code)[static_cast<std::uint8_t>(c)]);
  return out;
}

// Whether a named code reads the bytes as their own code does and is the commonest that
// does, as the guess's priors have it.
bool NamedRight(std::optional<Encoding> named, Encoding truth, std::string_view bytes) {
  if (!named || !vemor::IsOneByte(*named)) return false;
  const std::u32string text = Read(truth, bytes);
  if (Read(*named, bytes) != text) return false;
  for (const vemor::EncodingInfo& info : vemor::Encodings()) {
    if (vemor::IsOneByte(info.id) && info.guessLogPrior > vemor::InfoOf(*named).guessLogPrior &&
        Read(info.id, bytes) == text) {
      return false;
    }
  }
  return true;
}

// A piece of about size bytes at a random place, from a line's start.
std::string Piece(const std::string& text, std::size_t size, std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> start(0, text.size() - size);
  std::size_t at = start(random);
  while (at > 0 && text[at - 1] != '\n') --at;
  return text.substr(at, size);
}

// Where a guess reads a piece otherwise than its code: the text around the first character
// that differs, on one line, as the code reads it.
void ShowMiss(std::string_view piece, Encoding code, Encoding guess, vemor::DetectStatus status) {
  const std::u32string text = Read(code, piece);
  const std::u32string guessed = Read(guess, piece);
  std::size_t at = 0;
  while (at < text.size() && at < guessed.size() && text[at] == guessed[at]) ++at;
  const std::size_t from = at > 30 ? at - 30 : 0;
  std::string shown;
  for (std::size_t i = from; i < std::min(text.size(), at + 30); ++i) {
    char32_t c = text[i] == vemor::kNoChar || text[i] < 0x20 ? U'|' : text[i];
    std::array<char, 4> buf{};
    shown.append(buf.data(), vemor::EncodeUtf8(c, buf.data()));
  }
  std::cerr << vemor::InfoOf(code).name << " " << piece.size() << ": " << vemor::InfoOf(guess).name
            << " " << vemor::DetectStatusName(status) << " [" << shown << "]\n";
}

struct Cell {
  int right = 0;
  int total = 0;
};

std::string Percent(const Cell& c) {
  if (c.total == 0) return "     -";
  std::array<char, 16> buf{};
  std::snprintf(buf.data(), buf.size(), "%6.1f", 100.0 * c.right / c.total);
  return buf.data();
}

}  // namespace

int main(int argc, char** argv) {
  int snippets = 200;
  bool outside = true;
  bool misses = false;
  std::vector<std::pair<std::string, std::string>> texts;  // language, path
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (arg == "--snippets" && i + 1 < argc) {
      snippets = std::atoi(argv[++i]);
    } else if (arg == "--misses") {
      misses = true;
    } else if (arg == "--external" && i + 1 < argc) {
      outside = std::atoi(argv[++i]) != 0;
    } else if (eq != std::string::npos && CodesOf().contains(arg.substr(0, eq))) {
      texts.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else {
      std::cerr << "usage: alphabet_accuracy [--snippets N] [--external 0] [--misses] "
                   "LANG=FILE...  (ru uk be sr mk)\n";
      return 2;
    }
  }
  const bool enca = outside && bench::Installed("enca");
  const bool uchardet = outside && bench::Installed("uchardet");
  std::cout << "% named right at 100 / 300 / 1000 bytes and in files of 20000 bytes, " << snippets
            << " a cell; vemor | enca | uchardet\n";
  std::mt19937_64 random(20240917);
  for (const auto& [lang, path] : texts) {
    const std::string utf8 = ReadFile(path);
    for (const Encoding code : CodesOf().at(lang)) {
      const std::string text = Written(code, utf8);
      const std::size_t fileSize = std::min(kFileSize, text.size() / 2);
      if (fileSize < kSizes[kSizes.size() - 2]) {
        std::cerr << "alphabet_accuracy: " << path << " is too short\n";
        return 2;
      }
      std::array<std::array<Cell, kSizes.size()>, 3> cells{};  // vemor, enca, uchardet
      for (std::size_t si = 0; si < kSizes.size(); ++si) {
        std::vector<std::string> pieces;
        for (int n = 0; n < snippets; ++n) {
          const bool whole = kSizes[si] == kFileSize;
          pieces.push_back(Piece(text, whole ? fileSize : kSizes[si], random));
          const std::string& piece = pieces.back();
          vemor::DetectStatus status{};
          Encoding guess{};
          if (whole) {
            vemor::FileGuess file;
            file.Feed(piece);
            const vemor::FileVerdict v = file.Finish();
            status = v.status;
            guess = v.encoding;
          } else {
            const vemor::Detection d = vemor::DetectEncoding(piece);
            status = d.status;
            guess = d.encoding;
          }
          const bool right = status == vemor::DetectStatus::Ok && NamedRight(guess, code, piece);
          cells[0][si].right += right;
          if (misses && !right) ShowMiss(piece, code, guess, status);
          ++cells[0][si].total;
        }
        for (int tool = 1; tool <= 2; ++tool) {
          if (!(tool == 1 ? enca : uchardet)) continue;
          const std::string command =
              tool == 1 ? "enca -i -L " + EncaLanguage(lang) : std::string("uchardet");
          const std::vector<std::string> answers = bench::Answers(command, pieces);
          for (std::size_t n = 0; n < pieces.size(); ++n) {
            cells[tool][si].right += NamedRight(vemor::EncodingNamed(answers[n]), code, pieces[n]);
            ++cells[tool][si].total;
          }
        }
      }
      std::string label = lang + " " + std::string(vemor::InfoOf(code).name);
      label.resize(std::max<std::size_t>(label.size(), 14), ' ');
      std::cout << label;
      for (int tool = 0; tool < 3; ++tool) {
        for (const Cell& c : cells[tool]) std::cout << Percent(c) << " ";
        std::cout << (tool < 2 ? " |" : "\n");
      }
    }
  }
  return 0;
}
