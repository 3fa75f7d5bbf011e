/*
 * Forks a shell process that leads a new session on the given terminal and in turn forks the job
 * into a process group of its own. Two pipes join it to the test: event lines come up, single
 * command bytes go down. Start() makes both pipes and takes the job's pid from the first line;
 * after that NextEvent() hands out lines through buffer_, while Fg() and Bg() send the bytes that
 * wake the shell's wait loop. The shell leaves once it has reported the job's end, and reaped_
 * keeps it from being waited for twice.
 */
#include "tests/pty/job_shell.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace pty {

void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

namespace {

// ---- in the shell and the job, after fork: async-signal-safe calls only --

// Writes "word N\n" (or "word\n" for a negative `number`) in one write,
// so that it never mixes with a line of the job's own.
void Event(int fd, const char* word, long number = -1) {
  // At most 40 bytes of the word, a space, 19 digits of a 64-bit long and the newline make 61, so
  // the line fits.
  char line[64];
  size_t length = 0;
  for (; word[length] != '\0' && length < 40; ++length) line[length] = word[length];
  if (number >= 0) {
    // The digits come out lowest first and are copied back in reverse: 137 is stored as 7, 3, 1.
    // The do-while gives 0 its one digit, as "exited 0" needs.
    char digits[20];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    line[length++] = ' ';
    while (count > 0) line[length++] = digits[--count];
  }
  line[length++] = '\n';
  WriteAll(fd, line, length);
}

[[noreturn]] void ShellFails(int events, const char* what) {
  const char* reason = strerror(errno);
  char line[128] = "failed ";
  strncat(line, what, 40);
  strcat(line, ": ");
  // The 2 leaves room for the newline and the terminating NUL.
  strncat(line, reason, sizeof line - strlen(line) - 2);
  strcat(line, "\n");
  WriteAll(events, line, strlen(line));
  _exit(127);
}

// Does nothing itself: a SIGCHLD left at its default action is discarded, and only a handler makes
// it interrupt ppoll().
void WakeUp(int) {}

char ReadByte(int fd) {
  char c = 0;
  while (read(fd, &c, 1) < 0 && errno == EINTR) {
  }
  return c;
}

// The shell: holds the terminal as the session's controlling process,
// starts the job and reports what becomes of it.
[[noreturn]] void RunShell(int tty, bool foreground, const JobMain& job_main, std::initializer_list<int> shell_closes,
                           int events, int commands) {
  // A new session comes first, because only a session leader that has no terminal yet can take one
  // with TIOCSCTTY.
  if (setsid() < 0) ShellFails(events, "setsid");
  if (ioctl(tty, TIOCSCTTY, 0) != 0) ShellFails(events, "TIOCSCTTY");
  signal(SIGTTOU, SIG_IGN);  // a shell hands the terminal about from any group
  // The end or stop of the job interrupts the wait for a command: SIGCHLD
  // is let through only while the shell waits.
  sigset_t child, test_mask;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &test_mask);
  struct sigaction test_child {};
  struct sigaction wake {};
  wake.sa_handler = WakeUp;
  sigaction(SIGCHLD, &wake, &test_child);
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) ShellFails(events, "pipe");

  pid_t job = fork();
  if (job < 0) ShellFails(events, "fork");
  if (job == 0) {
    close(go[1]);
    close(commands);
    // The shell makes this same call after its fork, so the group exists whichever of the two runs
    // first.
    setpgid(0, 0);
    if (foreground) tcsetpgrp(tty, getpid());
    // Has to follow tcsetpgrp(): the job's group is still in the background when it makes that
    // call, and a default SIGTTOU would stop it there.
    signal(SIGTTOU, SIG_DFL);
    sigaction(SIGCHLD, &test_child, nullptr);
    sigprocmask(SIG_SETMASK, &test_mask, nullptr);
    // Waits until the shell has told the job's pid, so that it comes
    // before any line of the job's own.
    ReadByte(go[0]);
    close(go[0]);
    job_main(events);
    _exit(127);
  }
  close(go[0]);
  for (int fd : shell_closes) close(fd);
  setpgid(job, job);
  if (foreground) tcsetpgrp(tty, job);
  Event(events, "job", job);
  WriteAll(go[1], "g", 1);
  close(go[1]);

  // ppoll() puts this mask in place atomically, so a SIGCHLD that arrives after waitpid() stays
  // pending and ends the wait at once instead of being lost.
  sigset_t waiting = test_mask;
  sigdelset(&waiting, SIGCHLD);
  pollfd command_ready{commands, POLLIN, 0};
  bool stopped = false;
  for (;;) {
    int status = 0;
    pid_t changed = waitpid(job, &status, WUNTRACED | WCONTINUED | WNOHANG);
    if (changed < 0 && errno != EINTR) _exit(127);
    if (changed == job) {
      if (WIFSTOPPED(status)) {
        stopped = true;
        // The terminal is back with the shell before the line goes out, so a test that has read
        // "stopped N" can rely on it.
        tcsetpgrp(tty, getpgrp());
        Event(events, "stopped", WSTOPSIG(status));
      } else if (WIFCONTINUED(status)) {
        stopped = false;
        Event(events, "continued");
      } else if (WIFEXITED(status)) {
        Event(events, "exited", WEXITSTATUS(status));
        _exit(0);
      } else if (WIFSIGNALED(status)) {
        Event(events, "killed", WTERMSIG(status));
        _exit(0);
      }
      continue;
    }
    command_ready.revents = 0;
    if (ppoll(&command_ready, 1, nullptr, &waiting) <= 0) continue;  // the job changed
    char command = 0;
    ssize_t got = read(commands, &command, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) {
      // Nobody is left to end the job: end it, and wait for that alone.
      kill(job, SIGKILL);
      // ppoll() skips a negative descriptor; the closed pipe would otherwise be ready on each turn
      // and keep the loop spinning.
      command_ready.fd = -1;
      continue;
    }
    // The terminal is handed over before SIGCONT, so a continued job already finds itself in the
    // foreground. Other bytes, such as 'b', only continue a stopped job.
    if (command == 'f') tcsetpgrp(tty, job);
    if (stopped) kill(-job, SIGCONT);
  }
}

}  // namespace

