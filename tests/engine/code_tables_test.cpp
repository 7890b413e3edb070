// The code tables against a statement of their values written independently of the
// builder: range rules, the worked examples, and glibc's iconv for the KOI8-R letters.
#include <iconv.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/encoding/encodings.h"

namespace vemor {
namespace {

using Byte = std::uint8_t;
class CodeTables : public ::testing::Test {
 protected:
  static Byte Src(int enc, int byte) { return SourceTableOf(Encoding(enc))[byte - 0x20]; }
  static Byte Dst(int enc, int byte) { return TargetTableOf(Encoding(enc))[byte]; }
};

// One byte through iconv, or NoEquiv when iconv has no mapping.
Byte Iconv(const char* from, const char* to, Byte in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(
      cd, reinterpret_cast<iconv_t>(-1));  // NOLINT(performance-no-int-to-ptr): iconv's error value
  char inBuf[1] = {static_cast<char>(in)};
  char outBuf[8] = {};
  char* inPtr = inBuf;
  char* outPtr = outBuf;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof outBuf;
  std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  return r == static_cast<std::size_t>(-1) ? NoEquiv : static_cast<Byte>(outBuf[0]);
}

TEST_F(CodeTables, Cp866Source) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    Byte want = NoEquiv;
    if (b <= 0x7E)
      want = Byte(b);
    else if (b >= 0x80 && b <= 0xAF)
      want = Byte(b + 0x40);
    else if (b >= 0xE0 && b <= 0xEF)
      want = Byte(b + 0x10);
    else if (b == 0xF0)
      want = 0xA8;
    else if (b == 0xF1)
      want = 0xB8;
    else if (b == 0xFB || b == 0xFC)
      want = 0xB9;
    else if (b == 0xFD)
      want = 0x23;
    EXPECT_EQ(Src(encAscii866, b), want) << std::hex << b;
    // Every letter agrees with iconv's code page 866.
    if ((b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1)) {
      EXPECT_EQ(Src(encAscii866, b), Iconv("CP866", "CP1251", Byte(b))) << std::hex << b;
    }
  }
}

TEST_F(CodeTables, Koi8RSource) {
  const std::map<int, Byte> extras = {{0x96, 0xB9}, {0x97, 0x7E}, {0x98, 0x3C},
                                      {0x99, 0x3E}, {0x9E, 0x2A}, {0x9F, 0x3A},
                                      {0xA3, 0xB8}, {0xB3, 0xA8}, {0xBF, 0xA9}};
  for (int b = 0x20; b <= 0xFF; ++b) {
    Byte want = NoEquiv;
    if (b <= 0x7E)
      want = Byte(b);
    else if (b >= 0xC0)
      want = Iconv("KOI8-R", "CP1251", Byte(b));
    else if (extras.contains(b))
      want = extras.at(b);
    EXPECT_EQ(Src(encKoi8R, b), want) << std::hex << b;
  }
  EXPECT_EQ(Src(encKoi8R, 0xC0), 0xFE);
  EXPECT_EQ(Src(encKoi8R, 0xC1), 0xE0);
  EXPECT_EQ(Src(encKoi8R, 0xD6), 0xE6);
  EXPECT_EQ(Src(encKoi8R, 0xDA), 0xE7);
  EXPECT_EQ(Src(encKoi8R, 0xE0), 0xDE);
  EXPECT_EQ(Src(encKoi8R, 0xFF), 0xDA);
}

TEST_F(CodeTables, Ansi1251Source) {
  const std::map<int, Byte> typographic = {{0x82, 0x2C}, {0x84, 0x22}, {0x85, 0x2E}, {0x89, 0x25},
                                           {0x8B, 0x3C}, {0x91, 0x22}, {0x92, 0x22}, {0x93, 0x22},
                                           {0x94, 0x22}, {0x96, 0x2D}, {0x97, 0x2D}, {0x9B, 0x3E},
                                           {0xA4, 0x23}, {0xA7, 0x24}, {0xAB, 0x22}, {0xBB, 0x22}};
  for (int b = 0x20; b <= 0xFF; ++b) {
    Byte want = NoEquiv;
    if (b <= 0x7E || b >= 0xC0 || b == 0xA8 || b == 0xB8 || b == 0xB9)  // Ё, ё, № too
      want = Byte(b);
    else if (typographic.contains(b))
      want = typographic.at(b);
    EXPECT_EQ(Src(encAnsi1251, b), want) << std::hex << b;
  }
}

TEST_F(CodeTables, Iskra1030Source) {
  // The upper half, row by row as text; "--" has no equivalent.
  const char* rows[8] = {
      "D4 -- C4 D3 CB D2 -- CF C1 DF D0 CA C6 DB C9 C3",
      "F5 F6 ED E5 E0 F7 E2 FC E8 EE FE F1 EC FD -- E7",
      "F4 2C E4 F3 EB F2 3A EF E1 FF F0 EA E6 FB E9 E3",
      "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
      "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
      "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
      "F5 F6 ED E5 E0 F7 E2 FC E8 EE FE F1 EC FD 2E E7",
      "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
  };
  for (int b = 0x20; b <= 0x7E; ++b) EXPECT_EQ(Src(encIskra1030, b), b);
  EXPECT_EQ(Src(encIskra1030, 0x7F), NoEquiv);
  for (int row = 0; row < 8; ++row) {
    std::string text = rows[row];
    for (int col = 0; col < 16; ++col) {
      std::string cell = text.substr(static_cast<std::size_t>(col) * 3, 2);
      Byte want = cell == "--" ? NoEquiv : Byte(std::stoi(cell, nullptr, 16));
      EXPECT_EQ(Src(encIskra1030, 0x80 + row * 16 + col), want) << row << " " << col;
    }
  }
}

