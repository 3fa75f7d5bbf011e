#include "util/file_exists.h"

#include "platform/platform.h"

bool FileExists(const char* name, uint16_t length) {
  // A failure only makes the answer false: no error is left pending for
  // the program's later file operations.
  if (length == 0) return false;
  return ProbeFile(name, length) == 0;
}
