// The program's entry: set-up, banner, argument and file test, the tune.
#pragma once

#include "app/message_lines.h"

// Everything from set-up to the end; does not return.
[[noreturn]] void RunProgram();

// Writes the missing-file line, then ends with exit code 0.
[[noreturn]] void ReportMissingFile(const NameText& name);
