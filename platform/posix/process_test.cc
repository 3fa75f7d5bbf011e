// Signals and the ends of the process, each run as a job on a
// pseudo-terminal of its own: whatever ends or stops the job, the
// terminal's settings are put back.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/terminal/terminal.h"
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
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGXCPU, SIGTRAP, SIGSYS would dump one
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

// Every signal whose default action ends the process, real-time ones
// included: callers other than an interactive shell (dash, timeout -s,
// a supervisor) do not repair the terminal after a job.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                              SIGXCPU, SIGXFSZ, SIGTRAP, SIGSYS,  SIGPWR,  SIGSTKFLT, SIGPOLL};
  for (int sig : {SIGRTMIN, SIGRTMIN + 1, (SIGRTMIN + SIGRTMAX) / 2, SIGRTMAX - 1, SIGRTMAX}) signals.push_back(sig);
  return signals;
}

TEST(ProcessTest, EveryEndingSignalEndsByTheSameSignalWithTheTerminalPutBack) {
  for (int sig : EndingSignals()) {
    SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig));
    PtyJob job(WaitForTheEnd, true);
    ASSERT_EQ(job.NextEvent(), "ready");
    EXPECT_FALSE(job.SettingsAreInitial());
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
          RestoreTerminal();  // as ExitProcess does last, without ending the job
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
        RestoreTerminal();  // as ExitProcess does last, without ending the job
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
        RestoreTerminal();  // as ExitProcess does last, without ending the job
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) failures += "no EPIPE at the end; ";
        return failures;
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

TEST(ProcessTest, SignalsIgnoredByWhoeverStartedTheProgramStayIgnored) {
  // nohup's hang-up, a caller's own choice, a real-time signal.
  for (int sig : {SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 2}) {
    SCOPED_TRACE(strsignal(sig));
    PtyJob job(
        [sig](const PtyJobContext& context) -> std::string {
          signal(sig, SIG_IGN);
          InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
          context.Say("ready");
          context.Hear();
          RestoreHandlers();
          RestoreTerminal();  // as ExitProcess does last, without ending the job
          return "";
        },
        true);
    ASSERT_EQ(job.NextEvent(), "ready");
    job.Signal(sig);
    poll(nullptr, 0, 100);
    job.Tell();
    EXPECT_EQ(Finish(job), "");
  }
}

// ---- the end ---------------------------------------------------------------

