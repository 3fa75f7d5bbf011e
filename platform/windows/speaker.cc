// The speaker and the timing: StartTone, StopTone and DelayMs.
//
// Without a sound output the tune plays in silence with its timing kept
// on the monotonic clock: each wait ends at an absolute deadline, the
// previous deadline plus its nominal length, so the time spent between
// waits is taken out of the next wait instead of added to the tune.
#include "platform/windows/speaker.h"

#include "platform/platform.h"
#include "platform/windows/clock.h"

namespace {

// Lateness beyond this, at the start of a wait, starts the timeline
// again from now rather than rushing to catch up.
constexpr int64_t kClockResyncNs = 2000000;

bool timeline_running = false;
int64_t deadline_ns = 0;

void DelayOnClock(uint16_t ms) {
  int64_t now = MonotonicNowNs();
  if (!timeline_running || now - deadline_ns > kClockResyncNs) {
    timeline_running = true;
    deadline_ns = now;
  }
  deadline_ns += static_cast<int64_t>(ms) * 1000000;
  SleepUntilNs(deadline_ns);
}

}  // namespace

void StartTone(uint16_t) {}

void StopTone() {}

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  DelayOnClock(ms);
}

void SilenceSpeaker() {}

void WaitUntilHeard() {}

void DrainSpeaker() {}
