// Plays a tune file: announces it, sounds its lines, reports the total.
#pragma once

#include "app/message_lines.h"

// Returns after the total line; a key or a failed step ends the program
// from inside.
void ScanTuneFile(const NameText& name);
