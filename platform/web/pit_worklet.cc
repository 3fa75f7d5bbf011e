// The PC's timer for the page's audio worklet (web/tone_worklet.js): the
// same renderer as the Linux output, at the same level, in a module of
// its own that the worklet runs on the audio thread. The page renders a
// tune into a WAV file with it too (web/wav_render.js), with the header
// that zundr-wav writes.
#include "platform/pc/pit_tone.h"
#include "platform/pc/wav_header.h"
#include "platform/web/page_imports.h"

namespace {

// Enough for one render quantum of the audio worklet (128 frames) and more.
constexpr uint32_t kBlock = 1024;

PitTone tone;
int16_t block[kBlock];
uint8_t header[kWavHeaderBytes];

}  // namespace

ZUNDR_PAGE_EXPORT(pit_block) int16_t* PitBlock() { return block; }
ZUNDR_PAGE_EXPORT(pit_block_capacity) uint32_t PitBlockCapacity() { return kBlock; }

// Loads a divisor (0: off) and restarts the period, as a TONE line does.
ZUNDR_PAGE_EXPORT(pit_start) void PitStart(uint32_t divisor) { StartPitTone(&tone, divisor); }

// Renders the next `count` samples (at most the block's capacity) into the block.
ZUNDR_PAGE_EXPORT(pit_render) void PitRender(uint32_t rate, uint32_t count) {
  RenderPitTone(&tone, rate, kToneLevel, block, count < kBlock ? count : kBlock);
}

// The header of a WAV file of `samples` samples at `rate`, in a buffer of
// kWavHeaderBytes.
ZUNDR_PAGE_EXPORT(wav_header) const uint8_t* WavHeader(uint32_t rate, uint32_t samples) {
  FillWavHeader(header, rate, samples);
  return header;
}
ZUNDR_PAGE_EXPORT(wav_header_size) uint32_t WavHeaderSize() { return kWavHeaderBytes; }
ZUNDR_PAGE_EXPORT(wav_max_samples) double WavMaxSamples() { return static_cast<double>(kWavMaxSamples); }
