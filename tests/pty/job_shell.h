// A small job-control shell on a pseudo-terminal, as the tests run jobs.
//
// The shell is the controlling process of a new session on the terminal.
// It starts one job in a process group of its own, in the terminal's
// foreground or not, and reports on an event channel, a line each, what
// becomes of the job:
//   "job N"       the job's pid, always the first line
//   "stopped N"   stopped by signal N; the shell has taken the terminal back
//   "continued"
//   "exited N"    ended with exit code N
//   "killed N"    ended by signal N
// The shell ends right after the job's end. It takes the commands of a
// shell's fg (hand the job the terminal, continue it when it is stopped)
// and bg (continue a stopped job without the terminal). When its commands
// are closed, it kills a job that is still there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace pty {

// Writes all of `count` bytes, retrying after EINTR; gives up quietly on
// an error. Async-signal-safe, so a forked child may use it too.
void WriteAll(int fd, const char* bytes, size_t count);

// The job's start, run in the job's process once it has its process group
// (and the terminal, in the foreground), with the signals as the test had
// them. It must not return: it execs or ends the process. `events` is the
// event channel's writing end, for lines of the job's own.
using JobMain = std::function<void(int events)>;

class JobShell {
 public:
  JobShell() = default;
  // Ends a job that is still there and reaps the shell (as Finish()).
  ~JobShell() { Finish(); }
  JobShell(const JobShell&) = delete;
  JobShell& operator=(const JobShell&) = delete;

  // Starts the shell on `terminal` (a pseudo-terminal's slave side) and
  // the job in it, and waits for the "job N" line. `shell_closes`: the
  // descriptors that the shell closes once the job has its copies (so
  // that their other ends see the job's end, not the shell's). False with
  // a reason in `error`.
  bool Start(int terminal, bool foreground, const JobMain& job, std::initializer_list<int> shell_closes,
             std::string* error);
  bool started() const { return shell_ > 0; }

  pid_t job() const { return job_; }

  // The next event line; "" when none comes within `timeout_ms` (0: only
  // a line that is there already).
  std::string NextEvent(int timeout_ms);
  // Whether an event line has told the job's end.
  bool job_ended() const { return job_ended_; }

  // As the shell's fg: hands the job the terminal; continues it when it
  // is stopped.
  void Fg() const;
  // As the shell's bg: continues a stopped job in the background.
  void Bg() const;

  // Reaps the shell if it has ended, without waiting; true once it has
  // (or cannot be waited for), with its wait status in `status` (-1 when
  // unknown).
  bool ShellEnded(int* status);
  // Kills the job and the shell at once and reaps the shell.
  void Kill();
  // Closes the commands, so that the shell kills a job that is still
  // there, and waits for the shell's end.
  void Finish();

 private:
  void Command(char command) const;

  pid_t shell_ = -1;
  pid_t job_ = -1;
  int events_ = -1;
  int commands_ = -1;
  bool job_ended_ = false;
  bool reaped_ = false;
  std::string buffer_;
};

}  // namespace pty
