#include "app/program.h"

#include "app/keyboard_abort.h"
#include "app/tune_player.h"
#include "util/file_exists.h"
#include "util/io_error.h"
#include "util/up_str.h"

int32_t TotalMs = 0;

namespace {

NameText FileName;

const char* const kBanner[5] = {
    "",
    "Zunderlo v1.0",
    "Made by the Zunderlo authors.",
    "The Zunderlo authors <authors@zunderlo.example>",
    "",
};

void OnSystemBreak() { EndProgram(255); }

char HexDigit(uint16_t value) { return "0123456789ABCDEF"[value & 0xF]; }

void AppendHex4(Text<40>& line, uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) line.Append(HexDigit(static_cast<uint16_t>(value >> shift)));
}

[[noreturn]] void EndWithReport(uint8_t code, const Text<40>* report) {
  CloseConsole();
  RestoreHandlers();
  if (report != nullptr) WriteStandardOutput(report->chars, report->length);
  ExitProcess(code);
}

}  // namespace

void CheckStep(Place place) {
  if (IoErrorPending()) FailProgram(PendingIoError(), place);
}

void EndProgram(uint8_t code) { EndWithReport(code, nullptr); }

void FailProgram(uint16_t code, Place place) {
  uint8_t exit_code = static_cast<uint8_t>(code & 0xFF);
  Text<40> report;
  report.Append("Runtime error ");
  report.Append(static_cast<char>('0' + exit_code / 100));
  report.Append(static_cast<char>('0' + exit_code / 10 % 10));
  report.Append(static_cast<char>('0' + exit_code % 10));
  report.Append(" at ");
  AppendHex4(report, place.routine);
  report.Append(':');
  AppendHex4(report, place.step);
  report.Append(".\r\n");
  EndWithReport(exit_code, &report);
}

void ReportMissingFile(const NameText& name) {
  MessageText line;
  line.Append("Error: ");
  AppendShownName(line, name);
  line.Append(" does not exist!");
  WriteCheckedLine(line, kMissingFileLine);
  EndProgram(0);
}

void RunProgram() {
  ClearIoError();
  TotalMs = 0;
  ResetKeyboardAbort();
  InstallHandlers(&OnSystemBreak, &OnKeyboardBreak);

  NoteIoResult(OpenConsole());
  CheckStep(kOpenConsole);
  for (int i = 0; i < 5; ++i) WriteCheckedLine(kBanner[i], kBannerLine[i]);

  if (ArgumentCount() == 0) {
    WriteCheckedLine("Usage: ZUNDR <filename>", kUsageLine);
    EndProgram(0);
  }
  FileName.length = static_cast<NameText::Size>(CopyArgument(0, FileName.chars, NameText::kCapacity));
  TotalMs = 0;
  if (!FileExists(FileName)) ReportMissingFile(FileName);
  ScanTuneFile(FileName);
  EndProgram(0);
}
