// The last step of a recoding: the cleaned text written in the target's code. The cleaned
// text is one byte a character, as the source's reading leaves it (SourceReading), or UTF-8
// (a UTF-8 or UTF-16 source). A target written through the window's table writes the
// window's Windows-1251 byte for byte, and the window's 0x7F for a character of
// Windows-1251 its table lacks; every other character goes by what it is. A character the
// target lacks, and a byte of invalid UTF-8, becomes the replacement character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/encoding/characters.h"
#include "core/settings.h"
#include "core/simd/byte_kernels.h"
#include "core/text/byte_scan.h"

namespace vemor {

// For a one-byte cleaned text and a one-byte target: the target's byte for each cleaned
// byte, and which of them stand for a character lost (one the target lacks, or one the
// window's table writes as 0x7F).
struct ByteRoute {
  ByteTable bytes{};
  ByteSet lost{};
};
ByteRoute TargetBytesOf(const SourceReading& reading, Encoding target, CodeTables tables,
                        std::uint8_t replacement);

// Moves the letters А..я of a one-byte cleaned text to 0xC0..0xFF, where Windows-1251 has
// them, and its other bytes of the upper half to the places left, so that its UTF-8 is
// written sixteen bytes at a time (code page 866 and KOI8-R have their letters elsewhere).
// The text's characters stay what they were; a text without all of А..я stays as it is.
void PutLettersInWindows1251Places(SourceReading& reading);

class TargetMapper {
 public:
  TargetMapper(const SourceReading& cleaned, Encoding target, CodeTables tables,
               std::uint8_t replacement, bool count);
  // Writes the cleaned bytes as they are: the cleaning has put them into the target's code.
  static TargetMapper Unchanged();

  // The target bytes are the cleaned ones unchanged.
  bool IsIdentity() const { return kind_ == Kind::Bytes && bytes_->IsIdentity(); }
  // One target byte for each cleaned byte, so the text can be mapped where it stands.
  bool OneForOne() const { return kind_ == Kind::Bytes; }
  // Room that Convert needs for n cleaned bytes.
  static std::size_t MaxOutput(std::size_t n) { return 3 * n + 4; }

  // Converts up to n cleaned bytes into out, which has room for MaxOutput(n), and returns
  // the bytes written. consumed tells how many were taken: a character cut short at the end
  // of in waits for its next bytes, unless end says that no more come.
  std::size_t Convert(const char* in, std::size_t n, char* out, bool end, std::size_t& consumed);

  // Characters the target lacks, and invalid bytes, so far (counted only when asked for,
  // except from UTF-8, where counting costs nothing).
  std::uint64_t Lost() const { return lost_; }
  // A UTF-8 text written in UTF-8 keeps a byte order mark at its start (else dropped).
  void KeepByteOrderMark() {
    if (kind_ == Kind::Utf8ToUtf8) atStart_ = false;
  }
  // Goes on where another mapper stops (a later part of a source in another code): past
  // the start no byte order mark is dropped, and the characters lost are counted on.
  void ContinueFrom(const TargetMapper& before) {
    atStart_ = false;
    lost_ = before.lost_;
  }

 private:
  enum class Kind : std::uint8_t { Bytes, BytesToUtf8, Utf8ToUtf8, Utf8ToBytes };

  TargetMapper() = default;

  template <bool kToUtf8>
  std::size_t FromUtf8(const char* in, std::size_t n, char* out, bool end, std::size_t& consumed);
  std::size_t BytesToUtf8(const char* in, std::size_t n, char* out);

  Kind kind_ = Kind::Bytes;
  std::uint8_t replacement_ = ' ';
  std::optional<ByteMap> bytes_;  // Bytes
  // BytesToUtf8: each byte's UTF-8, at most three bytes, and their number.
  struct Utf8Seq {
    std::array<char, 3> bytes;
    std::uint8_t length;
  };
  std::array<Utf8Seq, 256> utf8Of_{};
  ByteSet lostByte_{};  // BytesToUtf8: bytes that stand for no character
  bool countLost_ = false;
  // BytesToUtf8: ASCII stands for itself and 0xC0 to 0xFF for А to я, as in Windows-1251,
  // and the vector kernel takes them; with the bytes of 0x80..0xBF for Ё and ё (0: none).
  bool lettersInBlock_ = false;
  std::uint8_t capitalYo_ = 0;
  std::uint8_t smallYo_ = 0;
  std::optional<CharEncoder> encoder_;  // Utf8ToBytes
  // Utf8ToBytes: the letters the vector kernel writes (shared by the copies of a plan's).
  std::shared_ptr<const kernels::CyrillicBytes> cyrillic_;
  bool atStart_ = true;  // no byte taken yet: a byte order mark is dropped
  std::uint64_t lost_ = 0;
};

}  // namespace vemor
