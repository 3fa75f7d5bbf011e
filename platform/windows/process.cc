// The console's control events and the process's end.
//
// The console calls the control handler on a thread of its own. A
// Ctrl-Break only leaves a note, unless an earlier one still waits for its
// check: then it ends the program at once, as the PC's own break check
// would have. Ctrl-C is a key while the tune plays (the input's processed
// mode is off); a Ctrl-C event that comes all the same (sent by another
// program) is the system's break and ends the program through the core's
// handler. Closing the console, logging off and shutting down end the
// program with the speaker silent and the console's modes put back, and
// so does a crash.
#include <atomic>

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/windows/console_modes.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/speaker.h"
#include "platform/windows/win32.h"

// The C run-time expands no wildcards in the arguments: a name is opened
// as it was typed.
extern "C" {
int _dowildcard = 0;
}

namespace {

void (*system_break)() = nullptr;
void (*keyboard_break)() = nullptr;

// Set when the end runs in the control handler: the sound output may be
// in the middle of anything, so the end silences it instead of letting it
// play out.
std::atomic<bool> ending_in_handler{false};
// Set by RestoreHandlers: the program is ending and no check follows, so
// a Ctrl-Break ends nothing and the system's break ends at once.
std::atomic<bool> ending{false};

// The end from the handler's thread: at once, whatever the main thread is
// doing, without the run-time's exit steps (which could wait for a lock
// that the main thread holds).
[[noreturn]] void EndAtOnce(uint8_t code) {
  SilenceSpeaker();
  RestoreConsoleModes();
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);
}

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      if (ending.load()) return TRUE;  // no check follows: the break ends nothing
      if (BreakKeyWaiting()) {
        // The earlier break has not been checked yet: the program may
        // never reach a check (a long wait, a file without tones), so
        // this one ends it as the break does.
        WriteBreakMarkNow();
        EndAtOnce(kBreakExitCode);
      }
      MarkBreakKey();
      if (keyboard_break != nullptr) keyboard_break();
      return TRUE;
    case CTRL_C_EVENT:
      if (ending.load()) EndAtOnce(kBreakExitCode);
      ending_in_handler.store(true);
      if (system_break != nullptr) system_break();
      EndAtOnce(kBreakExitCode);
    default:
      // The console closes, the user logs off, the system shuts down:
      // the system's own handler ends the process next.
      SilenceSpeaker();
      RestoreConsoleModes();
      return FALSE;
  }
}

// A crash: the speaker silent and the console's modes back, then the
// system's own report and end.
LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  SilenceSpeaker();
  RestoreConsoleModes();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)()) {
  system_break = on_system_break;
  keyboard_break = on_keyboard_break;
  ending.store(false);
  ending_in_handler.store(false);
  OpenConsoleDevices();
  SetConsoleCtrlHandler(&OnControlEvent, TRUE);
  SetUnhandledExceptionFilter(&OnCrash);
  EnterKeyMode();
}

void RestoreHandlers() {
  // The handler and key mode stay until ExitProcess has let the sound
  // play out; only the breaks change here.
  ending.store(true);
}

void RaiseSystemBreak() {
  if (system_break != nullptr) system_break();
  EndAtOnce(kBreakExitCode);
}

void ExitProcess(uint8_t code) {
  ending.store(true);
  bool exit_steps = true;
  if (ending_in_handler.load()) {
    SilenceSpeaker();
  } else {
    exit_steps = DrainSpeaker();
  }
  RestoreConsoleModes();
  if (!exit_steps) TerminateProcess(GetCurrentProcess(), code);
  ::ExitProcess(static_cast<UINT>(code));
}
