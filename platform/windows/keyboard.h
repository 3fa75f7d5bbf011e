// What the process's set-up and control handler need of the keyboard.
#pragma once

// The Ctrl-Break's key: one key, read as 0 with scan code 0, waits in
// front of everything typed after it. Safe on any thread.
void MarkBreakKey();

// The Ctrl-Break's key waits: a break has come that no check has taken
// yet. Safe on any thread.
bool BreakKeyWaiting();

// Writes the break mark "^C" CR LF to the console's screen at once, on
// any thread.
void WriteBreakMarkNow();
