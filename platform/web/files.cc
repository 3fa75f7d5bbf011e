// The tune file: the one file the page holds, picked or dropped by the
// user or taken from the examples.
#include "platform/platform.h"
#include "platform/web/page_imports.h"

uint16_t ProbeFile(const char* name, TextLength length) { return static_cast<uint16_t>(PageFileProbe(name, length)); }

uint16_t OpenTuneFile(const char* name, TextLength length) {
  return static_cast<uint16_t>(PageFileOpen(name, length));
}

uint16_t ReadTuneFile(uint8_t* buffer, uint16_t capacity, uint16_t* count) {
  *count = static_cast<uint16_t>(PageFileRead(buffer, capacity));
  return 0;
}

uint16_t CloseTuneFile() { return static_cast<uint16_t>(PageFileClose()); }
