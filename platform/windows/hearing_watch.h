// How long the speaker waits for the listener of a sound stream, and when
// it gives the stream up.
//
// A wait for the listener ends when at most a given number of the frames
// written are left to hear. A stream can stop being heard in two ways:
// its place stops moving (nothing is taken), or it moves on so slowly, a
// frame here and there, that it never gets there. Both are given up: the
// first after a stall window without progress, the second at an absolute
// bound set when the wait began (the time the sound should take, plus the
// stall window). Plain arithmetic on the clock and the frame counts, so
// that the host's tests run it.
#pragma once

#include <stdint.h>

struct HearingWatch {
  int64_t give_up_ns;   // the absolute bound on the monotonic clock
  int64_t stall_ns;     // how long the place may stand still
  uint64_t last_heard;  // the listener's place when it last moved on
  int64_t progress_ns;  // and when that was
};

// A watch begun at `now_ns` that gives up at `give_up_ns` at the latest.
HearingWatch StartHearingWatch(int64_t now_ns, int64_t give_up_ns, int64_t stall_ns);

// The bound for a wait, begun at `now_ns`, for sound that lasts `sound_ns`
// from now: that, and the stall window on top.
int64_t HearingBound(int64_t now_ns, int64_t sound_ns, int64_t stall_ns);

enum class Hearing {
  kThere,    // at most the target is left to hear
  kWaiting,  // sleep until the wake time, then look again
  kStalled,  // give the stream up
};

// One look at the stream: `heard` of `written` frames have been heard at
// `now_ns`, at `rate` frames a second, and the wait is for at most
// `target` left. When waiting, `*wake_ns` is when the target should be
// reached, but never past the bound.
Hearing LookAtHearing(HearingWatch* watch, int64_t now_ns, uint64_t heard, uint64_t written, uint64_t target,
                      uint32_t rate, int64_t* wake_ns);

// False once the bound has passed: a wait for room in the buffer that
// the engine keeps signalling but never makes is given up as well.
bool WithinHearingBound(const HearingWatch& watch, int64_t now_ns);
