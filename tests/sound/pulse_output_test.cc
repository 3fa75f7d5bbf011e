// The built zundr, in a pseudo-terminal, playing through a real sound
// server (a private PulseAudio with a null sink) while the server's own
// recorder takes down what the sink plays.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/sound/pulse_server.h"
#include "tests/sound/recording.h"

namespace {

using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::ShownAfterBanner;
using e2e::Visible;
using sound::PulseServer;
using sound::TuneLine;
using std::chrono::milliseconds;

constexpr uint32_t kRate = PulseServer::kRate;

class PulseOutputTest : public e2e::ZundrTest {
 protected:
  void SetUp() override {
    e2e::ZundrTest::SetUp();
    if (!PulseServer::Available()) {
      // CI installs the server with the test packages; elsewhere it may
      // be missing.
      if (getenv("CI") != nullptr) FAIL() << "pulseaudio, pactl and parec are needed";
      GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
    }
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_TRUE(server_.StartRecording(Path("recording.raw"), &error)) << error;
  }

  SessionOptions PulseOptions(std::vector<std::string> args) {
    SessionOptions options = Options(std::move(args));
    options.env.push_back("SDL_AUDIODRIVER=pulseaudio");
    for (const std::string& entry : server_.ClientEnvironment()) options.env.push_back(entry);
    return options;
  }

  std::vector<sound::Tone> Recorded() {
    // What the server still holds reaches the recorder within its latency.
    server_.StopRecording(milliseconds(300));
    return sound::FindTones(sound::ReadRawSamples(Path("recording.raw")), kRate);
  }

  PulseServer server_;
};

TEST_F(PulseOutputTest, EveryToneHasItsPitchLengthAndPlace) {
  const std::vector<TuneLine> tune = {
      {440, 300}, {0, 100}, {262, 130}, {0, 20}, {1000, 70}, {0, 50},  {18, 100},
      {2000, 40}, {0, 10},  {523, 500}, {0, 10}, {3000, 10}, {0, 230}, {100, 300},
      {0, 40},    {784, 20}, {0, 10},   {659, 20}, {0, 30}, {330, 250},
  };
  WriteFile("tune.txt", sound::TuneText(tune));
  PtySession session(PulseOptions({"tune.txt"}));
  Start(session);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", "    2.24 seconds total."})));

  sound::TimelineErrors errors = sound::CompareTimelines(Recorded(), sound::ExpectedTones(tune, kRate), 0, 0.01);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << "samples\n" << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << "samples\n" << errors.report;
  EXPECT_LE(errors.worst_frequency, 0.01) << "Hz\n" << errors.report;
}

// What zundr plays on the server is what zundr-wav writes into its file,
// sample for sample, from the first tone on: the same reading of the
// lines, the same renderer, the same timeline.
TEST_F(PulseOutputTest, HeardSamplesAreZundrWavsFile) {
  WriteFile("tune.txt",
            "WAIT 5\r\nTONE 440 30\r\nTONE 0 10\r\ntone 262 13\r\nWAIT 2\r\nTONE 1000 7\r\nTONE 2000 4\r\n"
            "WAIT 1\r\n;TONE 880 10\r\nTONE $20B 50\r\nTONE 3000 1\r\nWAIT 23\r\nTONE 100 30\r\nTONE 784 2\r\n"
            "TONE 659 2\r\nTONE 19 20\r\nTONE 12000 10\r\nTONE 440Hz 10\r\nTONE 330 0\r\nTONE 330 5\r\nWAIT 10\r\n");
  PtySession played(PulseOptions({"tune.txt"}));
  Start(played);
  EXPECT_EQ(played.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  server_.StopRecording(milliseconds(300));
  std::vector<int16_t> heard = sound::ReadRawSamples(Path("recording.raw"));

  SessionOptions render = Options({"tune.txt", "tune.wav"});
  render.program = e2e::ZundrWavPath();
  PtySession rendered(render);
  Start(rendered);
  ASSERT_EQ(rendered.Wait(e2e::kEndTimeout), ExitStatus::Code(0)) << Visible(rendered.TerminalOutput());
  EXPECT_EQ(Visible(rendered.TerminalOutput()), Visible(played.TerminalOutput())) << "the same messages";
  sound::WavFile wav;
  std::string error;
  ASSERT_TRUE(sound::ReadWavFile(Path("tune.wav"), &wav, &error)) << error;
  ASSERT_EQ(wav.rate, kRate);
  ASSERT_EQ(wav.samples.size(), size_t{2350} * kRate / 1000) << "the tune's 2.35 s";

  auto first_sound = [](const std::vector<int16_t>& samples) {
    auto at = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    return static_cast<size_t>(at - samples.begin());
  };
  size_t in_file = first_sound(wav.samples);
  size_t in_recording = first_sound(heard);
  ASSERT_EQ(in_file, size_t{50} * kRate / 1000) << "the file keeps the pause before the first tone";
  ASSERT_LT(in_recording, heard.size()) << "nothing was heard";
  size_t count = wav.samples.size() - in_file;
  ASSERT_GE(heard.size() - in_recording, count) << "the recording ends before the tune";
  size_t differ = 0, first_difference = count;
  for (size_t i = 0; i < count; ++i) {
    if (heard[in_recording + i] != wav.samples[in_file + i]) {
      if (differ++ == 0) first_difference = i;
    }
  }
  EXPECT_EQ(differ, 0u) << "of " << count << " samples; the first at " << first_difference << " after the first tone";
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(in_recording + count), heard.end(),
                          [](int16_t s) { return s == 0; }))
      << "nothing is heard after the tune";
}

