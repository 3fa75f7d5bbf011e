// zundr.exe under Wine playing through a private PulseAudio server (the
// one the Linux sound tests use), through Wine's WASAPI, while the
// server's recorder takes down what the sink plays.
#include <signal.h>

#include <thread>

#include "tests/sound/recording.h"
#include "tests/windows/wine_sound.h"

namespace wine {
namespace {

using sound::TuneLine;

class RecordedTest : public WineSoundTest {
 protected:
  void SetUp() override {
    WineSoundTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Record(0);
  }

  void Record(int trial) {
    recording_ = Path("recording" + std::to_string(trial) + ".raw");
    std::string error;
    ASSERT_TRUE(server_.StartRecording(recording_, &error)) << error;
  }

  std::vector<sound::Tone> Recorded() {
    server_.StopRecording(milliseconds(300));
    return sound::FindTones(sound::ReadRawSamples(recording_), kRate);
  }

  // Plays `tune`, typing a key 300 ms after the announcement when
  // `key`, and returns what was heard, from a trial in which Wine did
  // not underrun where it can: its lines are checked in every trial.
  std::vector<sound::Tone> PlayAndRecord(const std::vector<TuneLine>& tune, const std::vector<sound::Tone>& expected,
                                         bool key, const std::vector<std::string>& lines) {
    WriteFile("tune.txt", sound::TuneText(tune));
    std::vector<sound::Tone> heard;
    for (int trial = 0; trial < kUnderrunTrials; ++trial) {
      if (trial > 0) Record(trial);
      PtySession session(SoundOptions({"tune.txt"}));
      Start(session);
      if (key) {
        EXPECT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
        std::this_thread::sleep_for(milliseconds(300));
        TypeWhenWineReads(session, "x");
      }
      EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
      EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())), Listed(AfterBanner(lines)));
      heard = Recorded();
      if (!WineUnderran(heard, expected)) break;
    }
    return heard;
  }

  std::string recording_;
};

TEST_F(RecordedTest, EveryToneHasItsPitchLengthAndPlace) {
  const std::vector<TuneLine> tune = {
      {440, 300}, {0, 100}, {262, 130}, {0, 20}, {1000, 70}, {0, 50}, {18, 100},
      {2000, 40}, {0, 10},  {523, 500}, {0, 10}, {100, 300}, {0, 40}, {330, 250},
  };
  const std::vector<sound::Tone> expected = sound::ExpectedTones(tune, kRate);
  std::vector<sound::Tone> heard =
      PlayAndRecord(tune, expected, false, {"Scanning TUNE.TXT...", "", "    1.92 seconds total."});
  if (heard.empty()) GTEST_SKIP() << kNoSound;
  sound::TimelineErrors errors = sound::CompareTimelines(heard, expected, 0, 0.01);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples\n" << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << "samples\n" << errors.report;
  EXPECT_LE(errors.worst_frequency, 0.01) << "Hz\n" << errors.report;
}

TEST_F(RecordedTest, KeyStopsTheTuneAfterTheWholeToneAndTheReportFollowsIt) {
  std::vector<sound::Tone> heard = PlayAndRecord({{440, 1000}, {880, 1000}}, {{0, kRate, 440.12578}}, true,
                                                 {"Scanning TUNE.TXT...", "", "Aborted after     1.00 seconds."});
  if (heard.empty()) GTEST_SKIP() << kNoSound;
  ASSERT_EQ(heard.size(), 1u) << "only the tone that sounded when the key came";
  EXPECT_EQ(heard[0].length, kRate) << "and all of it";
  EXPECT_NEAR(heard[0].frequency, 440.12578, 0.05);
}

// In the middle of the tune the server stops answering, or answers but
// stops playing the stream: Wine's stream then stops taking samples, or
// its place stops moving. The player gives it up within its bounded
// waits, asks nothing more of it (a Stop would wait for the server), and
// plays the rest on the clock.
TEST_F(WineSoundTest, HungServerDoesNotHoldTheTuneUp) {
  for (const sound::PulseServer::Hang& hang : sound::PulseServer::kHangs) {
    SCOPED_TRACE(hang.name);
    WriteFile("tune.txt", sound::TuneText({{440, 1000}, {660, 1000}, {880, 1000}}));
    PtySession session(SoundOptions({"tune.txt"}));
    Start(session);
    ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
    // From the line before the first tone: Wine's own start, which takes
    // a second or two on a busy machine, is not the tune's time.
    auto scanning = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(milliseconds(500));
    std::string error;
    ASSERT_TRUE(server_.StartHang(hang, &error)) << error;
    ExitStatus status = session.Wait(e2e::kEndTimeout);
    long long tune_ms =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - scanning).count();
    EXPECT_TRUE(server_.EndHang(hang, &error)) << error;
    std::vector<std::string> lines = ScreenLines(session.TerminalOutput());
    // Wine's own end of a process whose sound server is stopped dead
    // sometimes crashes in its audio driver (SIGSEGV, which the shell
    // reports), after the program has shown its total and ended itself:
    // nothing of the program's to check there but its lines and time.
    if (hang.freeze && status == ExitStatus::Code(128 + SIGSEGV) && !lines.empty() &&
        lines.back() == "Segmentation fault") {
      lines.pop_back();
    } else {
      EXPECT_EQ(status, ExitStatus::Code(0));
    }
    EXPECT_EQ(Listed(lines), Listed(AfterBanner({"Scanning TUNE.TXT...", "", "    3.00 seconds total."})));
    std::printf("%s: 3.00 s tune in %lld ms from the line before it\n", hang.name, tune_ms);
    EXPECT_GE(tune_ms, 2900);
    // The wait that meets the stall gives up half a second past its
    // sound's time: 3.04 s and 3.9 s in all on an idle machine, but 5.05 s
    // and 5.86 s in clean roots on two cores, where Wine's own calls into
    // the stopped server take that much longer. A stream waited on until
    // the server answers again would take the whole test's time.
    EXPECT_LT(tune_ms, 3000 + 3500) << "waited too long for the server";
  }
}

}  // namespace
}  // namespace wine
