// zundr-wav's console: standard error. It runs in scripts and pipelines
// more than at a terminal, and keeps nothing of a terminal: its messages
// go where the caller collects them, and standard output stays for the
// run-time error report alone, as zundr's.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/posix/error_codes.h"
#include "platform/posix/write_fully.h"

namespace {
int console_fd = -1;
}  // namespace

uint16_t OpenConsole() {
  int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return ErrorCodeOf(errno, IoDirection::kOther);
  console_fd = fd;
  return 0;
}

uint16_t WriteConsole(const char* bytes, TextLength count) {
  if (console_fd < 0) return kInvalidHandle;
  return WriteFullyCode(console_fd, bytes, count);
}

void CloseConsole() {
  if (console_fd >= 0) close(console_fd);
  console_fd = -1;
}

uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  return WriteFullyCode(STDOUT_FILENO, bytes, count);
}