TEST_F(PulseOutputTest, KeyStopsTheTuneAfterTheWholeTone) {
  WriteFile("tune.txt", sound::TuneText({{440, 1000}, {880, 1000}}));
  PtySession session(PulseOptions({"tune.txt"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
  std::this_thread::sleep_for(milliseconds(300));
  session.Type("x");
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_NE(session.TerminalOutput().find("Aborted after     1.00 seconds."), std::string::npos)
      << Visible(session.TerminalOutput());

  std::vector<sound::Tone> heard = Recorded();
  ASSERT_EQ(heard.size(), 1u) << "only the tone that sounded when the key came";
  EXPECT_EQ(heard[0].length, kRate) << "and all of it";
  EXPECT_NEAR(heard[0].frequency, 440.12578, 0.05);
}

TEST_F(PulseOutputTest, TerminationSilencesTheToneAtOnce) {
  WriteFile("tune.txt", sound::TuneText({{440, 3000}}));
  PtySession session(PulseOptions({"tune.txt"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
  std::this_thread::sleep_for(milliseconds(500));
  session.Signal(SIGTERM);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Signal(SIGTERM));

  std::vector<sound::Tone> heard = Recorded();
  ASSERT_EQ(heard.size(), 1u);
  // The tone had sounded for about half a second; it ends with the
  // process, within the output's latency, not after its three seconds.
  EXPECT_LT(heard[0].length, kRate * 8 / 10);
}

TEST_F(PulseOutputTest, HungServerDoesNotHoldTheTuneUp) {
  // In the middle of the tune the server stops answering, or answers but
  // stops playing the stream: the player notices within its bounded waits
  // and plays the rest on the clock.
  const struct {
    const char* name;
    bool freeze;  // else the sink is suspended
  } kCases[] = {{"server stopped dead", true}, {"sink suspended", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile("tune.txt", sound::TuneText({{440, 1000}, {660, 1000}, {880, 1000}}));
    PtySession session(PulseOptions({"tune.txt"}));
    Start(session);
    ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
    std::this_thread::sleep_for(milliseconds(500));
    std::string error;
    if (c.freeze) {
      server_.Freeze();
    } else {
      ASSERT_TRUE(server_.SuspendSink(true, &error)) << error;
    }
    ExitStatus status = session.Wait(e2e::kEndTimeout);
    if (c.freeze) {
      server_.Thaw();
    } else {
      EXPECT_TRUE(server_.SuspendSink(false, &error)) << error;
    }
    EXPECT_EQ(status, ExitStatus::Code(0));
    EXPECT_EQ(Visible(session.TerminalOutput()),
              Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", "    3.00 seconds total."})));
    EXPECT_GE(session.Elapsed().count(), 3000);
    EXPECT_LT(session.Elapsed().count(), 3000 + 1500) << "waited too long for the server";
  }
}

}  // namespace

// The ordinary end lets the queued sound play out with the handlers and
// key mode still in place: a Ctrl-Break then ends nothing (no check
// follows), twice as users press it, and the system's break ends with 255,
// never by the signal; either way the terminal is put back.
TEST_F(PulseOutputTest, BreaksAtTheEndOfTheSound) {
  // The last sound has been heard by the time the total is shown, so
  // Ctrl-Break after it ends nothing; SIGINT while that sound still plays
  // ends the program at once. The terminal is put back either way.
  const struct {
    const char* name;
    bool type_quit;  // else SIGINT
    const char* after;  // what has been shown when the break comes
    ExitStatus end;
  } kCases[] = {
      {"Ctrl-\\ twice after the total", true, "seconds total.", ExitStatus::Code(0)},
      {"SIGINT while the last tone sounds", false, "Scanning TUNE.TXT...", ExitStatus::Code(255)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile("tune.txt", sound::TuneText({{440, 300}}));
    PtySession session(PulseOptions({"tune.txt"}));
    Start(session);
    ASSERT_TRUE(session.WaitForOutput(c.after, e2e::kEndTimeout)) << Visible(session.TerminalOutput());
    if (c.type_quit) {
      session.Type("\x1c\x1c");
    } else {
      std::this_thread::sleep_for(milliseconds(100));
      session.Signal(SIGINT);
    }
    EXPECT_EQ(session.Wait(e2e::kEndTimeout), c.end);
    ExpectSettingsKept(session);
  }
}
