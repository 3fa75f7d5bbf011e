// The seconds figure of a total in milliseconds.
#pragma once

#include "util/short_text.h"

// Fixed point with two decimals, rounded to the nearest hundredth (ties
// away from zero), a "-" when negative, right-aligned in 8 columns and
// never cut: 3500 gives "    3.50".
ShortText FormatSeconds(int32_t total_ms);
