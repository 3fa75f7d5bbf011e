// What the rest of the Windows platform needs of the speaker (speaker.cc).
#pragma once

// Silences the speaker at once, on any thread.
void SilenceSpeaker();

// Lets the queued sound play out, then closes the sound output. Called on
// an ordinary end only. False when the sound output was given up as
// stalled: the process then ends without the system's exit steps, whose
// audio parts would wait for the output or trip over it.
bool DrainSpeaker();

// Returns once the listener has heard every sample queued so far, so that
// a line written next follows the sound it reports on; at once when
// nothing waits to be heard.
void WaitUntilHeard();
