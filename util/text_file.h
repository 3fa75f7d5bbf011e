// The tune file as a text file: lines end with CR LF or a CR alone, a
// Ctrl-Z ends the file, a line keeps its first 255 characters.
//
// Reads and the end-of-file test do nothing while an error is pending;
// every failure becomes the pending error (util/io_error.h).
#pragma once

#include "util/short_text.h"

void OpenTextFile(const char* name, uint16_t length);

// True at the end of the data and at a Ctrl-Z; consumes nothing.
bool TextFileAtEnd();

// The next line without its line end, which is consumed.
void ReadTextLine(ShortText& line);

void CloseTextFile();
