// The speaker as samples of the sound file: the same tone (pit_tone.h) on
// the same timeline (sample_clock.h) as the sound outputs render, without
// waiting for anyone to hear it. Rests and pauses are silence of their
// length, so the file is the tune's nominal timeline from its first line.
#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/pc/wav_header.h"
#include "platform/platform.h"
#include "platform/posix/wav/sound_file_writer.h"

namespace {

PitTone tone;
SampleClock sample_clock{kWavRate, 0};
constexpr uint32_t kBlock = 16384;
int16_t block[kBlock];

}  // namespace

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor != 0) StartPitTone(&tone, divisor);
}

void StopTone() { StartPitTone(&tone, 0); }

void DelayMs(uint16_t ms) {
  for (uint64_t left = AdvanceSampleClock(&sample_clock, ms); left > 0;) {
    uint32_t piece = left < kBlock ? static_cast<uint32_t>(left) : kBlock;
    RenderPitTone(&tone, kWavRate, kToneLevel, block, piece);
    WriteSoundSamples(block, piece);
    left -= piece;
  }
}
