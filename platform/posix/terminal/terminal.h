// The controlling terminal as the keyboard.
//
// Keys are read on a descriptor of their own, apart from Console's. The
// terminal is in key mode only while the program is its foreground job;
// in the background, or without a controlling terminal, no key is read
// and nothing is changed. Nothing here ever stops the process: the job
// control signals are held back around every terminal call.
#pragma once

#include <stdint.h>

// Opens the controlling terminal, when there is one.
void OpenKeyTerminal();

// The descriptor, or -1 without a controlling terminal.
int KeyTerminalDescriptor();

// Key mode, when in the foreground; the settings found the first time
// are the ones put back. Signal-safe.
void EnterKeyMode();

// Puts the saved settings back until EnterKeyMode, for a stop. Signal-safe.
void LeaveKeyMode();

// Puts the saved settings back for good, at the end of the program:
// key mode never comes back. Harmless when nothing was changed.
// Signal-safe.
void RestoreTerminal();

// After the process continues: key mode again in the foreground; in the
// background the terminal belongs to the shell. Signal-safe.
void ResumeKeyMode();

// The real-time signal on which the foreground watch's timer ticks, or 0
// where there is none. The watch runs while the program waits out of key
// mode in the background; its signal's handler calls ForegroundWatchTick.
int ForegroundWatchSignal();

// Key mode when the job has come to the foreground meanwhile; stops the
// watch once it is not needed. Signal-safe.
void ForegroundWatchTick();

// Key mode is on and the program is in the foreground: keys can come.
bool KeysReadable();

// A byte of a key waits. Never waits.
bool KeyByteWaiting();

// Takes one byte when one comes within `timeout_ms`; false when none
// came or keys cannot be read (background, no terminal, hung up).
bool ReadKeyByte(uint8_t* byte, int timeout_ms);

// Discards the typed bytes that wait.
void FlushKeyInput();

// Writes to the terminal at the cursor; false when it cannot.
bool WriteToTerminal(const char* bytes, int count);

// The same from inside a signal handler: plain writes, and a bounded
// wait when the output is held up. Signal-safe.
bool WriteToTerminalNow(const char* bytes, int count);
