#include "platform/dos/dos.h"

volatile uint16_t zundr_critical_error = 0;

uint16_t CallDos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t* result) {
  zundr_critical_error = 0;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(failed) : : "memory");
  *result = ax;
  if (!failed) return 0;
  // After a critical error DOS reports only that the handler failed the
  // call (83); the device's own error number says what went wrong.
  uint16_t critical = zundr_critical_error;
  return critical != 0 ? critical : ax;
}

FarAddress GetVector(uint8_t number) {
  FarAddress vector;
  // The vector comes back in ES:BX; ES is put back at once, since the
  // compiled code relies on ES = DS.
  asm volatile(
      "movw %%es, %%cx\n\t"
      "int $0x21\n\t"
      "movw %%es, %%dx\n\t"
      "movw %%cx, %%es"
      : "=b"(vector.offset), "=d"(vector.segment)
      : "a"(static_cast<uint16_t>(0x3500 | number))
      : "cx", "memory");
  return vector;
}

void SetVector(uint8_t number, FarAddress handler) {
  // The handler is given in DS:DX; DS is put back at once.
  asm volatile(
      "movw %%ds, %%cx\n\t"
      "movw %%bx, %%ds\n\t"
      "int $0x21\n\t"
      "movw %%cx, %%ds"
      :
      : "a"(static_cast<uint16_t>(0x2500 | number)), "b"(handler.segment), "d"(handler.offset)
      : "cx", "memory");
}
