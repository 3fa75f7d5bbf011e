// The program's only ways out, and the test that ends a checked step.
//
// Every other piece of the program ends through these; they use nothing
// of the program but the places of the steps and the pending error.
#pragma once

#include <stdint.h>

#include "app/places.h"

// Closes the console, puts the system's handlers back and ends the
// process with `code`.
[[noreturn]] void EndProgram(uint8_t code);

// Ends with the run-time error report on standard output; the exit code
// is the low 8 bits of `code`.
[[noreturn]] void FailProgram(uint16_t code, Place place);

// Ends the program through FailProgram when an error is pending, which
// is how a checked step is tested when it ends.
void CheckStep(Place place);
