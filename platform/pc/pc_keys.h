// The PC's keyboard codes: what its BIOS hands a program for each key,
// low byte the character, high byte the scan code (US layout).
#pragma once

#include <stdint.h>

// Keys without a character, as the PC's enhanced keyboard has them.
enum class PcKey : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPageUp, kLeft, kCenter, kRight, kEnd, kDown, kPageDown, kInsert, kDelete,
};

// Modifier bits, as terminals number them in their sequences (the
// parameter there is these bits plus one).
constexpr uint8_t kShiftBit = 1;
constexpr uint8_t kAltBit = 2;
constexpr uint8_t kCtrlBit = 4;
constexpr uint8_t kMetaBit = 8;  // read as Alt: the PC has no Meta

constexpr uint16_t kEscKey = 0x011B;
constexpr uint16_t kShiftTabKey = 0x0F00;

// An extended key with modifiers. The PC's own code where it has one
// (Alt wins over Ctrl, Ctrl over Shift, as in its BIOS), otherwise the
// unmodified key's.
uint16_t ExtendedKeyCode(PcKey key, uint8_t modifiers);

// The key that gives the byte `character` (below 0x80). The NUL byte,
// Ctrl-@, is the PC's extended key 0x0300; a byte without a key of its
// own has scan code 0.
uint16_t CharacterKeyCode(uint8_t character);

// Alt held with the key that gives `character`: 0 and that key's scan
// code (the digit row has Alt codes of its own). 0 when the PC has none.
uint16_t AltKeyCode(uint8_t character);
