// What the pieces of the DOS platform share: calls of the system and the
// BIOS, and the routines written in assembly.
#pragma once

#include <stdint.h>

// A real-mode address, as interrupt vectors hold them.
struct FarAddress {
  uint16_t offset;
  uint16_t segment;
};

// The program is one segment: a pointer is its offset in it.
inline uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

inline uint16_t CodeSegment() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

// The I/O ports of the timer, the speaker and the interrupt controller.
inline uint8_t In(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void Out(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

// INT 21h with AX, BX, CX and DX; the AX that comes back goes to
// `*result`. Returns 0 on success, else the error code: the system's, or
// 150 + the device error number when a critical error failed the call.
uint16_t CallDos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t* result);

FarAddress GetVector(uint8_t number);
void SetVector(uint8_t number, FarAddress handler);

// Start-up of the display: a text mode, and the colours of the break mark.
void PrepareDisplay();

extern "C" {
// Set by the critical-error handler inside a failing call.
extern volatile uint16_t zundr_critical_error;

// What the interrupt handlers call.
extern void (*zundr_on_system_break)();
extern void (*zundr_on_keyboard_break)();

void zundr_system_break_isr();
void zundr_critical_error_isr();
void zundr_keyboard_break_isr();

// The program segment prefix: the command tail is at 80h.
extern const uint8_t zundr_psp[256];
}
