// The speaker, driven by channel 2 of the interval timer.
#include "platform/dos/dos.h"
#include "platform/pc_facts.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kSpeakerPort = 0x61;  // bit 0: timer gate, bit 1: speaker on
constexpr uint16_t kTimerControl = 0x43;
constexpr uint16_t kTimerChannel2 = 0x42;
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3

}  // namespace

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor == 0) return;  // a rest
  uint8_t speaker = In(kSpeakerPort);
  if ((speaker & 3) == 0) {
    Out(kSpeakerPort, static_cast<uint8_t>(speaker | 3));
    Out(kTimerControl, kChannel2SquareWave);
  }
  Out(kTimerChannel2, static_cast<uint8_t>(divisor & 0xFF));
  Out(kTimerChannel2, static_cast<uint8_t>(divisor >> 8));
}

void StopTone() { Out(kSpeakerPort, static_cast<uint8_t>(In(kSpeakerPort) & ~3)); }
