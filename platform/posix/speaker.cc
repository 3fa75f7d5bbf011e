// The speaker and the timing: StartTone, StopTone and DelayMs.
//
// How the timeline is kept exact. The sound output's own sample clock is
// the time base of DelayMs: the player renders every tone and pause
// itself, sample by sample, into a queue that the output's callback plays
// (sample_queue.h), and a wait returns once all of its samples are queued
// no more than a short lead ahead of what the output has taken. A tone
// change therefore lands on its exact sample whatever the output's buffer
// size or burstiness, each length and onset is within one sample of its
// nominal value (sample_clock.h), and since the output's clock is the one
// the listener hears, nothing drifts against it. Waking on the wall clock
// instead, and letting the callback read the current tone, put changes
// off by up to a buffer; stamping changes with wall-clock deadlines
// would drift between the system's clock and the sound card's. The cost
// is a constant latency (the lead plus the output's own), which moves the
// keyboard check that early too: the check still follows the whole tone
// in the tune's order, and the ordinary end plays what is queued.
//
// The output is opened on the first tone, never before: the banner, the
// usage line and the missing-file line never wait for it. Without a
// sound output the PC speaker device takes its place, and without that
// the tune plays in silence; both keep time on the monotonic clock
// (clock_timeline.h). An output that stops taking samples is given up
// after a bounded wait, and the tune goes on by the monotonic clock.
#include "platform/platform.h"
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/pc_speaker.h"
#include "platform/posix/sound/pit_tone.h"
#include "platform/posix/sound/sample_clock.h"
#include "platform/posix/sound/sample_queue.h"
#include "platform/posix/sound/sdl_output.h"
#include "platform/posix/speaker.h"

