// What the rest of the POSIX platform needs of the speaker (speaker.cc).
#pragma once

// Silences the speaker at once, whatever it is. Signal-safe.
void SilenceSpeaker();
// After SilenceSpeaker for a stop of the process: the tone that sounded
// sounds on. Signal-safe.
void ResumeSpeaker();

// A stop signal (Ctrl-Z) that came while the sound output waits is taken
// on by the output when it can hold what it plays: it calls `stop` (which
// stops the process and returns once it goes on) from its wait, and the
// rest is heard after. False when the caller must stop the process now.
// Signal-safe.
bool DeferStopToSpeaker(int sig, void (*stop)(int sig));

// Lets the queued sound play out, then closes the sound output. Called on
// an ordinary end only.
void DrainSpeaker();

// Returns once the listener has heard every sample queued so far, so that
// a line written next follows the sound it reports on. Returns at once
// when nothing is waiting to be heard (before the first tone, and after
// an earlier call with nothing queued since).
void WaitUntilHeard();
