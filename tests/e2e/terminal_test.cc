// The terminal around a run: key mode while the tune plays, the settings
// put back at every end (signals included), and a run in the background
// that leaves the terminal alone.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

class TerminalTest : public ZundrTest {};

// While the tune plays the terminal delivers single keys, unechoed, with
// only the quit key still a signal, and its output processing as it was.
TEST_F(TerminalTest, KeyModeWhileTheTunePlays) {
  WriteFile("t.tun", "TONE 440 40\r\n");
  PtySession session(Options({"t.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning T.TUN...\r\r\n", kShowTimeout)) << Visible(session.TerminalOutput());
  termios before = session.SettingsBefore();
  termios during = session.SettingsNow();
  SCOPED_TRACE("during: " + DescribeSettings(during));
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "echo is on";
  EXPECT_EQ(during.c_lflag & ICANON, 0u) << "line editing is on";
  EXPECT_EQ(during.c_iflag & IXON, 0u) << "XON/XOFF flow control is on: Ctrl-S would stop the output";
  EXPECT_EQ(during.c_iflag & ICRNL, 0u) << "Enter would give 10, not 13";
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "the quit key is no longer a signal";
  EXPECT_EQ(during.c_cc[VQUIT], before.c_cc[VQUIT]);
  EXPECT_EQ(during.c_cc[VINTR], _POSIX_VDISABLE) << "Ctrl-C would be a signal, not a key";
  EXPECT_EQ(during.c_cc[VSUSP], _POSIX_VDISABLE) << "Ctrl-Z would suspend, not be a key";
  EXPECT_TRUE((during.c_lflag & IEXTEN) == 0 ||
              (during.c_cc[VLNEXT] == _POSIX_VDISABLE && during.c_cc[VDISCARD] == _POSIX_VDISABLE))
      << "literal-next or discard is still on";
  EXPECT_EQ(during.c_oflag, before.c_oflag) << "the output settings were changed";
  EXPECT_EQ(during.c_cflag, before.c_cflag) << "the control settings were changed";
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  ExpectSettingsKept(session);
}

// Settings that are not the kernel's defaults come back as they were,
// and output processing stays the user's: without ONLCR the terminal
// shows the program's own CR LF.
TEST_F(TerminalTest, UnusualSettingsKeptAndOutputProcessingUntouched) {
  WriteFile("t.tun", "WAIT 5\r\n");
  termios settings = DefaultSettings();
  settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | ECHOE);
  settings.c_iflag |= IXANY | IUTF8;
  settings.c_cc[VERASE] = 8;
  settings.c_cc[VINTR] = 5;
  settings.c_cc[VMIN] = 3;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  SessionOptions options = Options({"t.tun"});
  options.initial_settings = settings;
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(RawAfterBanner({"Scanning T.TUN...", "", "    0.05 seconds total."})));
  ExpectSettingsKept(session);
}

