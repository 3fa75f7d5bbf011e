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
// bytes at a time. Ctrl-Zs leave their high bits in *ctrl_zs.
inline uint64_t MarkChunk(const uint8_t* bytes, uint32_t count, uint64_t* ctrl_zs) {
  uint64_t marks = 0;
  uint32_t i = 0;
  for (; count - i >= 8 && i < 64; i += 8) {
    uint64_t eight;
    __builtin_memcpy(&eight, bytes + i, 8);
    uint64_t ctrl_z = EqualHighBits(eight, kCtrlZ);
    *ctrl_zs |= ctrl_z;
    marks |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(eight, kCr) | ctrl_z)) << i;
  }
  for (; i < count && i < 64; ++i) {
    if (bytes[i] == kCr || bytes[i] == kCtrlZ) marks |= uint64_t{1} << i;
    if (bytes[i] == kCtrlZ) *ctrl_zs |= 1;
  }
  return marks;
}

#ifdef __SSE2__
typedef char Sixteen __attribute__((vector_size(16)));

constexpr Sixteen Spread(uint8_t c) {
  char b = static_cast<char>(c);
  return Sixteen{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

// One bit for each of the sixteen bytes at `bytes`, set for a line end;
// Ctrl-Zs leave their bytes set in *ctrl_zs.
inline uint64_t MarkSixteen(const uint8_t* bytes, Sixteen* ctrl_zs) {
  Sixteen sixteen;
  __builtin_memcpy(&sixteen, bytes, 16);
  Sixteen ctrl_z = sixteen == Spread(kCtrlZ);
  *ctrl_zs |= ctrl_z;
  // One bit for each byte, the first byte lowest.
  return static_cast<uint16_t>(__builtin_ia32_pmovmskb128((sixteen == Spread(kCr)) | ctrl_z));
}

// MarkChunk for a whole chunk, written out: a loop of four would cost as
// much as the compares.
inline uint64_t MarkWholeChunk(const uint8_t* bytes, Sixteen* ctrl_zs) {
  return MarkSixteen(bytes, ctrl_zs) | MarkSixteen(bytes + 16, ctrl_zs) << 16 |
         MarkSixteen(bytes + 32, ctrl_zs) << 32 | MarkSixteen(bytes + 48, ctrl_zs) << 48;
}

inline uint64_t BitsOf(Sixteen hits) { return static_cast<uint16_t>(__builtin_ia32_pmovmskb128(hits)); }

// Marks the whole chunks of bytes[0, count), as Mark does; where they end.
inline uint32_t MarkWholeChunks(const uint8_t* bytes, uint32_t count, uint64_t* marks, uint64_t* ctrl_zs) {
  Sixteen wide_ctrl_zs = {};
  uint32_t base = 0;
  for (; count - base >= 64; base += 64) marks[base / 64] = MarkWholeChunk(bytes + base, &wide_ctrl_zs);
  *ctrl_zs = BitsOf(wide_ctrl_zs);
  return base;
}

// The same steps thirty-two bytes at a time where the processor has
// AVX2 (told at run time): half the instructions, as the whole file's
// bytes go through them.
#define ZUNDR_WIDE __attribute__((target("avx2")))
typedef char ThirtyTwo __attribute__((vector_size(32)));

ZUNDR_WIDE constexpr ThirtyTwo SpreadWide(uint8_t c) {
  char b = static_cast<char>(c);
  return ThirtyTwo{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

ZUNDR_WIDE inline uint64_t BitsOfWide(ThirtyTwo hits) {
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(hits));
}

ZUNDR_WIDE inline ThirtyTwo LoadWide(const uint8_t* bytes) {
  ThirtyTwo loaded;
  __builtin_memcpy(&loaded, bytes, 32);
  return loaded;
}

ZUNDR_WIDE inline uint64_t MarkThirtyTwo(const uint8_t* bytes, ThirtyTwo* ctrl_zs) {
  ThirtyTwo loaded = LoadWide(bytes);
  ThirtyTwo ctrl_z = loaded == SpreadWide(kCtrlZ);
  *ctrl_zs |= ctrl_z;
  return BitsOfWide((loaded == SpreadWide(kCr)) | ctrl_z);
}

ZUNDR_WIDE inline uint32_t MarkWholeChunksWide(const uint8_t* bytes, uint32_t count, uint64_t* marks,
                                               uint64_t* ctrl_zs) {
  ThirtyTwo wide_ctrl_zs = {};
  uint32_t base = 0;
  for (; count - base >= 64; base += 64) {
    marks[base / 64] = MarkThirtyTwo(bytes + base, &wide_ctrl_zs) | MarkThirtyTwo(bytes + base + 32, &wide_ctrl_zs) << 32;
  }
  *ctrl_zs = BitsOfWide(wide_ctrl_zs);
  return base;
}

#if defined(__x86_64__)
// Asked of the processor itself, not of the compiler's support library,
// whose table is filled in by a constructor that the freestanding core
// lacks. Returns eax; ebx and ecx through the pointers.
inline uint32_t Cpuid(uint32_t leaf, uint32_t* b, uint32_t* c) {
  uint32_t a, d;
  __asm__("cpuid" : "=a"(a), "=b"(*b), "=c"(*c), "=d"(d) : "a"(leaf), "c"(0));
  return a;
}

inline bool AskProcessorForAvx2() {
  uint32_t b, c;
  if (Cpuid(0, &b, &c) < 7) return false;
  Cpuid(1, &b, &c);
  // AVX, and a system that saves its registers (OSXSAVE; XMM and YMM in XCR0).
  if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) return false;
  uint32_t xcr0, high;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  if ((xcr0 & 6) != 6) return false;
  Cpuid(7, &b, &c);
  return (b & (1u << 5)) != 0;
}

// -1 until asked; a plain byte, so that no guard of a local static is needed.
inline signed char wide_vectors = -1;

// True where the processor has AVX2 and the system keeps its registers.
inline bool WideVectors() {
  if (wide_vectors < 0) wide_vectors = AskProcessorForAvx2() ? 1 : 0;
  return wide_vectors == 1;
}
#else
inline bool WideVectors() { return false; }
#endif
#else
inline bool WideVectors() { return false; }
#endif

// Mark words that `count` bytes need.
constexpr uint16_t MarkWords(uint32_t count) { return static_cast<uint16_t>((count + 63) / 64); }

// Sets the bits of marks[0, MarkWords(count)) for the line ends in
// bytes[0, count), byte i at bit i % 64 of word i / 64; every other bit
// of those words is clear. Returns where the first Ctrl-Z stands, or
// `count`: found in passing, and looked for among the marks only in the
// rare block that has one.
inline uint16_t Mark(const uint8_t* bytes, uint16_t count, uint64_t* marks, bool wide = WideVectors()) {
  uint32_t base = 0;
  uint64_t ctrl_zs = 0;
#ifdef __SSE2__
  base = wide ? MarkWholeChunksWide(bytes, count, marks, &ctrl_zs) : MarkWholeChunks(bytes, count, marks, &ctrl_zs);
#else
  (void)wide;
#endif
  for (; base < count; base += 64) marks[base / 64] = MarkChunk(bytes + base, count - base, &ctrl_zs);
  if (ctrl_zs == 0) return count;
  for (uint16_t w = 0; w < MarkWords(count); ++w) {
    for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
      uint16_t at = static_cast<uint16_t>(w * 64 + LowestBit(bits));
      if (bytes[at] == kCtrlZ) return at;
    }
  }
  return count;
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

// The initials one or two bytes after a line end in a chunk whose line
// ends are `ends`: those of every line that begins with one, and letters
// second on a line. `carry` holds the line ends in the last two bytes of
// the chunk before, and is moved on to this chunk's.
inline uint64_t AfterLineEnd(uint64_t ends, uint64_t* carry) {
  uint64_t after_end = ends << 1 | ends << 2 | *carry;
  *carry = ends >> 63 | ends >> 62;
  return after_end;
}

// The bytes of a chunk that the first bytes of a line are told by, one
// bit each in the layout of Mark: the letters `a` and `b` in either case
// (given in lower case), spaces and zero digits.
struct ChunkBytes {
  uint64_t as, bs, spaces, zeros;
};

constexpr uint8_t kCaseBit = 0x20;

// For a chunk, or its first `count` bytes; the other bits clear.
inline ChunkBytes SortChunk(const uint8_t* bytes, uint32_t count, uint8_t a, uint8_t b) {
  ChunkBytes sorted{0, 0, 0, 0};
  uint32_t i = 0;
  for (; count - i >= 8 && i < 64; i += 8) {
    uint64_t eight;
    __builtin_memcpy(&eight, bytes + i, 8);
    uint64_t lower = eight | kOnes * kCaseBit;
    sorted.as |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(lower, a))) << i;
    sorted.bs |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(lower, b))) << i;
    sorted.spaces |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(eight, ' '))) << i;
    sorted.zeros |= static_cast<uint64_t>(GatherHighBits(EqualHighBits(eight, '0'))) << i;
  }
  for (; i < count && i < 64; ++i) {
    uint8_t c = bytes[i], lower = static_cast<uint8_t>(c | kCaseBit);
    uint64_t bit = uint64_t{1} << i;
    if (lower == a) sorted.as |= bit;
    if (lower == b) sorted.bs |= bit;
    if (c == ' ') sorted.spaces |= bit;
    if (c == '0') sorted.zeros |= bit;
  }
  return sorted;
}

