// The n-th word of a tune line and the characters later words keep.
#pragma once

#include "util/short_text.h"

// The 92 characters that the second and later words of a line retain:
// printable ASCII but the space, the underscore and the grave accent.
bool IsWordChar(uint8_t c);

// Word 1 is everything before the first space, unfiltered; word n >= 2
// follows the (n-1)-th space and keeps only IsWordChar characters; n <= 0
// and words the line lacks are empty. Every word is cut to 15 characters.
WordText ExtractWord(const ShortText& line, int16_t n);
