// Repair of Russian text that was read in the wrong code and saved, one or two layers
// deep: «РџСЂРёРІРµС‚» (UTF-8 read as windows-1251) becomes «Привет» again.
//
// A layer is "written in X, read as Y": the text's characters were written in code X, a
// program took the bytes for code Y, and its characters were kept. A layer is undone by
// writing the characters back in Y (every one must be in Y, else the layer cannot be
// there) and reading the bytes as X. The search tries the chains of up to two layers over
// every code and keeps the one whose result the letter model finds far more like Russian
// or English text than the line as it stands. Lines are judged one by one, so that a file
// broken only in parts keeps its good lines; a short line, which tells little on its own,
// follows the lines around it.
//
// A character that the damage itself lost (a byte a program dropped or turned into '?') is
// never made up: it comes out as U+FFFD and is counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding/encodings.h"
#include "core/repair/codes.h"
#include "core/repair/repair_tuning.h"

namespace vemor::repair {

// One wrong reading: text written in `written`, read as `read`.
struct Layer {
  Code written = kUtf8;
  Code read = Code::Cp1251;
  bool operator==(const Layer&) const = default;
};

// The wrong readings a text went through, the first one first; none for a sound text.
struct Chain {
  std::array<Layer, 2> layers{};
  int depth = 0;
  bool operator==(const Chain& other) const {
    if (depth != other.depth) return false;
    for (int i = 0; i < depth; ++i) {
      if (!(layers[i] == other.layers[i])) return false;
    }
    return true;
  }
};

// "utf8 read as 1251", "utf8 read as 1252, then utf8 read as 1251"; "" for no layers.
std::string ChainText(const Chain& chain);

// The characters of a text as they were before the chain's layers, or false when the text
// cannot have come through them. lost counts the characters that the damage had lost.
bool UndoChain(std::u32string_view text, const Chain& chain, std::u32string& out,
               std::size_t& lost);

// What the search makes of one line's characters.
struct LineVerdict {
  Chain chain;           // the layers found; none to leave the line as it is
  std::u32string text;   // the repaired characters (chain.depth > 0 only)
  std::size_t lost = 0;  // characters the damage had lost, among text
  // How much more like text the repair reads, in nats a character beyond ASCII.
  double gain = 0.0;
  double evidence = 0.0;  // gain over the whole line, in nats
  // How much better the repair reads than the next best reading to other letters (signs
  // aside), over the characters searched, in nats.
  double lead = 0.0;
  double cost = 0.0;  // of the repaired text, in nats a character
};

// Searches every chain of up to two layers for one line's characters (at most kSearchChars
// of them are searched; the chain found is then undone over the whole line).
LineVerdict SearchLine(std::u32string_view line);

// Model cost of characters, in nats a character (a lost character counts as a rare sign).
double CostPerChar(std::u32string_view text);

// What a repair did over a text.
struct RepairStats {
  std::uint64_t lines = 0;          // lines read (a long line judged in pieces is one)
  std::uint64_t repairedLines = 0;  // lines changed
  std::uint64_t lost = 0;           // characters the damage had lost
  std::uint64_t firstLostLine = 0;  // 1-based line of the first of them; 0: none
  // Characters of the repaired lines by chain, to name the file's main damage.
  Chain mainChain;
  std::uint64_t mainChars = 0;
  std::uint64_t mainLines = 0;
  std::uint64_t nonAsciiChars = 0;  // characters of every line that has any beyond ASCII
  double evidence = 0.0;            // gain over the lines repaired with the main chain
  std::uint64_t repairedChars = 0;  // characters of every line repaired
};

// Repairs a text fed in blocks of any size, in constant memory: lines are decided a batch
// at a time, each in view of its neighbours. The text is read and written in its stored
// code, one-byte or UTF-8; a line that needs no repair comes out byte for byte.
class Repairer {
 public:
  explicit Repairer(Encoding stored);

  void Feed(std::string_view bytes);
  // The end of the text: every line is decided.
  void Finish();
  // Moves the bytes decided so far to the end of out.
  void Take(std::string& out);

  const RepairStats& Stats() const { return stats_; }

  // Lines are decided in batches of this many bytes or lines. A line longer than kMaxLine
  // is judged in pieces, each cut after the last ASCII byte in its last kMaxCutBack bytes
  // (else between two characters, which may part the two that a broken letter became).
  static constexpr std::size_t kBatchBytes = std::size_t{16} * 1024;
  static constexpr std::size_t kBatchLines = 64;
  static constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
  static constexpr std::size_t kMaxCutBack = 1024;

