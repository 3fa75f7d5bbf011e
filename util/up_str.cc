#include "util/up_str.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// Eight bytes at a time, as each line that may hold a command is
// upper-cased whole. Adding to the low seven bits of a byte never
// carries into the next one, so each byte's high bit tells, for the
// byte alone, whether it reaches "a", whether it goes beyond "z", and
// whether it is from 0x80 up and so has no case.
uint64_t UpperCaseWord(uint64_t word) {
  uint64_t low_bits = word & ~kHighs;
  uint64_t from_a = low_bits + kOnes * (0x80 - 'a');
  uint64_t beyond_z = low_bits + kOnes * (0x80 - 'z' - 1);
  uint64_t lower = from_a & ~beyond_z & ~word & kHighs;
  // 0x80 >> 2 is the 0x20 that tells a small letter from its capital.
  return word ^ (lower >> 2);
}

}  // namespace

void UpperCaseInPlace(char* chars, uint16_t length) {
  if (length < 8) {
    for (uint16_t i = 0; i < length; ++i) {
      // Bytes from 0x80 up have no case, whatever the code page says.
      if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = static_cast<char>(chars[i] - 32);
    }
    return;
  }
  // The last eight bytes go as one word, overlapping the word before:
  // raising a capital changes nothing.
  for (uint16_t i = 0;; i = static_cast<uint16_t>(i + 8)) {
    if (length - i < 8) i = static_cast<uint16_t>(length - 8);
    uint64_t word;
    __builtin_memcpy(&word, chars + i, 8);
    word = UpperCaseWord(word);
    __builtin_memcpy(chars + i, &word, 8);
    if (i + 8 == length) return;
  }
}
