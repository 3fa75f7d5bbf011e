// The tune file and the test whether a file can be opened, by the name in
// the ANSI code page, as the command line gave it.
#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/win32.h"

namespace {

HANDLE tune = INVALID_HANDLE_VALUE;

// The name as the system wants it: NUL-terminated, exactly as given.
char path[ZUNDR_FILE_NAME_MAX + 1];

const char* PathOf(const char* name, TextLength length) {
  if (length > ZUNDR_FILE_NAME_MAX) length = ZUNDR_FILE_NAME_MAX;
  for (TextLength i = 0; i < length; ++i) path[i] = name[i];
  path[length] = '\0';
  return path;
}

// Others may read, write and delete the file meanwhile, as on the PC. A
// folder cannot be opened so (access denied), which is what a folder's
// name should give.
HANDLE OpenForReading(const char* name, TextLength length) {
  return CreateFileA(PathOf(name, length), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

uint16_t ProbeFile(const char* name, TextLength length) {
  HANDLE handle = OpenForReading(name, length);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorCode(IoDirection::kOther);
  if (!CloseHandle(handle)) return LastErrorCode(IoDirection::kOther);
  return 0;
}

uint16_t OpenTuneFile(const char* name, TextLength length) {
  HANDLE handle = OpenForReading(name, length);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorCode(IoDirection::kOther);
  tune = handle;
  return 0;
}

uint16_t ReadTuneFile(uint8_t* buffer, uint16_t capacity, uint16_t* count) {
  *count = 0;
  if (tune == INVALID_HANDLE_VALUE) return kInvalidHandle;
  DWORD got = 0;
  if (!ReadFile(tune, buffer, capacity, &got, nullptr)) {
    // A pipe whose writer has gone, and the end of some devices, are the
    // end of the file.
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return ErrorCodeOf(error, IoDirection::kRead);
  }
  *count = static_cast<uint16_t>(got);
  return 0;
}

uint16_t CloseTuneFile() {
  if (tune == INVALID_HANDLE_VALUE) return kInvalidHandle;
  HANDLE handle = tune;
  tune = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) return LastErrorCode(IoDirection::kOther);
  return 0;
}
