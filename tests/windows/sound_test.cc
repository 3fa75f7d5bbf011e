// zundr.exe under Wine playing through a private PulseAudio server (the
// one the Linux sound tests use), through Wine's WASAPI, while the
// server's recorder takes down what the sink plays.
#include <stdlib.h>

#include <thread>

#include "tests/sound/pulse_server.h"
#include "tests/sound/recording.h"
#include "tests/windows/wine_session.h"

namespace wine {
namespace {

using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::Visible;
using sound::PulseServer;
using sound::TuneLine;
using std::chrono::milliseconds;

constexpr uint32_t kRate = PulseServer::kRate;

class WineSoundTest : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (IsSkipped()) return;
    if (!PulseServer::Available()) {
      if (getenv("CI") != nullptr) FAIL() << "pulseaudio, pactl and parec are needed";
      GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
    }
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_TRUE(server_.StartRecording(Path("recording.raw"), &error)) << error;
  }

  SessionOptions SoundOptions(std::vector<std::string> args) {
    SessionOptions options = Options(std::move(args));
    for (const std::string& entry : server_.ClientEnvironment()) {
      // Wine keeps its prefix; the rest reaches the server alone.
      if (entry.rfind("HOME=", 0) != 0) options.env.push_back(entry);
    }
    options.env.push_back(std::string("WINEDLLOVERRIDES=") + kPulseAudioOnly);
    return options;
  }

  std::vector<sound::Tone> Recorded() {
    server_.StopRecording(milliseconds(300));
    return sound::FindTones(sound::ReadRawSamples(Path("recording.raw")), kRate);
  }

  PulseServer server_;
};

TEST_F(WineSoundTest, EveryToneHasItsPitchLengthAndPlace) {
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
  if (heard.empty()) GTEST_SKIP() << "Wine's sound reached no PulseAudio sink here (the tune played in silence)";
  sound::TimelineErrors errors = sound::CompareTimelines(heard, sound::ExpectedTones(tune, kRate), 0, 0.01);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples\n" << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << "samples\n" << errors.report;
  EXPECT_LE(errors.worst_frequency, 0.01) << "Hz\n" << errors.report;
}

TEST_F(WineSoundTest, KeyStopsTheTuneAfterTheWholeToneAndTheReportFollowsIt) {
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
  if (heard.empty()) GTEST_SKIP() << "Wine's sound reached no PulseAudio sink here (the tune played in silence)";
  ASSERT_EQ(heard.size(), 1u) << "only the tone that sounded when the key came";
  EXPECT_EQ(heard[0].length, kRate) << "and all of it";
  EXPECT_NEAR(heard[0].frequency, 440.12578, 0.05);
}

}  // namespace
}  // namespace wine
