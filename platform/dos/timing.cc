// DelayMs as a calibrated busy loop: the passes of the loop that fit in
// one tick of the BIOS timer (about 55 ms), measured once at start-up.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kTickCount = 0x006C;  // low word of the ticks since midnight
constexpr uint32_t kForever = 0xFFFFFFFF;

// The delay loop watches this word, which never changes, so that its
// passes cost what they cost during the calibration.
const volatile uint16_t still = 0;

uint32_t passes_per_ms = 1;

}  // namespace

void CalibrateDelay() {
  // Waits for a tick to begin, then counts the passes until the next.
  // The count is kept in 32 bits: a 16-bit count would saturate on any
  // machine that runs more than 65535 passes in a tick, and every delay
  // there would come out short.
  zundr_delay_loop(kForever, kBiosData, kTickCount);
  uint32_t passes = kForever - zundr_delay_loop(kForever, kBiosData, kTickCount);
  passes_per_ms = passes / 55;
  if (passes_per_ms == 0) passes_per_ms = 1;
}

void DelayMs(uint16_t ms) {
  uint32_t segment = CodeSegment();
  uint32_t offset = Offset(const_cast<const uint16_t*>(&still));
  for (uint16_t i = 0; i < ms; ++i) zundr_delay_loop(passes_per_ms, segment, offset);
}
