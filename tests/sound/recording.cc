/*
 * Turns tunes and recordings into lists of tones that can be compared. One path lays a tune's
 * lines on a sample timeline, at the pitches the timer's divisors give; the other loads samples
 * from a raw or WAV file, cuts them at quiet gaps and fits a frequency to the rising edges of each
 * stretch. The comparison pairs the two lists by index. Nothing is kept between calls, so the
 * caller must pass the same rate to both paths.
 */
#include "tests/sound/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/pc/pit_tone.h"

namespace sound {

// A file that cannot be opened gives an empty vector, just as an empty file does; an odd last byte
// is dropped.
std::vector<int16_t> ReadRawSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    uint16_t low = static_cast<uint8_t>(bytes[2 * i]), high = static_cast<uint8_t>(bytes[2 * i + 1]);
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
  }
  return samples;
}

namespace {

// Builds the value from the last byte down, so the host's byte order plays no part: bytes 80 BB
// give 0xBB80, 48000. The caller must have checked that at + count lies within the string.
uint32_t Little(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

// On failure `wav` may already hold a new rate, so use its contents only after true.
bool ReadWavFile(const std::string& path, WavFile* wav, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    *error = "no RIFF WAVE header";
    return false;
  }
  if (Little(bytes, 4, 4) != bytes.size() - 8) {
    *error = "the RIFF size is " + std::to_string(Little(bytes, 4, 4)) + ", the file has " +
             std::to_string(bytes.size() - 8) + " bytes after it";
    return false;
  }
  bool format_seen = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    size_t size = Little(bytes, at + 4, 4);
    size_t body = at + 8;
    if (body + size > bytes.size()) {
      *error = "chunk " + id + " runs past the end of the file";
      return false;
    }
    if (id == "fmt ") {
      // The size test must come first: it puts the fixed offsets, up to body + 15, inside a chunk
      // already known to lie inside the file.
      if (size < 16 || Little(bytes, body, 2) != 1 || Little(bytes, body + 2, 2) != 1 ||
          Little(bytes, body + 14, 2) != 16) {
        *error = "not 16-bit mono PCM";
        return false;
      }
      wav->rate = Little(bytes, body + 4, 4);
      if (Little(bytes, body + 8, 4) != wav->rate * 2 || Little(bytes, body + 12, 2) != 2) {
        *error = "bytes per second or per frame do not match 16-bit mono";
        return false;
      }
      format_seen = true;
    } else if (id == "data") {
      if (!format_seen || size % 2 != 0) {
        *error = "data before the format, or an odd number of bytes";
        return false;
      }
      wav->samples.resize(size / 2);
      for (size_t i = 0; i < wav->samples.size(); ++i) {
        wav->samples[i] = static_cast<int16_t>(static_cast<uint16_t>(Little(bytes, body + 2 * i, 2)));
      }
      return true;
    }
    // Chunks are padded to an even length and the size leaves the pad byte out: a 5-byte body
    // moves on by 6.
    at = body + size + size % 2;
  }
  *error = "no data chunk";
  return false;
}

std::string TuneText(const std::vector<TuneLine>& lines) {
  std::string text;
  for (const TuneLine& line : lines) {
    char buffer[64];
    if (line.hz == 0) {
      // Counts are in units of 10 ms, rounded down: 1000 ms becomes 100, 15 ms becomes 1.
      std::snprintf(buffer, sizeof buffer, "WAIT %u\r\n", line.ms / 10);
    } else {
      std::snprintf(buffer, sizeof buffer, "TONE %u %u\r\n", line.hz, line.ms / 10);
    }
    text += buffer;
  }
  return text;
}

std::vector<Tone> ExpectedTones(const std::vector<TuneLine>& lines, uint32_t rate) {
  std::vector<Tone> tones;
  uint64_t nominal_ms = 0;
  bool joined = false;  // the previous line sounded right up to this one
  for (const TuneLine& line : lines) {
    // Both ends come from the running total, so rounding does not add up: at 44100 Hz two 5 ms
    // lines end at samples 220 and 441, not 220 and 440.
    int64_t onset = static_cast<int64_t>(nominal_ms * rate / 1000);
    nominal_ms += line.ms;
    int64_t end = static_cast<int64_t>(nominal_ms * rate / 1000);
    bool sounds = PitDivisor(line.hz) != 0 && line.ms > 0;
    if (!sounds) {
      // A silent line of no length leaves the tones around it joined.
      if (line.ms > 0) joined = false;
      continue;
    }
    if (joined) {
      // Only the end moves; the frequency stays that of the first tone, even when the pitch
      // changes here.
      tones.back().length = end - tones.back().onset;
    } else {
      tones.push_back({onset, end - onset, PitFrequency(PitDivisor(line.hz))});
    }
    joined = true;
  }
  return tones;
}

