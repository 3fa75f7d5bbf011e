// What the rest of the POSIX platform needs of the speaker (speaker.cc).
#pragma once

// Silences the speaker at once, whatever it is. Signal-safe.
void SilenceSpeaker();
// After SilenceSpeaker for a stop of the process: the tone that sounded
// sounds on. Signal-safe.
void ResumeSpeaker();

// Lets the queued sound play out, then closes the sound output. Called on
// an ordinary end only.
void DrainSpeaker();

// Returns once the listener has heard every sample queued so far, so that
// a line written next follows the sound it reports on. Returns at once
// when nothing is waiting to be heard (before the first tone, and after
// an earlier call with nothing queued since).
void WaitUntilHeard();
