// Checks what the page's audio worklet played for a tune against the
// Linux renderer: the same PIT tone at the same level and rate over the
// tune's timeline, which the core itself gives when it plays the tune on
// the fake platform's clock. The samples must be equal, from the first
// sound on; after the last tone the recording must be silent. With
// --tones, for a tune of plain TONE and WAIT lines whose tones stand
// apart, every tone's pitch, length and onset is checked as well,
// against the tune's own numbers.
//
//   web_sound_check [--tones] TUNE RECORDING   RECORDING: raw s16le mono, 48 kHz
//
// Prints what differs; the exit status is 0 when nothing does.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/pit_tone.h"
#include "tests/fake_run/fake_run.h"
#include "tests/sound/recording.h"

namespace {

constexpr uint32_t kRate = 48000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The samples the Linux output renders for the tune, from its first change.
std::vector<int16_t> RenderLikeLinux(const std::string& tune) {
  fake::Script script;
  script.args = {"TUNE"};
  script.files["TUNE"] = tune;
  fake::Outcome outcome = fake::Run(script);
  std::vector<int16_t> samples;
  if (outcome.speaker.empty()) return samples;
  int64_t start_ms = outcome.speaker.front().at_ms;
  PitTone tone;
  for (const fake::SpeakerChange& change : outcome.speaker) {
    size_t at = static_cast<size_t>((change.at_ms - start_ms) * kRate / 1000);
    if (at > samples.size()) {
      size_t from = samples.size();
      samples.resize(at);
      RenderPitTone(&tone, kRate, kToneLevel, samples.data() + from, static_cast<uint32_t>(at - from));
    }
    StartPitTone(&tone, PitDivisor(change.hz));
  }
  return samples;
}

// The tune's lines when all of them are plain TONE and WAIT lines.
bool PlainLines(const std::string& tune, std::vector<sound::TuneLine>* lines) {
  std::istringstream in(tune);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    unsigned hz = 0, count = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "TONE %u %u%c", &hz, &count, &rest) == 2) {
      lines->push_back({static_cast<uint16_t>(hz), count * 10});
    } else if (std::sscanf(line.c_str(), "WAIT %u%c", &count, &rest) == 1) {
      lines->push_back({0, count * 10});
    } else {
      return false;
    }
  }
  return true;
}

size_t FirstSound(const std::vector<int16_t>& samples) {
  size_t i = 0;
  while (i < samples.size() && samples[i] == 0) ++i;
  return i;
}

bool SamplesMatch(const std::vector<int16_t>& recorded, const std::vector<int16_t>& reference) {
  size_t r = FirstSound(recorded), e = FirstSound(reference);
  size_t length = reference.size() - e;
  if (r == recorded.size() && e == reference.size()) {
    std::printf("samples: silence, as the Linux renderer\n");
    return true;
  }
  if (recorded.size() - r < length) {
    std::printf("samples: the recording ends %zu samples early\n", length - (recorded.size() - r));
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    if (recorded[r + i] != reference[e + i]) {
      std::printf("samples: differ first at sample %zu of the sound: %d, the Linux renderer %d\n", i,
                  recorded[r + i], reference[e + i]);
      return false;
    }
  }
  for (size_t i = r + length; i < recorded.size(); ++i) {
    if (recorded[i] != 0) {
      std::printf("samples: sound %zu samples after the tune's end\n", i - (r + length));
      return false;
    }
  }
  std::printf("samples: %zu equal to the Linux renderer's, silence after them\n", length);
  return true;
}

bool TonesMatch(const std::string& tune, const std::vector<int16_t>& recorded) {
  std::vector<sound::TuneLine> lines;
  if (!PlainLines(tune, &lines)) {
    std::printf("tones: the tune has lines other than plain TONE and WAIT lines\n");
    return false;
  }
  std::vector<sound::Tone> found = sound::FindTones(recorded, kRate);
  std::vector<sound::Tone> expected = sound::ExpectedTones(lines, kRate);
  sound::TimelineErrors errors = sound::CompareTimelines(found, expected, 1, 0.05);
  bool ok = errors.same_count && errors.worst_length <= 1 && errors.worst_onset <= 1 &&
            errors.worst_frequency <= 0.05;
  std::printf("tones: %zu found, %zu expected; worst length %lld, onset %lld samples, pitch %.4f Hz\n%s",
              found.size(), expected.size(), static_cast<long long>(errors.worst_length),
              static_cast<long long>(errors.worst_onset), errors.worst_frequency, errors.report.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool tones = argc > 1 && std::string(argv[1]) == "--tones";
  if (argc != 3 + tones) {
    std::fprintf(stderr, "usage: web_sound_check [--tones] TUNE RECORDING\n");
    return 2;
  }
  std::string tune = ReadFile(argv[1 + tones]);
  std::vector<int16_t> recorded = sound::ReadRawSamples(argv[2 + tones]);
  bool samples_ok = SamplesMatch(recorded, RenderLikeLinux(tune));
  bool tones_ok = !tones || TonesMatch(tune, recorded);
  return samples_ok && tones_ok ? 0 : 1;
}
