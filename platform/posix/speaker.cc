// The speaker and the timing: StartTone, StopTone and DelayMs.
//
// How the timeline is kept exact. The sound output's own sample clock is
// the time base of DelayMs: the player renders every tone and pause
// itself, sample by sample, and hands the samples to the output, and a
// wait returns once the listener is close enough to the end of them. A
// tone change therefore lands on its exact sample whatever the output's
// buffer size or burstiness, each length and onset is within one sample of
// its nominal value (sample_clock.h), and since the output's clock is the
// one the listener hears, nothing drifts against it. Waking on the wall
// clock instead, and letting the output read the current tone, put changes
// off by up to a buffer; stamping changes with wall-clock deadlines would
// drift between the system's clock and the sound card's.
//
// How the decisions follow the listener. Nothing is decided inside a
// line: a tone plays to its end whatever key comes. So each wait hands
// the whole rest of its line to the output at once, in large pieces, and
// then sleeps until the listener is about 15 ms from its end; only then
// does it return, so the key check after a tone sees every key that came
// up to 15-20 ms before the tone is heard to end, and the next line is
// queued before the output runs dry. Wake-ups come per line (and a few a
// second in long tones), not per buffer, which keeps the process's CPU
// share below a percent even at 10 ms a line. A line written after
// sound (the total, the abort report, the break mark, an error report)
// first waits until that sound has been heard (WaitUntilHeard).
//
// Which output. First a client of the PulseAudio protocol (PulseAudio, or
// PipeWire's pulse server; pulse_output.h): the stream takes as much as
// the player writes and tells how far the listener has got, so the lead
// at the decision is the player's choice alone, and the server keeps only
// about 5 ms of its own. Otherwise SDL (ALSA and the rest; sdl_output.h):
// its callback pulls whole buffers and cannot wait for a decision, so its
// buffers are small (256 samples) and the wait ends two of them before the
// end of what is queued. SDL is also what a user who names one of its
// drivers in SDL_AUDIODRIVER gets. Without a sound output the PC speaker
// device takes its place, and without that the tune plays in silence; both
// keep time on the monotonic clock (clock_timeline.h), where each wait
// simply ends at its deadline.
//
// The output is opened on the first tone, never before: the banner, the
// usage line and the missing-file line never wait for it. An output that
// stops taking samples is given up after a bounded wait, and the tune goes
// on by the monotonic clock.
#include "platform/posix/speaker.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/platform.h"
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/pc_speaker.h"
#include "platform/posix/sound/pulse_output.h"
#include "platform/posix/sound/sample_queue.h"
#include "platform/posix/sound/sdl_output.h"

namespace {

enum class Output { kNone, kOpeningPulse, kOpeningSdl, kPulse, kSdl, kPcSpeaker, kSilent };

// How long an open may take (loading the library and its dependencies
// from a cold disk included) before the tune goes on without it.
constexpr int64_t kOpenTimeoutNs = 3000000000;
// How long the output may go without taking samples (or the server
// without answering) before it counts as stalled; at least this many
// buffers.
constexpr int64_t kStallNs = 250000000;
constexpr int64_t kStallBuffers = 4;

// The PulseAudio stream. A wait returns when this much of its line is
// left to hear: the key check after it then comes at most this long
// (plus a late wake-up) before the tone is heard to end, and the next line
// still has 10 ms before the server takes its first sample.
constexpr uint64_t kPulseCheckMs = 15;
// How far ahead of the listener the stream is written at most, and how
// low it may run before a long line is topped up again. The bound is what
// still plays after the process is stopped (Ctrl-Z), when nothing can be
// taken back; the gap keeps wake-ups to about one in 80 ms in long tones.
constexpr uint64_t kPulseAheadMs = 125;
constexpr uint64_t kPulseRefillMs = 45;
// How old the server's last answer about the listener may be before it
// is asked again; in between, the listener's place follows the clock.
constexpr int64_t kPulseTimingNs = 200000000;
// The stream may have run dry (the player fell behind, or was stopped)
// when less than this was left at a write: the server is asked afresh.
constexpr uint64_t kPulseLowMs = 8;

// SDL: a wait returns once no more than this many buffers are queued (the
// one the output plays comes on top: 16 ms at 256 samples, and a
// callback's time at least to queue the next line); and this many
// callbacks after the queue ran empty, the output has played its last.
constexpr uint64_t kSdlCheckBuffers = 2;
constexpr int kTailCallbacks = 2;
// A sleep on the clock towards the end of what is queued covers all but
// this fraction (1/n) of the way.
constexpr uint64_t kSdlClockSlack = 6;

Output output = Output::kNone;
SampleQueue queue;
PitTone tone;
SampleClock sample_clock;
ClockTimeline clock_timeline;
int64_t stall_ns = kStallNs;
bool sounding = false;
uint16_t sounding_hz = 0;
// Samples went to the output that the listener may not have heard yet.
bool unheard = false;

// SDL's lead at the check, in samples.
uint64_t sdl_check = 0;

// The PulseAudio stream's figures, in samples, and when the server last
// told where the listener is.
uint64_t pulse_check = 0;
uint64_t pulse_ahead = 0;
uint64_t pulse_refill = 0;
uint64_t pulse_low = 0;
int64_t pulse_timing_at_ns = 0;
bool pulse_ask = true;
// The listener's place when it last moved on, and when that was.
uint64_t pulse_heard = 0;
int64_t pulse_progress_ns = 0;
// Set from signal handlers: what is rendered from now on is silence, until
// the player starts its next tone.
std::atomic<bool> pulse_muted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in signal handlers");

int64_t SamplesNs(uint64_t samples, uint32_t rate) {
  return static_cast<int64_t>(samples * 1000000000 / rate);
}

// A user who names one of SDL's drivers other than its PulseAudio and
// PipeWire ones gets that driver.
bool SdlDriverChosen() {
  const char* driver = getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || *driver == '\0') return false;
  return strcmp(driver, "pulseaudio") != 0 && strcmp(driver, "pulse") != 0 && strcmp(driver, "pipewire") != 0;
}

