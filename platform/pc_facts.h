// Facts of the IBM PC that every platform's implementation keeps to, so
// that a tune sounds and a key reads the same everywhere.
#pragma once

#include <stdint.h>

// The clock of the programmable interval timer: the PC's 14.31818 MHz
// crystal divided by 12. Channel 2 divides it to make the speaker's tone.
inline constexpr uint32_t kPitClockHz = 1193181;

// Frequencies up to this one are rests: their divisor would not fit in
// the timer's 16-bit counter (1193181 / 18 = 66287), so nothing sounds.
inline constexpr uint16_t kHighestRestHz = 18;

// The divisor the PC loads into the timer for `hz`: kPitClockHz div hz,
// so the tone heard is kPitClockHz / divisor. 0 for a rest.
constexpr uint32_t PitDivisor(uint16_t hz) { return hz <= kHighestRestHz ? 0 : kPitClockHz / hz; }

// The key that a Ctrl-Break leaves waiting, as the BIOS keyboard read
// gives it: character 0 with scan code 0.
inline constexpr uint16_t kBreakKey = 0x0000;
