#include "platform/pc/sample_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Plays `lengths_ms` on a clock at `rate` and checks that every line's
// length and every onset is within one sample of its nominal value, and
// that the total is exact.
void ExpectExactTimeline(uint32_t rate, const std::vector<uint32_t>& lengths_ms) {
  SampleClock clock;
  clock.rate = rate;
  uint64_t position = 0, nominal_ms = 0;
  for (size_t i = 0; i < lengths_ms.size(); ++i) {
    double ideal_length = lengths_ms[i] * static_cast<double>(rate) / 1000;
    double ideal_onset = nominal_ms * static_cast<double>(rate) / 1000;
    EXPECT_LT(std::abs(position - ideal_onset), 1.0) << "onset of line " << i << " at " << rate;
    uint64_t length = AdvanceSampleClock(&clock, lengths_ms[i]);
    EXPECT_LT(std::abs(length - ideal_length), 1.0) << "line " << i << " at " << rate;
    position += length;
    nominal_ms += lengths_ms[i];
  }
  EXPECT_EQ(position, nominal_ms * rate / 1000) << "at " << rate;
}

TEST(SampleClockTest, LengthsAndOnsetsStayWithinOneSample) {
  std::vector<uint32_t> ten_ms(1000, 10);
  std::vector<uint32_t> one_ms(997, 1);
  std::vector<uint32_t> mixed;
  for (uint32_t i = 0; i < 500; ++i) mixed.push_back((i * 7919) % 65536);
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u}) {
    ExpectExactTimeline(rate, ten_ms);
    ExpectExactTimeline(rate, one_ms);
    ExpectExactTimeline(rate, mixed);
  }
}

TEST(SampleClockTest, RoundingDoesNotAddUp) {
  // At 44100 Hz a millisecond is 44.1 samples: lines of 1 ms take 44 or
  // 45 samples so that ten of them are exactly 441.
  SampleClock clock;
  clock.rate = 44100;
  uint64_t ten = 0;
  for (int i = 0; i < 10; ++i) {
    uint64_t length = AdvanceSampleClock(&clock, 1);
    EXPECT_TRUE(length == 44 || length == 45) << length;
    ten += length;
  }
  EXPECT_EQ(ten, 441u);
  EXPECT_EQ(AdvanceSampleClock(&clock, 0), 0u);
}

}  // namespace
