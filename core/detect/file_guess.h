// The guess over a whole file, fed in one pass block by block in constant memory: the
// encoding must read every part of the file, so a Russian paragraph after megabytes of
// English still decides it, and a file whose parts read in different encodings is told
// apart as mixed, with the line where the reading changes.
//
// Each block of kBlockSize bytes is judged by its byte counts (the first ones, and any in
// doubt, letter pair by letter pair), so that feeding costs little more than counting the
// bytes: close to a gigabyte a second on one core (bench/detect_bench). The last
// kKeptBlocks blocks are kept, 128 KiB, to find the line of a change; nothing else grows
// with the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detect.h"
#include "core/detect/kin_readings.h"
#include "core/detect/line_costs.h"
#include "core/encoding/encodings.h"

namespace vemor {

// A part of a file that reads in an encoding of its own.
struct FilePart {
  std::uint64_t firstLine = 1;  // from 1
  Encoding encoding = encAnsi1251;
  DetectStatus status = DetectStatus::Empty;  // of the part on its own: Ok when it is sure
  std::uint64_t highBytes = 0;                // bytes above 0x7F in it
};

struct FileVerdict {
  // Ok, Unsure, Empty (no letters, or plain ASCII), Binary or Mixed.
  DetectStatus status = DetectStatus::Empty;
  // The reading of the whole file; for Mixed, of its first part.
  Encoding encoding = encAnsi1251;
  double confidence = 0.0;
  // Mixed: the reading of the later part, and the 1-based line where it starts.
  Encoding other = encAnsi1251;
  std::uint64_t changeLine = 0;
  // Mixed: every part in order, when there are at most FileGuess::kMaxParts and each starts
  // after the one before (else none).
  std::vector<FilePart> parts;
  // Mixed: each part is as sure of its reading as a whole file's guess must be, with a
  // paragraph of text beyond ASCII at least (FileGuess::kSurePartHighBytes), and each seam
  // joins readings that write most Russian letters with bytes of their own, so that the
  // parts are told apart letter by letter: each part can be read in its own encoding.
  bool partsSure = false;
  // The readings compared over the file (over its first part when Mixed), as a snippet's
  // guess gives them: probabilities, ranking and the encodings that read it alike.
  Detection detail;
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;  // line feeds
};

// Whether two readings write most Russian letters with bytes of their own, so that a seam
// between parts in them is told letter by letter: not so GOST-SEV and ISO-8859-5, KOI8-R
// and KOI8-U, or windows-1251 and MacCyrillic, which write many alike.
bool ReadingsToldApart(Encoding a, Encoding b);

class FileGuess {
 public:
  FileGuess();

  // The file's bytes in order, in blocks of any size (a byte at a time gives the same
  // verdict as the whole file at once).
  void Feed(std::string_view block);
  // The verdict over everything fed so far; feeding may go on after it.
  FileVerdict Finish() const;

  // Bytes judged together: a block's byte counts decide it unless it is in doubt.
  static constexpr std::size_t kBlockSize = 4096;
  // Blocks kept to find the line where the reading changes.
  static constexpr std::size_t kKeptBlocks = 32;
  // The first blocks are scored letter pair by letter pair, as a snippet is.
  static constexpr std::size_t kHeadBlocks = 16;
  // Parts told at most: a file that seems to change its reading more often is no file of a
  // few parts, but one its readings confuse.
  static constexpr std::size_t kMaxParts = 8;
  // A part sure enough to be read in its own encoding has this many bytes above 0x7F at
  // least: a short run of lines (a list of paper sizes, «А0», «Б5», that KOI8-R reads as
  // frames) can seem to read otherwise than the text around it.
  static constexpr std::uint64_t kSurePartHighBytes = 512;

 private:
  using Mask = EncodingMask;
  using Costs = std::array<double, kEncodingCount>;
  using Letters = std::array<std::size_t, kEncodingCount>;

