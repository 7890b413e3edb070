#include "core/detect/line_costs.h"

#include <algorithm>
#include <cstring>

#include "core/detect/scoring.h"

namespace vemor::guess {

namespace {

// A line's bytes that are not valid UTF-8 cost its UTF-8 reading this much each (nats): far
// more than any reading of text.
constexpr double kInvalidNatsPerByte = 10.0;

// A line's place in the memo: eight bytes at a time, each mixed in by a multiplication.
std::uint64_t HashOf(std::string_view line) {
  constexpr std::uint64_t kMix = 0xFF51AFD7ED558CCDULL;
  std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ line.size();
  std::size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, line.data() + at, 8);
    hash = (hash ^ word) * kMix;
    hash ^= hash >> 32;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, line.data() + at, line.size() - at);
  hash = (hash ^ word) * kMix;
  return hash ^ (hash >> 29);
}

}  // namespace

double LineCost(Encoding enc, std::string_view line) {
  if (enc == encUtf8) {
    const ReadingCost utf8 = Utf8Cost(line, /*cutEnds=*/false);
    return utf8.valid ? utf8.cost : kInvalidNatsPerByte * static_cast<double>(line.size());
  }
  if (enc < kOneByteCount) return OneByteCost(line, enc).cost;
  return Utf16Cost(line, enc == encUtf16Be).cost;
}

LineCosts::LineCosts(std::size_t slots) : slotCount_(slots) {}

void LineCosts::Grow() {
  // A few places at first, twice as many each time they have taken in half as many lines:
  // a small file's guess, of which many run at once, takes little memory.
  constexpr std::size_t kFirstSlots = 64;
  std::vector<Slot> held = std::move(slots_);
  slots_ = std::vector<Slot>(std::min(slotCount_, held.empty() ? kFirstSlots : 2 * held.size()));
  added_ = 0;
  for (Slot& line : held) {
    if (line.used == 0) continue;  // a place never taken
    Slot* pair = &slots_[line.hash & (slots_.size() - 2)];
    Slot* free = pair[0].used == 0 ? pair : pair[1].used == 0 ? pair + 1 : nullptr;
    if (free != nullptr) {
      *free = std::move(line);
    } else {
      stored_ -= line.line.size();
    }
  }
}

const LineCosts::Costs& LineCosts::Of(std::string_view line, EncodingMask wanted) {
  const std::uint64_t hash = HashOf(line);
  Slot* slot = &scratch_;
  if (line.size() <= kLongestLine) {
    if (slots_.empty()) Grow();
    // Two places a line may be held in, so that two lines met by turns do not keep
    // pushing each other out; a new line takes the place of the one used longer ago.
    Slot* pair = &slots_[hash & (slots_.size() - 2)];
    ++uses_;
    for (Slot* held : {pair, pair + 1}) {
      if (held->hash == hash && held->line == line) slot = held;
    }
    if (slot == &scratch_) {
      if (slots_.size() < slotCount_ && ++added_ > slots_.size() / 2) {
        Grow();
        pair = &slots_[hash & (slots_.size() - 2)];
      }
      Slot& older = pair[0].used <= pair[1].used ? pair[0] : pair[1];
      if (stored_ - older.line.size() + line.size() <= kStoredBytes) {
        stored_ = stored_ - older.line.size() + line.size();
        older.line = std::string(line);  // anew, so that its room is the line's
        older.hash = hash;
        older.known = 0;
        slot = &older;
      }
    }
    slot->used = uses_;
  }
  if (slot == &scratch_) scratch_.known = 0;
  const EncodingMask missing = wanted & ~slot->known;
  for (int enc = 0; enc < kReadings; ++enc) {
    if (missing & Bit(enc)) slot->cost[enc] = LineCost(Encoding(enc), line);
  }
  slot->known |= missing;
  return slot->cost;
}

}  // namespace vemor::guess
