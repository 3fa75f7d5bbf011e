#include "app/wav_program.h"

#include "app/message_lines.h"
#include "app/program.h"
#include "app/program_end.h"
#include "app/tune_player.h"
#include "app/tune_total.h"
#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/sound_file.h"
#include "util/file_exists.h"
#include "util/io_error.h"

namespace {

NameText TuneName;
NameText SoundName;

}  // namespace

void RunWavProgram() {
  StartProgram();
  if (ArgumentCount() < 2) {
    WriteCheckedLine("Usage: ZUNDR-WAV <filename> <wavfile>", kUsageLine);
    EndProgram(0);
  }
  TuneName.length = static_cast<NameText::Size>(CopyArgument(0, TuneName.chars, NameText::kCapacity));
  SoundName.length = static_cast<NameText::Size>(CopyArgument(1, SoundName.chars, NameText::kCapacity));
  TotalMs = 0;
  if (!FileExists(TuneName)) ReportMissingFile(TuneName, kFileNotFound);
  // Before the tune is read, so that an output that cannot be written
  // fails at once, with nothing rendered for nothing.
  NoteIoResult(CreateSoundFile(SoundName.chars, SoundName.length));
  CheckStep(kCreateSoundFile);
  ScanTuneFile(TuneName);
  NoteIoResult(FinishSoundFile());
  CheckStep(kFinishSoundFile);
  EndProgram(0);
}
