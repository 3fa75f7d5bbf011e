// The console and standard output: both are the page's screen.
#include "platform/platform.h"
#include "platform/web/page_imports.h"

namespace {
bool console_open = false;
}

uint16_t OpenConsole() {
  console_open = true;
  return 0;
}

uint16_t WriteConsole(const char* bytes, uint16_t count) {
  if (!console_open) return 6;  // invalid handle, as the PC says
  return static_cast<uint16_t>(PageShow(bytes, count, ScreenStream::kConsole));
}

void CloseConsole() { console_open = false; }

uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  return static_cast<uint16_t>(PageShow(bytes, count, ScreenStream::kStandardOutput));
}
