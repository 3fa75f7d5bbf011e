// The console and standard output: both are the page's screen.
#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/web/page_imports.h"

namespace {
// Gates WriteConsole alone; standard output is shown whether or not the console is open.
bool console_open = false;
}

uint16_t OpenConsole() {
  console_open = true;
  return 0;
}

uint16_t WriteConsole(const char* bytes, TextLength count) {
  if (!console_open) return kInvalidHandle;
  // Suspends the core until the sound scheduled so far is heard, so text keeps time with it.
  return static_cast<uint16_t>(PageShow(bytes, count, ScreenStream::kConsole));
}

void CloseConsole() { console_open = false; }

uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  return static_cast<uint16_t>(PageShow(bytes, count, ScreenStream::kStandardOutput));
}
