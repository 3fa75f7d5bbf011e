// Where the lines of the tune file end in a block just read: at each CR,
// and at a Ctrl-Z, which ends the file.
//
// Every byte of the file is looked at, so a block is marked once, as it
// arrives, sixty-four bytes at a time and without a branch per byte: one
// bit for each byte, set where a line may end. The end of a line is then
// a bit scan away, and its length costs nothing.
#pragma once

#include <stdint.h>

namespace line_end {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;

// The lowest set bit of a word that has one.
inline uint16_t LowestBit(uint64_t bits) {
#if defined(__x86_64__) || defined(__aarch64__)
  return static_cast<uint16_t>(__builtin_ctzll(bits));
#else
  // In two halves: a 16-bit target has no 64-bit bit scan of its own.
  uint32_t low = static_cast<uint32_t>(bits);
  return static_cast<uint16_t>(low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(bits >> 32)));
#endif
}

// The highest set bit of a word that has one.
inline uint16_t HighestBit(uint64_t bits) {
#if defined(__x86_64__) || defined(__aarch64__)
  return static_cast<uint16_t>(63 - __builtin_clzll(bits));
#else
  uint32_t high = static_cast<uint32_t>(bits >> 32);
  return static_cast<uint16_t>(high != 0 ? 63 - __builtin_clz(high) : 31 - __builtin_clz(static_cast<uint32_t>(bits)));
#endif
}

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;

// The high bit of each byte of `word` that equals `value`, the other bits
// clear. A byte's high bit of ((x & lows) + lows) | x stays clear exactly
// when the byte is zero: adding to its low seven bits never carries into
// the next byte.
inline uint64_t EqualHighBits(uint64_t word, uint8_t value) {
  uint64_t x = word ^ (kOnes * value);
  return ~(((x & kLows) + kLows) | x) & ~kLows;
}

// Eight bits for the high bits of the eight bytes: those of byte k, bit
// 8k + 7, all land in the top byte at bit 56 + k, with nothing to carry
// between them.
inline uint8_t GatherHighBits(uint64_t hits) {
  return static_cast<uint8_t>((hits >> 7) * 0x0102040810204080u >> 56);
}

// One bit for each of the eight bytes `word` read from memory, the first
// byte lowest, set for a CR or a Ctrl-Z; in plain 64-bit arithmetic, as
// every target has it.
inline uint8_t MarkWord(uint64_t word) {
  return GatherHighBits(EqualHighBits(word, kCr) | EqualHighBits(word, kCtrlZ));
}

// One bit for each of the 64 bytes at `bytes`, or of the first `count`
// when fewer are left, the first byte lowest, set for a line end; eight
// bytes at a time.
inline uint64_t MarkChunk(const uint8_t* bytes, uint32_t count) {
  uint64_t marks = 0;
  uint32_t i = 0;
  for (; count - i >= 8 && i < 64; i += 8) {
    uint64_t eight;
    __builtin_memcpy(&eight, bytes + i, 8);
    marks |= static_cast<uint64_t>(MarkWord(eight)) << i;
  }
  for (; i < count && i < 64; ++i) {
    if (bytes[i] == kCr || bytes[i] == kCtrlZ) marks |= uint64_t{1} << i;
  }
  return marks;
}

#ifdef __SSE2__
// One bit for each of the sixteen bytes at `bytes`, set for a line end.
inline uint64_t MarkSixteen(const uint8_t* bytes) {
  typedef char Bytes __attribute__((vector_size(16)));
  constexpr Bytes kCrs = {kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr};
  constexpr Bytes kCtrlZs = {kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ,
                             kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ};
  Bytes sixteen;
  __builtin_memcpy(&sixteen, bytes, 16);
  // One bit for each byte, the first byte lowest.
  return static_cast<uint16_t>(__builtin_ia32_pmovmskb128((sixteen == kCrs) | (sixteen == kCtrlZs)));
}

// MarkChunk for a whole chunk, written out: a loop of four would cost as
// much as the compares.
inline uint64_t MarkWholeChunk(const uint8_t* bytes) {
  return MarkSixteen(bytes) | MarkSixteen(bytes + 16) << 16 | MarkSixteen(bytes + 32) << 32 |
         MarkSixteen(bytes + 48) << 48;
}
#endif

// Mark words that `count` bytes need.
constexpr uint16_t MarkWords(uint32_t count) { return static_cast<uint16_t>((count + 63) / 64); }

// Sets the bits of marks[0, MarkWords(count)) for the line ends in
// bytes[0, count), byte i at bit i % 64 of word i / 64; every other bit
// of those words is clear.
inline void Mark(const uint8_t* bytes, uint16_t count, uint64_t* marks) {
  uint32_t base = 0;
#ifdef __SSE2__
  for (; count - base >= 64; base += 64) marks[base / 64] = MarkWholeChunk(bytes + base);
#endif
  for (; base < count; base += 64) marks[base / 64] = MarkChunk(bytes + base, count - base);
}

// The first line end in [from, count) by the marks of those bytes, or
// count.
inline uint16_t Next(const uint64_t* marks, uint16_t from, uint16_t count) {
  if (from >= count) return count;
  uint16_t w = from / 64;
  uint64_t bits = marks[w] & (~uint64_t{0} << (from % 64));
  uint16_t words = MarkWords(count);
  while (bits == 0) {
    if (++w == words) return count;
    bits = marks[w];
  }
  return static_cast<uint16_t>(w * 64 + LowestBit(bits));
}

