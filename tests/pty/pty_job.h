// A function run as a job on a terminal of its own, under the job shell.
//
// A new pseudo-terminal becomes the controlling terminal of the job
// shell's session; the shell runs the job (a function, in a forked
// process) in the foreground or the background and reports what becomes
// of it. The test holds the master side: it types, reads the screen and
// looks at the terminal's settings.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>

#include "tests/pty/job_shell.h"

namespace pty {

struct PtyJobContext {
  int master;  // the terminal's other side: write to type, read to see
  int slave;   // the terminal itself, as the job has it
  int say_fd;
  int hear_fd;
  // Tells the test something (it reads it as an event).
  void Say(const char* word) const;
  // Waits until the test calls Tell().
  void Hear() const;
};

// The job's body. Its failures come back as text; an empty text passes.
using PtyJobBody = std::function<std::string(const PtyJobContext&)>;

class PtyJob {
 public:
  // Starts `body`; `foreground` gives it the terminal. `tostop` stops a
  // background job that writes to the terminal, as `stty tostop` does.
  PtyJob(PtyJobBody body, bool foreground, bool tostop = false);
  ~PtyJob();
  PtyJob(const PtyJob&) = delete;
  PtyJob& operator=(const PtyJob&) = delete;

  int master() const { return master_; }
  pid_t job() const { return shell_.job(); }
  // The terminal's settings before the job started.
  const termios& initial_settings() const { return initial_; }
  // The terminal's settings now.
  termios Settings() const;
  bool SettingsAreInitial() const;

  // Waits for the next thing that becomes of the job: "stopped N",
  // "continued", "exited N" or "killed N", or a word the body says; ""
  // after `timeout_ms`.
  std::string NextEvent(int timeout_ms = 5000) { return shell_.NextEvent(timeout_ms); }
  // The body's failures once it has ended ("" when it passed).
  std::string Failures();
  // Everything the terminal has shown so far.
  std::string Screen(int settle_ms = 100);

  void Type(const std::string& bytes) const;
  void Signal(int sig) const;
  // Lets the job's Hear() return.
  void Tell() const;
  // As the shell's fg: hands the job the terminal, and continues it when
  // it is stopped.
  void Fg() const { shell_.Fg(); }
  // As the shell's bg: continues a stopped job in the background.
  void Bg() const { shell_.Bg(); }

 private:
  JobShell shell_;
  int master_ = -1;
  int failures_ = -1;
  int tell_ = -1;
  termios initial_{};
};

}  // namespace pty
