// The PulseAudio stream (pulse_output.h) as a sound output: the stream
// takes as much as the player writes and tells how far the listener has
// got, so the lead at a decision is the player's choice alone, and the
// server keeps only about 5 ms of its own.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/pulse_output.h"
#include "platform/posix/sound/sound_backend.h"
#include "platform/posix/sound/sound_places.h"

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
// moving on, before the stream counts as stalled. A sink with a long
// latency (a timer-scheduled sink with a large buffer, a network sink, a
// headset) holds the listener back for as long as the latency it reports:
// that much more is allowed, up to kLongestLatencyNs.
constexpr int64_t kStallNs = 250000000;
constexpr int64_t kLongestLatencyNs = 4000000000;
// How far ahead of the listener the server's sink takes samples, as the
// stream asks for it (pulse_output.cc): the check and the lead above
// allow for this much. A sink that takes them further ahead (one that
// reports a longer latency: a pipe, a network sink, a headset) cannot be
// caught up with once it has run dry, so the check comes, and the stream
// is kept, that much further ahead, and a quarter more: such a sink takes
// its samples in blocks (a pipe's, 43 ms at our rate), and its latency
// says where it stands between them.
constexpr int64_t kSinkAheadNs = 5000000;

// How often the last wait asks the server, near the stream's end, until
// it has seen the sink take the last sample; sooner when the server
// answers the drain.
constexpr int64_t kDrainAskNs = 10000000;

constexpr int64_t kLatencyHoldNs = 2000000000;

// How long the open waits for the server's first word on the sink.
constexpr int64_t kFirstAnswerNs = 50000000;

// How long the server may take to hold the stream, or to let it go on,
// at a stop of the process.
constexpr int64_t kHoldNs = 100000000;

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
int64_t latency_ns = 0;
// When the listener should have heard all that is written, as far as the
// server's last answer and the writes since tell: the lines' deadlines
// follow it, so lines that end by the clock while the server is silent
// keep the stream's pace instead of adding their slack up.
int64_t written_heard_ns = 0;
// Until when the line (or the last wait) may run, waiting for the server,
// before it ends by the clock.
int64_t line_deadline_ns = 0;
// A stop of the process (Ctrl-Z) that came while a wait was under way,
// and what stops the process: set by the stop signal's handler, on this
// thread, and acted on by the wait, where the stream can be held.
volatile sig_atomic_t waiting = 0;
volatile sig_atomic_t stop_signal = 0;
void (*stop_process)(int) = nullptr;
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

// Nor is libpulse loaded where no server can answer.
bool Open() { return !SdlDriverChosen() && PulseMayAnswer(SystemSoundPlaces()) && StartPulseOutput(); }

