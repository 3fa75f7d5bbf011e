// The program's entry and its only ways out.
#pragma once

#include <stdint.h>

#include "app/places.h"
#include "app/console.h"

// The running total of the tune's nominal length.
extern int32_t TotalMs;

// Everything from set-up to the end; does not return.
[[noreturn]] void RunProgram();

// Writes the missing-file line, then ends with exit code 0.
[[noreturn]] void ReportMissingFile(const NameText& name);

[[noreturn]] void EndProgram(uint8_t code);

// Ends with the run-time error report on standard output; the exit code
// is the low 8 bits of `code`.
[[noreturn]] void FailProgram(uint16_t code, Place place);

// Ends the program through FailProgram when an error is pending, which
// is how a checked step is tested when it ends.
void CheckStep(Place place);
