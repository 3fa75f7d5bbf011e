#include "platform/posix/terminal/reserved_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel's own sigaction record. Its layout (handler, flags, return
// path, mask) is that of the systems listed; elsewhere the reserved
// signals stay unhandled.
#if defined(__linux__) && defined(SYS_rt_sigaction) && defined(SYS_rt_sigprocmask) && defined(SIGRTMIN) && \
    (defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__))
#define ZUNDR_RESERVED_SIGNALS 1
#endif

#ifdef ZUNDR_RESERVED_SIGNALS
namespace {

// The first real-time signal that the kernel knows.
constexpr int kKernelFirstRealTime = 32;

struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long long mask;
};
static_assert(sizeof(unsigned long long) == 8, "the kernel's signal set is 64 bits");

unsigned long long Bit(int sig) { return 1ULL << (sig - 1); }

unsigned long long ReservedBits() {
  unsigned long long bits = 0;
  for (int sig = kKernelFirstRealTime; sig < SIGRTMIN; ++sig) bits |= Bit(sig);
  return bits;
}

long KernelAct(int sig, const KernelAction* action, KernelAction* old) {
  return syscall(SYS_rt_sigaction, sig, action, old, sizeof(unsigned long long));
}

void KernelMask(int how, unsigned long long bits) {
  syscall(SYS_rt_sigprocmask, how, &bits, nullptr, sizeof(bits));
}

void* DoNothing(void*) { return nullptr; }

}  // namespace

bool ReservedSignalsHandled() { return SIGRTMIN > kKernelFirstRealTime; }

int FirstReservedSignal() { return ReservedSignalsHandled() ? kKernelFirstRealTime : SIGRTMIN; }

int SetReservedHandlers(const int* signals, int count, void (*handler)(int), int model) {
  KernelAction action{};
  if (KernelAct(model, nullptr, &action) != 0) return 0;
  if (action.handler == SIG_DFL || action.handler == SIG_IGN) return 0;
  action.handler = handler;
  action.mask |= ReservedBits();
  // The C library sets a handler of its own for one of these signals, and
  // lets them through, when the process starts its first thread (the sound
  // outputs start theirs later), and never again. A thread started here
  // comes first, and the handlers are set the moment it is under way: a
  // signal in the few microseconds between meets the library's handler,
  // which drops it.
  static bool started_before = false;
  pthread_t thread;
  bool started = !started_before && pthread_create(&thread, nullptr, DoNothing, nullptr) == 0;
  started_before = true;
  int set = 0;
  for (int i = 0; i < count; ++i) {
    if (KernelAct(signals[i], &action, nullptr) == 0) ++set;
  }
  if (started) pthread_join(thread, nullptr);
  return set;
}

bool ReservedSignalIgnored(int sig) {
  KernelAction old{};
  return KernelAct(sig, nullptr, &old) == 0 && old.handler == SIG_IGN;
}

void SetReservedDefault(int sig) {
  KernelAction action{};
  action.handler = SIG_DFL;
  KernelAct(sig, &action, nullptr);
}

void HoldReservedSignals() { KernelMask(SIG_BLOCK, ReservedBits()); }

void UnblockReservedSignal(int sig) { KernelMask(SIG_UNBLOCK, Bit(sig)); }

void SendReservedSignal(int thread, int sig) { syscall(SYS_tgkill, getpid(), thread, sig); }

int ThisThread() { return static_cast<int>(syscall(SYS_gettid)); }

#else

bool ReservedSignalsHandled() { return false; }
#ifdef SIGRTMIN
int FirstReservedSignal() { return SIGRTMIN; }
#else
int FirstReservedSignal() { return 0; }
#endif
int SetReservedHandlers(const int*, int, void (*)(int), int) { return 0; }
bool ReservedSignalIgnored(int) { return false; }
void SetReservedDefault(int) {}
void HoldReservedSignals() {}
void UnblockReservedSignal(int) {}
void SendReservedSignal(int, int) {}
int ThisThread() { return 0; }

#endif
