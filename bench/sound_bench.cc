// Measures the built zundr: how exactly it keeps the tune's timeline on
// a real sound server, how close to the listener its key check comes, how
// its wall time follows the nominal length, what it costs in CPU (against
// paplay playing the same tune; with the sound server's share, against
// paplay and pacat, bench/whole_cost.h), how fast it starts and reads, and how
// much memory it takes. Every figure comes from this one run, each against
// a baseline measured here too.
//
//   zundr_bench PATH_TO_ZUNDR [SECTION...]
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "bench/whole_cost.h"
#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"
#include "tests/pty/pty_session.h"
#include "tests/sound/live_recording.h"
#include "tests/sound/pulse_server.h"
#include "tests/sound/recording.h"

namespace {

using sound::TuneLine;
using std::chrono::milliseconds;

// What a player needs to reach the private server alone, SDL told to use
// it. (The list is joined from whole strings: a literal pushed onto it
// trips a false overread warning of g++ 12 under link-time optimisation.)
std::vector<std::string> PulsePlayerEnvironment(const sound::PulseServer& server) {
  std::vector<std::string> env = server.ClientEnvironment();
  static const std::string driver = "SDL_AUDIODRIVER=pulseaudio";
  env.push_back(driver);
  return env;
}

using bench::Measure;
using bench::Median;
using bench::Run;
using bench::WriteText;

// A mix of lines that sound nothing, each with its line end, repeated.
struct LineMix {
  const char* name;
  std::vector<std::string> lines;
};

std::vector<LineMix> SilentMixes() {
  std::vector<std::string> spaces, long_lines;
  for (size_t n = 1; n <= 30; ++n) spaces.push_back(std::string(n, ' ') + "\r\n");
  // Longer than the 255 characters of a line that count.
  for (size_t n = 0; n < 20; ++n) long_lines.push_back("; " + std::string(253 + 7 * n, 'x') + "\r\n");
  return {
      {"comments and WAIT 0 lines (34.2 B a line)",
       {"; a comment line, as tune files have them between their phrases\r\n", "WAIT 0\r\n",
        "wait 0 and some words that are never looked at\r\n", "TONES 440 10\r\n", "\r\n",
        ";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n"}},
      {"WAIT 0 and comment lines alone (7.5 B)", {"WAIT 0\r\n", "; comment\r\n", "wait 0\r\n", ";\r\n"}},
      {"dense short lines (12.8 B)",
       {"WAIT 0\r\n", "TONES 440 10\r\n", "; la la la\r\n", "wait 0 ; rest\r\n", "TONE440 1 2 3\r\n"}},
      {"lines of 1 to 30 spaces (17.5 B)", spaces},
      {"lines of 255 to 388 characters (323.5 B)", long_lines},
  };
}

void WriteTune(const std::string& path, const LineMix& mix, size_t bytes) {
  std::string block;
  while (block.size() < 64 * 1024) {
    for (const std::string& line : mix.lines) block += line;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t written = 0; written < bytes; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
  }
}

bool Recorded(sound::PulseServer& server, const std::string& zundr, const std::string& tune,
              const std::string& recording, Run* run) {
  std::string error;
  if (!server.StartRecording(recording, &error)) {
    std::printf("  cannot record: %s\n", error.c_str());
    return false;
  }
  *run = Measure({zundr, tune}, PulsePlayerEnvironment(server));
  server.StopRecording(milliseconds(300));
  return run->ok;
}


// The tune as the player renders it, as a WAV file for paplay.
void WriteTuneWav(const std::string& path, const std::vector<TuneLine>& lines, uint32_t rate) {
  std::vector<int16_t> samples;
  SampleClock clock;
  clock.rate = rate;
  PitTone tone;
  for (const TuneLine& line : lines) {
    uint64_t count = AdvanceSampleClock(&clock, line.ms);
    StartPitTone(&tone, line.hz == 0 ? 0 : PitDivisor(line.hz));
    size_t at = samples.size();
    samples.resize(at + count);
    RenderPitTone(&tone, rate, kToneLevel, samples.data() + at, static_cast<uint32_t>(count));
  }
  auto u32 = [](std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [](std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
  };
  uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string wav = "RIFF";
  u32(&wav, 36 + bytes);
  wav += "WAVEfmt ";
  u32(&wav, 16);
  u16(&wav, 1);  // PCM
  u16(&wav, 1);  // mono
  u32(&wav, rate);
  u32(&wav, rate * 2);
  u16(&wav, 2);
  u16(&wav, 16);
  wav += "data";
  u32(&wav, bytes);
  for (int16_t sample : samples) u16(&wav, static_cast<uint16_t>(sample));
  WriteText(path, wav);
}

// One run of a key typed `before_ms` before the first of three tones of
// `tone_ms` is heard to end, at a terminal. Whether the tune stopped after
// that tone, as it must.
struct KeyRun {
  bool ok = false;
  bool caught = false;
};

KeyRun TypeBeforeHeardEnd(const std::string& zundr, const std::string& dir, sound::PulseServer* server,
                          int before_ms, uint32_t tone_ms) {
  const uint32_t rate = sound::PulseServer::kRate;
  KeyRun result;
  std::string tune = dir + "/keys.txt";
  WriteText(tune, sound::TuneText({{440, tone_ms}, {660, tone_ms}, {880, tone_ms}}));
  pty::SessionOptions options;
  options.program = zundr;
  options.args = {tune};
  std::string recording = dir + (server != nullptr ? "/keys.fifo" : "/keys.raw");
  std::filesystem::remove(recording);
  sound::LiveRecording live(recording, rate);
  if (server != nullptr) {
    for (const std::string& entry : server->ClientEnvironment()) options.env.push_back(entry);
    std::string error;
    if (!live.OpenFifo()) return result;
    live.Start();
    if (!server->StartRecording(recording, &error)) return result;
  } else {
    options.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording};
    live.Start();
  }
  pty::PtySession session(options);
  std::string error;
  if (session.Start(&error)) {
    int64_t onset = live.WaitForSound(0, milliseconds(5000));
    int64_t end = onset + static_cast<int64_t>(rate) * tone_ms / 1000;
    if (onset >= 0 && live.WaitForSamples(end - rate * (before_ms + 150) / 1000, milliseconds(5000))) {
      std::this_thread::sleep_until(live.PredictHeardAt(end) - milliseconds(before_ms));
      session.Type("x");
      pty::ExitStatus status = session.Wait(milliseconds(10000));
      char expected[64];
      std::snprintf(expected, sizeof expected, "Aborted after %8.2f seconds.", tone_ms / 1000.0);
      result.ok = status.exited && status.code == 0;
      result.caught = session.TerminalOutput().find(expected) != std::string::npos;
    }
  }
  if (server != nullptr) server->StopRecording(milliseconds(0));
  return result;
}

// What every section works with, and how many of its targets it missed.
struct Bench {
  std::string zundr;
  std::string dir;
  sound::PulseServer* server = nullptr;  // none: the figures from a recording are missing
  int failures = 0;
};

// Throughput and memory: 100 MB of lines that sound nothing, of each
// mix.
void Throughput(Bench& bench) {
  const std::string& zundr = bench.zundr;
  const std::string big_path = bench.dir + "/big.txt", small_path = bench.dir + "/small.txt";
  const size_t big = 100u << 20, small = 1u << 20;
  const double mb = static_cast<double>(big) / (1 << 20);
  std::printf("throughput: 100 MB of lines that sound nothing, median of 11 runs each, against wc -l on the same file;"
              " memory: largest resident size, median of 5 runs, with a 1 MB and a 100 MB tune\n");
  for (const LineMix& mix : SilentMixes()) {
    WriteTune(big_path, mix, big);
    WriteTune(small_path, mix, small);
    std::vector<double> ours, wc;
    Run big_run, small_run;
    Measure({"/usr/bin/wc", "-l", big_path});  // into the page cache
    // Interleaved, so that a busy spell of the machine falls on both.
    for (int i = 0; i < 11; ++i) {
      wc.push_back(Measure({"/usr/bin/wc", "-l", big_path}).wall);
      big_run = Measure({zundr, big_path});
      ours.push_back(big_run.wall);
    }
    // The resident size varies by some 100 KiB from run to run with the
    // address layout alone.
    std::vector<double> small_rss, big_rss;
    for (int i = 0; i < 5; ++i) {
      small_run = Measure({zundr, small_path});
      small_rss.push_back(static_cast<double>(small_run.max_rss_kb));
      Run run = Measure({zundr, big_path});
      big_rss.push_back(static_cast<double>(run.max_rss_kb));
      big_run.ok = big_run.ok && run.ok;
    }
    double zundr_rate = mb / Median(ours), wc_rate = mb / Median(wc);
    std::printf("  %s: %.0f MB/s; wc -l %.0f MB/s; ratio %.2f (target >= 0.5); memory %.0f KiB and %.0f KiB"
                " (must be the same)\n",
                mix.name, zundr_rate, wc_rate, zundr_rate / wc_rate, Median(small_rss), Median(big_rss));
    if (!big_run.ok || !small_run.ok || zundr_rate < wc_rate / 2) ++bench.failures;
    if (std::fabs(Median(big_rss) - Median(small_rss)) > 128) ++bench.failures;
  }
}

// The timeline, from a recording of the real output.
void Timeline(Bench& bench) {
  const std::string& zundr = bench.zundr;
  const std::string& dir = bench.dir;
  sound::PulseServer& server = *bench.server;
  const uint32_t rate = sound::PulseServer::kRate;
  std::mt19937 random(20240601);
  std::vector<TuneLine> tune;
  for (int i = 0; i < 200; ++i) {
    uint16_t hz = static_cast<uint16_t>(std::uniform_int_distribution<int>(100, 3000)(random));
    uint32_t ms = 10 * static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 50)(random));
    tune.push_back({hz, ms});
    tune.push_back({0, 10 * static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 5)(random))});
  }
  WriteText(dir + "/timeline.txt", sound::TuneText(tune));
  Run run;
  if (Recorded(server, zundr, dir + "/timeline.txt", dir + "/timeline.raw", &run)) {
    std::vector<sound::Tone> found = sound::FindTones(sound::ReadRawSamples(dir + "/timeline.raw"), rate);
    std::vector<sound::Tone> expected = sound::ExpectedTones(tune, rate);
    sound::TimelineErrors errors = sound::CompareTimelines(found, expected, 1, 1e9);
    double worst_pitch = 0;
    for (size_t i = 0; errors.same_count && i < found.size(); ++i) {
      // Pitch only where the tone holds enough periods to measure.
      if (expected[i].length * expected[i].frequency / rate < 20) continue;
      worst_pitch = std::max(worst_pitch, std::fabs(found[i].frequency - expected[i].frequency));
    }
    std::printf("timeline: 200 tones of 10-500 ms through PulseAudio, recorded from its monitor\n");
    if (!errors.same_count) {
      ++bench.failures;
      std::printf("  %s", errors.report.c_str());
    }
    std::printf("  largest error of a tone's length: %lld samples (target <= 1)\n",
                static_cast<long long>(errors.worst_length));
    std::printf("  largest error of an onset:        %lld samples (target <= 1)\n",
                static_cast<long long>(errors.worst_onset));
    std::printf("  largest error of a pitch:         %.4f Hz\n", worst_pitch);
    if (errors.worst_length > 1 || errors.worst_onset > 1) ++bench.failures;
  } else {
    ++bench.failures;
    std::printf("timeline: the run failed\n");
  }
}

