// Key mode: the terminal settings under which every key reaches the
// program at once and unechoed, Ctrl-C, Ctrl-S and Ctrl-Z included, and
// only the quit character still raises a signal (it is the Ctrl-Break).
#pragma once

#include <termios.h>

// The key-mode form of the user's `saved` settings. Output and line
// settings stay as they are.
termios KeyModeSettings(const termios& saved);
