/*
 * Runs a program as the leader of its own session or as a job under the job shell, with or without
 * a terminal in the first case, and gathers its output and how it ended. Start() opens the
 * terminal and streams, prepares all the child needs, forks, and learns through a close-on-exec
 * pipe whether the exec worked. From then on Pump() moves output into the session's strings and
 * Reap() looks for stops and the end; the waiting methods alternate the two. Wait() closes with
 * CollectAfterEnd(), which fetches unread input and the last output. Once ended_ is set, nothing
 * is signalled or waited for.
 */
#include "tests/pty/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <sstream>

#include "tests/pty/child_vectors.h"

namespace pty {
namespace {

using Clock = std::chrono::steady_clock;

// The -1 marks the descriptor as closed, so a second call, such as the destructor's, cannot close
// a number that has been reused meanwhile.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Appends what a non-blocking descriptor holds; false once it is at its
// end (EOF, or EIO on a terminal whose other side is gone).
bool ReadReady(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// An error ends the writing quietly, and EAGAIN from a non-blocking descriptor counts as one.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// Opens what a stream setup names for the child; -1 for kClosed, the
// terminal and pipes (those are set up separately).
int OpenSetup(const StreamSetup& setup, bool for_writing, std::string* error) {
  const char* path = nullptr;
  // Close-on-exec affects only this descriptor: the copy that dup2() makes for the program's 0, 1
  // or 2 does not carry the flag.
  int flags = (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
  switch (setup.kind) {
    case Stream::kFile:
      path = setup.path.c_str();
      if (for_writing) flags |= O_CREAT | O_TRUNC;
      break;
    case Stream::kDevNull: path = "/dev/null"; break;
    case Stream::kDevFull: path = "/dev/full"; break;
    default: return -1;
  }
  int fd = open(path, flags, 0644);
  if (fd < 0) *error = std::string("cannot open ") + path + ": " + strerror(errno);
  return fd;
}

// ---- in the child, between fork and exec: async-signal-safe calls only --

// The steps before the exec that may fail. The child reports a failure as
// the step and its errno in one write of a few bytes; the parent makes
// the text of it.
enum class ChildStep : int { kDup, kDup2, kChdir, kSetIds, kSetsid, kControllingTerminal, kExec };

// The raw bytes can cross the pipe because the child is a fork of the reader and shares its
// layout. A write this small is atomic on a pipe, and AwaitExec() recognises a report by its exact
// size.
struct ChildFailure {
  ChildStep step;
  int error;
};

[[noreturn]] void ChildFail(int report_fd, ChildStep step) {
  // errno is saved before write() can change it.
  ChildFailure failure{step, errno};
  ssize_t written = write(report_fd, &failure, sizeof failure);
  static_cast<void>(written);
  _exit(127);
}

// A blocked mask and ignored signals survive execve(), so without this the program would inherit,
// for one, the SIGPIPE that Start() ignores. The calls for SIGKILL and SIGSTOP fail, which does no
// harm as those two cannot be changed anyway.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
}


// ---- in the parent --------------------------------------------------------

std::string FailureText(const ChildFailure& failure) {
  // Indexed by ChildStep, so the order must match the enum: kChdir is 2 and finds "chdir". The
  // name "setuid" also stands for a failed setgroups() or setgid().
  static const char* const kSteps[] = {"dup", "dup2", "chdir", "setuid", "setsid", "TIOCSCTTY", "execve"};
  int step = static_cast<int>(failure.step);
  const char* name = step >= 0 && step < static_cast<int>(std::size(kSteps)) ? kSteps[step] : "a step";
  return std::string(name) + ": " + strerror(failure.error);
}

// Waits for the child's exec: an exec that worked closes the report pipe
// without a word. The failure's text, or an empty text.
std::string AwaitExec(int report_fd) {
  std::string report;
  SetNonBlocking(report_fd);
  auto deadline = Clock::now() + milliseconds(10000);
  // Stays true unless the pipe reaches its end, which tells a silent success from a child that has
  // neither reached its exec nor ended.
  bool open = true;
  while (open && Clock::now() < deadline) {
    pollfd p{report_fd, POLLIN, 0};
    if (poll(&p, 1, 100) < 0 && errno != EINTR) break;
    open = ReadReady(report_fd, report);
  }
  close(report_fd);
  if (report.size() == sizeof(ChildFailure)) {
    ChildFailure failure;
    memcpy(&failure, report.data(), sizeof failure);
    return FailureText(failure);
  }
  if (!report.empty()) return "a report of " + std::to_string(report.size()) + " bytes";
  return open ? "no exec within 10 s" : "";
}

}  // namespace

// What the child does between fork and exec, all of it prepared before.
struct ChildPlan {
  int fds[3];              // what becomes 0, 1, 2; -1 closes it
  const char* cwd;
  const char* program;
  char** argv;
  char** envp;
  bool set_ids;
  uid_t uid;
  gid_t gid;
  int report_fd;           // exec failures are written here (close-on-exec)
};

namespace {

[[noreturn]] void ExecProgram(const ChildPlan& plan) {
  // Move the sources above 2 first, so that no dup2 overwrites another.
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    // With fds {1, 0, 2}, a direct dup2(1, 0) would destroy the 0 that stream 1 still needs.
    // Copies at 10 or higher keep all three sources intact, and being close-on-exec they vanish
    // when the program starts.
    moved[i] = plan.fds[i] < 0 ? -1 : fcntl(plan.fds[i], F_DUPFD_CLOEXEC, 10);
    if (plan.fds[i] >= 0 && moved[i] < 0) ChildFail(plan.report_fd, ChildStep::kDup);
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] < 0) {
      close(i);
    } else if (dup2(moved[i], i) < 0) {
      ChildFail(plan.report_fd, ChildStep::kDup2);
    }
  }
  // Runs before the ids change, so the directory is entered with this process's rights. A relative
  // program path is then looked up from the new directory.
  if (plan.cwd != nullptr && chdir(plan.cwd) != 0) ChildFail(plan.report_fd, ChildStep::kChdir);
  if (plan.set_ids) {
    // The user id goes last: once it is given up, the process may no longer have the right to
    // change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(plan.gid) != 0 || setuid(plan.uid) != 0) {
      ChildFail(plan.report_fd, ChildStep::kSetIds);
    }
  }
  ResetSignals();
  execve(plan.program, plan.argv, plan.envp);
  // Reached only when execve() failed, since it does not return on success.
  ChildFail(plan.report_fd, ChildStep::kExec);
}

}  // namespace

