// The samples between the player and the sound output.
//
// The player renders the tune's timeline into the queue sample by sample
// (so every tone change sits at its exact sample), and the output's
// callback, on its own thread, copies them out. One producer, one
// consumer, no locks: the callback never waits for the player.
//
// When the queue runs dry the output plays silence and takes nothing, so a
// player that has fallen behind (a tune arriving slowly through a pipe)
// simply goes on from wherever the output is: the timeline resyncs, and
// nothing is ever scheduled in the past.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/pc/pit_tone.h"

struct SampleQueue {
  static constexpr uint32_t kCapacity = 1u << 15;  // a power of two
  int16_t samples[kCapacity] = {};
  // Running totals, never reset: the player's and the output's positions.
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
  // Samples before this position play as silence; kMutedForever mutes
  // everything until the player starts its next tone.
  std::atomic<uint64_t> audible_from{0};
  // Set at the end of the tune: what is queued is all there is.
  std::atomic<bool> draining{false};
  // The output's own: whether its last buffer ended in silence, and
  // whether a short remainder has already waited one period.
  bool idle = true;
  bool holding = false;
};

inline constexpr uint64_t kMutedForever = UINT64_MAX;
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler must be able to mute the queue");

// Samples queued and not yet taken.
uint64_t QueuedSamples(const SampleQueue& queue);

// Player: renders `count` samples of `tone` at `rate` into the queue.
// Needs count <= kCapacity - QueuedSamples.
void RenderIntoQueue(SampleQueue* queue, PitTone* tone, uint32_t rate, int16_t level, uint32_t count);

// Player: renders `count` samples, keeping at most `lead` samples queued
// ahead of the output. Whenever the queue is that full it calls `wait`,
// which returns once the output may have taken some, or false to give up
// (the output has stalled); then the rest is dropped and the result is
// false. True when all of them are queued.
bool QueueWithinLead(SampleQueue* queue, PitTone* tone, uint32_t rate, int16_t level, uint64_t count,
                     uint64_t lead, bool (*wait)(void* context), void* context);

// Output: fills `out` with the next `count` samples, silence where the
// queue has none. When the output was idle, a remainder shorter than one
// buffer waits one period before it is played with silence after it: the
// player is still racing ahead at the start of a tune, and the rest is
// about to come. A remainder that follows samples already playing is
// played at once, so that no tone is ever split; so is one while draining.
void TakeFromQueue(SampleQueue* queue, int16_t* out, uint32_t count);

// Any thread, signal handlers included: silences what is queued.
void MuteQueue(SampleQueue* queue);
// Player: what it queues from now on is heard again.
void UnmuteQueue(SampleQueue* queue);
