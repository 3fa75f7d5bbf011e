#include "app/format_seconds.h"

ShortText FormatSeconds(int32_t total_ms) {
  // Integer arithmetic gives the exact decimal figure of every 32-bit
  // total, which floating point only approximates near the ties.
  bool negative = total_ms < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(total_ms) : static_cast<uint32_t>(total_ms);
  uint32_t hundredths = magnitude / 10 + (magnitude % 10 >= 5 ? 1 : 0);

  char digits[16];
  int count = 0;
  digits[count++] = static_cast<char>('0' + hundredths % 10);
  digits[count++] = static_cast<char>('0' + hundredths / 10 % 10);
  digits[count++] = '.';
  uint32_t whole = hundredths / 100;
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) digits[count++] = '-';

  ShortText figure;
  for (int pad = count; pad < 8; ++pad) figure.Append(' ');
  while (count > 0) figure.Append(digits[--count]);
  return figure;
}
