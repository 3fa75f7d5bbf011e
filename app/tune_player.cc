#include "app/tune_player.h"

#include "app/format_seconds.h"
#include "app/keyboard_abort.h"
#include "app/program.h"
#include "util/extract_word.h"
#include "util/str_to_int.h"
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

// Argument n of a command line; the line begins with its command word,
// so its words can be read where it lies (util/extract_word.h).
int16_t ArgumentValue(int16_t n) {
  return StrToInt(ExtractArgument(TuneLine.chars, TuneLine.length, n));
}

// Sounds a TONE line or keeps a WAIT line's pause; any other line does
// nothing, and most lines are told apart by their first five characters.
void PlayLine() {
  CommandWord = CommandOf(TuneLine);
  if (CommandWord == Command::kTone) {
    ToneFrequency = ArgumentValue(2);
    ToneMs = CountToMs(ArgumentValue(3));
    TotalMs += ToneMs;
    StartTone(static_cast<uint16_t>(ToneFrequency));
    DelayMs(static_cast<uint16_t>(ToneMs));
    CheckAbortKey();
  }
  if (CommandWord == Command::kWait) {
    WaitMs = CountToMs(ArgumentValue(2));
    TotalMs += WaitMs;
    DelayMs(static_cast<uint16_t>(WaitMs));
  }
}

}  // namespace

void ScanTuneFile(const NameText& name) {
  MessageText announcement;
  announcement.Append("Scanning ");
  AppendShownName(announcement, name);
  announcement.Append("...");
  WriteConsoleLine(announcement);

  OpenTextFile(name.chars, name.length);
  for (;;) {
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
