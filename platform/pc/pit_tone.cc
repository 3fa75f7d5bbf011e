#include "platform/pc/pit_tone.h"

double PitFrequency(uint32_t divisor) { return divisor == 0 ? 0.0 : static_cast<double>(kPitClockHz) / divisor; }

void StartPitTone(PitTone* tone, uint32_t divisor) {
  tone->divisor = divisor;
  tone->phase = 0;
}

void RenderPitTone(PitTone* tone, uint32_t rate, int16_t level, int16_t* out, uint32_t count) {
  if (tone->divisor == 0 || rate == 0) {
    for (uint32_t i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  // All lengths in units of 1 / (kPitClockHz * rate) s: a timer count is
  // `rate` units, a sample kPitClockHz units.
  const uint64_t period = static_cast<uint64_t>(tone->divisor) * rate;
  const uint64_t high = static_cast<uint64_t>((tone->divisor + 1) / 2) * rate;
  const uint64_t sample = kPitClockHz;
  // Time spent high from the start of a period up to `at` (at < 2 periods
  // plus whole periods, which the division takes care of).
  auto high_until = [&](uint64_t at) {
    uint64_t whole = at / period;
    uint64_t rest = at - whole * period;
    return whole * high + (rest < high ? rest : high);
  };
  uint64_t phase = tone->phase;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t end = phase + sample;
    uint64_t high_time = high_until(end) - high_until(phase);
    // Mean of +level while high and -level while low, rounded to nearest.
    int64_t numerator = static_cast<int64_t>(level) * (2 * static_cast<int64_t>(high_time) - static_cast<int64_t>(sample));
    int64_t half = static_cast<int64_t>(sample) / 2;
    int64_t value = numerator >= 0 ? (numerator + half) / static_cast<int64_t>(sample)
                                   : -((-numerator + half) / static_cast<int64_t>(sample));
    out[i] = static_cast<int16_t>(value);
    phase = end % period;
  }
  tone->phase = phase;
}
