// Stopping a tune with a key, and Ctrl-Break.
#pragma once

#include <stdint.h>

// Forgets any held-back code and break request; part of the set-up.
void ResetKeyboardAbort();

// Runs on Ctrl-Break, at any moment: only notes the request.
void OnKeyboardBreak();

// True when a key code waits, the second code of an extended key included.
bool KeyAvailable();

// Takes the next code: a character, or 0 and then the scan code of an
// extended key; the key a Ctrl-Break leaves reads as 3. After a Ctrl-Break
// it writes the break mark and ends the program instead of returning.
uint8_t ReadKeyCode();

// After a TONE line's pause: returns when no key waits; otherwise stops
// the tune with the abort report and ends the program.
void CheckAbortKey();
