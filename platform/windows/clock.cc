#include "platform/windows/clock.h"

#include "platform/windows/win32.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

int64_t counter_hz = 0;
HANDLE timer = nullptr;

}  // namespace

int64_t MonotonicNowNs() {
  if (counter_hz == 0) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    counter_hz = frequency.QuadPart;
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so that nothing overflows.
  int64_t seconds = now.QuadPart / counter_hz;
  int64_t rest = now.QuadPart % counter_hz;
  return seconds * 1000000000 + rest * 1000000000 / counter_hz;
}

void SleepUntilNs(int64_t deadline_ns) {
  if (timer == nullptr) {
    // The default timer wakes on the system's tick (15.6 ms); the
    // high-resolution one within a millisecond. Older systems lack it.
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }
  for (;;) {
    int64_t left = deadline_ns - MonotonicNowNs();
    if (left <= 0) return;
    if (timer == nullptr) {
      Sleep(static_cast<DWORD>((left + 999999) / 1000000));
      continue;
    }
    LARGE_INTEGER due;
    due.QuadPart = -((left + 99) / 100);  // relative, in 100 ns
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      Sleep(static_cast<DWORD>((left + 999999) / 1000000));
      continue;
    }
    WaitForSingleObject(timer, INFINITE);
  }
}
