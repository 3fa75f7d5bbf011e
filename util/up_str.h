// Upper-casing: only "a" to "z" have case.
#pragma once

#include "util/short_text.h"

void UpperCaseInPlace(char* chars, uint32_t length);

template <uint32_t N>
Text<N> UpStr(Text<N> text) {
  UpperCaseInPlace(text.chars, text.length);
  return text;
}