// ---- ExitStatus ---------------------------------------------------------

ExitStatus ExitStatus::Code(int code) {
  ExitStatus status;
  status.exited = true;
  status.code = code;
  return status;
}

ExitStatus ExitStatus::Signal(int signal) {
  ExitStatus status;
  status.signal = signal;
  return status;
}

std::string Describe(const ExitStatus& status) {
  if (status.timed_out) return "timed out (killed)";
  // Tested before the plain signal case, because a stopped status keeps its signal in the same
  // field.
  if (status.stopped) return std::string("stopped by signal ") + strsignal(status.signal);
  if (status.exited) return "exit code " + std::to_string(status.code);
  if (status.signal != 0) return std::string("ended by signal ") + strsignal(status.signal);
  return "not ended";
}

void PrintTo(const ExitStatus& status, std::ostream* out) { *out << Describe(status); }

// ---- settings -----------------------------------------------------------

std::string DescribeSettings(const termios& t) {
  std::ostringstream out;
  // std::hex stays in force until std::dec, so the flags and control characters print in
  // hexadecimal and the speeds in decimal.
  out << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag
      << " lflag=" << t.c_lflag << " line=" << static_cast<unsigned>(t.c_line) << " cc=";
  for (size_t i = 0; i < NCCS; ++i) out << (i ? ":" : "") << static_cast<unsigned>(t.c_cc[i]);
  out << std::dec << " ispeed=" << cfgetispeed(&t) << " ospeed=" << cfgetospeed(&t);
  return out.str();
}

