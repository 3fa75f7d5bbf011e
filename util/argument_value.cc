#include "util/argument_value.h"

#include "util/extract_word.h"
#include "util/str_to_int.h"

int16_t NextArgumentValue(const char* chars, uint16_t length, uint16_t* pos) {
  uint16_t i = *pos;
  while (i < length && chars[i] == ' ') ++i;
  // Up to four digits cannot overflow, and a run of digits alone keeps
  // every character of the word: its value is the digits'.
  uint16_t value = 0;
  uint16_t end = i;
  for (; end < length && end - i < 5; ++end) {
    uint8_t digit = static_cast<uint8_t>(static_cast<uint8_t>(chars[end]) - '0');
    if (digit > 9) break;
    value = static_cast<uint16_t>(value * 10 + digit);
  }
  if (end > i && end - i < 5 && (end == length || chars[end] == ' ')) {
    *pos = end;
    return static_cast<int16_t>(value);
  }
  return StrToInt(NextArgument(chars, length, pos));
}
