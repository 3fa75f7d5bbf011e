// The Win32 headers as this platform includes them.
//
// <windows.h> names WriteConsole as a macro for its own WriteConsoleA or
// WriteConsoleW, which would rename the platform's WriteConsole in every
// file of this folder; the platform's names win here.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef WriteConsole