// Reads the settings off a short-lived pseudo-terminal; they stay all zero when none can be
// opened.
termios DefaultSettings() {
  termios settings{};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &settings);
    close(master);
    close(slave);
  }
  return settings;
}

// ---- PtySession ---------------------------------------------------------

PtySession::PtySession(SessionOptions options) : options_(std::move(options)) {}

PtySession::~PtySession() {
  if ((child_pid_ > 0 || shell_.started()) && !ended_) {
    Kill();
  }
  CloseFd(master_);
  CloseFd(slave_);
  CloseFd(stdin_write_);
  CloseFd(stdout_read_);
  CloseFd(stderr_read_);
}

bool PtySession::OpenTerminal(std::string* error) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  termios settings = options_.initial_settings.value_or(DefaultSettings());
  if (openpty(&master_, &slave_, nullptr, &settings, &size) != 0) {
    *error = std::string("openpty: ") + strerror(errno);
    return false;
  }
  // The program gets the slave only as its streams. An extra copy of either side in it would keep
  // the terminal open longer than the test expects.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  SetNonBlocking(master_);
  tcgetattr(slave_, &before_);
  // No child exists yet, so these bytes are already waiting in the terminal when the program first
  // reads.
  if (!options_.typed_before_start.empty()) Type(options_.typed_before_start);
  return true;
}

