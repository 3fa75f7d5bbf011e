// Keys through the BIOS keyboard services.
#include "platform/dos/dos.h"
#include "platform/platform.h"

// Function 1 only peeks: the zero flag comes back set when no key waits, and a waiting key stays
// buffered.
bool KeyWaiting() {
  uint16_t ax = 0x0100;
  bool none;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
  return !none;
}

uint16_t TakeKey() {
  uint16_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  return ax;
}

void DiscardKeys() {
  while (KeyWaiting()) TakeKey();
}
