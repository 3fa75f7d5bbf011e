// The PulseAudio stream (pulse_output.h) as a sound output: the stream
// takes as much as the player writes and tells how far the listener has
// got, so the lead at a decision is the player's choice alone, and the
// server keeps only about 5 ms of its own.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/pulse_output.h"
#include "platform/posix/sound/sound_backend.h"

namespace {

// A wait returns when this much of its line is left to hear: the key
// check after it then comes at most this long (plus a late wake-up) before
// the tone is heard to end, and the next line still has 10 ms before the
// server takes its first sample.
constexpr uint64_t kCheckMs = 15;
// How far ahead of the listener the stream is written at most, and how
// low it may run before a long line is topped up again. The bound is what
// still plays after the process is stopped (Ctrl-Z), when nothing can be
// taken back; the gap keeps wake-ups to about one in 80 ms in long tones.
constexpr uint64_t kAheadMs = 125;
constexpr uint64_t kRefillMs = 45;
// How old the server's last answer about the listener may be before it
// is asked again; in between, the listener's place follows the clock.
constexpr int64_t kTimingNs = 200000000;
// The stream may have run dry (the player fell behind, or was stopped)
// when less than this was left at a write: the server is asked afresh.
constexpr uint64_t kLowMs = 8;
// How long the server may go without answering, or the listener without
// moving on, before the stream counts as stalled.
constexpr int64_t kStallNs = 250000000;

PitTone tone;
SampleClock sample_clock;

// The stream's figures, in samples, and when the server last told where
// the listener is.
uint64_t check = 0;
uint64_t ahead = 0;
uint64_t refill = 0;
uint64_t low = 0;
int64_t timing_at_ns = 0;
bool ask_next = true;
// The listener's place when it last moved on, and when that was.
uint64_t last_heard = 0;
int64_t progress_ns = 0;
// Set from signal handlers: what is rendered from now on is silence, until
// the player starts its next tone.
std::atomic<bool> muted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in signal handlers");

int64_t SamplesNs(uint64_t samples) { return static_cast<int64_t>(samples * 1000000000 / sample_clock.rate); }

// A user who names one of SDL's drivers other than its PulseAudio and
// PipeWire ones gets that driver: the stream steps aside.
bool SdlDriverChosen() {
  const char* driver = getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || *driver == '\0') return false;
  return strcmp(driver, "pulseaudio") != 0 && strcmp(driver, "pulse") != 0 && strcmp(driver, "pipewire") != 0;
}

bool Open() { return !SdlDriverChosen() && StartPulseOutput(); }

Opened Settle(int64_t deadline_ns) {
  PulseState state = SettlePulseOutput(deadline_ns);
  if (state == PulseState::kFailed) return Opened::kFailed;
  if (state != PulseState::kPlaying) return Opened::kHung;
  uint32_t rate = PulseRate();
  sample_clock.rate = rate;
  check = rate * kCheckMs / 1000;
  ahead = rate * kAheadMs / 1000;
  refill = rate * kRefillMs / 1000;
  low = rate * kLowMs / 1000;
  return Opened::kPlaying;
}

void StartTone(uint16_t, uint32_t divisor) {
  muted.store(false, std::memory_order_release);
  StartPitTone(&tone, divisor);
}

void StopTone() { StartPitTone(&tone, 0); }

void Render(int16_t* out, uint32_t count, void*) {
  if (muted.load(std::memory_order_acquire)) {
    memset(out, 0, count * sizeof(int16_t));
    return;
  }
  RenderPitTone(&tone, sample_clock.rate, kToneLevel, out, count);
}

// How many written samples the listener has still to hear. False when
// the server stopped answering, or answers but has played nothing for
// two stall windows (a stream held back), or the stream failed. Asks the
// server when `ask` is set or its last answer is old; a second window
// follows a first that may have spanned a stop of the whole process.
bool Left(bool ask, uint64_t* left) {
  int64_t now = MonotonicNowNs();
  // A stream that was not playing at the last answer (starting, or run
  // dry) gives no place to go on from.
  ask = ask || ask_next || !PulseMoving() || now - timing_at_ns > kTimingNs;
  uint64_t heard = 0;
  bool known = false;
  for (int window = 0; window < 2 && !known; ++window) {
    known = PulseHeard(ask, MonotonicNowNs() + kStallNs, &heard);
    if (PulseOutputState() != PulseState::kPlaying) return false;
  }
  if (!known) return false;
  if (ask) {
    timing_at_ns = now;
    ask_next = false;
  }
  *left = PulseWritten() - heard;
  if (heard != last_heard || *left == 0) {
    last_heard = heard;
    progress_ns = now;
  } else if (now - progress_ns > 2 * kStallNs) {
    return false;
  }
  return true;
}

// Sleeps until the listener should have `target` samples left to hear.
void SleepTowards(uint64_t left, uint64_t target) { SleepUntilNs(MonotonicNowNs() + SamplesNs(left - target)); }

bool WriteLine(uint64_t count) {
  while (count > 0) {
    uint64_t left = 0;
    if (!Left(false, &left)) return false;
    if (left > refill && left + count > ahead) {
      SleepTowards(left, refill);
      continue;
    }
    uint64_t piece = left < ahead ? ahead - left : 0;
    if (piece > count) piece = count;
    if (!WritePulse(static_cast<uint32_t>(piece), &Render, nullptr)) return false;
    // What is written after the stream ran dry plays from when it
    // arrives: the listener's place is asked again.
    if (left < low) {
      ask_next = true;
      progress_ns = MonotonicNowNs();
    }
    count -= piece;
  }
  return true;
}

// Sleeps until the listener has at most `target` samples left to hear;
// `ask` asks the server each time. False when the server stalled.
bool WaitForLeft(uint64_t target, bool ask) {
  for (;;) {
    uint64_t left = 0;
    if (!Left(ask, &left)) return false;
    if (left <= target) return true;
    SleepTowards(left, target);
  }
}

bool Delay(uint16_t ms) { return WriteLine(AdvanceSampleClock(&sample_clock, ms)) && WaitForLeft(check, false); }

// At the end the server is asked each time: the wait ends on its word.
bool Heard() { return WaitForLeft(0, true); }

void Silence() { muted.store(true, std::memory_order_release); }

// Nothing is written before the open has settled, and the server drops
// the stream as the process ends.
void Close() { AbandonPulseOutput(); }

}  // namespace

const SoundBackend kPulseBackend = {&Open, &Settle, &StartTone, &StopTone, &Delay, &Heard, &Silence, &Close};
