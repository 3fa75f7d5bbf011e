// zundr.exe's messages, totals, exit codes and run-time error reports
// under Wine, seen from the terminal (or, without one, from the streams).
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/windows/wine_session.h"

namespace wine {
namespace {

// ---- usage and missing files ---------------------------------------------

struct EndCase {
  // Names the case in the test's own name as well, so within one suite each must be unique and
  // made only of letters, digits and underscores, as gtest demands.
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // after the banner
  // Rows are filled by position, so these two stay last, where their defaults let a row leave them
  // out. A row that sets `file` must write out `directory` before it.
  bool directory = false;          // the last argument is made a folder
  std::string file = "";           // a tune made in the folder first
};
// gtest finds this by its argument type and prints the case by name in failures, instead of
// dumping the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndTest : public WineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, BannerThenTheLineAndCodeZero) {
  const EndCase& c = GetParam();
  // Needs at least one argument, since back() of an empty vector is undefined. The folder exists
  // before the program starts, so a report that it does not exist comes from its being a folder.
  if (c.directory) {
    ASSERT_EQ(mkdir(Path(c.args.back()).c_str(), 0755), 0);
  }
  // The file is there to be found wrongly: with a.tun in the folder, an expanded *.tun would open
  // it and play, and the line expected here would not appear.
  if (!c.file.empty()) WriteFile(c.file, "WAIT 5\r\n");
  PtySession session(Options(c.args));
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())), Listed(AfterBanner(c.lines)));
  ExpectSettingsKept(session);
}

