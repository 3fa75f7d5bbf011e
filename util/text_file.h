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

// The lines that do nothing for a player, told apart by their first bytes
// as far as those can tell, so that most lines of a long tune are passed
// over without a call:
// - a line is a command only when it begins with one of two four-letter
//   `words`, in either case, followed by a space or the line's end; every
//   other line is idle;
// - a line of the second word with a first argument of 0 is idle: the
//   word, a space, "0", then a space or the line's end (a pause of no
//   time);
// - of the other command lines, those for which `idle` is true.
struct IdleLines {
  char words[2][4];  // lower case
  bool (*idle)(const TextLine& line);
};

// Passes over the idle lines from here on, as long as each lies wholly in
// the block already read and no Ctrl-Z comes first. Such lines need
// neither a read nor a test for the end of the file, so nothing can fail
// or wait while they are passed; a player loses nothing by not stepping
// through them one by one. Stops before the first line that is not idle;
// does nothing while an error is pending.
void PassIdleLines(const IdleLines& lines);

void CloseTextFile();
