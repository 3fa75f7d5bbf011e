// The escape sequences that the terminal's description ($TERM, in the
// terminfo database) gives for the keys the PC has.
#pragma once

#include "platform/posix/terminal/key_decoder.h"

// Fills `table` with at most `capacity` sequences for the terminal on
// `fd`; returns how many. Prints nothing, also without a description.
int LoadTerminfoKeys(int fd, KnownSequence* table, int capacity);
