#include "core/encoding/characters.h"

#include <algorithm>

#include "core/encoding/cp1251.h"

namespace vemor {
namespace {

// The upper halves of the one-byte encodings that iconv knows, made with glibc iconv;
// Windows-1251 is Cp1251ToUnicode's.
#include "upper_halves.inc"

// ISO-8859-1 has each byte's own code point.
constexpr std::array<char16_t, 128> kLatin1High = [] {
  std::array<char16_t, 128> high{};
  for (int b = 0; b < 128; ++b) high.at(b) = static_cast<char16_t>(0x80 + b);
  return high;
}();

const std::array<char16_t, 128>* UpperHalfOf(Encoding encoding) {
  switch (encoding) {
    case encIso88595:
      return &kIso88595High;
    case encMacCyrillic:
      return &kMacCyrillicHigh;
    case encIbm855:
      return &kIbm855High;
    case encKoi8U:
      return &kKoi8UHigh;
    case encCp1125:
      return &kCp1125High;
    case encCp1252:
      return &kCp1252High;
    case encLatin1:
      return &kLatin1High;
    case encCp1250:
      return &kCp1250High;
    case encLatin2:
      return &kLatin2High;
    case encAscii866:
      return &kCp866High;
    case encKoi8R:
      return &kKoi8RHigh;
    default:
      return nullptr;
  }
}

CharTable WindowReading(Encoding encoding) {
  const SourceTable& source = SourceTableOf(encoding);
  CharTable chars{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      chars[b] = static_cast<char32_t>(b);
    } else {
      const std::uint8_t ansi = source[b - 0x20];
      chars[b] = ansi == NoEquiv ? kNoChar : Cp1251ToUnicode(ansi);
    }
  }
  return chars;
}

// The readings of every one-byte encoding, as the command line and as the window read them.
struct Readings {
  std::array<CharTable, kEncodingCount> whole{};
  std::array<CharTable, kEncodingCount> window{};
};

Readings MakeReadings() {
  Readings readings;
  for (const EncodingInfo& info : Encodings()) {
    if (info.form != EncodingForm::OneByte) continue;
    CharTable& whole = readings.whole[info.id];
    if (ReadsThroughWindowTable(info.id, CodeTables::Whole)) {
      whole = WindowReading(info.id);
    } else {
      whole = StandardCharsOf(info.id);
      whole[0x7F] = kNoChar;
    }
    readings.window[info.id] = IsWindowSource(info.id) ? WindowReading(info.id) : whole;
  }
  return readings;
}

const Readings& AllReadings() {
  static const Readings readings = MakeReadings();
  return readings;
}

}  // namespace

bool ReadsThroughWindowTable(Encoding source, CodeTables tables) {
  // The window's old codes, which iconv does not know, have no character set but the table's.
  return IsWindowSource(source) &&
         (tables == CodeTables::Window || InfoOf(source).iconvName.empty());
}

bool WritesThroughWindowTable(Encoding target, CodeTables tables) {
  return IsWindowTarget(target) && tables == CodeTables::Window;
}

const CharTable& CharsOf(Encoding encoding) { return AllReadings().whole.at(encoding); }

const CharTable& WindowCharsOf(Encoding encoding) { return AllReadings().window.at(encoding); }

const CharTable& CharsOf(Encoding encoding, CodeTables tables) {
  return tables == CodeTables::Window ? WindowCharsOf(encoding) : CharsOf(encoding);
}

CharTable StandardCharsOf(Encoding encoding) {
  if (encoding == encAnsi1251) return Cp1251Chars();
  const std::array<char16_t, 128>* upper = UpperHalfOf(encoding);
  if (upper == nullptr) return WindowReading(encoding);
  CharTable chars{};
  for (int b = 0; b < 128; ++b) chars[b] = static_cast<char32_t>(b);
  for (int b = 0; b < 128; ++b) chars[128 + b] = (*upper)[b] == 0 ? kNoChar : (*upper)[b];
  return chars;
}

CharTable Cp1251Chars() {
  CharTable chars{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = Cp1251ToUnicode(static_cast<unsigned char>(b));
    chars[b] = c == 0xFFFD ? kNoChar : c;
  }
  return chars;
}

SourceReading ReadingOf(Encoding source, CodeTables tables) {
  SourceReading reading;
  reading.utf8 = !IsOneByte(source);
  if (ReadsThroughWindowTable(source, tables)) {
    const SourceTable& table = SourceTableOf(source);
    for (int b = 0x20; b < 256; ++b) reading.cleaned[b] = table[b - 0x20];
    reading.chars = Cp1251Chars();
    reading.windowImport = true;
    return reading;
  }
  for (int b = 0x20; b < 256; ++b) {
    const bool none = b == 0x7F || (!reading.utf8 && CharsOf(source)[b] == kNoChar);
    reading.cleaned[b] = none ? NoEquiv : static_cast<std::uint8_t>(b);
  }
  // (DEL, never left in a cleaned text, stands for itself, as in Windows-1251.)
  if (!reading.utf8) reading.chars = StandardCharsOf(source);
  return reading;
}

CharEncoder::CharEncoder(Encoding target, CodeTables tables)
    : windowTable_(WritesThroughWindowTable(target, tables)) {
  CharTable chars;
  if (windowTable_) {
    // Windows-1251's characters, each written as the window's table writes its byte.
    const TargetTable& table = TargetTableOf(target);
    chars = Cp1251Chars();
    for (int b = 0; b < 256; ++b) {
      if (chars[b] != kNoChar) Add(chars[b], table[b]);
    }
    return;
  }
  chars = StandardCharsOf(target);
  for (int b = 255; b >= 0; --b) {
    if (chars[b] != kNoChar) Add(chars[b], b);
  }
}

void CharEncoder::Add(char32_t c, int byte) {
  if (c == kNoChar) return;  // a byte the code leaves undefined
  if (c < kDirect) {
    direct_[c] = static_cast<std::int16_t>(byte + 1);
    return;
  }
  byteOf_.resize(std::max<std::size_t>(byteOf_.size(), c + 1));
  byteOf_[c] = static_cast<std::int16_t>(byte + 1);
}

}  // namespace vemor
