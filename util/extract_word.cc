#include "util/extract_word.h"

bool IsWordChar(uint8_t c) {
  return (c >= 0x21 && c <= 0x5E) || (c >= 0x61 && c <= 0x7E);
}

WordText ExtractWord(const ShortText& line, int16_t n) {
  WordText word;
  if (n <= 0) return word;
  uint16_t i = 0;
  if (n == 1) {
    for (; i < line.length && line.chars[i] != ' '; ++i) word.Append(line.chars[i]);
    return word;
  }
  int16_t spaces = 0;
  for (; i < line.length; ++i) {
    if (line.chars[i] == ' ' && ++spaces == n - 1) break;
  }
  if (spaces < n - 1) return word;
  // i stands on the (n-1)-th space; a word filtered to nothing, or one
  // that the line's end or the next space ends at once, is empty.
  for (++i; i < line.length && line.chars[i] != ' '; ++i) {
    if (IsWordChar(static_cast<uint8_t>(line.chars[i]))) word.Append(line.chars[i]);
  }
  return word;
}

WordText NextArgument(const char* chars, uint16_t length, uint16_t* pos) {
  WordText word;
  uint16_t i = *pos;
  while (i < length && chars[i] == ' ') ++i;
  for (; i < length && chars[i] != ' '; ++i) {
    uint8_t c = static_cast<uint8_t>(chars[i]);
    if (!IsWordChar(c)) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    word.Append(static_cast<char>(c));
  }
  *pos = i;
  return word;
}
