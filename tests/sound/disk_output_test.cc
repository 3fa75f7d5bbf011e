// The built zundr, in a pseudo-terminal, playing through SDL's disk
// writer: every sample it plays lands in a file, with nothing in the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/sound/recording.h"

namespace {

using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::ShownAfterBanner;
using e2e::Visible;
using sound::TuneLine;

constexpr uint32_t kRate = 48000;  // what the player asks for, and the disk writer gives

class DiskOutputTest : public e2e::ZundrTest {
 protected:
  SessionOptions DiskOptions(std::vector<std::string> args) {
    SessionOptions options = Options(std::move(args));
    options.env.push_back("SDL_AUDIODRIVER=disk");
    options.env.push_back("SDL_DISKAUDIOFILE=" + Path("out.raw"));
    return options;
  }
  bool OutputOpened() {
    struct stat info;
    return stat(Path("out.raw").c_str(), &info) == 0;
  }
  // Plays `lines` and returns the samples written.
  std::vector<int16_t> Play(const std::vector<TuneLine>& lines, const std::string& total) {
    WriteFile("tune.txt", sound::TuneText(lines));
    PtySession session(DiskOptions({"tune.txt"}));
    Start(session);
    EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
    // Nothing but the program's own lines: no library speaks up.
    EXPECT_EQ(Visible(session.TerminalOutput()),
              Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", total})));
    return sound::ReadRawSamples(Path("out.raw"));
  }
};

TEST_F(DiskOutputTest, EveryToneHasItsPitchLengthAndPlace) {
  const std::vector<TuneLine> tune = {
      {440, 250}, {0, 100}, {262, 130}, {0, 30},  {1000, 70}, {0, 50},   {18, 100},
      {2000, 40}, {0, 20},  {523, 500}, {0, 10},  {3000, 10}, {0, 10},   {100, 300},
      {0, 40},    {4000, 20}, {0, 30},  {30, 210},
  };
  std::vector<int16_t> samples = Play(tune, "    1.92 seconds total.");
  std::vector<sound::Tone> found = sound::FindTones(samples, kRate);
  sound::TimelineErrors errors =
      sound::CompareTimelines(found, sound::ExpectedTones(tune, kRate), 0, 0.01);
  EXPECT_TRUE(errors.same_count) << errors.report;
  EXPECT_EQ(errors.worst_length, 0) << errors.report;
  EXPECT_EQ(errors.worst_onset, 0) << errors.report;
  EXPECT_LE(errors.worst_frequency, 0.01) << errors.report;
  ASSERT_FALSE(found.empty());
  // The player's level, and silence after the last tone.
  EXPECT_EQ(samples[static_cast<size_t>(found[0].onset)], 8192);
}

TEST_F(DiskOutputTest, EqualTonesInARowAreTwoTones) {
  // Each TONE line loads the timer anew, so its wave starts again from
  // the beginning of a period, right after the previous line's last sample.
  const std::vector<TuneLine> tune = {{440, 10}, {440, 10}, {440, 10}};
  std::vector<int16_t> samples = Play(tune, "    0.03 seconds total.");
  std::vector<sound::Tone> found = sound::FindTones(samples, kRate);
  ASSERT_EQ(found.size(), 1u) << "no gap between the lines";
  ASSERT_EQ(found[0].length, 1440);
  size_t start = static_cast<size_t>(found[0].onset);
  std::vector<int16_t> first(samples.begin() + start, samples.begin() + start + 480);
  for (size_t line = 1; line < 3; ++line) {
    std::vector<int16_t> again(samples.begin() + start + 480 * line, samples.begin() + start + 480 * (line + 1));
    EXPECT_EQ(again, first) << "line " << line + 1 << " does not restart the wave";
  }
}

TEST_F(DiskOutputTest, TuneArrivingSlowlyKeepsEveryToneWhole) {
  // The lines come through a pipe with pauses between them: the player
  // falls behind the output, and each tone starts late but whole, instead
  // of being squeezed to catch up.
  std::string fifo = Path("tune.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession session(DiskOptions({"tune.fifo"}));
  Start(session);
  int writer = -1;
  for (int attempt = 0; attempt < 1000 && writer < 0; ++attempt) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0) << "the player never opened the pipe";
  const std::vector<TuneLine> lines = {{440, 100}, {660, 10}, {880, 200}, {0, 10}, {523, 30}};
  for (const TuneLine& line : lines) {
    std::string text = sound::TuneText({line});
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  close(writer);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning TUNE.FIFO...", "", "    0.35 seconds total."})));

  std::vector<sound::Tone> found = sound::FindTones(sound::ReadRawSamples(Path("out.raw")), kRate);
  const int64_t expected_lengths[] = {4800, 480, 9600, 1440};
  ASSERT_EQ(found.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(found[i].length, expected_lengths[i]) << "tone " << i;
    if (i > 0) {
      EXPECT_GT(found[i].onset - (found[i - 1].onset + found[i - 1].length), kRate / 10)
          << "tone " << i << " did not wait for its line";
    }
  }
}

TEST_F(DiskOutputTest, NothingOpensTheOutputBeforeTheFirstTone) {
  struct Run {
    std::vector<std::string> args;
    std::string file;
  };
  WriteFile("silent.txt", "; only pauses and rests\r\nWAIT 5\r\nTONE 18 5\r\nTONE 0 0\r\nWAIT 0\r\n");
  const Run runs[] = {{{}, ""}, {{"missing.txt"}, ""}, {{"silent.txt"}, ""}};
  for (const Run& run : runs) {
    PtySession session(DiskOptions(run.args));
    Start(session);
    EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
    EXPECT_FALSE(OutputOpened()) << "opened for: " << (run.args.empty() ? "(no argument)" : run.args[0]);
  }
}

// ---- without any sound output ----------------------------------------------

struct NoOutputCase {
  const char* name;
  std::vector<std::string> env;
};
void PrintTo(const NoOutputCase& c, std::ostream* out) { *out << c.name; }

class NoOutputTest : public e2e::ZundrTest, public ::testing::WithParamInterface<NoOutputCase> {};

TEST_P(NoOutputTest, PlaysSilentlyWithItsTimingAndSaysNothing) {
  // This machine has no PC speaker device either: the tune plays in
  // silence and takes its nominal time.
  WriteFile("tune.txt", sound::TuneText({{440, 200}, {0, 100}, {880, 200}, {660, 10}}));
  SessionOptions options = Options({"tune.txt"});
  for (const std::string& entry : GetParam().env) options.env.push_back(entry);
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", "    0.51 seconds total."})));
  EXPECT_GE(session.Elapsed().count(), 510);
  EXPECT_LT(session.Elapsed().count(), 510 + 1000) << "waiting for an output that is not there";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NoOutputTest,
    ::testing::Values(
        // ALSA looks for a card that does not exist and would report it.
        NoOutputCase{"AlsaWithoutCard", {"SDL_AUDIODRIVER=alsa", "ALSA_CARD=97", "ALSA_PCM_CARD=97",
                                         "PULSE_SERVER=unix:/nonexistent/zundr", "ALSA_CONFIG_PATH"}},
        NoOutputCase{"PulseWithoutServer", {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:/nonexistent/zundr"}},
        NoOutputCase{"UnknownDriver", {"SDL_AUDIODRIVER=no-such-driver"}},
        NoOutputCase{"DummyDriver", {"SDL_AUDIODRIVER=dummy"}},
        NoOutputCase{"DiskOutputCannotBeWritten", {"SDL_AUDIODRIVER=disk",
                                                   "SDL_DISKAUDIOFILE=/nonexistent/zundr/out.raw"}}),
    [](const auto& info) { return std::string(info.param.name); });

class DummyDriverTest : public e2e::ZundrTest {};

TEST_F(DummyDriverTest, KeepsTheTimeOfTheTune) {
  // SDL's dummy driver plays nothing by a clock that runs several percent
  // fast: the tune goes by the monotonic clock instead.
  WriteFile("tune.txt", sound::TuneText({{440, 1500}, {0, 1000}, {660, 1500}}));
  SessionOptions options = Options({"tune.txt"});
  options.env.push_back("SDL_AUDIODRIVER=dummy");
  PtySession session(options);
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning TUNE.TXT...", e2e::kShowTimeout));
  auto scanning = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.WaitForOutput("    4.00 seconds total.", e2e::kEndTimeout)) << Visible(session.TerminalOutput());
  auto total = std::chrono::steady_clock::now();
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(0));
  int64_t shown_after = std::chrono::duration_cast<std::chrono::milliseconds>(total - scanning).count();
  EXPECT_GE(shown_after, 4000);
  EXPECT_LT(shown_after, 4000 + 1000) << "waiting for an output that is not there";
}

}  // namespace
