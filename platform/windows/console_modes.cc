#include "platform/windows/console_modes.h"

#include <atomic>

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE screen = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;
DWORD saved_screen_mode = 0;
bool input_mode_saved = false;
bool screen_mode_saved = false;
// Set while the modes are the program's; the control handler's thread
// and the main thread may both put them back.
std::atomic<bool> changed{false};

HANDLE OpenDevice(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

}  // namespace

void OpenConsoleDevices() {
  input = OpenDevice("CONIN$");
  screen = OpenDevice("CONOUT$");
  input_mode_saved = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &saved_input_mode);
  screen_mode_saved = screen != INVALID_HANDLE_VALUE && GetConsoleMode(screen, &saved_screen_mode);
}

void EnterKeyMode() {
  if (!input_mode_saved) return;
  // Key events only: no line editing, no echo, Ctrl-C as a key, no
  // keys as escape sequences, no mouse or window events.
  DWORD mode = saved_input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                      ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT |
                                                      ENABLE_VIRTUAL_TERMINAL_INPUT);
  changed.store(true);
  SetConsoleMode(input, mode);
  // A look at the input: a console that reads the keyboard only once it
  // is asked for input (Wine's on a terminal) starts reading it now, so
  // that the first key check already sees what was typed.
  INPUT_RECORD record;
  DWORD count = 0;
  PeekConsoleInputW(input, &record, 1, &count);
}

void RestoreConsoleModes() {
  if (!changed.exchange(false)) return;
  if (input_mode_saved) SetConsoleMode(input, saved_input_mode);
  if (screen_mode_saved) SetConsoleMode(screen, saved_screen_mode);
}

HANDLE ConsoleInput() { return input; }
HANDLE ConsoleScreen() { return screen; }
