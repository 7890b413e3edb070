// The characters of the encodings against glibc iconv, and the window's reading and writing
// of its codes against its tables.
#include "core/encoding/characters.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "core/encoding/cp1251.h"

namespace vemor {
namespace {

// The character iconv reads a byte as, or kNoChar.
char32_t IconvChar(const char* from, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", from);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): how iconv_open says it failed
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xDEAD;
  char in = static_cast<char>(byte);
  char out[8] = {};
  char* inPtr = &in;
  char* outPtr = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || outLeft != 4) return kNoChar;
  return static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                               static_cast<unsigned char>(out[1]) << 8 |
                               static_cast<unsigned char>(out[2]) << 16);
}

TEST(Characters, TheCommandLinesOneByteEncodingsAgreeWithIconv) {
  for (const EncodingInfo& info : Encodings()) {
    if (!IsOneByte(info.id) || info.iconvName.empty()) continue;
    const std::string iconvName(info.iconvName);
    const CharTable standard = StandardCharsOf(info.id);
    const CharEncoder encoder(info.id);
    for (int b = 0; b < 256; ++b) {
      const char32_t c = IconvChar(iconvName.c_str(), static_cast<unsigned char>(b));
      EXPECT_EQ(standard[b], c) << info.name << " byte " << b;
      // Read the way the program reads, DEL stands for nothing; every other byte is
      // written back as itself.
      EXPECT_EQ(CharsOf(info.id)[b], b == 0x7F ? kNoChar : c) << info.name << " byte " << b;
      if (c != kNoChar) {
        EXPECT_EQ(encoder.ByteOf(c), b) << info.name << " byte " << b;
      }
    }
    EXPECT_EQ(encoder.ByteOf(0x2260), info.id == encMacCyrillic ? 0xAD : -1);  // ≠
    EXPECT_FALSE(encoder.WritesMarker());
  }
  // The window's 866, KOI8-R and Windows-1251 among them.
  EXPECT_EQ(CharsOf(encAnsi1251)[0xAB], U'«');
  EXPECT_EQ(CharsOf(encAnsi1251)[0x98], kNoChar);  // undefined in iconv's CP1251
  EXPECT_EQ(CharsOf(encAscii866)[0xFC], U'№');
  EXPECT_EQ(CharsOf(encAscii866)[0xFB], U'√');
  EXPECT_EQ(CharsOf(encKoi8R)[0x80], U'─');
}

TEST(Characters, TheWindowsOldCodesReadThroughItsTables) {
  for (Encoding enc : {encIskra1030, encGostSev, encKoi7}) {
    EXPECT_TRUE(ReadsThroughWindowTable(enc, CodeTables::Whole));
    EXPECT_EQ(CharsOf(enc), WindowCharsOf(enc));
    EXPECT_EQ(StandardCharsOf(enc), WindowCharsOf(enc));
  }
  for (Encoding enc : {encAscii866, encKoi8R, encAnsi1251}) {
    EXPECT_FALSE(ReadsThroughWindowTable(enc, CodeTables::Whole));
    EXPECT_TRUE(ReadsThroughWindowTable(enc, CodeTables::Window));
    EXPECT_TRUE(WritesThroughWindowTable(enc, CodeTables::Window));
    EXPECT_FALSE(WritesThroughWindowTable(enc, CodeTables::Whole));
  }
  EXPECT_FALSE(ReadsThroughWindowTable(encIso88595, CodeTables::Window));
  EXPECT_FALSE(WritesThroughWindowTable(encUtf8, CodeTables::Window));
}

TEST(Characters, WindowEncodingsReadAndWriteThroughTheWindowsTables) {
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    const SourceTable& source = SourceTableOf(Encoding(enc));
    for (int b = 0x20; b < 256; ++b) {
      const std::uint8_t ansi = source[b - 0x20];
      EXPECT_EQ(WindowCharsOf(Encoding(enc))[b], ansi == NoEquiv ? kNoChar : Cp1251ToUnicode(ansi))
          << enc << " byte " << b;
    }
  }
  for (int enc = 0; enc < kWindowTargetCount; ++enc) {
    const CharEncoder encoder{Encoding(enc), CodeTables::Window};
    EXPECT_TRUE(encoder.WritesMarker());
    const TargetTable& target = TargetTableOf(Encoding(enc));
    for (int b = 0; b < 256; ++b) {
      if (b == 0x98) continue;  // stands for no character in Windows-1251
      EXPECT_EQ(encoder.ByteOf(Cp1251ToUnicode(static_cast<unsigned char>(b))), target[b]);
    }
    EXPECT_EQ(encoder.ByteOf(0x2260), -1);  // ≠ is not in Windows-1251
    EXPECT_EQ(encoder.ByteOf(0x1F600), -1);
  }
  // The other encodings read alike under both.
  EXPECT_EQ(WindowCharsOf(encMacCyrillic), CharsOf(encMacCyrillic));
}

}  // namespace
}  // namespace vemor