// The latency at a key check, from a recording followed live.
void Keys(Bench& bench) {
  const std::string& zundr = bench.zundr;
  const std::string& dir = bench.dir;
  const int offsets[] = {40, 30, 25, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2};
  const int runs = 2;
  std::printf("key check: a key typed N ms before the first of three 1 s tones is heard to end must stop\n"
              "  the tune after that tone; %d runs at each N, caught/runs\n", runs);
  struct Output {
    const char* name;
    sound::PulseServer* server;
  };
  std::vector<Output> outputs;
  if (bench.server != nullptr) outputs.push_back({"PulseAudio", bench.server});
  // PipeWire's pulse server, through libpulse as on a desktop.
  sound::PulseServer pipewire;
  std::string pipewire_name = "PipeWire " + sound::PulseServer::PipeWireVersion();
  std::string error;
  if (!sound::PulseServer::PipeWireAvailable()) {
    std::printf("  PipeWire: not measured (not installed)\n");
  } else if (pipewire.StartPipeWire(&error)) {
    outputs.push_back({pipewire_name.c_str(), &pipewire});
  } else {
    std::printf("  PipeWire: not measured (%s)\n", error.c_str());
  }
  outputs.push_back({"SDL disk writer", nullptr});
  for (const Output& output : outputs) {
    std::string line;
    int lowest_caught = 0;  // every key from here on up was caught
    int first_missed = 0;
    bool ok = true;
    for (int before_ms : offsets) {
      int caught = 0;
      for (int run = 0; run < runs; ++run) {
        KeyRun key = TypeBeforeHeardEnd(zundr, dir, output.server, before_ms, 1000);
        ok = ok && key.ok;
        if (key.caught) ++caught;
      }
      if (caught == runs && first_missed == 0) lowest_caught = before_ms;
      if (caught < runs && first_missed == 0) first_missed = before_ms;
      line += " " + std::to_string(before_ms) + ":" + std::to_string(caught) + "/" + std::to_string(runs);
    }
    std::printf("  %s:%s\n", output.name, line.c_str());
    if (!ok || lowest_caught == 0) {
      ++bench.failures;
      std::printf("  %s: a run failed, or no key was caught\n", output.name);
      continue;
    }
    std::printf("  %s: every key caught from %d ms before the heard end up, the first missed at %d ms:"
                " the check comes %d to %d ms before the tone is heard to end (target <= 20)\n",
                output.name, lowest_caught, first_missed, first_missed, lowest_caught);
    if (lowest_caught > 20) ++bench.failures;
  }
}

