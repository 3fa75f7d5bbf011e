// What zundr-wav needs of the machine beyond platform.h: a sound file
// that the speaker's samples go into instead of a sound output.
//
// The file appears under its name only when it is whole: until
// FinishSoundFile it is written under a name of its own beside it, and an
// end without FinishSoundFile (a failed step, a break, a signal) leaves
// no trace of it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Starts the sound file that is to be called `name`; an error code as in
// platform.h, 0 on success.
uint16_t CreateSoundFile(const char* name, TextLength length);

// Completes the sound file with everything the speaker has rendered since
// CreateSoundFile and puts it under its name; the first error of any
// write on the way, or of the completion itself, else 0.
uint16_t FinishSoundFile();
