// The speaker and the timing: StartTone, StopTone and DelayMs on the
// page's audio clock.
//
// The core keeps the tune's nominal timeline in samples of the audio
// output (sample_clock.h, as on Linux) and hands every change of the
// PC's timer to the page with its exact sample; the page's audio worklet
// renders the tone there with the same PIT renderer as the Linux output
// (pit_tone.h), so a tune gives the same samples on both. A wait
// returns once the audio clock has come within a short lead of the
// wait's end: the lead gives the next changes time to reach the worklet
// before their sample is rendered, and is short enough that the key
// check after a tone follows what is heard.
#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "platform/platform.h"
#include "platform/web/page_imports.h"
#include "platform/web/speaker.h"

namespace {

SampleClock sample_clock{48000, 0};
uint64_t position = 0;  // samples from the start of the timeline
bool sounding = false;

}  // namespace

void SetSampleRate(uint32_t rate) { sample_clock.rate = rate; }

void StartTone(uint16_t hz) {
  uint32_t divisor = PitDivisor(hz);
  if (divisor == 0) return;
  sounding = true;
  PageTone(static_cast<double>(position), divisor);
}

void StopTone() {
  if (!sounding) return;
  sounding = false;
  PageTone(static_cast<double>(position), 0);
}

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  position += AdvanceSampleClock(&sample_clock, ms);
  PageWaitUntil(static_cast<double>(position));
}
