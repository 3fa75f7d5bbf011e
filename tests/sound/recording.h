// Reading a tune back from recorded samples: where each tone starts, how
// long it lasts and its frequency, against what the tune asks for.
//
// Shared by the sound tests and the benchmark. Recordings are raw signed
// 16-bit little-endian mono samples, as SDL's disk writer and the sound
// server's recorder give them for the format the player opens.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sound {

std::vector<int16_t> ReadRawSamples(const std::string& path);

// A WAV file of 16-bit mono PCM, read by the format's own rules (the
// chunks in any order, every size checked against the file): its rate
// and samples, or false with the reason in `error`.
struct WavFile {
  uint32_t rate = 0;
  std::vector<int16_t> samples;
};
bool ReadWavFile(const std::string& path, WavFile* wav, std::string* error);

struct TuneLine {
  uint16_t hz;  // 0: a WAIT line; 18 or less: a rest
  uint32_t ms;
};

// The tune file's text for the lines, each ending with CR LF.
std::string TuneText(const std::vector<TuneLine>& lines);

struct Tone {
  int64_t onset = 0;   // first sample
  int64_t length = 0;  // in samples
  double frequency = 0;
};

// The tones the tune must sound: where they start, counted from the tune's
// start, how long they last and their frequency, as the PC's timer makes
// them. Tones that follow each other without a pause count as one.
std::vector<Tone> ExpectedTones(const std::vector<TuneLine>& lines, uint32_t rate);

// The sounding stretches of a recording: samples louder than an eighth of
// the loudest one, separated by at least `min_gap` quieter samples, and
// a sample that is not silent on either side. A
// stretch's frequency is measured over its middle, from the exact places
// of its rising edges (a box-filtered square wave puts each edge into one
// sample, whose value tells where in it the edge lies).
std::vector<Tone> FindTones(const std::vector<int16_t>& samples, uint32_t rate, int64_t min_gap = 8);

// How far the found tones are from the expected ones: lengths, and onsets
// relative to the first tone (the output's latency is no error).
struct TimelineErrors {
  bool same_count = false;
  int64_t worst_length = 0;  // samples
  int64_t worst_onset = 0;   // samples
  double worst_frequency = 0;  // Hz
  std::string report;        // one line per tone that is off, for messages
};
TimelineErrors CompareTimelines(const std::vector<Tone>& found, const std::vector<Tone>& expected,
                                int64_t length_tolerance, double frequency_tolerance);

}  // namespace sound
