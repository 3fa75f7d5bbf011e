#include "util/squeeze_spaces.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// The first position from `from` on where a space is followed by a
// space, or `length` when there is none. Most lines have none, so they
// are looked at eight positions at a time: a position's byte of `pair`
// is zero just where it and the next one are both spaces.
uint16_t FirstRunOfSpaces(const char* chars, uint16_t from, uint16_t length) {
  uint16_t i = from;
  for (; length - i >= 9; i = static_cast<uint16_t>(i + 8)) {
    uint64_t here, next;
    __builtin_memcpy(&here, chars + i, 8);
    __builtin_memcpy(&next, chars + i + 1, 8);
    uint64_t pair = (here ^ (kOnes * ' ')) | (next ^ (kOnes * ' '));
    // A high bit stays clear exactly for a zero byte: the low seven bits
    // add up without carrying into the next byte.
    uint64_t runs = ~(((pair & ~kHighs) + ~kHighs) | pair) & kHighs;
    if (runs != 0) {
      // In two halves: a 16-bit target has no 64-bit bit scan of its own.
      uint32_t low = static_cast<uint32_t>(runs);
      int bit = low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(runs >> 32));
      return static_cast<uint16_t>(i + bit / 8);
    }
  }
  for (; i + 1 < length; ++i) {
    if (chars[i] == ' ' && chars[i + 1] == ' ') return i;
  }
  return length;
}

}  // namespace

void SqueezeSpaces(ShortText& line) {
  if (line.length < 2) return;
  // Positions count from 1 as in the line's own description; the first
  // character is never removed, so a line that begins with a run of
  // spaces keeps two of them. Up to the first run nothing moves.
  uint16_t i = FirstRunOfSpaces(line.chars, 1, line.length);
  uint16_t kept = i;
  for (; i < line.length; ++i) {
    bool run = line.chars[i] == ' ' && i + 1 < line.length && line.chars[i + 1] == ' ';
    if (!run) line.chars[kept++] = line.chars[i];
  }
  line.length = kept;
}
