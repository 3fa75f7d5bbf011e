#include "util/text_file.h"

#include "platform/platform.h"
#include "util/io_error.h"

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

uint8_t block[ZUNDR_READ_BLOCK];
uint16_t block_used = 0;
uint16_t block_pos = 0;
bool data_ended = false;
// A line ended with a CR; an LF right after it belongs to that line end.
// It is skipped when the next byte is there, so that a line is played as
// soon as its CR has arrived even when the rest of the file is slow.
bool skip_lf = false;

// Makes sure a byte is in the block unless the data has ended; false at
// the end or after a read failure.
bool HaveByte() {
  if (block_pos < block_used) return true;
  if (data_ended || IoErrorPending()) return false;
  uint16_t count = 0;
  uint16_t code = ReadTuneFile(block, sizeof block, &count);
  NoteIoResult(code);
  block_pos = 0;
  block_used = code == 0 ? count : 0;
  if (code == 0 && count == 0) data_ended = true;
  return block_used > 0;
}

void SkipLineFeed() {
  if (skip_lf && HaveByte()) {
    if (block[block_pos] == kLf) ++block_pos;
    skip_lf = false;
  }
}

}  // namespace

void OpenTextFile(const char* name, uint16_t length) {
  block_used = block_pos = 0;
  data_ended = false;
  skip_lf = false;
  NoteIoResult(OpenTuneFile(name, length));
}

bool TextFileAtEnd() {
  if (IoErrorPending()) return false;
  SkipLineFeed();
  if (HaveByte()) return block[block_pos] == kCtrlZ;
  return !IoErrorPending();
}

void ReadTextLine(ShortText& line) {
  line.Clear();
  if (IoErrorPending()) return;
  SkipLineFeed();
  while (HaveByte()) {
    uint8_t c = block[block_pos];
    if (c == kCtrlZ) return;  // left in place: it ends the file
    ++block_pos;
    if (c == kCr) {
      skip_lf = true;
      return;
    }
    line.Append(static_cast<char>(c));
  }
}

void CloseTextFile() {
  NoteIoResult(CloseTuneFile());
}
