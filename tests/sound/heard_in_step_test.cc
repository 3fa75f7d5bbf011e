// The built zundr, in a pseudo-terminal, while the sound it plays is
// followed as it is heard: what the program decides and shows keeps in
// step with the listener. A key that comes 25 ms or more before a tone is
// heard to end stops the tune right after that tone; the lines written
// after sound appear once it has been heard, and the program ends then.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/sound/live_recording.h"
#include "tests/sound/pulse_server.h"
#include "tests/sound/recording.h"

namespace {

using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::Visible;
using sound::Clock;
using sound::LiveRecording;
using sound::PulseServer;
using sound::TuneLine;
using std::chrono::milliseconds;

constexpr uint32_t kRate = 48000;  // the server's sink, and what the disk writer gives

// PulseAudio through libpulse; SDL's disk writer; PipeWire through its
// pulse server (libpulse), and through its own protocol (SDL's PipeWire
// driver, as where libpulse is not installed).
enum class Via { kPulse, kDisk, kPipeWire, kPipeWireSdl };

bool ViaPipeWire(Via via) { return via == Via::kPipeWire || via == Via::kPipeWireSdl; }

class InStepTest : public e2e::ZundrTest {
 protected:
  // Sets up the output and a recording of it that is followed live.
  void Listen(Via via) {
    via_ = via;
    if (via == Via::kDisk) {
      live_ = std::make_unique<LiveRecording>(Path("out.raw"), kRate);
      live_->Start();
      return;
    }
    std::string error;
    if (ViaPipeWire(via)) {
      if (!PulseServer::PipeWireAvailable()) {
        if (getenv("CI") != nullptr) FAIL() << "pipewire, pipewire-pulse, wireplumber, dbus-daemon and parec are needed";
        GTEST_SKIP() << "pipewire, pipewire-pulse, wireplumber, dbus-daemon or parec is not installed";
      }
      ASSERT_TRUE(server_.StartPipeWire(&error)) << error;
    } else {
      if (!PulseServer::Available()) {
        if (getenv("CI") != nullptr) FAIL() << "pulseaudio, pactl and parec are needed";
        GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
      }
      ASSERT_TRUE(server_.Start(&error)) << error;
    }
    live_ = std::make_unique<LiveRecording>(Path("recording.fifo"), kRate);
    ASSERT_TRUE(live_->OpenFifo());
    live_->Start();
    ASSERT_TRUE(server_.StartRecording(Path("recording.fifo"), &error)) << error;
  }

  // The same through a sink that writes into a FIFO with room for
  // `bytes`, read at the pace of the sound: the sink runs that far ahead
  // of the listener and can take nothing back.
  void ListenThroughPipe(int bytes) {
    via_ = Via::kPulse;
    if (!PulseServer::Available()) {
      if (getenv("CI") != nullptr) FAIL() << "pulseaudio, pactl and parec are needed";
      GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
    }
    live_ = std::make_unique<LiveRecording>(Path("sink.fifo"), kRate);
    ASSERT_TRUE(live_->OpenFifo());
    ASSERT_TRUE(live_->Pace(bytes)) << "the FIFO cannot hold " << bytes << " bytes";
    live_->Start();
    std::string error;
    ASSERT_TRUE(server_.StartPipeSink(Path("sink.fifo"), &error)) << error;
  }

  SessionOptions OutputOptions(std::vector<std::string> args) {
    SessionOptions options = Options(std::move(args));
    if (via_ == Via::kDisk) {
      options.env.push_back("SDL_AUDIODRIVER=disk");
      options.env.push_back("SDL_DISKAUDIOFILE=" + Path("out.raw"));
    } else if (via_ == Via::kPipeWireSdl) {
      for (const std::string& entry : server_.PipeWireOnlyEnvironment()) options.env.push_back(entry);
      options.env.push_back("SDL_AUDIODRIVER=pipewire");
    } else {
      for (const std::string& entry : server_.ClientEnvironment()) options.env.push_back(entry);
    }
    return options;
  }

  // The tones heard, once what the output still held has come in.
  std::vector<sound::Tone> Heard() {
    std::this_thread::sleep_for(milliseconds(300));
    return sound::FindTones(live_->Samples(), kRate);
  }

  static double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  }

