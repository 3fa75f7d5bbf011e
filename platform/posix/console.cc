// Console: the controlling terminal, else a duplicate of standard error.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/posix/console.h"
#include "platform/posix/error_codes.h"
#include "platform/posix/speaker.h"
#include "platform/posix/write_fully.h"

namespace {
int console_fd = -1;
}  // namespace

int ConsoleDescriptor() { return console_fd; }

uint16_t OpenConsole() {
  int fd;
  do {
    fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    console_fd = fd;
    return 0;
  }
  // No controlling terminal (a service, a CI job, setsid): messages go
  // where the caller collects errors.
  fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return ErrorCodeOf(errno, IoDirection::kOther);
  console_fd = fd;
  return 0;
}

// A line that follows sound appears once that sound has been heard (the
// total, the abort report, a report after a tone); before the first tone
// the wait costs nothing.
uint16_t WriteConsole(const char* bytes, TextLength count) {
  if (console_fd < 0) return kInvalidHandle;
  WaitUntilHeard();
  return WriteFullyCode(console_fd, bytes, count);
}

void CloseConsole() {
  // Signal-safe: the break may end the program from its handler.
  if (console_fd >= 0) close(console_fd);
  console_fd = -1;
}

uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  WaitUntilHeard();
  return WriteFullyCode(STDOUT_FILENO, bytes, count);
}
