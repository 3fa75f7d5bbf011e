/*
 * Runs a job as a shell would, on a new pseudo-terminal whose master side the test process keeps.
 * The constructor forks a shell process, which forks the job; pipes carry events and failures to
 * the test, Tell bytes to the job and fg or bg commands to the shell. The shell loop turns the
 * job's state changes into text lines, which NextEvent hands out one at a time. Failures reads to
 * end of file, which comes only when job and shell have both exited, so call it after the final
 * event.
 */
#include "tests/posix/pty_job.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Carries on after a short write or EINTR; on any other error the rest is dropped and the caller
// is not told.
void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

void WriteLine(int fd, const char* format, int value) {
  char line[64];
  int length = snprintf(line, sizeof line, format, value);
  WriteAll(fd, line, static_cast<size_t>(length));
}

char ReadByte(int fd) {
  char c = 0;
  while (read(fd, &c, 1) < 0 && errno == EINTR) {
  }
  return c;
}

// The session leader: starts the job and reports what becomes of it.
[[noreturn]] void RunShell(const char* slave_name, int master, bool foreground, const PtyJobBody& body,
                           int events, int failures, int tell, int commands) {
  // Only a session leader without a controlling terminal can take one with TIOCSCTTY.
  setsid();
  int slave = open(slave_name, O_RDWR);
  if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
    WriteLine(events, "no terminal %d\n", errno);
    _exit(1);
  }
  signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal around
  int go[2];
  if (pipe(go) != 0) _exit(1);
  pid_t job = fork();
  if (job == 0) {
    // The ignored SIGTTOU was inherited through fork; the job needs the default action to be
    // stopped as a background job is.
    signal(SIGTTOU, SIG_DFL);
    setpgid(0, 0);
    // Holds the body back until its group exists and, for a foreground job, owns the terminal.
    ReadByte(go[0]);
    PtyJobContext context{master, slave, events, tell};
    std::string failed = body(context);
    WriteAll(failures, failed.data(), failed.size());
    _exit(0);
  }
  // Set on both sides of the fork, so the group exists before tcsetpgrp whichever process runs
  // first.
  setpgid(job, job);
  if (foreground) tcsetpgrp(slave, job);
  // Sent before the go byte, so it is the first event; the constructor relies on that to read the
  // pid.
  WriteLine(events, "job %d\n", job);
  WriteAll(go[1], "g", 1);
  bool stopped = false;
  bool commands_open = true;
  for (;;) {
    int status;
    // WNOHANG lets one loop watch both the job and the command pipe; with no change this gives 0
    // and the poll below waits up to 10 ms.
    pid_t changed = waitpid(job, &status, WUNTRACED | WCONTINUED | WNOHANG);
    if (changed < 0 && errno != EINTR) _exit(1);
    if (changed == job) {
      if (WIFSTOPPED(status)) {
        stopped = true;
        tcsetpgrp(slave, getpgrp());  // the shell takes the terminal back
        WriteLine(events, "stopped %d\n", WSTOPSIG(status));
      } else if (WIFCONTINUED(status)) {
        stopped = false;
        WriteLine(events, "continued%c", '\n');
      } else if (WIFEXITED(status)) {
        WriteLine(events, "exited %d\n", WEXITSTATUS(status));
        _exit(0);
      } else if (WIFSIGNALED(status)) {
        WriteLine(events, "killed %d\n", WTERMSIG(status));
        _exit(0);
      }
      continue;
    }
    pollfd p{commands, POLLIN, 0};
    if (!commands_open || poll(&p, 1, 10) <= 0) {
      // A closed pipe would make poll return at once, so a plain 10 ms sleep keeps the loop from
      // spinning.
      if (!commands_open) poll(nullptr, 0, 10);
      continue;
    }
    char command = 0;
    if (read(commands, &command, 1) != 1) commands_open = false;
    // As fg and bg do: fg hands over the terminal; either continues the
    // job only when it is stopped.
    if (command == 'f') tcsetpgrp(slave, job);
    // At end of file command is still 0, and a stopped job is continued all the same. The minus
    // sign reaches the job's whole group.
    if (stopped) kill(-job, SIGCONT);
  }
}

}  // namespace

void PtyJobContext::Say(const char* word) const {
  std::string line = std::string(word) + "\n";
  WriteAll(say_fd, line.data(), line.size());
}

