// DelayMs on the PC's own timer, so that a wait lasts the same at any CPU
// speed, also one that changes while the program runs (a turbo switch,
// power management, an emulator's automatic cycles).
//
// Channel 0 of the interval timer counts the 1193181 Hz clock down from
// 65536 and, each time round, raises the BIOS tick that adds one to the
// tick count at 0040:006C. The tick count in the high word and the clocks
// since the tick in the low word make a clock of 1193181 Hz that wraps
// once an hour; a wait adds up the clocks between its readings of it
// until its length has passed.
//
// The player takes some time between two waits (the key check, the next
// line), from a tenth of a millisecond a line on a slow PC to more where
// it reads the next block of the file: added up over a tune, that would
// stretch it. So the waits keep to the tune's own timeline: a wait that
// begins late ends where the timeline says, taking the lateness from a
// silence, or at most a quarter of a millisecond of it from a sounding
// tone, so that a tone is never cut short by more; the rest waits for the
// next silence. After a longer stop (a slow disk), the timeline begins
// again.
#include "platform/dos/dos.h"
#include "platform/pc_facts.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kTimerChannel0 = 0x40;
constexpr uint16_t kTimerControl = 0x43;
// Read-back command: latch the status and the count of channel 0.
constexpr uint8_t kReadBackChannel0 = 0xC2;
constexpr uint8_t kStatusOutput = 0x80;  // the level of the channel's output
constexpr uint8_t kStatusMode = 0x06;    // bits 1-2 of the mode: 2 rate generator, 3 square wave
constexpr uint8_t kSquareWave = 0x06;

constexpr uint16_t kInterruptController = 0x20;
constexpr uint8_t kReadRequests = 0x0A;  // the next read gives the requests not yet served
constexpr uint8_t kTimerRequest = 0x01;

constexpr uint16_t kSpeakerPort = 0x61;  // bits 0 and 1 set: the speaker sounds

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kTickCount = 0x006C;  // low word of the ticks since midnight
// At midnight the BIOS sets the count of 1800B0h ticks back to 0, so the
// low word then steps from 00AFh to 0 instead of 00B0h.
constexpr uint32_t kMidnightStep = 0x00B0ul << 16;
constexpr uint32_t kTick = 0x10000;

// How much of its lateness a wait takes from a sounding tone, and how
// late it may begin and still keep to the timeline.
constexpr uint32_t kToneCatchUp = kPitClockHz / 4000;
constexpr uint32_t kLatest = kPitClockHz / 50;

bool timeline_running = false;
uint32_t timeline_end;  // where the last wait ends on the timeline

uint16_t TickCount() {
  uint16_t ticks;
  asm volatile("pushw %%fs\n\tmovw %w1, %%fs\n\tmovw %%fs:(%2), %0\n\tpopw %%fs"
               : "=r"(ticks)
               : "r"(kBiosData), "b"(kTickCount)
               : "memory");
  return ticks;
}

// The clocks since midnight, modulo 2^32.
uint32_t TimerNow() {
  asm volatile("cli" : : : "memory");
  Out(kTimerControl, kReadBackChannel0);
  uint8_t status = In(kTimerChannel0);
  uint16_t count = In(kTimerChannel0);
  count = static_cast<uint16_t>(count | In(kTimerChannel0) << 8);
  Out(kInterruptController, kReadRequests);
  bool tick_waiting = (In(kInterruptController) & kTimerRequest) != 0;
  uint16_t ticks = TickCount();
  asm volatile("sti" : : : "memory");

  // The count goes down from 65536 (read as 0) once a tick; in the square
  // wave mode, which the BIOS sets, it goes down in steps of two, twice a
  // tick: with the output high in the first half, low in the second.
  uint16_t since_tick = static_cast<uint16_t>(-count);
  if ((status & kStatusMode) == kSquareWave) {
    since_tick = static_cast<uint16_t>(since_tick >> 1);
    if ((status & kStatusOutput) == 0) since_tick = static_cast<uint16_t>(since_tick + 0x8000);
  }
  // The count began again but the tick has not yet been counted: the
  // interrupt waits for the "sti" above.
  if (tick_waiting && since_tick < 0x8000) ++ticks;
  return static_cast<uint32_t>(ticks) << 16 | since_tick;
}

// The timer's clocks in `ms` milliseconds, rounded.
uint32_t ClocksOf(uint16_t ms) {
  constexpr uint32_t kWholeClocksPerMs = kPitClockHz / 1000;
  constexpr uint32_t kClockThousandths = kPitClockHz % 1000;
  return ms * kWholeClocksPerMs + (ms * kClockThousandths + 500) / 1000;
}

}  // namespace

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  uint32_t wanted = ClocksOf(ms);
  uint32_t last = TimerNow();
  uint32_t late = last - timeline_end;
  if (!timeline_running || late > kLatest) {
    timeline_end = last;
    late = 0;
  }
  timeline_end += wanted;
  timeline_running = true;
  if ((In(kSpeakerPort) & 3) == 3 && late > kToneCatchUp) late = kToneCatchUp;
  uint32_t passed = late;
  while (passed < wanted) {
    uint32_t now = TimerNow();
    uint32_t step = now - last;
    if (step > 0x80000000ul) {
      // Back by a whole day's last ticks: midnight. Back by less than a
      // tick: a reading a little early, which the next one makes good.
      step = step + kMidnightStep;
      if (step > 0x80000000ul || step > 2 * kTick) {
        step = 0;
        now = last;
      }
    }
    passed += step;
    last = now;
  }
}
