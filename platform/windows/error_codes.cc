// Windows' own codes 1 to 8 are the DOS codes the reports print; the rest
// fold into the few codes the program reports.
#include "platform/windows/error_codes.h"

#include "platform/pc_codes.h"
#include "platform/windows/win32.h"

namespace {

// 0 in `code`: the direction decides (a device fault).
struct Mapping {
  DWORD windows_error;
  uint16_t code;
};

// Works as a marker only because 0 means success to the callers, so ErrorCodeOf has to replace it
// before it returns.
constexpr uint16_t kByDirection = 0;

// Each Windows code stands here once, so the order of the rows does not matter. A second row for
// the same code would never be reached, as the search stops at the first match.
constexpr Mapping kTable[] = {
    {ERROR_FILE_NOT_FOUND, kFileNotFound},
    {ERROR_PATH_NOT_FOUND, kPathNotFound},
    {ERROR_INVALID_DRIVE, kPathNotFound},
    {ERROR_INVALID_NAME, kPathNotFound},
    {ERROR_BAD_PATHNAME, kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, kPathNotFound},
    {ERROR_DIRECTORY, kPathNotFound},
    {ERROR_BAD_NETPATH, kPathNotFound},
    {ERROR_BAD_NET_NAME, kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, kAccessDenied},
    {ERROR_SHARING_VIOLATION, kAccessDenied},
    {ERROR_LOCK_VIOLATION, kAccessDenied},
    {ERROR_DELETE_PENDING, kAccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, kAccessDenied},
    {ERROR_INVALID_HANDLE, kInvalidHandle},
    {ERROR_NOT_ENOUGH_MEMORY, kNotEnoughMemory},
    {ERROR_OUTOFMEMORY, kNotEnoughMemory},
    {ERROR_NO_SYSTEM_RESOURCES, kNotEnoughMemory},
    {ERROR_HANDLE_DISK_FULL, kDiskFull},
    {ERROR_DISK_FULL, kDiskFull},
    {ERROR_FILE_TOO_LARGE, kDiskFull},
    {ERROR_WRITE_PROTECT, kWriteProtected},
    {ERROR_NOT_READY, kDriveNotReady},
    {ERROR_BAD_UNIT, kDriveNotReady},
    {ERROR_DEV_NOT_EXIST, kDriveNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, kDriveNotReady},
    {ERROR_WRITE_FAULT, kWriteFault},
    {ERROR_BROKEN_PIPE, kWriteFault},
    {ERROR_NO_DATA, kWriteFault},  // the pipe is being closed: its reader is gone
    {ERROR_PIPE_NOT_CONNECTED, kWriteFault},
    {ERROR_READ_FAULT, kReadFault},
    {ERROR_CRC, kByDirection},
    {ERROR_IO_DEVICE, kByDirection},
    {ERROR_GEN_FAILURE, kGeneralFailure},
};

}  // namespace

// The direction counts only for rows marked kByDirection: ERROR_CRC gives kReadFault on a read,
// kWriteFault on a write and kGeneralFailure otherwise, while ERROR_BROKEN_PIPE gives kWriteFault
// even on a read, which is why ReadTuneFile picks that one out first.
uint16_t ErrorCodeOf(unsigned long windows_error, IoDirection direction) {
  for (const Mapping& m : kTable) {
    if (m.windows_error != windows_error) continue;
    if (m.code != kByDirection) return m.code;
    return direction == IoDirection::kRead ? kReadFault : direction == IoDirection::kWrite ? kWriteFault : kGeneralFailure;
  }
  // A code without a row, 0 included, still comes back as a failure.
  return kGeneralFailure;
}

// Must follow the failed call directly, since another Windows call in between may replace the
// thread's last error.
uint16_t LastErrorCode(IoDirection direction) { return ErrorCodeOf(GetLastError(), direction); }