void PtyJobContext::Hear() const { ReadByte(hear_fd); }

PtyJob::PtyJob(PtyJobBody body, bool foreground, bool tostop) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) abort();
  const char* name = ptsname(master_);
  if (name == nullptr) abort();
  std::string slave_name = name;
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) abort();
  tcgetattr(slave, &initial_);
  if (tostop) {
    initial_.c_lflag |= TOSTOP;
    tcsetattr(slave, TCSANOW, &initial_);
  }
  // Reads back what the terminal accepted, since tcsetattr may report success after applying only
  // part of a request.
  tcgetattr(slave, &initial_);
  close(slave);

  int events[2], failures[2], tell[2], commands[2];
  if (pipe(events) != 0 || pipe(failures) != 0 || pipe(tell) != 0 || pipe(commands) != 0) abort();
  shell_ = fork();
  if (shell_ == 0) {
    close(events[0]);
    close(failures[0]);
    close(tell[1]);
    close(commands[1]);
    RunShell(slave_name.c_str(), master_, foreground, body, events[1], failures[1], tell[0], commands[0]);
  }
  // While the test held these write ends itself, reading events or failures could never reach end
  // of file.
  close(events[1]);
  close(failures[1]);
  close(tell[0]);
  close(commands[0]);
  events_ = events[0];
  failures_ = failures[0];
  tell_ = tell[1];
  commands_ = commands[1];
  std::string started = NextEvent();
  if (started.rfind("job ", 0) != 0) {
    fprintf(stderr, "the job did not start: %s\n", started.c_str());
    abort();
  }
  job_ = static_cast<pid_t>(atoi(started.c_str() + 4));
}

PtyJob::~PtyJob() {
  // A job that a failed test left behind must not outlive it; closing
  // the command pipe frees a shell that waits for a fg or bg.
  if (job_ > 0 && !ended_) kill(job_, SIGKILL);
  close(commands_);
  close(tell_);
  if (shell_ > 0) {
    int status;
    while (waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {master_, events_, failures_}) {
    if (fd >= 0) close(fd);
  }
}

termios PtyJob::Settings() const {
  termios now{};
  tcgetattr(master_, &now);  // a master reports its terminal's settings
  return now;
}

bool PtyJob::SettingsAreInitial() const {
  termios now = Settings();
  return now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag && now.c_cflag == initial_.c_cflag &&
         now.c_lflag == initial_.c_lflag && memcmp(now.c_cc, initial_.c_cc, sizeof now.c_cc) == 0;
}

// When "stopped 20" and "continued" arrive in one read, the first is returned and the second waits
// in the buffer for the next call. An empty result can also mean end of file or a read error, and
// each poll starts the timeout afresh.
std::string PtyJob::NextEvent(int timeout_ms) {
  for (;;) {
    size_t end = event_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string event = event_buffer_.substr(0, end);
      event_buffer_.erase(0, end + 1);
      if (event.rfind("exited", 0) == 0 || event.rfind("killed", 0) == 0) ended_ = true;
      return event;
    }
    pollfd p{events_, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    char chunk[256];
    ssize_t got = read(events_, chunk, sizeof chunk);
    if (got <= 0) return "";
    event_buffer_.append(chunk, static_cast<size_t>(got));
  }
}

std::string PtyJob::Failures() {
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = read(failures_, chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

// Returns once the terminal has been quiet for settle_ms; each chunk restarts that wait. Reading
// takes the bytes away, so a second call gives only what came since.
std::string PtyJob::Screen(int settle_ms) {
  std::string text;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, settle_ms) <= 0 || !(p.revents & POLLIN)) return text;
    char chunk[256];
    ssize_t got = read(master_, chunk, sizeof chunk);
    if (got <= 0) return text;
    text.append(chunk, static_cast<size_t>(got));
  }
}

void PtyJob::Type(const std::string& bytes) const { WriteAll(master_, bytes.data(), bytes.size()); }

void PtyJob::Signal(int sig) const { kill(job_, sig); }

void PtyJob::Tell() const { WriteAll(tell_, "t", 1); }

void PtyJob::Fg() const { WriteAll(commands_, "f", 1); }

void PtyJob::Bg() const { WriteAll(commands_, "b", 1); }
