// Channel 2 of the PC's programmable interval timer in square-wave mode,
// as the speaker cone hears it, turned into samples.
//
// The timer counts a 1193181 Hz clock down from a divisor; in square-wave
// mode its output is high for the first (divisor + 1) div 2 counts and low
// for the rest. Writing the control word sets the output high and starts a
// new period, so every tone begins at the same phase.
//
// A sample is the mean of the wave over its own period (a box filter): it
// keeps the level of low tones, gives each edge its exact position between
// two samples, and fades tones near and above half the sample rate towards
// silence instead of folding them back as loud aliases.
#pragma once

#include <stdint.h>

#include "platform/pc_facts.h"  // kPitClockHz, PitDivisor

// The level every output plays the tone at: a quarter of full scale,
// clearly audible and far from clipping whatever the output does to it.
// The same everywhere, so that a tune renders to the same samples.
inline constexpr int16_t kToneLevel = 8192;

// The frequency that a divisor really gives.
double PitFrequency(uint32_t divisor);

struct PitTone {
  uint32_t divisor = 0;  // 0: the speaker is off
  // Position in the current period, in units of 1 / (kPitClockHz * rate)
  // seconds, so that both the timer's counts and the samples are whole
  // numbers of units and the phase never drifts.
  uint64_t phase = 0;
};

// Loads a divisor (0 switches the tone off) and restarts the period.
void StartPitTone(PitTone* tone, uint32_t divisor);

// Writes `count` samples at `rate` samples per second and moves the phase
// on. The wave swings between -level and +level; an off tone gives zeros.
void RenderPitTone(PitTone* tone, uint32_t rate, int16_t level, int16_t* out, uint32_t count);
