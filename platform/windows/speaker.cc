// The speaker and the timing: StartTone, StopTone and DelayMs.
//
// As on Linux, the sound output's own sample clock is the time base: the
// player renders every tone and pause itself, sample by sample (the PC's
// timer as platform/pc models it), and hands the samples to a WASAPI
// stream in shared mode; a wait returns once the listener is close
// enough to the end of them. A tone change lands on its exact sample and
// nothing drifts against what is heard.
//
// Each wait hands its whole line to the stream as the buffer makes room
// (the engine signals each period it takes), then sleeps until the
// listener is about 15 ms from the end: the key check after a tone sees
// every key that came up to 15-20 ms before the tone is heard to end,
// and the next line is written before the buffer runs dry. A line
// written after sound (the total, the abort report, the break mark, an
// error report) first waits until that sound has been heard.
//
// The stream is opened on the first tone, never before. Without an
// endpoint, or when the stream stops taking samples, the tune goes on in
// silence with each wait ending at an absolute deadline on the monotonic
// clock: the previous deadline plus its nominal length, so the time
// spent between waits is taken out of the next wait. No wait on the
// stream lasts much past the time its sound should take (hearing_watch.h):
// an engine that goes on signalling without making room, or whose place
// creeps on a frame at a time, would otherwise hold the tune up for as
// long as it did so. A stream given up is let go without a Stop, which
// Wine answers only once its sound server does.
#include "platform/windows/speaker.h"

#include <atomic>

#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/platform.h"
#include "platform/windows/clock.h"
#include "platform/windows/hearing_watch.h"
#include "platform/windows/wasapi_output.h"

namespace {

enum class Output { kNone, kWasapi, kSilent };

// A wait returns when this much of its line is left to hear.
constexpr uint64_t kCheckMs = 15;
// How long the stream may take no samples (or the listener hear none)
// before the tune goes on by the clock; also how far past the time its
// sound should take a wait on the stream may run at most.
constexpr uint32_t kStallMs = 500;
constexpr int64_t kStallNs = static_cast<int64_t>(kStallMs) * 1000000;
// Lateness beyond this, at the start of a wait on the clock, starts the
// timeline again from now rather than rushing to catch up.
constexpr int64_t kClockResyncNs = 2000000;

Output output = Output::kNone;
PitTone tone;
SampleClock sample_clock;
uint64_t written = 0;   // frames written to the stream
uint64_t check_frames = 0;
bool unheard = false;
bool abandoned = false;  // a stream was given up as stalled
// Set on any thread: what is rendered from now on is silence, until the
// player starts its next tone.
std::atomic<bool> muted{false};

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

void Render(int16_t* out, uint32_t count) {
  if (muted.load(std::memory_order_acquire)) {
    for (uint32_t i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  RenderPitTone(&tone, sample_clock.rate, kToneLevel, out, count);
}

void GiveUpStream() {
  AbandonWasapi();
  abandoned = true;
  output = Output::kSilent;
  unheard = false;
}

int64_t FramesNs(uint64_t frames) { return static_cast<int64_t>(frames * 1000000000 / sample_clock.rate); }

// Writes `count` frames as the buffer makes room; false when the stream
// stalled or failed, or the watch's bound passed.
bool WriteLine(uint64_t count, const HearingWatch& watch) {
  while (count > 0) {
    uint32_t room = 0;
    if (!WasapiRoom(&room)) return false;
    if (room == 0) {
      int64_t now = MonotonicNowNs();
      if (!WithinHearingBound(watch, now)) return false;
      int64_t bound_ms = (watch.give_up_ns - now + 999999) / 1000000;
      if (!WasapiWait(bound_ms < kStallMs ? static_cast<uint32_t>(bound_ms) : kStallMs)) return false;
      continue;
    }
    uint32_t piece = room < count ? room : static_cast<uint32_t>(count);
    if (!WasapiWrite(piece, &Render)) return false;
    written += piece;
    count -= piece;
  }
  return true;
}

// Sleeps until the listener has at most `target` frames left to hear;
// false when it stopped hearing any, or the watch's bound passed.
bool WaitUntilLeft(uint64_t target, HearingWatch* watch) {
  for (;;) {
    uint64_t heard = 0;
    if (!WasapiHeard(&heard)) return false;
    int64_t wake_ns = 0;
    switch (LookAtHearing(watch, MonotonicNowNs(), heard, written, target, sample_clock.rate, &wake_ns)) {
      case Hearing::kThere:
        return true;
      case Hearing::kStalled:
        return false;
      case Hearing::kWaiting:
        SleepUntilNs(wake_ns);
        break;
    }
  }
}

void DelayOnStream(uint16_t ms) {
  int64_t started = MonotonicNowNs();
  uint64_t count = AdvanceSampleClock(&sample_clock, ms);
  unheard = true;
  // What the stream held before this line is at most a buffer and the
  // check's lead, well inside the stall window.
  HearingWatch watch = StartHearingWatch(started, HearingBound(started, FramesNs(count), kStallNs), kStallNs);
  if (WriteLine(count, watch) && WaitUntilLeft(check_frames, &watch)) return;
  // The rest of the wait, and the tune after it, by the clock.
  GiveUpStream();
  timeline_running = true;
  deadline_ns = started + static_cast<int64_t>(ms) * 1000000;
  SleepUntilNs(deadline_ns);
}

}  // namespace

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor == 0) return;
  if (output == Output::kNone) {
    if (OpenWasapi()) {
      output = Output::kWasapi;
      sample_clock.rate = WasapiRate();
      check_frames = sample_clock.rate * kCheckMs / 1000;
    } else {
      output = Output::kSilent;
    }
  }
  muted.store(false, std::memory_order_release);
  StartPitTone(&tone, divisor);
}

void StopTone() { StartPitTone(&tone, 0); }

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  if (output == Output::kWasapi) {
    DelayOnStream(ms);
  } else {
    DelayOnClock(ms);
  }
}

void SilenceSpeaker() {
  muted.store(true, std::memory_order_release);
  StopWasapiNow();
}

void WaitUntilHeard() {
  if (!unheard) return;
  unheard = false;
  if (output != Output::kWasapi) return;
  uint64_t heard = 0;
  if (!WasapiHeard(&heard)) {
    GiveUpStream();
    return;
  }
  int64_t now = MonotonicNowNs();
  uint64_t left = heard < written ? written - heard : 0;
  HearingWatch watch = StartHearingWatch(now, HearingBound(now, FramesNs(left), kStallNs), kStallNs);
  if (!WaitUntilLeft(0, &watch)) GiveUpStream();
}

bool DrainSpeaker() {
  WaitUntilHeard();
  if (output == Output::kWasapi) CloseWasapi();
  output = Output::kSilent;
  return !abandoned;
}
