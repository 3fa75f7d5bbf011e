// One sound output as the speaker (speaker.cc) uses it, and the four
// there are: the PulseAudio protocol, SDL, the PC speaker device and the
// clock, which plays in silence with the timing kept.
//
// The speaker tries them in order and falls back from one to the next;
// each backend holds its own state. Nothing here allocates.
#pragma once

#include <stdint.h>

enum class Opened {
  kPlaying,
  kFailed,  // refused at once: the next output may be tried
  kHung,     // found hanging (the server timed out): so may the others behind the same server
  kPending,  // still under way at the deadline
};

struct SoundBackend {
  // Starts opening the output, on the first tone; never waits for long.
  // False when there is nothing to try.
  bool (*open)();
  // Waits, until the monotonic clock reaches `deadline_ns` at most, for
  // the open to end.
  Opened (*settle)(int64_t deadline_ns);
  // Sounds `hz` (a frequency the PC's timer can play, as `divisor`) from
  // now on, until the next StopTone. Also while the open is under way.
  void (*start_tone)(uint16_t hz, uint32_t divisor);
  void (*stop_tone)();
  // Lets `ms` go by as the listener hears them. False when the output
  // stalled: the speaker then goes on without it.
  bool (*delay)(uint16_t ms);
  // Returns once everything so far has been heard; false when the output
  // stalled.
  bool (*wait_until_heard)();
  // Silences the output at once. Signal-safe, and harmless on an output
  // that is not open.
  void (*silence)();
  // After a silence for a stop of the process: the tone that sounded
  // sounds on from what is written next. Signal-safe.
  void (*resume)();
  // A stop signal that came while this output waits (delay,
  // wait_until_heard): true when the output takes the stop on, holding
  // what it plays, and calls `stop` from the wait (which stops the
  // process and returns once it goes on); false when the caller must
  // stop the process itself. Signal-safe.
  bool (*defer_stop)(int sig, void (*stop)(int sig));
  // Closes the output after the last sound; gives it up instead when it
  // stalled or is still opening.
  void (*close)();
};

extern const SoundBackend kPulseBackend;
extern const SoundBackend kSdlBackend;
extern const SoundBackend kPcSpeakerBackend;
extern const SoundBackend kClockBackend;

// For the outputs that take no stop on.
bool NoDeferredStop(int sig, void (*stop)(int sig));

// The clock's timeline (clock_backend.cc), which the PC speaker keeps too.
bool DelayOnClock(uint16_t ms);
// After an output stalled: the rest of a wait of `ms` that began at
// `started_ns`, and the tune after it, by the clock.
void FinishOnClock(int64_t started_ns, uint16_t ms);
