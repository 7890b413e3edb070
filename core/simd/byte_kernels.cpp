// The kernels of byte_kernels.h, compiled once for each of Highway's targets: this file
// includes itself through foreach_target.h, once a target, and HWY_DYNAMIC_DISPATCH
// calls the best one the processor has.
// Also the AVX-512 of Ice Lake and Zen 4 (VBMI2), whose byte compress the cleaning uses.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/byte_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// (after foreach_target.h, as Highway asks)
#include <hwy/highway.h>

#if HWY_TARGET == HWY_AVX3_DL
#include <immintrin.h>  // _pdep_u64
#endif

#include <array>
#include <cstring>
#include <type_traits>

#include "core/simd/byte_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace vemor::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The widest vectors, for long stretches of bytes; lines of text are short, and are
// cleaned 32 bytes at a time at most (past that, the vector is mostly the next line).
using D = hn::ScalableTag<std::uint8_t>;
using DLine = hn::CappedTag<std::uint8_t, 32>;
using V = hn::Vec<D>;

// The lowest k bits set (k up to 64).
inline std::uint64_t LowBits(std::size_t k) {
  return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1;
}

// A mask as bits, lane i in bit i (a vector has at most 64 bytes on the targets compiled).
template <class D, class M>
HWY_INLINE std::uint64_t BitsOf(D d, M mask) {
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, mask, bytes);
  std::uint64_t bits = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&bits, bytes, sizeof bits);
#else
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
#endif
  return bits;
}

template <class D>
HWY_INLINE auto MaskOf(D d, std::uint64_t bits) {
  std::uint8_t bytes[8];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(bytes, &bits, sizeof bits);
#else
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
#endif
  return hn::LoadMaskBits(d, bytes);
}

inline int LowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

// A table of up to 256 entries looked up sixteen at a time, by the high half of each
// index: entries 16 h .. 16 h + 15 answer the indices whose high half is h.
template <int kRows, class D, class V = hn::Vec<D>>
HWY_INLINE V LookUp(D d, const std::uint8_t* table, V index) {
#if HWY_TARGET == HWY_SCALAR  // one lane: the table itself
  return hn::Set(d, table[hn::GetLane(index)]);
#else
  const V low = hn::And(index, hn::Set(d, 0x0F));
  const V high = hn::ShiftRight<4>(index);
  V found = hn::TableLookupBytes(hn::LoadDup128(d, table), low);
#pragma GCC unroll 16
  for (int h = 1; h < kRows; ++h) {
    const auto row = hn::Eq(high, hn::Set(d, static_cast<std::uint8_t>(h)));
    const std::uint8_t* const entries = table + std::ptrdiff_t{16} * h;
    found = hn::IfThenElse(row, hn::TableLookupBytes(hn::LoadDup128(d, entries), low), found);
  }
  return found;
#endif
}

// The mapping's blocks as vectors, set once a call.
template <class D>
struct Blocks {
  using V = hn::Vec<D>;
  V first[3];
  V reach[3];
  V add[3];
  Blocks(D d, const ByteMapping& mapping) {
    for (int k = 0; k < 3; ++k) {
      first[k] = hn::Set(d, mapping.blocks[k].first);
      reach[k] = hn::Set(d, mapping.blocks[k].reach);
      add[k] = hn::Set(d, mapping.blocks[k].add);
    }
  }
};

// A vector of bytes shifted by their blocks' constants, and the bits of its lanes
// outside the blocks (which the table maps; a counted byte is among them).
template <class D, class V = hn::Vec<D>>
HWY_INLINE V ShiftByBlocks(D d, const Blocks<D>& blocks, V v, std::uint64_t& outside) {
  const V zero = hn::Zero(d);
  auto covered = hn::Eq(hn::SaturatedSub(hn::Sub(v, blocks.first[0]), blocks.reach[0]), zero);
  V delta = hn::IfThenElseZero(covered, blocks.add[0]);
  for (int k = 1; k < 3; ++k) {
    // v - first <= reach, unsigned: the saturated difference is zero.
    const auto inside =
        hn::Eq(hn::SaturatedSub(hn::Sub(v, blocks.first[k]), blocks.reach[k]), zero);
    covered = hn::Or(covered, inside);
    delta = hn::Or(delta, hn::IfThenElseZero(inside, blocks.add[k]));
  }
  outside = hn::AllTrue(d, covered) ? 0 : ~BitsOf(d, covered) & LowBits(hn::Lanes(d));
  return hn::Add(v, delta);
}

