// The whole cost of playing a tune: the player's own CPU and the sound
// server's, for zundr at a terminal against paplay and pacat playing the
// same tune as a WAV, under a private PulseAudio and a private PipeWire.
#pragma once

#include <string>

namespace bench {

// Prints the figures; the number of targets missed.
int WholeCost(const std::string& zundr, const std::string& dir);

}  // namespace bench