// Drift and CPU: 1000 lines of 10 ms.
void Drift(Bench& bench) {
  const std::string& zundr = bench.zundr;
  const std::string& dir = bench.dir;
  const uint32_t rate = sound::PulseServer::kRate;
  std::vector<TuneLine> lines, few;
  for (int i = 0; i < 500; ++i) {
    lines.push_back({static_cast<uint16_t>(i % 2 ? 523 : 440), 10});
    lines.push_back({0, 10});
  }
  few.assign(lines.begin(), lines.begin() + 100);
  WriteText(dir + "/drift.txt", sound::TuneText(lines));
  WriteText(dir + "/few.txt", sound::TuneText(few));
  struct Output {
    const char* name;
    bool recorded;
    std::vector<std::string> env;
  };
  std::vector<Output> outputs;
  if (bench.server != nullptr) {
    outputs.push_back({"PulseAudio", true, PulsePlayerEnvironment(*bench.server)});
  }
  outputs.push_back({"no sound output", false, {"SDL_AUDIODRIVER=none"}});
  std::printf("drift: 1000 lines of 10 ms (500 tones, 500 pauses) against their first 100, median of 5 (7 without sound) runs\n");
  for (const Output& output : outputs) {
    std::vector<double> long_excess, short_excess, cpu_share;
    bool ok = true;
    int64_t audible = 0;
    // The silent runs vary only with the attempt to open SDL: more of them.
    const int repeats = output.recorded ? 5 : 7;
    for (int repeat = 0; repeat < repeats && ok; ++repeat) {
      Run run, short_run;
      std::string recording = dir + "/drift.raw";
      if (output.recorded) {
        ok = Recorded(*bench.server, zundr, dir + "/drift.txt", recording, &run) &&
             Recorded(*bench.server, zundr, dir + "/few.txt", dir + "/few.raw", &short_run);
        std::vector<sound::Tone> found = sound::FindTones(sound::ReadRawSamples(recording), rate);
        if (found.size() != 500) {
          std::printf("  %s: the recording holds %zu tones, not 500\n", output.name, found.size());
          ok = false;
        } else {
          int64_t error = found.back().onset - found.front().onset - 499 * (rate / 50);
          if (std::llabs(error) > std::llabs(audible)) audible = error;
        }
      } else {
        run = Measure({zundr, dir + "/drift.txt"}, output.env);
        short_run = Measure({zundr, dir + "/few.txt"}, output.env);
        ok = run.ok && short_run.ok;
      }
      long_excess.push_back((run.wall - 10.0) * 1000);
      short_excess.push_back((short_run.wall - 1.0) * 1000);
      cpu_share.push_back(100 * run.cpu / run.wall);
    }
    if (!ok) {
      ++bench.failures;
      std::printf("  %s: the run failed\n", output.name);
      continue;
    }
    double growth = Median(long_excess) - Median(short_excess);
    auto spread = [](const std::vector<double>& values) {
      return *std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end());
    };
    std::printf("  %s: wall time minus nominal %+.1f ms (runs spread over %.1f ms); for the first 100 lines"
                " alone %+.1f ms (opening the output, its latency, the drain); growth over 900 lines"
                " %+.1f ms\n",
                output.name, Median(long_excess), spread(long_excess), Median(short_excess), growth);
    if (output.recorded) {
      // Through a buffered output the process starts and ends at the
      // output's buffer boundaries, so its wall time varies by up to a
      // buffer from run to run; what is heard is the recording.
      std::printf("  %s: drift heard, last onset minus first in the recording against 499 x 20 ms:"
                  " %+lld samples (target <= 5 ms = %u samples)\n",
                  output.name, static_cast<long long>(audible), 5 * rate / 1000);
      if (std::llabs(audible) > 5 * rate / 1000) ++bench.failures;
    } else {
      std::printf("  %s: drift %+.1f ms (target <= 5)\n", output.name, growth);
      if (std::fabs(growth) > 5) ++bench.failures;
    }
    std::printf("  %s: CPU while playing %.2f %% of wall time (target <= 1 %%)\n", output.name,
                Median(cpu_share));
    if (Median(cpu_share) > 1.0) ++bench.failures;
  }
}

