// The message lines: each written to the console whole, with its CR LF,
// as a checked step or not; and the file name as messages show it.
#pragma once

#include "app/places.h"
#include "platform/platform.h"
#include "util/short_text.h"

// The tune file's name as given, and a message that shows it whole.
using NameText = Text<ZUNDR_FILE_NAME_MAX>;
using MessageText = Text<ZUNDR_FILE_NAME_MAX + 32>;

// Writes one line that is not a checked step: a failure stays pending.
void WriteConsoleLine(const MessageText& text);

// Writes one line as a checked step.
void WriteCheckedLine(const MessageText& text, Place place);
void WriteCheckedLine(const char* literal, Place place);

// Appends the file name as messages show it: upper-cased, and, where
// messages go to a terminal, with control characters shown as "?" so that
// a name can never send escape sequences to it.
void AppendShownName(MessageText& line, const NameText& name);
