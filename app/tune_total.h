// The running total of the tune's nominal length.
#pragma once

#include <stdint.h>

// Milliseconds: set to 0 by the entry, grown by the player before each
// tone or pause, shown by the total line and by the abort report.
extern int32_t TotalMs;