// CPU through PulseAudio, against paplay of the same tune.
void Cpu(Bench& bench) {
  const std::string& zundr = bench.zundr;
  const std::string& dir = bench.dir;
  sound::PulseServer& server = *bench.server;
  const uint32_t rate = sound::PulseServer::kRate;
  struct CpuTune {
    const char* name;
    std::vector<TuneLine> lines;
    double target;  // percent of wall time
  };
  std::vector<TuneLine> short_lines, long_tones;
  for (int i = 0; i < 500; ++i) {
    short_lines.push_back({static_cast<uint16_t>(i % 2 ? 523 : 440), 10});
    short_lines.push_back({0, 10});
  }
  for (int i = 0; i < 10; ++i) long_tones.push_back({static_cast<uint16_t>(440 + 40 * i), 1000});
  const CpuTune tunes[] = {{"1000 lines of 10 ms", short_lines, 1.0}, {"10 tones of 1 s", long_tones, 0.5}};
  const int repeats = 3;
  std::printf("CPU through PulseAudio: user + system time over wall time, median of %d runs; paplay plays the"
              " same tune from a WAV\n", repeats);
  for (const CpuTune& tune : tunes) {
    std::string text = dir + "/cpu.txt", wav = dir + "/cpu.wav";
    WriteText(text, sound::TuneText(tune.lines));
    WriteTuneWav(wav, tune.lines, rate);
    std::vector<double> ours, paplay;
    bool ok = true;
    for (int repeat = 0; repeat < repeats && ok; ++repeat) {
      for (int program = 0; program < 2; ++program) {
        std::string error;
        ok = ok && server.StartRecording(dir + "/cpu.raw", &error);
        Run run = program == 0 ? Measure({zundr, text}, server.ClientEnvironment())
                               : Measure({"/usr/bin/paplay", wav}, server.ClientEnvironment());
        server.StopRecording(milliseconds(0));
        ok = ok && run.ok;
        (program == 0 ? ours : paplay).push_back(100 * run.cpu / run.wall);
      }
    }
    if (!ok) {
      ++bench.failures;
      std::printf("  %s: a run failed\n", tune.name);
      continue;
    }
    std::printf("  %s: zundr %.2f %%, paplay %.2f %%, ratio %.2f (target <= %.1f %%)\n", tune.name, Median(ours),
                Median(paplay), Median(ours) / Median(paplay), tune.target);
    if (Median(ours) > tune.target) ++bench.failures;
  }
}

