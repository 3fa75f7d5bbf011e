/*
 * Opens a pseudo-terminal, runs a function on its slave side as a job of the job shell, and keeps
 * the master side for the test. Say() adds words to the shell's event lines, Hear() blocks until
 * Tell() writes a byte, and a third pipe carries the text that the function returned.
 */
#include "tests/pty/pty_job.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace pty {
namespace {


}  // namespace

void PtyJobContext::Say(const char* word) const {
  std::string line = std::string(word) + "\n";
  WriteAll(say_fd, line.data(), line.size());
}

void PtyJobContext::Hear() const {
  char c = 0;
  while (read(hear_fd, &c, 1) < 0 && errno == EINTR) {
  }
}

PtyJob::PtyJob(PtyJobBody body, bool foreground, bool tostop) {
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) abort();
  if (tostop) {
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_lflag |= TOSTOP;
    tcsetattr(slave, TCSANOW, &settings);
  }
  // Taken after tostop is set, so SettingsAreInitial() compares with what the job found.
  tcgetattr(slave, &initial_);

  int failures[2], tell[2];
  if (pipe(failures) != 0 || pipe(tell) != 0) abort();
  const int master = master_;
  auto job = [&](int events) {
    close(failures[0]);
    close(tell[1]);
    PtyJobContext context{master, slave, events, tell[0]};
    std::string failed = body(context);
    WriteAll(failures[1], failed.data(), failed.size());
    // The exit code is 0 even when the body failed; its failures travel only through the pipe.
    _exit(0);
  };
  std::string error;
  // The test's ends are the test's alone; the job's ends the job's.
  bool started = shell_.Start(slave, foreground, job, {failures[0], failures[1], tell[0], tell[1]}, &error);
  close(slave);
  // Failures() reads to the end of the pipe, which comes only when no process holds a writing end,
  // so the test and the shell both give up theirs.
  close(failures[1]);
  close(tell[0]);
  failures_ = failures[0];
  tell_ = tell[1];
  if (!started) {
    fprintf(stderr, "the job did not start: %s\n", error.c_str());
    abort();
  }
}

PtyJob::~PtyJob() {
  // A job that a failed test left behind must not outlive it.
  shell_.Finish();
  for (int fd : {master_, failures_, tell_}) {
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
  // The speeds are not compared, only the flags and the control characters.
  return now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag && now.c_cflag == initial_.c_cflag &&
         now.c_lflag == initial_.c_lflag && memcmp(now.c_cc, initial_.c_cc, sizeof now.c_cc) == 0;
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

std::string PtyJob::Screen(int settle_ms) {
  std::string text;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    // Each chunk starts the wait anew, so this returns after settle_ms of silence, not settle_ms
    // after the call.
    if (poll(&p, 1, settle_ms) <= 0 || !(p.revents & POLLIN)) return text;
    char chunk[256];
    ssize_t got = read(master_, chunk, sizeof chunk);
    if (got <= 0) return text;
    text.append(chunk, static_cast<size_t>(got));
  }
}

void PtyJob::Type(const std::string& bytes) const { WriteAll(master_, bytes.data(), bytes.size()); }

void PtyJob::Signal(int sig) const { kill(shell_.job(), sig); }

void PtyJob::Tell() const { WriteAll(tell_, "t", 1); }

}  // namespace pty
