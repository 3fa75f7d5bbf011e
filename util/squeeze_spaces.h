// Reduces runs of spaces to one, from the second character on.
#pragma once

#include "util/short_text.h"

void SqueezeSpaces(ShortText& line);
