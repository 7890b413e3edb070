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
  for (int index = 0; index < kCodeCount; ++index) {
    const auto code = static_cast<Code>(index);
    CharTable& reading = readings.at(index);
    switch (code) {
      case Code::Cp866:
        reading = WithUpper(kCp866Upper);
        break;
      case Code::Koi8R:
        reading = WithUpper(kKoi8rUpper);
        break;
      case Code::Cp1251:
        reading = WithUpper(kCp1251Upper);
        break;
      case Code::Cp1252:
        reading = WithUpper(kCp1252Upper);
        break;
      case Code::Latin1:
        for (int b = 0; b < 256; ++b) reading[b] = static_cast<char32_t>(b);
        break;
      case Code::Utf8:
        reading.fill(kNoChar);
        break;
      default:
        reading = StandardCharsOf(EncodingOf(code));
        break;
    }
  }
  return readings;
}

}  // namespace

std::string_view CodeName(Code code) {
  const EncodingInfo& info = InfoOf(EncodingOf(code));
  return info.repair.name.empty() ? info.name : info.repair.name;
}

std::string_view CodeIconvName(Code code) { return InfoOf(EncodingOf(code)).iconvName; }

const CharTable& ReadingOf(Code code) {
  static const std::array<CharTable, kCodeCount> readings = MakeReadings();
  return readings.at(IndexOf(code));
}

CodeWriters::CodeWriters() {
  for (int index = 0; index < kCodeCount; ++index) {
    const auto code = static_cast<Code>(index);
    if (!IsOneByteCode(code)) continue;
    const CharTable& chars = ReadingOf(code);
    // From the top down, so that a character two bytes stand for is written as the lower.
    for (int b = 255; b >= 0; --b) {
      const char32_t c = chars[b];
      if (c >= kReach) continue;  // kNoChar among them
      codes_[c] |= CodeBit(code);
      bytes_[index][c] = static_cast<std::uint8_t>(b);
    }
  }
}

const CodeWriters& CodeWriters::Get() {
  static const CodeWriters writers;
  return writers;
}

}  // namespace vemor::repair
