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
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding/encodings.h"
#include "core/repair/codes.h"
#include "core/repair/other_alphabets.h"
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
//
// With workers, threads read each line on its own (its characters, how it reads as it stands,
// and its repair by the chain the lines before it were repaired with) a group of batches
// ahead of the decisions, which then take what was read: the text given back is the same
// byte for byte, only later.
class Repairer {
 public:
  explicit Repairer(Encoding stored, unsigned workers = 0);
  ~Repairer();
  Repairer(const Repairer&) = delete;
  Repairer& operator=(const Repairer&) = delete;

  void Feed(std::string_view bytes);
  // The end of the text: every line is decided.
  void Finish();
  // Moves the bytes decided so far to the end of out (with workers, every batch fed whole,
  // waiting for them).
  void Take(std::string& out);
  // Moves what the oldest call of Feed or Finish not yet taken decided to the end of out, with
  // the stats as they stood at its end, as a Repairer without workers gives them: false
  // when none is left, or when wait is false and its lines are still being read.
  bool TakeFed(std::string& out, RepairStats& stats, bool wait);
  // The same without a copy: the bytes stay where they are until DropFed, and no other call
  // but Stats may come between.
  bool PeekFed(std::string_view& bytes, RepairStats& stats, bool wait);
  void DropFed();

  const RepairStats& Stats() const { return stats_; }

  // Lines are decided in batches of this many bytes or lines. A line longer than kMaxLine
  // is judged in pieces, each cut after the last ASCII byte in its last kMaxCutBack bytes
  // (else between two characters, which may part the two that a broken letter became).
  static constexpr std::size_t kBatchBytes = std::size_t{16} * 1024;
  static constexpr std::size_t kBatchLines = 64;
  static constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
  static constexpr std::size_t kMaxCutBack = 1024;
  // With workers, batches are read ahead in groups of at least this many bytes or lines, at
  // most kAheadBytes and kAheadLines at once (and a group).
  static constexpr std::size_t kGroupBytes = std::size_t{16} * 1024;
  static constexpr std::size_t kGroupLines = 128;
  static constexpr std::size_t kAheadBytes = std::size_t{64} * 1024;
  static constexpr std::size_t kAheadLines = 512;

 private:
  struct Pending {
    // The line, without its end, at `at` among its group's bytes, and its characters, in the
    // group's room for them.
    std::string_view bytes;
    std::size_t at = 0;
    std::size_t size = 0;
    std::string_view end;  // "\n", "\r\n" or "" (cut, or the text's last line)
    std::u32string_view chars;
    char32_t* room = nullptr;
    // Model cost as it stands, in nats a character, and what triples of letters add to it
    // (NaN until first needed), and the start of the line as the model reads it where that
    // differs (another alphabet, the old spelling).
    double cost = std::numeric_limits<double>::quiet_NaN();
    double triples = std::numeric_limits<double>::quiet_NaN();
    std::u32string russian;
    std::size_t weight = 0;  // its characters beyond ASCII
    bool plain = true;       // nothing to repair: ASCII only, or not valid in the stored code
    // What the line tells on its own, read before its batch is decided.
    bool frame = false;                            // a frame, which stays as it is
    bool capitals = false;                         // it may be sound text in capitals
    OtherAlphabet alphabet = OtherAlphabet::None;  // of a line of kSureChars and more
    bool soundRead = false;                        // the three below were worked out
    bool readsSound = false;                       // its words read as sound text
    bool soundEnough = false;                      // and enough of them, each said once, to tell
    // Its repair by the chains it was expected to meet, as the last sure line's is tried: the
    // first `tried` of them, and the one taken, if any; else what the search found for it, and
    // whether it is sure of it. Either is in `ahead`.
    std::array<Chain, 2> expected{};
    int tried = 0;
    int taken = -1;
    bool searched = false;
    bool searchSure = false;
    LineVerdict ahead;
    bool decided = false;
    bool sure = false;  // decided on its own evidence
    LineVerdict verdict;
    std::uint64_t number = 0;      // 1-based
    std::uint64_t textNumber = 0;  // of the lines not blank, up to this one
    // As new, where it is kept for a line to come (with its short texts' room).
    void Reset();
  };
  // Batches fed and not yet decided, with workers read together.
  struct Group {
    std::vector<Pending> lines;  // the first `count` of them, the rest kept
    std::size_t count = 0;
    std::string text;                    // their bytes
    std::u32string chars;                // room for their characters
    std::vector<std::size_t> batchEnds;  // where each batch ends among the lines
    std::size_t bytes = 0;
    // The chains the lines are expected to meet, the likelier first.
    std::array<Chain, 2> expected{};
    int expectedCount = 0;
    std::size_t next = 0;  // the first line no worker has taken (under the workers' lock)
    std::size_t done = 0;  // lines read
  };
  // Where a call of Feed or Finish ended: how many batches had been closed and lines read.
  struct FedMark {
    std::uint64_t batches = 0;
    std::uint64_t lines = 0;
  };
  // What a call decided: its bytes end at `end` in out_.
  struct Fed {
    std::size_t end = 0;
    RepairStats stats;
  };
  class Workers;