// The image of a vector of bytes; outside as above.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V MapVector(D d, const ByteMapping& mapping, const Blocks<D>& blocks, V v,
                       std::uint64_t& outside) {
  const V shifted = ShiftByBlocks(d, blocks, v, outside);
  return outside == 0 ? shifted : LookUp<16>(d, mapping.table, v);
}

// The counted values among the bytes at in whose lanes are set in bits.
inline std::size_t CountOutside(const ByteMapping& mapping, const std::uint8_t* in,
                                std::uint64_t bits) {
  std::size_t counted = 0;
  for (; bits != 0; bits &= bits - 1) counted += mapping.counted[in[LowestBit(bits)]] ? 1 : 0;
  return counted;
}

std::size_t MapBytesImpl(const ByteMapping& mapping, const char* inBytes, char* outBytes,
                         std::size_t n) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* in = reinterpret_cast<const std::uint8_t*>(inBytes);
  auto* out = reinterpret_cast<std::uint8_t*>(outBytes);
  const Blocks<std::remove_const_t<decltype(d)>> blocks(d, mapping);
  const bool counting = mapping.counted != nullptr;
  std::size_t counted = 0;
  std::size_t i = 0;
  std::uint64_t outside = 0;
  for (; i + lanes <= n; i += lanes) {
    const V v = hn::LoadU(d, in + i);
    const V mapped = MapVector(d, mapping, blocks, v, outside);
    if (counting && outside != 0) counted += CountOutside(mapping, in + i, outside);
    hn::StoreU(mapped, d, out + i);
  }
  if (i == n) return counted;
  // Mapped into another place, a tail is mapped as the last vector of the bytes, which
  // gives again those of its bytes that were mapped already.
  if (n >= lanes && (in + n <= out || out + n <= in)) {
    const std::size_t at = n - lanes;
    const V mapped = MapVector(d, mapping, blocks, hn::LoadU(d, in + at), outside);
    outside &= ~LowBits(i - at);
    if (counting && outside != 0) counted += CountOutside(mapping, in + at, outside);
    hn::StoreU(mapped, d, out + at);
    return counted;
  }
  for (; i < n; ++i) {
    if (counting && mapping.counted[in[i]]) ++counted;
    out[i] = mapping.table[in[i]];
  }
  return counted;
}

// MapUntilAnyOf with its vectors set already.
template <class D, class V = hn::Vec<D>>
HWY_INLINE std::size_t MapUntil(D d, const ByteMapping& mapping, const Blocks<D>& blocks, V va,
                                V vb, V vc, const std::uint8_t* in, std::uint8_t* out,
                                std::size_t n, std::size_t& counted) {
  const std::size_t lanes = hn::Lanes(d);
  const bool counting = mapping.counted != nullptr;
  std::uint64_t outside = 0;
  // The vector at `at`, its lanes below `from` done already: mapped and stored whole; the
  // index of the first stop at or past from, or n.
  const auto step = [&](std::size_t at, std::size_t from) -> std::size_t {
    const V v = hn::LoadU(d, in + at);
    const auto stop = hn::Or(hn::Or(hn::Eq(v, va), hn::Eq(v, vb)), hn::Eq(v, vc));
    std::uint64_t stops = 0;
    if (!hn::AllFalse(d, stop)) stops = BitsOf(d, stop) & ~LowBits(from);
    const std::size_t end = stops != 0 ? static_cast<std::size_t>(LowestBit(stops)) : lanes;
    // Only the lanes before the stop count: the stop itself (a control code) and the next
    // line do not send the vector to the table.
    const V shifted = ShiftByBlocks(d, blocks, v, outside);
    outside &= LowBits(end);
    hn::StoreU(outside == 0 ? shifted : LookUp<16>(d, mapping.table, v), d, out + at);
    if (counting && outside != 0) {
      counted += CountOutside(mapping, in + at, outside & ~LowBits(from));
    }
    return stops != 0 ? at + end : n;
  };
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    if (const std::size_t found = step(i, 0); found != n) return found;
  }
  if (i == n) return n;
  if (n >= lanes) return step(n - lanes, i - (n - lanes));
  const auto a = hn::GetLane(va);
  const auto b = hn::GetLane(vb);
  const auto c = hn::GetLane(vc);
  for (; i < n; ++i) {
    if (in[i] == a || in[i] == b || in[i] == c) return i;
    if (counting && mapping.counted[in[i]]) ++counted;
    out[i] = mapping.table[in[i]];
  }
  return n;
}

