// zundr-wav's signals and its end. An unfinished sound file goes with
// every end but the one after FinishSoundFile: SIGINT is the system's
// break (exit code 255, as zundr's), and every other signal that ends a
// process still ends it, by that signal, once the file is gone. A signal
// ignored when the program starts stays ignored.
#include <signal.h>
#include <unistd.h>

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/posix/wav/sound_file_writer.h"

namespace {

void (*system_break)() = nullptr;

constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

void OnSystemBreak(int) {
  DiscardSoundFile();
  if (system_break != nullptr) system_break();  // ends through ExitProcess
  _exit(kBreakExitCode);
}

void OnEndingSignal(int sig) {
  DiscardSoundFile();
  signal(sig, SIG_DFL);
  raise(sig);
  // Held back while this handler runs; it ends the process on return.
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // the handlers never run inside one another
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallHandlers(void (*on_system_break)(), void (*)()) {
  system_break = on_system_break;
  Handle(SIGINT, &OnSystemBreak);
  for (int sig : kEnding) Handle(sig, &OnEndingSignal);
  // A file size limit or a closed pipe is a failed write, reported as
  // such, not an end without a word.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

void RestoreHandlers() {}

void RaiseSystemBreak() {
  DiscardSoundFile();
  if (system_break != nullptr) system_break();
  _exit(kBreakExitCode);
}

void ExitProcess(uint8_t code) {
  DiscardSoundFile();
  _exit(code);
}
