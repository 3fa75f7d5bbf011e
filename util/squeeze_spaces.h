// Reduces runs of spaces to one, from the second character on.
//
// With upper-casing and ExtractWord, the lexical rules of a tune line. The
// player reads a command line's words without squeezing it
// (NextArgument, util/extract_word.h); the tests hold the two to the same
// results.
#pragma once

#include "util/short_text.h"

void SqueezeSpaces(ShortText& line);