std::size_t MapUntilAnyOfImpl(const ByteMapping& mapping, const char* in, char* out, std::size_t n,
                              char a, char b, char c, std::size_t& counted) {
  const DLine d;
  return MapUntil(
      d, mapping, Blocks<DLine>(d, mapping), hn::Set(d, static_cast<std::uint8_t>(a)),
      hn::Set(d, static_cast<std::uint8_t>(b)), hn::Set(d, static_cast<std::uint8_t>(c)),
      reinterpret_cast<const std::uint8_t*>(in), reinterpret_cast<std::uint8_t*>(out), n, counted);
}

// Writes the lanes of v whose bits keep has, in order, and returns how many; may write a
// whole vector. Where the processor compresses bytes itself that is done in the registers (a
// compress into memory is slow on some processors), elsewhere Highway's store does it.
// Elsewhere eight lanes at a time go through a shuffle chosen by their bits (Highway's own
// store for bytes copies its table onto the stack each time).
struct EightLaneOrders {
  alignas(8) std::array<std::array<std::uint8_t, 8>, 256> order{};
  constexpr EightLaneOrders() {
    for (int bits = 0; bits < 256; ++bits) {
      int k = 0;
      for (int lane = 0; lane < 8; ++lane) {
        if ((bits >> lane & 1) != 0) order[bits][k++] = static_cast<std::uint8_t>(lane);
      }
    }
  }
};
inline constexpr EightLaneOrders kEightLaneOrders;

template <class D, class V>
HWY_INLINE std::size_t CompressTo(D d, V v, std::uint64_t keep, std::uint8_t* out) {
#if HWY_TARGET == HWY_AVX3_DL
  hn::StoreU(hn::Compress(v, MaskOf(d, keep)), d, out);
  return static_cast<std::size_t>(__builtin_popcountll(keep));
#elif HWY_TARGET == HWY_SCALAR
  (void)d;
  if ((keep & 1) != 0) out[0] = hn::GetLane(v);
  return keep & 1;
#else
  HWY_ALIGN std::uint8_t lanes[hn::MaxLanes(d)];
  hn::Store(v, d, lanes);
  const hn::CappedTag<std::uint8_t, 8> d8;
  std::uint8_t* o = out;
  for (std::size_t i = 0; i < hn::Lanes(d); i += 8) {
    const auto bits = static_cast<std::uint8_t>(keep >> i);
    const auto order = hn::LoadU(d8, kEightLaneOrders.order[bits].data());
    hn::StoreU(hn::TableLookupBytes(hn::LoadU(d8, lanes + i), order), d8, o);
    o += __builtin_popcount(bits);
  }
  return static_cast<std::size_t>(o - out);
#endif
}

// Writes the bytes of two vectors taken a lane of each in turn, those whose bits are set in
// keepFirst and keepSecond; returns how many. Writes up to two vectors at out.
template <class D, class V = hn::Vec<D>>
HWY_INLINE std::size_t CompressPairs(D d, V first, V second, std::uint64_t keepFirst,
                                     std::uint64_t keepSecond, std::uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR  // (never called: one lane is too few for CleanVectors)
  (void)d, (void)first, (void)second, (void)keepFirst, (void)keepSecond, (void)out;
  return 0;
#else
  const hn::Half<D> dh;
  const hn::RepartitionToWide<D> d16;
  const auto pairs = [&](auto a, auto b) {
    return hn::BitCast(d, hn::Or(hn::PromoteTo(d16, a), hn::ShiftLeft<8>(hn::PromoteTo(d16, b))));
  };
  // The masks are paired as the bytes are: by the bits where the processor deposits them
  // fast (BMI2 comes with VBMI2), else as vectors of 0 and 0xFF.
#if HWY_TARGET == HWY_AVX3_DL
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  const std::size_t half = hn::Lanes(dh);
  const std::uint64_t lowHalf = LowBits(half);
  const std::uint64_t low =
      _pdep_u64(keepFirst & lowHalf, kEven) | _pdep_u64(keepSecond & lowHalf, kEven << 1);
  const std::uint64_t high =
      _pdep_u64(keepFirst >> half, kEven) | _pdep_u64(keepSecond >> half, kEven << 1);
#else
  const V keepA = hn::VecFromMask(d, MaskOf(d, keepFirst));
  const V keepB = hn::VecFromMask(d, MaskOf(d, keepSecond));
  const std::uint64_t low =
      BitsOf(d, hn::MaskFromVec(pairs(hn::LowerHalf(dh, keepA), hn::LowerHalf(dh, keepB))));
  const std::uint64_t high =
      BitsOf(d, hn::MaskFromVec(pairs(hn::UpperHalf(dh, keepA), hn::UpperHalf(dh, keepB))));
#endif
  const std::size_t written =
      CompressTo(d, pairs(hn::LowerHalf(dh, first), hn::LowerHalf(dh, second)), low, out);
  return written + CompressTo(d, pairs(hn::UpperHalf(dh, first), hn::UpperHalf(dh, second)), high,
                              out + written);
#endif
}

