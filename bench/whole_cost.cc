#include "bench/whole_cost.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "bench/process_cpu.h"
#include "tests/pty/pty_session.h"
#include "tests/sound/pulse_server.h"
#include "tests/sound/recording.h"

namespace bench {

namespace {

using sound::TuneLine;
using std::chrono::milliseconds;

// A server's CPU is taken from the player's start to this long after its
// end: what the stream's end costs the server comes after the player has
// gone.
constexpr milliseconds kLinger(300);
constexpr int kRepeats = 3;
constexpr double kGoal = 1.5;  // own + server against paplay's

// One run: CPU seconds of the player and of the server, and the player's
// wall time.
struct Cost {
  bool ok = false;
  double own = 0, server = 0, wall = 0;
  std::string failure;  // what went wrong, when not ok
};

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// zundr at a terminal of its own, as a user runs it, so that it checks
// for keys as it does there. Its CPU is what the benchmark's children
// reaped during the run spent: it alone is reaped then.
Cost ZundrAtTerminal(const std::string& zundr, const std::string& tune, const sound::PulseServer& server) {
  Cost cost;
  pty::SessionOptions options;
  options.program = zundr;
  options.args = {tune};
  options.env = server.ClientEnvironment();
  pty::PtySession session(options);
  rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  double server_before = ProcessesCpuSeconds(server.ServerProcesses());
  std::string error;
  if (!session.Start(&error)) {
    cost.failure = "zundr: " + error;
    return cost;
  }
  pty::ExitStatus status = session.Wait(milliseconds(120000));
  getrusage(RUSAGE_CHILDREN, &after);
  std::this_thread::sleep_for(kLinger);
  double server_after = ProcessesCpuSeconds(server.ServerProcesses());
  cost.wall = static_cast<double>(session.Elapsed().count()) / 1000;
  cost.own = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_stime);
  cost.server = server_after - server_before;
  bool total = session.TerminalOutput().find("seconds total.") != std::string::npos;
  cost.ok = status.exited && status.code == 0 && server_before >= 0 && server_after >= 0 && total;
  if (!cost.ok) cost.failure = "zundr: " + pty::Describe(status) + (total ? "" : ", no total line");
  return cost;
}

// paplay or pacat, without a terminal.
Cost Client(const std::vector<std::string>& args, const sound::PulseServer& server) {
  Cost cost;
  double server_before = ProcessesCpuSeconds(server.ServerProcesses());
  Run run = Measure(args, server.ClientEnvironment(), 120);
  std::this_thread::sleep_for(kLinger);
  double server_after = ProcessesCpuSeconds(server.ServerProcesses());
  cost.ok = run.ok && server_before >= 0 && server_after >= 0;
  if (!cost.ok) cost.failure = args[0] + (run.ok ? ": the server is gone" : ": failed");
  cost.own = run.cpu;
  cost.server = server_after - server_before;
  cost.wall = run.wall;
  return cost;
}

// Own and server CPU as percent of the player's wall time, median of the
// runs; the ratios come from the medians of their sums.
struct Share {
  double own, server, total;
};

Share MedianShare(const std::vector<Cost>& costs) {
  std::vector<double> own, server, total;
  for (const Cost& cost : costs) {
    own.push_back(100 * cost.own / cost.wall);
    server.push_back(100 * cost.server / cost.wall);
    total.push_back(100 * (cost.own + cost.server) / cost.wall);
  }
  return {Median(own), Median(server), Median(total)};
}

struct Tune {
  const char* name;
  std::vector<TuneLine> lines;
};

std::vector<Tune> Tunes() {
  std::vector<Tune> tunes = {{"500 tones of 10 ms", {}}, {"50 tones of 100 ms", {}}, {"5 tones of 1 s", {}}};
  const uint32_t lengths[] = {10, 100, 1000};
  for (size_t i = 0; i < tunes.size(); ++i) {
    for (uint32_t at = 0; at < 5000; at += lengths[i]) {
      tunes[i].lines.push_back({static_cast<uint16_t>(at / lengths[i] % 2 ? 523 : 440), lengths[i]});
    }
  }
  return tunes;
}

// The figures on one server; the number of targets missed.
int OnServer(const char* name, bool goal, const std::string& zundr, const std::string& dir,
             const sound::PulseServer& server) {
  const std::string zundr_wav = (std::filesystem::path(zundr).parent_path() / "zundr-wav").string();
  int missed = 0;
  for (const Tune& tune : Tunes()) {
    const std::string text = dir + "/cost.txt", wav = dir + "/cost.wav";
    WriteText(text, sound::TuneText(tune.lines));
    if (!Measure({zundr_wav, text, wav}).ok) {
      std::printf("  %s, %s: zundr-wav failed\n", name, tune.name);
      ++missed;
      continue;
    }
    std::vector<Cost> ours, paplay, pacat;
    bool ok = true;
    std::string failure;
    // Interleaved, so that a busy spell of the machine falls on all three.
    for (int repeat = 0; repeat < kRepeats && ok; ++repeat) {
      ours.push_back(ZundrAtTerminal(zundr, text, server));
      paplay.push_back(Client({"/usr/bin/paplay", wav}, server));
      pacat.push_back(Client({"/usr/bin/pacat", "--latency-msec=20", "--file-format=wav", wav}, server));
      for (const std::vector<Cost>* costs : {&ours, &paplay, &pacat}) {
        if (!costs->back().ok && ok) failure = costs->back().failure;
        ok = ok && costs->back().ok;
      }
    }
    if (!ok) {
      std::printf("  %s, %s: a run failed (%s)\n", name, tune.name, failure.c_str());
      ++missed;
      continue;
    }
    Share z = MedianShare(ours), p = MedianShare(paplay), c = MedianShare(pacat);
    double against_paplay = z.total / p.total;
    const char* verdict = !goal ? "no goal here" : against_paplay <= kGoal ? "goal <= 1.5: met" : "goal <= 1.5: missed";
    std::printf("  %s, %s: zundr %.2f + %.2f = %.2f %%; paplay %.2f + %.2f = %.2f %%; pacat %.2f + %.2f = %.2f %%;"
                " zundr against paplay %.2f (%s), against pacat %.2f\n",
                name, tune.name, z.own, z.server, z.total, p.own, p.server, p.total, c.own, c.server, c.total,
                against_paplay, verdict, z.total / c.total);
    if (goal && against_paplay > kGoal) ++missed;
  }
  return missed;
}

}  // namespace

int WholeCost(const std::string& zundr, const std::string& dir) {
  std::printf("whole cost: own + server CPU (the player's, and the server's from the player's start to %lld ms after"
              " its end) over the player's wall time, median of %d runs; zundr at a terminal, no recorder; paplay and"
              " pacat --latency-msec=20 play the tune as zundr-wav renders it\n",
              static_cast<long long>(kLinger.count()), kRepeats);
  int missed = 0;
  {
    sound::PulseServer pulse;
    std::string error;
    if (sound::PulseServer::Available() && pulse.StartPlainSink(&error)) {
      missed += OnServer("PulseAudio", true, zundr, dir, pulse);
    } else {
      std::printf("  PulseAudio: not measured (%s)\n", error.empty() ? "not installed" : error.c_str());
    }
  }
  sound::PulseServer pipewire;
  std::string error;
  if (sound::PulseServer::PipeWireAvailable() && pipewire.StartPipeWire(&error)) {
    std::string label = "PipeWire " + sound::PulseServer::PipeWireVersion();
    missed += OnServer(label.c_str(), false, zundr, dir, pipewire);
  } else {
    std::printf("  PipeWire: not measured (%s)\n", error.empty() ? "not installed" : error.c_str());
  }
  return missed;
}

}  // namespace bench
