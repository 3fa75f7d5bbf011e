#include "platform/posix/sound/clock_timeline.h"

#include <errno.h>
#include <time.h>

int64_t NextClockDeadline(ClockTimeline* timeline, int64_t now_ns, uint32_t ms) {
  if (!timeline->running || now_ns - timeline->deadline_ns > kClockResyncNs) {
    timeline->running = true;
    timeline->deadline_ns = now_ns;
  }
  timeline->deadline_ns += static_cast<int64_t>(ms) * 1000000;
  return timeline->deadline_ns;
}

int64_t MonotonicNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepUntilNs(int64_t deadline_ns) {
  if (deadline_ns < 0) deadline_ns = 0;
  timespec deadline{static_cast<time_t>(deadline_ns / 1000000000), static_cast<long>(deadline_ns % 1000000000)};
  // clock_nanosleep returns the error number instead of setting errno; with
  // an absolute deadline a retry after EINTR simply sleeps the rest.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