// `child_fd` is what the child will use, and `owned` is set only for descriptors opened here,
// which Start() must close. The slave and a caller's own descriptor therefore leave `owned` at -1,
// and kClosed leaves both at -1, which ExecProgram() takes as an order to close the stream.
bool PtySession::OpenStream(int i, bool terminal, int* child_fd, int* owned, std::string* error) {
  const StreamSetup* setups[3] = {&options_.stdin_setup, &options_.stdout_setup, &options_.stderr_setup};
  int* readers[3] = {nullptr, &stdout_read_, &stderr_read_};
  const StreamSetup& setup = *setups[i];
  int p[2];
  switch (setup.kind) {
    case Stream::kTerminal:
      if (!terminal) {
        *error = "a stream on the terminal needs a terminal";
        return false;
      }
      *child_fd = slave_;
      return true;
    case Stream::kPipe:
    case Stream::kBrokenPipe:
      if (pipe2(p, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
      }
      if (setup.kind == Stream::kBrokenPipe) {
        // With its only reader gone, a write to this pipe raises SIGPIPE or fails with EPIPE.
        close(p[0]);
        *child_fd = *owned = p[1];
      } else if (i == 0) {
        *child_fd = *owned = p[0];
        stdin_write_ = p[1];
      } else {
        *child_fd = *owned = p[1];
        *readers[i] = p[0];
        SetNonBlocking(p[0]);
      }
      return true;
    case Stream::kDescriptor:
      *child_fd = setup.fd;
      return true;
    case Stream::kClosed:
      return true;
    default:
      *child_fd = *owned = OpenSetup(setup, i != 0, error);
      return *child_fd >= 0;
  }
}

bool PtySession::Launch(const ChildPlan& plan, bool shell, bool terminal, std::string* error) {
  if (shell) {
    in_foreground_ = options_.job == Job::kForeground;
    // The shell keeps neither the report pipe (the session learns of the
    // exec from it) nor the program's input (its end is the program's).
    if (!shell_.Start(slave_, in_foreground_, [&plan](int) { ExecProgram(plan); }, {plan.report_fd, stdin_write_},
                      error)) {
      // Whatever a failed start had forked has been reaped already, so the destructor must not
      // call Kill().
      ended_ = true;
      return false;
    }
    return true;
  }
  child_pid_ = fork();
  if (child_pid_ < 0) {
    *error = std::string("fork: ") + strerror(errno);
    return false;
  }
  if (child_pid_ == 0) {
    // The child must lead a session before TIOCSCTTY can give it the terminal; without that call
    // it runs with no controlling terminal at all.
    if (setsid() < 0) ChildFail(plan.report_fd, ChildStep::kSetsid);
    if (terminal && ioctl(slave_, TIOCSCTTY, 0) != 0) ChildFail(plan.report_fd, ChildStep::kControllingTerminal);
    ExecProgram(plan);
  }
  return true;
}

bool PtySession::Start(std::string* error) {
  const bool shell = options_.job != Job::kSessionLeader;
  // The job shell cannot work without a terminal, so a job gets one even when the options do not
  // ask for it.
  const bool terminal = options_.controlling_terminal || shell;
  if (terminal && !OpenTerminal(error)) return false;

  // The child's three streams.
  int child_fds[3] = {-1, -1, -1};
  int owned[3] = {-1, -1, -1};  // closed in the parent after the fork
  // Covers the early returns. On success the descriptors are closed sooner, right after the
  // launch, and the -1 left by CloseFd() turns this second pass into a no-op.
  struct OwnedClosed {
    int* fds;
    ~OwnedClosed() {
      for (int i = 0; i < 3; ++i) CloseFd(fds[i]);
    }
  } owned_closed{owned};
  for (int i = 0; i < 3; ++i) {
    if (!OpenStream(i, terminal, &child_fds[i], &owned[i], error)) return false;
  }

  // argv[0] is the last part of the path: for "/usr/bin/vi" rfind gives 8 and substr(9) is "vi".
  // Without a slash npos + 1 wraps to 0, which keeps the whole name.
  std::vector<std::string> args = {options_.program.substr(options_.program.rfind('/') + 1)};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  ChildVectors vectors(std::move(args), options_.env);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  // The plan only points into options_ and `vectors`, so both must stay unchanged until the fork
  // has given the child its own copy of them.
  ChildPlan plan{};
  for (int i = 0; i < 3; ++i) plan.fds[i] = child_fds[i];
  plan.cwd = options_.cwd.empty() ? nullptr : options_.cwd.c_str();
  plan.program = options_.program.c_str();
  plan.argv = vectors.argv();
  plan.envp = vectors.envp();
  plan.set_ids = options_.uid.has_value();
  plan.uid = options_.uid.value_or(0);
  // Without a group id the user id serves as one: uid 1000 alone gives gid 1000.
  plan.gid = options_.gid.value_or(options_.uid.value_or(0));
  plan.report_fd = report[1];

  // Set before the fork, so elapsed_ includes the time taken to start the program.
  started_ = Clock::now();
  bool launched = Launch(plan, shell, terminal, error);
  // AwaitExec() waits for the pipe's end, which cannot come while this process still holds a
  // writing end.
  close(report[1]);
  if (!launched) {
    close(report[0]);
    return false;
  }
  for (int& fd : owned) CloseFd(fd);

  std::string failure = AwaitExec(report[0]);
  if (!failure.empty()) {
    *error = "starting the child failed: " + failure;
    if (shell) {
      shell_.Kill();
    } else {
      kill(child_pid_, SIGKILL);
      waitpid(child_pid_, nullptr, 0);
    }
    ended_ = true;
    return false;
  }

  program_pid_ = shell ? shell_.job() : child_pid_;
  if (stdin_write_ >= 0) {
    signal(SIGPIPE, SIG_IGN);  // a program that never reads its input
    WriteAll(stdin_write_, options_.stdin_text);
    // Closing the pipe is what gives the program the end of its input.
    CloseFd(stdin_write_);
  }
  return true;
}

void PtySession::Type(std::string_view bytes) {
  if (master_ >= 0) {
    // The master is non-blocking; the few bytes a test types always fit.
    WriteAll(master_, bytes);
  }
}

void PtySession::Pump(milliseconds wait) {
  std::vector<pollfd> fds;
  for (int fd : {master_, stdout_read_, stderr_read_}) {
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  if (fds.empty()) {
    // With nothing to poll, the sleep keeps the callers' loops from spinning.
    usleep(static_cast<useconds_t>(wait.count() * 1000));
    return;
  }
  int ready = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  if (ready <= 0) return;
  // The result is not used for the master: slave_, held open here, keeps the terminal alive until
  // CollectAfterEnd() closes it.
  if (master_ >= 0) ReadReady(master_, terminal_output_);
  if (stdout_read_ >= 0 && !ReadReady(stdout_read_, stdout_bytes_)) CloseFd(stdout_read_);
  if (stderr_read_ >= 0 && !ReadReady(stderr_read_, stderr_bytes_)) CloseFd(stderr_read_);
}

// Takes in the lines that are already there and returns true when a foreground job has stopped. A
// line splits at its space: "stopped 20" gives the word and 20, while "continued" has no number
// and gives 0.
bool PtySession::ReadShellReports() {
  bool stop = false;
  for (std::string event = shell_.NextEvent(0); !event.empty(); event = shell_.NextEvent(0)) {
    size_t space = event.find(' ');
    std::string_view word = std::string_view(event).substr(0, space);
    int value = space == std::string::npos ? 0 : atoi(event.c_str() + space + 1);
    if (word == "stopped") {
      if (in_foreground_) {
        stop = true;
        status_.signal = value;
      } else {
        // A background job that the terminal stops would hang the user's
        // job; record it and end it.
        if (background_stop_ == 0) background_stop_ = value;
        kill(program_pid_, SIGKILL);
      }
    } else if (word == "exited" || word == "killed") {
      has_shell_end_ = true;
      shell_end_ = word == "exited" ? ExitStatus::Code(value) : ExitStatus::Signal(value);
    }
  }
  return stop;
}

// True means that the program is over and status_ is as final as it will get. A stop returns false
// with stopped_ set if the caller asked for stops; under the job shell, a foreground job that
// stops unasked is killed and counts as ended.
bool PtySession::Reap(bool report_stops) {
  if (ended_) return true;
  if (!shell_.started()) return ReapLeader(report_stops);
  if (ReadShellReports()) {
    if (report_stops) {
      stopped_ = true;
      return false;
    }
    // A job that stops where nobody will continue it would hang.
    int signal = status_.signal;
    Kill();
    status_ = ExitStatus::Signal(signal);
    status_.stopped = true;
    return true;
  }
  int status = -1;
  if (!shell_.ShellEnded(&status)) return false;
  ended_ = true;
  // The shell could not be waited for, so status_ keeps what it had.
  if (status == -1) return true;
  elapsed_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
  // The shell's report holds the program's own end.
  ReadShellReports();
  // The recorded stop outranks the end that the session forced: "stopped 22" followed by "killed
  // 9" is reported as stopped by 22. The shell's own status counts only when no line told the
  // job's end.
  if (has_shell_end_ && background_stop_ != 0) {
    status_ = ExitStatus::Signal(background_stop_);
    status_.stopped = true;
  } else if (has_shell_end_) {
    status_ = shell_end_;
  } else if (WIFEXITED(status)) {
    status_ = ExitStatus::Code(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    status_ = ExitStatus::Signal(WTERMSIG(status));
  }
  return true;
}

bool PtySession::ReapLeader(bool report_stops) {
  int status = 0;
  // Without WUNTRACED a stopped program looks like a running one, so a caller that did not ask for
  // stops waits until its timeout.
  pid_t got = waitpid(child_pid_, &status, WNOHANG | (report_stops ? WUNTRACED : 0));
  if (got == 0) return false;
  if (got < 0) {
    ended_ = true;
    return true;
  }
  if (WIFSTOPPED(status)) {
    stopped_ = true;
    return false;
  }
  ended_ = true;
  elapsed_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
  if (WIFEXITED(status)) {
    status_ = ExitStatus::Code(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    status_ = ExitStatus::Signal(WTERMSIG(status));
  }
  return true;
}

void PtySession::Kill() {
  if (shell_.started()) {
    shell_.Kill();
  } else {
    if (program_pid_ > 0) kill(program_pid_, SIGKILL);
    if (child_pid_ > 0) kill(child_pid_, SIGKILL);
    // SIGKILL cannot be held off, so this wait is for a process already on its way out, and it
    // leaves no zombie.
    while (waitpid(child_pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ended_ = true;
}

bool PtySession::WaitForOutput(std::string_view needle, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Searches all output since the start, so text shown before this call matches at once.
    if (terminal_output_.find(needle) != std::string::npos) return true;
    if (ended_ || Clock::now() >= deadline) return false;
    Pump(milliseconds(10));
    if (terminal_output_.find(needle) != std::string::npos) return true;
    // Once the child has ended, one more look at what is still on its way.
    if (Reap(false)) Pump(milliseconds(50));
  }
}

bool PtySession::WaitForStop(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  stopped_ = false;
  while (Clock::now() < deadline) {
    Pump(milliseconds(5));
    if (Reap(true)) return false;
    if (stopped_) return true;
  }
  return false;
}

void PtySession::Continue(bool in_foreground) {
  if (ended_) return;
  if (shell_.started()) {
    // Decides how ReadShellReports() treats the next stop: as a stop to report in the foreground,
    // as a reason to kill in the background.
    in_foreground_ = in_foreground;
    if (in_foreground) {
      shell_.Fg();
    } else {
      shell_.Bg();
    }
  } else {
    kill(program_pid_, SIGCONT);
  }
}

void PtySession::Signal(int signal) {
  // After the end the pid may belong to another process.
  if (program_pid_ > 0 && !ended_) kill(program_pid_, signal);
}

termios PtySession::SettingsNow() const {
  termios now{};
  if (slave_ >= 0) tcgetattr(slave_, &now);
  return now;
}

const std::string& PtySession::TerminalOutput() {
  if (!ended_) Pump(milliseconds(0));
  return terminal_output_;
}

ExitStatus PtySession::Wait(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!Reap(false)) {
    if (ended_) break;
    if (Clock::now() >= deadline) {
      Kill();
      // Starts from a blank status, so the signal number of an earlier stop does not linger in it.
      status_ = ExitStatus{};
      status_.timed_out = true;
      elapsed_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
      break;
    }
    Pump(milliseconds(5));
  }
  CollectAfterEnd();
  return status_;
}

void PtySession::CollectAfterEnd() {
  if (slave_ >= 0) {
    // Saved before the change to non-canonical mode below, so after_ holds the settings that the
    // program left.
    tcgetattr(slave_, &after_);
    // What nobody read is still in the line discipline; in non-canonical
    // mode it can be read at once, a partial line included.
    termios raw = after_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both at 0 a read returns at once, even with nothing to give, and ReadReady() takes that
    // for the end.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    SetNonBlocking(slave_);
    ReadReady(slave_, pending_input_);
    // With our side of the terminal closed too, the master reads what
    // is still in flight and then reports the end (EIO).
    CloseFd(slave_);
  }
  // A process that the program left behind may hold a stream open, so the wait for the ends is
  // bounded.
  auto deadline = Clock::now() + milliseconds(5000);
  while ((master_ >= 0 || stdout_read_ >= 0 || stderr_read_ >= 0) && Clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (int fd : {master_, stdout_read_, stderr_read_}) {
      if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
    if (master_ >= 0 && !ReadReady(master_, terminal_output_)) CloseFd(master_);
    if (stdout_read_ >= 0 && !ReadReady(stdout_read_, stdout_bytes_)) CloseFd(stdout_read_);
    if (stderr_read_ >= 0 && !ReadReady(stderr_read_, stderr_bytes_)) CloseFd(stderr_read_);
  }
}

}  // namespace pty
