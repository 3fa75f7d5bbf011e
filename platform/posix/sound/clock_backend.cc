// No sound output: the tune plays in silence, each wait on the monotonic
// clock (clock_timeline.h).
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/sound_backend.h"

namespace {

// Shared by DelayOnClock and FinishOnClock, so a delay after a finished line counts on from that
// line's end.
ClockTimeline timeline;

bool Open() { return true; }
Opened Settle(int64_t) { return Opened::kPlaying; }
void StartTone(uint16_t, uint32_t) {}
void Nothing() {}
bool Heard() { return true; }

}  // namespace

bool DelayOnClock(uint16_t ms) {
  SleepUntilNs(NextClockDeadline(&timeline, MonotonicNowNs(), ms));
  return true;
}

// The end is reckoned from the start, not from the call: started at 5 ms with a length of 10, it
// ends at 15 ms even when called at 12.
void FinishOnClock(int64_t started_ns, uint16_t ms) {
  timeline.running = true;
  timeline.deadline_ns = started_ns + static_cast<int64_t>(ms) * 1000000;
  SleepUntilNs(timeline.deadline_ns);
}

bool NoDeferredStop(int, void (*)(int)) { return false; }

const SoundBackend kClockBackend = {&Open, &Settle, &StartTone, &Nothing, &DelayOnClock, &Heard, &Nothing, &Nothing, &NoDeferredStop, &Nothing};
