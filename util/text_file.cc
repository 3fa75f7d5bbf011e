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

// The first CR or Ctrl-Z in [p, end), or end. Looks at eight bytes at a
// time: tunes are mostly long runs of ordinary characters.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  while (end - p >= 8) {
    uint64_t word;
    __builtin_memcpy(&word, p, 8);
    uint64_t cr = word ^ (kOnes * kCr);
    uint64_t ctrl_z = word ^ (kOnes * kCtrlZ);
    // The lowest high bit set marks the first CR or Ctrl-Z of the eight
    // bytes (those above it may be false alarms); both targets are
    // little-endian, so the lowest bit is the byte that comes first.
    uint64_t hit = (((cr - kOnes) & ~cr) | ((ctrl_z - kOnes) & ~ctrl_z)) & kHighs;
    if (hit != 0) {
      // In two halves: a 16-bit target has no 64-bit bit scan of its own.
      uint32_t low = static_cast<uint32_t>(hit);
      int bit = low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(hit >> 32));
      return p + bit / 8;
    }
    p += 8;
  }
  while (p < end && *p != kCr && *p != kCtrlZ) ++p;
  return p;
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
    const uint8_t* start = block + block_pos;
    const uint8_t* stop = FindLineEnd(start, block + block_used);
    uint16_t count = static_cast<uint16_t>(stop - start);
    // Beyond the first 255 characters the line is skipped, not kept.
    uint16_t room = static_cast<uint16_t>(ShortText::kCapacity - line.length);
    uint16_t kept = count < room ? count : room;
    __builtin_memcpy(line.chars + line.length, start, kept);
    line.length = static_cast<uint16_t>(line.length + kept);
    block_pos = static_cast<uint16_t>(block_pos + count);
    if (block_pos == block_used) continue;  // the line goes on in the next block
    if (block[block_pos] == kCtrlZ) return;  // left in place: it ends the file
    ++block_pos;                             // the CR
    skip_lf = true;
    return;
  }
}

void CloseTextFile() {
  NoteIoResult(CloseTuneFile());
}
