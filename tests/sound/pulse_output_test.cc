// The built zundr, in a pseudo-terminal, playing through a real sound
// server (a private PulseAudio with a null sink) while the server's own
// recorder takes down what the sink plays.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    StartServer();
  }

  virtual void StartServer() {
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

  // Plays a tune and compares every tone with what it should be.
  void PlayEveryToneInItsPlace();

  PulseServer server_;
};

// PipeWire's pulse server, with its session manager, in place of
// PulseAudio.
class PipeWireOutputTest : public PulseOutputTest {
 protected:
  void StartServer() override {
    if (!PulseServer::PipeWireAvailable()) {
      if (getenv("CI") != nullptr) FAIL() << "pipewire, pipewire-pulse, wireplumber, dbus-daemon and parec are needed";
      GTEST_SKIP() << "pipewire, pipewire-pulse, wireplumber, dbus-daemon or parec is not installed";
    }
    std::string error;
    ASSERT_TRUE(server_.StartPipeWire(&error)) << error;
    ASSERT_TRUE(server_.StartRecording(Path("recording.raw"), &error)) << error;
  }
};

// Rests, short and long tones, a frequency that is a rest, back to back.
void PulseOutputTest::PlayEveryToneInItsPlace() {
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

TEST_F(PulseOutputTest, EveryToneHasItsPitchLengthAndPlace) { PlayEveryToneInItsPlace(); }

TEST_F(PipeWireOutputTest, EveryToneHasItsPitchLengthAndPlace) { PlayEveryToneInItsPlace(); }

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
  for (const sound::PulseServer::Hang& hang : sound::PulseServer::kHangs) {
    SCOPED_TRACE(hang.name);
    WriteFile("tune.txt", sound::TuneText({{440, 1000}, {660, 1000}, {880, 1000}}));
    PtySession session(PulseOptions({"tune.txt"}));
    Start(session);
    ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
    std::this_thread::sleep_for(milliseconds(500));
    std::string error;
    ASSERT_TRUE(server_.StartHang(hang, &error)) << error;
    ExitStatus status = session.Wait(e2e::kEndTimeout);
    EXPECT_TRUE(server_.EndHang(hang, &error)) << error;
    EXPECT_EQ(status, ExitStatus::Code(0));
    EXPECT_EQ(Visible(session.TerminalOutput()),
              Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", "    3.00 seconds total."})));
    std::printf("%s: 3.00 s tune in %lld ms\n", hang.name, static_cast<long long>(session.Elapsed().count()));
    EXPECT_GE(session.Elapsed().count(), 3000);
    // Each line within 20 ms of its length, start-up and end included.
    EXPECT_LT(session.Elapsed().count(), 3000 + 100) << "the lines overran after the stall";
  }
}

}  // namespace

// A stop in the middle of a tone (Ctrl-Z to a shell, SIGTSTP) silences it;
// fg brings back the rest of it, for the time that was left, and the
// tune's timing goes on from there.
TEST_F(PulseOutputTest, StopAndFgSoundTheRestOfTheTone) {
  WriteFile("tune.txt", sound::TuneText({{440, 2000}, {0, 100}, {660, 300}}));
  SessionOptions options = PulseOptions({"tune.txt"});
  options.job = e2e::Job::kForeground;
  PtySession session(options);
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
  std::this_thread::sleep_for(milliseconds(700));
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitForStop(e2e::kShowTimeout)) << "SIGTSTP did not stop the program";
  std::this_thread::sleep_for(milliseconds(400));
  session.Continue(true);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", "    2.40 seconds total."})));
  int64_t first = 0;
  int64_t second = 0;
  for (const sound::Tone& t : Recorded()) {
    if (std::abs(t.frequency - 440) < 2) first += t.length;
    if (std::abs(t.frequency - 660) < 2) second += t.length;
  }
  // All of the first tone, in two pieces around the stop.
  EXPECT_NEAR(first, kRate * 2, kRate / 100) << "of the first tone, samples heard";
  EXPECT_EQ(second, kRate * 3 / 10);
}

// A stop undone by a continue before the program got to it: the stop is
// taken on by the sound output, which first holds the stream, and the
// server is made slow to answer that (frozen for a moment), so the
// continue comes while the output still waits. The tune plays on and
// ends, rather than stopping for good after the continue has gone by.
TEST_F(PulseOutputTest, ContinueBeforeTheStopIsTakenOnPlaysOn) {
  WriteFile("tune.txt", sound::TuneText({{440, 1000}, {0, 100}, {660, 300}}));
  SessionOptions options = PulseOptions({"tune.txt"});
  options.job = e2e::Job::kForeground;
  PtySession session(options);
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
  std::this_thread::sleep_for(milliseconds(400));
  server_.Freeze();
  session.Signal(SIGTSTP);
  std::this_thread::sleep_for(milliseconds(30));
  session.Signal(SIGCONT);
  std::this_thread::sleep_for(milliseconds(20));
  server_.Thaw();
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0)) << Visible(session.TerminalOutput());
  EXPECT_NE(session.TerminalOutput().find("    1.40 seconds total."), std::string::npos)
      << Visible(session.TerminalOutput());
  ExpectSettingsKept(session);
}

class SlowSinkTest : public e2e::ZundrTest {};

// A null sink with no recorder attached runs on a large buffer: it reports
// up to two seconds of latency at the start, and the listener's place holds
// still that long. That is a slow sink, not a stall: the tune goes on
// through it to the end. The recorder, started late, hears the last tone
// whole.

TEST_F(SlowSinkTest, LongLatencyIsFollowedNotTakenForAStall) {
  if (!PulseServer::Available()) {
    if (getenv("CI") != nullptr) FAIL() << "pulseaudio, pactl and parec are needed";
    GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
  }
  PulseServer server;
  std::string error;
  ASSERT_TRUE(server.StartPlainSink(&error)) << error;
  const std::vector<TuneLine> tune = {{440, 1000}, {0, 100}, {660, 1000}, {0, 100}, {880, 1500}};
  WriteFile("tune.txt", sound::TuneText(tune));
  SessionOptions options = Options({"tune.txt"});
  options.env.push_back("SDL_AUDIODRIVER=pulseaudio");
  for (const std::string& entry : server.ClientEnvironment()) options.env.push_back(entry);
  PtySession session(options);
  Start(session);
  // Into the second tone, by when a stream taken for stalled is long gone.
  std::this_thread::sleep_for(milliseconds(1500));
  ASSERT_TRUE(server.StartRecording(Path("recording.raw"), &error)) << error;
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", "    3.70 seconds total."})));
  server.StopRecording(milliseconds(300));
  std::vector<sound::Tone> heard = sound::FindTones(sound::ReadRawSamples(Path("recording.raw")), kRate);
  std::string found;
  for (const sound::Tone& t : heard) {
    found += std::to_string(t.onset) + " +" + std::to_string(t.length) + " " + std::to_string(t.frequency) + " Hz\n";
  }
  SCOPED_TRACE("heard:\n" + found);
  ASSERT_FALSE(heard.empty()) << "nothing was heard after the first second";
  const sound::Tone& last = heard.back();
  EXPECT_NEAR(last.frequency, 880, 1);
  EXPECT_EQ(last.length, kRate * 3 / 2) << "the last tone was not heard whole";
}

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