// ---- signals from outside -----------------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  ExitStatus status;
  std::vector<std::string> lines;  // after the announcement
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalTest : public ZundrTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, DuringATone) {
  const SignalCase& c = GetParam();
  WriteFile("t.tun", "TONE 440 300\r\nTONE 440 300\r\n");
  PtySession session(Options({"t.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning T.TUN...\r\r\n", kShowTimeout)) << Visible(session.TerminalOutput());
  session.Signal(c.signal);
  EXPECT_EQ(session.Wait(kEndTimeout), c.status);
  std::vector<std::string> lines = BannerLines();
  lines.push_back("Scanning T.TUN...");
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(Visible(session.TerminalOutput()), Visible(Shown(lines)));
  ExpectSettingsKept(session);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(SignalCase{"Interrupt", SIGINT, ExitStatus::Code(255), {}},
                      SignalCase{"Terminate", SIGTERM, ExitStatus::Signal(SIGTERM), {}},
                      SignalCase{"HangUp", SIGHUP, ExitStatus::Signal(SIGHUP), {}},
                      SignalCase{"User1", SIGUSR1, ExitStatus::Signal(SIGUSR1), {}},
                      SignalCase{"Alarm", SIGALRM, ExitStatus::Signal(SIGALRM), {}},
                      SignalCase{"CpuLimit", SIGXCPU, ExitStatus::Signal(SIGXCPU), {}},
                      SignalCase{"RealTime", SIGRTMIN + 3, ExitStatus::Signal(SIGRTMIN + 3), {}},
                      // The first real-time signals, which the C library keeps for itself.
                      SignalCase{"Signal32", 32, ExitStatus::Signal(32), {}},
                      SignalCase{"Signal33", 33, ExitStatus::Signal(33), {}},
                      // The Ctrl-Break from outside: acted on at the check.
                      SignalCase{"Quit", SIGQUIT, ExitStatus::Code(255), {"^C"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that reaches no check: a single Ctrl-Break waits for a check that
// never comes, a second one ends the run at once as the break does.
struct StuckCase {
  const char* name;
  std::string name_arg;  // the tune file; "fifo" is made a FIFO no one writes
  std::string content;
  std::string shown;     // as the announcement shows the name
};
void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }

class StuckTest : public ZundrTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckTest, SecondCtrlBreakEndsIt) {
  const StuckCase& c = GetParam();
  std::string arg = c.name_arg;
  if (arg == "fifo") {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  } else if (arg[0] != '/') {
    WriteFile(arg, c.content);
  }
  PtySession session(Options({arg}));
  Start(session);
  std::string announcement = "Scanning " + c.shown + "...\r\r\n";
  ASSERT_TRUE(session.WaitForOutput(announcement, kShowTimeout)) << Visible(session.TerminalOutput());
  usleep(100000);
  session.Type("\x1c");
  usleep(300000);
  EXPECT_EQ(Visible(session.TerminalOutput()), Visible(ShownAfterBanner({"Scanning " + c.shown + "..."})))
      << "a single Ctrl-Break acted without a check";
  session.Type("\x1c");
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(255));
  EXPECT_EQ(Visible(session.TerminalOutput()), Visible(ShownAfterBanner({"Scanning " + c.shown + "...", "^C"})));
  ExpectSettingsKept(session);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StuckTest,
    ::testing::Values(StuckCase{"BlockedOpenOfAFifo", "fifo", "", "FIFO"},
                      StuckCase{"OneEndlessLine", "/dev/zero", "", "/DEV/ZERO"},
                      StuckCase{"LongPause", "w.tun", "WAIT 3000\r\n", "W.TUN"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a terminal the break comes only from outside; its mark goes
// where the messages go.
struct NoTerminalSignalCase {
  const char* name;
  int signal;
  std::vector<std::string> lines;  // after the announcement, on standard error
};
void PrintTo(const NoTerminalSignalCase& c, std::ostream* out) { *out << c.name; }

class NoTerminalSignalTest : public ZundrTest, public ::testing::WithParamInterface<NoTerminalSignalCase> {};

TEST_P(NoTerminalSignalTest, DuringATone) {
  const NoTerminalSignalCase& c = GetParam();
  WriteFile("t.tun", "TONE 440 50\r\nTONE 440 50\r\n");
  SessionOptions options = Options({"t.tun"});
  options.controlling_terminal = false;
  options.stdin_setup.kind = Stream::kDevNull;
  options.stdout_setup.kind = Stream::kPipe;
  options.stderr_setup.kind = Stream::kFile;
  options.stderr_setup.path = Path("console.txt");
  PtySession session(options);
  Start(session);
  const std::string announced = RawAfterBanner({"Scanning T.TUN..."});
  for (int i = 0; i < 1000 && ReadFile("console.txt") != announced; ++i) usleep(5000);
  ASSERT_EQ(Visible(ReadFile("console.txt")), Visible(announced));
  session.Signal(c.signal);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(255));
  std::vector<std::string> lines = BannerLines();
  lines.push_back("Scanning T.TUN...");
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(Visible(ReadFile("console.txt")), Visible(Raw(lines)));
  EXPECT_EQ(session.StdoutBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, NoTerminalSignalTest,
                         ::testing::Values(NoTerminalSignalCase{"Interrupt", SIGINT, {}},
                                           NoTerminalSignalCase{"Quit", SIGQUIT, {"^C"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ending signals end the tone at once instead of letting it run out.
TEST_F(TerminalTest, EndingSignalDoesNotWaitForTheTone) {
  WriteFile("t.tun", "TONE 440 1000\r\n");
  PtySession session(Options({"t.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning T.TUN...\r\r\n", kShowTimeout));
  session.Signal(SIGTERM);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Signal(SIGTERM));
  EXPECT_LT(session.Elapsed().count(), 8000) << "the 10-second tone ran on after SIGTERM";
  ExpectSettingsKept(session);
}

// A stop from outside (as a shell's job: a session leader's group is
// orphaned, and the system never stops one) puts the terminal back while
// stopped; SIGSTOP, which no handler sees, leaves it in key mode. Going
// on in the foreground (`fg`) sets key mode again; going on in the
// background (`bg`) puts the terminal back if it is still in key mode,
// and never stops the program again. Either way the tune ends normally.
struct StopCase {
  const char* name;
  int stop;
  bool in_foreground;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopTest : public ZundrTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopAndContinue) {
  const StopCase& c = GetParam();
  WriteFile("t.tun", "TONE 440 150\r\n");
  SessionOptions options = Options({"t.tun"});
  options.job = Job::kForeground;
  PtySession session(options);
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning T.TUN...\r\r\n", kShowTimeout));
  session.Signal(c.stop);
  ASSERT_TRUE(session.WaitForStop(kShowTimeout)) << "the program did not stop";
  if (c.stop != SIGSTOP) {
    EXPECT_EQ(DescribeSettings(session.SettingsNow()), DescribeSettings(session.SettingsBefore()))
        << "the terminal was not put back while stopped";
  }
  session.Continue(c.in_foreground);
  // More than a second of the tone is left to see what going on does.
  bool key_mode = !c.in_foreground;
  for (int i = 0; i < 100 && key_mode != c.in_foreground; ++i) {
    key_mode = (session.SettingsNow().c_lflag & (ICANON | ECHO)) == 0;
    if (key_mode != c.in_foreground) std::this_thread::sleep_for(milliseconds(5));
  }
  if (c.in_foreground) {
    EXPECT_TRUE(key_mode) << "key mode did not come back after fg";
  } else {
    EXPECT_FALSE(key_mode) << "the background job left or set key mode";
  }
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning T.TUN...", "", "    1.50 seconds total."})));
  ExpectSettingsKept(session);
}

INSTANTIATE_TEST_SUITE_P(Continue, StopTest,
                         ::testing::Values(StopCase{"Foreground", SIGTSTP, true},
                                           StopCase{"Background", SIGTSTP, false},
                                           StopCase{"StoppedHardForeground", SIGSTOP, true},
                                           StopCase{"StoppedHardBackground", SIGSTOP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- in the background --------------------------------------------------

struct BackgroundCase {
  const char* name;
  std::vector<std::string> args;
  std::string typed;               // while it plays (none of it in the program's lines)
  std::vector<std::string> lines;  // after the banner
  std::string left;
};
void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

class BackgroundTest : public ZundrTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundTest, TouchesNothingAndNeverStops) {
  const BackgroundCase& c = GetParam();
  WriteFile("t.tun", "TONE 440 40\r\n");
  SessionOptions options = Options(c.args);
  options.job = Job::kBackground;
  PtySession session(options);
  Start(session);
  if (!c.typed.empty()) {
    ASSERT_TRUE(session.WaitForOutput("Scanning T.TUN...\r\r\n", kShowTimeout)) << Visible(session.TerminalOutput());
    session.Type(c.typed);
  }
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  // The terminal is left as it is, so it echoes the keys typed.
  std::string announcement = Shown({"Scanning T.TUN..."});
  size_t after_announcement = session.TerminalOutput().find(announcement);
  std::string shown = c.typed.empty() || after_announcement == std::string::npos
                          ? session.TerminalOutput()
                          : WithoutEcho(session.TerminalOutput(), c.typed, after_announcement);
  EXPECT_EQ(Visible(shown), Visible(Shown(BannerLines()) + Shown(c.lines)));
  EXPECT_EQ(Visible(session.PendingInput()), Visible(c.left));
  ExpectSettingsKept(session);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BackgroundTest,
    ::testing::Values(BackgroundCase{"Usage", {}, "", {"Usage: ZUNDR <filename>"}, ""},
                      BackgroundCase{"TuneIgnoresKeys", {"t.tun"}, "q",
                                     {"Scanning T.TUN...", "", "    0.40 seconds total."}, "q"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