#if HWY_TARGET == HWY_AVX3_DL
// Only where the processor compresses bytes itself: elsewhere the compress costs more than
// the line-at-a-time loop of CleanRunsImpl.
// The cleaning of a text without tabs to expand and without a record of line starts, a
// vector at a time: each lane's byte mapped, a run of breaks dropped but for its last
// lane, which becomes the line end before the text that follows, all put in place at
// once. Returns the bytes taken (whole vectors, up to a vector with a tab in it).
HWY_INLINE std::size_t CleanVectors(const ByteMapping& mapping, const RunLayout& layout,
                                    const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                    CleanProgress& progress) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const Blocks<D> blocks(d, mapping);
  const V cr = hn::Set(d, '\r');
  const V lf = hn::Set(d, '\n');
  const V tab = hn::Set(d, '\t');
  const bool blanks = layout.tabByte == '\t';
  const V end0 = hn::Set(d, static_cast<std::uint8_t>(layout.lineEnd[0]));
  const V end1 = hn::Set(d, static_cast<std::uint8_t>(layout.lineEnd[1]));
  const bool twoByteEnd = layout.lineEndLength == 2;
  const std::uint64_t all = LowBits(lanes);
  const bool counting = mapping.counted != nullptr;
  // (Kept in registers: the bytes written could alias progress.)
  bool pending = progress.breakPending;
  std::size_t counted = 0;
  std::size_t p = 0;
  std::size_t o = 0;
  for (; p + lanes <= n; p += lanes) {
    const V v = hn::LoadU(d, in + p);
    if (blanks && !hn::AllFalse(d, hn::Eq(v, tab))) break;
    const auto isBreak = hn::Or(hn::Eq(v, cr), hn::Eq(v, lf));
    std::uint64_t outside = 0;
    const V shifted = ShiftByBlocks(d, blocks, v, outside);
    if (hn::AllFalse(d, isBreak)) {
      if (pending) {
        out[o] = static_cast<std::uint8_t>(layout.lineEnd[0]);
        out[o + 1] = static_cast<std::uint8_t>(layout.lineEnd[1]);
        o += layout.lineEndLength;
        pending = false;
      }
      hn::StoreU(outside == 0 ? shifted : LookUp<16>(d, mapping.table, v), d, out + o);
      if (counting && outside != 0) counted += CountOutside(mapping, in + p, outside);
      o += lanes;
      continue;
    }
    const std::uint64_t breaks = BitsOf(d, isBreak);
    const std::uint64_t text = ~breaks & all;
    outside &= text;
    if (counting && outside != 0) counted += CountOutside(mapping, in + p, outside);
    // Text after a break (or after the run pending at the vector's start) starts a line.
    const std::uint64_t starts = text & ((breaks << 1) | (pending ? 1 : 0));
    if ((starts & 1) != 0) {  // its line end goes before the vector
      out[o] = static_cast<std::uint8_t>(layout.lineEnd[0]);
      out[o + 1] = static_cast<std::uint8_t>(layout.lineEnd[1]);
      o += layout.lineEndLength;
    }
    const std::uint64_t lastBreaks = starts >> 1;  // each holds the line end after it
    const V mapped = outside == 0 ? shifted : LookUp<16>(d, mapping.table, v);
    const V first = hn::IfThenElse(MaskOf(d, lastBreaks), end0, mapped);
    o += CompressPairs(d, first, end1, text | lastBreaks, twoByteEnd ? lastBreaks : 0, out + o);
    pending = (breaks >> (lanes - 1) & 1) != 0;
  }
  progress.breakPending = pending;
  progress.counted += counted;
  progress.written = o;
  return p;
}
#endif  // HWY_TARGET == HWY_AVX3_DL

