/*
 * Writes the 44 bytes front to back: each helper stores its bytes at the pointer and returns the
 * place after them, so the order of the calls is the layout.
 */
#include "platform/pc/wav_header.h"

namespace {

// The parameter takes only a four-character literal; its NUL is not written.
uint8_t* Put(uint8_t* at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(tag[i]);
  return at;
}

uint8_t* Put16(uint8_t* at, uint32_t value) {
  *at++ = static_cast<uint8_t>(value);
  *at++ = static_cast<uint8_t>(value >> 8);
  return at;
}

uint8_t* Put32(uint8_t* at, uint32_t value) { return Put16(Put16(at, value & 0xFFFF), value >> 16); }

}  // namespace

void FillWavHeader(uint8_t* out, uint32_t rate, uint32_t samples) {
  constexpr uint32_t kChannels = 1;
  constexpr uint32_t kBytesPerSample = 2;
  const uint32_t data_bytes = samples * kBytesPerSample;
  uint8_t* at = Put(out, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes: three samples give 36 + 6 = 42.
  at = Put32(at, kWavHeaderBytes - 8 + data_bytes);
  at = Put(at, "WAVE");
  at = Put(at, "fmt ");
  at = Put32(at, 16);  // the size of a plain PCM format chunk
  at = Put16(at, 1);   // PCM
  at = Put16(at, kChannels);
  at = Put32(at, rate);
  at = Put32(at, rate * kChannels * kBytesPerSample);  // bytes per second
  at = Put16(at, kChannels * kBytesPerSample);         // bytes per frame
  at = Put16(at, 8 * kBytesPerSample);                 // bits per sample
  at = Put(at, "data");
  Put32(at, data_bytes);
}
