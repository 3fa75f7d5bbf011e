#include "util/str_to_int.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int16_t StrToInt(const char* chars, uint16_t length) {
  uint16_t i = 0;
  while (i < length && chars[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (chars[i] == '+' || chars[i] == '-')) negative = chars[i++] == '-';
  bool hex = i < length && chars[i] == '$';
  if (hex) ++i;
  if (i == length) return 0;  // no digits at all

  // Unsigned arithmetic keeps the overflow tests free of undefined
  // behaviour; the value is the 32-bit pattern either way.
  uint32_t value = 0;
  for (; i < length; ++i) {
    int digit = hex ? HexDigit(chars[i]) : (chars[i] >= '0' && chars[i] <= '9' ? chars[i] - '0' : -1);
    if (digit < 0) return 0;
    if (hex) {
      if (value > 0x0FFFFFFFu) return 0;
      value = value * 16 + static_cast<uint32_t>(digit);
    } else {
      if (value > (0x7FFFFFFFu - static_cast<uint32_t>(digit)) / 10) return 0;
      value = value * 10 + static_cast<uint32_t>(digit);
    }
  }
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}
