// The encodings the program knows, in one registry (kEncodings): a row for each, which holds
// every fact of it by name: its names (iconv's among them), its form and the table of its
// characters, its place in the window's groups, what the guess assumes of it and how common
// it is, and what the repair knows of it. Options, the guess, the repair, the window and the
// benchmarks all read the rows, and encodings.cpp checks the rules that hold them together as
// it compiles. The tables themselves stay beside the code that reads them (upper_halves.h);
// docs/adding-an-encoding.md tells every step of adding one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/encoding/upper_halves.h"

namespace vemor {

// Encoding indexes. The first six are also the items of the window's source group, in
// order, and the first three those of its target group; the rest are the command line's.
// The one-byte codes come first, the Cyrillic ones before the Latin ones, and UTF-8 and
// UTF-16 last.
enum Encoding : std::uint8_t {
  encAscii866 = 0,
  encKoi8R = 1,
  encAnsi1251 = 2,
  encIskra1030 = 3,
  encGostSev = 4,
  encKoi7 = 5,
  encIso88595 = 6,
  encMacCyrillic = 7,
  encIbm855 = 8,
  encKoi8U = 9,
  encCp1125 = 10,
  // Codes of Western and Central European text, read only: the guess knows them so as to
  // leave such text alone, and --from reads them.
  encCp1252 = 11,
  encLatin1 = 12,
  encCp1250 = 13,
  encLatin2 = 14,
  encUtf8 = 15,
  encUtf16Le = 16,  // read only; a byte order mark of the other order switches
  encUtf16Be = 17,
};

inline constexpr int kEncodingCount = 18;
// The Latin codes, encCp1252 to encLatin2.
inline constexpr int kFirstLatin = encCp1252;
inline constexpr int kLatinCount = encUtf8 - encCp1252;
// A set of encodings, bit e for encoding e.
using EncodingMask = std::uint32_t;
static_assert(kEncodingCount <= 32, "an EncodingMask holds every encoding");
// The encodings of the window's source and target groups: the first six and three.
inline constexpr int kWindowSourceCount = 6;
inline constexpr int kWindowTargetCount = 3;

// How an encoding puts characters into bytes.
enum class EncodingForm : std::uint8_t { OneByte, Utf8, Utf16Le, Utf16Be };

// In every code table: the character has no equivalent.
inline constexpr std::uint8_t NoEquiv = 0x7F;

// Source byte 0x20..0xFF to Windows-1251, indexed by the byte minus 0x20.
using SourceTable = std::array<std::uint8_t, 224>;
// Windows-1251 byte to target byte.
using TargetTable = std::array<std::uint8_t, 256>;

// What the repair (core/repair) knows of a code: a text may have been written in it, a
// program may have read bytes as it, and a text may be kept in it. Its costs (nats) say how
// seldom each happened: of two chains that read a text alike, the commoner wins.
struct RepairFacts {
  std::string_view name{};  // in the repair's reports, where not the encoding's own ("1252")
  // Its place among the codes a chain may go through, which the search tries in this order,
  // the commoner first, so that of two chains that give the same text the likelier is
  // named; -1: no chain goes through it (a text may still be kept in it).
  int order = -1;
  double writtenCost = 8.0;  // that a text was written in it
  double readCost = 8.0;     // that a program read bytes as it
  // A text whose letters a wrong reading swapped was saved in it again, as a rule: a
  // converter from one such code to another run over a file that was in the second already
  // (windows-1251 taken for KOI8-R and written in windows-1251), or the mirror of it. The
  // repair looks for such text in these codes, in the order above.
  bool keptAfterSwap = false;
};

// One encoding, every fact of it in one row; the table of them is kEncodings below.
struct EncodingInfo {
  Encoding id;
  std::string_view name;                    // on the command line and in reports: "866"
  std::array<std::string_view, 4> aliases;  // other names taken, in lower case ("" = none)
  std::string_view iconvName;               // glibc iconv's name, for checks and benchmarks
  EncodingForm form;
  // A one-byte code's characters from 0x80 up as iconv reads them (upper_halves.h). None for
  // Windows-1251, whose characters are Cp1251ToUnicode's, and for the window's codes that
  // iconv does not know (no iconvName), which read through the window's table alone.
  const UpperHalf* upperHalf = nullptr;
  bool target = false;  // the command line writes it
  int sourceItem = -1;  // item of the window's source group; -1: none
  int targetItem = -1;  // item of its target group; -1: none
  // What the guess assumes of it.
  bool latin = false;     // a Western or Central European code: its letters are no Cyrillic
  bool sevenBit = false;  // it writes letters with ASCII bytes and has none above 0x7F (KOI-7)
  bool caseless = false;  // it has one case of Cyrillic letters (KOI-7): read without case
  // It writes the Cyrillic capitals it lacks as the Latin capitals that look alike
  // (Iskra-1030): in a word with other Latin letters they read as Latin.
  bool latinLookAlikes = false;
  // How common it is. Among readings of the guess that come out alike the lowest rank wins,
  // and the log prior (nats, 0 for the commonest) makes the rarer codes need a little more
  // evidence.
  int guessRank = 0;
  double guessLogPrior = 0.0;
  RepairFacts repair{};  // the repair's costs and order
};

// The guess's log priors follow how common each code is among Russian text files: Windows-1251,
// code page 866, KOI8-R and UTF-8 first; ISO-8859-5, the standard of Unix systems of its day,
// ahead of MacCyrillic, IBM855 and GOST-SEV, the rarest. MacCyrillic's stays closer to
// Windows-1251's than its share alone would have it: the two write their small letters alike
// but «я» and «ё», so that lowercase verse in MacCyrillic may differ from its Windows-1251
// reading only in «я» and the dashes, while Windows-1251 text, whose «я» MacCyrillic reads as
// «¤», seldom passes for MacCyrillic. Of codes that read a text alike, the one of the lowest
// rank is named: the commoner of two that write the Russian letters alike, ISO-8859-5 before
// GOST-SEV, 866 before CP1125 and KOI8-R before KOI8-U, as the priors have it.
//
// The repair's costs: Russian text is written in a few codes as a rule, and a broken text
// saved in UTF-8 or the code it was read as; programs read bytes as the codes they fall back
// to (windows-1251 and windows-1252 first). MacCyrillic shares the small letters with
// windows-1251 and has capitals where windows-1251 has signs: a dash at a line's start,
// which the model finds rare, would otherwise read as a capital, so a text written in it is
// taken only on strong evidence. The window's Iskra-1030, GOST and KOI-7 cost the most.
// clang-format off
inline constexpr std::array<EncodingInfo, kEncodingCount> kEncodings = {{
    {.id = encAscii866, .name = "866", .aliases = {"cp866", "ibm866", "csibm866", ""},
     .iconvName = "CP866", .form = EncodingForm::OneByte, .upperHalf = &kCp866High,
     .target = true, .sourceItem = 0, .targetItem = 0,
     .guessRank = 1, .guessLogPrior = -0.2,
     .repair = {.order = 5, .writtenCost = 1.0, .readCost = 1.0, .keptAfterSwap = true}},
    {.id = encKoi8R, .name = "koi8", .aliases = {"koi8-r", "koi8r", "cskoi8r", ""},
     .iconvName = "KOI8-R", .form = EncodingForm::OneByte, .upperHalf = &kKoi8RHigh,
     .target = true, .sourceItem = 1, .targetItem = 1,
     .guessRank = 2, .guessLogPrior = -0.3,
     .repair = {.order = 4, .writtenCost = 0.5, .readCost = 0.5, .keptAfterSwap = true}},
    {.id = encAnsi1251, .name = "1251", .aliases = {"cp1251", "windows-1251", "ms-cyrl", ""},
     .iconvName = "CP1251", .form = EncodingForm::OneByte,
     .target = true, .sourceItem = 2, .targetItem = 2,
     .guessRank = 0, .guessLogPrior = 0.0,
     .repair = {.order = 1, .writtenCost = 0.0, .readCost = 0.0, .keptAfterSwap = true}},
    {.id = encIskra1030, .name = "iskra", .aliases = {"iskra1030", "iskra-1030", "", ""},
     .iconvName = "", .form = EncodingForm::OneByte,
     .sourceItem = 3,
     .latinLookAlikes = true,
     .guessRank = 4, .guessLogPrior = -1.0,
     .repair = {.order = 11}},
    {.id = encGostSev, .name = "gost", .aliases = {"gost-sev", "", "", ""},
     .iconvName = "", .form = EncodingForm::OneByte,
     .sourceItem = 4,
     .guessRank = 6, .guessLogPrior = -4.0,
     .repair = {.order = 12}},
    {.id = encKoi7, .name = "koi7", .aliases = {"koi-7", "", "", ""},
     .iconvName = "", .form = EncodingForm::OneByte,
     .sourceItem = 5,
     .sevenBit = true, .caseless = true,
     .guessRank = 5, .guessLogPrior = -0.5,
     .repair = {.order = 13}},
    {.id = encIso88595, .name = "iso-8859-5",
     .aliases = {"iso8859-5", "iso_8859-5", "cyrillic", "csisolatincyrillic"},
     .iconvName = "ISO-8859-5", .form = EncodingForm::OneByte, .upperHalf = &kIso88595High,
     .target = true,
     .guessRank = 3, .guessLogPrior = -1.5,
     .repair = {.order = 6, .writtenCost = 3.0, .readCost = 3.0}},
    {.id = encMacCyrillic, .name = "maccyrillic",
     .aliases = {"mac-cyrillic", "x-mac-cyrillic", "ms-mac-cyrillic", ""},
     .iconvName = "MACCYRILLIC", .form = EncodingForm::OneByte, .upperHalf = &kMacCyrillicHigh,
     .target = true,
     .guessRank = 7, .guessLogPrior = -2.0,
     .repair = {.order = 7, .writtenCost = 16.0, .readCost = 8.0}},
    {.id = encIbm855, .name = "ibm855", .aliases = {"cp855", "855", "csibm855", ""},
     .iconvName = "IBM855", .form = EncodingForm::OneByte, .upperHalf = &kIbm855High,
     .target = true,
     .guessRank = 8, .guessLogPrior = -3.0,
     .repair = {.order = 10, .writtenCost = 4.0, .readCost = 4.0}},
    {.id = encKoi8U, .name = "koi8-u", .aliases = {"koi8u", "", "", ""},
     .iconvName = "KOI8-U", .form = EncodingForm::OneByte, .upperHalf = &kKoi8UHigh,
     .target = true,
     .guessRank = 9, .guessLogPrior = -1.0,
     .repair = {.order = 8, .writtenCost = 2.5, .readCost = 2.5}},
    {.id = encCp1125, .name = "cp1125", .aliases = {"1125", "rk1125", "", ""},
     .iconvName = "CP1125", .form = EncodingForm::OneByte, .upperHalf = &kCp1125High,
     .target = true,
     .guessRank = 10, .guessLogPrior = -2.0,
     .repair = {.order = 9, .writtenCost = 3.0, .readCost = 3.0}},
    // The Latin codes rank after every Cyrillic one: where they read the bytes alike (signs
    // and quotation marks only), the text is recoded as it always was. Programs often took
    // Russian bytes for the two Western ones; a text may be kept in the Central European
    // ones, but no chain goes through them.
    {.id = encCp1252, .name = "windows-1252", .aliases = {"cp1252", "1252", "ms-ansi", ""},
     .iconvName = "CP1252", .form = EncodingForm::OneByte, .upperHalf = &kCp1252High,
     .latin = true,
     .guessRank = 11, .guessLogPrior = -1.0,
     .repair = {.name = "1252", .order = 2, .writtenCost = 1.0, .readCost = 0.0}},
    {.id = encLatin1, .name = "iso-8859-1",
     .aliases = {"latin1", "iso8859-1", "iso_8859-1", "l1"},
     .iconvName = "ISO-8859-1", .form = EncodingForm::OneByte, .upperHalf = &kLatin1High,
     .latin = true,
     .guessRank = 12, .guessLogPrior = -2.0,
     .repair = {.name = "latin1", .order = 3, .writtenCost = 1.0, .readCost = 0.5}},
    {.id = encCp1250, .name = "windows-1250", .aliases = {"cp1250", "1250", "ms-ee", ""},
     .iconvName = "CP1250", .form = EncodingForm::OneByte, .upperHalf = &kCp1250High,
     .latin = true,
     .guessRank = 13, .guessLogPrior = -1.5},
    {.id = encLatin2, .name = "iso-8859-2",
     .aliases = {"latin2", "iso8859-2", "iso_8859-2", "l2"},
     .iconvName = "ISO-8859-2", .form = EncodingForm::OneByte, .upperHalf = &kLatin2High,
     .latin = true,
     .guessRank = 14, .guessLogPrior = -2.0},
    {.id = encUtf8, .name = "utf8", .aliases = {"utf-8", "", "", ""},
     .iconvName = "UTF-8", .form = EncodingForm::Utf8,
     .target = true,
     .guessRank = 15, .guessLogPrior = 0.0,
     .repair = {.order = 0, .writtenCost = 0.0, .readCost = 8.0}},
    {.id = encUtf16Le, .name = "utf-16le", .aliases = {"utf16le", "utf-16", "utf16", ""},
     .iconvName = "UTF-16LE", .form = EncodingForm::Utf16Le,
     .guessRank = 16, .guessLogPrior = 0.0},
    {.id = encUtf16Be, .name = "utf-16be", .aliases = {"utf16be", "", "", ""},
     .iconvName = "UTF-16BE", .form = EncodingForm::Utf16Be,
     .guessRank = 17, .guessLogPrior = 0.0},
}};
// clang-format on

constexpr const EncodingInfo& InfoOf(Encoding encoding) { return kEncodings.at(encoding); }

// Questions of the rows, as masks of encodings.
template <typename Question>
constexpr EncodingMask EncodingsWhere(Question question) {
  EncodingMask mask = 0;
  for (const EncodingInfo& info : kEncodings) {
    if (question(info)) mask |= EncodingMask{1} << info.id;
  }
  return mask;
}
// The 7-bit codes: the guess reads them only where the bytes have at most a few above 0x7F.
inline constexpr EncodingMask kSevenBitEncodings =
    EncodingsWhere([](const EncodingInfo& info) { return info.sevenBit; });

// Every encoding, in index order.
std::span<const EncodingInfo> Encodings();
// The encoding of a name (its short name or any alias, in any letter case), if any.
std::optional<Encoding> EncodingNamed(std::string_view name);
// The encoding shown by an item of the window's source or target group, if any.
std::optional<Encoding> SourceOfItem(int item);
std::optional<Encoding> TargetOfItem(int item);
// Whether the command line writes an encoding, and whether the window's groups show it.
bool IsTarget(Encoding encoding);
bool IsWindowSource(Encoding encoding);
bool IsWindowTarget(Encoding encoding);
bool IsOneByte(Encoding encoding);
// Whether an encoding is one of the Latin codes: its letters are no Cyrillic.
constexpr bool IsLatin(Encoding encoding) { return InfoOf(encoding).latin; }

// The window's code tables of one of its encodings: how it reads as Windows-1251, and
// (for one of its targets) how Windows-1251 is written in it.
const SourceTable& SourceTableOf(Encoding encoding);  // a window source only
const TargetTable& TargetTableOf(Encoding encoding);  // a window target only

}  // namespace vemor
