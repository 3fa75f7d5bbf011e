/*
 * Judges a wait for sound from the caller's clock and frame counts alone; the state between looks
 * lives in the caller's HearingWatch.
 */
#include "platform/windows/hearing_watch.h"

HearingWatch StartHearingWatch(int64_t now_ns, int64_t give_up_ns, int64_t stall_ns) {
  return HearingWatch{give_up_ns, stall_ns, 0, now_ns};
}

int64_t HearingBound(int64_t now_ns, int64_t sound_ns, int64_t stall_ns) { return now_ns + sound_ns + stall_ns; }

Hearing LookAtHearing(HearingWatch* watch, int64_t now_ns, uint64_t heard, uint64_t written, uint64_t target,
                      uint32_t rate, int64_t* wake_ns) {
  // A place past the end would wrap the unsigned subtraction, so it counts as nothing left.
  uint64_t left = heard < written ? written - heard : 0;
  if (left <= target) return Hearing::kThere;
  if (!WithinHearingBound(*watch, now_ns)) return Hearing::kStalled;
  if (heard != watch->last_heard) {
    watch->last_heard = heard;
    watch->progress_ns = now_ns;
  } else if (now_ns - watch->progress_ns > watch->stall_ns) {
    return Hearing::kStalled;
  }
  // With 4800 frames above the target at 48000 a second, the wake time is 100 ms from now.
  int64_t wake = now_ns + static_cast<int64_t>((left - target) * 1000000000 / rate);
  *wake_ns = wake < watch->give_up_ns ? wake : watch->give_up_ns;
  return Hearing::kWaiting;
}

bool WithinHearingBound(const HearingWatch& watch, int64_t now_ns) { return now_ns < watch.give_up_ns; }