// From RestoreHandlers on the program ends: ExitProcess lets the sound
// play out, and only then puts the terminal back. In that last wait key
// mode stays, a Ctrl-Break (typed or sent) ends nothing since no check
// follows, and the system's break ends with 255, never by the signal.
TEST(ProcessTest, KeyModeAndHandlersStayUntilTheLastWaitIsOver) {
  const struct {
    const char* name;
    std::function<void(PtyJob&)> during;
    std::string end;  // "exited 7": the end that the last wait came to
  } kCases[] = {
      {"nothing", [](PtyJob&) {}, "exited 7"},
      {"Ctrl-\\ typed twice", [](PtyJob& job) { job.Type("\x1c\x1c"); }, "exited 7"},
      {"SIGQUIT sent twice", [](PtyJob& job) { job.Signal(SIGQUIT); job.Signal(SIGQUIT); }, "exited 7"},
      {"SIGINT", [](PtyJob& job) { job.Signal(SIGINT); }, "exited 255"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PtyJob job(
        [](const PtyJobContext& context) -> std::string {
          rlimit no_core{0, 0};
          setrlimit(RLIMIT_CORE, &no_core);
          InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
          RestoreHandlers();
          context.Say("ending");
          context.Hear();  // the last wait, as for the queued sound
          ExitProcess(7);
        },
        true);
    ASSERT_EQ(job.NextEvent(), "ending");
    EXPECT_FALSE(job.SettingsAreInitial()) << "key mode is gone before the end";
    c.during(job);
    std::string end = job.NextEvent(100);
    if (end.empty()) {
      job.Tell();
      end = job.NextEvent();
    }
    EXPECT_EQ(end, c.end);
    EXPECT_TRUE(job.SettingsAreInitial());
  }
}

// ---- ways out of a run that reaches no check --------------------------------

// Where the program can be when no check comes: blocked in the open of a
// FIFO that no one writes, in a read that nothing answers, in a pause, or
// busy with a file that never ends (/dev/zero).
struct Stuck {
  const char* name;
  std::function<void(const char* fifo)> wait;
};

const Stuck kStuck[] = {
    {"blocked open", [](const char* fifo) { OpenTuneFile(fifo, static_cast<uint16_t>(strlen(fifo))); }},
    {"blocked read",
     [](const char* fifo) {
       open(fifo, O_RDWR);  // a writer that never writes
       OpenTuneFile(fifo, static_cast<uint16_t>(strlen(fifo)));
       uint8_t block[64];
       uint16_t count;
       ReadTuneFile(block, sizeof block, &count);
     }},
    {"pause", [](const char*) { DelayMs(20000); }},
    {"busy",
     [](const char*) {
       volatile unsigned long spin = 0;
       for (;;) spin = spin + 1;
     }},
};

// A FIFO in a folder of its own, removed with it.
class Fifo {
 public:
  Fifo() {
    char dir[] = "/tmp/zundr-fifo-XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    path_ = dir_ + "/f";
    mkfifo(path_.c_str(), 0600);
  }
  ~Fifo() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// Installs the handlers, says so, and gets stuck.
PtyJobBody StuckBody(const Stuck& stuck, const std::string& fifo) {
  return [&stuck, fifo](const PtyJobContext& context) -> std::string {
    InstallHandlers(EndAtBreak, IgnoreKeyboardBreak);
    context.Say("ready");
    stuck.wait(fifo.c_str());
    return "the wait ended by itself";
  };
}

// A single Ctrl-Break waits for its check; a second one while the first
// still waits ends the program at once as the break does: the mark, the
// terminal back, exit code 255.
TEST(ProcessTest, SecondCtrlBreakEndsARunThatReachesNoCheck) {
  for (const Stuck& stuck : kStuck) {
    SCOPED_TRACE(stuck.name);
    Fifo fifo;
    PtyJob job(StuckBody(stuck, fifo.path()), true);
    ASSERT_EQ(job.NextEvent(), "ready");
    poll(nullptr, 0, 50);  // into the wait
    job.Type("\x1c");
    EXPECT_EQ(job.NextEvent(300), "") << "one Ctrl-Break ended the run before its check";
    job.Screen(0);
    job.Type("\x1c");
    EXPECT_EQ(job.NextEvent(), "exited 255");
    EXPECT_EQ(job.Screen(50), "^C\r\r\n");  // ONLCR shows the LF as CR LF
    EXPECT_TRUE(job.SettingsAreInitial());
  }
}

// Runs fg (which sends a running job no signal) and expects key mode on
// the terminal within 100 ms, with slack for a loaded machine.
void ExpectKeyModeSoonAfterFg(PtyJob& job) {
  auto fg = std::chrono::steady_clock::now();
  job.Fg();
  bool key_mode = false;
  while (!key_mode && std::chrono::steady_clock::now() - fg < std::chrono::seconds(2)) {
    key_mode = !job.SettingsAreInitial();
    if (!key_mode) poll(nullptr, 0, 2);
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fg);
  EXPECT_TRUE(key_mode) << "no key mode after fg";
  EXPECT_LT(took.count(), 300) << "key mode came late";
}

// Brought to the foreground while it runs, the job is in key mode within
// 100 ms wherever it waits.
TEST(ProcessTest, BroughtToTheForegroundWhileWaitingItIsInKeyModeWithin100Ms) {
  for (const Stuck& stuck : kStuck) {
    SCOPED_TRACE(stuck.name);
    Fifo fifo;
    PtyJob job(StuckBody(stuck, fifo.path()), false);
    ASSERT_EQ(job.NextEvent(), "ready");
    poll(nullptr, 0, 150);  // into the wait, past a tick or more
    EXPECT_TRUE(job.SettingsAreInitial()) << "key mode in the background";
    ExpectKeyModeSoonAfterFg(job);
    job.Signal(SIGTERM);
    EXPECT_EQ(job.NextEvent(), "killed " + std::to_string(SIGTERM));
    EXPECT_TRUE(job.SettingsAreInitial());
  }
}

// The same for a job that was stopped and sent on in the background (bg)
// before fg brings it back.
TEST(ProcessTest, StoppedSentToTheBackgroundThenBroughtBackItIsInKeyModeWithin100Ms) {
  Fifo fifo;
  PtyJob job(StuckBody(kStuck[2], fifo.path()), true);  // in a pause
  ASSERT_EQ(job.NextEvent(), "ready");
  job.Signal(SIGTSTP);
  ASSERT_EQ(job.NextEvent(), "stopped " + std::to_string(SIGTSTP));
  job.Bg();
  ASSERT_EQ(job.NextEvent(), "continued");
  poll(nullptr, 0, 150);
  EXPECT_TRUE(job.SettingsAreInitial()) << "key mode in the background";
  ExpectKeyModeSoonAfterFg(job);
  job.Signal(SIGTERM);
  EXPECT_EQ(job.NextEvent(), "killed " + std::to_string(SIGTERM));
  EXPECT_TRUE(job.SettingsAreInitial());
}

}  // namespace
