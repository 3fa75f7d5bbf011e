/*
 * Loops over write until the whole piece is taken or an error ends it; the second function only
 * translates that errno.
 */
#include "platform/posix/write_fully.h"

#include <errno.h>
#include <unistd.h>

#include "platform/posix/error_codes.h"

int WriteFully(int fd, const char* bytes, uint32_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;  // a device that takes nothing will never take it
    bytes += written;
    // A write takes at most count bytes, so this cannot wrap: 10 less 4 leaves 6.
    count -= static_cast<uint32_t>(written);
  }
  return 0;
}

uint16_t WriteFullyCode(int fd, const char* bytes, uint32_t count) {
  int error = WriteFully(fd, bytes, count);
  return error == 0 ? 0 : ErrorCodeOf(error, IoDirection::kWrite);
}
