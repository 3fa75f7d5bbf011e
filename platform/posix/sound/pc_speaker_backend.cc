// The PC speaker device (pc_speaker.h): the kernel sounds the tone, and
// the timing is the clock's.
#include "platform/posix/sound/pc_speaker.h"
#include "platform/posix/sound/sound_backend.h"

namespace {

bool Open() { return OpenPcSpeaker(); }
Opened Settle(int64_t) { return Opened::kPlaying; }
void StartTone(uint16_t hz, uint32_t) { PcSpeakerTone(hz); }
void StopTone() { PcSpeakerTone(0); }
bool Heard() { return true; }

}  // namespace

const SoundBackend kPcSpeakerBackend = {&Open,         &Settle, &StartTone,        &StopTone,
                                        &DelayOnClock, &Heard,  &SilencePcSpeaker, &ClosePcSpeaker};
