// The run's entry, its command line and its end, on the page.
//
// The page makes a fresh instance of the module for every run, so the
// core's static state always starts as at a program's start.
#include "app/program.h"
#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/web/keyboard.h"
#include "platform/web/page_imports.h"
#include "platform/web/speaker.h"

namespace {

// The picked file's name: the page writes it here before the run.
char name_buffer[ZUNDR_FILE_NAME_MAX];
uint32_t name_length = 0;

void (*system_break)() = nullptr;

}  // namespace

ZUNDR_PAGE_EXPORT(zundr_name_buffer) char* ZundrNameBuffer() { return name_buffer; }
ZUNDR_PAGE_EXPORT(zundr_name_capacity) uint32_t ZundrNameCapacity() { return sizeof(name_buffer); }

// Plays the tune file named by the first `length` bytes of the name
// buffer, at `rate` samples per second. Never returns: the run ends in
// PageExit, whose rejection ends the page's promise of this call.
ZUNDR_PAGE_EXPORT(zundr_run) void ZundrRun(uint32_t length, uint32_t rate) {
  name_length = length < sizeof(name_buffer) ? length : sizeof(name_buffer);
  SetSampleRate(rate);
  RunProgram();
}

// The page's command line holds one argument, the file's name, whatever
// characters it has (as an argument vector does); none when it is empty.
// The page hands it to zundr_run, so there is nothing to record here.
void RecordCommandLine(int, char**) {}

int ArgumentCount() { return name_length > 0 ? 1 : 0; }

TextLength CopyArgument(int index, char* out, TextLength capacity) {
  if (index != 0) return 0;
  TextLength count = name_length < capacity ? static_cast<TextLength>(name_length) : capacity;
  for (TextLength i = 0; i < count; ++i) out[i] = name_buffer[i];
  return count;
}

// The page has no system break of its own (Ctrl-C is a key there); the
// keyboard break comes from the page's Ctrl-Break keys.
void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)()) {
  system_break = on_system_break;
  SetKeyboardBreakHandler(on_keyboard_break);
}

void RestoreHandlers() { SetKeyboardBreakHandler(nullptr); }

void RaiseSystemBreak() {
  if (system_break != nullptr) system_break();
  ExitProcess(kBreakExitCode);
}

void ExitProcess(uint8_t code) {
  PageExit(code);
  __builtin_trap();  // not reached: the page never resumes an ended run
}
