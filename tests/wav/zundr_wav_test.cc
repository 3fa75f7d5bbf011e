// zundr-wav as a user runs it, in a pseudo-terminal: every line of a tune
// lands in the file as what zundr sounds, rests and skips, on its sample;
// the messages and exit codes; and no file, or the earlier one whole,
// after every way the program can fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <set>

#include "tests/e2e/e2e_support.h"
#include "tests/sound/recording.h"

namespace {

using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::ShownAfterBanner;
using e2e::Visible;
using sound::TuneLine;

constexpr uint32_t kRate = 48000;

class ZundrWavTest : public e2e::ZundrTest {
 protected:
  SessionOptions WavOptions(std::vector<std::string> args) const {
    SessionOptions options = Options(std::move(args));
    options.program = e2e::ZundrWavPath();
    // The run-time error report apart from the messages.
    options.stdout_setup.kind = e2e::Stream::kPipe;
    return options;
  }

  struct Run {
    ExitStatus status;
    std::string shown;   // the terminal: standard error
    std::string report;  // standard output
  };

  Run Render(SessionOptions options) {
    PtySession session(std::move(options));
    Start(session);
    Run run;
    run.status = session.Wait(e2e::kEndTimeout);
    run.shown = session.TerminalOutput();
    run.report = session.StdoutBytes();
    return run;
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
};

struct TuneCase {
  const char* name;
  std::string text;
  // What must be heard: hz 0 (or up to 18) is silence of its length.
  std::vector<TuneLine> heard;
  const char* total;
};

// The lexical rules, rests and skipped lines: each file against the plain
// timeline it must give, read back from the samples.
TEST_F(ZundrWavTest, EveryLineSoundsRestsOrIsSkippedAsZundrPlaysIt) {
  const TuneCase kCases[] = {
      {"a plain tune", "TONE 440 20\r\nWAIT 10\r\nTONE 880 30\r\n", {{440, 200}, {0, 100}, {880, 300}},
       "    0.60 seconds total."},
      {"either case, CR alone, no end on the last line", "tone 523 10\rWait 5\rToNe 659 10",
       {{523, 100}, {0, 50}, {659, 100}}, "    0.25 seconds total."},
      {"a pause before the first tone and after the last", "WAIT 15\r\nTONE 1000 10\r\nWAIT 20\r\n",
       {{0, 150}, {1000, 100}, {0, 200}}, "    0.45 seconds total."},
      {"rests: 0 Hz, 18 Hz and a number with a unit glued to it",
       "TONE 0 10\r\nTONE 330 10\r\nTONE 18 10\r\nTONE 330 10\r\nTONE 440Hz 10\r\nTONE 330 10\r\n",
       {{0, 100}, {330, 100}, {0, 100}, {330, 100}, {0, 100}, {330, 100}}, "    0.60 seconds total."},
      {"the lowest tone, 19 Hz, and a high one", "TONE 19 30\r\nWAIT 5\r\nTONE 8000 10\r\n",
       {{19, 300}, {0, 50}, {8000, 100}}, "    0.45 seconds total."},
      {"hexadecimal, a sign, dropped characters and a remark after the count",
       "TONE $1B8 1_0 remark\r\nWAIT +5\r\nTONE 4_40 $A\r\n", {{440, 100}, {0, 50}, {440, 100}},
       "    0.25 seconds total."},
      {"comments, blank lines, other words, a leading space and a tab",
       ";TONE 440 10\r\n\r\nTONES 440 10\r\n TONE 440 10\r\nTONE\t440 10\r\nTONE 262 10\r\n", {{262, 100}},
       "    0.10 seconds total."},
      {"a line beyond 255 characters keeps its first 255: the count 1, not 10",
       "TONE" + std::string(246, ' ') + "440 10\r\nWAIT 5\r\nTONE 880 10\r\n", {{440, 10}, {0, 50}, {880, 100}},
       "    0.16 seconds total."},
      {"a Ctrl-Z ends the file", "TONE 440 10\r\n\x1aTONE 880 10\r\n", {{440, 100}}, "    0.10 seconds total."},
      {"LF alone is no line end", "TONE 440 10\nTONE 880 10\n", {}, "    0.00 seconds total."},
      {"a tone of no length is no sample", "TONE 440 0\r\nTONE 880\r\nWAIT\r\nWAIT 0\r\n", {},
       "    0.00 seconds total."},
      {"an empty tune", "", {}, "    0.00 seconds total."},
      {"a count that wraps: the pause reads it unsigned, the total signed", "WAIT -1\r\n", {{0, 65526}},
       "   -0.01 seconds total."},
  };
  for (const TuneCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile("tune.txt", c.text);
    std::filesystem::remove(Path("out.wav"));
    Run run = Render(WavOptions({"tune.txt", "out.wav"}));
    ASSERT_EQ(run.status, ExitStatus::Code(0)) << Visible(run.shown) << Visible(run.report);
    EXPECT_EQ(Visible(run.shown), Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", c.total})));
    EXPECT_EQ(run.report, "");

    sound::WavFile wav;
    std::string error;
    ASSERT_TRUE(sound::ReadWavFile(Path("out.wav"), &wav, &error)) << error;
    EXPECT_EQ(wav.rate, kRate);
    uint64_t ms = std::accumulate(c.heard.begin(), c.heard.end(), uint64_t{0},
                                  [](uint64_t sum, const TuneLine& line) { return sum + line.ms; });
    ASSERT_EQ(wav.samples.size(), ms * kRate / 1000) << "the whole nominal timeline, no more";

    std::vector<sound::Tone> expected = sound::ExpectedTones(c.heard, kRate);
    std::vector<sound::Tone> found = sound::FindTones(wav.samples, kRate);
    sound::TimelineErrors errors = sound::CompareTimelines(found, expected, 0, 0.01);
    EXPECT_TRUE(errors.same_count) << errors.report;
    EXPECT_EQ(errors.worst_length, 0) << errors.report;
    EXPECT_EQ(errors.worst_onset, 0) << errors.report;
    EXPECT_LE(errors.worst_frequency, 0.01) << errors.report;
    if (!expected.empty() && !found.empty()) {
      EXPECT_EQ(found[0].onset, expected[0].onset) << "from the first line";
    }
    if (expected.empty()) {
      EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(), [](int16_t s) { return s == 0; }))
          << "silence throughout";
    }
  }
}

// Zundr's messages and exit codes, on standard error as they are on
// zundr's terminal; the run-time error report alone on standard output;
// and no file under any name after a failure.
TEST_F(ZundrWavTest, MessagesExitCodesAndNoFileAfterAFailure) {
  WriteFile("tune.txt", "TONE 440 10\r\n");
  std::filesystem::create_directory(Path("folder"));
  WriteFile("plain", "x");
  ASSERT_EQ(mkfifo(Path("fifo.wav").c_str(), 0644), 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shown;
    const char* report;
    int code;
  } kCases[] = {
      {"no argument", {}, {"Usage: ZUNDR-WAV <filename> <wavfile>"}, "", 0},
      {"no output named", {"tune.txt"}, {"Usage: ZUNDR-WAV <filename> <wavfile>"}, "", 0},
      {"a missing tune: no file, and a status that says so", {"nope.txt", "out.wav"}, {"Error: NOPE.TXT does not exist!"}, "", 2},
      {"a folder as the tune", {"folder", "out.wav"}, {"Error: FOLDER does not exist!"}, "", 2},
      {"no such folder for the output", {"tune.txt", "missing/out.wav"}, {}, "Runtime error 002 at 0400:0001.\r\n", 2},
      {"a file where the folder should be", {"tune.txt", "plain/out.wav"}, {}, "Runtime error 003 at 0400:0001.\r\n", 3},
      {"a folder as the output", {"tune.txt", "folder"}, {}, "Runtime error 005 at 0400:0001.\r\n", 5},
      {"a FIFO as the output, as a device would be", {"tune.txt", "fifo.wav"}, {}, "Runtime error 005 at 0400:0001.\r\n", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Run run = Render(WavOptions(c.args));
    EXPECT_EQ(run.status, ExitStatus::Code(c.code));
    std::vector<std::string> lines = e2e::BannerLines();
    lines.insert(lines.end(), c.shown.begin(), c.shown.end());
    EXPECT_EQ(Visible(run.shown), Visible(e2e::Shown(lines)));
    EXPECT_EQ(run.report, c.report);
    EXPECT_EQ(Names(), (std::set<std::string>{"tune.txt", "folder", "plain", "fifo.wav"}));
    EXPECT_TRUE(std::filesystem::is_fifo(Path("fifo.wav")));
    EXPECT_TRUE(std::filesystem::is_empty(Path("folder")));
  }
}

// An output the user may not write (root writes everything, so the run
// is nobody's): the earlier file stays as it was, and nothing is added.
TEST_F(ZundrWavTest, UnwritableOutputKeepsTheEarlierFile) {
  WriteFile("tune.txt", "TONE 440 10\r\n");
  WriteFile("out.wav", "earlier", 0666);
  SessionOptions options = WavOptions({"tune.txt", "out.wav"});
  options.uid = 65534;
  options.gid = 65534;
  PtySession session(options);
  std::string error;
  if (!session.Start(&error)) GTEST_SKIP() << "cannot run as nobody here: " << error;
  EXPECT_EQ(session.Wait(e2e::kEndTimeout), ExitStatus::Code(5));
  EXPECT_EQ(session.StdoutBytes(), "Runtime error 005 at 0400:0001.\r\n");
  EXPECT_EQ(ReadFile("out.wav"), "earlier");
  EXPECT_EQ(Names(), (std::set<std::string>{"tune.txt", "out.wav"}));
}

// A run stopped while its file is unfinished (here while it waits for
// the tune's writer) removes that file: SIGINT ends with zundr's 255,
// the others by their signal.
TEST_F(ZundrWavTest, SignalLeavesNoHalfFile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  const struct {
    int signal;
    ExitStatus end;
  } kCases[] = {
      {SIGINT, ExitStatus::Code(255)},
      {SIGTERM, ExitStatus::Signal(SIGTERM)},
      {SIGHUP, ExitStatus::Signal(SIGHUP)},
  };
  WriteFile("out.wav", "earlier");
  for (const auto& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal));
    PtySession session(WavOptions({"fifo", "out.wav"}));
    Start(session);
    ASSERT_TRUE(session.WaitForOutput("Scanning FIFO...", e2e::kShowTimeout)) << Visible(session.TerminalOutput());
    // Its file exists beside out.wav while it waits for the tune.
    EXPECT_EQ(Names().size(), 3u);
    session.Signal(c.signal);
    EXPECT_EQ(session.Wait(e2e::kEndTimeout), c.end);
    EXPECT_EQ(ReadFile("out.wav"), "earlier");
    EXPECT_EQ(Names(), (std::set<std::string>{"fifo", "out.wav"}));
  }
}

}  // namespace