// ---- JobShell ---------------------------------------------------------------

void JobShell::Finish() {
  // Closing the commands must precede the wait, since it makes the shell kill a job that would
  // otherwise run on. The event pipe stays open until the shell is gone, because writing to a pipe
  // without a reader raises SIGPIPE.
  if (commands_ >= 0) close(commands_);
  commands_ = -1;
  if (shell_ > 0 && !reaped_) {
    while (waitpid(shell_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (events_ >= 0) close(events_);
  events_ = -1;
}

bool JobShell::Start(int terminal, bool foreground, const JobMain& job, std::initializer_list<int> shell_closes,
                     std::string* error) {
  int events[2], commands[2];
  if (pipe2(events, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(commands, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    close(events[0]);
    close(events[1]);
    return false;
  }
  shell_ = fork();
  if (shell_ < 0) {
    *error = std::string("fork: ") + strerror(errno);
    for (int fd : {events[0], events[1], commands[0], commands[1]}) close(fd);
    return false;
  }
  if (shell_ == 0) {
    close(events[0]);
    close(commands[1]);
    RunShell(terminal, foreground, job, shell_closes, events[1], commands[0]);
  }
  close(events[1]);
  close(commands[0]);
  events_ = events[0];
  commands_ = commands[1];
  fcntl(events_, F_SETFL, fcntl(events_, F_GETFL) | O_NONBLOCK);

  std::string started = NextEvent(10000);
  if (started.rfind("job ", 0) != 0) {
    *error = "the job shell did not start the job: " + (started.empty() ? "no word from it" : started);
    Kill();
    return false;
  }
  job_ = static_cast<pid_t>(atoi(started.c_str() + 4));
  return true;
}

std::string JobShell::NextEvent(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // One read may bring several lines: of "stopped 20\ncontinued\n" this call returns the first,
    // and the next call finds the second without reading.
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string event = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (event.rfind("exited ", 0) == 0 || event.rfind("killed ", 0) == 0) job_ended_ = true;
      return event;
    }
    char chunk[256];
    ssize_t got = read(events_, chunk, sizeof chunk);
    if (got > 0) {
      buffer_.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return "";  // the channel has ended
    // The deadline is checked only after a read has found nothing, so even a timeout of 0 picks up
    // a line that is waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{events_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return "";
  }
}

void JobShell::Command(char command) const {
  if (commands_ >= 0) WriteAll(commands_, &command, 1);
}

void JobShell::Fg() const { Command('f'); }

void JobShell::Bg() const { Command('b'); }

bool JobShell::ShellEnded(int* status) {
  *status = -1;
  if (reaped_) return true;
  int got_status = 0;
  pid_t got = waitpid(shell_, &got_status, WNOHANG);
  if (got == 0) return false;
  reaped_ = true;
  if (got == shell_) *status = got_status;
  return true;
}

void JobShell::Kill() {
  if (job_ > 0 && !job_ended_) kill(job_, SIGKILL);
  if (shell_ > 0 && !reaped_) {
    kill(shell_, SIGKILL);
    while (waitpid(shell_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
}

}  // namespace pty
