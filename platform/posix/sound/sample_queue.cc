/*
 * Carries rendered samples from one writer to one reader through a ring, without locks. The writer
 * renders first and then publishes `written`; the reader copies first and then publishes `read`,
 * which frees the room. Neither count wraps at the ring's end: their difference is the fill, and a
 * mask gives the place.
 */
#include "platform/posix/sound/sample_queue.h"

uint64_t QueuedSamples(const SampleQueue& queue) {
  return queue.written.load(std::memory_order_acquire) - queue.read.load(std::memory_order_acquire);
}

// Room is not checked here: `count` must fit in what the reader has freed, or unheard samples are
// overwritten.
void RenderIntoQueue(SampleQueue* queue, PitTone* tone, uint32_t rate, int16_t level, uint32_t count) {
  uint64_t written = queue->written.load(std::memory_order_relaxed);
  while (count > 0) {
    uint32_t at = static_cast<uint32_t>(written & (SampleQueue::kCapacity - 1));
    uint32_t piece = SampleQueue::kCapacity - at;
    if (piece > count) piece = count;
    RenderPitTone(tone, rate, level, queue->samples + at, piece);
    written += piece;
    count -= piece;
  }
  queue->written.store(written, std::memory_order_release);
}

bool QueueWithinLead(SampleQueue* queue, PitTone* tone, uint32_t rate, int16_t level, uint64_t count,
                     uint64_t lead, bool (*wait)(void* context), void* context) {
  // With the lead capped, `lead - queued` never exceeds the free room.
  if (lead > SampleQueue::kCapacity) lead = SampleQueue::kCapacity;
  while (count > 0) {
    uint64_t queued = QueuedSamples(*queue);
    if (queued >= lead) {
      if (!wait(context)) return false;
      continue;
    }
    uint64_t piece = lead - queued;
    if (piece > count) piece = count;
    RenderIntoQueue(queue, tone, rate, level, static_cast<uint32_t>(piece));
    count -= piece;
  }
  return true;
}

void TakeFromQueue(SampleQueue* queue, int16_t* out, uint32_t count) {
  uint64_t read = queue->read.load(std::memory_order_relaxed);
  uint64_t available = queue->written.load(std::memory_order_acquire) - read;
  uint32_t take = available < count ? static_cast<uint32_t>(available) : count;
  // After a call that fell short, a partial block is held back once: with 100 queued and 256 asked
  // for, this call gives silence and the next takes what is there by then.
  if (take < count && take > 0 && queue->idle && !queue->holding &&
      !queue->draining.load(std::memory_order_acquire)) {
    queue->holding = true;
    take = 0;
  } else {
    queue->holding = false;
  }
  uint64_t audible_from = queue->audible_from.load(std::memory_order_acquire);
  // Muted samples are consumed as zeros, so `read` moves on at the same pace.
  for (uint32_t i = 0; i < take; ++i) {
    uint64_t position = read + i;
    out[i] = position < audible_from ? 0 : queue->samples[position & (SampleQueue::kCapacity - 1)];
  }
  for (uint32_t i = take; i < count; ++i) out[i] = 0;
  queue->idle = take < count;
  queue->read.store(read + take, std::memory_order_release);
}

void MuteQueue(SampleQueue* queue) { queue->audible_from.store(kMutedForever, std::memory_order_release); }

// What was written before this stays silent; only later samples are heard.
void UnmuteQueue(SampleQueue* queue) {
  uint64_t expected = kMutedForever;
  // A signal that mutes again between the load and the store wins: the
  // exchange fails and the queue stays muted, as it should.
  queue->audible_from.compare_exchange_strong(expected, queue->written.load(std::memory_order_relaxed),
                                              std::memory_order_acq_rel);
}
