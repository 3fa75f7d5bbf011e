// The program's entry: set-up, banner, argument and file test, the tune.
#pragma once

#include "app/message_lines.h"

// Set-up, the console and the banner: how every program of the core
// begins.
void StartProgram();

// Everything from set-up to the end; does not return.
[[noreturn]] void RunProgram();

// Writes the missing-file line, then ends with exit code 0.
[[noreturn]] void ReportMissingFile(const NameText& name);
