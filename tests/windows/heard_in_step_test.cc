// zundr.exe under Wine, while the sound it plays through Wine's WASAPI is
// followed as it is heard (a private PulseAudio server's monitor): what
// the program decides and shows keeps in step with the listener, as on
// Linux. A key that comes 25 ms or more before a tone is heard to end
// stops the tune right after that tone; a line written after sound
// appears once it has been heard.
#include <memory>
#include <thread>

#include "tests/sound/live_recording.h"
#include "tests/sound/recording.h"
#include "tests/windows/wine_sound.h"

namespace wine {
namespace {

using sound::Clock;
using sound::LiveRecording;
using sound::TuneLine;

class InStepTest : public WineSoundTest {
 protected:
  void SetUp() override {
    WineSoundTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Record("recording.fifo");
  }

  // Follows what the sink plays from now on, through the fifo `name`.
  void Record(const std::string& name) {
    live_ = std::make_unique<LiveRecording>(Path(name), kRate);
    ASSERT_TRUE(live_->OpenFifo());
    live_->Start();
    std::string error;
    ASSERT_TRUE(server_.StartRecording(Path(name), &error)) << error;
  }

  // A fresh recording for another trial.
  void RecordAgain(int trial) {
    server_.StopRecording(milliseconds(0));
    live_.reset();
    Record("recording" + std::to_string(trial) + ".fifo");
  }

  // The first tone's onset; -1 when no sound came.
  int64_t Onset() { return live_->WaitForSound(0, milliseconds(5000)); }

  // Starts `session` as trial `trial` (from 0), each after the first on
  // a fresh recording; its first tone's onset, -1 when no sound came.
  int64_t StartTrial(int trial, PtySession& session) {
    if (trial > 0) RecordAgain(trial);
    if (HasFatalFailure()) return -1;
    Start(session);
    return Onset();
  }

  std::vector<sound::Tone> Heard() {
    std::this_thread::sleep_for(milliseconds(300));
    return sound::FindTones(live_->Samples(), kRate);
  }

  static double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  }

  // The key came `before_end_ms` before the first tone's heard end. False
  // when Wine underran and another trial may be made (`last` is not set).
  bool ExpectStopsAfterTheFirstTone(PtySession& session, int before_end_ms, bool last);

  std::unique_ptr<LiveRecording> live_;
};

class KeyInStepTest : public InStepTest, public ::testing::WithParamInterface<int> {};

// On a busy machine the test itself may wake too late to type the key
// in time, or Wine underrun (wine_sound.h): that trial tells nothing, and
// another one is made.
constexpr int kKeyTrials = kUnderrunTrials;

TEST_P(KeyInStepTest, KeyShortlyBeforeTheHeardEndStopsAfterThatTone) {
  const int before_end_ms = GetParam();
  WriteFile("tune.txt", sound::TuneText({{440, 1000}, {880, 1000}, {660, 1000}}));
  for (int trial = 0; trial < kKeyTrials; ++trial) {
    PtySession session(SoundOptions({"tune.txt"}));
    int64_t onset = StartTrial(trial, session);
    if (HasFatalFailure()) return;
    if (onset < 0) GTEST_SKIP() << kNoSound;
    int64_t end = onset + kRate;
    ASSERT_TRUE(live_->WaitForSamples(end - kRate * (before_end_ms + 150) / 1000, milliseconds(3000)));
    Clock::time_point key_at = live_->PredictHeardAt(end) - milliseconds(before_end_ms);
    std::this_thread::sleep_until(key_at);
    session.Type("x");
    double late_ms = MsBetween(key_at, Clock::now());
    if (late_ms >= 3) {
      session.Wait(e2e::kEndTimeout);
      if (trial + 1 < kKeyTrials) continue;
      FAIL() << "the test typed the key too late to tell anything, " << late_ms << " ms late in its last trial";
    }
    if (!ExpectStopsAfterTheFirstTone(session, before_end_ms, trial + 1 == kKeyTrials)) continue;
    return;
  }
}

bool InStepTest::ExpectStopsAfterTheFirstTone(PtySession& session, int before_end_ms, bool last) {
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning TUNE.TXT...", "", "Aborted after     1.00 seconds."})))
      << "key " << before_end_ms << " ms before the first tone was heard to end";
  std::vector<sound::Tone> heard = Heard();
  const std::vector<sound::Tone> expected = {{0, kRate, 440.12578}};
  if (!last && WineUnderran(heard, expected)) return false;
  EXPECT_EQ(heard.size(), 1u) << "only the tone that sounded when the key came\n"
                              << sound::CompareTimelines(heard, expected, 0, 0.05).report;
  if (!heard.empty()) {
    EXPECT_EQ(heard[0].length, kRate) << "and all of it";
  }
  return true;
}

INSTANTIATE_TEST_SUITE_P(BeforeTheEnd, KeyInStepTest, ::testing::Values(25, 60),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

struct LineCase {
  const char* name;
  std::vector<TuneLine> tune;
  int key_after_onset_ms;  // < 0: no key
  const char* line;
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineInStepTest : public InStepTest, public ::testing::WithParamInterface<LineCase> {};

// A line seconds after the sound is Wine held up on a busy machine (the
// whole program stood still; once, 10 s), not the program out of step,
// which shows in milliseconds: that trial tells nothing, and another one
// is made.
constexpr double kHeldUpMs = 1000;

TEST_P(LineInStepTest, LineAfterSoundAppearsOnceItIsHeard) {
  const LineCase& c = GetParam();
  WriteFile("tune.txt", sound::TuneText(c.tune));
  for (int trial = 0; trial < kUnderrunTrials; ++trial) {
    PtySession session(SoundOptions({"tune.txt"}));
    int64_t onset = StartTrial(trial, session);
    if (HasFatalFailure()) return;
    if (onset < 0) GTEST_SKIP() << kNoSound;
    if (c.key_after_onset_ms >= 0) {
      std::this_thread::sleep_until(live_->HeardAt(onset) + milliseconds(c.key_after_onset_ms));
      session.Type("x");
    }
    ASSERT_TRUE(session.WaitForOutput(c.line, e2e::kEndTimeout)) << Visible(session.TerminalOutput());
    Clock::time_point shown = Clock::now();
    EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));

    std::vector<sound::Tone> heard = Heard();
    ASSERT_FALSE(heard.empty());
    Clock::time_point sound_end = live_->HeardAt(heard.back().onset + heard.back().length - 1);
    double after_ms = MsBetween(sound_end, shown);
    if (after_ms > kHeldUpMs && trial + 1 < kUnderrunTrials) continue;
    // A little slack for telling when the recorder heard it.
    EXPECT_GE(after_ms, -5) << "\"" << c.line << "\" appeared before the sound had been heard";
    EXPECT_LE(after_ms, 100) << "\"" << c.line << "\" came long after the sound";
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineInStepTest,
    ::testing::Values(
        LineCase{"Total", {{440, 300}, {0, 20}, {660, 10}, {0, 10}, {880, 250}}, -1, " seconds total."},
        LineCase{"AbortReport", {{440, 500}, {660, 500}}, 200, "Aborted after     0.50 seconds."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wine
