#include "platform/posix/sound/pulse_output.h"

#include <dlfcn.h>
#include <limits.h>
#include <pulse/pulseaudio.h>

#include "platform/posix/sound/clock_timeline.h"
#include "platform/posix/sound/loaded_library.h"

#ifndef ZUNDR_PULSE_LIBRARY
#define ZUNDR_PULSE_LIBRARY "libpulse.so.0"
#endif

namespace {

constexpr uint32_t kRate = 48000;
// The stream's own buffer, as the server is asked for it. With
// PA_STREAM_ADJUST_LATENCY the server splits the target latency into its
// sink's latency and the stream's buffer: (tlength - 2 x minreq) / 2 on
// the sink, which is how early the server takes samples before they are
// heard, and so how early the next line must have arrived. The stream is
// written far beyond this target (the server holds up to maxlength); the
// target only sets how eagerly the server asks for more, and it asks only
// once the queue has run that low.
//
// The sink's share is asked for as 256 samples (5.3 ms), a power of two:
// PipeWire's pulse server makes it the latency of the stream's node, and
// its graph then runs in periods of the largest power of two within it.
// PipeWire 1.4 takes 5 ms (240 samples) as it is and runs the graph at
// 128 samples (2.7 ms), too short a period for a server without real-time
// priority on a busy machine: it misses cycles, and the listener hears
// gaps of silence in sound that had long been written.
constexpr uint32_t kSinkFrames = 256;
constexpr uint32_t kRequestMs = 5;
constexpr uint32_t kRequestFrames = kRate * kRequestMs / 1000;
constexpr uint32_t kFrameBytes = sizeof(int16_t);

struct PulseApi {
  decltype(&pa_mainloop_new) mainloop_new;
  decltype(&pa_mainloop_get_api) mainloop_get_api;
  decltype(&pa_mainloop_prepare) mainloop_prepare;
  decltype(&pa_mainloop_poll) mainloop_poll;
  decltype(&pa_mainloop_dispatch) mainloop_dispatch;
  decltype(&pa_mainloop_iterate) mainloop_iterate;
  decltype(&pa_context_new) context_new;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_errno) context_errno;
  decltype(&pa_stream_new) stream_new;
  decltype(&pa_stream_connect_playback) stream_connect_playback;
  decltype(&pa_stream_get_state) stream_get_state;
  decltype(&pa_stream_begin_write) stream_begin_write;
  decltype(&pa_stream_write) stream_write;
  decltype(&pa_stream_update_timing_info) stream_update_timing_info;
  decltype(&pa_stream_get_timing_info) stream_get_timing_info;
  decltype(&pa_stream_get_time) stream_get_time;
  decltype(&pa_stream_cork) stream_cork;
  decltype(&pa_stream_drain) stream_drain;
  decltype(&pa_operation_get_state) operation_get_state;
  decltype(&pa_operation_cancel) operation_cancel;
  decltype(&pa_operation_unref) operation_unref;
};

PulseApi pa;
pa_mainloop* mainloop = nullptr;
pa_context* context = nullptr;
pa_stream* stream = nullptr;
PulseState state = PulseState::kIdle;
uint64_t written = 0;

// The server's last answer about the stream's timing: what had been heard
// when it came, and whether the listener's place moved on from there.
bool timing_valid = false;
bool timing_pending = false;
bool timing_ok = false;
int64_t timing_at_ns = 0;
uint64_t heard_usec_at = 0;
bool timing_playing = false;
int64_t answered_ns = 0;
// The latency that the server reported for the sink and the way to it.
uint64_t latency_usec = 0;
bool timing_drained = false;
int64_t drained_at_index = 0;
// The drain asked for at the end, while it is under way, and whether the
// server has answered it.
pa_operation* drain = nullptr;
bool drain_answered = false;

