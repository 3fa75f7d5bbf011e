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

// The first four bytes of `bytes` (of a word read from memory) in lower
// case where they are letters; the rest as they are.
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
  if (line.length >= 6 && (line.length == 6 || line.chars[6] == ' ') &&
      FoldWord(WordOf(line.chars, 6)) == WordOf(lines.form, 6)) {
    return true;
  }
  return lines.idle(line);
}

// Marks the lines of the block that begin with the first letter of a
// command word and that their first eight bytes leave undecided: the
// others are idle by the rules of IdleLines. A line whose eight bytes do
// not all lie in the block stays marked.
void MarkUndecidedLines(const IdleLines& lines) {
  line_end::MarkStarts(block, block_used, end_marks, static_cast<uint8_t>(lines.words[0][0]),
                       static_cast<uint8_t>(lines.words[1][0]), start_marks);
  const uint64_t word0 = WordOf(lines.words[0], 4), word1 = WordOf(lines.words[1], 4);
  const uint64_t form = WordOf(lines.form, 6);
  constexpr uint64_t kFour = 0xFFFFFFFFu, kSix = 0xFFFFFFFFFFFFu;
  for (uint16_t w = 0; w < line_end::MarkWords(block_used); ++w) {
    uint64_t kept = start_marks[w];
    for (uint64_t bits = kept; bits != 0; bits &= bits - 1) {
      uint16_t at = static_cast<uint16_t>(w * 64 + line_end::LowestBit(bits));
      uint64_t eight;
      __builtin_memcpy(&eight, block + at, 8);
      uint64_t folded = FoldWord(eight);
      uint8_t fifth = static_cast<uint8_t>(eight >> 32), seventh = static_cast<uint8_t>(eight >> 48);
      bool command = ((folded & kFour) == word0 || (folded & kFour) == word1) &&
                     (fifth == ' ' || fifth == line_end::kCr || fifth == kCtrlZ);
      bool idle_form = (folded & kSix) == form && (seventh == ' ' || seventh == line_end::kCr);
      bool decided = block_used - at >= 8 && (!command || idle_form);
      kept &= ~(static_cast<uint64_t>(decided) << (at % 64));
    }
    start_marks[w] = kept;
  }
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