  void AddLine(std::string_view line, std::string_view end);
  void CloseBatch();
  void MarkFed();
  // Hands out what the calls whose batches are all decided decided.
  void HandOutFed();
  // Reads a line on its own, with the chains it is expected to meet. Ahead, it also reads
  // what the decision may need of it: its repair by those chains, else its words, and where
  // they read unlike text, the search.
  void Read(Pending& p, std::span<const Chain> expected, bool ahead) const;
  // Prices the line as it stands, where not yet done.
  static void Price(Pending& line);
  static void ReadWords(Pending& line);
  // Searches every chain for the line.
  void Search(Pending& line) const;
  // The group's next line, a new one or one kept.
  static Pending& NextLine(Group& group);
  static void Clear(Group& group);
  // Gives the lines their bytes and room for their characters, once the group is whole.
  static void Seal(Group& group);
  void Submit();
  void DecideOldest();
  void DecideGroup(Group& group);
  void Decide(std::vector<Pending>::iterator first, std::vector<Pending>::iterator last);
  // How a chain's repair is judged: by the model and triples of letters, as the search judges
  // a line; by the model, and only where it reads like text by itself; or, for a line that
  // follows its neighbours, by the model with the repair's words of two capitals priced in
  // small letters (the triples of a few letters tell little, «^[Нн]»).
  enum class Judge { AsSearched, LikeText, Following };
  // Repairs the line with a chain when the repair reads at least `gain` a character beyond
  // ASCII and `evidence` over the line better than the line as it stands (either may be
  // negative), as `judge` reads them.
  bool TryChain(Pending& line, const Chain& chain, double gain, double evidence, Judge judge);
  // The same, into a verdict (its chain, text, lost characters, gain, evidence and cost,
  // only where the chain is taken).
  bool RepairWith(Pending& line, const Chain& chain, double gain, double evidence, Judge judge,
                  LineVerdict& into) const;
  void Emit(Pending& line);
  // Takes a sure line's chain as the last one.
  void NoteLast(const Chain& chain);
  // Whether repaired characters can be written in the stored code: a text kept in a
  // one-byte code was repaired into one it fits.
  bool Fits(std::u32string_view text) const;

  Encoding stored_;
  std::string partial_;             // the start of a line not yet ended
  std::unique_ptr<Group> filling_;  // lines fed, not yet handed to be read
  std::size_t pendingBytes_ = 0;    // in the batch not yet closed
  std::size_t batchStart_ = 0;      // where it starts among filling_'s lines
  Chain last_;                      // the chain of the last line decided on its own evidence
  Chain previous_;                  // the one before it, where they differ
  bool haveLast_ = false;
  std::uint64_t lastNumber_ = 0;  // and its number among the lines not blank
  std::string out_;               // the bytes decided and not yet taken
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
  // With workers: the groups being read, the oldest first, what the calls of Feed decided,
  // and how many batches were closed and decided.
  std::unique_ptr<Workers> workers_;
  std::deque<std::unique_ptr<Group>> reading_;
  std::vector<std::unique_ptr<Group>> spare_;  // groups decided, kept for their buffers
  std::size_t aheadBytes_ = 0;                 // in the groups being read
  std::size_t aheadLines_ = 0;
  std::deque<FedMark> marks_;
  std::deque<Fed> fed_;
  std::uint64_t batchesClosed_ = 0;
  std::uint64_t batchesDecided_ = 0;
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
