#include "platform/posix/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "platform/posix/terminal/key_mode.h"
#include "platform/posix/terminal/reserved_signals.h"

namespace {

int tty_fd = -1;
termios saved_settings;
// Written by the main flow and by handlers; the handlers that touch the
// terminal run on the main thread while none of these calls runs there
// (see SignalsHeld), so the flags only need to be safe against tearing.
std::atomic<bool> have_saved{false};
std::atomic<bool> key_mode_on{false};
std::atomic<bool> finished{false};  // RestoreTerminal ran: the program is ending
std::atomic<bool> gone{false};      // hung up or otherwise unreadable
static_assert(std::atomic<bool>::is_always_lock_free);

// Holds back, for the length of one terminal call, the signals whose
// handlers touch the terminal (every one that can come from outside:
// all of them end, stop or continue the program, or watch for the
// foreground), and the ones that would stop the process for touching it
// from the background (blocked, they let the call go on). Faults stay
// deliverable: blocked, they would kill without a word.
class SignalsHeld {
 public:
  explicit SignalsHeld(bool job_control_only = false) {
    sigset_t held;
    if (job_control_only) {
      sigemptyset(&held);
      sigaddset(&held, SIGTTOU);
      sigaddset(&held, SIGTTIN);
    } else {
      sigfillset(&held);
      for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&held, sig);
    }
    pthread_sigmask(SIG_BLOCK, &held, &before_);
    if (!job_control_only) HoldReservedSignals();
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// ---- the foreground watch ------------------------------------------------
//
// A job that the shell brings to the foreground while it runs gets no
// signal (fg continues only a stopped job), yet must be in key mode
// within 100 ms wherever it waits: in a pause, a blocked read or open,
// or a long run through a file. A timer signal every 100 ms reaches the
// program in all of these without a thread of its own and without
// touching the waits, and it runs only while it is needed: armed while
// the program is out of key mode in the background, disarmed as soon as
// key mode is on or the program ends. In the foreground, the common
// case, it costs nothing. The signal goes to the main thread alone, the
// one whose terminal calls hold it back.
constexpr long kWatchPeriodNs = 100 * 1000000L;

#if defined(__linux__) && defined(SIGEV_THREAD_ID)
#define ZUNDR_FOREGROUND_WATCH 1
timer_t watch_timer;
std::atomic<bool> watch_created{false};
std::atomic<bool> watch_armed{false};

int WatchSignal() { return SIGRTMAX; }

void CreateWatch() {
  if (watch_created.load()) return;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = WatchSignal();
  event._sigev_un._tid = gettid();
  if (timer_create(CLOCK_MONOTONIC, &event, &watch_timer) == 0) watch_created.store(true);
}

// Signal-safe: timer_settime is.
void ArmWatch(bool on) {
  if (!watch_created.load() || watch_armed.load() == on) return;
  itimerspec period{};
  if (on) period.it_interval.tv_nsec = period.it_value.tv_nsec = kWatchPeriodNs;
  if (timer_settime(watch_timer, 0, &period, nullptr) == 0) watch_armed.store(on);
}
#else
int WatchSignal() { return 0; }
void CreateWatch() {}
void ArmWatch(bool) {}
#endif

bool InForeground() {
  if (tty_fd < 0) return false;
  pid_t foreground = tcgetpgrp(tty_fd);
  return foreground >= 0 && foreground == getpgrp();
}

bool SetSettings(const termios& settings) {
  // TCSANOW: neither entering nor leaving key mode discards typed keys.
  int result;
  do {
    result = tcsetattr(tty_fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether the terminal still holds the settings of key mode, as the
// program set them.
bool StillInKeyMode() {
  termios now;
  if (!have_saved.load() || tcgetattr(tty_fd, &now) != 0) return false;
  termios keys = KeyModeSettings(saved_settings);
  if (now.c_iflag != keys.c_iflag || now.c_oflag != keys.c_oflag || now.c_cflag != keys.c_cflag ||
      now.c_lflag != keys.c_lflag) {
    return false;
  }
  for (int i = 0; i < NCCS; ++i) {
    if (now.c_cc[i] != keys.c_cc[i]) return false;
  }
  return true;
}

timespec DeadlineAfter(int ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

// Milliseconds from now to `deadline` on the monotonic clock, at least 0.
int MillisecondsLeft(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long left = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000LL;
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits up to `timeout_ms` for the terminal to be readable (POLLIN) or
// writable (POLLOUT); retries after EINTR. A hang-up marks it gone.
bool WaitFor(short events, int timeout_ms) {
  timespec deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    pollfd p{tty_fd, events, 0};
    int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      gone.store(true);
      return false;
    }
    return (p.revents & events) != 0;
  }
}

}  // namespace

void OpenKeyTerminal() {
  if (tty_fd >= 0) return;
  int fd;
  do {
    // Non-blocking: poll does the waiting, so a read never hangs with
    // the signals held back.
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;  // no controlling terminal: no keys
  if (!isatty(fd)) {
    close(fd);
    return;
  }
  tty_fd = fd;
  CreateWatch();
}

int KeyTerminalDescriptor() { return tty_fd; }

void EnterKeyMode() {
  SignalsHeld held;
  if (tty_fd < 0 || finished.load() || gone.load()) return;
  if (!InForeground()) {
    ArmWatch(true);  // for the moment the job is brought to the foreground
    return;
  }
  if (!have_saved.load()) {
    if (tcgetattr(tty_fd, &saved_settings) != 0) return;
    have_saved.store(true);
  }
  if (SetSettings(KeyModeSettings(saved_settings))) key_mode_on.store(true);
  ArmWatch(false);
}

void LeaveKeyMode() {
  SignalsHeld held;
  if (!key_mode_on.load()) return;
  // In the background the terminal is the shell's, and the shell may have
  // set it for itself: it is put back only while it still holds the key
  // settings (a job stopped by SIGSTOP, which no handler sees, and then
  // continued with bg). SIGTTOU is held, so the call goes through there.
  if (InForeground() || StillInKeyMode()) SetSettings(saved_settings);
  key_mode_on.store(false);
}

void ResumeKeyMode() {
  SignalsHeld held;
  if (InForeground()) {
    EnterKeyMode();
  } else {
    LeaveKeyMode();  // continued in the background: the shell has the terminal
    if (!finished.load() && !gone.load()) ArmWatch(true);
  }
}

int ForegroundWatchSignal() { return WatchSignal(); }

void ForegroundWatchTick() {
  if (key_mode_on.load() || finished.load() || gone.load()) {
    ArmWatch(false);
    return;
  }
  if (InForeground()) EnterKeyMode();
}

void RestoreTerminal() {
  SignalsHeld held;
  finished.store(true);
  ArmWatch(false);
  LeaveKeyMode();
}

bool KeysReadable() { return tty_fd >= 0 && key_mode_on.load() && !gone.load() && InForeground(); }

bool KeyByteWaiting() {
  // A job started in the background and brought to the foreground while
  // it runs gets no signal (fg continues only a stopped job): it finds
  // out here, at a check, and takes the keys from then on.
  if (!key_mode_on.load() && !finished.load()) EnterKeyMode();
  return KeysReadable() && WaitFor(POLLIN, 0);
}

bool ReadKeyByte(uint8_t* byte, int timeout_ms) {
  timespec deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    if (!KeysReadable() || !WaitFor(POLLIN, MillisecondsLeft(deadline))) return false;
    ssize_t got;
    {
      SignalsHeld held(true);
      got = read(tty_fd, byte, 1);  // one byte: never take more than the key
    }
    if (got == 1) return true;
    if (got == 0) {
      gone.store(true);
      return false;
    }
    // EAGAIN: another reader took the byte; EIO: no longer in the
    // foreground. Both are found again at the top.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    if (errno == EIO && !InForeground()) continue;
    gone.store(true);
    return false;
  }
}

void FlushKeyInput() {
  SignalsHeld held;
  if (tty_fd >= 0 && key_mode_on.load() && InForeground()) tcflush(tty_fd, TCIFLUSH);
}

bool WriteToTerminalNow(const char* bytes, int count) {
  if (tty_fd < 0 || gone.load()) return false;
  while (count > 0) {
    ssize_t written = write(tty_fd, bytes, static_cast<size_t>(count));
    if (written > 0) {
      bytes += written;
      count -= static_cast<int>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // Output held up (the descriptor does not block): wait a while for
    // it, but never hang the end of the program on it.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT, 2000)) continue;
    return false;
  }
  return true;
}

bool WriteToTerminal(const char* bytes, int count) {
  SignalsHeld held(true);
  return WriteToTerminalNow(bytes, count);
}
