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

// The next word of a line as ExtractWord gives it once the line has been
// upper-cased and its spaces squeezed, read from the line as it stands:
// the word after the run of spaces at *pos, up to the next space or the
// end, with *pos moved there. For a line that does not begin with a space
// and *pos at the end of its first word, calls give words 2, 3 and on.
//
// Squeezing such a line turns each run of spaces into one space, so its
// words are the line's own runs of other characters; upper-casing changes
// letters only, which every word keeps, so a kept character is raised as
// it is taken. This spares a command line the copy, the upper-casing and
// the squeezing of its whole length when only its first words count.
WordText NextArgument(const char* chars, uint16_t length, uint16_t* pos);
