// Where a line of the tune file ends in bytes just read: at its CR, or at
// a Ctrl-Z, which ends the file.
//
// Looked for over every byte of the file, so sixteen bytes at a time:
// tunes are mostly long runs of printable characters.
#pragma once

#include <stdint.h>

namespace line_end {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;

// Where the first CR or Ctrl-Z of the eight bytes `word` read at `p`
// stands, or nullptr.
inline const uint8_t* FindInWord(uint64_t word, const uint8_t* p) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  uint64_t cr = word ^ (kOnes * kCr);
  uint64_t ctrl_z = word ^ (kOnes * kCtrlZ);
  // The lowest high bit set marks the first CR or Ctrl-Z of the eight
  // bytes (those above it may be false alarms); both targets are
  // little-endian, so the lowest bit is the byte that comes first.
  uint64_t hit = (((cr - kOnes) & ~cr) | ((ctrl_z - kOnes) & ~ctrl_z)) & kHighs;
  if (hit == 0) return nullptr;
  // In two halves: a 16-bit target has no 64-bit bit scan of its own.
  uint32_t low = static_cast<uint32_t>(hit);
  int bit = low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(hit >> 32));
  return p + bit / 8;
}

// The first CR or Ctrl-Z in [p, end), or end, in plain 64-bit words, as
// every target has them. A quick test for any byte below 0x20 passes
// over most words; only those that have one are searched for the two.
inline const uint8_t* FindInWords(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  while (end - p >= 16) {
    uint64_t first, second;
    __builtin_memcpy(&first, p, 8);
    __builtin_memcpy(&second, p + 8, 8);
    // A high bit is set wherever a byte is below 0x20 (and maybe above
    // such a byte), never when all sixteen are 0x20 or more.
    if ((((first - kOnes * 0x20) & ~first) | ((second - kOnes * 0x20) & ~second)) & kHighs) {
      const uint8_t* hit = FindInWord(first, p);
      if (hit == nullptr) hit = FindInWord(second, p + 8);
      if (hit != nullptr) return hit;
    }
    p += 16;
  }
  while (p < end && *p != kCr && *p != kCtrlZ) ++p;
  return p;
}

// The same; where the target has SSE2, sixteen bytes are compared at
// once, and the words take only the rest of the block.
inline const uint8_t* Find(const uint8_t* p, const uint8_t* end) {
#ifdef __SSE2__
  typedef char Bytes __attribute__((vector_size(16)));
  constexpr Bytes kCrs = {kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr};
  constexpr Bytes kCtrlZs = {kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ,
                             kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ};
  while (end - p >= 16) {
    Bytes bytes;
    __builtin_memcpy(&bytes, p, 16);
    // One bit for each byte, the first byte lowest.
    int hits = __builtin_ia32_pmovmskb128((bytes == kCrs) | (bytes == kCtrlZs));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  return FindInWords(p, end);
}

}  // namespace line_end
