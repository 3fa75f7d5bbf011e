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
    ReadTextLine(TuneLine);
    CheckStep(kReadLine);

    // Only a line that begins with a T or a W can hold a command; the
    // others, comments above all, need no more work.
    char first = TuneLine.length > 0 ? static_cast<char>(TuneLine.chars[0] | 0x20) : '\0';
    if (first == 't' || first == 'w') PlayLine();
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
