// The tune file and the test whether a file can be opened.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/posix/error_codes.h"

namespace {

int tune_fd = -1;

// The name as the system wants it: NUL-terminated, exactly as given.
char path[ZUNDR_FILE_NAME_MAX + 1];

const char* PathOf(const char* name, TextLength length) {
  if (length > ZUNDR_FILE_NAME_MAX) length = ZUNDR_FILE_NAME_MAX;
  for (TextLength i = 0; i < length; ++i) path[i] = name[i];
  path[length] = '\0';
  return path;
}

int OpenForReading(const char* name, TextLength length, int extra_flags) {
  int fd;
  do {
    fd = open(PathOf(name, length), O_RDONLY | O_NOCTTY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

uint16_t Code(IoDirection direction) { return ErrorCodeOf(errno, direction); }

}  // namespace

uint16_t ProbeFile(const char* name, TextLength length) {
  // Non-blocking, so that a FIFO with no writer never makes it wait.
  int fd = OpenForReading(name, length, O_NONBLOCK);
  if (fd < 0) return Code(IoDirection::kOther);
  struct stat info;
  uint16_t result = 0;
  if (fstat(fd, &info) != 0) {
    result = Code(IoDirection::kOther);
  } else if (S_ISDIR(info.st_mode)) {
    result = kAccessDenied;
  }
  if (close(fd) != 0 && result == 0 && errno != EINTR) result = Code(IoDirection::kOther);
  return result;
}

uint16_t OpenTuneFile(const char* name, TextLength length) {
  int fd = OpenForReading(name, length, 0);
  if (fd < 0) return Code(IoDirection::kOther);
  tune_fd = fd;
  return 0;
}

uint16_t ReadTuneFile(uint8_t* buffer, uint16_t capacity, uint16_t* count) {
  *count = 0;
  if (tune_fd < 0) return kInvalidHandle;
  ssize_t got;
  do {
    got = read(tune_fd, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Code(IoDirection::kRead);
  *count = static_cast<uint16_t>(got);
  return 0;
}

uint16_t CloseTuneFile() {
  if (tune_fd < 0) return kInvalidHandle;
  int fd = tune_fd;
  tune_fd = -1;
  // After EINTR the descriptor is gone on Linux; retrying could close
  // another one.
  if (close(fd) != 0 && errno != EINTR) return Code(IoDirection::kOther);
  return 0;
}