namespace {

enum class Output { kNone, kOpening, kSamples, kPcSpeaker, kSilent };

// A quarter of full scale: clearly audible, far from clipping whatever
// the output does to it.
constexpr int16_t kLevel = 8192;
// The lead: enough for the callback to find a whole buffer even when the
// player wakes up a whole buffer late, and at least this many milliseconds.
constexpr uint64_t kLeadBuffers = 2;
constexpr uint64_t kMinLeadMs = 30;
// How long an open may take (loading the library and its dependencies
// from a cold disk included) before the tune goes on without it.
constexpr int64_t kOpenTimeoutNs = 3000000000;
// How long the output may go without taking samples before it counts as
// stalled; at least this many buffers.
constexpr int64_t kStallNs = 250000000;
constexpr int64_t kStallBuffers = 4;
// Callbacks to wait for after the queue ran empty: each one means that the
// output (SDL's buffer, the sound server, the device) has played another
// buffer, so by then it has played the last samples too. Without this
// wait the end of the last tone was cut off; one was enough on a
// PulseAudio null sink, the second is the margin.
constexpr int kTailCallbacks = 2;

Output output = Output::kNone;
SampleQueue queue;
PitTone tone;
SampleClock sample_clock;
ClockTimeline clock_timeline;
uint64_t lead = 0;
int64_t stall_ns = kStallNs;
bool sounding = false;
uint16_t sounding_hz = 0;

// An output that cannot play: the PC speaker if there is one, else
// silence. The tone that sounds goes on there.
void FallBack() {
  if (output == Output::kOpening || output == Output::kSamples) AbandonSdlOutput();
  output = OpenPcSpeaker() ? Output::kPcSpeaker : Output::kSilent;
  if (output == Output::kPcSpeaker && sounding) PcSpeakerTone(sounding_hz);
}

void UseSamples() {
  output = Output::kSamples;
  sample_clock.rate = SdlRate();
  uint64_t buffer = SdlBufferSamples();
  lead = kLeadBuffers * buffer;
  uint64_t min_lead = static_cast<uint64_t>(sample_clock.rate) * kMinLeadMs / 1000;
  if (lead < min_lead) lead = min_lead;
  if (lead > SampleQueue::kCapacity) lead = SampleQueue::kCapacity;
  int64_t buffer_ns = static_cast<int64_t>(buffer) * 1000000000 / sample_clock.rate;
  stall_ns = kStallBuffers * buffer_ns > kStallNs ? kStallBuffers * buffer_ns : kStallNs;
}

// Waits, with a deadline, for an open under way to succeed or fail.
void Settle() {
  if (output != Output::kOpening) return;
  int64_t deadline = MonotonicNowNs() + kOpenTimeoutNs;
  for (;;) {
    uint64_t seen = SdlEvents();
    if (SdlOutputState() != SdlState::kOpening) break;
    if (!WaitForSdlEvent(seen, deadline) && MonotonicNowNs() >= deadline) break;
  }
  if (SdlOutputState() == SdlState::kPlaying) {
    UseSamples();
  } else {
    FallBack();
  }
}

// Waits until the output has taken more samples. False when it took none
// for two stall windows in a row: the second window starts afresh, since
// the first may have spanned a stop of the whole process (SIGTSTP), which
// stops the output's thread too.
bool WaitForOutput(void*) {
  for (int window = 0; window < 2; ++window) {
    uint64_t seen = SdlEvents();
    if (WaitForSdlEvent(seen, MonotonicNowNs() + stall_ns)) return true;
  }
  return false;
}

void DelayOnClock(uint16_t ms) { SleepUntilNs(NextClockDeadline(&clock_timeline, MonotonicNowNs(), ms)); }

void DelayOnSamples(uint16_t ms) {
  int64_t started = MonotonicNowNs();
  uint64_t count = AdvanceSampleClock(&sample_clock, ms);
  if (QueueWithinLead(&queue, &tone, sample_clock.rate, kLevel, count, lead, &WaitForOutput, nullptr)) return;
  // Stalled: the rest of this wait, and the tune after it, by the clock.
  FallBack();
  clock_timeline.running = true;
  clock_timeline.deadline_ns = started + static_cast<int64_t>(ms) * 1000000;
  SleepUntilNs(clock_timeline.deadline_ns);
}

}  // namespace

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor == 0) return;
  if (output == Output::kNone) {
    if (StartSdlOutput(&queue)) {
      output = Output::kOpening;
    } else {
      FallBack();
    }
  }
  sounding = true;
  sounding_hz = hz;
  switch (output) {
    case Output::kOpening:
    case Output::kSamples:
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
    case Output::kOpening:
    case Output::kSamples:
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
  if (output == Output::kSamples) {
    DelayOnSamples(ms);
  } else {
    DelayOnClock(ms);
  }
}

void SilenceSpeaker() {
  MuteQueue(&queue);
  SilencePcSpeaker();
}

void DrainSpeaker() {
  switch (output) {
    case Output::kOpening:
      // Nothing is queued before the open has settled.
      AbandonSdlOutput();
      break;
    case Output::kSamples: {
      queue.draining.store(true, std::memory_order_release);
      // However the output behaves, the drain ends by this deadline: the
      // queue's length, the tail and a stall window.
      uint64_t samples = QueuedSamples(queue) + (kTailCallbacks + 1) * static_cast<uint64_t>(SdlBufferSamples());
      int64_t deadline = MonotonicNowNs() + static_cast<int64_t>(samples * 1000000000 / sample_clock.rate) + stall_ns;
      bool on_time = true;
      while (on_time && QueuedSamples(queue) > 0) on_time = WaitForOutput(nullptr) && MonotonicNowNs() < deadline;
      for (int i = 0; on_time && i < kTailCallbacks; ++i) on_time = WaitForOutput(nullptr) && MonotonicNowNs() < deadline;
      // Not closed: closing waits two more buffers in SDL and gains
      // nothing, as the process ends right after this.
      AbandonSdlOutput();
      break;
    }
    case Output::kPcSpeaker:
      ClosePcSpeaker();
      break;
    case Output::kNone:
    case Output::kSilent:
      break;
  }
  output = Output::kSilent;
}
