// Prints everything the whole-file guess gives for each file, its numbers bit for bit (as
// hexadecimal floats), with the file fed at once, in blocks of 64 KiB and in pieces of 777
// bytes. Two builds' prints over the same files must be the same byte for byte when a
// change is meant only to make the guess faster; the command line prints rounded figures,
// which hide a difference in the last bits (bench/verdict_compare.sh compares those).
//
//   guess_dump FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/detect/file_guess.h"

namespace {

void Dump(const char* name, std::string_view bytes, std::size_t piece) {
  vemor::FileGuess guess;
  for (std::size_t at = 0; at < bytes.size(); at += piece) guess.Feed(bytes.substr(at, piece));
  const vemor::FileVerdict v = guess.Finish();
  std::printf(
      "%s, pieces of %zu: status %d, %d (%a), other %d from line %llu, parts sure %d, "
      "%llu bytes, %llu lines\n",
      name, piece, static_cast<int>(v.status), static_cast<int>(v.encoding), v.confidence,
      static_cast<int>(v.other), static_cast<unsigned long long>(v.changeLine),
      static_cast<int>(v.partsSure), static_cast<unsigned long long>(v.bytes),
      static_cast<unsigned long long>(v.lines));
  for (const vemor::FilePart& part : v.parts) {
    std::printf("  part from line %llu: %d, status %d, %llu bytes above 0x7F\n",
                static_cast<unsigned long long>(part.firstLine), static_cast<int>(part.encoding),
                static_cast<int>(part.status), static_cast<unsigned long long>(part.highBytes));
  }
  const vemor::Detection& d = v.detail;
  std::printf(
      "  detail: status %d, %d (%a), alike %u, %zu letters, Latin %a, loses %d, no text %d\n",
      static_cast<int>(d.status), static_cast<int>(d.encoding), d.confidence,
      static_cast<unsigned>(d.sameReading), d.letters, d.latin, static_cast<int>(d.losesLetters),
      static_cast<int>(d.noTextReading));
  for (int enc = 0; enc < vemor::kEncodingCount; ++enc) {
    std::printf("  %2d: %a %a, ranked %d\n", enc, d.probability[enc], d.score[enc],
                static_cast<int>(d.ranking[enc]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: guess_dump FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "guess_dump: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const std::size_t piece : {bytes.size() + 1, std::size_t{65536}, std::size_t{777}}) {
      Dump(argv[i], bytes, piece);
    }
  }
  return 0;
}
