// The console's key events as the PC's BIOS key codes.
//
// A key event of the Windows console carries the key's scan code (the
// PC's own), its virtual key, its character and the modifier keys held.
// Plain arithmetic on those fields, so that the host's tests run it.
#pragma once

#include <stdint.h>

// The console's modifier bits (the event's control key state).
inline constexpr uint32_t kRightAltPressed = 0x0001;
inline constexpr uint32_t kLeftAltPressed = 0x0002;
inline constexpr uint32_t kRightCtrlPressed = 0x0004;
inline constexpr uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr uint32_t kShiftPressed = 0x0010;

struct ConsoleKey {
  uint16_t virtual_key;
  uint16_t scan_code;
  // The character in the console's OEM code page; 0 when the key gives none.
  uint8_t character;
  uint32_t control_keys;
};

// The BIOS code of a pressed key, in `code`; false for a key that is no
// key to the BIOS (a modifier alone, Caps Lock, the Windows keys).
bool PcKeyCodeOf(const ConsoleKey& key, uint16_t* code);
