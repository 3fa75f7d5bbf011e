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

// One bit for each of the eight bytes `word` read from memory, the first
// byte lowest, set for a CR or a Ctrl-Z; in plain 64-bit arithmetic, as
// every target has it.
inline uint8_t MarkWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  uint64_t cr = word ^ (kOnes * kCr);
  uint64_t ctrl_z = word ^ (kOnes * kCtrlZ);
  // A byte's high bit stays clear exactly when the byte is zero: adding
  // to its low seven bits never carries into the next byte.
  uint64_t hits = ~((((cr & kLows) + kLows) | cr) & (((ctrl_z & kLows) + kLows) | ctrl_z)) & ~kLows;
  // The high bits of byte k, bit 8k + 7, all land in the top byte at
  // bit 56 + k, with nothing to carry between them.
  return static_cast<uint8_t>((hits >> 7) * 0x0102040810204080u >> 56);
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

}  // namespace line_end
