// The value of a command line's next argument, as StrToInt reads the word
// that NextArgument gives (util/extract_word.h).
#pragma once

#include "util/short_text.h"

// StrToInt(NextArgument(chars, length, pos)), with *pos moved as
// NextArgument moves it. Most arguments are a few plain decimal digits
// that a space or the line's end closes: those are read in one pass,
// without gathering the word.
int16_t NextArgumentValue(const char* chars, uint16_t length, uint16_t* pos);