 private:
  struct Pending {
    std::string bytes;  // the line, without its end
    std::string end;    // "\n", "\r\n" or "" (cut, or the text's last line)
    std::u32string chars;
    double cost = 0.0;  // model cost as it stands, in nats a character
    // What triples of letters add to it (NaN until first needed), and the start of the line
    // as the model reads it where that differs (another alphabet, the old spelling).
    double triples = std::numeric_limits<double>::quiet_NaN();
    std::u32string russian;
    std::size_t weight = 0;  // its characters beyond ASCII
    bool plain = true;       // nothing to repair: ASCII only, or not valid in the stored code
    bool decided = false;
    bool sure = false;  // decided on its own evidence
    LineVerdict verdict;
    std::uint64_t number = 0;      // 1-based
    std::uint64_t textNumber = 0;  // of the lines not blank, up to this one
  };

  void AddLine(std::string_view line, std::string_view end);
  void Decide();
  // How a chain's repair is judged: by the model and triples of letters, as the search judges
  // a line; by the model, and only where it reads like text by itself; or, for a line that
  // follows its neighbours, by the model with the repair's words of two capitals priced in
  // small letters (the triples of a few letters tell little, «^[Нн]»).
  enum class Judge { AsSearched, LikeText, Following };
  // Repairs the line with a chain when the repair reads at least `gain` a character beyond
  // ASCII and `evidence` over the line better than the line as it stands (either may be
  // negative), as `judge` reads them.
  bool TryChain(Pending& line, const Chain& chain, double gain, double evidence, Judge judge);
  void Emit(Pending& line);
  // Whether repaired characters can be written in the stored code: a text kept in a
  // one-byte code was repaired into one it fits.
  bool Fits(std::u32string_view text) const;

  Encoding stored_;
  std::string partial_;  // the start of a line not yet ended
  std::deque<Pending> pending_;
  std::size_t pendingBytes_ = 0;
  Chain last_;  // the chain of the last line decided on its own evidence
  bool haveLast_ = false;
  std::uint64_t lastNumber_ = 0;  // and its number among the lines not blank
  std::string out_;
  RepairStats stats_;
  struct Tally {
    Chain chain;
    std::uint64_t lines = 0;
    std::uint64_t chars = 0;
    double evidence = 0.0;
  };
  std::vector<Tally> tally_;  // the lines repaired, by chain
  std::uint64_t lineNumber_ = 0;
  std::uint64_t textLines_ = 0;  // lines not blank
  bool midLine_ = false;         // the last piece was cut from a longer line
};

// The damage of a whole text, from a sample of its start: the main chain and how sure the
// repair is of it.
struct RepairPlan {
  Chain chain;              // none when nothing needs repair
  double confidence = 0.0;  // 0..1, that the lines repaired with it went through it
  std::uint64_t repairedLines = 0;
  std::uint64_t otherLines = 0;  // of them, lines repaired through other chains
  std::uint64_t lines = 0;
  Encoding stored = encUtf8;  // the code the text is kept in
};
RepairPlan FindLayers(std::string_view bytes, Encoding stored);

// "utf8 read as 1251 (99%)"; "1251 read as koi8, saved as utf8 (99%)" when the text is
// kept in another code than the last layer wrote, or in a one-byte code ("1251 read as koi8,
// saved as 1251"); with "and 2 lines otherwise" when other lines went through other chains;
// "no damage found".
std::string PlanText(const RepairPlan& plan);

// The code a text is stored in, for a repair: UTF-8 when the sample is valid UTF-8 (a cut
// character at its end allowed) and has characters beyond ASCII before that, else the guess's;
// but where the guess's reading reads unlike sound text, windows-1251, KOI8-R or code page 866
// if the repair as that code reads far better: letters that a wrong reading swapped, saved
// in a one-byte code again.
Encoding StoredCodeOf(std::string_view sample);

// Whether a short text, which the guess reads in `reading`, is rather letters that a wrong
// reading swapped and that were saved so («оПХБЕР, ЙЮЙ ДЕКЮ?», windows-1251 read as KOI8-R
// and kept in windows-1251): the repair finds such damage, and its original reads most
// letters otherwise than the guess does. Below kFewLettersToTell letters the guess alone
// cannot tell such a text from words; a longer text is never judged here.
bool LooksSwapped(std::string_view whole, Encoding reading);

}  // namespace vemor::repair
