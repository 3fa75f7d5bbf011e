// What the rest of the Windows platform needs of Console (console.cc).
#pragma once

#include <stdint.h>

#include "platform/windows/win32.h"

// Console's handle, or INVALID_HANDLE_VALUE while it is closed.
HANDLE ConsoleHandle();

// Writes all of `count` bytes, in the ANSI code page, to `handle`: as
// characters when it is a console, as bytes otherwise. 0 or the error
// code. Safe on any thread.
uint16_t WriteAllTo(HANDLE handle, const char* bytes, uint32_t count);
