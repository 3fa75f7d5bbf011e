#include "platform/posix/sound/sdl_output.h"

#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "platform/posix/sound/loaded_library.h"

#ifndef ZUNDR_SDL2_LIBRARY
#if defined(__APPLE__)
#define ZUNDR_SDL2_LIBRARY "libSDL2-2.0.0.dylib"
#else
#define ZUNDR_SDL2_LIBRARY "libSDL2-2.0.so.0"
#endif
#endif

namespace {

// Samples per second and per callback that the output is asked for; it
// may give others (its own rate spares a resampler). The buffer is small:
// the player's decisions wait for the samples before them to be taken, and
// a callback takes a whole buffer at a time, so what is queued at a
// decision is a few buffers (256 samples are 5.3 ms). SDL's own thread
// wakes up once per buffer; the player wakes only near a line's end.
constexpr int kWantedRate = 48000;
constexpr int kWantedBufferSamples = 256;

struct SdlApi {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

SdlApi sdl;
SampleQueue* queue = nullptr;
SDL_AudioDeviceID device = 0;
uint32_t rate = 0;
uint32_t buffer_samples = 0;

std::atomic<SdlState> state{SdlState::kIdle};
std::atomic<bool> abandoned{false};

pthread_mutex_t event_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t event_cond;
std::atomic<uint64_t> events{0};

void NoteEvent() {
  pthread_mutex_lock(&event_mutex);
  events.fetch_add(1, std::memory_order_acq_rel);
  pthread_cond_broadcast(&event_cond);
  pthread_mutex_unlock(&event_mutex);
}

void SDLCALL PlayQueue(void*, Uint8* stream, int length) {
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  uint32_t count = static_cast<uint32_t>(length) / sizeof(int16_t);
  if (abandoned.load(std::memory_order_acquire)) {
    memset(stream, 0, static_cast<size_t>(length));
  } else {
    TakeFromQueue(queue, out, count);
  }
  NoteEvent();
}

void SDLCALL DiscardLogMessage(void*, int, SDL_LogPriority, const char*) {}

// ALSA reports every failed lookup of a device on standard error unless
// its error handler is replaced; SDL may use ALSA on machines without a
// sound server.
void DiscardAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler != nullptr) set_handler(&DiscardAlsaMessage);
  // Kept loaded: SDL's ALSA back end uses the same library and handler.
}

bool LoadSdl() {
  void* library = dlopen(ZUNDR_SDL2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return Resolve(library, &sdl.SetHint, "SDL_SetHint") &&
         Resolve(library, &sdl.SetHintWithPriority, "SDL_SetHintWithPriority") &&
         Resolve(library, &sdl.LogSetOutputFunction, "SDL_LogSetOutputFunction") &&
         Resolve(library, &sdl.InitSubSystem, "SDL_InitSubSystem") &&
         Resolve(library, &sdl.GetCurrentAudioDriver, "SDL_GetCurrentAudioDriver") &&
         Resolve(library, &sdl.OpenAudioDevice, "SDL_OpenAudioDevice") &&
         Resolve(library, &sdl.PauseAudioDevice, "SDL_PauseAudioDevice") &&
         Resolve(library, &sdl.CloseAudioDevice, "SDL_CloseAudioDevice");
}

bool OpenOutput() {
  if (!LoadSdl()) return false;
  SilenceAlsa();
  sdl.LogSetOutputFunction(&DiscardLogMessage, nullptr);
  // The process's own handlers decide what signals do.
  sdl.SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zunderlo");
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // The dummy driver plays nothing, by a clock of its own that runs fast:
  // no sound output, so the tune keeps its time on the monotonic clock.
  const char* driver = sdl.GetCurrentAudioDriver();
  if (driver != nullptr && strcmp(driver, "dummy") == 0) return false;

  SDL_AudioSpec wanted, obtained;
  memset(&wanted, 0, sizeof wanted);
  memset(&obtained, 0, sizeof obtained);
  wanted.freq = kWantedRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kWantedBufferSamples;
  wanted.callback = &PlayQueue;
  device = sdl.OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  // Neither the device nor SDL is shut down, after a failure or at the
  // end: the process ends soon, and shutting down waits for SDL's
  // device-watching threads, which look for new devices only every 100 ms.
  if (device == 0 || obtained.freq <= 0 || obtained.samples == 0) {
    if (device != 0) sdl.CloseAudioDevice(device);
    return false;
  }
  rate = static_cast<uint32_t>(obtained.freq);
  buffer_samples = obtained.samples;
  sdl.PauseAudioDevice(device, 0);
  return true;
}

void* RunOpen(void*) {
  bool opened = OpenOutput();
  if (opened && abandoned.load(std::memory_order_acquire)) {
    sdl.CloseAudioDevice(device);
    opened = false;
  }
  state.store(opened ? SdlState::kPlaying : SdlState::kFailed, std::memory_order_release);
  NoteEvent();
  return nullptr;
}

void InitEventCondition() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
#if !defined(__APPLE__)
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
#endif
  pthread_cond_init(&event_cond, &attributes);
  pthread_condattr_destroy(&attributes);
}

}  // namespace

bool StartSdlOutput(SampleQueue* played) {
  if (state.load(std::memory_order_acquire) != SdlState::kIdle) return true;
  queue = played;
  InitEventCondition();
  state.store(SdlState::kOpening, std::memory_order_release);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Every thread that SDL and the sound libraries start inherits the
  // opener's mask: with all signals blocked there, the process's signals
  // are handled on the main thread alone.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, &RunOpen, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    state.store(SdlState::kFailed, std::memory_order_release);
    return false;
  }
  return true;
}

SdlState SdlOutputState() { return state.load(std::memory_order_acquire); }

uint32_t SdlRate() { return rate; }
uint32_t SdlBufferSamples() { return buffer_samples; }

uint64_t SdlEvents() { return events.load(std::memory_order_acquire); }

bool WaitForSdlEvent(uint64_t seen, int64_t deadline_ns) {
  if (SdlOutputState() == SdlState::kIdle) return false;
  timespec deadline{static_cast<time_t>(deadline_ns / 1000000000), static_cast<long>(deadline_ns % 1000000000)};
  pthread_mutex_lock(&event_mutex);
  while (events.load(std::memory_order_acquire) == seen) {
#if defined(__APPLE__)
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t left_ns = deadline_ns - (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
    if (left_ns <= 0) break;
    timespec left{static_cast<time_t>(left_ns / 1000000000), static_cast<long>(left_ns % 1000000000)};
    if (pthread_cond_timedwait_relative_np(&event_cond, &event_mutex, &left) == ETIMEDOUT) break;
#else
    if (pthread_cond_timedwait(&event_cond, &event_mutex, &deadline) == ETIMEDOUT) break;
#endif
  }
  bool moved = events.load(std::memory_order_acquire) != seen;
  pthread_mutex_unlock(&event_mutex);
  return moved;
}

void AbandonSdlOutput() { abandoned.store(true, std::memory_order_release); }

void CloseSdlOutput() {
  if (state.load(std::memory_order_acquire) != SdlState::kPlaying) return;
  AbandonSdlOutput();
  sdl.CloseAudioDevice(device);
  state.store(SdlState::kFailed, std::memory_order_release);
}