// The whole cost, own and the server's, against paplay and pacat.
void Cost(Bench& bench) { bench.failures += bench::WholeCost(bench.zundr, bench.dir); }

// Start: the no-argument run against /bin/true.
void StartUp(Bench& bench) {
  const std::string& zundr = bench.zundr;
  std::vector<double> ours, baseline;
  for (int i = 0; i < 300; ++i) {
    baseline.push_back(Measure({"/bin/true"}).wall);
    ours.push_back(Measure({zundr}).wall);
  }
  double zundr_ms = Median(ours) * 1000, true_ms = Median(baseline) * 1000;
  std::printf("start: the no-argument run (banner and usage line), median of 300: %.2f ms;"
              " /bin/true %.2f ms; ratio %.2f (target <= 2 ms)\n",
              zundr_ms, true_ms, zundr_ms / true_ms);
  if (zundr_ms > 2.0) ++bench.failures;

  // With no sound output anywhere (no server named or found, an empty
  // home and runtime folder; a machine with a sound card still has one),
  // a 10 ms tune costs its 10 ms and little more than the start.
  std::string empty = bench.dir + "/nothing";
  mkdir(empty.c_str(), 0700);
  WriteText(bench.dir + "/ten.txt", "TONE 440 1\r\n");
  const std::vector<std::string> no_output = {"PULSE_SERVER=", "DISPLAY=", "HOME=" + empty, "XDG_RUNTIME_DIR=" + empty,
                                              "SDL_AUDIODRIVER="};
  std::vector<double> tune, bare;
  for (int i = 0; i < 100; ++i) {
    bare.push_back(Measure({zundr}, no_output).wall);
    tune.push_back(Measure({zundr, bench.dir + "/ten.txt"}, no_output).wall);
  }
  double tune_ms = Median(tune) * 1000, bare_ms = Median(bare) * 1000;
  std::printf("no output: a 10 ms tune, median of 100: %.2f ms; the no-argument run %.2f ms; difference %.2f ms"
              " (target <= 12 ms)\n",
              tune_ms, bare_ms, tune_ms - bare_ms);
  if (tune_ms - bare_ms > 12.0) ++bench.failures;
}

