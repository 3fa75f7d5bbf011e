// A job on a terminal of its own, run as a shell runs one.
//
// A new pseudo-terminal becomes the controlling terminal of a new session
// whose leader plays the shell: it starts the job in a process group of
// its own, in the foreground or the background, and reports what becomes
// of it (stopped, continued, exited, killed). The test holds the master
// side: it types, reads the screen and looks at the terminal's settings.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>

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
  pid_t job() const { return job_; }
  // The terminal's settings before the job started.
  const termios& initial_settings() const { return initial_; }
  // The terminal's settings now.
  termios Settings() const;
  bool SettingsAreInitial() const;

  // Waits for the next thing that becomes of the job: "stopped N",
  // "continued", "exited N" or "killed N"; "" after `timeout_ms`.
  std::string NextEvent(int timeout_ms = 5000);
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
  void Fg() const;
  // As the shell's bg: continues a stopped job in the background.
  void Bg() const;

 private:
  int master_ = -1;
  int events_ = -1;
  int failures_ = -1;
  int tell_ = -1;
  int commands_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = -1;
  bool ended_ = false;
  termios initial_{};
  std::string event_buffer_;
};
