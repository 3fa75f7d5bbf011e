#include "util/text_file.h"

#include "platform/platform.h"
#include "util/io_error.h"
#include "util/line_end.h"

namespace {

using line_end::kCr;
using line_end::kCtrlZ;
constexpr uint8_t kLf = 0x0A;

uint8_t block[ZUNDR_READ_BLOCK];
uint16_t block_used = 0;
uint16_t block_pos = 0;
bool data_ended = false;
// A line ended with a CR; an LF right after it belongs to that line end.
// It is skipped when the next byte is there, so that a line is played as
// soon as its CR has arrived even when the rest of the file is slow.
bool skip_lf = false;
// A line that goes on across blocks, put together.
ShortText gathered;

// Reads the next block; false at the end or after a read failure.
bool ReadBlock() {
  if (data_ended || IoErrorPending()) return false;
  uint16_t count = 0;
  uint16_t code = ReadTuneFile(block, sizeof block, &count);
  NoteIoResult(code);
  block_pos = 0;
  block_used = code == 0 ? count : 0;
  if (code == 0 && count == 0) data_ended = true;
  return block_used > 0;
}

// Makes sure a byte is in the block unless the data has ended; false at
// the end or after a read failure. Asked several times for every line,
// and nearly always answered without a read.
inline bool HaveByte() {
  return block_pos < block_used || ReadBlock();
}

void SkipLineFeed() {
  if (skip_lf && HaveByte()) {
    if (block[block_pos] == kLf) ++block_pos;
    skip_lf = false;
  }
}

// Steps over a line of `count` characters that ends inside the block, and
// over its line end.
void ConsumeLine(uint16_t count) {
  block_pos = static_cast<uint16_t>(block_pos + count);
  if (block[block_pos] == kCtrlZ) return;  // left in place: it ends the file
  ++block_pos;                             // the CR
  skip_lf = true;
}

// Reads a line that goes on across blocks into `gathered`.
void GatherLine() {
  gathered.Clear();
  while (HaveByte()) {
    const uint8_t* start = block + block_pos;
    const uint8_t* stop = line_end::Find(start, block + block_used);
    uint16_t count = static_cast<uint16_t>(stop - start);
    // Beyond the first 255 characters the line is skipped, not kept.
    uint16_t room = static_cast<uint16_t>(ShortText::kCapacity - gathered.length);
    uint16_t kept = count < room ? count : room;
    __builtin_memcpy(gathered.chars + gathered.length, start, kept);
    gathered.length = static_cast<uint16_t>(gathered.length + kept);
    if (stop == block + block_used) {
      block_pos = block_used;
      continue;  // the line goes on in the next block
    }
    ConsumeLine(count);
    return;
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

TextLine NextTextLine() {
  if (IoErrorPending()) return {gathered.chars, 0};
  SkipLineFeed();
  if (HaveByte()) {
    const uint8_t* start = block + block_pos;
    const uint8_t* stop = line_end::Find(start, block + block_used);
    if (stop < block + block_used) {
      uint16_t count = static_cast<uint16_t>(stop - start);
      ConsumeLine(count);
      // Beyond the first 255 characters the line is skipped, not kept.
      uint16_t kept = count < ShortText::kCapacity ? count : ShortText::kCapacity;
      return {reinterpret_cast<const char*>(start), kept};
    }
  }
  GatherLine();
  return {gathered.chars, gathered.length};
}

void CloseTextFile() {
  NoteIoResult(CloseTuneFile());
}