#ifdef __SSE2__
// The sixteen bytes at `bytes`, and in lower case where they are letters
// (and with 0x20 set elsewhere).
struct SixteenBytes {
  Sixteen bytes, lower;
};

inline SixteenBytes LoadSixteen(const uint8_t* bytes) {
  SixteenBytes loaded;
  __builtin_memcpy(&loaded.bytes, bytes, 16);
  loaded.lower = loaded.bytes | Spread(kCaseBit);
  return loaded;
}

// Written out, one sixteen at a time: a loop of four costs a shift by a
// count for each of them.
inline ChunkBytes SortWholeChunk(const uint8_t* bytes, Sixteen a, Sixteen b) {
  SixteenBytes s0 = LoadSixteen(bytes), s1 = LoadSixteen(bytes + 16), s2 = LoadSixteen(bytes + 32),
               s3 = LoadSixteen(bytes + 48);
  ChunkBytes sorted;
  sorted.as = BitsOf(s0.lower == a) | BitsOf(s1.lower == a) << 16 | BitsOf(s2.lower == a) << 32 |
              BitsOf(s3.lower == a) << 48;
  sorted.bs = BitsOf(s0.lower == b) | BitsOf(s1.lower == b) << 16 | BitsOf(s2.lower == b) << 32 |
              BitsOf(s3.lower == b) << 48;
  const Sixteen spaces = Spread(' '), zeros = Spread('0');
  sorted.spaces = BitsOf(s0.bytes == spaces) | BitsOf(s1.bytes == spaces) << 16 | BitsOf(s2.bytes == spaces) << 32 |
                  BitsOf(s3.bytes == spaces) << 48;
  sorted.zeros = BitsOf(s0.bytes == zeros) | BitsOf(s1.bytes == zeros) << 16 | BitsOf(s2.bytes == zeros) << 32 |
                 BitsOf(s3.bytes == zeros) << 48;
  return sorted;
}

