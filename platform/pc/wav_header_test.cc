#include "platform/pc/wav_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Header = std::array<uint8_t, kWavHeaderBytes>;

Header Filled(uint32_t rate, uint32_t samples) {
  Header header;
  header.fill(0xAA);  // every byte must be written
  FillWavHeader(header.data(), rate, samples);
  return header;
}

uint32_t Read32(const Header& h, size_t at) {
  return static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
         static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
}

uint16_t Read16(const Header& h, size_t at) { return static_cast<uint16_t>(h[at] | h[at + 1] << 8); }

// The canonical 44-byte header of three samples at 48000 Hz, byte for
// byte as the RIFF WAVE format lays it out.
TEST(WavHeaderTest, ThreeSamplesAt48000AreTheCanonicalHeader) {
  const Header expected = {
      'R', 'I', 'F', 'F', 42, 0, 0, 0,              // RIFF, 36 + 6 bytes of data
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',      //
      16, 0, 0, 0, 1, 0, 1, 0,                     // chunk of 16, PCM, one channel
      0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0,       // 48000 Hz, 96000 bytes a second
      2, 0, 16, 0,                                 // two bytes a frame, 16 bits
      'd', 'a', 't', 'a', 6, 0, 0, 0,              // data, 6 bytes
  };
  EXPECT_EQ(Filled(48000, 3), expected);
}

TEST(WavHeaderTest, SizesFollowTheRateAndTheSampleCount) {
  const struct {
    uint32_t rate;
    uint32_t samples;
    uint32_t riff_size;
    uint32_t byte_rate;
    uint32_t data_size;
  } kCases[] = {
      {48000, 0, 36, 96000, 0},
      {44100, 1, 38, 88200, 2},
      {8000, 65536, 36 + 131072, 16000, 131072},
      {48000, 48000 * 60, 36 + 5760000, 96000, 5760000},
      // The largest file: both sizes still fit in 32 bits.
      {48000, static_cast<uint32_t>(kWavMaxSamples), 0xFFFFFFFEu, 96000, 0xFFFFFFDAu},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.samples << " samples");
    Header h = Filled(c.rate, c.samples);
    EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
    EXPECT_EQ(Read32(h, 4), c.riff_size);
    EXPECT_EQ(std::memcmp(h.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Read32(h, 24), c.rate);
    EXPECT_EQ(Read32(h, 28), c.byte_rate);
    EXPECT_EQ(Read16(h, 32), 2);
    EXPECT_EQ(Read16(h, 34), 16);
    EXPECT_EQ(std::memcmp(h.data() + 36, "data", 4), 0);
    EXPECT_EQ(Read32(h, 40), c.data_size);
  }
}

}  // namespace