bool LoadPulse() {
  void* library = dlopen(ZUNDR_PULSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return Resolve(library, &pa.mainloop_new, "pa_mainloop_new") &&
         Resolve(library, &pa.mainloop_get_api, "pa_mainloop_get_api") &&
         Resolve(library, &pa.mainloop_prepare, "pa_mainloop_prepare") &&
         Resolve(library, &pa.mainloop_poll, "pa_mainloop_poll") &&
         Resolve(library, &pa.mainloop_dispatch, "pa_mainloop_dispatch") &&
         Resolve(library, &pa.mainloop_iterate, "pa_mainloop_iterate") &&
         Resolve(library, &pa.context_new, "pa_context_new") &&
         Resolve(library, &pa.context_connect, "pa_context_connect") &&
         Resolve(library, &pa.context_disconnect, "pa_context_disconnect") &&
         Resolve(library, &pa.context_get_state, "pa_context_get_state") &&
         Resolve(library, &pa.context_errno, "pa_context_errno") &&
         Resolve(library, &pa.stream_new, "pa_stream_new") &&
         Resolve(library, &pa.stream_connect_playback, "pa_stream_connect_playback") &&
         Resolve(library, &pa.stream_get_state, "pa_stream_get_state") &&
         Resolve(library, &pa.stream_begin_write, "pa_stream_begin_write") &&
         Resolve(library, &pa.stream_write, "pa_stream_write") &&
         Resolve(library, &pa.stream_update_timing_info, "pa_stream_update_timing_info") &&
         Resolve(library, &pa.stream_get_timing_info, "pa_stream_get_timing_info") &&
         Resolve(library, &pa.stream_get_time, "pa_stream_get_time") &&
         Resolve(library, &pa.stream_cork, "pa_stream_cork") &&
         Resolve(library, &pa.stream_drain, "pa_stream_drain") &&
         Resolve(library, &pa.operation_get_state, "pa_operation_get_state") &&
         Resolve(library, &pa.operation_cancel, "pa_operation_cancel") &&
         Resolve(library, &pa.operation_unref, "pa_operation_unref");
}

// The server accepted the connection and then answered nothing in time.
bool timed_out = false;

void Fail() {
  if (context != nullptr && state != PulseState::kFailed) pa.context_disconnect(context);
  state = PulseState::kFailed;
}

// One pass of the main loop, waiting for the server at most until
// `deadline_ns`. False when the loop broke.
bool Iterate(int64_t deadline_ns) {
  int64_t left_us = (deadline_ns - MonotonicNowNs()) / 1000;
  if (left_us < 0) left_us = 0;
  if (left_us > INT_MAX) left_us = INT_MAX;
  return pa.mainloop_prepare(mainloop, static_cast<int>(left_us)) >= 0 && pa.mainloop_poll(mainloop) >= 0 &&
         pa.mainloop_dispatch(mainloop) >= 0;
}

// Hands what libpulse has queued to the socket (it sends from the loop),
// and takes in whatever the server has sent meanwhile, without waiting.
void Flush() {
  for (int pass = 0; pass < 16; ++pass) {
    if (pa.mainloop_iterate(mainloop, 0, nullptr) <= 0) break;
  }
}

bool StreamPlaying() {
  return state == PulseState::kPlaying && pa.context_get_state(context) == PA_CONTEXT_READY &&
         pa.stream_get_state(stream) == PA_STREAM_READY;
}

bool ConnectStream() {
  pa_sample_spec samples;
  samples.format = PA_SAMPLE_S16NE;
  samples.rate = kRate;
  samples.channels = 1;
  stream = pa.stream_new(context, "Tune", &samples, nullptr);
  if (stream == nullptr) return false;
  pa_buffer_attr attributes;
  attributes.maxlength = UINT32_MAX;
  attributes.tlength = 2 * (kSinkFrames + kRequestFrames) * kFrameBytes;
  // Playback starts, and after running dry starts again, with the first
  // sample written: a line that comes late plays whole from where the
  // listener is, and nothing waits for a buffer to fill.
  attributes.prebuf = kFrameBytes;
  attributes.minreq = kRequestFrames * kFrameBytes;
  attributes.fragsize = UINT32_MAX;
  return pa.stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0;
}

void OnTiming(pa_stream*, int success, void*) {
  timing_pending = false;
  timing_ok = success != 0;
  answered_ns = MonotonicNowNs();
}

bool RefreshTiming(int64_t deadline_ns) {
  pa_operation* operation = pa.stream_update_timing_info(stream, &OnTiming, nullptr);
  if (operation == nullptr) return false;
  timing_pending = true;
  timing_ok = false;
  while (timing_pending && StreamPlaying() && MonotonicNowNs() < deadline_ns) {
    if (!Iterate(deadline_ns)) break;
  }
  if (timing_pending) {
    // No answer in time: the callback must not fire later on.
    pa.operation_cancel(operation);
    pa.operation_unref(operation);
    timing_pending = false;
    return false;
  }
  pa.operation_unref(operation);
  pa_usec_t usec = 0;
  const pa_timing_info* info = pa.stream_get_timing_info(stream);
  if (!timing_ok || info == nullptr || pa.stream_get_time(stream, &usec) < 0) return false;
  // After the stream ran dry its last samples are still on their way
  // through the sink, at the sink's pace, though the server no longer
  // counts the stream as playing; and it goes on reporting the sink's
  // latency as it was when the stream ran dry. So the first answer after
  // that is the one to go on from, by the clock.
  latency_usec = info->sink_usec + info->transport_usec;
  bool drained = !info->read_index_corrupt && !info->write_index_corrupt && info->read_index >= info->write_index;
  bool same_drain = drained && timing_drained && info->read_index == drained_at_index;
  timing_drained = drained;
  drained_at_index = info->read_index;
  if (same_drain) return true;
  timing_at_ns = answered_ns;
  heard_usec_at = usec;
  timing_playing = info->playing != 0 || drained;
  timing_valid = true;
  return true;
}

void OnDrained(pa_stream*, int, void*) { drain_answered = true; }

// The drain's answer is of no use once more is written or the stream is
// given up: it is not waited for.
void ForgetDrain() {
  drain_answered = false;
  if (drain == nullptr) return;
  pa.operation_cancel(drain);
  pa.operation_unref(drain);
  drain = nullptr;
}

}  // namespace