#endif

// SortChunk for chunk `k` of bytes[0, count); SSE2 for a whole one.
inline ChunkBytes SortChunkAt(const uint8_t* bytes, uint16_t count, uint16_t k, uint8_t a, uint8_t b) {
  uint32_t base = k * 64u;
  if (base >= count) return ChunkBytes{0, 0, 0, 0};
#ifdef __SSE2__
  if (count - base >= 64) return SortWholeChunk(bytes + base, Spread(a), Spread(b));
#endif
  return SortChunk(bytes + base, count - base, a, b);
}

#ifdef __SSE2__
// The bytes of the sixteen at `bytes` that, if they are an initial, leave
// the line they begin undecided: the fifth byte from them on is a space or
// a CR, and they are not `b` (either case, given in lower case) with " 0"
// and then a space or a CR from the fifth byte on. A Ctrl-Z there decides
// nothing: the line that it ends is never passed over in bulk. Reads
// bytes[0, 22).
inline uint64_t OpenSixteen(const uint8_t* bytes, Sixteen b) {
  Sixteen first, fifth, sixth, seventh;
  __builtin_memcpy(&first, bytes, 16);
  __builtin_memcpy(&fifth, bytes + 4, 16);
  __builtin_memcpy(&sixth, bytes + 5, 16);
  __builtin_memcpy(&seventh, bytes + 6, 16);
  Sixteen space = fifth == Spread(' ');
  Sixteen zero_pause = ((first | Spread(kCaseBit)) == b) & space & (sixth == Spread('0')) &
                       ((seventh == Spread(' ')) | (seventh == Spread(kCr)));
  return BitsOf((space | (fifth == Spread(kCr))) & ~zero_pause);
}

