// Whether a named file can be opened for reading.
#pragma once

#include "util/short_text.h"

bool FileExists(const char* name, uint32_t length);

template <uint32_t N>
bool FileExists(const Text<N>& name) {
  return FileExists(name.chars, name.length);
}
