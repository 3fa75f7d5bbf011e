// Text to a 16-bit number, as the tune file's arguments are read.
#pragma once

#include "util/short_text.h"

// Optional leading spaces, an optional sign, then decimal digits or "$"
// and hexadecimal digits, and nothing after. Gathered in 32 bits; a text
// that is not wholly such a number, or overflows, is 0. The result is the
// low 16 bits, read as signed.
int16_t StrToInt(const char* chars, uint16_t length);

template <uint32_t N>
int16_t StrToInt(const Text<N>& text) {
  return StrToInt(text.chars, static_cast<uint16_t>(text.length));
}