// The last line end in [from, below) by the marks of those bytes, or
// `below` when there is none.
inline uint16_t Previous(const uint64_t* marks, uint16_t from, uint16_t below) {
  if (from >= below) return below;
  uint16_t w = static_cast<uint16_t>((below - 1) / 64);
  uint16_t first = from / 64;
  uint64_t bits = marks[w] & (~uint64_t{0} >> (63 - (below - 1) % 64));
  for (;;) {
    if (w == first) bits &= ~uint64_t{0} << (from % 64);
    if (bits != 0) return static_cast<uint16_t>(w * 64 + HighestBit(bits));
    if (w == first) return below;
    bits = marks[--w];
  }
}

// The bytes of a chunk that the start of a line is told by: letters that
// are `a` or `b` in either case (both given in lower case), LFs and
// Ctrl-Zs, one bit each as Mark sets them.
struct ChunkBytes {
  uint64_t initials;
  uint64_t lfs;
  uint64_t ctrl_zs;
};

constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCaseBit = 0x20;

inline ChunkBytes SortChunk(const uint8_t* bytes, uint32_t count, uint8_t a, uint8_t b) {
  ChunkBytes sorted{0, 0, 0};
  uint32_t i = 0;
  for (; count - i >= 8 && i < 64; i += 8) {
    uint64_t eight;
    __builtin_memcpy(&eight, bytes + i, 8);
    uint64_t lower = eight | kOnes * kCaseBit;
    sorted.initials |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(lower, a) | EqualHighBits(lower, b))) << i;
    sorted.lfs |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(eight, kLf))) << i;
    sorted.ctrl_zs |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(eight, kCtrlZ))) << i;
  }
  for (; i < count && i < 64; ++i) {
    uint8_t c = bytes[i];
    uint64_t bit = uint64_t{1} << i;
    if ((c | kCaseBit) == a || (c | kCaseBit) == b) sorted.initials |= bit;
    if (c == kLf) sorted.lfs |= bit;
    if (c == kCtrlZ) sorted.ctrl_zs |= bit;
  }
  return sorted;
}

#ifdef __SSE2__
inline ChunkBytes SortWholeChunk(const uint8_t* bytes, uint8_t a, uint8_t b) {
  typedef char Bytes __attribute__((vector_size(16)));
  const Bytes as = {static_cast<char>(a), static_cast<char>(a), static_cast<char>(a), static_cast<char>(a),
                    static_cast<char>(a), static_cast<char>(a), static_cast<char>(a), static_cast<char>(a),
                    static_cast<char>(a), static_cast<char>(a), static_cast<char>(a), static_cast<char>(a),
                    static_cast<char>(a), static_cast<char>(a), static_cast<char>(a), static_cast<char>(a)};
  const Bytes bs = {static_cast<char>(b), static_cast<char>(b), static_cast<char>(b), static_cast<char>(b),
                    static_cast<char>(b), static_cast<char>(b), static_cast<char>(b), static_cast<char>(b),
                    static_cast<char>(b), static_cast<char>(b), static_cast<char>(b), static_cast<char>(b),
                    static_cast<char>(b), static_cast<char>(b), static_cast<char>(b), static_cast<char>(b)};
  constexpr Bytes kCases = {kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit,
                            kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit, kCaseBit};
  constexpr Bytes kLfs = {kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf};
  constexpr Bytes kCtrlZs = {kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ,
                             kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ};
  ChunkBytes sorted{0, 0, 0};
  for (int i = 0; i < 64; i += 16) {
    Bytes sixteen;
    __builtin_memcpy(&sixteen, bytes + i, 16);
    Bytes lower = sixteen | kCases;
    sorted.initials |= static_cast<uint64_t>(static_cast<uint16_t>(__builtin_ia32_pmovmskb128((lower == as) | (lower == bs)))) << i;
    sorted.lfs |= static_cast<uint64_t>(static_cast<uint16_t>(__builtin_ia32_pmovmskb128(sixteen == kLfs))) << i;
    sorted.ctrl_zs |= static_cast<uint64_t>(static_cast<uint16_t>(__builtin_ia32_pmovmskb128(sixteen == kCtrlZs))) << i;
  }
  return sorted;
}
#endif

// Sets starts[0, MarkWords(count)) for the lines that begin inside
// bytes[0, count) with `a` or `b` (lower case letters, matched in either
// case), in the layout of Mark: a line begins after a CR, or after the LF
// that follows a CR. `ends` holds the block's marks from Mark; the first
// byte has no line end before it in the block and is never marked.
// Returns where the first Ctrl-Z stands, or `count`: the lines after it
// are not the file's, and those before it are the only ones marked true
// to the file.
inline uint16_t MarkStarts(const uint8_t* bytes, uint16_t count, const uint64_t* ends, uint8_t a, uint8_t b,
                           uint64_t* starts) {
  uint16_t first_ctrl_z = count;
  uint64_t end_carry = 0;   // a line end in the chunk's last byte before
  uint64_t crlf_carry = 0;  // an LF after a line end there
  for (uint32_t base = 0; base < count; base += 64) {
#ifdef __SSE2__
    ChunkBytes sorted = count - base >= 64 ? SortWholeChunk(bytes + base, a, b)
                                           : SortChunk(bytes + base, count - base, a, b);
#else
    ChunkBytes sorted = SortChunk(bytes + base, count - base, a, b);
#endif
    uint64_t end_bits = ends[base / 64];
    uint64_t after_end = end_bits << 1 | end_carry;
    uint64_t lf_after_end = sorted.lfs & after_end;
    uint64_t after_crlf = lf_after_end << 1 | crlf_carry;
    starts[base / 64] = sorted.initials & (after_end | after_crlf);
    end_carry = end_bits >> 63;
    crlf_carry = lf_after_end >> 63;
    if (sorted.ctrl_zs != 0 && first_ctrl_z == count) {
      first_ctrl_z = static_cast<uint16_t>(base + LowestBit(sorted.ctrl_zs));
    }
  }
  return first_ctrl_z;
}

}  // namespace line_end