Opened Settle(int64_t deadline_ns) {
  PulseState state = SettlePulseOutput(deadline_ns);
  if (state == PulseState::kFailed) return PulseTimedOut() ? Opened::kHung : Opened::kFailed;
  if (state != PulseState::kPlaying) return Opened::kPending;
  uint32_t rate = PulseRate();
  sample_clock.rate = rate;
  check = rate * kCheckMs / 1000;
  ahead = rate * kAheadMs / 1000;
  refill = rate * kRefillMs / 1000;
  low = rate * kLowMs / 1000;
  // The sink's latency before the first write: one that takes samples far
  // ahead must get that much at once.
  uint64_t heard = 0;
  PulseHeard(true, MonotonicNowNs() + kFirstAnswerNs, &heard);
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

enum class Place {
  kKnown,    // the listener's place is known
  kLate,     // the line's time is up without a word from the server
  kStalled,  // the stream is given up
};

// The server's silence so far: when the first unanswered question was
// asked and when the wait for it ended, and how many went unanswered.
int64_t unanswered_since_ns = 0;
int64_t first_unanswered_end_ns = 0;
int unanswered = 0;

// Whether the server has now been silent for two windows. The first may
// have spanned a stop of the whole process (Ctrl-Z), so a whole window
// must follow it.
bool SilentTooLong(int64_t now) {
  return unanswered >= 2 && now - unanswered_since_ns >= 2 * kStallNs && now - first_unanswered_end_ns >= kStallNs;
}

int64_t Earlier(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Later(int64_t a, int64_t b) { return a > b ? a : b; }

// Sleeps until `until_ns`, or until a stop signal comes.
void SleepUnlessStopped(int64_t until_ns) {
  if (until_ns < 0) until_ns = 0;
  timespec until{static_cast<time_t>(until_ns / 1000000000), static_cast<long>(until_ns % 1000000000)};
  while (stop_signal == 0 && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// The sink's latency as the lead follows it: the longest reported over
// the last kLatencyHoldNs. A sink far ahead reports less for a moment now
// and then (between its blocks), and a lead that followed that would let
// the stream run dry; one whose latency truly falls (a sink that settles
// after the stream joins it) is followed after that time.
int64_t held_latency_ns = 0;
int64_t latency_held_at_ns = 0;

int64_t SinkLatencyNs() {
  int64_t reported = Earlier(PulseLatencyNs(), kLongestLatencyNs);
  int64_t now = MonotonicNowNs();
  if (reported >= held_latency_ns || now - latency_held_at_ns > kLatencyHoldNs) {
    held_latency_ns = reported;
    latency_held_at_ns = now;
  }
  return held_latency_ns;
}

// How far ahead of the listener the sink takes samples.
uint64_t SinkSamples() { return static_cast<uint64_t>(SinkLatencyNs()) * sample_clock.rate / 1000000000; }

// How much further ahead the check and the lead come for what the sink
// takes beyond kSinkAheadNs, in samples.
uint64_t FurtherAhead() {
  int64_t beyond = SinkLatencyNs() - kSinkAheadNs;
  return beyond > 0 ? static_cast<uint64_t>(beyond) * 5 / 4 * sample_clock.rate / 1000000000 : 0;
}

// Stops the process for a stop signal that came during a wait, with the
// stream held, so that what was written ahead is heard after it goes on
// rather than while it is stopped; then lets the stream play on. The
// clock went on meanwhile: the line's time and the stall clocks move on
// with it, and the listener's place is asked afresh.
void HoldForStop() {
  int sig = stop_signal;
  stop_signal = 0;
  int64_t held_at = MonotonicNowNs();
  bool held = CorkPulse(true, held_at + kHoldNs);
  // A server that did not take the hold in time: what it still plays
  // is silence, as for the other outputs.
  if (!held) muted.store(true, std::memory_order_release);
  stop_process(sig);
  muted.store(false, std::memory_order_release);
  int64_t resumed_at = MonotonicNowNs();
  CorkPulse(false, resumed_at + kHoldNs);
  int64_t now = MonotonicNowNs();
  line_deadline_ns += now - held_at;
  written_heard_ns += now - held_at;
  progress_ns = now;
  unanswered = 0;
  ask_next = true;
}

// How many written samples the listener has still to hear. Stalled when
// the server has answered nothing for two windows, or answers but the
// listener has not moved on for two windows beyond the latency the
// server reports, or the stream failed; late when `line_deadline_ns` comes
// first, with the server silent, so that the line keeps its length and
// the question goes on at the next one. Asks the server when `ask` is
// set or its last answer is old.
Place Left(bool ask, uint64_t* left) {
  if (stop_signal != 0) HoldForStop();
  int64_t now = MonotonicNowNs();
  // A stream that was not playing at the last answer (starting, or run
  // dry) gives no place to go on from.
  ask = ask || ask_next || !PulseMoving() || now - timing_at_ns > kTimingNs;
  uint64_t heard = 0;
  for (;;) {
    int64_t asked = MonotonicNowNs();
    bool known = PulseHeard(ask, Earlier(asked + kStallNs, line_deadline_ns), &heard);
    if (PulseOutputState() != PulseState::kPlaying) return Place::kStalled;
    int64_t after = MonotonicNowNs();
    if (known) {
      unanswered = 0;
      break;
    }
    if (unanswered++ == 0) {
      unanswered_since_ns = asked;
      first_unanswered_end_ns = after;
    }
    if (stop_signal != 0) {
      HoldForStop();
      continue;
    }
    if (SilentTooLong(after)) return Place::kStalled;
    if (after >= line_deadline_ns) return Place::kLate;
  }
  if (ask) {
    timing_at_ns = now;
    ask_next = false;
  }
  *left = PulseWritten() - heard;
  // A listener who has not started yet hears the first sample after the
  // sink's latency.
  written_heard_ns = now + SamplesNs(*left) + (PulseMoving() ? 0 : PulseLatencyNs());
  // The longest latency the server reported since the listener last
  // moved on: that long the listener may be held back without a stall.
  int64_t latency = Earlier(PulseLatencyNs(), kLongestLatencyNs);
  if (latency > latency_ns) latency_ns = latency;
  if (heard != last_heard || *left == 0) {
    last_heard = heard;
    progress_ns = now;
    latency_ns = latency;
  } else if (now - progress_ns > 2 * kStallNs + latency_ns) {
    return Place::kStalled;
  } else if (now >= line_deadline_ns + latency_ns && now - progress_ns > kStallNs) {
    // Held still past the line's time and the sink's latency: the line
    // ends on time, the stall is decided at the next.
    return Place::kLate;
  }
  return Place::kKnown;
}

// Sleeps until the listener should have `target` samples left to hear,
// or until `line_deadline_ns`.
void SleepTowards(uint64_t left, uint64_t target) {
  SleepUnlessStopped(Earlier(MonotonicNowNs() + SamplesNs(left - target), line_deadline_ns + latency_ns));
}

// The results of the writing and the waits: whether the stream is given
// up, and whether the line ran out of time.
enum class Line { kOn, kLate, kStalled };

bool Write(uint64_t count) {
  if (!WritePulse(static_cast<uint32_t>(count), &Render, nullptr)) return false;
  written_heard_ns = Later(written_heard_ns, MonotonicNowNs()) + SamplesNs(count);
  return true;
}

Line WriteLine(uint64_t count) {
  while (count > 0) {
    uint64_t left = 0;
    Place place = Left(false, &left);
    if (place == Place::kStalled) return Line::kStalled;
    if (place == Place::kLate) {
      // The rest of the line goes out at once: the samples stay one
      // unbroken stream for a server that is only slow to answer.
      return Write(count) ? Line::kLate : Line::kStalled;
    }
    uint64_t further = FurtherAhead();
    if (left > refill + further && left + count > ahead + further) {
      SleepTowards(left, refill + further);
      continue;
    }
    uint64_t piece = left < ahead + further ? ahead + further - left : 0;
    if (piece > count) piece = count;
    if (!Write(piece)) return Line::kStalled;
    // What is written after the stream ran dry plays from when it
    // arrives: the listener's place is asked again.
    if (left < low) {
      ask_next = true;
      progress_ns = MonotonicNowNs();
    }
    count -= piece;
  }
  return Line::kOn;
}

// Sleeps until the listener has at most `target` samples left to hear;
// `ask` asks the server each time. False when the server stalled.
// With `further`, the target moves up by FurtherAhead() as the server
// tells it.
bool WaitForLeft(uint64_t target, bool ask, bool further) {
  for (;;) {
    uint64_t left = 0;
    Place place = Left(ask, &left);
    if (place == Place::kStalled) return false;
    uint64_t now_target = target + (further ? FurtherAhead() : 0);
    if (place == Place::kLate || left <= now_target) return true;
    if (ask && !PulseDrained()) {
      // Once the stream has run dry the server's word on the listener
      // stands still, and only the first answer after that tells where the
      // listener is: a sink far ahead of the listener takes the last sample
      // long before it is heard. So the last wait asks again as the sink
      // should take it, and then often, until the server has seen it go.
      uint64_t sink = SinkSamples();
      if (left > sink + sample_clock.rate * kDrainAskNs / 1000000000) {
        SleepTowards(left, sink);
      } else {
        // Near it, the drain's answer tells the moment the server took the
        // last sample; the next question then comes at once.
        AwaitPulseDrain(Earlier(MonotonicNowNs() + kDrainAskNs, line_deadline_ns + latency_ns), &stop_signal);
      }
      continue;
    }
    SleepTowards(left, now_target);
  }
}

// A line may run this much past the moment its check is due, waiting for
// the server, before it ends by the clock.
constexpr int64_t kLineSlackNs = 20000000;

// Marks the waits, during which a stop signal is left to HoldForStop.
// One that came after the wait's last look is acted on as it ends: the
// mark goes first, so that a signal after it is the handler's own.
struct Waiting {
  Waiting() { waiting = 1; }
  ~Waiting() {
    waiting = 0;
    if (stop_signal != 0) HoldForStop();
  }
};

bool Delay(uint16_t ms) {
  Waiting during;
  uint64_t count = AdvanceSampleClock(&sample_clock, ms);
  // The check is due when the line's end is `check` away from being
  // heard. The deadline is reckoned from the stream, not from when the
  // line began: a line that ends late must not push the next one later.
  int64_t line_heard_ns = Later(written_heard_ns, MonotonicNowNs()) + SamplesNs(count);
  line_deadline_ns = line_heard_ns - SamplesNs(check) + kLineSlackNs;
  Line line = WriteLine(count);
  if (line == Line::kStalled) return false;
  // A line whose time ran out with the server silent ends now, and the
  // next starts on time.
  if (line == Line::kLate) return true;
  return WaitForLeft(check, false, true);
}

// At the end the server is asked each time: the wait ends on its word,
// or, with the server silent, when what was written should have been heard.
bool Heard() {
  Waiting during;
  if (!DrainPulse()) return false;
  line_deadline_ns = Later(written_heard_ns, MonotonicNowNs()) + kLineSlackNs;
  return WaitForLeft(0, true, false);
}

void Silence() { muted.store(true, std::memory_order_release); }

void Resume() { muted.store(false, std::memory_order_release); }

bool DeferStop(int sig, void (*stop)(int)) {
  if (waiting == 0 || PulseOutputState() != PulseState::kPlaying) return false;
  stop_process = stop;
  stop_signal = sig;
  return true;
}

// Nothing is written before the open has settled, and the server drops
// the stream as the process ends.
void Close() { AbandonPulseOutput(); }

}  // namespace

const SoundBackend kPulseBackend = {&Open,   &Settle, &StartTone, &StopTone, &Delay,
                                    &Heard, &Silence, &Resume,   &DeferStop, &Close};
