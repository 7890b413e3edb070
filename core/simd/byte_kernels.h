// The vector kernels of the passes: mapping bytes through a 256-entry table (up to the
// next line break or tab, for the cleaning), and reading UTF-8 made of ASCII and two-byte
// characters. Each is compiled for every processor Highway knows (SSSE3 to AVX-512 on
// x86-64, NEON on Arm, and a portable one) and chosen at run time for the one it runs on,
// so one binary runs everywhere. The plain loops in core/text/byte_scan.h and
// core/recode/target_mapper.cpp are what they are tested against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vemor::kernels {

// Byte values first .. first + reach that map to the value plus add (mod 256).
struct ShiftBlock {
  std::uint8_t first = 0;
  std::uint8_t reach = 0;
  std::uint8_t add = 0;
};

// A 256-entry byte table, the three blocks of it that move by a constant, and which byte
// values are counted (none of them in a block; null: none counted).
struct ByteMapping {
  const std::uint8_t* table = nullptr;
  const bool* counted = nullptr;
  std::array<ShiftBlock, 3> blocks{};
};

// Maps the n bytes at in into out (which may be in itself); returns how many were counted.
std::size_t MapBytes(const ByteMapping& mapping, const char* in, char* out, std::size_t n);

// Maps the bytes at in into out up to the first one equal to a, b or c, and returns its
// index (n if there is none); counted grows by the bytes counted among those mapped. out
// lies apart from in, with room for n bytes: bytes past the index may be written there.
std::size_t MapUntilAnyOf(const ByteMapping& mapping, const char* in, char* out, std::size_t n,
                          char a, char b, char c, std::size_t& counted);

// How the cleaning lays out a text whose runs of line ends each become one line end.
struct RunLayout {
  std::array<char, 2> lineEnd{'\r', '\n'};
  std::uint8_t lineEndLength = 2;
  char tabByte = '\t';           // a tab's byte where it becomes blanks, else '\n'
  const char* blanks = nullptr;  // a tab's blanks
  std::uint8_t blankCount = 0;
};
// Where the cleaning of a block stands, and what it has found.
struct CleanProgress {
  bool breakPending = false;  // a run of line ends read, its line end not yet written
  std::size_t written = 0;    // bytes written to out by the last call
  std::size_t counted = 0;    // counted values mapped, added up
  // Where a line starts in out (its offset), if asked for: up to maxStarts a call.
  std::uint64_t* starts = nullptr;
  std::size_t maxStarts = 0;
  std::size_t startCount = 0;
};

// Cleans the n bytes at in into out, which has room for them as the cleaning writes them:
// text mapped, each run of CR and LF one line end written before the text that follows,
// a tab (where tabByte is one) its blanks. The text has begun already. Returns the bytes
// taken: all of them, unless the starts fill up first.
std::size_t CleanRuns(const ByteMapping& mapping, const RunLayout& layout, const char* in,
                      std::size_t n, char* out, CleanProgress& progress);

// The index of the first byte at p equal to a, b or c, or n.
std::size_t FindAnyOf(const char* p, std::size_t n, char a, char b, char c);

// The one-byte target of U+0400..U+047F (the lead bytes D0 and D1 in UTF-8), and whether
// each comes through as itself (else the plain decoder writes it, and counts it lost).
struct CyrillicBytes {
  std::array<std::uint8_t, 128> bytes{};
  std::array<std::uint8_t, 128> kept{};  // 0xFF where bytes holds the character, else 0
};

// Decodes the UTF-8 at in while it is ASCII and the letters of lead byte D0 or D1 that
// come through, whole vectors at a time, writing their one-byte target at out; returns
// the input bytes taken (a whole number of characters) and sets written. ASCII stands for
// itself. out has room for n bytes.
std::size_t Utf8CyrillicToBytes(const CyrillicBytes& cyrillic, const char* in, std::size_t n,
                                char* out, std::size_t& written);

// Copies the UTF-8 at in to out while it is ASCII and valid two-byte characters, whole
// vectors at a time; returns the bytes copied (a whole number of characters).
std::size_t CopyValidUtf8(const char* in, std::size_t n, char* out);

// Writes the UTF-8 of the bytes at in, a vector at a time, while they are ASCII, 0xC0..0xFF
// standing for А..я (as in Windows-1251), or the bytes of 0x80..0xBF that stand for Ё and
// ё (0: none), up to the first other byte or the last whole vector; returns the bytes
// taken and sets written. out has room for three bytes a byte.
std::size_t LettersToUtf8(const char* in, std::size_t n, char* out, std::size_t& written,
                          std::uint8_t capitalYo, std::uint8_t smallYo);

// The targets compiled into the kernels (Highway's bits), the one the kernels run on, and
// a target's name.
std::vector<std::int64_t> CompiledTargets();
std::int64_t TargetInUse();
std::string TargetName(std::int64_t target);
// Tests run the kernels on one target after another (0: the best the processor has again).
void UseOnlyForTest(std::int64_t target);

}  // namespace vemor::kernels