// The bytes of the 64 at `bytes` that are `a` or `b` in either case: as
// much as most chunks need.
inline uint64_t InitialsOfChunk(const uint8_t* bytes, uint8_t a, uint8_t b) {
  const Sixteen as = Spread(a), bs = Spread(b);
  SixteenBytes s0 = LoadSixteen(bytes), s1 = LoadSixteen(bytes + 16), s2 = LoadSixteen(bytes + 32),
               s3 = LoadSixteen(bytes + 48);
  return BitsOf((s0.lower == as) | (s0.lower == bs)) | BitsOf((s1.lower == as) | (s1.lower == bs)) << 16 |
         BitsOf((s2.lower == as) | (s2.lower == bs)) << 32 | BitsOf((s3.lower == as) | (s3.lower == bs)) << 48;
}

// The initials among the 64 bytes at `bytes` (`initials`, as
// InitialsOfChunk gives them) that OpenSixteen leaves undecided; reads
// bytes[0, 70).
inline uint64_t UndecidedChunk(const uint8_t* bytes, uint64_t initials, uint8_t b) {
  const Sixteen bs = Spread(b);
  return initials & (OpenSixteen(bytes, bs) | OpenSixteen(bytes + 16, bs) << 16 | OpenSixteen(bytes + 32, bs) << 32 |
                     OpenSixteen(bytes + 48, bs) << 48);
}

// OpenSixteen for thirty-two bytes, reading bytes[0, 38), with AVX2.
ZUNDR_WIDE inline uint64_t OpenThirtyTwo(const uint8_t* bytes, ThirtyTwo b) {
  ThirtyTwo first = LoadWide(bytes), fifth = LoadWide(bytes + 4), sixth = LoadWide(bytes + 5),
            seventh = LoadWide(bytes + 6);
  ThirtyTwo space = fifth == SpreadWide(' ');
  ThirtyTwo zero_pause = ((first | SpreadWide(kCaseBit)) == b) & space & (sixth == SpreadWide('0')) &
                         ((seventh == SpreadWide(' ')) | (seventh == SpreadWide(kCr)));
  return BitsOfWide((space | (fifth == SpreadWide(kCr))) & ~zero_pause);
}

// The initials among the 64 bytes at `bytes` that `after_end` allows and
// OpenSixteen leaves undecided, with AVX2; reads bytes[0, 70).
ZUNDR_WIDE inline uint64_t UndecidedChunkWide(const uint8_t* bytes, uint64_t after_end, uint8_t a, uint8_t b) {
  const ThirtyTwo as = SpreadWide(a), bs = SpreadWide(b);
  ThirtyTwo low = LoadWide(bytes) | SpreadWide(kCaseBit), high = LoadWide(bytes + 32) | SpreadWide(kCaseBit);
  uint64_t initials = (BitsOfWide((low == as) | (low == bs)) | BitsOfWide((high == as) | (high == bs)) << 32) & after_end;
  if (initials == 0) return 0;
  return initials & (OpenThirtyTwo(bytes, bs) | OpenThirtyTwo(bytes + 32, bs) << 32);
}

// For each of the first `chunks` chunks of `bytes`, whose seven bytes
// after each are all there, the initials after a line end (by `ends`)
// that OpenSixteen leaves undecided, into `starts`. Most chunks have no
// initial after a line end and cost one compare of their letters.
inline void UndecidedChunks(const uint8_t* bytes, const uint64_t* ends, uint16_t chunks, uint8_t a, uint8_t b,
                            uint64_t* starts) {
  uint64_t carry = 0;
  for (uint16_t k = 0; k < chunks; ++k) {
    uint64_t after_end = AfterLineEnd(ends[k], &carry);
    uint64_t initials = after_end != 0 ? InitialsOfChunk(bytes + k * 64u, a, b) & after_end : 0;
    starts[k] = initials != 0 ? UndecidedChunk(bytes + k * 64u, initials, b) : 0;
  }
}

ZUNDR_WIDE inline void UndecidedChunksWide(const uint8_t* bytes, const uint64_t* ends, uint16_t chunks, uint8_t a,
                                           uint8_t b, uint64_t* starts) {
  uint64_t carry = 0;
  for (uint16_t k = 0; k < chunks; ++k) {
    uint64_t after_end = AfterLineEnd(ends[k], &carry);
    starts[k] = after_end != 0 ? UndecidedChunkWide(bytes + k * 64u, after_end, a, b) : 0;
  }
}
#endif

}  // namespace line_end