namespace {

double MeasureFrequency(const std::vector<int16_t>& samples, int64_t onset, int64_t length, uint32_t rate) {
  // The level: what most samples of the stretch are (the flat tops).
  std::vector<int> levels;
  for (int64_t i = onset; i < onset + length; ++i) levels.push_back(std::abs(samples[static_cast<size_t>(i)]));
  std::nth_element(levels.begin(), levels.begin() + levels.size() * 3 / 4, levels.end());
  double level = levels[levels.size() * 3 / 4];
  if (level <= 0) return 0;
  // Rising edges over the middle 80%: the first sample after a fully low
  // one holds the edge; its value is (1 - 2f) * level for an edge at
  // fraction f of it.
  int64_t from = onset + length / 10, to = onset + length - length / 10;
  double low = -level * 0.98;
  std::vector<double> edges;
  for (int64_t k = from + 1; k < to; ++k) {
    double previous = samples[static_cast<size_t>(k - 1)], value = samples[static_cast<size_t>(k)];
    if (previous <= low && value > low) {
      // Solves the edge formula for f: at level 8000 a value of 4000 gives 4000 / 16000 = 0.25.
      // The clamp keeps a value above the level from placing the edge before its sample.
      double fraction = std::clamp((level - value) / (2 * level), 0.0, 1.0);
      edges.push_back(static_cast<double>(k) + fraction);
    }
  }
  // One edge has no period, and would make the divisor below zero.
  if (edges.size() < 2) return 0;
  // Least squares over all edges: the period is the slope.
  double n = static_cast<double>(edges.size()), sum_i = 0, sum_t = 0, sum_ii = 0, sum_it = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    sum_i += i;
    sum_t += edges[i];
    sum_ii += static_cast<double>(i) * i;
    sum_it += i * edges[i];
  }
  // Edges at 10, 110 and 210 give (3 * 530 - 3 * 330) / (3 * 5 - 3 * 3) = 100 samples, 480 Hz at a
  // rate of 48000.
  double period = (n * sum_it - sum_i * sum_t) / (n * sum_ii - sum_i * sum_i);
  return period > 0 ? rate / period : 0;
}

}  // namespace

std::vector<Tone> FindTones(const std::vector<int16_t>& samples, uint32_t rate, int64_t min_gap) {
  int loudest = 0;
  for (int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  std::vector<Tone> tones;
  if (loudest == 0) return tones;
  const int threshold = loudest / 8;
  const int64_t count = static_cast<int64_t>(samples.size());
  int64_t i = 0;
  while (i < count) {
    if (std::abs(static_cast<int>(samples[static_cast<size_t>(i)])) <= threshold) {
      ++i;
      continue;
    }
    int64_t onset = i, last = i;
    // Quiet samples inside a tone, as at a zero crossing, are bridged. With min_gap 8 and the last
    // loud sample at 100, j runs to 107: a loud sample there extends the tone, one at 108 starts
    // another.
    for (int64_t j = i + 1; j < count && j - last < min_gap; ++j) {
      if (std::abs(static_cast<int>(samples[static_cast<size_t>(j)])) > threshold) last = j;
    }
    // A tone's edge sample may hold little of it (an edge of the square
    // wave near its middle): one quiet but not silent sample on either
    // side still belongs to the tone.
    if (onset > 0 && samples[static_cast<size_t>(onset - 1)] != 0) --onset;
    if (last + 1 < count && samples[static_cast<size_t>(last + 1)] != 0) ++last;
    Tone tone;
    tone.onset = onset;
    tone.length = last - onset + 1;
    tone.frequency = MeasureFrequency(samples, onset, tone.length, rate);
    tones.push_back(tone);
    i = last + 1;
  }
  return tones;
}

TimelineErrors CompareTimelines(const std::vector<Tone>& found, const std::vector<Tone>& expected,
                                int64_t length_tolerance, double frequency_tolerance) {
  TimelineErrors errors;
  errors.same_count = found.size() == expected.size();
  char line[200];
  if (!errors.same_count) {
    std::snprintf(line, sizeof line, "found %zu tones, expected %zu\n", found.size(), expected.size());
    errors.report += line;
  }
  // Pairs go by index, so after a missed or extra tone the later pairs compare different tones;
  // check same_count before trusting the worst values.
  size_t count = std::min(found.size(), expected.size());
  for (size_t i = 0; i < count; ++i) {
    int64_t length_error = found[i].length - expected[i].length;
    // The first pair's onset error is always 0. Found onsets 500 and 5300 against expected 0 and
    // 4800 also give 0 for the second.
    int64_t onset_error = (found[i].onset - found[0].onset) - (expected[i].onset - expected[0].onset);
    double frequency_error = found[i].frequency - expected[i].frequency;
    errors.worst_length = std::max(errors.worst_length, std::abs(length_error));
    errors.worst_onset = std::max(errors.worst_onset, std::abs(onset_error));
    errors.worst_frequency = std::max(errors.worst_frequency, std::fabs(frequency_error));
    if (std::abs(length_error) > length_tolerance || std::abs(onset_error) > length_tolerance ||
        std::fabs(frequency_error) > frequency_tolerance) {
      std::snprintf(line, sizeof line,
                    "tone %zu: onset %+lld, length %lld (expected %lld), %.4f Hz (expected %.4f)\n", i,
                    static_cast<long long>(onset_error), static_cast<long long>(found[i].length),
                    static_cast<long long>(expected[i].length), found[i].frequency, expected[i].frequency);
      errors.report += line;
    }
  }
  return errors;
}

}  // namespace sound