std::size_t CleanRunsImpl(const ByteMapping& mapping, const RunLayout& layout, const char* inBytes,
                          std::size_t n, char* outBytes, CleanProgress& progress) {
  const DLine d;
  const Blocks<std::remove_const_t<decltype(d)>> blocks(d, mapping);
  const auto cr = hn::Set(d, '\r');
  const auto lf = hn::Set(d, '\n');
  const auto tab = hn::Set(d, static_cast<std::uint8_t>(layout.tabByte));
  const auto* in = reinterpret_cast<const std::uint8_t*>(inBytes);
  auto* out = reinterpret_cast<std::uint8_t*>(outBytes);
  std::size_t p = 0;
  std::size_t o = 0;
#if HWY_TARGET == HWY_AVX3_DL
  // Past a vector with a tab in it, the loop below goes on to the next line end.
  const bool vectors = progress.starts == nullptr;
  std::size_t plainUntil = 0;
#endif
  while (p < n) {
#if HWY_TARGET == HWY_AVX3_DL
    if (vectors && p >= plainUntil) {
      const std::size_t taken = CleanVectors(mapping, layout, in + p, n - p, out + o, progress);
      p += taken;
      o += progress.written;
      if (p == n) break;
      plainUntil = p + 1;
    }
#endif
    const std::uint8_t byte = in[p];
    if (byte == '\r' || byte == '\n') {
      while (p < n && (in[p] == '\r' || in[p] == '\n')) ++p;
      progress.breakPending = true;
      continue;
    }
    // A tab or text starts the line, after the line end pending.
    if (progress.breakPending) {
      if (progress.starts != nullptr && progress.startCount == progress.maxStarts) break;
      out[o] = static_cast<std::uint8_t>(layout.lineEnd[0]);  // (the room has two bytes)
      out[o + 1] = static_cast<std::uint8_t>(layout.lineEnd[1]);
      o += layout.lineEndLength;
      progress.breakPending = false;
      if (progress.starts != nullptr) progress.starts[progress.startCount++] = o;
    }
    if (byte == static_cast<std::uint8_t>(layout.tabByte)) {
      std::memcpy(out + o, layout.blanks, layout.blankCount);
      o += layout.blankCount;
      ++p;
      continue;
    }
    const std::size_t run =
        MapUntil(d, mapping, blocks, cr, lf, tab, in + p, out + o, n - p, progress.counted);
    p += run;
    o += run;
  }
  progress.written = o;
  return p;
}

std::size_t FindAnyOfImpl(const char* bytes, std::size_t n, char a, char b, char c) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
  const V va = hn::Set(d, static_cast<std::uint8_t>(a));
  const V vb = hn::Set(d, static_cast<std::uint8_t>(b));
  const V vc = hn::Set(d, static_cast<std::uint8_t>(c));
  const auto stops = [&](std::size_t at) {
    const V v = hn::LoadU(d, p + at);
    const auto stop = hn::Or(hn::Or(hn::Eq(v, va), hn::Eq(v, vb)), hn::Eq(v, vc));
    return hn::AllFalse(d, stop) ? std::uint64_t{0} : BitsOf(d, stop);
  };
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    if (const std::uint64_t found = stops(i); found != 0) return i + LowestBit(found);
  }
  if (i == n) return n;
  if (n >= lanes) {
    const std::size_t at = n - lanes;
    const std::uint64_t found = stops(at) & ~LowBits(i - at);
    return found != 0 ? at + LowestBit(found) : n;
  }
  for (; i < n; ++i) {
    if (bytes[i] == a || bytes[i] == b || bytes[i] == c) return i;
  }
  return n;
}

