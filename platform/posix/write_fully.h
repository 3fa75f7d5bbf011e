// Writing a whole piece to a descriptor.
#pragma once

#include <stdint.h>

// Writes all of `count` bytes, retrying after EINTR and partial writes;
// 0 or the errno of the failure. Signal-safe.
int WriteFully(int fd, const char* bytes, uint32_t count);

// The same, with the failure as the PC's error code (error_codes.h).
uint16_t WriteFullyCode(int fd, const char* bytes, uint32_t count);
