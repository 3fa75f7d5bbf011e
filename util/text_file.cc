#include "util/text_file.h"

#include "platform/platform.h"
#include "util/io_error.h"
#include "util/line_end.h"

namespace {

using line_end::kCtrlZ;
constexpr uint8_t kLf = 0x0A;

uint8_t block[ZUNDR_READ_BLOCK];
// The line ends of the block, marked as it is read.
uint64_t end_marks[line_end::MarkWords(ZUNDR_READ_BLOCK)];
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
  line_end::Mark(block, block_used, end_marks);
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

// Steps over the rest of a line that ends inside the block, at `stop`,
// and over its line end.
void ConsumeLine(uint16_t stop) {
  block_pos = stop;
  if (block[block_pos] == kCtrlZ) return;  // left in place: it ends the file
  ++block_pos;                             // the CR
  if (block_pos == block_used) {
    skip_lf = true;  // looked for once the next byte is there
  } else if (block[block_pos] == kLf) {
    ++block_pos;
  }
}

// Reads a line that goes on across blocks into `gathered`.
void GatherLine() {
  gathered.Clear();
  while (HaveByte()) {
    uint16_t stop = line_end::Next(end_marks, block_pos, block_used);
    // Beyond the first 255 characters the line is skipped, not kept.
    gathered.Append(reinterpret_cast<const char*>(block + block_pos), static_cast<uint16_t>(stop - block_pos));
    if (stop == block_used) {
      block_pos = block_used;
      continue;  // the line goes on in the next block
    }
    ConsumeLine(stop);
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
    uint16_t start = block_pos;
    uint16_t stop = line_end::Next(end_marks, block_pos, block_used);
    if (stop < block_used) {
      ConsumeLine(stop);
      uint16_t count = static_cast<uint16_t>(stop - start);
      // Beyond the first 255 characters the line is skipped, not kept.
      uint16_t kept = count < ShortText::kCapacity ? count : ShortText::kCapacity;
      return {reinterpret_cast<const char*>(block + start), kept};
    }
  }
  GatherLine();
  return {gathered.chars, gathered.length};
}

void PassIdleLines(bool (*idle)(const TextLine& line)) {
  // A CR at the end of the block leaves its LF to the next read, which
  // belongs to the player's steps.
  if (skip_lf || IoErrorPending() || block_pos >= block_used) return;
  uint16_t pos = block_pos;
  uint16_t w = pos / 64;
  uint16_t words = line_end::MarkWords(block_used);
  uint64_t ends = end_marks[w] & (~uint64_t{0} << (pos % 64));
  for (;;) {
    while (ends == 0) {
      if (++w == words) {
        block_pos = pos;  // the line goes on in the next block
        return;
      }
      ends = end_marks[w];
    }
    uint16_t stop = static_cast<uint16_t>(w * 64 + line_end::LowestBit(ends));
    ends &= ends - 1;
    if (block[stop] == kCtrlZ) break;
    uint16_t count = static_cast<uint16_t>(stop - pos);
    uint16_t kept = count < ShortText::kCapacity ? count : ShortText::kCapacity;
    if (!idle(TextLine{reinterpret_cast<const char*>(block + pos), kept})) break;
    pos = static_cast<uint16_t>(stop + 1);
    if (pos == block_used) {
      skip_lf = true;
      break;
    }
    if (block[pos] == kLf) ++pos;
  }
  block_pos = pos;
}

void CloseTextFile() {
  NoteIoResult(CloseTuneFile());
}
