// Zunderlo: plays a tune file on the speaker.
//
// The road of a tune: RunProgram (app/program.cc) writes the banner and
// checks the argument, ScanTuneFile (app/tune_player.cc) reads the file
// line by line and calls StartTone, DelayMs and StopTone, which the
// platform (platform/posix/) turns into sound.
#include "app/program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  RecordCommandLine(argc, argv);
  RunProgram();
}