// For each pattern of eight bytes that are letters (bit i for byte i), where the UTF-8 of
// the eight stands among sixteen bytes that hold each byte's lead and, after it, the byte
// itself or its second byte: a letter keeps both, ASCII the second only.
struct Spreads {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> order{};
  std::array<std::uint8_t, 256> length{};  // of the eight's UTF-8
  constexpr Spreads() {
    for (int mask = 0; mask < 256; ++mask) {
      std::size_t k = 0;
      for (int i = 0; i < 8; ++i) {
        if ((mask >> i & 1) != 0) order[mask][k++] = static_cast<std::uint8_t>(2 * i);
        order[mask][k++] = static_cast<std::uint8_t>(2 * i + 1);
      }
      length[mask] = static_cast<std::uint8_t>(k);
      while (k < 16) order[mask][k++] = 0x80;
    }
  }
};
inline constexpr Spreads kSpreads;

std::size_t LettersToUtf8Impl(const char* inBytes, std::size_t n, char* outBytes,
                              std::size_t& written, std::uint8_t capitalYo, std::uint8_t smallYo) {
  written = 0;
  std::size_t i = 0;
#if HWY_TARGET == HWY_SCALAR  // (one lane is too few to be worth it)
  (void)inBytes, (void)n, (void)outBytes, (void)capitalYo, (void)smallYo;
#else
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* in = reinterpret_cast<const std::uint8_t*>(inBytes);
  auto* out = reinterpret_cast<std::uint8_t*>(outBytes);
  std::uint8_t* o = out;
  while (i + lanes <= n) {
    const V v = hn::LoadU(d, in + i);
    const V top = hn::And(v, hn::Set(d, 0xC0));
    // Ё and ё, where the text has them among 0x80..0xBF, are letters too.
    const auto upper = hn::Eq(top, hn::Set(d, 0x80));
    const auto isCapitalYo = hn::And(upper, hn::Eq(v, hn::Set(d, capitalYo)));
    const auto isSmallYo = hn::And(upper, hn::Eq(v, hn::Set(d, smallYo)));
    const auto isYo = hn::Or(isCapitalYo, isSmallYo);
    const auto isLetter = hn::Or(hn::Eq(top, hn::Set(d, 0xC0)), isYo);
    // The lanes before the first byte of neither kind are taken (the vector is written
    // whole, and the output of those lanes is the start of it).
    const auto other = hn::AndNot(isYo, upper);
    const std::size_t taken =
        hn::AllFalse(d, other) ? lanes : static_cast<std::size_t>(LowestBit(BitsOf(d, other)));
    if (taken == 0) break;
    if (hn::AllFalse(d, isLetter)) {
      hn::StoreU(v, d, o);
      o += taken;
      i += taken;
      if (taken < lanes) break;
      continue;
    }
    // А..п (0xC0..0xEF) are D0 90..D0 BF, р..я (0xF0..0xFF) D1 80..D1 8F: the second byte
    // is 0x80 | (b + 0x10) & 0x3F, the lead D0 or, from р on, D1. Ё is D0 81, ё D1 91.
    const V second = hn::IfThenElse(
        isCapitalYo, hn::Set(d, 0x81),
        hn::IfThenElse(
            isSmallYo, hn::Set(d, 0x91),
            hn::Or(hn::And(hn::Add(v, hn::Set(d, 0x10)), hn::Set(d, 0x3F)), hn::Set(d, 0x80))));
    const V kept = hn::IfThenElse(isLetter, second, v);
    const auto fromEr = hn::Eq(hn::And(v, hn::Set(d, 0xF0)), hn::Set(d, 0xF0));
    const V lead = hn::IfThenElse(hn::Or(fromEr, isSmallYo), hn::Set(d, 0xD1), hn::Set(d, 0xD0));
    const std::uint64_t letters = BitsOf(d, isLetter);
    std::uint8_t* const at = o;
#if HWY_TARGET == HWY_AVX3_DL
    CompressPairs(d, lead, kept, letters, LowBits(lanes), o);
#else
    // Eight bytes at a time through the shuffle of their pattern, sixteen bytes stored.
    const hn::Full128<std::uint8_t> d16;
    HWY_ALIGN std::uint8_t leads[hn::MaxLanes(d)];
    HWY_ALIGN std::uint8_t seconds[hn::MaxLanes(d)];
    hn::Store(lead, d, leads);
    hn::Store(kept, d, seconds);
    for (std::size_t k = 0; k < taken; k += 16) {
      const auto l = hn::Load(d16, leads + k);
      const auto c = hn::Load(d16, seconds + k);
      for (std::size_t half = 0; half < 2; ++half) {
        const auto pairs = half == 0 ? hn::InterleaveLower(l, c) : hn::InterleaveUpper(d16, l, c);
        const auto mask = static_cast<std::uint8_t>(letters >> (k + 8 * half));
        hn::StoreU(hn::TableLookupBytesOr0(pairs, hn::Load(d16, kSpreads.order[mask].data())), d16,
                   o);
        o += kSpreads.length[mask];
      }
    }
#endif
    o = at + taken + static_cast<std::size_t>(__builtin_popcountll(letters & LowBits(taken)));
    i += taken;
    if (taken < lanes) break;
  }
  written = static_cast<std::size_t>(o - out);
#endif
  return i;
}

