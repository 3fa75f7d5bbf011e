#include "util/file_exists.h"

#include "platform/platform.h"

bool FileExists(const char* name, uint32_t length) {
  // A failure only makes the answer false: no error is left pending for
  // the program's later file operations.
  if (length == 0) return false;
  return ProbeFile(name, static_cast<TextLength>(length)) == 0;
}
