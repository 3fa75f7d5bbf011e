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

// Word n >= 2 as ExtractWord gives it from the line once it has been
// upper-cased and its spaces squeezed, read from the line as it stands,
// which must not begin with a space. Such a line's squeezing turns every
// run of spaces into one space, so its words are the line's own runs of
// other characters; upper-casing changes letters only, and every word
// keeps them, so each kept character is raised as it is taken. This spares
// a command line the copy, the upper-casing and the squeezing of its
// whole length when only its first words count. n < 2 gives an empty word.
WordText ExtractArgument(const char* chars, uint16_t length, int16_t n);
