// The harness itself, on the shell: the zundr tests are only as good as
// what it reports of exit codes, signals, stops, time-outs, the screen and
// the input left behind.
#include "tests/pty/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace pty {
namespace {

// The script travels as one argument after `-c`, so the shell parses it whole. Everything else
// keeps its default: all three streams on the terminal and the shell as session leader. Tests
// override only what they are about.
SessionOptions Shell(const char* script) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

// A failed start is noted with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that
// returns a value; Wait is therefore called in either case.
ExitStatus RunToEnd(PtySession& session, milliseconds timeout = milliseconds(10000)) {
  std::string error;
  EXPECT_TRUE(session.Start(&error)) << error;
  return session.Wait(timeout);
}

TEST(PtySessionTest, ExitCodeAndScreenWithOutputProcessing) {
  PtySession session(Shell("printf 'a\\nb'; exit 7"));
  EXPECT_EQ(RunToEnd(session), ExitStatus::Code(7));
  // The script's "\n" arrives as "\r\n" because ONLCR is on in a new terminal.
  EXPECT_EQ(session.TerminalOutput(), "a\r\nb");
}

TEST(PtySessionTest, AChildThatCannotStartSaysWhichStepFailedAndWhy) {
  struct Case {
    const char* program;
    const char* cwd;
    const char* reported;
  };
  const Case cases[] = {
      {"/nonexistent/zundr", "", "execve: No such file or directory"},
      {"/bin/sh", "/nonexistent/folder", "chdir: No such file or directory"},
  };
  for (const Case& c : cases) {
    // The program is launched differently in these two roles, yet a failure must read the same in
    // both.
    for (Job job : {Job::kSessionLeader, Job::kForeground}) {
      SessionOptions options = Shell("exit 0");
      options.program = c.program;
      options.cwd = c.cwd;
      options.job = job;
      PtySession session(options);
      std::string error;
      EXPECT_FALSE(session.Start(&error));
      EXPECT_EQ(error, std::string("starting the child failed: ") + c.reported)
          << c.program << (job == Job::kSessionLeader ? " as the session leader" : " under the job shell");
    }
  }
}

TEST(PtySessionTest, EndBySignal) {
  // `$$` is the shell's own process id, so the shell itself dies by the signal instead of turning
  // a child's death into an exit code.
  PtySession session(Shell("kill -TERM $$"));
  EXPECT_EQ(RunToEnd(session), ExitStatus::Signal(SIGTERM));
}

TEST(PtySessionTest, HungChildIsKilledAtTheDeadline) {
  PtySession session(Shell("sleep 30"));
  ExitStatus status = RunToEnd(session, milliseconds(300));
  EXPECT_TRUE(status.timed_out);
  // The bound lies well above the 300 ms deadline but far below the 30 s sleep, so it fails if the
  // session waits for the child to finish by itself.
  EXPECT_LT(session.Elapsed().count(), 5000);
}

TEST(PtySessionTest, InputLeftUnreadIsCollected) {
  SessionOptions options = Shell("exit 0");
  // No newline follows, so in cooked mode this is an unfinished line; it must be reported all the
  // same.
  options.typed_before_start = "xyz";
  PtySession session(options);
  EXPECT_EQ(RunToEnd(session), ExitStatus::Code(0));
  EXPECT_EQ(session.PendingInput(), "xyz");
}

TEST(PtySessionTest, WhatTheChildReadsIsGone) {
  // Raw mode lets dd read single bytes without waiting for a newline, and `bs=1 count=2` makes it
  // take exactly two: of "abcd" it consumes "ab" and leaves "cd".
  SessionOptions options = Shell("stty raw -echo; dd bs=1 count=2 2>/dev/null >/dev/null; stty sane");
  PtySession session(options);
  std::string error;
  ASSERT_TRUE(session.Start(&error)) << error;
  // Typed once the child is in raw mode, as a key would be.
  for (int i = 0; i < 200 && (session.SettingsNow().c_lflag & ICANON) != 0; ++i) usleep(5000);
  session.Type("abcd");
  EXPECT_EQ(session.Wait(milliseconds(10000)), ExitStatus::Code(0));
  EXPECT_EQ(session.PendingInput(), "cd");
}

TEST(PtySessionTest, SettingsSeenBeforeAndAfter) {
  PtySession session(Shell("stty -echo"));
  EXPECT_EQ(RunToEnd(session), ExitStatus::Code(0));
  EXPECT_NE(session.SettingsBefore().c_lflag & ECHO, 0u);
  EXPECT_EQ(session.SettingsAfter().c_lflag & ECHO, 0u);
  EXPECT_NE(DescribeSettings(session.SettingsBefore()), DescribeSettings(session.SettingsAfter()));
}

TEST(PtySessionTest, BackgroundJobThatSetsTheTerminalIsStopped) {
  // Changing the settings from a background process group raises SIGTTOU, which stops stty before
  // the change is made; hence the equal settings below.
  SessionOptions options = Shell("stty -echo");
  options.job = Job::kBackground;
  PtySession session(options);
  ExitStatus status = RunToEnd(session);
  EXPECT_TRUE(status.stopped) << Describe(status);
  EXPECT_EQ(status.signal, SIGTTOU);
  EXPECT_EQ(DescribeSettings(session.SettingsBefore()), DescribeSettings(session.SettingsAfter()));
}

TEST(PtySessionTest, BackgroundJobThatOnlyWritesRuns) {
  // Writing from the background raises SIGTTOU only when TOSTOP is set, so this job runs to its
  // end.
  SessionOptions options = Shell("echo hi; exit 3");
  options.job = Job::kBackground;
  PtySession session(options);
  EXPECT_EQ(RunToEnd(session), ExitStatus::Code(3));
  EXPECT_EQ(session.TerminalOutput(), "hi\r\n");
}

TEST(PtySessionTest, NoControllingTerminal) {
  // Opening /dev/tty fails without a controlling terminal. The parentheses confine a failed `exec`
  // to a subshell, so the script survives to print its answer, which goes to stderr.
  SessionOptions options = Shell("if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi >&2");
  options.controlling_terminal = false;
  options.stdin_setup.kind = Stream::kDevNull;
  options.stdout_setup.kind = Stream::kPipe;
  options.stderr_setup.kind = Stream::kPipe;
  PtySession session(options);
  EXPECT_EQ(RunToEnd(session), ExitStatus::Code(0));
  EXPECT_EQ(session.StderrBytes(), "none\n");
  EXPECT_EQ(session.StdoutBytes(), "");
}

// A session leader's process group is orphaned, and the system never
// stops one by SIGTSTP: stops need a job shell.
TEST(PtySessionTest, StopOfAForegroundJobIsSeen) {
  // The shell stops itself, so `exit 4` is reached only after Continue: code 4 proves that the job
  // resumed.
  SessionOptions options = Shell("kill -TSTP $$; exit 4");
  options.job = Job::kForeground;
  PtySession session(options);
  std::string error;
  ASSERT_TRUE(session.Start(&error)) << error;
  ASSERT_TRUE(session.WaitForStop(milliseconds(10000)));
  session.Continue(true);
  EXPECT_EQ(session.Wait(milliseconds(10000)), ExitStatus::Code(4));
}

}  // namespace
}  // namespace pty
