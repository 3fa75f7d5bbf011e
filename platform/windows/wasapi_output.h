// The default audio endpoint through WASAPI in shared mode, event-driven:
// the engine signals each time it has taken a period from the buffer.
// The program renders mono 16-bit samples; they are written in the
// engine's own format (widened to its channels, as floats where it mixes
// floats), so that the engine takes them as they are.
#pragma once

#include <stdint.h>

// Renders `count` mono samples into `out`.
using RenderSamples = void (*)(int16_t* out, uint32_t count);

// Opens a stream on the default endpoint, started by its first write;
// false when there is none or it refuses (the tune then plays in
// silence).
bool OpenWasapi();

uint32_t WasapiRate();

// How many frames fit into the buffer now; false when the stream failed.
bool WasapiRoom(uint32_t* frames);

// Writes `frames` frames (at most the room), rendered by `render`.
bool WasapiWrite(uint32_t frames, RenderSamples render);

// Waits for the engine's signal, at most `timeout_ms`; false at the
// time-out.
bool WasapiWait(uint32_t timeout_ms);

// How many of the frames written so far the listener has heard; false
// when the stream failed.
bool WasapiHeard(uint64_t* frames);

// Stops the stream at once: the rest of the buffer is never heard. Safe
// on any thread.
void StopWasapiNow();

// Stops the stream and lets it go.
void CloseWasapi();

// Lets a stream that stalled go without asking anything more of it: its
// engine may not answer, and a Stop or Release would then wait for it.
// What is still in its buffer may play if it comes back.
void AbandonWasapi();