// An output that cannot play: the PC speaker if there is one, else
// silence. The tone that sounds goes on there.
void FallBack() {
  if (output == Output::kOpeningSdl || output == Output::kSdl) AbandonSdlOutput();
  if (output == Output::kOpeningPulse || output == Output::kPulse) AbandonPulseOutput();
  output = OpenPcSpeaker() ? Output::kPcSpeaker : Output::kSilent;
  if (output == Output::kPcSpeaker && sounding) PcSpeakerTone(sounding_hz);
}

void OpenSdl() {
  if (StartSdlOutput(&queue)) {
    output = Output::kOpeningSdl;
  } else {
    FallBack();
  }
}

void UseSdl() {
  output = Output::kSdl;
  sample_clock.rate = SdlRate();
  uint64_t buffer = SdlBufferSamples();
  sdl_check = kSdlCheckBuffers * buffer;
  if (sdl_check > SampleQueue::kCapacity / 2) sdl_check = SampleQueue::kCapacity / 2;
  int64_t buffer_ns = SamplesNs(buffer, sample_clock.rate);
  stall_ns = kStallBuffers * buffer_ns > kStallNs ? kStallBuffers * buffer_ns : kStallNs;
}

void UsePulse() {
  output = Output::kPulse;
  uint32_t rate = PulseRate();
  sample_clock.rate = rate;
  pulse_check = rate * kPulseCheckMs / 1000;
  pulse_ahead = rate * kPulseAheadMs / 1000;
  pulse_refill = rate * kPulseRefillMs / 1000;
  pulse_low = rate * kPulseLowMs / 1000;
  stall_ns = kStallNs;
}

// Waits, with a deadline, for an open under way to succeed or fail.
void Settle() {
  if (output == Output::kOpeningPulse) {
    PulseState state = SettlePulseOutput(MonotonicNowNs() + kOpenTimeoutNs);
    if (state == PulseState::kPlaying) {
      UsePulse();
      return;
    }
    // No server (or it refused us): SDL's other outputs. One that hangs
    // would hang SDL's PulseAudio client too.
    if (state == PulseState::kFailed) {
      OpenSdl();
    } else {
      FallBack();
    }
  }
  if (output != Output::kOpeningSdl) return;
  int64_t deadline = MonotonicNowNs() + kOpenTimeoutNs;
  for (;;) {
    uint64_t seen = SdlEvents();
    if (SdlOutputState() != SdlState::kOpening) break;
    if (!WaitForSdlEvent(seen, deadline) && MonotonicNowNs() >= deadline) break;
  }
  if (SdlOutputState() == SdlState::kPlaying) {
    UseSdl();
  } else {
    FallBack();
  }
}

