// zundr-wav's entry: the tune rendered into a sound file instead of
// played, through the same player.
#pragma once

// Banner, the two arguments, the file test, the sound file, the tune and
// the end; does not return.
[[noreturn]] void RunWavProgram();
