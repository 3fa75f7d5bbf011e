// The process's signals and its end.
//
// SIGINT is the system's break and ends the program through the core's
// handler; SIGQUIT, the terminal's quit key, is the Ctrl-Break and only
// leaves a note, unless an earlier one still waits for its check: then it
// ends the program at once, as the PC's own break check would have. Every
// other way the process can end or stop puts the terminal back and
// silences the speaker first.
//
// The handlers and key mode stay in place to the very end: the ordinary
// end lets the queued sound play out with them in place, and only then
// puts the terminal back, with every signal held back, and ends.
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

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal/reserved_signals.h"
#include "platform/posix/terminal/terminal.h"

namespace {

void (*system_break)() = nullptr;
void (*keyboard_break)() = nullptr;
pthread_t main_thread;
int main_thread_number;  // for the reserved signals

// Set when the end runs inside a signal handler: the sound output may be
// in the middle of anything, so the end silences it instead of letting
// it play out.
std::atomic<bool> ending_in_handler{false};
// Set by RestoreHandlers: the program is ending and no check follows, so
// a Ctrl-Break ends nothing and the system's break ends at once with 255.
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

enum class Role {
  kSystemBreak,
  kKeyboardBreak,
  kTerminate,
  kStop,
  kContinue,
  kIgnore,
  kCrash,
  kForegroundWatch,  // the watch's timer; from anyone else, kTerminate
};

struct Handled {
  int signal;
  Role role;
};

// Every signal whose default action ends the process is handled, so that
// none of them leaves the terminal in key mode; the real-time signals are
// added at run time, as their numbers are known only then, and with them
// the ones that the C library keeps for itself (reserved_signals.h).
constexpr Handled kFixed[] = {
    {SIGINT, Role::kSystemBreak}, {SIGQUIT, Role::kKeyboardBreak},
    {SIGTERM, Role::kTerminate},  {SIGHUP, Role::kTerminate},
    {SIGUSR1, Role::kTerminate},  {SIGUSR2, Role::kTerminate},
    {SIGALRM, Role::kTerminate},  {SIGVTALRM, Role::kTerminate},
    {SIGPROF, Role::kTerminate},  {SIGXCPU, Role::kTerminate},
    {SIGXFSZ, Role::kTerminate},  {SIGTRAP, Role::kTerminate},
    {SIGSYS, Role::kTerminate},
#ifdef SIGPWR
    {SIGPWR, Role::kTerminate},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, Role::kTerminate},
#endif
#if defined(SIGPOLL) && SIGPOLL != SIGURG
    {SIGPOLL, Role::kTerminate},
#endif
#ifdef SIGLOST
    {SIGLOST, Role::kTerminate},
#endif
#ifdef SIGEMT
    {SIGEMT, Role::kTerminate},
#endif
    {SIGTSTP, Role::kStop},       {SIGTTIN, Role::kStop},
    {SIGTTOU, Role::kStop},       {SIGCONT, Role::kContinue},
    {SIGPIPE, Role::kIgnore},     {SIGSEGV, Role::kCrash},
    {SIGBUS, Role::kCrash},       {SIGFPE, Role::kCrash},
    {SIGILL, Role::kCrash},       {SIGABRT, Role::kCrash},
};
constexpr int kFixedCount = sizeof(kFixed) / sizeof(kFixed[0]);
constexpr int kMaxHandled = kFixedCount + 64;  // room for every real-time signal

Handled handled[kMaxHandled];
int handled_count = 0;
struct sigaction saved_actions[kMaxHandled];
bool replaced[kMaxHandled];

// Room for the crash handler when the stack itself has overflowed.
alignas(16) char crash_stack[64 * 1024];

void ListHandledSignals() {
  handled_count = 0;
  for (const Handled& h : kFixed) handled[handled_count++] = h;
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  int watch = ForegroundWatchSignal();
  for (int sig = FirstReservedSignal(); sig < SIGRTMIN && handled_count < kMaxHandled; ++sig) {
    handled[handled_count++] = {sig, Role::kTerminate};
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && handled_count < kMaxHandled; ++sig) {
    handled[handled_count++] = {sig, sig == watch ? Role::kForegroundWatch : Role::kTerminate};
  }
#endif
}

#ifdef SIGRTMIN
bool Reserved(int sig) { return sig >= FirstReservedSignal() && sig < SIGRTMIN; }
#else
bool Reserved(int) { return false; }
#endif

int IndexOf(int sig) {
  for (int i = 0; i < handled_count; ++i) {
    if (handled[i].signal == sig) return i;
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
  if (Reserved(sig)) {
    SendReservedSignal(main_thread_number, sig);
  } else {
    pthread_kill(main_thread, sig);
  }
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

// The last step of every end: from here on no signal is handled any
// more, so none can find the terminal put back and act on it again.
void HoldEverySignal() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  HoldReservedSignals();
}

// Ends the process by `sig` itself, so that the parent sees the signal.
[[noreturn]] void EndBySignal(int sig) {
  if (Reserved(sig)) {
    SetReservedDefault(sig);
    SendReservedSignal(ThisThread(), sig);
    UnblockReservedSignal(sig);
  } else {
    SetDisposition(sig, SIG_DFL);
    raise(sig);
    Unblock(sig);
  }
  _exit(128 + sig);
}

// Silent speaker, terminal back, exit code: the end from inside a
// handler, with signal-safe calls only.
[[noreturn]] void EndAtOnce(uint8_t code) {
  SilenceSpeaker();
  HoldEverySignal();
  RestoreTerminal();
  _exit(code);
}

void OnSystemBreakSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  // While the program ends, the core's end is already under way.
  if (ending.load()) EndAtOnce(kBreakExitCode);
  ending_in_handler.store(true);
  if (system_break != nullptr) system_break();
  EndAtOnce(kBreakExitCode);
}

void OnKeyboardBreakSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  if (ending.load()) return;  // no check follows: the break ends nothing
  if (BreakKeyWaiting()) {
    // The earlier break has not been checked yet: the program may never
    // reach a check (a blocked open or read, a file without tones), so
    // this one ends it as the break does.
    WriteBreakMarkNow();
    EndAtOnce(kBreakExitCode);
  }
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

void OnForegroundWatchSignal(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_TIMER) {
    // Sent to the main thread alone (terminal.cc), so no passing on.
    ErrnoKept kept;
    ForegroundWatchTick();
    return;
  }
  OnTerminateSignal(sig);
}

void InstallStopHandler(int sig);

// Set when the process is continued after a stop was left to the sound
// output: a SIGCONT that came before the output got to the stop undoes
// it, as it would have continued the process.
volatile sig_atomic_t continued_before_stop = 0;

// The stop taken on by the sound output, from its wait: the same steps
// as below, outside any handler.
void StopUntilContinued(int sig) {
  if (continued_before_stop == 0) {
    SetDisposition(sig, SIG_DFL);
    raise(sig);
    InstallStopHandler(sig);
  }
  continued_before_stop = 0;
  ResumeKeyMode();
}

void OnStopSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  // The output holds what it plays and stops the process from its wait,
  // within a few milliseconds.
  continued_before_stop = 0;
  if (DeferStopToSpeaker(sig, &StopUntilContinued)) {
    LeaveKeyMode();
    return;
  }
  SilenceSpeaker();
  LeaveKeyMode();
  // Stop for real: the default action, let through once.
  SetDisposition(sig, SIG_DFL);
  raise(sig);
  Unblock(sig);
  // Continued (or never stopped: an orphaned job ignores the stop): the
  // rest of the tone sounds, for the time that is left of it.
  InstallStopHandler(sig);
  ResumeSpeaker();
  ResumeKeyMode();
}

void OnContinueSignal(int sig) {
  ErrnoKept kept;
  if (PassedToMainThread(sig)) return;
  continued_before_stop = 1;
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
  for (int i = 0; i < handled_count; ++i) {
    if (handled[i].role != Role::kCrash && handled[i].role != Role::kIgnore) sigaddset(&mask, handled[i].signal);
  }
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
    case Role::kForegroundWatch:
      action.sa_sigaction = OnForegroundWatchSignal;
      action.sa_flags |= SA_SIGINFO;
      break;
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
// hang-up, a background job's interrupt and quit under a shell without
// job control, any other that a caller chose to ignore.
// SIGCONT is the exception: ignored or not, it continues the process,
// and key mode must come back with it.
bool KeptIgnored(Role role) { return role != Role::kIgnore && role != Role::kCrash && role != Role::kContinue; }

// The reserved signals get the ending handler through the system call,
// modelled on a signal that the C library set it for. The program uses
// neither thread cancellation nor set-id calls, the library's uses of
// them, so a handler there takes nothing from it.
void InstallReservedHandlers() {
  int model = -1;
  for (int i = 0; i < handled_count && model < 0; ++i) {
    if (replaced[i] && handled[i].role == Role::kTerminate && !Reserved(handled[i].signal)) model = handled[i].signal;
  }
  if (model < 0) return;
  // Which ones were ignored is read first: the library's first thread
  // changes them.
  int wanted[kMaxHandled];
  int indices[kMaxHandled];
  int count = 0;
  for (int i = 0; i < handled_count; ++i) {
    if (Reserved(handled[i].signal) && !ReservedSignalIgnored(handled[i].signal)) {
      indices[count] = i;
      wanted[count++] = handled[i].signal;
    }
  }
  if (count == 0 || SetReservedHandlers(wanted, count, OnTerminateSignal, model) != count) return;
  for (int k = 0; k < count; ++k) replaced[indices[k]] = true;
}

}  // namespace

void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)()) {
  main_thread = pthread_self();
  main_thread_number = ThisThread();
  system_break = on_system_break;
  keyboard_break = on_keyboard_break;
  ending.store(false);
  ending_in_handler.store(false);
  PrepareKeyboard();
  ProvideCrashStack();
  ListHandledSignals();
  for (int i = 0; i < handled_count; ++i) {
    if (Reserved(handled[i].signal)) continue;
    struct sigaction old;
    if (sigaction(handled[i].signal, nullptr, &old) != 0) continue;
    bool ignored = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
    if (ignored && KeptIgnored(handled[i].role)) continue;
    struct sigaction action = ActionFor(handled[i].role);
    if (sigaction(handled[i].signal, &action, &saved_actions[i]) == 0) replaced[i] = true;
  }
  InstallReservedHandlers();
  EnterKeyMode();
}

void RestoreHandlers() {
  // Only the breaks change here. The handlers and key mode themselves
  // stay until ExitProcess has let the sound play out: put back now,
  // a Ctrl-Break in that last wait would dump core and a SIGINT would
  // end the process as killed.
  ending.store(true);
}

void RaiseSystemBreak() {
  if (system_break != nullptr) system_break();
  EndAtOnce(kBreakExitCode);
}

void ExitProcess(uint8_t code) {
  ending.store(true);
  if (ending_in_handler.load()) {
    SilenceSpeaker();
  } else {
    DrainSpeaker();
  }
  HoldEverySignal();
  RestoreTerminal();
  _exit(code);
}