// The rest of a wait, and the tune after it, by the clock: the output
// stalled.
void ContinueOnClock(int64_t started_ns, uint16_t ms) {
  FallBack();
  clock_timeline.running = true;
  clock_timeline.deadline_ns = started_ns + static_cast<int64_t>(ms) * 1000000;
  SleepUntilNs(clock_timeline.deadline_ns);
}

void DelayOnClock(uint16_t ms) { SleepUntilNs(NextClockDeadline(&clock_timeline, MonotonicNowNs(), ms)); }

// ---- SDL ---------------------------------------------------------------

// Waits until the output has taken more samples than at `seen` events.
// False when it took none for two stall windows in a row: the second
// window starts afresh, since the first may have spanned a stop of the
// whole process (SIGTSTP), which stops the output's thread too.
bool WaitForSdlSince(uint64_t seen) {
  for (int window = 0; window < 2; ++window) {
    if (WaitForSdlEvent(seen, MonotonicNowNs() + stall_ns)) return true;
  }
  return false;
}

// Waits until no more than `limit` samples are queued: on the clock while
// the end is far, then callback by callback. False when the output stalled.
bool WaitForSdlQueue(uint64_t limit) {
  uint64_t buffer = SdlBufferSamples();
  for (;;) {
    uint64_t queued = QueuedSamples(queue);
    if (queued <= limit) return true;
    uint64_t seen = SdlEvents();
    if (queued > limit + 2 * buffer) {
      // Not all the way: an output's clock may run several percent fast
      // (SDL's disk writer and dummy sleep whole milliseconds per buffer).
      uint64_t far = queued - limit - 2 * buffer;
      SleepUntilNs(MonotonicNowNs() + SamplesNs(far - far / kSdlClockSlack, sample_clock.rate));
      if (SdlEvents() != seen) continue;
    }
    if (!WaitForSdlSince(seen)) return false;
  }
}

// QueueWithinLead's wait: the queue is full, so it sleeps until half of it
// has been played.
bool WaitForSdlRoom(void*) { return WaitForSdlQueue(SampleQueue::kCapacity / 2); }

void DelayOnSdl(uint16_t ms) {
  int64_t started = MonotonicNowNs();
  uint64_t count = AdvanceSampleClock(&sample_clock, ms);
  queue.draining.store(false, std::memory_order_release);
  unheard = true;
  if (QueueWithinLead(&queue, &tone, sample_clock.rate, kToneLevel, count, SampleQueue::kCapacity, &WaitForSdlRoom,
                      nullptr) &&
      WaitForSdlQueue(sdl_check)) {
    return;
  }
  ContinueOnClock(started, ms);
}

// Lets what is queued play out; false when the output stalled.
bool HearSdlOut() {
  queue.draining.store(true, std::memory_order_release);
  if (!WaitForSdlQueue(0)) return false;
  // Each callback after the queue ran empty means that the output (SDL's
  // buffer, the device) has played another buffer, so by then it has
  // played the last samples too.
  for (int i = 0; i < kTailCallbacks; ++i) {
    if (!WaitForSdlSince(SdlEvents())) return false;
  }
  return true;
}

// ---- PulseAudio --------------------------------------------------------

