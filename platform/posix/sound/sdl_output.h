// The default sound output, through SDL2.
//
// SDL is loaded at run time, on the first tone, and opened on a thread of
// its own: linking it would load some fifty shared libraries at every
// start, before the banner (about 7 ms), and a sound server that accepts
// the connection but never answers must not hang the player, which waits
// for the open with a deadline.
//
// The output's callback plays the samples of a SampleQueue. Every call of
// it, and the end of the open, is an event that the player can wait for.
#pragma once

#include <stdint.h>

#include "platform/posix/sound/sample_queue.h"

enum class SdlState { kIdle, kOpening, kPlaying, kFailed };

// Starts opening the output, which will play `queue`. False when not even
// the thread could be started.
bool StartSdlOutput(SampleQueue* queue);

SdlState SdlOutputState();

// Valid once the output is playing.
uint32_t SdlRate();
uint32_t SdlBufferSamples();

// Events so far.
uint64_t SdlEvents();

// Waits until there have been more than `seen` events, or until the
// monotonic clock reaches `deadline_ns`; true when an event came.
bool WaitForSdlEvent(uint64_t seen, int64_t deadline_ns);

// Gives the output up whatever it is doing: it plays silence from now on,
// and an open still under way closes again when it ends.
void AbandonSdlOutput();

// Closes an output that plays: waits for its thread to end its buffer, and
// lets the driver finish (the disk writer flushes its file).
void CloseSdlOutput();
