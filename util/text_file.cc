#include "util/text_file.h"

#include "platform/platform.h"
#include "util/io_error.h"
#include "util/line_end.h"

namespace {

using line_end::kCtrlZ;
constexpr uint8_t kLf = 0x0A;

// Eight bytes more, so that the first bytes of a line near the block's
// end can be read as one word.
uint8_t block[ZUNDR_READ_BLOCK + 8];
// The line ends of the block, marked as it is read.
uint64_t end_marks[line_end::MarkWords(ZUNDR_READ_BLOCK)];
// The lines of the block that begin with a player's initials, marked when
// the block is first passed over, and where its first Ctrl-Z stands.
uint64_t start_marks[line_end::MarkWords(ZUNDR_READ_BLOCK)];
bool starts_marked = false;
uint16_t first_ctrl_z = 0;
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
  uint16_t code = ReadTuneFile(block, ZUNDR_READ_BLOCK, &count);
  NoteIoResult(code);
  block_pos = 0;
  block_used = code == 0 ? count : 0;
  if (code == 0 && count == 0) data_ended = true;
  first_ctrl_z = line_end::Mark(block, block_used, end_marks);
  starts_marked = false;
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

// The four bytes of `bytes` (of a word read from memory) in lower case
// where they are letters.
inline uint64_t FoldWord(uint64_t bytes) { return bytes | 0x20202020u; }

uint64_t WordOf(const char* chars, uint16_t count) {
  uint64_t word = 0;
  __builtin_memcpy(&word, chars, count);
  return word;
}

// True where a line begins at `at` (> 0) of the block: after a CR, or
// after an LF that follows a CR. The marks of the lines that begin with an
// initial also hold letters that stand second on a line.
bool BeginsLine(uint16_t at) {
  return block[at - 1] == line_end::kCr || (at >= 2 && block[at - 1] == kLf && block[at - 2] == line_end::kCr);
}

// The first line from `from` on that the marks leave undecided, or the
// first Ctrl-Z or the block's end.
uint16_t NextUndecidedLine(uint16_t from) {
  for (;;) {
    uint16_t at = from < first_ctrl_z ? line_end::Next(start_marks, from, first_ctrl_z) : first_ctrl_z;
    if (at == first_ctrl_z || BeginsLine(at)) return at;
    from = static_cast<uint16_t>(at + 1);
  }
}

// The rules of IdleLines for a whole line.
bool IsIdle(const IdleLines& lines, const TextLine& line) {
  if (line.length < 4 || (line.length > 4 && line.chars[4] != ' ')) return true;
  uint64_t first = FoldWord(WordOf(line.chars, 4));
  if (first != WordOf(lines.words[0], 4) && first != WordOf(lines.words[1], 4)) return true;
  if (first == WordOf(lines.words[1], 4) && line.length >= 6 && line.chars[5] == '0' &&
      (line.length == 6 || line.chars[6] == ' ')) {
    return true;  // a pause of no time
  }
  return lines.idle(line);
}

// The bits of chunk `k` that stand for bytes beyond the block, which are
// not known yet.
uint64_t BeyondBlock(uint16_t k) {
  uint32_t base = k * 64u;
  if (base >= block_used) return ~uint64_t{0};
  return block_used - base >= 64 ? 0 : ~uint64_t{0} << (block_used - base);
}

// The bits of a chunk moved down by `j`, so that bit p stands for byte
// p + j, which may lie in the next chunk.
inline uint64_t Ahead(uint64_t here, uint64_t next, unsigned j) { return here >> j | next << (64 - j); }

// The initials of chunk `k` that the bytes after them leave undecided:
// one whose fifth byte from it is there and is neither a space nor a line
// end begins no command, and the second word's letter with " 0" and a
// space or a line end from the fifth byte on begins either no command or
// a pause of no time (a line too short to be a command is no command,
// whatever follows it). Byte by byte in bits, for the chunks whose bytes
// after them are not all there, and where there is no SSE2.
uint64_t UndecidedInitials(uint16_t k, uint8_t a, uint8_t b) {
  uint16_t k1 = static_cast<uint16_t>(k + 1);
  line_end::ChunkBytes here = line_end::SortChunkAt(block, block_used, k, a, b);
  line_end::ChunkBytes next = line_end::SortChunkAt(block, block_used, k1, a, b);
  uint64_t next_ends = k1 < line_end::MarkWords(block_used) ? end_marks[k1] : 0;
  uint64_t gap_or_end = here.spaces | end_marks[k], next_gap_or_end = next.spaces | next_ends;
  uint64_t plain_fifth = ~Ahead(gap_or_end | BeyondBlock(k), next_gap_or_end | BeyondBlock(k1), 4);
  uint64_t zero_pause = here.bs & Ahead(here.spaces, next.spaces, 4) & Ahead(here.zeros, next.zeros, 5) &
                        Ahead(gap_or_end, next_gap_or_end, 6);
  return (here.as | here.bs) & ~(plain_fifth | zero_pause);
}

// Marks the lines of the block that begin with the first letter of a
// command word and that their first seven bytes leave undecided; the
// others are idle by the rules of IdleLines. An initial one or two bytes
// after a line end: every line that begins with one, and letters second
// on a line, which BeginsLine tells.
void MarkUndecidedLines(const IdleLines& lines) {
  const uint8_t a = static_cast<uint8_t>(lines.words[0][0]), b = static_cast<uint8_t>(lines.words[1][0]);
  const uint16_t chunks = line_end::MarkWords(block_used);
  uint16_t k = 0;
#ifdef __SSE2__
  // The chunks whose seven bytes after each are all in the block, a
  // vector at a time.
  k = block_used >= 70 ? static_cast<uint16_t>((block_used - 70) / 64 + 1) : 0;
  if (line_end::WideVectors()) {
    line_end::UndecidedChunksWide(block, end_marks, k, a, b, start_marks);
  } else {
    line_end::UndecidedChunks(block, end_marks, k, a, b, start_marks);
  }
#endif
  uint64_t carry = 0;
  if (k > 0) line_end::AfterLineEnd(end_marks[k - 1], &carry);
  for (; k < chunks; ++k) start_marks[k] = UndecidedInitials(k, a, b) & line_end::AfterLineEnd(end_marks[k], &carry);
}

}  // namespace

