// The console's input and screen buffer as the program finds them and
// as it plays: the modes saved at the start and put back at every end.
#pragma once

#include "platform/windows/win32.h"

// Opens the console's input (CONIN$) and screen (CONOUT$), whatever the
// standard handles are, and saves their modes. Without a console both
// stay INVALID_HANDLE_VALUE.
void OpenConsoleDevices();

// Keys as keys: no line editing, no echo, and Ctrl-C read as a key
// instead of a break (the input's processed mode off).
void EnterKeyMode();

// Puts both modes back as they were found. Safe on any thread, and
// again and again.
void RestoreConsoleModes();

HANDLE ConsoleInput();
HANDLE ConsoleScreen();
