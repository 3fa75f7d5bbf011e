// The operations that the player needs of the machine it runs on.
//
// Everything above platform/ calls these and nothing else of the system.
// Each platform (posix/, dos/, and fake/ for the tests) implements all of
// them. Fallible operations return an error code in the PC's numbering
// (2 file not found, 5 access denied, 150..162 device errors, ...);
// 0 means success.
#pragma once

#include <stdint.h>

// Longest file name the program keeps, so that a name is passed to the
// system and shown in messages whole. The PC's command tail holds at most
// 127 characters (the DOS build sets 127). The POSIX build sets 131072:
// no path limit bounds an argument there (a name may be "./" repeated
// beyond PATH_MAX, and the system decides what it makes of it), and one
// argument is at most 128 KiB with its NUL (Linux's MAX_ARG_STRLEN), so
// that many bytes hold any argument whole, in static storage.
#ifndef ZUNDR_FILE_NAME_MAX
#define ZUNDR_FILE_NAME_MAX 4096
#endif

// The length of a name or of a console line: 16 bits where names are
// short, 32 where they may be longer than 65535 bytes.
#if ZUNDR_FILE_NAME_MAX > 0xFF00
typedef uint32_t TextLength;
#else
typedef uint16_t TextLength;
#endif

// Whether the file name in messages shows control characters (00h-1Fh
// and DEL, 7Fh) as "?": on a terminal they could send escape sequences.
// The PC's screen shows every byte as a character of its own, so the DOS
// build (which sets 0) shows the name as it is, raised to capitals.
#ifndef ZUNDR_MASK_CONTROL_CHARACTERS
#define ZUNDR_MASK_CONTROL_CHARACTERS 1
#endif

// ---- process ------------------------------------------------------------

// Records the command line. The entry calls it first of all.
void RecordCommandLine(int argc, char** argv);

// Number of arguments on the command line (the program's own name is none).
int ArgumentCount();

// Copies argument `index` (0 is the first) into `out`, at most `capacity`
// bytes; returns its length.
TextLength CopyArgument(int index, char* out, TextLength capacity);

// Replaces the system's break and critical-error handling and the keyboard
// break handling with the program's own, remembering the old ones.
// `on_system_break` runs when the system reports a break and must end the
// program; `on_keyboard_break` runs when Ctrl-Break is pressed, at any
// moment, and may only set a flag. Also prepares the display, the timing
// and the keyboard (key mode on a terminal).
void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)());

// Puts back everything InstallHandlers replaced. Safe to call from the
// system break handler. The end follows at once: a platform whose end
// still waits for queued sound may keep its handlers and keyboard set-up
// in place through that wait and put them back in ExitProcess, so that
// no signal finds them gone early; a Ctrl-Break then ends nothing.
void RestoreHandlers();

// Raises the system's break, as if the system had detected one: runs the
// `on_system_break` given to InstallHandlers. Does not return.
[[noreturn]] void RaiseSystemBreak();

// Ends the process with the exit code. Lets queued sound play out first
// when the end is an ordinary one, then puts back what RestoreHandlers
// left in place.
[[noreturn]] void ExitProcess(uint8_t code);

// ---- console ------------------------------------------------------------

// Opens the console on a handle of its own (not standard output).
uint16_t OpenConsole();

// Writes `count` bytes to the console in one piece, at once.
uint16_t WriteConsole(const char* bytes, TextLength count);

// Closes the console. Never fails visibly.
void CloseConsole();

// Writes to standard output (used only for the run-time error report).
uint16_t WriteStandardOutput(const char* bytes, uint16_t count);

// ---- files --------------------------------------------------------------

// Opens the named file for reading and closes it again at once; 0 when
// both succeeded. Creates nothing, reads nothing.
uint16_t ProbeFile(const char* name, TextLength length);

// The one tune file: open for reading, read in blocks, close.
uint16_t OpenTuneFile(const char* name, TextLength length);
// Reads up to `capacity` bytes; `*count` is 0 at the end of the file.
uint16_t ReadTuneFile(uint8_t* buffer, uint16_t capacity, uint16_t* count);
uint16_t CloseTuneFile();

// ---- speaker and timing -------------------------------------------------

// 18 Hz or less: nothing happens. Above: a square wave of the PC's timer
// quantised frequency, 1193181 / (1193181 div hz), until StopTone.
void StartTone(uint16_t hz);
void StopTone();

// Returns after `ms` milliseconds; 0 returns at once. Keys and harmless
// signals do not cut it short.
void DelayMs(uint16_t ms);

// ---- keyboard -----------------------------------------------------------

// True when a key waits; never waits, takes nothing.
bool KeyWaiting();

// Takes the next key, waiting for one when none waits. As the PC's BIOS:
// low byte the character, high byte the scan code. A character key has
// scan code 0 here when the platform does not know it; an extended key
// has character 0 and its scan code; the key that a Ctrl-Break leaves is
// 0 with scan code 0.
uint16_t TakeKey();

// Takes and discards every key that waits.
void DiscardKeys();

// Writes the break mark "^C" CR LF straight to the screen, at the cursor.
void WriteBreakMark();

// Size of the block in which the tune file is read. The PC reads 128
// bytes at a time; elsewhere a large block keeps system calls few.
#ifndef ZUNDR_READ_BLOCK
#define ZUNDR_READ_BLOCK 32768
#endif