void RenderForPulse(int16_t* out, uint32_t count, void*) {
  if (pulse_muted.load(std::memory_order_acquire)) {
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
bool PulseLeft(bool ask, uint64_t* left) {
  int64_t now = MonotonicNowNs();
  // A stream that was not playing at the last answer (starting, or run
  // dry) gives no place to go on from.
  ask = ask || pulse_ask || !PulseMoving() || now - pulse_timing_at_ns > kPulseTimingNs;
  uint64_t heard = 0;
  bool known = false;
  for (int window = 0; window < 2 && !known; ++window) {
    known = PulseHeard(ask, MonotonicNowNs() + stall_ns, &heard);
    if (PulseOutputState() != PulseState::kPlaying) return false;
  }
  if (!known) return false;
  if (ask) {
    pulse_timing_at_ns = now;
    pulse_ask = false;
  }
  *left = PulseWritten() - heard;
  if (heard != pulse_heard || *left == 0) {
    pulse_heard = heard;
    pulse_progress_ns = now;
  } else if (now - pulse_progress_ns > 2 * stall_ns) {
    return false;
  }
  return true;
}

// Sleeps until the listener should have `target` samples left to hear.
void SleepTowards(uint64_t left, uint64_t target) {
  SleepUntilNs(MonotonicNowNs() + SamplesNs(left - target, sample_clock.rate));
}

bool WritePulseLine(uint64_t count) {
  while (count > 0) {
    uint64_t left = 0;
    if (!PulseLeft(false, &left)) return false;
    if (left > pulse_refill && left + count > pulse_ahead) {
      SleepTowards(left, pulse_refill);
      continue;
    }
    uint64_t piece = left < pulse_ahead ? pulse_ahead - left : 0;
    if (piece > count) piece = count;
    if (!WritePulse(static_cast<uint32_t>(piece), &RenderForPulse, nullptr)) return false;
    // What is written after the stream ran dry plays from when it
    // arrives: the listener's place is asked again.
    if (left < pulse_low) {
      pulse_ask = true;
      pulse_progress_ns = MonotonicNowNs();
    }
    count -= piece;
  }
  return true;
}

// Sleeps until the listener has at most `target` samples left to hear;
// `ask` asks the server each time. False when the server stalled.
bool WaitForPulseLeft(uint64_t target, bool ask) {
  for (;;) {
    uint64_t left = 0;
    if (!PulseLeft(ask, &left)) return false;
    if (left <= target) return true;
    SleepTowards(left, target);
  }
}

void DelayOnPulse(uint16_t ms) {
  int64_t started = MonotonicNowNs();
  uint64_t count = AdvanceSampleClock(&sample_clock, ms);
  unheard = true;
  if (WritePulseLine(count) && WaitForPulseLeft(pulse_check, false)) return;
  ContinueOnClock(started, ms);
}

// Lets what is written play out; false when the server stalled. At the
// end the server is asked each time: the wait ends on its word.
bool HearPulseOut() { return WaitForPulseLeft(0, true); }

}  // namespace

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor == 0) return;
  if (output == Output::kNone) {
    if (!SdlDriverChosen() && StartPulseOutput()) {
      output = Output::kOpeningPulse;
    } else {
      OpenSdl();
    }
  }
  sounding = true;
  sounding_hz = hz;
  switch (output) {
    case Output::kOpeningPulse:
    case Output::kPulse:
      pulse_muted.store(false, std::memory_order_release);
      StartPitTone(&tone, divisor);
      break;
    case Output::kOpeningSdl:
    case Output::kSdl:
      UnmuteQueue(&queue);
      StartPitTone(&tone, divisor);
      break;
    case Output::kPcSpeaker:
      PcSpeakerTone(hz);
      break;
    case Output::kNone:
    case Output::kSilent:
      break;
  }
}

void StopTone() {
  // Runs after every line of the tune: costs nothing when silent.
  if (!sounding) return;
  sounding = false;
  switch (output) {
    case Output::kOpeningPulse:
    case Output::kPulse:
    case Output::kOpeningSdl:
    case Output::kSdl:
      StartPitTone(&tone, 0);
      break;
    case Output::kPcSpeaker:
      PcSpeakerTone(0);
      break;
    case Output::kNone:
    case Output::kSilent:
      break;
  }
}

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  Settle();
  switch (output) {
    case Output::kPulse:
      DelayOnPulse(ms);
      break;
    case Output::kSdl:
      DelayOnSdl(ms);
      break;
    default:
      DelayOnClock(ms);
      break;
  }
}

void SilenceSpeaker() {
  MuteQueue(&queue);
  pulse_muted.store(true, std::memory_order_release);
  SilencePcSpeaker();
}

void WaitUntilHeard() {
  if (!unheard) return;
  unheard = false;
  bool heard = true;
  if (output == Output::kPulse) heard = HearPulseOut();
  if (output == Output::kSdl) heard = HearSdlOut();
  if (!heard) FallBack();
}

void DrainSpeaker() {
  WaitUntilHeard();
  switch (output) {
    case Output::kOpeningPulse:
    case Output::kPulse:
      // Nothing is queued before the open has settled. The server drops
      // the stream as the process ends.
      AbandonPulseOutput();
      break;
    case Output::kOpeningSdl:
      AbandonSdlOutput();
      break;
    case Output::kSdl:
      // Closed, which takes a buffer or two: a driver may hold the last
      // samples until then (the disk writer's file buffer).
      CloseSdlOutput();
      break;
    case Output::kPcSpeaker:
      ClosePcSpeaker();
      break;
    case Output::kNone:
    case Output::kSilent:
      break;
  }
  output = Output::kSilent;
}
