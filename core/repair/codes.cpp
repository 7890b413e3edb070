#include "core/repair/codes.h"

namespace vemor::repair {
namespace {

#include "code_tables.inc"

CharTable WithUpper(const std::array<char16_t, 128>& upper) {
  CharTable chars{};
  for (int b = 0; b < 128; ++b) chars[b] = static_cast<char32_t>(b);
  for (int b = 0; b < 128; ++b) chars[128 + b] = upper[b];
  return chars;
}

std::array<CharTable, kCodeCount> MakeReadings() {
  std::array<CharTable, kCodeCount> readings{};
  for (int code = 0; code < kCodeCount; ++code) {
    switch (code) {
      case encAscii866:
        readings[code] = WithUpper(kCp866Upper);
        break;
      case encKoi8R:
        readings[code] = WithUpper(kKoi8rUpper);
        break;
      case encAnsi1251:
        readings[code] = WithUpper(kCp1251Upper);
        break;
      case kCp1252:
        readings[code] = WithUpper(kCp1252Upper);
        break;
      case kLatin1:
        for (int b = 0; b < 256; ++b) readings[code][b] = static_cast<char32_t>(b);
        break;
      case kUtf8:
        readings[code].fill(kNoChar);
        break;
      default:
        readings[code] = StandardCharsOf(Encoding(code));
        break;
    }
  }
  return readings;
}

}  // namespace

std::string_view CodeName(Code code) {
  if (code == kLatin1) return "latin1";
  if (code == kCp1252) return "1252";
  return InfoOf(Encoding(code)).name;
}

std::string_view CodeIconvName(Code code) {
  if (code == kLatin1) return "ISO-8859-1";
  if (code == kCp1252) return "CP1252";
  return InfoOf(Encoding(code)).iconvName;
}

const CharTable& ReadingOf(Code code) {
  static const std::array<CharTable, kCodeCount> readings = MakeReadings();
  return readings.at(code);
}

CodeWriters::CodeWriters() {
  for (int code = 0; code < kCodeCount; ++code) {
    if (!IsOneByteCode(Code(code))) continue;
    const CharTable& chars = ReadingOf(Code(code));
    // From the top down, so that a character two bytes stand for is written as the lower.
    for (int b = 255; b >= 0; --b) {
      const char32_t c = chars[b];
      if (c >= kReach) continue;  // kNoChar among them
      codes_[c] |= CodeBit(Code(code));
      bytes_[code][c] = static_cast<std::uint8_t>(b);
    }
  }
}

const CodeWriters& CodeWriters::Get() {
  static const CodeWriters writers;
  return writers;
}

}  // namespace vemor::repair