// The error line shows the name with a-z raised and the escape character replaced: a, ESC, [2Jb
// comes out as A?[2JB, so a name cannot clear the screen. With two arguments only the first is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Arguments, EndTest,
    ::testing::Values(
        EndCase{"NoArgument", {}, {"Usage: ZUNDR <filename>"}},
        EndCase{"EmptyArgumentIsNone", {""}, {"Usage: ZUNDR <filename>"}},
        EndCase{"MissingLowerCase", {"nosuch.tun"}, {"Error: NOSUCH.TUN does not exist!"}},
        EndCase{"MissingFirstOfTwo", {"NoSuch.Tun", "other.tun"}, {"Error: NOSUCH.TUN does not exist!"}},
        EndCase{"MissingFolderInPath", {"nodir\\x.tun"}, {"Error: NODIR\\X.TUN does not exist!"}},
        EndCase{"FolderIsMissing", {"songs"}, {"Error: SONGS does not exist!"}, true},
        // The name is opened as typed: the run-time expands no wildcards.
        EndCase{"WildcardIsNoPattern", {"*.tun"}, {"Error: *.TUN does not exist!"}, false, "a.tun"},
        EndCase{"EscapeShownAsQuestionMark", {"a\x1b[2Jb"}, {"Error: A?[2JB does not exist!"}},
        // Through the ANSI code page and back: only a-z are raised.
        EndCase{"LettersBeyondAsciiAsTyped", {"caf\xc3\xa9.tun"}, {"Error: CAF\xc3\xa9.TUN does not exist!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- tunes that play --------------------------------------------------------

struct TuneCase {
  const char* name;
  std::string file;     // made in the scratch folder, unless empty
  std::string content;
  std::string arg;
  // The name as the program shows it, with a-z raised, while `arg` keeps the case in which it is
  // typed.
  std::string announced;
  // The whole line with its leading blanks, since the number is padded to a fixed width.
  std::string total;
  // The least time the run may take, in milliseconds: the sum of the lengths the tune's valid
  // lines ask for.
  int nominal_ms;
};
void PrintTo(const TuneCase& c, std::ostream* out) { *out << c.name; }

class TuneTest : public WineTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(TuneTest, AnnouncesPlaysAndTotals) {
  const TuneCase& c = GetParam();
  if (!c.file.empty()) WriteFile(c.file, c.content);
  PtySession session(Options({c.arg}));
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning " + c.announced + "...", "", c.total})));
  // Only a lower bound: a loaded machine may take longer. The total on the screen would not show a
  // skipped pause, so the clock is checked as well.
  EXPECT_GE(session.Elapsed().count(), c.nominal_ms) << "the pauses were cut short";
  ExpectSettingsKept(session);
}

// Lengths count in hundredths of a second: TONE 440 25 and WAIT 10 make 35, hence 0.35 seconds and
// 350 ms. $A is hexadecimal, so 5 + 10 gives 0.15. With LF alone the text stays one line whose
// number does not parse, giving 0.00; read as two lines it would give 5.10. NUL needs no file made
// and reads as an empty tune.
INSTANTIATE_TEST_SUITE_P(
    Files, TuneTest,
    ::testing::Values(
        TuneCase{"ShortTune", "tune.txt", "TONE 440 25\r\nWAIT 10\r\n", "tune.txt", "TUNE.TXT",
                 "    0.35 seconds total.", 350},
        TuneCase{"EmptyFile", "empty", "", "empty", "EMPTY", "    0.00 seconds total.", 0},
        TuneCase{"LowerCaseCommands", "t", "tone 0 10\r\nWait 10\r\n", "t", "T", "    0.20 seconds total.", 200},
        TuneCase{"OnlyIgnoredLines", "t", "; comment\r\nTONES 440 100\r\n WAIT 100\r\nWAIT\t100\r\n\r\n", "t", "T",
                 "    0.00 seconds total.", 0},
        TuneCase{"CtrlZEndsTheFile", "t", "WAIT 10\r\n\x1aWAIT 500\r\n", "t", "T", "    0.10 seconds total.", 100},
        TuneCase{"LfAloneIsNoLineEnd", "t", "WAIT 10\nWAIT 500\n", "t", "T", "    0.00 seconds total.", 0},
        TuneCase{"CrAloneEndsALine", "t", "WAIT 5\rWAIT 5\r", "t", "T", "    0.10 seconds total.", 100},
        TuneCase{"LastLineWithoutEnd", "t", "WAIT 5\r\nWAIT $A", "t", "T", "    0.15 seconds total.", 150},
        TuneCase{"NameBeyondAsciiOpens", "caf\xc3\xa9.tun", "WAIT 5\r\n", "caf\xc3\xa9.tun", "CAF\xc3\xa9.TUN",
                 "    0.05 seconds total.", 50},
        TuneCase{"DeviceIsAFile", "", "", "NUL", "NUL", "    0.00 seconds total.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- where the messages go -------------------------------------------------

TEST_F(WineTest, RedirectedStandardOutputLeavesMessagesOnTheConsole) {
  WriteFile("tune.tun", "TONE 440 5\r\n");
  SessionOptions options = Options({"tune.tun"});
  // Only standard output leaves the terminal; the messages must still reach the screen, and the
  // file must stay empty.
  options.stdout_setup = {Stream::kFile, Path("out.txt")};
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning TUNE.TUN...", "", "    0.05 seconds total."})));
  EXPECT_EQ(ReadFile("out.txt"), "");
  ExpectSettingsKept(session);
}

// Without a console (no terminal for Wine to make one of), the messages
// go to standard error, each line with CR LF.
TEST_F(WineTest, WithoutAConsoleMessagesGoToStandardError) {
  WriteFile("tune.tun", "TONE 440 5\r\nWAIT 5\r\n");
  SessionOptions options = Options({"tune.tun"});
  options.controlling_terminal = false;
  options.stdin_setup.kind = Stream::kDevNull;
  options.stdout_setup.kind = Stream::kPipe;
  options.stderr_setup.kind = Stream::kPipe;
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  // Compares the bytes themselves rather than screen lines, so a missing CR or a stray control
  // sequence fails the test. Visible() goes over both sides to keep a failure readable.
  EXPECT_EQ(Visible(session.StderrBytes()),
            Visible(e2e::RawAfterBanner({"Scanning TUNE.TUN...", "", "    0.10 seconds total."})));
  EXPECT_EQ(session.StdoutBytes(), "");
}

// ---- run-time errors ---------------------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  e2e::StreamSetup console;   // standard error, without a terminal
  // Any of these passes, but the exit code must then be the very one reported.
  std::vector<int> codes;     // the error code (one of these, where Wine's own differs)
  std::string place;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailureTest : public WineTest, public ::testing::WithParamInterface<FailureCase> {};

// The code is padded to three digits: 39 at 0100:0002 gives "Runtime error 039 at 0100:0002." and
// CR LF, 33 characters. A much longer place would be cut off at the buffer's 63.
std::string Report(int code, const std::string& place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %s.\r\n", code, place.c_str());
  return text;
}

TEST_P(FailureTest, ReportOnStandardOutputAndTheCodeAsExitCode) {
  const FailureCase& c = GetParam();
  // Made for every case, though only the one with the broken pipe names it.
  WriteFile("tune.tun", "WAIT 5\r\n");
  SessionOptions options = Options(c.args);
  options.controlling_terminal = false;
  options.stdin_setup.kind = Stream::kDevNull;
  options.stdout_setup.kind = Stream::kPipe;
  options.stderr_setup = c.console;
  PtySession session(options);
  Start(session);
  ExitStatus status = session.Wait(kEndTimeout);
  // A process ended by a signal has no exit code to compare, so the test stops here.
  ASSERT_TRUE(status.exited) << e2e::Describe(status);
  std::vector<std::string> expected;
  for (int code : c.codes) expected.push_back(Report(code, c.place));
  EXPECT_THAT(expected, ::testing::Contains(session.StdoutBytes()));
  // The check above allows each listed code; this one ties the text to the exit status. A report
  // of 152 with an exit code of 161 passes the first and fails here.
  EXPECT_EQ(session.StdoutBytes(), Report(status.code, c.place)) << "the exit code is the reported one";
}

// The first two cases fail while the banner is written, so they share a place, with or without a
// tune named. The last sends standard error to the null device, so the banner gets through and the
// failure comes from the tune file, reached through Wine's Z: drive, the root of the Unix file
// system.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"ConsoleFullAtBanner", {}, {Stream::kDevFull, ""}, {39}, "0100:0002"},
        FailureCase{"ConsoleReaderGone", {"tune.tun"}, {Stream::kBrokenPipe, ""}, {160}, "0100:0002"},
        // Opening works, reading fails at the first end-of-file test. Wine
        // reports the system's EIO as a device that is not ready.
        FailureCase{"ReadFailure", {"Z:\\proc\\self\\mem"}, {Stream::kDevNull, ""}, {152, 161}, "0200:0001"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wine
