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

// Where the next line begins after one that ends inside the block at
// `stop`: past its CR, and past the LF after it when that is there. A CR
// that is the block's last byte leaves its LF to be looked for once the
// next byte has come.
uint16_t PastLineEnd(uint16_t stop) {
  if (block[stop] == kCtrlZ) return stop;  // left in place: it ends the file
  uint16_t next = static_cast<uint16_t>(stop + 1);
  if (next == block_used) {
    skip_lf = true;
  } else if (block[next] == kLf) {
    ++next;
  }
  return next;
}

// The line from `start` to its end at `stop`, where it lies in the block.
TextLine LineInBlock(uint16_t start, uint16_t stop) {
  uint16_t count = static_cast<uint16_t>(stop - start);
  // Beyond the first 255 characters the line is skipped, not kept.
  uint16_t kept = count < ShortText::kCapacity ? count : ShortText::kCapacity;
  return {reinterpret_cast<const char*>(block + start), kept};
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
    block_pos = PastLineEnd(stop);
    return;
  }
}

}  // namespace

void OpenTextFile(const char* name, uint32_t length) {
  block_used = block_pos = 0;
  data_ended = false;
  skip_lf = false;
  NoteIoResult(OpenTuneFile(name, static_cast<TextLength>(length)));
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
    uint16_t stop = line_end::Next(end_marks, block_pos, block_used);
    if (stop < block_used) {
      TextLine line = LineInBlock(block_pos, stop);
      block_pos = PastLineEnd(stop);
      return line;
    }
  }
  GatherLine();
  return {gathered.chars, gathered.length};
}

void PassIdleLines(bool (*idle)(const TextLine& line)) {
  // After a CR at the end of the block its LF is looked for by the next
  // read, which belongs to the player's steps.
  if (skip_lf || IoErrorPending() || block_pos >= block_used) return;
  // The line ends from here on, one word of marks at a time.
  uint16_t pos = block_pos;
  uint16_t w = pos / 64;
  uint16_t words = line_end::MarkWords(block_used);
  uint64_t ends = end_marks[w] & (~uint64_t{0} << (pos % 64));
  for (;;) {
    while (ends == 0 && ++w < words) ends = end_marks[w];
    if (ends == 0) break;  // the line goes on in the next block
    uint16_t stop = static_cast<uint16_t>(w * 64 + line_end::LowestBit(ends));
    ends &= ends - 1;
    if (block[stop] == kCtrlZ || !idle(LineInBlock(pos, stop))) break;
    pos = PastLineEnd(stop);
    if (skip_lf) break;
  }
  block_pos = pos;
}

void CloseTextFile() {
  NoteIoResult(CloseTuneFile());
}