// The lanes of a vector of UTF-8 that may stand in a text of ASCII and two-byte
// characters, as bits: ASCII, the leads asked for, and continuation bytes. Returns the
// first lane past the whole characters at the vector's start (a lead in the last lane is
// left for the next vector).
struct Utf8Lanes {
  std::uint64_t leads;
  std::size_t whole;
};
template <class D, class V = hn::Vec<D>>
HWY_INLINE Utf8Lanes WholeCharacters(D d, V v, std::uint64_t leads) {
  const std::size_t lanes = hn::Lanes(d);
  const std::uint64_t all = LowBits(lanes);
  const std::uint64_t ascii = BitsOf(d, hn::Eq(hn::And(v, hn::Set(d, 0x80)), hn::Zero(d)));
  const std::uint64_t continuations =
      BitsOf(d, hn::Eq(hn::And(v, hn::Set(d, 0xC0)), hn::Set(d, 0x80)));
  const std::uint64_t follows = (leads << 1) & all;  // lanes that must continue a lead
  // The first lane that breaks the pattern, and before it a lead without its second byte.
  const std::uint64_t wrong = (all & ~(ascii | leads | continuations)) | (continuations ^ follows);
  std::size_t whole = lanes;
  if (wrong != 0) {
    whole = static_cast<std::size_t>(LowestBit(wrong));
    if ((follows >> whole & 1) != 0) --whole;  // its lead too
  } else if ((leads >> (lanes - 1) & 1) != 0) {
    whole = lanes - 1;
  }
  return {leads, whole};
}

std::size_t Utf8CyrillicToBytesImpl(const CyrillicBytes& cyrillic, const char* inBytes,
                                    std::size_t n, char* outBytes, std::size_t& written) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* in = reinterpret_cast<const std::uint8_t*>(inBytes);
  auto* out = reinterpret_cast<std::uint8_t*>(outBytes);
  written = 0;
  if (lanes < 16) return 0;  // too few lanes to be worth it
  std::size_t i = 0;
  std::uint8_t* o = out;
  while (i + lanes <= n) {
    const V v = hn::LoadU(d, in + i);
    if (hn::AllFalse(d, hn::Ne(hn::And(v, hn::Set(d, 0x80)), hn::Zero(d)))) {
      hn::StoreU(v, d, o);
      o += lanes;
      i += lanes;
      continue;
    }
    const std::uint64_t leads = BitsOf(d, hn::Eq(hn::And(v, hn::Set(d, 0xFE)), hn::Set(d, 0xD0)));
    const Utf8Lanes chars = WholeCharacters(d, v, leads);
    std::size_t whole = chars.whole;
    // A letter's index among U+0400..U+047F: the low six bits of its second byte, and 0x40
    // after D1.
    const std::uint64_t afterD1 = BitsOf(d, hn::Eq(v, hn::Set(d, 0xD1))) << 1;
    const auto second = MaskOf(d, (leads << 1) & LowBits(whole));
    const V index = hn::Or(hn::And(v, hn::Set(d, 0x3F)),
                           hn::IfThenElseZero(MaskOf(d, afterD1), hn::Set(d, 0x40)));
    const V bytes = LookUp<8>(d, cyrillic.bytes.data(), index);
    const V kept = LookUp<8>(d, cyrillic.kept.data(), index);
    // A letter that does not come through ends the characters taken before its lead.
    const std::uint64_t lost =
        BitsOf(d, hn::AndNot(hn::Eq(kept, hn::Set(d, 0xFF)), second)) & LowBits(whole);
    if (lost != 0) whole = static_cast<std::size_t>(LowestBit(lost)) - 1;
    const V target = hn::IfThenElse(second, bytes, v);
    // (The output never runs ahead of the input: a vector fits.)
    o += CompressTo(d, target, ~leads & LowBits(whole), o);
    i += whole;
    if (whole < lanes - 1) break;  // stopped by a byte of another kind
  }
  written = static_cast<std::size_t>(o - out);
  return i;
}

