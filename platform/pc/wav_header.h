// The header of a WAV file of the speaker's samples: RIFF, one channel of
// signed 16-bit PCM, little-endian, at the rate given.
//
// Plain arithmetic on bytes, so that Linux's zundr-wav and the page write
// the same header for the same samples.
#pragma once

#include <stdint.h>

inline constexpr uint32_t kWavHeaderBytes = 44;
inline constexpr uint32_t kWavRate = 48000;

// The most samples the header's 32-bit sizes can describe: the RIFF size
// counts the 36 bytes of the header after it as well as the data.
inline constexpr uint64_t kWavMaxSamples = (0xFFFFFFFFull - 36) / 2;

// Fills `out` (kWavHeaderBytes) for `samples` samples at `rate`; samples
// beyond kWavMaxSamples do not fit, and the caller must not ask for them.
void FillWavHeader(uint8_t* out, uint32_t rate, uint32_t samples);
