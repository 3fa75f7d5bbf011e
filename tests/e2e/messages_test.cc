// The program's messages, exit codes and run-time error reports, seen
// from the terminal (or, without one, from the raw streams).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// Runs the real binary in a PtySession and compares its exit status and exact output with the
// expected lines. Most tests take the same path: put files in the scratch folder, adjust the
// SessionOptions, Start, Wait for the end, and only then read the captured streams, so that
// nothing is compared half-written. What a terminal shows is built with Shown and ends in CR CR
// LF; what a pipe receives is built with Raw and ends in CR LF. FileGoneBeforeItIsOpened differs:
// it acts on the program midway, while a full pipe holds it in a write.
class MessagesTest : public ZundrTest {};

// ---- usage --------------------------------------------------------------

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageTest : public ZundrTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, BannerThenUsage) {
  PtySession session(Options(GetParam().args));
  Start(session);
  ExitStatus status = session.Wait(kEndTimeout);
  // Usage ends with code 0, as a missing file does further down; only the run-time errors in these
  // tests give a nonzero code.
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()), Visible(ShownAfterBanner({"Usage: ZUNDR <filename>"})));
  ExpectSettingsKept(session);
}

// Empty arguments count as absent, so one or two of them must give the same screen as none. The
// lambda turns the case name into part of the test name, so names must be unique within a suite
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Arguments, UsageTest,
                         ::testing::Values(UsageCase{"None", {}}, UsageCase{"EmptyString", {""}},
                                           UsageCase{"TwoEmptyStrings", {"", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- missing files ------------------------------------------------------

enum class Setup { kNothing, kDirectory, kDanglingLink };

struct MissingCase {
  const char* name;
  std::vector<std::string> args;
  std::string shown;  // the name as the message shows it
  // The default lets the plain cases in the table leave this field out.
  Setup setup = Setup::kNothing;
};
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingFileTest : public ZundrTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFileTest, ReportsTheNameUpperCased) {
  const MissingCase& c = GetParam();
  // The object is created under the last argument, so a case with a setup must put the name under
  // test last. It must exist before the session starts.
  if (c.setup == Setup::kDirectory) {
    ASSERT_EQ(mkdir(Path(c.args.back()).c_str(), 0755), 0);
  }
  if (c.setup == Setup::kDanglingLink) {
    // The target is relative to the link's own folder and is never created there. The link itself
    // exists, but following it fails, which is what tells this case from a plain missing name.
    ASSERT_EQ(symlink("gone.tun", Path(c.args.back()).c_str()), 0);
  }
  PtySession session(Options(c.args));
  Start(session);
  ExitStatus status = session.Wait(kEndTimeout);
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Error: " + c.shown + " does not exist!"})));
  ExpectSettingsKept(session);
}

// 401 characters: neither cut in the message nor before the system sees it.
std::string LongPath(const char* directory, const char* file) {
  // Each round adds the directory and a slash: 200 rounds of "d/" make 400 characters, and "tune"
  // brings the path to 404. Calling it with "D" and "TUNE" gives the expected upper-case form of
  // the same length.
  std::string path;
  for (int i = 0; i < 200; ++i) path += std::string(directory) + "/";
  return path + file;
}

// The expected names fix the display rules: ASCII letters are raised, control bytes and DEL become
// one question mark each, and bytes above 127 stay as they are. Only the ESC of an escape sequence
// is replaced, so ESC [2J shows as ?[2J. The 131071 letters of the last case plus their NUL make
// 131072 bytes, exactly 128 KiB.
INSTANTIATE_TEST_SUITE_P(
    Names, MissingFileTest,
    ::testing::Values(
        MissingCase{"LowerCase", {"nosuch.tun"}, "NOSUCH.TUN"},
        MissingCase{"MixedCaseFirstOfTwo", {"NoSuch.Tun", "other.tun"}, "NOSUCH.TUN"},
        MissingCase{"EmptyEntryIsNoArgument", {"", "nosuch"}, "NOSUCH"},
        MissingCase{"Directory", {"songs"}, "SONGS", Setup::kDirectory},
        MissingCase{"DanglingLink", {"link.tun"}, "LINK.TUN", Setup::kDanglingLink},
        MissingCase{"MissingDirectoryInPath", {"nodir/x.tun"}, "NODIR/X.TUN"},
        MissingCase{"Hyphen", {"-h"}, "-H"},
        MissingCase{"SpaceOnly", {" "}, " "},
        MissingCase{"EscapeShownAsQuestionMark", {"a\x1b[2Jb"}, "A?[2JB"},
        MissingCase{"TabShownAsQuestionMark", {"tab\there"}, "TAB?HERE"},
        MissingCase{"DeleteShownAsQuestionMark", {"del\x7f"}, "DEL?"},
        MissingCase{"HighBytesUnchanged", {"caf\xc3\xa9"}, "CAF\xc3\xa9"},
        MissingCase{"LongPathShownWhole", {LongPath("d", "tune")}, LongPath("D", "TUNE")},
        // Beyond the system's path limit, and beyond 16 bits of length:
        // the system refuses the name, the message still shows it whole.
        MissingCase{"NameBeyondThePathLimitShownWhole", {std::string(5000, 'n')}, std::string(5000, 'N')},
        MissingCase{"NameBeyond64KiBShownWhole", {std::string(70000, 'n') + "\x1b"}, std::string(70000, 'N') + "?"},
        // The longest argument the system passes (128 KiB with its NUL).
        MissingCase{"LongestArgumentShownWhole", {std::string(131071, 'n')}, std::string(131071, 'N')}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- tunes that play ----------------------------------------------------

struct TuneCase {
  const char* name;
  // Empty when the argument names something that already exists, such as /dev/null; then no file
  // is written.
  std::string file;      // created in the scratch folder
  std::string content;
  std::string arg;       // as typed
  std::string announced; // as the announcement shows it
  std::string total;     // the total line
  // In milliseconds, and it must agree with the total line: 0.35 seconds goes with 350.
  int nominal_ms;        // the tune's length: the run cannot be shorter
};
void PrintTo(const TuneCase& c, std::ostream* out) { *out << c.name; }

class TuneTest : public ZundrTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(TuneTest, AnnouncesPlaysAndTotals) {
  const TuneCase& c = GetParam();
  // Only the first path component is created, so a case may have one folder level at most:
  // "Songs/Lullaby.Tun" is cut at index 5 and makes "Songs".
  if (c.file.find('/') != std::string::npos) {
    ASSERT_EQ(mkdir(Path(c.file.substr(0, c.file.find('/'))).c_str(), 0755), 0);
  }
  if (!c.file.empty()) WriteFile(c.file, c.content);
  PtySession session(Options({c.arg}));
  Start(session);
  ExitStatus status = session.Wait(kEndTimeout);
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning " + c.announced + "...", "", c.total})));
  // Only a lower bound is checked, because a loaded machine may take longer but can never rightly
  // finish before the tune's length.
  EXPECT_GE(session.Elapsed().count(), c.nominal_ms) << "the pauses were cut short";
  ExpectSettingsKept(session);
}

// Durations are in hundredths of a second: TONE 440 25 and WAIT 10 add up to 35, shown as 0.35. In
// "WAIT $A" the dollar sign marks hexadecimal, so 5 + 10 gives 0.15. A tone of frequency 0 still
// counts its time. The literal "a\x1b" "b" is split because b is a hex digit and would otherwise
// be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Files, TuneTest,
    ::testing::Values(
        TuneCase{"ShortTune", "tune.txt", "TONE 440 25\r\nWAIT 10\r\n", "tune.txt", "TUNE.TXT",
                 "    0.35 seconds total.", 350},
        TuneCase{"OpenedAsTypedShownUpperCased", "Songs/Lullaby.Tun", "WAIT 5\r\n", "Songs/Lullaby.Tun",
                 "SONGS/LULLABY.TUN", "    0.05 seconds total.", 50},
        TuneCase{"EmptyFile", "empty", "", "empty", "EMPTY", "    0.00 seconds total.", 0},
        TuneCase{"LowerCaseCommands", "t", "tone 0 10\r\nWait 10\r\n", "t", "T", "    0.20 seconds total.", 200},
        TuneCase{"OnlyIgnoredLines", "t", "; comment\r\nTONES 440 100\r\n WAIT 100\r\nWAIT\t100\r\n\r\n", "t", "T",
                 "    0.00 seconds total.", 0},
        TuneCase{"CtrlZEndsTheFile", "t", "WAIT 10\r\n\x1aWAIT 500\r\n", "t", "T", "    0.10 seconds total.", 100},
        TuneCase{"LfAloneIsNoLineEnd", "t", "WAIT 10\nWAIT 500\n", "t", "T", "    0.00 seconds total.", 0},
        TuneCase{"CrAloneEndsALine", "t", "WAIT 5\rWAIT 5\r", "t", "T", "    0.10 seconds total.", 100},
        TuneCase{"LastLineWithoutEnd", "t", "WAIT 5\r\nWAIT $A", "t", "T", "    0.15 seconds total.", 150},
        TuneCase{"ControlCharacterInNameShownAsQuestionMark", "a\x1b" "b", "", "a\x1b" "b", "A?B",
                 "    0.00 seconds total.", 0},
        TuneCase{"DeviceIsAFile", "", "", "/dev/null", "/DEV/NULL", "    0.00 seconds total.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A tune on standard input, through a pipe.
TEST_F(MessagesTest, PlaysFromDevStdin) {
  SessionOptions options = Options({"/dev/stdin"});
  options.stdin_setup.kind = Stream::kPipe;
  options.stdin_text = "WAIT 5\r\nTONE 440 5\r\n";
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  // WAIT 5 and TONE 440 5 make 10 hundredths, so the total also shows that both lines came through
  // the pipe.
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning /DEV/STDIN...", "", "    0.10 seconds total."})));
  ExpectSettingsKept(session);
}

// ---- permissions (as an ordinary user: root reads everything) -----------

class AsOrdinaryUserTest : public ZundrTest {
 protected:
  static constexpr uid_t kNobody = 65534;

  // Runs as nobody; skips when that user cannot run the binary here.
  ExitStatus RunAsNobody(std::vector<std::string> args, std::string* shown) {
    SessionOptions options = Options(std::move(args));
    options.uid = kNobody;
    options.gid = kNobody;
    PtySession session(options);
    std::string error;
    // Calls the session's own Start, not the fixture's, so that a failed start becomes a reason to
    // skip and not a test failure.
    if (!session.Start(&error)) {
      skip_reason_ = error;
      // This status is only a placeholder, and *shown is left untouched. Callers must look at
      // skip_reason_ before they compare either; the skip itself has to be in the test body,
      // because GTEST_SKIP returns only from the function it stands in.
      return ExitStatus{};
    }
    ExitStatus status = session.Wait(kEndTimeout);
    *shown = session.TerminalOutput();
    ExpectSettingsKept(session);
    return status;
  }

  std::string skip_reason_;
};

TEST_F(AsOrdinaryUserTest, ReadOnlyFileIsFoundAndPlays) {
  // Mode 0444 gives nobody write access, so the tune plays only if the program opens it for
  // reading alone.
  WriteFile("readonly.tun", "WAIT 5\r\n", 0444);
  std::string shown;
  ExitStatus status = RunAsNobody({"readonly.tun"}, &shown);
  if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Visible(shown), Visible(ShownAfterBanner({"Scanning READONLY.TUN...", "", "    0.05 seconds total."})));
}

TEST_F(AsOrdinaryUserTest, UnreadableFileIsMissing) {
  // With no permission bits the file exists but cannot be opened by this user, and the message is
  // expected to be the same as for a name that is not there.
  WriteFile("secret.tun", "WAIT 5\r\n", 0000);
  std::string shown;
  ExitStatus status = RunAsNobody({"secret.tun"}, &shown);
  if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Visible(shown), Visible(ShownAfterBanner({"Error: SECRET.TUN does not exist!"})));
}

// ---- standard output redirected -----------------------------------------

struct RedirectCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // after the banner, on the terminal
};
void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class RedirectedStdoutTest : public ZundrTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectedStdoutTest, MessagesStayOnTheTerminal) {
  const RedirectCase& c = GetParam();
  // Written for all cases, though only the one that names tune.tun plays it.
  WriteFile("tune.tun", "TONE 440 5\r\n");
  SessionOptions options = Options(c.args);
  options.stdout_setup = {Stream::kFile, Path("out.txt")};
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  std::vector<std::string> lines = BannerLines();
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(Visible(session.TerminalOutput()), Visible(Shown(lines)));
  // The file must stay empty: banner, messages and total all belong to the terminal, and a single
  // byte here would mean that one of them followed the redirection.
  EXPECT_EQ(ReadFile("out.txt"), "");
  ExpectSettingsKept(session);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RedirectedStdoutTest,
    ::testing::Values(RedirectCase{"Usage", {}, {"Usage: ZUNDR <filename>"}},
                      RedirectCase{"Missing", {"none.tun"}, {"Error: NONE.TUN does not exist!"}},
                      RedirectCase{"Tune", {"tune.tun"}, {"Scanning TUNE.TUN...", "", "    0.05 seconds total."}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- no controlling terminal --------------------------------------------

struct NoTerminalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // after the banner, on standard error
};
void PrintTo(const NoTerminalCase& c, std::ostream* out) { *out << c.name; }

class NoTerminalTest : public ZundrTest, public ::testing::WithParamInterface<NoTerminalCase> {};

TEST_P(NoTerminalTest, MessagesGoToStandardErrorWithCrLf) {
  const NoTerminalCase& c = GetParam();
  WriteFile("tune.tun", "TONE 440 5\r\nWAIT 5\r\n");
  SessionOptions options = Options(c.args);
  // The three standard streams are also moved off the terminal, so standard error is the one place
  // left where the messages can appear.
  options.controlling_terminal = false;
  options.stdin_setup.kind = Stream::kDevNull;
  options.stdout_setup.kind = Stream::kPipe;
  options.stderr_setup.kind = Stream::kPipe;
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  std::vector<std::string> lines = BannerLines();
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  // Raw and not Shown, because no terminal driver stands between the program and the pipe to turn
  // LF into CR LF.
  EXPECT_EQ(Visible(session.StderrBytes()), Visible(Raw(lines)));
  EXPECT_EQ(session.StdoutBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, NoTerminalTest,
    ::testing::Values(NoTerminalCase{"Usage", {}, {"Usage: ZUNDR <filename>"}},
                      NoTerminalCase{"Missing", {"none.tun"}, {"Error: NONE.TUN does not exist!"}},
                      NoTerminalCase{"Tune", {"tune.tun"}, {"Scanning TUNE.TUN...", "", "    0.10 seconds total."}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- run-time errors ----------------------------------------------------

struct RuntimeErrorCase {
  const char* name;
  std::vector<std::string> args;
  bool terminal;            // with a controlling terminal
  StreamSetup stderr_setup;   // without one: where the console goes
  // Compared byte for byte, including the CR LF at its end.
  std::string report;       // on standard output, raw
  // The same number as in the report, there padded to three digits: 039 goes with 39.
  int code;
  std::vector<std::string> console;  // on the console, after the banner
  // False where the console fails before the banner could be written; the expected lines then
  // start empty.
  bool console_has_banner;
};
void PrintTo(const RuntimeErrorCase& c, std::ostream* out) { *out << c.name; }

class RuntimeErrorTest : public ZundrTest, public ::testing::WithParamInterface<RuntimeErrorCase> {};

TEST_P(RuntimeErrorTest, ReportOnStandardOutputAndExitCode) {
  const RuntimeErrorCase& c = GetParam();
  WriteFile("tune.tun", "WAIT 5\r\n");
  SessionOptions options = Options(c.args);
  // Standard output gets its own pipe even when there is a terminal, so the report can be compared
  // apart from the console text.
  options.stdout_setup.kind = Stream::kPipe;
  if (!c.terminal) {
    options.controlling_terminal = false;
    options.stdin_setup.kind = Stream::kDevNull;
    options.stderr_setup = c.stderr_setup;
  }
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(c.code));
  EXPECT_EQ(Visible(session.StdoutBytes()), Visible(c.report));
  std::vector<std::string> lines;
  if (c.console_has_banner) lines = BannerLines();
  lines.insert(lines.end(), c.console.begin(), c.console.end());
  if (c.terminal) {
    EXPECT_EQ(Visible(session.TerminalOutput()), Visible(Shown(lines)));
    ExpectSettingsKept(session);
  } else if (c.stderr_setup.kind == Stream::kPipe) {
    // The full device, the broken pipe and the closed stream leave nothing to read back, so for
    // those cases only the report and the exit code are checked.
    EXPECT_EQ(Visible(session.StderrBytes()), Visible(Raw(lines)));
  }
}

// Failures of the console carry 0100 in the report's address, failures of the tune file 0200.
// Reading /proc/self/mem starts at address 0, which is not mapped, so the open succeeds and the
// first read fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, RuntimeErrorTest,
    ::testing::Values(
        // The first banner line cannot be written.
        RuntimeErrorCase{"ConsoleFullAtBanner", {}, false, {Stream::kDevFull, ""},
                         "Runtime error 039 at 0100:0002.\r\n", 39, {}, false},
        RuntimeErrorCase{"ConsoleFullBeforeTune", {"tune.tun"}, false, {Stream::kDevFull, ""},
                         "Runtime error 039 at 0100:0002.\r\n", 39, {}, false},
        // Nobody reads standard error any more: the write fails (EPIPE)
        // instead of the program dying of SIGPIPE.
        RuntimeErrorCase{"ConsoleReaderGone", {"tune.tun"}, false, {Stream::kBrokenPipe, ""},
                         "Runtime error 160 at 0100:0002.\r\n", 160, {}, false},
        // No terminal and no standard error: the console cannot be opened.
        RuntimeErrorCase{"NoConsoleAtAll", {}, false, {Stream::kClosed, ""},
                         "Runtime error 006 at 0100:0001.\r\n", 6, {}, false},
        // Opening works, reading fails (EIO) at the first end-of-file test.
        RuntimeErrorCase{"ReadFailureOnTerminal", {"/proc/self/mem"}, true, {},
                         "Runtime error 161 at 0200:0001.\r\n", 161, {"Scanning /PROC/SELF/MEM..."}, true},
        RuntimeErrorCase{"ReadFailureWithoutTerminal", {"/proc/self/mem"}, false, {Stream::kPipe, ""},
                         "Runtime error 161 at 0200:0001.\r\n", 161, {"Scanning /PROC/SELF/MEM..."}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that goes away after the test found it and before the player
// opens it: the open's error is reported. The console is a pipe with room
// for the banner but not for the announcement, so the program waits in
// that write, between the test and the open, until the file is gone.
TEST_F(MessagesTest, FileGoneBeforeItIsOpened) {
  WriteFile("t.tun", "WAIT 5\r\n");
  int console[2];
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  // One page is the smallest pipe Linux gives. The call returns the size really set, and the
  // filler is computed from that value, not from the one asked for.
  long capacity = fcntl(console[1], F_SETPIPE_SZ, static_cast<int>(sysconf(_SC_PAGESIZE)));
  ASSERT_GT(capacity, 0);
  const std::string banner = Raw(BannerLines());
  const std::string announcement = Raw({"Scanning T.TUN..."});
  // Leaves room for banner plus announcement less one byte. With a capacity of 4096 and a banner
  // of, say, 200 bytes, the 19-byte announcement gives 3878 bytes of filler and 218 free; after
  // the banner 18 are left, one too few. A pipe write this small is never split, so it blocks
  // without putting in any part.
  const std::string filler(static_cast<size_t>(capacity) - banner.size() - announcement.size() + 1, '.');
  ASSERT_EQ(write(console[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

  SessionOptions options = Options({"t.tun"});
  options.controlling_terminal = false;
  options.stdin_setup.kind = Stream::kDevNull;
  options.stdout_setup.kind = Stream::kPipe;
  options.stderr_setup = {Stream::kDescriptor, "", console[1]};
  PtySession session(options);
  Start(session);
  // The test's copy of the write end must go, or the read loop below would never see end of file.
  // It can go only after Start, which hands the descriptor to the program.
  close(console[1]);

  // Wait until the whole banner is in and the program sleeps in a write.
  bool waiting = false;
  // At most 1000 rounds of 5 ms, about five seconds.
  for (int i = 0; i < 1000 && !waiting; ++i) {
    int queued = 0;
    ioctl(console[0], FIONREAD, &queued);
    std::string call;
    // For a blocked process this file begins with the number of the system call it sleeps in. If
    // it cannot be read, the string stays empty and the test ends up skipped.
    std::getline(std::ifstream("/proc/" + std::to_string(session.pid()) + "/syscall"), call);
    // Both conditions are needed: the byte count shows that the banner is in and the announcement
    // is not, the call number that the program is already blocked. The space after the number
    // keeps 1 from matching 16.
    waiting = queued == static_cast<int>(filler.size() + banner.size()) &&
              call.rfind(std::to_string(SYS_write) + " ", 0) == 0;
    if (!waiting) usleep(5000);
  }
  if (!waiting) {
    close(console[0]);
    GTEST_SKIP() << "could not see the program wait in its console write";
  }
  // Must come before the first read below, since reading makes room, wakes the program and lets it
  // go on to open the file.
  ASSERT_EQ(unlink(Path("t.tun").c_str()), 0);
  std::string shown;
  char buffer[4096];
  // Reads until the program's end closes the last write end. Waiting for the exit first would
  // hang, because the program needs this space to finish its write.
  for (ssize_t got; (got = read(console[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(got));
  close(console[0]);

  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(2));
  // The announcement arrives whole after the filler and the banner, which shows that the program
  // had passed its test for the file before the open failed.
  EXPECT_EQ(Visible(shown), Visible(filler + banner + announcement));
  EXPECT_EQ(Visible(session.StdoutBytes()), Visible("Runtime error 002 at 0200:0001.\r\n"));
}

// With standard output on the terminal too, the report is the last line
// there, after the announcement and with no total.
TEST_F(MessagesTest, ReadFailureReportShownOnTerminal) {
  PtySession session(Options({"/proc/self/mem"}));
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(161));
  // Here the report passes through the terminal as well, so it gets the same CR CR LF ending as
  // the console lines.
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning /PROC/SELF/MEM...", "Runtime error 161 at 0200:0001."})));
  ExpectSettingsKept(session);
}

}  // namespace
}  // namespace e2e
