// The speaker and the timing: StartTone, StopTone and DelayMs, on the
// first sound output that will play (sound/sound_backend.h).
//
// How the timeline is kept exact. A sound output's own sample clock is the
// time base of DelayMs: the player renders every tone and pause itself,
// sample by sample, and hands the samples to the output, and a wait
// returns once the listener is close enough to the end of them. A tone
// change therefore lands on its exact sample whatever the output's buffer
// size or burstiness, each length and onset is within one sample of its
// nominal value (sample_clock.h), and since the output's clock is the one
// the listener hears, nothing drifts against it.
//
// How the decisions follow the listener. Nothing is decided inside a
// line: a tone plays to its end whatever key comes. So each wait hands
// the whole rest of its line to the output at once and then sleeps until
// the listener is about 15 ms from its end; only then does it return, so
// the key check after a tone sees every key that came up to 15-20 ms
// before the tone is heard to end, and the next line is queued before the
// output runs dry. A line written after sound (the total, the abort
// report, the break mark, an error report) first waits until that sound
// has been heard (WaitUntilHeard).
//
// Which output. First a client of the PulseAudio protocol (PulseAudio, or
// PipeWire's pulse server), otherwise SDL (ALSA and the rest, or the
// driver named in SDL_AUDIODRIVER; its dummy driver plays nothing and so
// counts as none). Without a sound output the PC speaker device takes its
// place, and without that the tune plays in silence; both keep time on
// the monotonic clock, where each wait simply ends at its deadline.
//
// The output is opened on the first tone, never before: the banner, the
// usage line and the missing-file line never wait for it. Nor does the
// tune: while the open is under way the lines go by on the clock, in
// silence, and the sound joins at the line where the output answers
// (a server that accepts and never answers costs at most the short wait
// of kServerGraceNs before the first line); an open that
// has not answered after kOpenTimeoutNs is given up as hung. An output that
// stops taking samples is given up after a bounded wait, and the tune goes
// on by the monotonic clock.
#include "platform/posix/speaker.h"

#include "platform/pc/pit_tone.h"
#include "platform/platform.h"
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/sound_backend.h"

namespace {

const SoundBackend* const kOrder[] = {&kPulseBackend, &kSdlBackend, &kPcSpeakerBackend, &kClockBackend};
constexpr int kClock = 3;
// An output that hung or stalled is followed by the first that needs no
// sound server: the others behind the same server would hang as well.
constexpr int kFirstDevice = 2;

// How long an open may take (loading the library and its dependencies
// from a cold disk included) before the tune goes on without it.
constexpr int64_t kOpenTimeoutNs = 3000000000;

int current = -1;  // in kOrder; none before the first tone
bool settled = false;
int64_t open_deadline_ns = 0;
int64_t open_started_ns = 0;
// How long the tune waits for an output to open before it goes on
// without it (in silence, by the clock) while the open goes on: a sound
// server answers within a few milliseconds or may never answer; the other
// outputs only load and set up locally (a library from a cold disk, under
// a loaded machine), which may take longer but ends.
constexpr int64_t kServerGraceNs = 50000000;
constexpr int64_t kLocalGraceNs = 500000000;
bool sounding = false;
uint16_t sounding_hz = 0;
uint32_t sounding_divisor = 0;
// Samples went to the output that the listener may not have heard yet.
bool unheard = false;

// Opens the first output from `first` on that will try; the clock always
// does. The tone that sounds goes on there.
void OpenFrom(int first) {
  current = first;
  while (!kOrder[current]->open()) ++current;
  settled = false;
  open_started_ns = MonotonicNowNs();
  open_deadline_ns = open_started_ns + kOpenTimeoutNs;
  if (sounding) kOrder[current]->start_tone(sounding_hz, sounding_divisor);
}

// Gives the current output up. One that `refused` at once is followed by
// the next; one that hung or stalled by the first device.
void FallBack(bool refused) {
  kOrder[current]->close();
  int next = current + 1;
  if (!refused && next < kFirstDevice) next = kFirstDevice;
  OpenFrom(next);
}

// Waits until `until_ns` at most for an open under way to succeed or
// fail; true once an output plays. One that hangs, or gives no answer by
// its own deadline, is given up.
bool SettleBy(int64_t until_ns) {
  while (!settled) {
    int64_t deadline = until_ns < open_deadline_ns ? until_ns : open_deadline_ns;
    Opened opened = kOrder[current]->settle(deadline);
    if (opened == Opened::kPlaying) {
      settled = true;
    } else if (opened == Opened::kFailed) {
      FallBack(true);
    } else if (opened == Opened::kHung || MonotonicNowNs() >= open_deadline_ns) {
      FallBack(false);
    } else {
      return false;
    }
  }
  return true;
}

void Settle() { SettleBy(INT64_MAX); }

}  // namespace

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor == 0) return;
  if (current < 0) OpenFrom(0);
  sounding = true;
  sounding_hz = hz;
  sounding_divisor = divisor;
  kOrder[current]->start_tone(hz, divisor);
}

void StopTone() {
  // Runs after every line of the tune: costs nothing when silent.
  if (!sounding) return;
  sounding = false;
  kOrder[current]->stop_tone();
}

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  if (current < 0) {
    DelayOnClock(ms);
    return;
  }
  // An output that answers at once sounds the whole line.
  if (!settled) SettleBy(open_started_ns + (current == 0 ? kServerGraceNs : kLocalGraceNs));
  int64_t started = MonotonicNowNs();
  if (!SettleBy(started + static_cast<int64_t>(ms) * 1000000)) {
    // The whole line went by while the output opens.
    FinishOnClock(started, ms);
    return;
  }
  // The output answered during the line: the rest of it sounds there.
  int64_t now = MonotonicNowNs();
  int64_t gone_ms = (now - started) / 1000000;
  if (gone_ms > 0) {
    if (gone_ms >= ms) {
      FinishOnClock(started, ms);
      return;
    }
    ms = static_cast<uint16_t>(ms - gone_ms);
    started += gone_ms * 1000000;
  }
  unheard = true;
  if (kOrder[current]->delay(ms)) return;
  // The rest of the wait, and the tune after it, by the clock.
  FallBack(false);
  Settle();
  FinishOnClock(started, ms);
}

void ResumeSpeaker() {
  if (current >= 0 && sounding) kOrder[current]->resume();
}

bool DeferStopToSpeaker(int sig, void (*stop)(int sig)) {
  return current >= 0 && kOrder[current]->defer_stop(sig, stop);
}

void SilenceSpeaker() {
  for (const SoundBackend* backend : kOrder) backend->silence();
}

void WaitUntilHeard() {
  if (!unheard) return;
  unheard = false;
  if (!kOrder[current]->wait_until_heard()) FallBack(false);
}

void DrainSpeaker() {
  WaitUntilHeard();
  if (current >= 0) kOrder[current]->close();
  current = kClock;
  settled = true;
}
