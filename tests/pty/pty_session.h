// Runs a program as a user at a terminal would: in a pseudo-terminal of
// its own, as the session's controlling process, and watches everything
// the terminal shows, what is left in the terminal's input afterwards and
// the terminal's settings before, during and after the run.
//
// Every wait is bounded: a child that outlives its deadline is killed and
// the session reports a time-out, so that a hung program fails its test
// instead of hanging the run.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pty/job_shell.h"

namespace pty {

struct ChildPlan;

using std::chrono::milliseconds;

// Where one of the child's standard streams goes.
enum class Stream {
  kTerminal,  // the pseudo-terminal (only with a terminal)
  kPipe,      // a pipe the session reads (stdin: a pipe fed with stdin_text)
  kFile,      // the file at `path` (stdout/stderr: created or truncated)
  kDevNull,
  kDevFull,
  kBrokenPipe,  // a pipe whose reading end is already closed
  kDescriptor,  // the test's own descriptor `fd`
  kClosed,      // not open at all
};

struct StreamSetup {
  Stream kind = Stream::kTerminal;
  std::string path;  // for kFile
  int fd = -1;       // for kDescriptor
};

enum class Job { kSessionLeader, kForeground, kBackground };

struct SessionOptions {
  std::string program;             // path of the binary
  std::vector<std::string> args;   // argv[1..]; argv[0] is the program's base name
  // Applied over the test's own environment: "NAME=VALUE" sets, "NAME"
  // removes.
  std::vector<std::string> env;
  std::string cwd;                 // empty: the test's own

  // false: the child gets a session of its own without any terminal
  // (as under a service manager or a CI job); its streams must then be
  // pipes, files or devices.
  bool controlling_terminal = true;
  // How the program stands to the terminal. kSessionLeader: it is the
  // session's controlling process itself (as under `ssh -t host cmd` or
  // a terminal emulator's command). kForeground / kBackground: the job
  // shell (job_shell.h) holds the terminal and starts the program as a
  // job in a process group of its own, in the terminal's foreground or
  // not, as an interactive shell does. A background job that the terminal
  // stops (SIGTTOU, SIGTTIN) is reported as stopped and killed.
  Job job = Job::kSessionLeader;

  StreamSetup stdin_setup;
  StreamSetup stdout_setup;
  StreamSetup stderr_setup;
  std::string stdin_text;          // for stdin kPipe

  // Bytes typed at the terminal before the program is started.
  std::string typed_before_start;
  // The terminal's settings at the start; the kernel's defaults for a new
  // pseudo-terminal when unset.
  std::optional<termios> initial_settings;

  // Runs the child as this user and group (so that file permissions bind
  // even when the tests run as root).
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
};

struct ExitStatus {
  bool exited = false;   // ended by _exit/exit: `code` holds the exit code
  int code = -1;
  int signal = 0;        // ended (or, with `stopped`, stopped) by this signal
  bool stopped = false;  // stopped where it had to run on (and killed)
  bool timed_out = false;

  static ExitStatus Code(int code);
  static ExitStatus Signal(int signal);
  bool operator==(const ExitStatus&) const = default;
};
std::string Describe(const ExitStatus& status);
// GoogleTest prints values through this.
void PrintTo(const ExitStatus& status, std::ostream* out);

// The settings as one comparable text, field by field, in the spirit of
// `stty -g`: every flag word, the line discipline, every control
// character and both speeds.
std::string DescribeSettings(const termios& settings);

// A new pseudo-terminal's settings as the kernel gives them (cooked
// mode, echo, ONLCR, the usual control characters).
termios DefaultSettings();

class PtySession {
 public:
  explicit PtySession(SessionOptions options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the child; false with a reason in `error` when that failed.
  bool Start(std::string* error);

  // Types bytes at the terminal.
  void Type(std::string_view bytes);

  // Waits until the terminal has shown `needle` (anywhere in its output
  // so far); false at the deadline or when the child ended without it.
  bool WaitForOutput(std::string_view needle, milliseconds timeout);

  // Waits until the program stops (SIGTSTP and the like) or ends; true
  // when it stopped. Under a job shell the shell has then taken the
  // terminal back, as shells do.
  bool WaitForStop(milliseconds timeout);

  // Lets a stopped program go on: under a job shell as `fg` (the terminal
  // given back first) or as `bg` (left in the background).
  void Continue(bool in_foreground);

  // Sends a signal to the program.
  void Signal(int signal);

  // Waits for the end of the program and collects all it left behind.
  // At the deadline the program is killed and `timed_out` set.
  ExitStatus Wait(milliseconds timeout);

  // Everything the terminal showed, so far or in all.
  const std::string& TerminalOutput();
  // What the program wrote to streams given as kPipe (complete after Wait).
  const std::string& StdoutBytes() const { return stdout_bytes_; }
  const std::string& StderrBytes() const { return stderr_bytes_; }

  // The terminal's settings before the start, right now, and after the
  // end (the last only after Wait).
  termios SettingsBefore() const { return before_; }
  termios SettingsNow() const;
  termios SettingsAfter() const { return after_; }

  // What was left unread in the terminal's input when the program ended
  // (after Wait).
  const std::string& PendingInput() const { return pending_input_; }

  // From the start to the end of the program (after Wait).
  milliseconds Elapsed() const { return elapsed_; }

  pid_t pid() const { return program_pid_; }

 private:
  // The steps of Start: the pseudo-terminal; stream `i` of the child, a
  // descriptor for it and the one the parent closes after the fork; the
  // child (under the job shell or as the session leader), which execs or
  // reports its failure through `plan`'s report pipe.
  bool OpenTerminal(std::string* error);
  bool OpenStream(int i, bool terminal, int* child_fd, int* owned, std::string* error);
  bool Launch(const ChildPlan& plan, bool shell, bool terminal, std::string* error);

  // Reads whatever is ready on the terminal and the pipes, waiting at
  // most `wait` for something to come.
  void Pump(milliseconds wait);
  // Reaps the child without waiting; true once it has ended.
  bool Reap(bool report_stops);
  // The same for a program that is the session leader itself.
  bool ReapLeader(bool report_stops);
  // Takes the job shell's reports that are ready; true when one says
  // that the program stopped.
  bool ReadShellReports();
  void Kill();
  void CollectAfterEnd();

  SessionOptions options_;
  int master_ = -1;
  int slave_ = -1;
  int stdin_write_ = -1;
  int stdout_read_ = -1;
  int stderr_read_ = -1;
  JobShell shell_;          // under a job shell: the shell
  bool in_foreground_ = false;  // job shell: whether the program has the terminal
  pid_t child_pid_ = -1;   // the session leader the session forked (no job shell)
  pid_t program_pid_ = -1; // the program (the shell's child under a job shell)
  bool ended_ = false;
  bool stopped_ = false;
  bool has_shell_end_ = false;  // the job shell's report of the end
  ExitStatus shell_end_;
  int background_stop_ = 0;     // the stop that ended a background job
  ExitStatus status_;
  std::string terminal_output_;
  std::string stdout_bytes_;
  std::string stderr_bytes_;
  std::string pending_input_;
  termios before_{};
  termios after_{};
  std::chrono::steady_clock::time_point started_;
  milliseconds elapsed_{0};
};

}  // namespace pty
