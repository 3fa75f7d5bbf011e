// Windows' own codes 1 to 8 are the DOS codes the reports print; the rest
// fold into the few codes the program reports.
#include "platform/windows/error_codes.h"

#include "platform/windows/win32.h"

namespace {

// 0 in `code`: the direction decides (a device fault).
struct Mapping {
  DWORD windows_error;
  uint16_t code;
};

constexpr uint16_t kByDirection = 0;

constexpr Mapping kTable[] = {
    {ERROR_FILE_NOT_FOUND, 2},
    {ERROR_PATH_NOT_FOUND, 3},
    {ERROR_INVALID_DRIVE, 3},
    {ERROR_INVALID_NAME, 3},
    {ERROR_BAD_PATHNAME, 3},
    {ERROR_FILENAME_EXCED_RANGE, 3},
    {ERROR_DIRECTORY, 3},
    {ERROR_BAD_NETPATH, 3},
    {ERROR_BAD_NET_NAME, 3},
    {ERROR_CANT_RESOLVE_FILENAME, 3},
    {ERROR_TOO_MANY_OPEN_FILES, 4},
    {ERROR_ACCESS_DENIED, 5},
    {ERROR_SHARING_VIOLATION, 5},
    {ERROR_LOCK_VIOLATION, 5},
    {ERROR_DELETE_PENDING, 5},
    {ERROR_PRIVILEGE_NOT_HELD, 5},
    {ERROR_INVALID_HANDLE, 6},
    {ERROR_NOT_ENOUGH_MEMORY, 8},
    {ERROR_OUTOFMEMORY, 8},
    {ERROR_NO_SYSTEM_RESOURCES, 8},
    {ERROR_HANDLE_DISK_FULL, 39},
    {ERROR_DISK_FULL, 39},
    {ERROR_FILE_TOO_LARGE, 39},
    {ERROR_WRITE_PROTECT, 150},
    {ERROR_NOT_READY, 152},
    {ERROR_BAD_UNIT, 152},
    {ERROR_DEV_NOT_EXIST, 152},
    {ERROR_NO_MEDIA_IN_DRIVE, 152},
    {ERROR_WRITE_FAULT, 160},
    {ERROR_BROKEN_PIPE, 160},
    {ERROR_NO_DATA, 160},  // the pipe is being closed: its reader is gone
    {ERROR_PIPE_NOT_CONNECTED, 160},
    {ERROR_READ_FAULT, 161},
    {ERROR_CRC, kByDirection},
    {ERROR_IO_DEVICE, kByDirection},
    {ERROR_GEN_FAILURE, 162},
};

}  // namespace

uint16_t ErrorCodeOf(unsigned long windows_error, IoDirection direction) {
  for (const Mapping& m : kTable) {
    if (m.windows_error != windows_error) continue;
    if (m.code != kByDirection) return m.code;
    return direction == IoDirection::kRead ? 161 : direction == IoDirection::kWrite ? 160 : 162;
  }
  return 162;
}

uint16_t LastErrorCode(IoDirection direction) { return ErrorCodeOf(GetLastError(), direction); }
