// What the core's WebAssembly module takes from the page (web/core_run.js
// supplies every one of them, module "zundr"), and how it names what it
// hands back.
//
// The calls marked "suspends" return a promise on the page's side: the
// page wraps them in WebAssembly.Suspending, so the core's stack is set
// aside until the promise settles and the page's event loop runs on
// meanwhile. They are called straight from the core, never through a
// page function that called back into the module (the one thing such a
// suspension cannot pass).
#pragma once

#include <stdint.h>

#define ZUNDR_PAGE_IMPORT(name) __attribute__((import_module("zundr"), import_name(#name)))
#define ZUNDR_PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// Where a text goes on the screen.
enum class ScreenStream : uint32_t { kConsole = 0, kStandardOutput = 1 };

extern "C" {

// Shows `count` bytes on the screen once the sound scheduled so far has
// been heard (suspends). Returns 0, or an error code.
ZUNDR_PAGE_IMPORT(show) uint32_t PageShow(const char* bytes, uint32_t count, ScreenStream stream);

// 0 when `name` is the tune file the page holds, else 2 (not found).
ZUNDR_PAGE_IMPORT(file_probe) uint32_t PageFileProbe(const char* name, uint32_t length);
// Starts reading that file from its first byte; 0 or an error code.
ZUNDR_PAGE_IMPORT(file_open) uint32_t PageFileOpen(const char* name, uint32_t length);
// Copies the next bytes of the file, at most `capacity`; their number.
ZUNDR_PAGE_IMPORT(file_read) uint32_t PageFileRead(uint8_t* buffer, uint32_t capacity);
ZUNDR_PAGE_IMPORT(file_close) uint32_t PageFileClose();

// From sample `position` of the tune's timeline on, the PC's timer runs
// with `divisor` (0: the speaker is off). Positions never go back.
ZUNDR_PAGE_IMPORT(tone) void PageTone(double position, uint32_t divisor);
// Returns once the audio clock is within the page's small lead of
// sample `position` (suspends).
ZUNDR_PAGE_IMPORT(wait_until) void PageWaitUntil(double position);

// Returns once a key has been typed since the call (suspends).
ZUNDR_PAGE_IMPORT(wait_key) void PageWaitKey();

// Ends the run with the exit code once what was scheduled has been heard:
// the page's promise rejects, so the core's stack is dropped and never
// resumed (suspends, does not return).
ZUNDR_PAGE_IMPORT(exit) void PageExit(uint32_t code);

}  // extern "C"
