// Test helpers: texts from and to std::string.
#pragma once

#include <string>

#include "util/short_text.h"

template <uint32_t N = 255>
Text<N> T(const std::string& s) {
  Text<N> t;
  t.Append(s.data(), static_cast<uint32_t>(s.size()));
  return t;
}

template <uint32_t N>
std::string S(const Text<N>& t) {
  return std::string(t.chars, t.length);
}
