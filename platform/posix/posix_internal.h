// What the pieces of the POSIX platform need of each other.
//
// Functions marked "signal-safe" may run inside a signal handler: they use
// only async-signal-safe calls and touch no lock.
#pragma once

#include <stdint.h>

// console.cc: the descriptor Console writes to, or -1 while it is closed;
// and whether it is the controlling terminal (not standard error).
int ConsoleDescriptor();
bool ConsoleIsTerminal();

// error_codes.cc: errno to the PC's error codes.
enum class IoDirection { kRead, kWrite, kOther };
uint16_t ErrorCodeOf(int error_number, IoDirection direction);

// Writes all of `count` bytes, retrying after EINTR and partial writes;
// 0 or the errno of the failure. Signal-safe.
int WriteFully(int fd, const char* bytes, uint32_t count);

// terminal.cc / keyboard.cc: key mode on the controlling terminal.
// Puts the saved terminal settings back; harmless when nothing was
// changed. Signal-safe.
void RestoreTerminal();

// speaker.cc: silences the speaker at once, whatever it is. Signal-safe.
void SilenceSpeaker();
// Lets the queued sound play out, then closes the sound output. Called on
// an ordinary end only.
void DrainSpeaker();
