// SDL's output (sdl_output.h) as a sound output: ALSA and the rest, and
// whichever of SDL's drivers the user names in SDL_AUDIODRIVER. Its
// callback pulls whole buffers and cannot wait for a decision, so its
// buffers are small (256 samples) and a wait ends two of them before the
// end of what is queued.
#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/sample_queue.h"
#include "platform/posix/sound/sdl_output.h"
#include "platform/posix/sound/sound_backend.h"
#include "platform/posix/sound/sound_places.h"

namespace {

// How long the output may go without taking samples before it counts as
// stalled; at least this many buffers.
constexpr int64_t kStallNs = 250000000;
constexpr int64_t kStallBuffers = 4;
// A wait returns once no more than this many buffers are queued (the one
// the output plays comes on top: 16 ms at 256 samples, and a callback's
// time at least to queue the next line); and this many callbacks after
// the queue ran empty, the output has played its last (SDL's PipeWire
// driver now and then calls for a buffer before the one it has is
// played: after two, the last 256 samples were lost about once in 40).
constexpr uint64_t kCheckBuffers = 2;
constexpr int kTailCallbacks = 3;
// Callbacks let go by, in silence, before the first line is queued: SDL's
// PipeWire driver on PipeWire 1.4 now and then calls for a second buffer
// right after the first as the stream starts, and the first is never
// heard (256 samples of the first tone lost).
constexpr int kWarmUpCallbacks = 2;
// A sleep on the clock towards the end of what is queued covers all but
// this fraction (1/n) of the way.
constexpr uint64_t kClockSlack = 6;

SampleQueue queue;
PitTone tone;
SampleClock sample_clock;
int64_t stall_ns = kStallNs;
uint64_t check = 0;  // the lead at the check, in samples
bool stalled = false;

int64_t SamplesNs(uint64_t samples) { return static_cast<int64_t>(samples * 1000000000 / sample_clock.rate); }

// On a machine where SDL can find no output, it is not loaded at all.
bool Open() { return SdlMayFindAnOutput(SystemSoundPlaces()) && StartSdlOutput(&queue); }

Opened Settle(int64_t deadline_ns) {
  for (;;) {
    uint64_t seen = SdlEvents();
    if (SdlOutputState() != SdlState::kOpening) break;
    if (!WaitForSdlEvent(seen, deadline_ns) && MonotonicNowNs() >= deadline_ns) break;
  }
  SdlState state = SdlOutputState();
  if (state == SdlState::kFailed) return Opened::kFailed;
  if (state != SdlState::kPlaying) return Opened::kPending;
  sample_clock.rate = SdlRate();
  uint64_t buffer = SdlBufferSamples();
  check = kCheckBuffers * buffer;
  if (check > SampleQueue::kCapacity / 2) check = SampleQueue::kCapacity / 2;
  int64_t buffer_ns = SamplesNs(buffer);
  stall_ns = kStallBuffers * buffer_ns > kStallNs ? kStallBuffers * buffer_ns : kStallNs;
  // Bounded by the open's deadline and a stall's time: past them the line
  // sounds anyway, and a stall shows in the wait that follows.
  int64_t warm_until = MonotonicNowNs() + stall_ns;
  if (deadline_ns < warm_until) warm_until = deadline_ns;
  for (int i = 0; i < kWarmUpCallbacks; ++i) {
    if (!WaitForSdlEvent(SdlEvents(), warm_until)) break;
  }
  return Opened::kPlaying;
}

void StartTone(uint16_t, uint32_t divisor) {
  UnmuteQueue(&queue);
  StartPitTone(&tone, divisor);
}

void StopTone() { StartPitTone(&tone, 0); }

// Waits until the output has taken more samples than at `seen` events.
// False when it took none for two stall windows in a row: the second
// window starts afresh, since the first may have spanned a stop of the
// whole process (SIGTSTP), which stops the output's thread too.
bool WaitSince(uint64_t seen) {
  for (int window = 0; window < 2; ++window) {
    if (WaitForSdlEvent(seen, MonotonicNowNs() + stall_ns)) return true;
  }
  return false;
}

// Waits until no more than `limit` samples are queued: on the clock while
// the end is far, then callback by callback. False when the output stalled.
bool WaitForQueue(uint64_t limit) {
  uint64_t buffer = SdlBufferSamples();
  for (;;) {
    uint64_t queued = QueuedSamples(queue);
    if (queued <= limit) return true;
    uint64_t seen = SdlEvents();
    if (queued > limit + 2 * buffer) {
      // Not all the way: an output's clock may run several percent fast
      // (SDL's disk writer sleeps whole milliseconds per buffer).
      uint64_t far = queued - limit - 2 * buffer;
      SleepUntilNs(MonotonicNowNs() + SamplesNs(far - far / kClockSlack));
      if (SdlEvents() != seen) continue;
    }
    if (!WaitSince(seen)) return false;
  }
}

// QueueWithinLead's wait: the queue is full, so it sleeps until half of it
// has been played.
bool WaitForRoom(void*) { return WaitForQueue(SampleQueue::kCapacity / 2); }

bool Delay(uint16_t ms) {
  uint64_t count = AdvanceSampleClock(&sample_clock, ms);
  queue.draining.store(false, std::memory_order_release);
  stalled = !QueueWithinLead(&queue, &tone, sample_clock.rate, kToneLevel, count, SampleQueue::kCapacity,
                             &WaitForRoom, nullptr) ||
            !WaitForQueue(check);
  return !stalled;
}

// Lets what is queued play out. Each callback after the queue ran empty
// means that the output (SDL's buffer, the device) has played another
// buffer, so by then it has played the last samples too.
bool Heard() {
  queue.draining.store(true, std::memory_order_release);
  stalled = !WaitForQueue(0);
  for (int i = 0; i < kTailCallbacks && !stalled; ++i) stalled = !WaitSince(SdlEvents());
  return !stalled;
}

void Silence() { MuteQueue(&queue); }

void Resume() { UnmuteQueue(&queue); }

// A playing output is closed, which takes a buffer or two: a driver may
// hold the last samples until then (the disk writer's file buffer).
void Close() {
  if (stalled || SdlOutputState() != SdlState::kPlaying) {
    AbandonSdlOutput();
  } else {
    CloseSdlOutput();
  }
}

}  // namespace

const SoundBackend kSdlBackend = {&Open, &Settle, &StartTone, &StopTone, &Delay, &Heard, &Silence, &Resume, &NoDeferredStop, &Close};
