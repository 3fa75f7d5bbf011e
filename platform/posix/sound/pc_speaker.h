// The PC speaker as Linux offers it: an input device that accepts sound
// events (EV_SND, SND_TONE with the frequency in hertz, 0 for silence).
// The kernel programs the timer itself. Elsewhere no device is ever found.
#pragma once

#include <stdint.h>

// Looks for the speaker: first a name ending in "-event-spkr" in
// `by_path_dir` (as udev names it), then any event device in `input_dir`
// that says it can sound tones. True when one is open for writing.
bool OpenPcSpeakerIn(const char* by_path_dir, const char* input_dir);

// The same in /dev/input/by-path and /dev/input.
bool OpenPcSpeaker();

// Opens the device at `path` for writing, without looking at what it is.
bool OpenPcSpeakerAt(const char* path);

bool PcSpeakerOpen();

// Sounds `hz` (0: silence). Errors are ignored: a speaker that cannot be
// written to is silent, and the timing goes on regardless.
void PcSpeakerTone(uint16_t hz);

// Silences the speaker. Signal-safe.
void SilencePcSpeaker();

// Silences the speaker and closes it.
void ClosePcSpeaker();
