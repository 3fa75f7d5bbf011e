// The console device opened by its name, so that messages reach the
// screen even when standard output is redirected.
#include "platform/dos/dos.h"
#include "platform/pc_codes.h"
#include "platform/platform.h"

namespace {

uint16_t console_handle = 0;
bool console_open = false;

}  // namespace

uint16_t OpenConsole() {
  uint16_t handle;
  uint16_t error = CallDos(0x3C00, 0, 0, Offset("CON"), &handle);
  if (error != 0) return error;
  console_handle = handle;
  console_open = true;
  return 0;
}

uint16_t WriteConsole(const char* bytes, uint16_t count) {
  if (!console_open) return kInvalidHandle;
  uint16_t written;
  return CallDos(0x4000, console_handle, count, Offset(bytes), &written);
}

void CloseConsole() {
  if (!console_open) return;
  console_open = false;
  uint16_t ignored;
  CallDos(0x3E00, console_handle, 0, 0, &ignored);
}

// Direct console output, one character at a time, goes to standard output
// and follows its redirection.
uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == 0xFF) continue;  // to this call FFh means "read a key"
    uint16_t ignored;
    CallDos(0x0600, 0, 0, c, &ignored);
  }
  return 0;
}