  void Judge(std::string_view block);
  // utf8 is what the UTF-8 reading scores: the bytes, or a block with whole characters.
  Costs PairCosts(std::string_view bytes, Mask& possible, Letters& letters,
                  std::string_view utf8) const;
  Costs PairCosts(std::string_view bytes, Mask& possible, Letters& letters) const {
    return PairCosts(bytes, possible, letters, bytes);
  }
  // A block as UTF-8 reads it: with the start of its first character from the block
  // before, and without the start of a character that the next block completes (all of the
  // file's last block).
  std::string WholeCharacters(std::string_view block) const;
  // Looks in a region (starting at the part's line lineBase) for a run of lines that another
  // reading reads far better than `current`, and makes the changes to it and, if the
  // region goes on after it with bytes above 0x7F, back; with endsWithin, only such a run
  // counts. Whether it found one.
  bool TakeRun(std::string_view region, std::uint64_t lineBase, Encoding current, bool endsWithin);
  // The file's first blocks were judged before its reading had settled: once it has (or at
  // the end of a shorter file), the blocks kept are looked through for a stretch in another
  // encoding, as later blocks are.
  void CheckFileStart();
  // Whether a stretch of the block has bytes above 0x7F that the part so far has far more
  // seldom than its own (a short paragraph in another encoding).
  bool HasForeignStretch(std::string_view block, const std::array<std::uint32_t, 256>& h,
                         std::uint32_t high);
  // Cuts from a region of kept blocks, which starts at byte regionStart of the file, what
  // lies before the part being read (a change is searched for within the part), and
  // returns the line feeds it held.
  std::uint64_t PartOfRegion(std::string& region, std::uint64_t regionStart);
  // A later part begins at byte `at` of the region (which starts at byte regionStart of the
  // file), on the file's line `line`: read `from` before, `to` from there on.
  void Change(std::string_view region, std::uint64_t regionStart, std::uint64_t line,
              std::size_t at, Encoding from, Encoding to);
  // The verdict over a part of the file, whose bytes present are given (or the whole file,
  // whole).
  using Present = std::array<bool, 256>;
  using Kin = std::array<guess::KinEvidence, guess::kKinPairCount>;
  Detection DecidePart(const Costs& cost, Mask possible, const Letters& letters,
                       const Present& present, const Kin& kin, bool whole = false) const;
  // Adds to kin what the letters of bytes (with counts h) tell the pairs of kin codes apart
  // by, for each pair that close holds a reading of and that the part has not told apart
  // beyond doubt.
  static void AddKin(std::string_view bytes, const guess::Histogram& h, Mask close, Kin& kin);
  FileVerdict Verdict() const;

  std::vector<char> kept_;       // the last kKeptBlocks blocks, a ring
  std::array<char, 3> carry_{};  // the start of a character the last block cut short
  std::size_t carried_ = 0;
  std::size_t filled_ = 0;  // bytes of the current block
  std::uint64_t blocks_ = 0;
  std::array<std::uint64_t, kKeptBlocks> lineAtBlock_{};  // line feeds before each kept block

  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t nuls_ = 0;
  std::uint64_t controls_ = 0;
  std::array<bool, 256> present_{};  // of the whole file
  bool sevenBit_ = true;
  int utf16_ = -1;  // the UTF-16 reading the file's start has

  std::uint64_t highBlocks_ = 0;  // blocks with bytes above 0x7F
  Detection head_;                // the guess over the first bytes
  // The first blocks with bytes above 0x7F, up to guess::kThrownTogetherSample bytes: whether
  // the file's reading reads like text is told on them.
  std::string textSample_;

  // The part being read: the readings every block of it allows, those its bytes are valid
  // in, and their costs.
  Mask part_ = (Mask{1} << kEncodingCount) - 1;
  Mask partPossible_ = (1U << (encUtf8 + 1)) - 1;
  Costs partCost_{};
  Letters partLetters_{};
  std::uint64_t partHigh_ = 0;  // bytes above 0x7F in the part's blocks
  // The bytes that occur in the part: its readings are alike where they read these alike
  // (from a change on, a block that holds the next part's start may join the part before
  // it, as it ends in that block).
  std::array<bool, 256> partPresent_{};
  Costs partUnigram_{};                         // their cost by byte counts
  Kin partKin_{};                               // what the letters tell kin codes apart by
  std::array<std::uint64_t, 128> partBytes_{};  // the part's count of each byte above 0x7F
  // How rare each byte is in the part (none for ASCII), as of rarityHigh_ bytes above
  // 0x7F, and what a stretch in the part's encoding stays under for each such byte.
  std::array<std::uint16_t, 256> rarity_{};
  std::uint64_t rarityHigh_ = 0;
  std::uint32_t expected_ = 0;
  std::uint32_t threshold_ = 0;
  bool startChecked_ = false;  // CheckFileStart has been
  // The first blocks without a byte above 0x7F, scored pair by pair.
  Costs sevenBitCost_{};
  Letters sevenBitLetters_{};

  // Changes of reading met; the first one's parts and line.
  std::uint64_t changes_ = 0;
  Detection firstPart_;
  Encoding later_ = encAnsi1251;
  std::uint64_t changeLine_ = 0;
  // The parts before the one being read (while there are not too many to tell), and the
  // line that one starts on.
  std::vector<FilePart> parts_;
  std::uint64_t partLine_ = 1;
  std::uint64_t partStartByte_ = 0;    // of the part being read, in the file
  std::uint64_t partRegionStart_ = 0;  // of the region last cut by PartOfRegion
  // The lines the search for parts has scored (about 2 MiB at most, whatever the file).
  guess::LineCosts lineCosts_;
};

}  // namespace vemor
