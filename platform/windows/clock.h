// The monotonic clock and sleeps to a deadline on it.
#pragma once

#include <stdint.h>

// The performance counter in nanoseconds.
int64_t MonotonicNowNs();

// Sleeps until MonotonicNowNs() reaches `deadline_ns`, to within a
// millisecond or so (a high-resolution timer where the system has one).
void SleepUntilNs(int64_t deadline_ns);