struct Section {
  const char* name;
  bool needs_server;
  void (*run)(Bench& bench);
};

// In this order. Throughput comes first of all, before the sound server
// starts: a child's largest resident size counts the forked copy of this
// process before its exec, so it is measured while this process is still
// small.
const Section kSections[] = {
    {"throughput", false, &Throughput}, {"timeline", true, &Timeline}, {"keys", false, &Keys},
    {"drift", false, &Drift},           {"cpu", true, &Cpu},           {"cost", false, &Cost},
    {"start", false, &StartUp},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH_TO_ZUNDR [throughput|timeline|keys|drift|cpu|cost|start ...]\n", argv[0]);
    return 2;
  }
  Bench bench;
  bench.zundr = std::filesystem::absolute(argv[1]).string();
  // Sections named after the binary run alone; none named: all of them.
  auto wanted = [&](const char* section) {
    if (argc == 2) return true;
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == section) return true;
    }
    return false;
  };
  const char* tmp = getenv("TMPDIR");
  bench.dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zundr-bench-XXXXXX";
  if (mkdtemp(bench.dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  sound::PulseServer server;
  bool server_tried = false;
  for (const Section& section : kSections) {
    if (!wanted(section.name)) continue;
    if (section.run != &Throughput && !server_tried) {
      server_tried = true;
      std::string error;
      if (sound::PulseServer::Available() && server.Start(&error)) {
        bench.server = &server;
      } else {
        std::printf("no sound server (%s): the figures from a recording are missing\n", error.c_str());
      }
    }
    if (section.needs_server && bench.server == nullptr) continue;
    section.run(bench);
  }

  std::error_code ignored;
  std::filesystem::remove_all(bench.dir, ignored);
  std::printf("%s\n", bench.failures == 0 ? "all targets met" : "some targets missed");
  return bench.failures == 0 ? 0 : 1;
}
