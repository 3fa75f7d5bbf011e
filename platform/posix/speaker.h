// What the process's ends need of the speaker (speaker.cc).
#pragma once

// Silences the speaker at once, whatever it is. Signal-safe.
void SilenceSpeaker();

// Lets the queued sound play out, then closes the sound output. Called on
// an ordinary end only.
void DrainSpeaker();