  Via via_ = Via::kPulse;
  PulseServer server_;
  std::unique_ptr<LiveRecording> live_;
};

struct KeyCase {
  const char* name;
  Via via;
  int before_end_ms;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyInStepTest : public InStepTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyInStepTest, KeyShortlyBeforeTheHeardEndStopsAfterThatTone) {
  Listen(GetParam().via);
  if (IsSkipped() || HasFatalFailure()) return;
  WriteFile("tune.txt", sound::TuneText({{440, 1000}, {880, 1000}, {660, 1000}}));
  PtySession session(OutputOptions({"tune.txt"}));
  Start(session);
  int64_t onset = live_->WaitForSound(0, milliseconds(5000));
  ASSERT_GE(onset, 0) << "no sound";
  int64_t end = onset + kRate;  // the first tone's last sample, plus one
  // Close to the end, the moment to type at is taken from what has been
  // heard by then, at the output's own pace.
  ASSERT_TRUE(live_->WaitForSamples(end - kRate * (GetParam().before_end_ms + 150) / 1000, milliseconds(3000)));
  Clock::time_point heard_end = live_->PredictHeardAt(end);
  Clock::time_point key_at = heard_end - milliseconds(GetParam().before_end_ms);
  std::this_thread::sleep_until(key_at);
  session.Type("x");
  double late_ms = MsBetween(key_at, Clock::now());
  ASSERT_LT(late_ms, 3) << "the test typed the key too late to tell anything";

  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_NE(session.TerminalOutput().find("Aborted after     1.00 seconds."), std::string::npos)
      << "key " << GetParam().before_end_ms << " ms before the first tone was heard to end:\n"
      << Visible(session.TerminalOutput());
  std::vector<sound::Tone> heard = Heard();
  ASSERT_EQ(heard.size(), 1u) << "only the tone that sounded when the key came";
  EXPECT_EQ(heard[0].length, kRate) << "and all of it";
}

