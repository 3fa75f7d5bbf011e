#include "app/tune_player.h"

#include "app/format_seconds.h"
#include "app/keyboard_abort.h"
#include "app/message_lines.h"
#include "app/program_end.h"
#include "app/tune_total.h"
#include "platform/platform.h"
#include "util/argument_value.h"
#include "util/text_file.h"

namespace {

enum class Command : uint8_t { kNone, kTone, kWait };

TextLine TuneLine;
Command CommandWord;
int16_t ToneFrequency;
int16_t ToneMs;
int16_t WaitMs;

// A count of hundredths is milliseconds times ten in 16 bits: the pause
// reads the result as unsigned, the total adds it as signed.
int16_t CountToMs(int16_t count) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(count) * 10u));
}

// The command word of the line, as upper-casing, squeezing and taking
// word 1 give it, without doing any of that to the whole line. The
// command word is what comes before the first space, and squeezing never
// moves it: the first character stays, and a space is removed only where
// another one follows it, so the first space stays where it was. Only T
// and t give t when 0x20 is set, and so for the other letters.
Command CommandOf(const TextLine& line) {
  if (line.length < 4 || (line.length > 4 && line.chars[4] != ' ')) return Command::kNone;
  char c0 = static_cast<char>(line.chars[0] | 0x20);
  char c1 = static_cast<char>(line.chars[1] | 0x20);
  char c2 = static_cast<char>(line.chars[2] | 0x20);
  char c3 = static_cast<char>(line.chars[3] | 0x20);
  if (c0 == 't' && c1 == 'o' && c2 == 'n' && c3 == 'e') return Command::kTone;
  if (c0 == 'w' && c1 == 'a' && c2 == 'i' && c3 == 't') return Command::kWait;
  return Command::kNone;
}

// The value of the next argument of a command line. The line begins with
// its command word, so its words can be read where it lies
// (util/extract_word.h).
int16_t NextArgumentOf(const TextLine& line, uint16_t* pos) {
  return NextArgumentValue(line.chars, line.length, pos);
}

// The pause of a WAIT line.
int16_t WaitMsOf(const TextLine& line) {
  uint16_t pos = 4;  // after the command word
  return CountToMs(NextArgumentOf(line, &pos));
}

// Sounds a TONE line or keeps a WAIT line's pause; any other line does
// nothing, which its first five characters tell.
void PlayLine() {
  CommandWord = CommandOf(TuneLine);
  if (CommandWord == Command::kTone) {
    uint16_t pos = 4;  // after the command word
    ToneFrequency = NextArgumentOf(TuneLine, &pos);
    ToneMs = CountToMs(NextArgumentOf(TuneLine, &pos));
    TotalMs += ToneMs;
    StartTone(static_cast<uint16_t>(ToneFrequency));
    DelayMs(static_cast<uint16_t>(ToneMs));
    CheckAbortKey();
  }
  if (CommandWord == Command::kWait) {
    WaitMs = WaitMsOf(TuneLine);
    TotalMs += WaitMs;
    DelayMs(static_cast<uint16_t>(WaitMs));
  }
}

// True for a line that does nothing: one without a command, and a WAIT
// of no time, which adds nothing to the total and delays nothing. A TONE
// always does something, even of no length: it clicks and looks for a
// key.
bool IsIdleLine(const TextLine& line) {
  Command command = CommandOf(line);
  return command == Command::kNone || (command == Command::kWait && WaitMsOf(line) == 0);
}

// The command words; WAIT second, for the pauses of no time.
constexpr IdleLines kIdleLines = {{{'t', 'o', 'n', 'e'}, {'w', 'a', 'i', 't'}}, &IsIdleLine};

}  // namespace

void ScanTuneFile(const NameText& name) {
  MessageText announcement;
  announcement.Append("Scanning ");
  AppendShownName(announcement, name);
  announcement.Append("...");
  WriteConsoleLine(announcement);

  OpenTextFile(name.chars, name.length);
  for (;;) {
    // The lines that do nothing, most of a long tune's comments, go by in
    // bulk while they lie in the block read: their steps can neither fail
    // nor wait for anything, so stepping through them one at a time only
    // costs time (util/text_file.h).
    PassIdleLines(kIdleLines);
    bool at_end = TextFileAtEnd();
    CheckStep(kEndOfFileTest);
    if (at_end) break;
    TuneLine = NextTextLine();
    CheckStep(kReadLine);
    PlayLine();
    StopTone();
  }
  StopTone();

  WriteCheckedLine("", kBlankBeforeTotal);
  MessageText total;
  total.Append(FormatSeconds(TotalMs));
  total.Append(" seconds total.");
  WriteCheckedLine(total, kTotalLine);
  CloseTextFile();
}
