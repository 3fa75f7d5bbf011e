// errno to the PC's error codes, so that scripts see the same exit codes
// on every platform.
#include "platform/posix/error_codes.h"

#include <errno.h>

uint16_t ErrorCodeOf(int error_number, IoDirection direction) {
  switch (error_number) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case EBUSY: case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENOSPC: case EDQUOT: case EFBIG: return 39;
    case EROFS: return 150;
    case ENXIO: case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 152;
    case EPIPE: return 160;
    case EIO: return direction == IoDirection::kRead ? 161 : direction == IoDirection::kWrite ? 160 : 162;
    default: return 162;
  }
}
