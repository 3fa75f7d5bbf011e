// zundr-wav: renders a tune file into a WAV file, with the player and the
// PC's tone of zundr, as fast as the machine can.
//
// RunWavProgram (app/wav_program.cc) hands the tune to ScanTuneFile as
// zundr does; the platform below it (platform/posix/wav/) turns StartTone,
// DelayMs and StopTone into samples of the file instead of sound.
#include "app/wav_program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  RecordCommandLine(argc, argv);
  RunWavProgram();
}
