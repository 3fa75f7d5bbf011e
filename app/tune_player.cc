#include "app/tune_player.h"

#include "app/format_seconds.h"
#include "app/keyboard_abort.h"
#include "app/program.h"
#include "util/extract_word.h"
#include "util/squeeze_spaces.h"
#include "util/str_to_int.h"
#include "util/text_file.h"
#include "util/up_str.h"

namespace {

ShortText TuneLine;
WordText CommandWord;
int16_t ToneFrequency;
int16_t ToneMs;
int16_t WaitMs;

// A count of hundredths is milliseconds times ten in 16 bits: the pause
// reads the result as unsigned, the total adds it as signed.
int16_t CountToMs(int16_t count) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(count) * 10u));
}

// Sounds a TONE line or keeps a WAIT line's pause; any other line does
// nothing.
void PlayLine() {
  UpperCaseInPlace(TuneLine.chars, TuneLine.length);
  SqueezeSpaces(TuneLine);
  CommandWord = ExtractWord(TuneLine, 1);
  if (CommandWord.Equals("TONE")) {
    ToneFrequency = StrToInt(ExtractWord(TuneLine, 2));
    ToneMs = CountToMs(StrToInt(ExtractWord(TuneLine, 3)));
    TotalMs += ToneMs;
    StartTone(static_cast<uint16_t>(ToneFrequency));
    DelayMs(static_cast<uint16_t>(ToneMs));
    CheckAbortKey();
  }
  if (CommandWord.Equals("WAIT")) {
    WaitMs = CountToMs(StrToInt(ExtractWord(TuneLine, 2)));
    TotalMs += WaitMs;
    DelayMs(static_cast<uint16_t>(WaitMs));
  }
}

// False for a line whose command word can be neither TONE nor WAIT, so
// that most lines need no copy and no lexical work. The command word is
// what comes before the first space, and squeezing never moves it: the
// first character stays, and a space is removed only where another one
// follows it, so the first space stays where it was. Only T and t give
// t when 0x20 is set, and so for the other letters.
bool MayHoldCommand(const TextLine& line) {
  if (line.length < 4 || (line.length > 4 && line.chars[4] != ' ')) return false;
  char c0 = static_cast<char>(line.chars[0] | 0x20);
  char c1 = static_cast<char>(line.chars[1] | 0x20);
  char c2 = static_cast<char>(line.chars[2] | 0x20);
  char c3 = static_cast<char>(line.chars[3] | 0x20);
  return (c0 == 't' && c1 == 'o' && c2 == 'n' && c3 == 'e') || (c0 == 'w' && c1 == 'a' && c2 == 'i' && c3 == 't');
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
    TextLine line = NextTextLine();
    CheckStep(kReadLine);
    if (MayHoldCommand(line)) {
      TuneLine.Clear();
      TuneLine.Append(line.chars, line.length);
      PlayLine();
    }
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
