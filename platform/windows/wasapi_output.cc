#include "platform/windows/wasapi_output.h"

#include <atomic>

#include "platform/windows/win32.h"

// After windows.h.
#include <audioclient.h>
#include <mmdeviceapi.h>

namespace {

// The buffer the program asks for: short, so that what is written is
// heard soon, and long enough for the engine's periods (10 ms).
constexpr REFERENCE_TIME kBufferHns = 300000;  // 30 ms

IMMDevice* device = nullptr;
IAudioClient* client = nullptr;
IAudioRenderClient* render_client = nullptr;
IAudioClock* audio_clock = nullptr;
HANDLE ready = nullptr;
UINT32 buffer_frames = 0;
uint32_t rate = 0;
uint16_t channels = 1;
bool as_float = false;  // the stream's samples are 32-bit floats, else 16-bit
UINT64 clock_frequency = 0;
// Set once the stream has been started: after its first write, so that
// the engine's first period already finds samples (a stream started
// empty plays a period of silence if the program is late to write).
bool started = false;
std::atomic<IAudioClient*> running{nullptr};

// Room for one write's mono samples before they are widened.
int16_t mono[4800];

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

bool Initialize(const WAVEFORMATEX* format, DWORD extra_flags) {
  DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST | extra_flags;
  return SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferHns, 0, format, nullptr));
}

// The engine's own format when the program can write it (16-bit or
// float, any number of channels): the samples then reach the mix as they
// were rendered. A stream in another format goes through the engine's
// converter, which may resample even at the same rate (Wine's does: it
// blurs the tone's edges and loses samples at its ends); only an engine
// format the program cannot write falls back to 16-bit mono converted by
// the engine.
bool ChooseFormat() {
  WAVEFORMATEX* mix = nullptr;
  if (FAILED(client->GetMixFormat(&mix))) return false;
  rate = mix->nSamplesPerSec;
  bool is_float = mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool is_pcm = mix->wFormatTag == WAVE_FORMAT_PCM;
  if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const WAVEFORMATEXTENSIBLE* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix);
    is_float = extensible->SubFormat.Data1 == WAVE_FORMAT_IEEE_FLOAT;
    is_pcm = extensible->SubFormat.Data1 == WAVE_FORMAT_PCM && extensible->Samples.wValidBitsPerSample == 16;
  }
  bool ok = false;
  if ((is_float && mix->wBitsPerSample == 32) || (is_pcm && mix->wBitsPerSample == 16)) {
    ok = Initialize(mix, 0);
    channels = mix->nChannels;
    as_float = is_float;
  }
  if (!ok) {
    // A new client: one that failed to initialize cannot try again.
    Release(client);
    if (SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)))) {
      WAVEFORMATEX mono_format{};
      mono_format.wFormatTag = WAVE_FORMAT_PCM;
      mono_format.nChannels = 1;
      mono_format.nSamplesPerSec = rate;
      mono_format.wBitsPerSample = 16;
      mono_format.nBlockAlign = 2;
      mono_format.nAvgBytesPerSec = rate * 2;
      ok = Initialize(&mono_format, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY);
      channels = 1;
      as_float = false;
    }
  }
  CoTaskMemFree(mix);
  return ok;
}

bool Open() {
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&enumerator)))) {
    return false;
  }
  HRESULT found = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  enumerator->Release();
  if (FAILED(found)) return false;
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)))) {
    return false;
  }
  if (!ChooseFormat()) return false;
  ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (ready == nullptr || FAILED(client->SetEventHandle(ready))) return false;
  if (FAILED(client->GetBufferSize(&buffer_frames))) return false;
  if (FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_client)))) return false;
  if (FAILED(client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&audio_clock)))) return false;
  if (FAILED(audio_clock->GetFrequency(&clock_frequency)) || clock_frequency == 0) return false;
  // The thread that writes the stream has about 15 ms after each wake-up
  // before the engine runs dry; on a busy machine it must not wait behind
  // other programs for the processor. Where the priority cannot be
  // raised, the stream plays all the same.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  return true;
}

void Widen(const int16_t* in, uint32_t count, BYTE* out) {
  if (as_float) {
    float* samples = reinterpret_cast<float*>(out);
    for (uint32_t i = 0; i < count; ++i) {
      float value = static_cast<float>(in[i]) / 32768.0f;
      for (uint16_t c = 0; c < channels; ++c) *samples++ = value;
    }
  } else {
    int16_t* samples = reinterpret_cast<int16_t*>(out);
    for (uint32_t i = 0; i < count; ++i) {
      for (uint16_t c = 0; c < channels; ++c) *samples++ = in[i];
    }
  }
}

}  // namespace

bool OpenWasapi() {
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return false;
  if (Open()) return true;
  CloseWasapi();
  return false;
}

uint32_t WasapiRate() { return rate; }

bool WasapiRoom(uint32_t* frames) {
  UINT32 padding = 0;
  if (FAILED(client->GetCurrentPadding(&padding))) return false;
  *frames = buffer_frames - padding;
  return true;
}

bool WasapiWrite(uint32_t frames, RenderSamples render) {
  while (frames > 0) {
    uint32_t piece = frames < sizeof mono / sizeof mono[0] ? frames : sizeof mono / sizeof mono[0];
    BYTE* data = nullptr;
    if (FAILED(render_client->GetBuffer(piece, &data))) return false;
    if (channels == 1 && !as_float) {
      render(reinterpret_cast<int16_t*>(data), piece);
    } else {
      render(mono, piece);
      Widen(mono, piece, data);
    }
    if (FAILED(render_client->ReleaseBuffer(piece, 0))) return false;
    frames -= piece;
  }
  if (!started) {
    started = true;
    if (FAILED(client->Start())) return false;
    running.store(client);
  }
  return true;
}

bool WasapiWait(uint32_t timeout_ms) { return WaitForSingleObject(ready, timeout_ms) == WAIT_OBJECT_0; }

bool WasapiHeard(uint64_t* frames) {
  UINT64 position = 0;
  if (FAILED(audio_clock->GetPosition(&position, nullptr))) return false;
  *frames = position / clock_frequency * rate + position % clock_frequency * rate / clock_frequency;
  return true;
}

void StopWasapiNow() {
  IAudioClient* stream = running.exchange(nullptr);
  if (stream != nullptr) stream->Stop();
}

void CloseWasapi() {
  StopWasapiNow();
  started = false;
  Release(audio_clock);
  Release(render_client);
  Release(client);
  Release(device);
  if (ready != nullptr) CloseHandle(ready);
  ready = nullptr;
}

// The objects stay as they are until the process ends: the speaker
// opens no other stream after one stalled.
void AbandonWasapi() { running.store(nullptr); }
