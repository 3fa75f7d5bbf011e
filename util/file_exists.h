// Whether a named file can be opened for reading.
#pragma once

#include "util/short_text.h"

bool FileExists(const char* name, uint16_t length);

template <uint16_t N>
bool FileExists(const Text<N>& name) {
  return FileExists(name.chars, name.length);
}
