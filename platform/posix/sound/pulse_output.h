// The sound output through the PulseAudio protocol (PulseAudio itself, or
// PipeWire's pulse server), as a client of its own.
//
// libpulse is loaded at run time, on the first tone, as SDL is: linked, it
// would load its libraries at every start, before the banner. Everything
// runs on the calling thread through a plain main loop that is iterated
// only when the player needs it: no thread, no callback that fires while
// the player sleeps, so the player decides when it wakes up.
//
// The stream plays what the player writes, without a buffer of the
// player's own in between, and reports how far the listener has heard it.
// The server keeps a small latency of its own (a few milliseconds), while
// the player may write far ahead of it: a tone is decided once and then
// plays to its end, so everything up to the end of a line can be sent at
// once, and only the decision at the end of the line has to wait for the
// listener.
#pragma once

#include <signal.h>
#include <stdint.h>

enum class PulseState { kIdle, kOpening, kPlaying, kFailed };

// Starts connecting to the server. False when there is none to try: no
// libpulse, or the connection failed at once.
bool StartPulseOutput();

PulseState PulseOutputState();
// Whether the open failed because the server, once connected, answered
// nothing in time (a hanging server).
bool PulseTimedOut();

// Goes on with an open under way until the stream plays, fails, or the
// monotonic clock reaches `deadline_ns`. The state afterwards.
PulseState SettlePulseOutput(int64_t deadline_ns);

// Samples per second, once playing.
uint32_t PulseRate();

// Samples written so far.
uint64_t PulseWritten();

// Writes `count` samples, which `render` puts into the buffer it is
// given, piece by piece. False when the stream failed.
bool WritePulse(uint32_t count, void (*render)(int16_t* out, uint32_t count, void* context), void* context);

// How many of the samples written the listener has heard by now. With
// `fresh`, the server is asked first (one round trip) instead of going on
// from its last answer; false when it gave none by `deadline_ns` or the
// stream failed.
bool PulseHeard(bool fresh, int64_t deadline_ns, uint64_t* heard);

// Whether the stream was playing on at the server's last answer.
bool PulseMoving();
// Whether the sink had taken every sample written by the server's last
// answer: from the first such answer on, the listener's place follows the
// clock.
bool PulseDrained();
// The latency of the sink (and the way to it) at the server's last
// answer: how long what the server has taken may still take to be heard.
int64_t PulseLatencyNs();

// Holds the stream (`corked`), keeping what is written for later, or
// lets it play on; waits for the server's word until `deadline_ns` at
// most. False without it.
bool CorkPulse(bool corked, int64_t deadline_ns);

// Asks the server to play out all that is written, and hands the request
// to it without waiting for the answer. A server may hold back a last
// piece shorter than its own block until the stream is drained (PipeWire's
// pulse server keeps it for good otherwise). A write after it starts the
// stream anew. False when the stream failed.
bool DrainPulse();

// Waits for the server's answer to the drain, until `deadline_ns` at most
// or until a signal handler sets `*interrupt`: true when it answered
// during this wait, which it does when it has taken the last sample (the
// sink's latency may still be ahead). Once it has answered, the wait runs
// until the deadline.
bool AwaitPulseDrain(int64_t deadline_ns, const volatile sig_atomic_t* interrupt);

// Gives the output up: nothing more is written, and the server drops the
// stream when the process ends.
void AbandonPulseOutput();
