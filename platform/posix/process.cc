// The process's signals and its end.
//
// SIGINT is the system's break and ends the program through the core's
// handler; SIGQUIT, the terminal's quit key, is the Ctrl-Break and only
// leaves a note. Every other way the process can end or stop puts the
// terminal back and silences the speaker first.
//
// The handlers that act run on the main thread: a signal that the system
// hands to another thread (the sound library's) is passed on to it. The
// main thread holds them back around its terminal calls, so a handler
// never finds the terminal half set.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal/terminal.h"

namespace {

void (*system_break)() = nullptr;
void (*keyboard_break)() = nullptr;
pthread_t main_thread;

// Set when the end runs inside a signal handler: the sound output may be
// in the middle of anything, so the end silences it instead of letting
// it play out.
std::atomic<bool> ending_in_handler{false};

enum class Role { kSystemBreak, kKeyboardBreak, kTerminate, kStop, kContinue, kIgnore, kCrash };

struct Handled {
  int signal;
  Role role;
};

constexpr Handled kHandled[] = {
    {SIGINT, Role::kSystemBreak}, {SIGQUIT, Role::kKeyboardBreak}, {SIGTERM, Role::kTerminate},
    {SIGHUP, Role::kTerminate},   {SIGTSTP, Role::kStop},          {SIGTTIN, Role::kStop},
    {SIGTTOU, Role::kStop},       {SIGCONT, Role::kContinue},
    {SIGPIPE, Role::kIgnore},     {SIGSEGV, Role::kCrash},         {SIGBUS, Role::kCrash},
    {SIGFPE, Role::kCrash},       {SIGILL, Role::kCrash},          {SIGABRT, Role::kCrash},
};
constexpr int kHandledCount = sizeof(kHandled) / sizeof(kHandled[0]);

struct sigaction saved_actions[kHandledCount];
bool replaced[kHandledCount];

// Room for the crash handler when the stack itself has overflowed.
alignas(16) char crash_stack[64 * 1024];

int IndexOf(int sig) {
  for (int i = 0; i < kHandledCount; ++i) {
    if (kHandled[i].signal == sig) return i;
  }
  return -1;
}

// Saves errno for a handler, which must leave it as it found it.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

bool PassedToMainThread(int sig) {
  if (pthread_equal(pthread_self(), main_thread)) return false;
  pthread_kill(main_thread, sig);
  return true;
}

void SetDisposition(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by `sig` itself, so that the parent sees the signal.
[[noreturn]] void EndBySignal(int sig) {
  SetDisposition(sig, SIG_DFL);
  raise(sig);
  Unblock(sig);
  _exit(128 + sig);
}

void OnSystemBreakSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  ending_in_handler.store(true);
  if (system_break != nullptr) system_break();
  RestoreTerminal();
  SilenceSpeaker();
  _exit(255);
}

void OnKeyboardBreakSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  MarkBreakKey();
  if (keyboard_break != nullptr) keyboard_break();
}

void OnTerminateSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  SilenceSpeaker();
  RestoreTerminal();
  EndBySignal(sig);
}

void InstallStopHandler(int sig);

void OnStopSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  SilenceSpeaker();
  LeaveKeyMode();
  // Stop for real: the default action, let through once.
  SetDisposition(sig, SIG_DFL);
  raise(sig);
  Unblock(sig);
  // Continued (or never stopped: an orphaned job ignores the stop).
  InstallStopHandler(sig);
  ResumeKeyMode();
}

void OnContinueSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  ResumeKeyMode();
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
  RestoreTerminal();
  SilenceSpeaker();
  // Hand the signal to whatever handled it before (the default action,
  // or a sanitizer's report).
  int index = IndexOf(sig);
  if (index >= 0 && replaced[index] && saved_actions[index].sa_handler != SIG_IGN) {
    sigaction(sig, &saved_actions[index], nullptr);
  } else {
    SetDisposition(sig, SIG_DFL);
  }
  // A fault recurs when the handler returns; a sent signal must be sent again.
  if (info == nullptr || info->si_code <= 0) {
    raise(sig);
    Unblock(sig);
  }
}

sigset_t HandlerMask() {
  // The handlers never run inside one another.
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&mask, sig);
  return mask;
}

struct sigaction ActionFor(Role role) {
  struct sigaction action {};
  action.sa_mask = HandlerMask();
  action.sa_flags = SA_RESTART;
  switch (role) {
    case Role::kSystemBreak: action.sa_handler = OnSystemBreakSignal; break;
    case Role::kKeyboardBreak: action.sa_handler = OnKeyboardBreakSignal; break;
    case Role::kTerminate: action.sa_handler = OnTerminateSignal; break;
    case Role::kStop: action.sa_handler = OnStopSignal; break;
    case Role::kContinue: action.sa_handler = OnContinueSignal; break;
    case Role::kIgnore: action.sa_handler = SIG_IGN; break;
    case Role::kCrash:
      action.sa_sigaction = OnCrashSignal;
      action.sa_flags |= SA_SIGINFO | SA_ONSTACK;
      break;
  }
  return action;
}

void InstallStopHandler(int sig) {
  struct sigaction action = ActionFor(Role::kStop);
  sigaction(sig, &action, nullptr);
}

void ProvideCrashStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;  // one is set already
  stack_t mine{};
  mine.ss_sp = crash_stack;
  mine.ss_size = sizeof(crash_stack);
  sigaltstack(&mine, nullptr);
}

// Signals that whoever started the program ignores stay ignored: nohup's
// hang-up, and a background job's interrupt and quit under a shell
// without job control.
bool KeptIgnored(Role role) {
  return role == Role::kSystemBreak || role == Role::kKeyboardBreak || role == Role::kTerminate ||
         role == Role::kStop;
}

}  // namespace

void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)()) {
  main_thread = pthread_self();
  system_break = on_system_break;
  keyboard_break = on_keyboard_break;
  PrepareKeyboard();
  ProvideCrashStack();
  for (int i = 0; i < kHandledCount; ++i) {
    struct sigaction old;
    if (sigaction(kHandled[i].signal, nullptr, &old) != 0) continue;
    bool ignored = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
    if (ignored && KeptIgnored(kHandled[i].role)) continue;
    struct sigaction action = ActionFor(kHandled[i].role);
    if (sigaction(kHandled[i].signal, &action, &saved_actions[i]) == 0) replaced[i] = true;
  }
  EnterKeyMode();
}

void RestoreHandlers() {
  RestoreTerminal();
  for (int i = 0; i < kHandledCount; ++i) {
    // SIGPIPE stays ignored to the very end: the run-time error report is
    // written after this, and a closed pipe must fail that write, not
    // kill the process.
    if (!replaced[i] || kHandled[i].role == Role::kIgnore) continue;
    sigaction(kHandled[i].signal, &saved_actions[i], nullptr);
    replaced[i] = false;
  }
}

void RaiseSystemBreak() {
  if (system_break != nullptr) system_break();
  RestoreTerminal();
  _exit(255);
}

void ExitProcess(uint8_t code) {
  RestoreTerminal();
  if (ending_in_handler.load()) {
    SilenceSpeaker();
  } else {
    DrainSpeaker();
  }
  _exit(code);
}
