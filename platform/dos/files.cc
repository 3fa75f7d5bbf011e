// The tune file and the existence test, through DOS handles.
#include "platform/dos/dos.h"
#include "platform/pc_codes.h"
#include "platform/platform.h"

namespace {

// DOS takes a name of at most 79 characters and a NUL.
constexpr uint16_t kNameMax = 79;

uint16_t tune_handle = 0;
bool tune_open = false;

void CopyName(const char* name, uint16_t length, char (&out)[kNameMax + 1]) {
  if (length > kNameMax) length = kNameMax;
  for (uint16_t i = 0; i < length; ++i) out[i] = name[i];
  out[length] = '\0';
}

// Opens an existing file for reading only (access 0).
uint16_t OpenForReading(const char* name, uint16_t length, uint16_t* handle) {
  char asciiz[kNameMax + 1];
  CopyName(name, length, asciiz);
  return CallDos(0x3D00, 0, 0, Offset(asciiz), handle);
}

uint16_t CloseHandle(uint16_t handle) {
  uint16_t ignored;
  return CallDos(0x3E00, handle, 0, 0, &ignored);
}

}  // namespace

// Reading only: a tune on a read-only file or disk is found, and the
// player never needs more.
uint16_t ProbeFile(const char* name, uint16_t length) {
  uint16_t handle;
  uint16_t error = OpenForReading(name, length, &handle);
  if (error != 0) return error;
  return CloseHandle(handle);
}

uint16_t OpenTuneFile(const char* name, uint16_t length) {
  uint16_t handle;
  uint16_t error = OpenForReading(name, length, &handle);
  if (error != 0) return error;
  tune_handle = handle;
  tune_open = true;
  return 0;
}

uint16_t ReadTuneFile(uint8_t* buffer, uint16_t capacity, uint16_t* count) {
  *count = 0;
  if (!tune_open) return kInvalidHandle;
  uint16_t read;
  uint16_t error = CallDos(0x3F00, tune_handle, capacity, Offset(buffer), &read);
  if (error != 0) return error;
  *count = read;
  return 0;
}

uint16_t CloseTuneFile() {
  if (!tune_open) return kInvalidHandle;
  tune_open = false;
  return CloseHandle(tune_handle);
}
