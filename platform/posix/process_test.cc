// Signals and the ends of the process, each run as a job on a
// pseudo-terminal of its own: whatever ends or stops the job, the
// terminal's settings are put back.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "tests/pty/pty_job.h"

namespace {

using pty::PtyJob;
using pty::PtyJobBody;
using pty::PtyJobContext;

void EndAtBreak() {
  RestoreHandlers();
  ExitProcess(255);
}
void IgnoreKeyboardBreak() {}

bool InKeyMode(int fd) {
  termios now;
  return tcgetattr(fd, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

// Installs the handlers, says so, and waits in the ordinary flow (as in a
// tone's pause) until something ends it.
std::string WaitForTheEnd(const PtyJobContext& context) {
  InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
  context.Say("ready");
  for (int i = 0; i < 100; ++i) poll(nullptr, 0, 100);
  return "nothing ended the job";
}

std::string Finish(PtyJob& job) {
  std::string event = job.NextEvent();
  std::string failures = job.Failures();
  if (event != "exited 0") failures += "the job ended as \"" + event + "\"";
  return failures;
}

TEST(ProcessTest, SystemBreakEndsThroughTheProgramsHandlerWithCode255) {
  PtyJob job(WaitForTheEnd, true);
  ASSERT_EQ(job.NextEvent(), "ready");
  EXPECT_FALSE(job.SettingsAreInitial());
  job.Signal(SIGINT);
  EXPECT_EQ(job.NextEvent(), "exited 255");
  EXPECT_TRUE(job.SettingsAreInitial());
}

TEST(ProcessTest, TerminateAndHangUpEndByTheSameSignalWithTheTerminalPutBack) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    PtyJob job(WaitForTheEnd, true);
    ASSERT_EQ(job.NextEvent(), "ready");
    job.Signal(sig);
    EXPECT_EQ(job.NextEvent(), "killed " + std::to_string(sig));
    EXPECT_TRUE(job.SettingsAreInitial());
  }
}

std::string CrashWhenTold(const PtyJobContext& context) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);  // a sanitizer's report of the crash is no failure here
  InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
  context.Say("ready");
  // A write to a page that may only be read: a real fault, which no
  // sanitizer turns into an error report of its own before it happens.
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return "no page";
  context.Hear();
  *static_cast<volatile int*>(page) = 1;
  return "survived a write to a read-only page";
}

std::string WaitForACrash(const PtyJobContext& context) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  return WaitForTheEnd(context);
}

std::string AbortWhenTold(const PtyJobContext& context) {
  InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
  context.Say("ready");
  context.Hear();
  abort();
}

TEST(ProcessTest, CrashPutsTheTerminalBackAndStillEndsTheProcessAsACrash) {
  const struct {
    const char* name;
    PtyJobBody body;
    int sent;  // 0: the job crashes by itself when told
  } kCases[] = {
      {"fault", CrashWhenTold, 0},
      {"abort", AbortWhenTold, 0},
      {"SIGSEGV sent", WaitForACrash, SIGSEGV},
      {"SIGBUS sent", WaitForACrash, SIGBUS},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PtyJob job(c.body, true);
    ASSERT_EQ(job.NextEvent(), "ready");
    if (c.sent != 0) {
      job.Signal(c.sent);
    } else {
      job.Tell();
    }
    std::string end = job.NextEvent();
    // Killed by the signal, or ended by a sanitizer's handler that got it.
    EXPECT_TRUE(end.rfind("killed ", 0) == 0 || end == "exited 1") << end;
    EXPECT_TRUE(job.SettingsAreInitial());
  }
}

TEST(ProcessTest, StopFromOutsidePutsTheTerminalBackAndFgSetsKeyModeAgain) {
  for (int sig : {SIGTSTP, SIGTTOU, SIGTTIN}) {
    SCOPED_TRACE(sig);
    PtyJob job(
        [](const PtyJobContext& context) -> std::string {
          InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
          context.Say("ready");
          context.Hear();  // the test has stopped the job and continued it
          std::string failures = InKeyMode(context.slave) ? "" : "no key mode after fg; ";
          RestoreHandlers();
          return failures;
        },
        true);
    ASSERT_EQ(job.NextEvent(), "ready");
    job.Signal(sig);
    ASSERT_EQ(job.NextEvent(), "stopped " + std::to_string(sig));
    EXPECT_TRUE(job.SettingsAreInitial());
    job.Fg();
    ASSERT_EQ(job.NextEvent(), "continued");
    job.Tell();
    EXPECT_EQ(Finish(job), "");
    EXPECT_TRUE(job.SettingsAreInitial());
  }
}

TEST(ProcessTest, ContinuedInTheBackgroundLeavesTheTerminalToTheShell) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
        context.Say("ready");
        context.Hear();
        std::string failures;
        if (write(context.master, "x", 1) != 1) return "cannot type";
        poll(nullptr, 0, 100);
        if (KeyWaiting()) failures += "a key waits in the background; ";
        RestoreHandlers();
        return failures;
      },
      true);
  ASSERT_EQ(job.NextEvent(), "ready");
  job.Signal(SIGTSTP);
  ASSERT_EQ(job.NextEvent(), "stopped " + std::to_string(SIGTSTP));
  job.Bg();
  ASSERT_EQ(job.NextEvent(), "continued");
  job.Tell();
  EXPECT_EQ(Finish(job), "");
  EXPECT_TRUE(job.SettingsAreInitial());
}

TEST(ProcessTest, WriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  PtyJob job(
      [](const PtyJobContext&) -> std::string {
        InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
        int ends[2];
        if (pipe(ends) != 0) return "no pipe";
        close(ends[0]);
        std::string failures;
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) failures += "no EPIPE while running; ";
        // Still so after the handlers are put back: the run-time error
        // report is written then.
        RestoreHandlers();
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) failures += "no EPIPE at the end; ";
        return failures;
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

TEST(ProcessTest, SignalsIgnoredByWhoeverStartedTheProgramStayIgnored) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
        context.Say("ready");
        context.Hear();
        RestoreHandlers();
        return "";
      },
      true);
  ASSERT_EQ(job.NextEvent(), "ready");
  job.Signal(SIGHUP);
  poll(nullptr, 0, 100);
  job.Tell();
  EXPECT_EQ(Finish(job), "");
}

}  // namespace
