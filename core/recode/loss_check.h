// The strict recoding's look-out: finds the first character of a source that would not
// come through to the target as itself (one its reading has no character for, one the
// target lacks, or bytes that are not valid in the source), with its line in the source.
// Control codes and DEL are the cleaning's business, not losses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/encoding/characters.h"
#include "core/settings.h"
#include "core/text/byte_scan.h"

namespace vemor {

struct Loss {
  std::uint64_t line = 0;        // in the source, from 1
  char32_t character = kNoChar;  // the character lost, if the source has one there
  std::string bytes;             // else the source's bytes there
};

class LossCheck {
 public:
  // For a recoding with these tables; a UTF-16 source is looked at as the UTF-8 it is read
  // as.
  LossCheck(const Settings& settings, CodeTables tables);

  // Looks at the source's next bytes; false at the first loss, which Found() then tells.
  bool Scan(const char* p, std::size_t n);
  // The end of the source: a character cut short there is a loss.
  bool Finish();
  const Loss& Found() const { return loss_; }
  // Goes on where another look-out stops, at a seam after bytesBefore bytes of the source
  // (a later part of it in another code): the lines are counted on.
  void ContinueFrom(const LossCheck& before, std::uint64_t bytesBefore) {
    line_ = before.line_;
    afterCr_ = before.afterCr_;
    offset_ = bytesBefore;
  }

 private:
  bool ScanUtf8(const char* p, std::size_t n);
  bool Lost(char32_t c, std::string bytes);
  void CountLines(const char* p, std::size_t n);

  bool oneByte_;
  CharTable chars_{};   // one-byte source: each byte's character, as the recoding reads it
  ByteSet lostByte_{};  // one-byte source: the bytes that do not come through
  bool toUtf8_;
  std::optional<CharEncoder> encoder_;  // one-byte target
  std::string cut_;           // UTF-8 bytes of a character cut short at the end of the last block
  std::uint64_t offset_ = 0;  // UTF-8 bytes looked at before the current block
  bool afterCr_ = false;
  std::uint64_t line_ = 1;
  Loss loss_;
};

}  // namespace vemor
