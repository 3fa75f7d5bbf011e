// What the process's set-up and signal handling need of the keyboard.
#pragma once

// Reads the locale's character encoding (one UTF-8 character is one
// key) and opens the terminal for keys; part of InstallHandlers.
void PrepareKeyboard();

// The Ctrl-Break's key: one key, read as 0 with scan code 0, waits in
// front of everything typed after it. Signal-safe.
void MarkBreakKey();

// The Ctrl-Break's key waits: a break has come that no check has taken
// yet. Signal-safe.
bool BreakKeyWaiting();

// Writes the break mark "^C" CR LF to the terminal, or to Console without
// one, from inside a signal handler: plain writes only. Signal-safe.
void WriteBreakMarkNow();