std::size_t CopyValidUtf8Impl(const char* inBytes, std::size_t n, char* outBytes) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* in = reinterpret_cast<const std::uint8_t*>(inBytes);
  auto* out = reinterpret_cast<std::uint8_t*>(outBytes);
  if (lanes < 16) return 0;  // too few lanes to be worth it
  std::size_t i = 0;
  while (i + lanes <= n) {
    const V v = hn::LoadU(d, in + i);
    hn::StoreU(v, d, out + i);
    if (hn::AllFalse(d, hn::Ne(hn::And(v, hn::Set(d, 0x80)), hn::Zero(d)))) {
      i += lanes;
      continue;
    }
    // C2..DF: v - 0xC2 <= 0x1D, unsigned.
    const auto lead =
        hn::Eq(hn::SaturatedSub(hn::Sub(v, hn::Set(d, 0xC2)), hn::Set(d, 0x1D)), hn::Zero(d));
    const std::size_t whole = WholeCharacters(d, v, BitsOf(d, lead)).whole;
    i += whole;
    if (whole < lanes - 1) break;
  }
  return i;
}

// The target this copy of the kernels was compiled for.
std::int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace vemor::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vemor::kernels {

HWY_EXPORT(MapBytesImpl);
HWY_EXPORT(MapUntilAnyOfImpl);
HWY_EXPORT(FindAnyOfImpl);
HWY_EXPORT(CleanRunsImpl);
HWY_EXPORT(Utf8CyrillicToBytesImpl);
HWY_EXPORT(CopyValidUtf8Impl);
HWY_EXPORT(LettersToUtf8Impl);
HWY_EXPORT(TargetImpl);

std::size_t MapBytes(const ByteMapping& mapping, const char* in, char* out, std::size_t n) {
  return HWY_DYNAMIC_DISPATCH(MapBytesImpl)(mapping, in, out, n);
}

std::size_t MapUntilAnyOf(const ByteMapping& mapping, const char* in, char* out, std::size_t n,
                          char a, char b, char c, std::size_t& counted) {
  return HWY_DYNAMIC_DISPATCH(MapUntilAnyOfImpl)(mapping, in, out, n, a, b, c, counted);
}

std::size_t FindAnyOf(const char* p, std::size_t n, char a, char b, char c) {
  return HWY_DYNAMIC_DISPATCH(FindAnyOfImpl)(p, n, a, b, c);
}

std::size_t CleanRuns(const ByteMapping& mapping, const RunLayout& layout, const char* in,
                      std::size_t n, char* out, CleanProgress& progress) {
  return HWY_DYNAMIC_DISPATCH(CleanRunsImpl)(mapping, layout, in, n, out, progress);
}

std::size_t Utf8CyrillicToBytes(const CyrillicBytes& cyrillic, const char* in, std::size_t n,
                                char* out, std::size_t& written) {
  return HWY_DYNAMIC_DISPATCH(Utf8CyrillicToBytesImpl)(cyrillic, in, n, out, written);
}

std::size_t CopyValidUtf8(const char* in, std::size_t n, char* out) {
  return HWY_DYNAMIC_DISPATCH(CopyValidUtf8Impl)(in, n, out);
}

std::size_t LettersToUtf8(const char* in, std::size_t n, char* out, std::size_t& written,
                          std::uint8_t capitalYo, std::uint8_t smallYo) {
  return HWY_DYNAMIC_DISPATCH(LettersToUtf8Impl)(in, n, out, written, capitalYo, smallYo);
}

std::vector<std::int64_t> CompiledTargets() {
  std::vector<std::int64_t> targets;
  for (std::int64_t left = HWY_TARGETS; left != 0; left &= left - 1) {
    targets.push_back(left & -left);
  }
  return targets;
}

std::int64_t TargetInUse() { return HWY_DYNAMIC_DISPATCH(TargetImpl)(); }

std::string TargetName(std::int64_t target) { return hwy::TargetName(target); }

void UseOnlyForTest(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }

}  // namespace vemor::kernels
#endif  // HWY_ONCE
