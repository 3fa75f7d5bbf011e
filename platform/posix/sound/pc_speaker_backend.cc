// The PC speaker device (pc_speaker.h): the kernel sounds the tone, and
// the timing is the clock's.
#include <atomic>

#include "platform/posix/sound/pc_speaker.h"
#include "platform/posix/sound/sound_backend.h"

namespace {

bool Open() { return OpenPcSpeaker(); }
Opened Settle(int64_t) { return Opened::kPlaying; }
// The tone that sounds, for a resume after a stop.
std::atomic<uint16_t> sounding_hz{0};

void StartTone(uint16_t hz, uint32_t) {
  sounding_hz.store(hz);
  PcSpeakerTone(hz);
}
void StopTone() {
  sounding_hz.store(0);
  PcSpeakerTone(0);
}
void Resume() { PcSpeakerTone(sounding_hz.load()); }
bool Heard() { return true; }

}  // namespace

const SoundBackend kPcSpeakerBackend = {&Open,         &Settle, &StartTone,        &StopTone,
                                        &DelayOnClock, &Heard,  &SilencePcSpeaker, &Resume, &NoDeferredStop, &ClosePcSpeaker};
