// The tune's timeline on the monotonic clock, for when there is no sound
// output to keep time by (the PC speaker device, or silence).
//
// Each wait ends at an absolute deadline: the previous deadline plus its
// nominal length. The time the player spends between two waits (reading
// and parsing the next line, waking up late) is taken out of the next wait
// instead of added to the tune, so nothing accumulates. When the player
// has fallen further behind than a wake-up could explain, the timeline
// starts again from now rather than rushing to catch up.
#pragma once

#include <stdint.h>

struct ClockTimeline {
  bool running = false;
  int64_t deadline_ns = 0;  // where the last wait ended
};

// Lateness beyond this, at the start of a wait, restarts the timeline.
inline constexpr int64_t kClockResyncNs = 2000000;

// Where a wait of `ms` that starts at `now_ns` ends; moves the timeline on.
int64_t NextClockDeadline(ClockTimeline* timeline, int64_t now_ns, uint32_t ms);

// The monotonic clock in nanoseconds.
int64_t MonotonicNowNs();

// Sleeps until the monotonic clock reaches `deadline_ns`. A signal that
// the process survives does not cut the sleep short.
void SleepUntilNs(int64_t deadline_ns);
