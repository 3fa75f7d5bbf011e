// The program's entry: set-up, banner, argument and file test, the tune.
#pragma once

#include "app/message_lines.h"

// Set-up, the console and the banner: how every program of the core
// begins.
void StartProgram();

// Everything from set-up to the end; does not return.
[[noreturn]] void RunProgram();

// Writes the missing-file line, then ends with `exit_code`: zundr ends
// with 0 there, while zundr-wav, which a script runs to get a file, says
// with 2 (file not found) that it wrote none.
[[noreturn]] void ReportMissingFile(const NameText& name, uint8_t exit_code);
