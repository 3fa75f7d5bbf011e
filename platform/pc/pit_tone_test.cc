#include "platform/pc/pit_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr int16_t kLevel = 8192;

std::vector<int16_t> Render(uint16_t hz, uint32_t count, uint32_t rate = kRate) {
  PitTone tone;
  StartPitTone(&tone, PitDivisor(hz));
  std::vector<int16_t> out(count);
  RenderPitTone(&tone, rate, kLevel, out.data(), count);
  return out;
}

// The times (in samples) of the rising edges, exact for a box-filtered
// square wave: the sample that holds an edge at t is the mean of low
// before t and high after it.
std::vector<double> RisingEdges(const std::vector<int16_t>& samples) {
  std::vector<double> edges;
  for (size_t k = 1; k < samples.size(); ++k) {
    if (samples[k - 1] == -kLevel && samples[k] > -kLevel) {
      edges.push_back(static_cast<double>(k) + (kLevel - samples[k]) / (2.0 * kLevel));
    }
  }
  return edges;
}

double MeasuredFrequency(const std::vector<int16_t>& samples, uint32_t rate) {
  std::vector<double> edges = RisingEdges(samples);
  if (edges.size() < 2) return 0;
  return (edges.size() - 1) * static_cast<double>(rate) / (edges.back() - edges.front());
}

TEST(PitToneTest, QuantisesFrequenciesAsTheTimer) {
  struct Case {
    uint16_t hz;
    uint32_t divisor;
    double frequency;
  };
  const Case cases[] = {
      {0, 0, 0.0},              {18, 0, 0.0},             {19, 62799, 19.00000},
      {20, 59659, 20.00002},    {262, 4554, 262.00725},   {440, 2711, 440.12578},
      {1000, 1193, 1000.15172}, {4000, 298, 4003.96309},  {20000, 59, 20223.40678},
      {32767, 36, 33143.91667}, {40000, 29, 41144.17241}, {65535, 18, 66287.83333},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PitDivisor(c.hz), c.divisor) << c.hz << " Hz";
    EXPECT_NEAR(PitFrequency(PitDivisor(c.hz)), c.frequency, 1e-4) << c.hz << " Hz";
  }
}

TEST(PitToneTest, RenderedToneHasTheTimersFrequency) {
  for (uint16_t hz : {19, 100, 262, 440, 1000, 3000}) {
    for (uint32_t rate : {44100u, 48000u}) {
      double expected = PitFrequency(PitDivisor(hz));
      EXPECT_NEAR(MeasuredFrequency(Render(hz, rate * 2, rate), rate), expected, 0.001)
          << hz << " Hz at " << rate;
    }
  }
}

TEST(PitToneTest, EveryToneStartsAtTheSamePhase) {
  std::vector<int16_t> fresh = Render(440, 2000);
  EXPECT_EQ(fresh[0], kLevel) << "the output is high after the control word";

  PitTone tone;
  StartPitTone(&tone, PitDivisor(440));
  std::vector<int16_t> first(777), second(2000), continued(2000);
  RenderPitTone(&tone, kRate, kLevel, first.data(), first.size());
  PitTone running = tone;
  RenderPitTone(&running, kRate, kLevel, continued.data(), continued.size());
  StartPitTone(&tone, PitDivisor(440));
  RenderPitTone(&tone, kRate, kLevel, second.data(), second.size());

  EXPECT_EQ(second, fresh) << "loading the divisor again restarts the period";
  EXPECT_NE(continued, fresh) << "without a restart the wave runs on mid-period";
}

TEST(PitToneTest, SilentWithoutADivisor) {
  for (uint16_t hz : {0, 1, 18}) {
    std::vector<int16_t> out = Render(hz, 500);
    EXPECT_EQ(out, std::vector<int16_t>(500, 0)) << hz << " Hz";
  }
  PitTone tone;
  StartPitTone(&tone, PitDivisor(440));
  StartPitTone(&tone, 0);
  std::vector<int16_t> out(100, 1);
  RenderPitTone(&tone, kRate, kLevel, out.data(), out.size());
  EXPECT_EQ(out, std::vector<int16_t>(100, 0));
}

TEST(PitToneTest, PhaseDoesNotDriftOverLongTones) {
  // Rendering in many small pieces gives the very samples of one piece.
  PitTone whole, pieces;
  StartPitTone(&whole, PitDivisor(1000));
  StartPitTone(&pieces, PitDivisor(1000));
  std::vector<int16_t> a(kRate * 10), b(kRate * 10);
  RenderPitTone(&whole, kRate, kLevel, a.data(), a.size());
  for (size_t at = 0; at < b.size(); at += 333) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(333, b.size() - at));
    RenderPitTone(&pieces, kRate, kLevel, b.data() + at, count);
  }
  EXPECT_EQ(a, b);
  EXPECT_NEAR(MeasuredFrequency(a, kRate), PitFrequency(PitDivisor(1000)), 1e-4);
}

