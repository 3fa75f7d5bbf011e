// The job shell itself: the tests of the keyboard, the signals and the
// binary trust what it reports and how it hands the terminal about.
#include "tests/pty/job_shell.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pty {
namespace {

// A new pseudo-terminal, both sides, closed at the end of the test.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Terminal() {
    close(master);
    close(slave);
  }
};

void Say(int events, std::string line) {
  line += "\n";
  if (write(events, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(120);
}

const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

// Events up to the job's end (or up to a silence of a few seconds).
std::vector<std::string> EventsToTheEnd(JobShell& shell) {
  std::vector<std::string> events;
  while (!shell.job_ended()) {
    std::string event = shell.NextEvent(5000);
    if (event.empty()) break;
    events.push_back(event);
  }
  return events;
}

void Start(JobShell& shell, const Terminal& terminal, bool foreground, const JobMain& job) {
  std::string error;
  ASSERT_TRUE(shell.Start(terminal.slave, foreground, job, {}, &error)) << error;
  ASSERT_GT(shell.job(), 0);
}

struct PlaceCase {
  const char* name;
  bool foreground;
};

// What a job finds when it starts: its own process group, the terminal
// only in the foreground, and the signals as a program expects them
// (the shell's own SIGTTOU ignored and SIGCHLD blocked are not passed on).
TEST(JobShellTest, JobStartsInAGroupOfItsOwnWithTheTerminalOnlyInTheForeground) {
  const PlaceCase kCases[] = {{"foreground", true}, {"background", false}};
  for (const PlaceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    JobShell shell;
    const int tty = terminal.slave;
    Start(shell, terminal, c.foreground, [tty](int events) {
      Say(events, "pid " + std::to_string(getpid()));
      Say(events, std::string("group leader ") + YesNo(getpgrp() == getpid()));
      Say(events, std::string("terminal ") + YesNo(tcgetpgrp(tty) == getpgrp()));
      struct sigaction ttou {};
      sigaction(SIGTTOU, nullptr, &ttou);
      Say(events, std::string("SIGTTOU default ") + YesNo(ttou.sa_handler == SIG_DFL));
      sigset_t mask;
      sigprocmask(SIG_BLOCK, nullptr, &mask);
      Say(events, std::string("SIGCHLD blocked ") + YesNo(sigismember(&mask, SIGCHLD) == 1));
      _exit(5);
    });
    std::vector<std::string> expected = {"pid " + std::to_string(shell.job()),
                                         "group leader yes",
                                         std::string("terminal ") + YesNo(c.foreground),
                                         "SIGTTOU default yes",
                                         "SIGCHLD blocked no",
                                         "exited 5"};
    EXPECT_EQ(EventsToTheEnd(shell), expected);
  }
}

struct EndCase {
  const char* name;
  void (*end)();
  const char* event;
};

TEST(JobShellTest, ReportsHowTheJobEnded) {
  const EndCase kCases[] = {
      {"exit code", [] { _exit(3); }, "exited 3"},
      {"exit code 0", [] { _exit(0); }, "exited 0"},
      {"signal", [] { raise(SIGTERM); }, "killed 15"},
      {"kill", [] { raise(SIGKILL); }, "killed 9"},
  };
  for (const EndCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    JobShell shell;
    Start(shell, terminal, true, [&c](int) {
      c.end();
      _exit(99);
    });
    EXPECT_EQ(EventsToTheEnd(shell), std::vector<std::string>{c.event});
    int status = 0;
    for (int i = 0; i < 500 && !shell.ShellEnded(&status); ++i) usleep(10000);
    ASSERT_TRUE(WIFEXITED(status)) << "the shell did not end after the job";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

struct GoOnCase {
  const char* name;
  bool fg;
};

// A stopped job gives the terminal back to the shell; fg hands it over
// again before the job goes on, bg lets it go on without it.
TEST(JobShellTest, StoppedJobGoesOnWithOrWithoutTheTerminal) {
  const GoOnCase kCases[] = {{"fg", true}, {"bg", false}};
  for (const GoOnCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    JobShell shell;
    const int tty = terminal.slave;
    Start(shell, terminal, true, [tty](int events) {
      raise(SIGTSTP);
      Say(events, std::string("terminal ") + YesNo(tcgetpgrp(tty) == getpgrp()));
      _exit(0);
    });
    ASSERT_EQ(shell.NextEvent(5000), "stopped " + std::to_string(SIGTSTP));
    EXPECT_NE(tcgetpgrp(terminal.master), shell.job()) << "the shell did not take the terminal back";
    if (c.fg) {
      shell.Fg();
    } else {
      shell.Bg();
    }
    std::vector<std::string> expected = {"continued", std::string("terminal ") + YesNo(c.fg), "exited 0"};
    EXPECT_EQ(EventsToTheEnd(shell), expected);
  }
}

// fg on a job that runs sends it no signal: it only gets the terminal.
TEST(JobShellTest, FgOfARunningBackgroundJobOnlyHandsOverTheTerminal) {
  Terminal terminal;
  int hear[2];
  ASSERT_EQ(pipe(hear), 0);
  JobShell shell;
  const int tty = terminal.slave;
  Start(shell, terminal, false, [tty, hear](int events) {
    Say(events, std::string("terminal ") + YesNo(tcgetpgrp(tty) == getpgrp()));
    char c;
    if (read(hear[0], &c, 1) != 1) _exit(98);
    Say(events, std::string("terminal ") + YesNo(tcgetpgrp(tty) == getpgrp()));
    _exit(0);
  });
  close(hear[0]);
  ASSERT_EQ(shell.NextEvent(5000), "terminal no");
  shell.Fg();
  for (int i = 0; i < 500 && tcgetpgrp(terminal.master) != shell.job(); ++i) usleep(10000);
  ASSERT_EQ(write(hear[1], "t", 1), 1);
  close(hear[1]);
  EXPECT_EQ(EventsToTheEnd(shell), (std::vector<std::string>{"terminal yes", "exited 0"}));
}

// With tostop the terminal stops a background job that writes to it;
// the job must not have inherited the shell's ignored SIGTTOU for that.
TEST(JobShellTest, BackgroundJobWritingWithTostopIsStopped) {
  Terminal terminal;
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal.slave, &settings), 0);
  settings.c_lflag |= TOSTOP;
  ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &settings), 0);
  JobShell shell;
  const int tty = terminal.slave;
  Start(shell, terminal, false, [tty](int) {
    if (write(tty, "x", 1) != 1) _exit(97);
    _exit(0);
  });
  EXPECT_EQ(shell.NextEvent(5000), "stopped " + std::to_string(SIGTTOU));
}

// A job that a failed test leaves behind does not outlive the shell.
TEST(JobShellTest, FinishEndsAJobThatIsStillThere) {
  const bool kStoppedFirst[] = {false, true};
  for (bool stopped : kStoppedFirst) {
    SCOPED_TRACE(stopped ? "stopped" : "running");
    Terminal terminal;
    JobShell shell;
    Start(shell, terminal, true, [stopped](int events) {
      if (stopped) raise(SIGTSTP);
      Say(events, "running");
      for (;;) pause();
    });
    ASSERT_EQ(shell.NextEvent(5000), stopped ? "stopped " + std::to_string(SIGTSTP) : "running");
    pid_t job = shell.job();
    shell.Finish();
    EXPECT_EQ(kill(job, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(JobShellTest, StartWithoutATerminalFailsWithAReason) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  JobShell shell;
  std::string error;
  EXPECT_FALSE(shell.Start(fds[0], true, [](int) { _exit(0); }, {}, &error));
  EXPECT_NE(error.find("TIOCSCTTY"), std::string::npos) << error;
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace pty