TEST_F(CodeTables, GostSevSource) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    Byte want;
    if (b == 0x2F)
      want = 0xFA;
    else if (b == 0x3A)
      want = 0x25;
    else if (b == 0x3D)
      want = 0xF9;
    else if (b == 0x5C)
      want = 0xF8;
    else if (b <= 0x7E)
      want = Byte(b);
    else if (b == 0x7F)
      want = NoEquiv;
    else if (b <= 0xEF)
      want = Byte(b + 0x10);
    else
      want = Src(encAscii866, b);
    EXPECT_EQ(Src(encGostSev, b), want) << std::hex << b;
  }
  // The letters stand as in ISO 8859-5.
  for (int b = 0xB0; b <= 0xEF; ++b) {
    EXPECT_EQ(Src(encGostSev, b), Iconv("ISO-8859-5", "CP1251", Byte(b))) << std::hex << b;
  }
  EXPECT_EQ(Src(encGostSev, 0x98), 0xA8);
  EXPECT_EQ(Src(encGostSev, 0xA8), 0xB8);
  EXPECT_EQ(Src(encGostSev, 0xA9), 0xB9);
}

TEST_F(CodeTables, Koi7Source) {
  for (int b = 0x20; b <= 0x5F; ++b) EXPECT_EQ(Src(encKoi7, b), b);
  // The small Latin letters' places hold the KOI8-R capitals without their high bit.
  for (int b = 0x60; b <= 0x7F; ++b) {
    EXPECT_EQ(Src(encKoi7, b), Iconv("KOI8-R", "CP1251", Byte(b | 0x80))) << std::hex << b;
  }
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(Src(encKoi7, b), NoEquiv);
  EXPECT_EQ(Src(encKoi7, 0x61), 0xC0);
  EXPECT_EQ(Src(encKoi7, 0x7E), 0xD7);
  EXPECT_EQ(Src(encKoi7, 0x7F), 0xDA);
}

TEST_F(CodeTables, SourceByte7FHasNoEquivalentButInKoi7) {
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    EXPECT_EQ(Src(enc, 0x7F), enc == encKoi7 ? 0xDA : NoEquiv) << enc;
  }
}

TEST_F(CodeTables, TargetTables) {
  for (int b = 0; b <= 0xFF; ++b) {
    EXPECT_EQ(Dst(encAnsi1251, b), b);
    if (b == 0x7F) continue;  // never read
    Byte want866 = NoEquiv;
    Byte wantKoi = NoEquiv;
    if (b < 0x7F)
      want866 = wantKoi = Byte(b);
    else if (b >= 0xC0) {
      want866 = b <= 0xEF ? Byte(b - 0x40) : Byte(b - 0x10);
      wantKoi = Iconv("CP1251", "KOI8-R", Byte(b));
    }
    // Ё and ё where iconv writes them; № and © as the window has them.
    if (b == 0xA8 || b == 0xB8) {
      want866 = Iconv("CP1251", "CP866", Byte(b));
      wantKoi = Iconv("CP1251", "KOI8-R", Byte(b));
    }
    if (b == 0xB9) want866 = 0xFB, wantKoi = 0x96;
    if (b == 0xA9) wantKoi = 0xBF;
    EXPECT_EQ(Dst(encAscii866, b), want866) << std::hex << b;
    EXPECT_EQ(Dst(encKoi8R, b), wantKoi) << std::hex << b;
  }
  EXPECT_EQ(Dst(encAscii866, 0xA8), 0xF0);
  EXPECT_EQ(Dst(encAscii866, 0xB8), 0xF1);
  EXPECT_EQ(Dst(encKoi8R, 0xA8), 0xB3);
  EXPECT_EQ(Dst(encKoi8R, 0xB8), 0xA3);
  const std::array<std::pair<int, int>, 7> koi = {{{0xC0, 0xE1},
                                                   {0xDA, 0xFF},
                                                   {0xDF, 0xF1},
                                                   {0xE6, 0xD6},
                                                   {0xE7, 0xDA},
                                                   {0xFE, 0xC0},
                                                   {0xFF, 0xD1}}};
  for (auto [ansi, target] : koi) EXPECT_EQ(Dst(encKoi8R, ansi), target);
}

TEST_F(CodeTables, LettersRoundTripThrough866AndKoi8R) {
  for (int enc : {encAscii866, encKoi8R}) {
    for (int letter = 0xC0; letter <= 0xFF; ++letter) {
      EXPECT_EQ(Src(enc, Dst(enc, letter)), letter) << enc << " " << std::hex << letter;
    }
    EXPECT_EQ(Src(enc, Dst(enc, 0xA8)), 0xA8) << enc;  // Ё
    EXPECT_EQ(Src(enc, Dst(enc, 0xB8)), 0xB8) << enc;  // ё
  }
  // So does all of Windows-1251 that a 1251 source reads as itself.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (Src(encAnsi1251, b) == b) {
      EXPECT_EQ(Dst(encAnsi1251, b), b) << std::hex << b;
    }
  }
  // № in 866 is written as 0xFB, so 0xFC becomes 0xFB; KOI8-R keeps its 0x96.
  EXPECT_EQ(Dst(encAscii866, Src(encAscii866, 0xFC)), 0xFB);
  EXPECT_EQ(Dst(encKoi8R, Src(encKoi8R, 0x96)), 0x96);
}

}  // namespace
}  // namespace vemor