// ---- the box filter, measured on the spectrum of rendered tones --------

void Fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k) {
        std::complex<double> even = data[start + k], odd = data[start + k + length / 2] * w;
        data[start + k] = even + odd;
        data[start + k + length / 2] = even - odd;
        w *= step;
      }
    }
  }
}

struct Spectrum {
  double worst_alias_db;  // strongest component that is no harmonic, against the tone
  double alias_power_db;  // all of them together, against the tone
};

// Blackman-Harris window over 2^16 samples; components within a few bins
// of a multiple of the tone's frequency below half the rate are the tone
// and its harmonics, everything else is folded back from above.
Spectrum Analyse(const std::vector<int16_t>& samples, double frequency, uint32_t rate) {
  const size_t n = 1u << 16;
  std::vector<std::complex<double>> data(n);
  for (size_t i = 0; i < n; ++i) {
    double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
    double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    data[i] = samples[i] * window;
  }
  Fft(data);
  const double bin_hz = static_cast<double>(rate) / n;
  const double guard_hz = 6 * bin_hz;
  double fundamental_peak = 0, fundamental = 0, worst_peak = 0, aliases = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    double power = std::norm(data[k]);
    double hz = k * bin_hz;
    double harmonic = std::round(hz / frequency);
    bool is_tone = harmonic >= 1 && std::fabs(hz - harmonic * frequency) <= guard_hz;
    if (is_tone && harmonic == 1) {
      fundamental += power;
      fundamental_peak = std::max(fundamental_peak, power);
    }
    if (!is_tone) {
      aliases += power;
      worst_peak = std::max(worst_peak, power);
    }
  }
  auto db = [](double ratio) { return 10 * std::log10(ratio); };
  return {db(worst_peak / fundamental_peak), db(aliases / fundamental)};
}

// A square wave sampled at points, without the filter, for comparison.
std::vector<int16_t> RenderNaive(uint16_t hz, uint32_t count, uint32_t rate) {
  uint32_t divisor = PitDivisor(hz);
  std::vector<int16_t> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t ticks = static_cast<uint64_t>(i) * kPitClockHz / rate % divisor;
    out[i] = ticks < (divisor + 1) / 2 ? kLevel : -kLevel;
  }
  return out;
}

TEST(PitToneTest, BoxFilterKeepsAliasesLow) {
  const uint16_t hz = 2000;
  const double frequency = PitFrequency(PitDivisor(hz));
  Spectrum filtered = Analyse(Render(hz, 1u << 16), frequency, kRate);
  Spectrum naive = Analyse(RenderNaive(hz, 1u << 16, kRate), frequency, kRate);
  // The measure tells the two apart: a bare square wave folds its upper
  // harmonics back at about -14 dB in all; the filter takes them down
  // by some 10 dB, the strongest one included.
  EXPECT_GT(naive.alias_power_db, -16.0);
  EXPECT_LT(filtered.alias_power_db, -23.0);
  EXPECT_LT(filtered.alias_power_db, naive.alias_power_db - 8.0);
  EXPECT_LT(filtered.worst_alias_db, naive.worst_alias_db - 3.0);
}

double RmsRelativeToLevel(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size())) / kLevel;
}

TEST(PitToneTest, BoxFilterKeepsLowTonesAndFadesTonesAboveNyquist) {
  // Well below half the rate the filter takes almost nothing: a square
  // wave's RMS is its level.
  for (uint16_t hz : {19, 100, 440, 1000}) {
    EXPECT_NEAR(RmsRelativeToLevel(Render(hz, kRate)), 1.0, 0.02) << hz << " Hz";
  }
  // Towards half the rate and beyond it the tone fades, down to nothing
  // at the rate itself; above that it stays at least 14 dB down (the
  // filter's side lobe) instead of coming back as a loud alias.
  double previous = 1.0;
  for (uint16_t hz : {4000, 8000, 16000, 24000, 30000, 36000, 40000, 44000, 48000}) {
    double rms = RmsRelativeToLevel(Render(hz, kRate));
    EXPECT_LT(rms, previous) << hz << " Hz";
    previous = rms;
  }
  EXPECT_LT(previous, 0.05);
  for (uint16_t hz : {40000, 50000, 55000, 60000, 65535}) {
    EXPECT_LT(RmsRelativeToLevel(Render(hz, kRate)), 0.2) << hz << " Hz";
  }
}

}  // namespace
