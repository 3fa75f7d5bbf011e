// The tune file as a text file: lines end with CR LF or a CR alone, a
// Ctrl-Z ends the file, a line keeps its first 255 characters.
//
// Reads and the end-of-file test do nothing while an error is pending;
// every failure becomes the pending error (util/io_error.h).
#pragma once

#include "util/short_text.h"

void OpenTextFile(const char* name, uint32_t length);

// True at the end of the data and at a Ctrl-Z; consumes nothing.
bool TextFileAtEnd();

// A line as the reader hands it out, at most 255 characters.
struct TextLine {
  const char* chars;
  uint16_t length;
};

// The next line without its line end, which is consumed. A line that lies
// wholly inside the read block is handed out where it lies, uncopied, as
// most lines do; one that goes on into the next block is gathered in the
// reader's own buffer. Either way the characters stay valid only until
// the next call into the file.
TextLine NextTextLine();

// Passes over the lines from here on for which `idle` is true, as long as
// each lies wholly in the block already read and no Ctrl-Z comes first.
// Such lines need neither a read nor a test for the end of the file, so
// nothing can fail or wait while they are passed; a player loses nothing
// by not stepping through them one by one. Stops before the first line
// that `idle` refuses; does nothing while an error is pending.
void PassIdleLines(bool (*idle)(const TextLine& line));

void CloseTextFile();