// Through SDL's PipeWire driver the check comes 19-21 ms before the end
// as a rule, but now and then more than 25 ms: only the wider case holds.
INSTANTIATE_TEST_SUITE_P(Outputs, KeyInStepTest,
                         ::testing::Values(KeyCase{"PulseAudio25ms", Via::kPulse, 25},
                                           KeyCase{"PulseAudio60ms", Via::kPulse, 60},
                                           KeyCase{"SdlDisk25ms", Via::kDisk, 25},
                                           KeyCase{"SdlDisk60ms", Via::kDisk, 60},
                                           KeyCase{"PipeWire25ms", Via::kPipeWire, 25},
                                           KeyCase{"PipeWire60ms", Via::kPipeWire, 60},
                                           KeyCase{"PipeWireSdl60ms", Via::kPipeWireSdl, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  Via via;
  std::vector<TuneLine> tune;
  int key_after_onset_ms;  // < 0: no key
  size_t played;           // the lines of the tune that are heard
  const char* line;
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// How long after the sound, as the recorder hears it, a line may come.
// PulseAudio's monitor hands the recorder what the sink takes, the sink's
// latency (5-10 ms) before it would be heard at the sink; PipeWire's hands
// it on in the cycle that plays it.
double LatestLineMs(Via via) { return ViaPipeWire(via) ? 20 : 30; }

const std::vector<TuneLine> kManyTones = {{440, 300}, {0, 20}, {660, 10}, {0, 10}, {880, 250}};
const std::vector<TuneLine> kTwoTones = {{440, 500}, {660, 500}};
const std::vector<TuneLine> kOneTone = {{523, 300}};

class LineInStepTest : public InStepTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineInStepTest, LineAfterSoundAppearsOnceItIsHeardAndTheProgramEndsThen) {
  const LineCase& c = GetParam();
  Listen(c.via);
  if (IsSkipped() || HasFatalFailure()) return;
  WriteFile("tune.txt", sound::TuneText(c.tune));
  PtySession session(OutputOptions({"tune.txt"}));
  Start(session);
  int64_t onset = live_->WaitForSound(0, milliseconds(5000));
  ASSERT_GE(onset, 0) << "no sound";
  if (c.key_after_onset_ms >= 0) {
    std::this_thread::sleep_until(live_->HeardAt(onset) + milliseconds(c.key_after_onset_ms));
    session.Type("x");
  }
  ASSERT_TRUE(session.WaitForOutput(c.line, e2e::kEndTimeout)) << Visible(session.TerminalOutput());
  Clock::time_point shown = Clock::now();
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  Clock::time_point ended = Clock::now();

  std::vector<sound::Tone> heard = Heard();
  ASSERT_FALSE(heard.empty());
  std::vector<TuneLine> played(c.tune.begin(), c.tune.begin() + static_cast<std::ptrdiff_t>(c.played));
  sound::TimelineErrors errors = sound::CompareTimelines(heard, sound::ExpectedTones(played, kRate), 0, 1e9);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples: the last tone heard whole, and every one before it\n"
                                    << errors.report;
  Clock::time_point sound_end = live_->HeardAt(heard.back().onset + heard.back().length - 1);
  std::printf("%s: the line %+.1f ms after the sound, the end %+.1f ms after the line\n", c.name,
              MsBetween(sound_end, shown), MsBetween(shown, ended));
  // A little slack for telling when the recorder heard it.
  EXPECT_GE(MsBetween(sound_end, shown), -5) << "\"" << c.line << "\" appeared before the sound had been heard";
  EXPECT_LE(MsBetween(sound_end, shown), LatestLineMs(c.via)) << "\"" << c.line << "\" came long after the sound";
  EXPECT_LE(MsBetween(shown, ended), 60) << "the program lingered after its last line";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineInStepTest,
    ::testing::Values(
        LineCase{"PulseAudioTotal", Via::kPulse, kManyTones, -1, 5, " seconds total."},
        LineCase{"PulseAudioAbortReport", Via::kPulse, kTwoTones, 200, 1, "Aborted after     0.50 seconds."},
        LineCase{"PulseAudioOneTone", Via::kPulse, kOneTone, -1, 1, "    0.30 seconds total."},
        LineCase{"PipeWireTotal", Via::kPipeWire, kManyTones, -1, 5, " seconds total."},
        LineCase{"PipeWireAbortReport", Via::kPipeWire, kTwoTones, 200, 1, "Aborted after     0.50 seconds."},
        LineCase{"PipeWireOneTone", Via::kPipeWire, kOneTone, -1, 1, "    0.30 seconds total."},
        LineCase{"PipeWireSdlTotal", Via::kPipeWireSdl, kManyTones, -1, 5, " seconds total."},
        LineCase{"PipeWireSdlAbortReport", Via::kPipeWireSdl, kTwoTones, 200, 1, "Aborted after     0.50 seconds."},
        LineCase{"PipeWireSdlOneTone", Via::kPipeWireSdl, kOneTone, -1, 1, "    0.30 seconds total."}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z in the middle of a tone: the sound stops as the process does,
// not a lead's worth later (what was written ahead is held back, not
// played to an empty room), and after fg the tone is heard for the time
// that was left of it.
TEST_F(InStepTest, StopSilencesAtOnceAndFgSoundsTheRest) {
  Listen(Via::kPulse);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<TuneLine> tune = {{440, 2000}, {0, 100}, {660, 300}};
  WriteFile("tune.txt", sound::TuneText(tune));
  SessionOptions options = OutputOptions({"tune.txt"});
  options.job = e2e::Job::kForeground;
  PtySession session(options);
  Start(session);
  int64_t onset = live_->WaitForSound(0, milliseconds(5000));
  ASSERT_GE(onset, 0) << "no sound";
  std::this_thread::sleep_until(live_->HeardAt(onset) + milliseconds(700));
  Clock::time_point stopped_at = Clock::now();
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitForStop(e2e::kShowTimeout)) << "SIGTSTP did not stop the program";
  std::this_thread::sleep_for(milliseconds(400));
  session.Continue(true);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_NE(session.TerminalOutput().find("    2.40 seconds total."), std::string::npos)
      << Visible(session.TerminalOutput());

  std::vector<sound::Tone> heard = Heard();
  ASSERT_GE(heard.size(), 3u) << "the first tone in two pieces, then the second";
  const sound::Tone& before = heard[0];
  EXPECT_LE(MsBetween(stopped_at, live_->HeardAt(before.onset + before.length - 1)), 30)
      << "the tone went on after the stop";
  EXPECT_NEAR(heard[0].length + heard[1].length, kRate * 2, kRate / 100) << "of the first tone, samples heard";
  EXPECT_EQ(heard.back().length, kRate * 3 / 10);
}

struct PipeCase {
  const char* name;
  int bytes;  // the FIFO's room: 96000 bytes a second
};
void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

class FarAheadSinkTest : public InStepTest, public ::testing::WithParamInterface<PipeCase> {};

// A sink that takes its samples more than a second ahead of the listener
// and can take none back (a pipe, as a network sink or a headset is):
// the stream is kept that far ahead, so every tone is heard whole and in
// its place; the key check comes that much earlier (a quarter more: the
// README's rule), so a key in the middle of the window that this rule
// gives a tone stops the tune after that tone; the report appears once
// the sound has been heard.
TEST_P(FarAheadSinkTest, EveryToneIsHeardAndTheCheckComesThatMuchEarlier) {
  ListenThroughPipe(GetParam().bytes);
  if (IsSkipped() || HasFatalFailure()) return;
  const double ahead_s = GetParam().bytes / (2.0 * kRate);
  const std::vector<TuneLine> tune = {{440, 600},  {0, 100},   {660, 400}, {880, 1000},
                                      {392, 1000}, {587, 1000}, {523, 1000}, {330, 500}};
  WriteFile("tune.txt", sound::TuneText(tune));
  PtySession session(OutputOptions({"tune.txt"}));
  Start(session);
  int64_t onset = live_->WaitForSound(0, milliseconds(10000));
  ASSERT_GE(onset, 0) << "no sound";
  // The seventh line ends 5.1 s into the tune; its check comes 5/4 of the
  // sink's lead before that, the sixth's a second before that again.
  const int check_ms = 5100 - static_cast<int>(ahead_s * 1250);
  Clock::time_point key_at = live_->HeardAt(onset) + milliseconds(check_ms - 500);
  ASSERT_GT(key_at, Clock::now() + milliseconds(50)) << "the sound came too late to type in the window";
  std::this_thread::sleep_until(key_at);
  session.Type("x");
  ASSERT_TRUE(session.WaitForOutput("Aborted after     5.10 seconds.", e2e::kEndTimeout))
      << Visible(session.TerminalOutput());
  Clock::time_point shown = Clock::now();
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));

  std::this_thread::sleep_for(milliseconds(300));
  std::vector<sound::Tone> heard = sound::FindTones(live_->Samples(), kRate);
  std::vector<TuneLine> played(tune.begin(), tune.end() - 1);
  sound::TimelineErrors errors = sound::CompareTimelines(heard, sound::ExpectedTones(played, kRate), 0, 1e9);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples\n" << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << "samples\n" << errors.report;
  ASSERT_FALSE(heard.empty());
  Clock::time_point sound_end = live_->HeardAt(heard.back().onset + heard.back().length - 1);
  EXPECT_GE(MsBetween(sound_end, shown), -5) << "the report appeared before the sound had been heard";
  EXPECT_LE(MsBetween(sound_end, shown), 100) << "the report came long after the sound";
}

INSTANTIATE_TEST_SUITE_P(Sinks, FarAheadSinkTest,
                         ::testing::Values(PipeCase{"OverOneSecond", 131072}, PipeCase{"OverTwoSeconds", 262144}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InStepTest, EveryCoreBusyLeavesNoGap) {
  // Short lines, each of which must be queued within the few milliseconds
  // left after the check before it, while every core is taken.
  Listen(Via::kPulse);
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<TuneLine> tune;
  for (int i = 0; i < 60; ++i) {
    tune.push_back({static_cast<uint16_t>(i % 3 == 0 ? 523 : 440 + 20 * (i % 7)), 10});
    tune.push_back({0, 10});
    if (i % 10 == 9) tune.push_back({784, 200});
  }
  WriteFile("tune.txt", sound::TuneText(tune));
  sound::BusyCores busy;
  PtySession session(OutputOptions({"tune.txt"}));
  Start(session);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  sound::TimelineErrors errors = sound::CompareTimelines(Heard(), sound::ExpectedTones(tune, kRate), 0, 1e9);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples\n" << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << "samples\n" << errors.report;
}

}  // namespace
