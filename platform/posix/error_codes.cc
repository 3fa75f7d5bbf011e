// errno to the PC's error codes, so that scripts see the same exit codes
// on every platform.
#include "platform/posix/error_codes.h"

#include <errno.h>

#include "platform/pc_codes.h"

// Maps an errno to a PC code in one switch; the direction matters only for EIO, and a value
// without a case of its own becomes kGeneralFailure, so the result is never 0, the code for
// success.
uint16_t ErrorCodeOf(int error_number, IoDirection direction) {
  switch (error_number) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case EBUSY: case ETXTBSY: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case ENOSPC: case EDQUOT: case EFBIG: return kDiskFull;
    case EROFS: return kWriteProtected;
    case ENXIO: case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return kDriveNotReady;
    // A write to a pipe with no reader left: a write fault whatever the direction.
    case EPIPE: return kWriteFault;
    case EIO:
      if (direction == IoDirection::kRead) return kReadFault;
      return direction == IoDirection::kWrite ? kWriteFault : kGeneralFailure;
    default: return kGeneralFailure;
  }
}
