/*
 * Runs the program from set-up to exit. StartProgram readies the error state, keys and handlers,
 * then opens the console and writes the banner. RunProgram takes the first argument, tests that
 * the file exists and hands its name to ScanTuneFile.
 */
#include "app/program.h"

#include "app/keyboard_abort.h"
#include "app/program_end.h"
#include "app/tune_player.h"
#include "app/tune_total.h"
#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "util/file_exists.h"
#include "util/io_error.h"

namespace {

NameText FileName;

const char* const kBanner[5] = {
    "",
    "Zunderlo v1.0",
    "Made by the Zunderlo authors.",
    "The Zunderlo authors <authors@zunderlo.example>",
    "",
};

void OnSystemBreak() { EndProgram(kBreakExitCode); }

}  // namespace

void ReportMissingFile(const NameText& name, uint8_t exit_code) {
  MessageText line;
  line.Append("Error: ");
  AppendShownName(line, name);
  line.Append(" does not exist!");
  WriteCheckedLine(line, kMissingFileLine);
  EndProgram(exit_code);
}

void StartProgram() {
  // CheckStep ends the program on any pending error, so none may be left before the first step.
  ClearIoError();
  ResetKeyboardAbort();
  // Installed after the reset, which would otherwise erase a break noted in between.
  InstallHandlers(&OnSystemBreak, &OnKeyboardBreak);

  NoteIoResult(OpenConsole());
  CheckStep(kOpenConsole);
  for (int i = 0; i < 5; ++i) WriteCheckedLine(kBanner[i], kBannerLine[i]);
}

void RunProgram() {
  StartProgram();
  if (ArgumentCount() == 0) {
    WriteCheckedLine("Usage: ZUNDR <filename>", kUsageLine);
    EndProgram(0);
  }
  FileName.length = static_cast<NameText::Size>(CopyArgument(0, FileName.chars, NameText::kCapacity));
  TotalMs = 0;
  if (!FileExists(FileName)) ReportMissingFile(FileName, 0);
  ScanTuneFile(FileName);
  EndProgram(0);
}
