// A failed call's errno as the PC's error code, through one table, so
// that scripts see the same codes and run-time error reports as there.
#pragma once

#include <stdint.h>

// EIO means a read fault on a read and a write fault on a write.
enum class IoDirection { kRead, kWrite, kOther };

uint16_t ErrorCodeOf(int error_number, IoDirection direction);
