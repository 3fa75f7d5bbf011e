// The speaker's timeline on the page, as the entry sets it up.
#pragma once

#include <stdint.h>

// The audio clock's samples per second; set before the first tone.
void SetSampleRate(uint32_t rate);
