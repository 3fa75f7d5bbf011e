// A failed call's Windows error code (GetLastError) as the PC's error
// code, through one table, so that scripts see the same codes and
// run-time error reports as on the other platforms.
#pragma once

#include <stdint.h>

// A device fault means a read fault on a read and a write fault on a write.
enum class IoDirection { kRead, kWrite, kOther };

uint16_t ErrorCodeOf(unsigned long windows_error, IoDirection direction);

// The same for the calling thread's last error.
uint16_t LastErrorCode(IoDirection direction);
