#include "core/recode/utf16_input.h"

#include <algorithm>
#include <cstring>

#include "core/encoding/utf8.h"

namespace vemor {

Utf16Input::Utf16Input(InputFile& in, bool bigEndian)
    : in_(in),
      bigEndian_(bigEndian),
      raw_(new unsigned char[kRawSize]),
      utf8_(new char[kRawSize * 2 + 8]) {}  // a unit gives at most four bytes

FileId Utf16Input::Id() const {
  FileId id = in_.Id();
  id.size = 0;
  return id;
}

std::size_t Utf16Input::Read(std::span<char> buffer, std::error_code& ec) {
  while (utf8Begin_ == utf8End_) {
    if (ended_) return 0;
    if (!Refill(ec)) return 0;
  }
  const std::size_t n = std::min(buffer.size(), utf8End_ - utf8Begin_);
  std::memcpy(buffer.data(), utf8_.get() + utf8Begin_, n);
  utf8Begin_ += n;
  return n;
}

void Utf16Input::Put(char32_t c) { utf8End_ += EncodeUtf8(c, utf8_.get() + utf8End_); }

bool Utf16Input::Refill(std::error_code& ec) {
  utf8Begin_ = utf8End_ = 0;
  const std::size_t got =
      in_.Read({reinterpret_cast<char*>(raw_.get()) + rawLength_, kRawSize - rawLength_}, ec);
  if (ec) return false;
  sourceBytes_ += got;
  rawLength_ += got;
  if (got == 0) {
    if (EndedTooSoon(in_, sourceBytes_)) {
      ec = FileError::ShrankWhileRead;
      return false;
    }
    ended_ = true;
    // What is left cannot be a character: a lone first half of a pair, or an odd byte.
    if (highSurrogate_ != 0) utf8_[utf8End_++] = kLoneSurrogate;
    if (rawLength_ > 0) utf8_[utf8End_++] = kOddByte;
    highSurrogate_ = 0;
    rawLength_ = 0;
    return true;
  }
  std::size_t pos = 0;
  if (!started_) {
    if (rawLength_ < 2) return true;  // a byte order mark needs two bytes
    started_ = true;
    if (raw_[0] == 0xFF && raw_[1] == 0xFE) {
      bigEndian_ = false;
      pos = 2;
    } else if (raw_[0] == 0xFE && raw_[1] == 0xFF) {
      bigEndian_ = true;
      pos = 2;
    }
  }
  for (; pos + 2 <= rawLength_; pos += 2) {
    const char32_t unit = bigEndian_ ? (char32_t{raw_[pos]} << 8 | raw_[pos + 1])
                                     : (char32_t{raw_[pos + 1]} << 8 | raw_[pos]);
    if (highSurrogate_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        Put(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        highSurrogate_ = 0;
        continue;
      }
      utf8_[utf8End_++] = kLoneSurrogate;
      highSurrogate_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      utf8_[utf8End_++] = kLoneSurrogate;
    } else {
      Put(unit);
    }
  }
  // An odd byte waits for its other half.
  if (pos < rawLength_) raw_[0] = raw_[pos];
  rawLength_ -= pos;
  return true;
}

}  // namespace vemor
