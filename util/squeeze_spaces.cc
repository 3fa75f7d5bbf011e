#include "util/squeeze_spaces.h"

void SqueezeSpaces(ShortText& line) {
  // Positions count from 1 as in the line's own description; the first
  // character is never removed, so a line that begins with a run of
  // spaces keeps two of them.
  uint16_t kept = line.length < 2 ? line.length : 1;
  for (uint16_t i = kept; i < line.length; ++i) {
    bool run = line.chars[i] == ' ' && i + 1 < line.length && line.chars[i + 1] == ' ';
    if (!run) line.chars[kept++] = line.chars[i];
  }
  line.length = kept;
}
