// zundr.exe under Wine playing through a private PulseAudio server (the
// one the Linux sound tests use), through Wine's WASAPI, while the
// server's recorder takes down what the sink plays.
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
    std::string error;
    ASSERT_TRUE(server_.StartRecording(Path("recording.raw"), &error)) << error;
  }

  std::vector<sound::Tone> Recorded() {
    server_.StopRecording(milliseconds(300));
    return sound::FindTones(sound::ReadRawSamples(Path("recording.raw")), kRate);
  }
};

TEST_F(RecordedTest, EveryToneHasItsPitchLengthAndPlace) {
  const std::vector<TuneLine> tune = {
      {440, 300}, {0, 100}, {262, 130}, {0, 20}, {1000, 70}, {0, 50}, {18, 100},
      {2000, 40}, {0, 10},  {523, 500}, {0, 10}, {100, 300}, {0, 40}, {330, 250},
  };
  WriteFile("tune.txt", sound::TuneText(tune));
  PtySession session(SoundOptions({"tune.txt"}));
  Start(session);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning TUNE.TXT...", "", "    1.92 seconds total."})));
  std::vector<sound::Tone> heard = Recorded();
  if (heard.empty()) GTEST_SKIP() << kNoSound;
  sound::TimelineErrors errors = sound::CompareTimelines(heard, sound::ExpectedTones(tune, kRate), 0, 0.01);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples\n" << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << "samples\n" << errors.report;
  EXPECT_LE(errors.worst_frequency, 0.01) << "Hz\n" << errors.report;
}

TEST_F(RecordedTest, KeyStopsTheTuneAfterTheWholeToneAndTheReportFollowsIt) {
  WriteFile("tune.txt", sound::TuneText({{440, 1000}, {880, 1000}}));
  PtySession session(SoundOptions({"tune.txt"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
  std::this_thread::sleep_for(milliseconds(300));
  TypeWhenWineReads(session, "x");
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning TUNE.TXT...", "", "Aborted after     1.00 seconds."})));
  std::vector<sound::Tone> heard = Recorded();
  if (heard.empty()) GTEST_SKIP() << kNoSound;
  ASSERT_EQ(heard.size(), 1u) << "only the tone that sounded when the key came";
  EXPECT_EQ(heard[0].length, kRate) << "and all of it";
  EXPECT_NEAR(heard[0].frequency, 440.12578, 0.05);
}

}  // namespace
}  // namespace wine
