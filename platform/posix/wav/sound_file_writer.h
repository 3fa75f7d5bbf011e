// What the rest of zundr-wav's platform needs of the sound file
// (sound_file_writer.cc, which also implements platform/sound_file.h).
#pragma once

#include <stdint.h>

// Appends samples to the sound file. A failure is kept for
// FinishSoundFile, and nothing is written after it; so are samples beyond
// what a WAV file can hold.
void WriteSoundSamples(const int16_t* samples, uint32_t count);

// Removes the sound file while it is not finished; nothing otherwise.
// Signal-safe: every end that is not FinishSoundFile's comes here.
void DiscardSoundFile();
