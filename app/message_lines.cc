/*
 * Turns message text into console lines, each sent in a single write from one shared buffer. A
 * checked line then calls CheckStep, which ends the program on a pending error, even one from
 * before the line.
 */
#include "app/message_lines.h"

#include "app/program_end.h"
#include "util/io_error.h"
#include "util/up_str.h"

namespace {

// The line with its CR LF, so that it reaches the device in one write.
Text<MessageText::kCapacity + 2> out;

}  // namespace

void WriteConsoleLine(const MessageText& text) {
  if (IoErrorPending()) return;
  out.Assign(text);
  out.Append('\r');
  out.Append('\n');
  NoteIoResult(WriteConsole(out.chars, out.length));
}

void WriteCheckedLine(const MessageText& text, Place place) {
  WriteConsoleLine(text);
  CheckStep(place);
}

void WriteCheckedLine(const char* literal, Place place) {
  MessageText text;
  text.Append(literal);
  WriteCheckedLine(text, place);
}

// Bytes from 0x80 up are not masked: 0xE4 passes unchanged, while 0x1B becomes "?".
void AppendShownName(MessageText& line, const NameText& name) {
  NameText shown = UpStr(name);
  for (NameText::Size i = 0; i < shown.length; ++i) {
    uint8_t c = static_cast<uint8_t>(shown.chars[i]);
    bool control = c < 0x20 || c == 0x7F;
    line.Append(ZUNDR_MASK_CONTROL_CHARACTERS && control ? '?' : shown.chars[i]);
  }
}