void OpenTextFile(const char* name, uint32_t length) {
  block_used = block_pos = 0;
  data_ended = false;
  skip_lf = false;
  starts_marked = false;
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

void PassIdleLines(const IdleLines& lines) {
  // After a CR at the end of the block its LF is looked for by the next
  // read, which belongs to the player's steps.
  if (skip_lf || IoErrorPending() || block_pos >= block_used) return;
  if (!starts_marked) {
    MarkUndecidedLines(lines);
    starts_marked = true;
  }
  uint16_t pos = block_pos;
  for (;;) {
    // The line here, asked in full.
    uint16_t stop = line_end::Next(end_marks, pos, block_used);
    if (stop == block_used) break;  // the line goes on in the next block
    if (block[stop] == kCtrlZ || !IsIdle(lines, LineInBlock(pos, stop))) break;
    pos = PastLineEnd(stop);
    if (skip_lf || pos >= block_used) break;
    // The lines from here up to the next one that their first bytes leave
    // undecided are idle: passed over in one step, as long as no Ctrl-Z
    // comes first.
    uint16_t undecided = NextUndecidedLine(pos);
    if (undecided < first_ctrl_z) {
      pos = undecided;
      continue;
    }
    // None before the Ctrl-Z or the block's end: every line that ends
    // before them goes; the one after the last of those ends beyond.
    uint16_t last = line_end::Previous(end_marks, pos, first_ctrl_z);
    if (last == first_ctrl_z) continue;  // the line here ends beyond
    pos = PastLineEnd(last);
    if (skip_lf) break;
  }
  block_pos = pos;
}

void CloseTextFile() {
  NoteIoResult(CloseTuneFile());
}
