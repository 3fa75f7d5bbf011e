#include "util/up_str.h"

void UpperCaseInPlace(char* chars, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // Bytes from 0x80 up have no case, whatever the code page says.
    if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = static_cast<char>(chars[i] - 32);
  }
}