bool StartPulseOutput() {
  if (state != PulseState::kIdle) return state != PulseState::kFailed;
  state = PulseState::kFailed;
  if (!LoadPulse() || (mainloop = pa.mainloop_new()) == nullptr) return false;
  context = pa.context_new(pa.mainloop_get_api(mainloop), "Zunderlo");
  if (context == nullptr) return false;
  state = PulseState::kOpening;
  // Never start a server of our own: without one the tune goes on elsewhere.
  if (pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) Fail();
  return state == PulseState::kOpening;
}

PulseState PulseOutputState() { return state; }

PulseState SettlePulseOutput(int64_t deadline_ns) {
  while (state == PulseState::kOpening) {
    pa_context_state_t context_state = pa.context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(context_state)) {
      timed_out = pa.context_errno(context) == PA_ERR_TIMEOUT;
      Fail();
      break;
    }
    if (context_state == PA_CONTEXT_READY && stream == nullptr && !ConnectStream()) {
      Fail();
      break;
    }
    if (stream != nullptr) {
      pa_stream_state_t stream_state = pa.stream_get_state(stream);
      if (stream_state == PA_STREAM_READY) {
        state = PulseState::kPlaying;
        break;
      }
      if (!PA_STREAM_IS_GOOD(stream_state)) {
        Fail();
        break;
      }
    }
    // Still opening at the deadline: the caller decides whether to wait on.
    if (MonotonicNowNs() >= deadline_ns) break;
    if (!Iterate(deadline_ns)) Fail();
  }
  return state;
}

bool PulseTimedOut() { return timed_out; }

uint32_t PulseRate() { return kRate; }

uint64_t PulseWritten() { return written; }

bool WritePulse(uint32_t count, void (*render)(int16_t* out, uint32_t count, void* context), void* render_context) {
  ForgetDrain();
  while (count > 0) {
    if (!StreamPlaying()) {
      Fail();
      return false;
    }
    // Straight into the memory the server reads (shared with it where it
    // can be): no copy of our own.
    void* data = nullptr;
    size_t bytes = static_cast<size_t>(count) * kFrameBytes;
    if (pa.stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr || bytes < kFrameBytes) {
      Fail();
      return false;
    }
    uint32_t piece = static_cast<uint32_t>(bytes / kFrameBytes);
    if (piece > count) piece = count;
    render(static_cast<int16_t*>(data), piece, render_context);
    if (pa.stream_write(stream, data, static_cast<size_t>(piece) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      Fail();
      return false;
    }
    written += piece;
    count -= piece;
  }
  Flush();
  if (StreamPlaying()) return true;
  Fail();
  return false;
}

bool PulseHeard(bool fresh, int64_t deadline_ns, uint64_t* heard) {
  if (!StreamPlaying()) return false;
  if ((fresh || !timing_valid) && !RefreshTiming(deadline_ns)) return false;
  uint64_t usec = heard_usec_at;
  if (timing_playing) {
    int64_t since_ns = MonotonicNowNs() - timing_at_ns;
    if (since_ns > 0) usec += static_cast<uint64_t>(since_ns) / 1000;
  }
  uint64_t samples = usec * kRate / 1000000;
  *heard = samples < written ? samples : written;
  return true;
}

bool PulseMoving() { return timing_valid && timing_playing; }

bool PulseDrained() { return timing_valid && timing_drained; }

bool CorkPulse(bool corked, int64_t deadline_ns) {
  if (!StreamPlaying()) return false;
  pa_operation* operation = pa.stream_cork(stream, corked ? 1 : 0, nullptr, nullptr);
  if (operation == nullptr) return false;
  while (pa.operation_get_state(operation) == PA_OPERATION_RUNNING && StreamPlaying() &&
         MonotonicNowNs() < deadline_ns) {
    if (!Iterate(deadline_ns)) break;
  }
  bool done = pa.operation_get_state(operation) == PA_OPERATION_DONE;
  pa.operation_unref(operation);
  // The listener's place is asked afresh: the interpolation from the last
  // answer no longer holds.
  timing_valid = false;
  return done;
}

bool DrainPulse() {
  if (!StreamPlaying()) return false;
  if (drain != nullptr) return true;
  drain_answered = false;
  drain = pa.stream_drain(stream, &OnDrained, nullptr);
  if (drain == nullptr) return false;
  Flush();
  return true;
}

bool AwaitPulseDrain(int64_t deadline_ns, const volatile sig_atomic_t* interrupt) {
  // An answer that came before is not news: the wait then runs its time.
  bool answered_before = drain_answered;
  while (StreamPlaying() && *interrupt == 0 && MonotonicNowNs() < deadline_ns &&
         (answered_before || !drain_answered)) {
    if (!Iterate(deadline_ns)) break;
  }
  if (StreamPlaying()) return drain_answered && !answered_before;
  Fail();
  return false;
}

int64_t PulseLatencyNs() { return static_cast<int64_t>(latency_usec) * 1000; }

void AbandonPulseOutput() {
  if (state == PulseState::kIdle) return;
  ForgetDrain();
  Fail();
}
